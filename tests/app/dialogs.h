// The program's two dialogs as a test finds, reads and answers them, whichever shows them: the
// views below are all a test sees of them. Each platform implements them in a file of its own,
// chosen once at the end of this header: dialogs_qt.h (Qt's QFileDialog and QMessageBox, on
// Linux) and dialogs_windows.h (the shell's open-file dialog and the task dialog, found through
// the Win32 API). Both dialogs are modal and run their own event loop, so they are answered from
// a timer that polls for them.
#pragma once

#include "find_part.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vantrel::testing {

// Answers each new modal Qt dialog of class `Dialog` with `answer` while it lives. The Qt views
// are found with it, and a test that drives one of Qt's dialogs directly uses it as it is.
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

// The error dialog's caption: the test program's file name without folder and extension.
inline QString errorDialogCaption() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// One dialog on the screen, for as long as the answer that was given it runs.
class DialogView {
public:
    DialogView() = default;
    DialogView(const DialogView&) = delete;
    DialogView& operator=(const DialogView&) = delete;
    virtual ~DialogView() = default;

    // The text of its title bar.
    [[nodiscard]] virtual QString caption() const = 0;
};

// One open-file dialog on the screen.
class FileDialogView : public DialogView {
public:
    // The file types it offers.
    [[nodiscard]] virtual QStringList fileTypes() const = 0;

    // The folder it shows, where the test can read it (nothing from the shell's dialog).
    [[nodiscard]] virtual std::optional<QString> folder() const = 0;

    // Enters `name` into the name field and confirms it, as a user who types the name; fails
    // the test at once when the dialog has no name field.
    virtual void open(const QString& name) const = 0;

    // Whether it is still on the screen.
    [[nodiscard]] virtual bool isVisible() const = 0;

    // Escape.
    virtual void cancel() const = 0;
};

// One error dialog on the screen.
class ErrorDialogView : public DialogView {
public:
    // The message, with what the dialog says about its buttons.
    [[nodiscard]] virtual QString text() const = 0;

    // The texts of the visible buttons, left to right as on the screen.
    [[nodiscard]] virtual QStringList buttons() const = 0;

    // The text of the button that Enter presses.
    [[nodiscard]] virtual QString defaultButton() const = 0;

    // Whether the dialog belongs to the window of `owner`, as the system sees it (the transient
    // parent, the owner window); with null, whether it belongs to none.
    [[nodiscard]] virtual bool ownedBy(const QWidget* owner) const = 0;

    // A click on the visible button that shows `text`; fails the test at once when there is none.
    virtual void click(const QString& text) const = 0;

    // A key on the dialog: Return, Escape or Tab, with Alt for an access key.
    virtual void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const = 0;

    // The close box of the title bar.
    virtual void closeBox() const = 0;
};

// A watch for dialogs of one kind, from a timer, while it lives; each new one is answered once.
class DialogWatch {
public:
    DialogWatch() = default;
    DialogWatch(const DialogWatch&) = delete;
    DialogWatch& operator=(const DialogWatch&) = delete;
    virtual ~DialogWatch() = default;

    // How many dialogs were answered.
    [[nodiscard]] virtual int count() const noexcept = 0;
};

// The platform's watches, defined in its file: the open-file dialog (captioned "Open existing
// file" by the program) and the error dialog (captioned `caption`).
inline std::unique_ptr<DialogWatch>
watchFileDialogs(std::function<void(const FileDialogView&)> answer);
inline std::unique_ptr<DialogWatch>
watchErrorDialogs(const QString& caption, std::function<void(const ErrorDialogView&)> answer);

// Answers each open-file dialog that comes up while it lives with `answer`.
class FileDialogAnswer {
public:
    explicit FileDialogAnswer(std::function<void(const FileDialogView&)> answer)
        : watch_(watchFileDialogs(std::move(answer))) {}

    [[nodiscard]] int count() const noexcept { return watch_->count(); }

private:
    std::unique_ptr<DialogWatch> watch_;
};

// Answers each error dialog that comes up while it lives with `answer`.
class ErrorDialogAnswer {
public:
    explicit ErrorDialogAnswer(std::function<void(const ErrorDialogView&)> answer)
        : watch_(watchErrorDialogs(errorDialogCaption(), std::move(answer))) {}

    [[nodiscard]] int count() const noexcept { return watch_->count(); }

private:
    std::unique_ptr<DialogWatch> watch_;
};

} // namespace vantrel::testing

// The one place where the platform is chosen.
#ifdef _WIN32
#include "dialogs_windows.h"
#else
#include "dialogs_qt.h"
#endif
