// Shared by the window tests: a main() that creates the program's own application object, a
// helper that answers the next modal dialog of a given kind from the event loop it runs in, and
// the ways a test drives and reads a real window.
#pragma once

#include "app/application.h"
#include "app/core_text.h"
#include "entries/entry_table.h"
#include "u_vantrel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace vantrel::testing {

// Answers each new modal dialog of class `Dialog` with `answer` while it lives. A modal dialog
// runs its own event loop, so the answer comes from a timer that polls for the dialog.
template <class Dialog> class Answer {
public:
    explicit Answer(std::function<void(Dialog*)> answer)
        : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    // How many dialogs were answered.
    [[nodiscard]] int count() const noexcept { return count_; }

private:
    void poll() {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible() || dialog == last_) {
            return;
        }
        last_ = dialog;
        ++count_;
        answer_(dialog);
    }

    std::function<void(Dialog*)> answer_;
    QTimer timer_;
    QPointer<Dialog> last_;
    int count_ = 0;
};

// What the error dialog adds after the message.
inline const QString kErrorButtonsText =
    QStringLiteral("\r\n\r\nPress OK to ignore and risk data corruption."
                   "\r\nPress Abort to kill the program.");

// The texts of the buttons that an error dialog shows, left to right as on the screen (the
// order of buttons() is the order they were added in, whatever the screen shows).
inline QStringList shownButtons(const QMessageBox* box) {
    QList<QAbstractButton*> buttons = box->buttons();
    buttons.removeIf([box](const QAbstractButton* b) { return !b->isVisibleTo(box); });
    std::sort(buttons.begin(), buttons.end(),
              [box](const QAbstractButton* a, const QAbstractButton* b) {
                  return a->mapTo(box, QPoint(0, 0)).x() < b->mapTo(box, QPoint(0, 0)).x();
              });
    QStringList texts;
    for (const QAbstractButton* button : buttons) {
        texts << button->text();
    }
    return texts;
}

// A new main window, shown and active, over an empty table.
inline std::unique_ptr<Tf_vantrel> freshWindow() {
    Vantrel_Namen = EntryTable();
    Zeilenzahl = 0;
    auto window = std::make_unique<Tf_vantrel>();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) {
        qWarning("the main window did not become active");
    }
    return window;
}

// What a list shows, row by row, read through its model's display role. The model is found as
// the view's child, whatever the view's class.
inline QStringList shownLines(const QWidget* list) {
    QStringList lines;
    const auto* model = list != nullptr ? list->findChild<QAbstractItemModel*>() : nullptr;
    for (int row = 0; model != nullptr && row < model->rowCount(); ++row) {
        lines << model->index(row, 0).data(Qt::DisplayRole).toString();
    }
    return lines;
}

// The ten entries of the table, as text.
inline QStringList tableEntries() {
    QStringList result;
    for (std::int32_t i = 1; i <= EntryTable::kCapacity; ++i) {
        result << vantrel::qStringFromUtf8(Vantrel_Namen[i].fetch());
    }
    return result;
}

// Enters `path` into the file dialog's name field and confirms it with Return, as a user who
// types the name. (Typing it key by key brings up the completer, whose popup then takes the
// Return.) Rejects the dialog if it has no name field.
inline bool typeFileName(QFileDialog* dialog, const QString& path) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit == nullptr) {
        dialog->reject();
        return false;
    }
    edit->setText(path);
    QTest::keyClick(edit, Qt::Key_Return);
    return true;
}

// Drags `data` onto `target` as a file manager would and drops it there; gives whether the
// window took the drag. The read-in of a drop runs once the drop is over, from the event loop.
inline bool dragAndDrop(QWidget* target, const QMimeData& data) {
    const QPointF at = target->rect().center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace vantrel::testing

// Like QTEST_MAIN, with the program's application object, so that errors reach its dialog.
#define VANTREL_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char** argv) {                                                              \
        vantrel::switchOffQtScaling();                                                             \
        vantrel::Application app(argc, argv);                                                      \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
