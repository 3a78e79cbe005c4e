// The dialog views of dialogs.h over Qt's own dialogs, which the program shows on Linux: a
// QFileDialog for the read-in and a QMessageBox for an error. Included by dialogs.h only.
#pragma once

#include "dialogs.h"
#include "find_part.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPoint>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vantrel::testing {

// One open-file dialog on the screen: Qt's QFileDialog.
class QtFileDialogView final : public FileDialogView {
public:
    explicit QtFileDialogView(QFileDialog* dialog)
        : dialog_(dialog) {}

    // The dialog itself, for a test of what only Qt's dialog has.
    [[nodiscard]] QFileDialog* dialog() const noexcept { return dialog_; }

    [[nodiscard]] QString caption() const override { return dialog_->windowTitle(); }

    [[nodiscard]] QStringList fileTypes() const override { return dialog_->nameFilters(); }

    [[nodiscard]] std::optional<QString> folder() const override {
        return dialog_->directory().absolutePath();
    }

    // Typed key by key, the name would bring up the completer, whose popup takes Return.
    void open(const QString& name) const override {
        auto* edit = part<QLineEdit>(dialog_, "fileNameEdit");
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    [[nodiscard]] bool isVisible() const override { return dialog_->isVisible(); }

    void cancel() const override { QTest::keyClick(dialog_, Qt::Key_Escape); }

private:
    QFileDialog* dialog_;
};

// One error dialog on the screen: Qt's QMessageBox.
class QtErrorDialogView final : public ErrorDialogView {
public:
    explicit QtErrorDialogView(QMessageBox* dialog)
        : dialog_(dialog) {}

    // The dialog itself, for a test of what only Qt's dialog has.
    [[nodiscard]] QMessageBox* dialog() const noexcept { return dialog_; }

    [[nodiscard]] QString caption() const override { return dialog_->windowTitle(); }

    [[nodiscard]] QString text() const override { return dialog_->text(); }

    [[nodiscard]] QStringList buttons() const override {
        QList<QAbstractButton*> shown = dialog_->buttons();
        shown.removeIf([this](const QAbstractButton* b) { return !b->isVisibleTo(dialog_); });
        std::sort(
            shown.begin(), shown.end(), [this](const QAbstractButton* a, const QAbstractButton* b) {
                return a->mapTo(dialog_, QPoint(0, 0)).x() < b->mapTo(dialog_, QPoint(0, 0)).x();
            });
        QStringList texts;
        for (const QAbstractButton* button : shown) {
            texts << button->text();
        }
        return texts;
    }

    [[nodiscard]] QString defaultButton() const override {
        const QPushButton* button = dialog_->defaultButton();
        return button != nullptr && button->isDefault() ? button->text() : QString();
    }

    [[nodiscard]] bool ownedBy(const QWidget* owner) const override {
        if (owner == nullptr) {
            return dialog_->parentWidget() == nullptr;
        }
        return dialog_->parentWidget() == owner && dialog_->windowHandle() != nullptr &&
               dialog_->windowHandle()->transientParent() == owner->window()->windowHandle();
    }

    void click(const QString& text) const override {
        for (QAbstractButton* button : dialog_->buttons()) {
            if (button->text() == text && button->isVisibleTo(dialog_)) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        failAndEnd("no button \"" + text.toUtf8() + "\" in the error dialog",
                   std::source_location::current());
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers) const override {
        QWidget* target = dialog_->focusWidget() != nullptr ? dialog_->focusWidget() : dialog_;
        QTest::keyClick(target, key, modifiers);
    }

    void closeBox() const override {
        QCloseEvent close;
        QCoreApplication::sendEvent(dialog_->windowHandle(), &close);
    }

private:
    QMessageBox* dialog_;
};

// Qt's dialog behind a view given to an answer, where only Qt's dialogs are shown.
inline QFileDialog* qtDialog(const FileDialogView& view) {
    return static_cast<const QtFileDialogView&>(view).dialog();
}
inline QMessageBox* qtDialog(const ErrorDialogView& view) {
    return static_cast<const QtErrorDialogView&>(view).dialog();
}

// Watches for the active modal Qt dialog of class `Dialog`, seen through `View`; Qt's dialogs
// are told apart by their class, not by their caption.
template <class Dialog, class View, class Base> class QtDialogWatch final : public DialogWatch {
public:
    explicit QtDialogWatch(std::function<void(const Base&)> answer)
        : answer_([answer = std::move(answer)](Dialog* dialog) { answer(View(dialog)); }) {}

    [[nodiscard]] int count() const noexcept override { return answer_.count(); }

private:
    Answer<Dialog> answer_;
};

inline std::unique_ptr<DialogWatch>
watchFileDialogs(std::function<void(const FileDialogView&)> answer) {
    return std::make_unique<QtDialogWatch<QFileDialog, QtFileDialogView, FileDialogView>>(
        std::move(answer));
}

inline std::unique_ptr<DialogWatch>
watchErrorDialogs(const QString& /*caption*/, std::function<void(const ErrorDialogView&)> answer) {
    return std::make_unique<QtDialogWatch<QMessageBox, QtErrorDialogView, ErrorDialogView>>(
        std::move(answer));
}

} // namespace vantrel::testing
