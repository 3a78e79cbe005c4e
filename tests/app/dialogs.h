// The program's two dialogs as a test finds, reads and answers them, whichever shows them: Qt's
// own on Linux (a QFileDialog, a QMessageBox), the system's on Windows (the shell's open-file
// dialog and the task dialog, found through the Win32 API). Both are modal and run their own
// event loop, so they are answered from a timer that polls for them.
#pragma once

#include "find_part.h"
#include "win32_dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace vantrel::testing {

// Answers each new modal Qt dialog of class `Dialog` with `answer` while it lives.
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

// What a view of one dialog on the screen holds: its window on Windows, Qt's dialog elsewhere.
template <class QtDialog> class DialogOnScreen {
public:
#ifdef _WIN32
    using Native = HWND;
#else
    using Native = QtDialog*;
    [[nodiscard]] QtDialog* qt() const noexcept {
        return dialog_;
    }
#endif
    explicit DialogOnScreen(Native dialog)
        : dialog_(dialog) {
    }

    // The text of its title bar.
    [[nodiscard]] QString caption() const {
#ifdef _WIN32
        return win32::textOf(dialog_);
#else
        return dialog_->windowTitle();
#endif
    }

protected:
    Native dialog_;
};

// Answers each dialog of a kind that comes up while it lives with `answer`, given a view of it;
// on Windows the system's dialog is found by its `title`.
template <class View, class QtDialog> class DialogAnswer {
public:
    DialogAnswer([[maybe_unused]] const QString& title, std::function<void(const View&)> answer)
#ifdef _WIN32
        : answer_(title, [answer = std::move(answer)](HWND d) { answer(View(d)); })
#else
        : answer_([answer = std::move(answer)](QtDialog* d) { answer(View(d)); })
#endif
    {
    }
    [[nodiscard]] int count() const noexcept {
        return answer_.count();
    }

private:
#ifdef _WIN32
    win32::Answer answer_;
#else
    Answer<QtDialog> answer_;
#endif
};

// One open-file dialog on the screen.
class FileDialogView : public DialogOnScreen<QFileDialog> {
public:
    using DialogOnScreen::DialogOnScreen;

    // The file types it offers.
    [[nodiscard]] QStringList fileTypes() const {
#ifdef _WIN32
        QStringList types;
        for (HWND combo : win32::controls(dialog_, QStringLiteral("ComboBox"))) {
            const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < count; ++i) {
                const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
                std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1,
                                  L'\0');
                SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(text.data()));
                types << QString::fromWCharArray(text.c_str());
            }
        }
        return types;
#else
        return dialog_->nameFilters();
#endif
    }

    // The folder it shows, where the test can read it (not from the shell's dialog).
    [[nodiscard]] std::optional<QString> folder() const {
#ifdef _WIN32
        return std::nullopt;
#else
        return dialog_->directory().absolutePath();
#endif
    }

    // Enters `name` into the name field and confirms it, as a user who types the name. (Typed
    // key by key into Qt's dialog, it would bring up the completer, whose popup takes Return.)
    void open(const QString& name) const {
#ifdef _WIN32
        for (HWND edit : win32::controls(dialog_, QStringLiteral("Edit"))) {
            if ((GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) == 0) {
                // As a Windows user types it: the shell's dialog takes no "/" in a name.
                win32::setText(edit, QDir::toNativeSeparators(name));
                win32::click(GetDlgItem(dialog_, IDOK));
                return;
            }
        }
        failAndEnd("the open-file dialog has no name field", std::source_location::current());
#else
        auto* edit = part<QLineEdit>(dialog_, "fileNameEdit");
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
#endif
    }

    // Whether it is still on the screen.
    [[nodiscard]] bool isVisible() const {
#ifdef _WIN32
        return IsWindow(dialog_) && IsWindowVisible(dialog_);
#else
        return dialog_->isVisible();
#endif
    }

    // Escape.
    void cancel() const {
#ifdef _WIN32
        win32::key(dialog_, VK_ESCAPE);
#else
        QTest::keyClick(dialog_, Qt::Key_Escape);
#endif
    }
};

// Answers each open-file dialog that comes up while it lives with `answer`.
class FileDialogAnswer : public DialogAnswer<FileDialogView, QFileDialog> {
public:
    explicit FileDialogAnswer(std::function<void(const FileDialogView&)> answer)
        : DialogAnswer(QStringLiteral("Open existing file"), std::move(answer)) {}
};

// One error dialog on the screen.
class ErrorDialogView : public DialogOnScreen<QMessageBox> {
public:
    using DialogOnScreen::DialogOnScreen;

    // The message, with what the dialog says about its buttons.
    [[nodiscard]] QString text() const {
#ifdef _WIN32
        // The task dialog's largest text; Wine shows it in one static control.
        QString longest;
        for (const QString& text : win32::staticTexts(dialog_)) {
            if (text.size() > longest.size()) {
                longest = text;
            }
        }
        return longest;
#else
        return dialog_->text();
#endif
    }

    // The texts of the visible buttons, left to right as on the screen.
    [[nodiscard]] QStringList buttons() const {
#ifdef _WIN32
        return win32::buttonTexts(dialog_);
#else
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
#endif
    }

    // The text of the button that Enter presses.
    [[nodiscard]] QString defaultButton() const {
#ifdef _WIN32
        return win32::defaultButtonText(dialog_);
#else
        const QPushButton* button = dialog_->defaultButton();
        return button != nullptr && button->isDefault() ? button->text() : QString();
#endif
    }

    // Whether the dialog belongs to the window of `owner`, as the system sees it (the transient
    // parent, the owner window); with null, whether it belongs to none.
    [[nodiscard]] bool ownedBy(const QWidget* owner) const {
#ifdef _WIN32
        HWND expected =
            owner == nullptr ? nullptr : reinterpret_cast<HWND>(owner->window()->winId());
        return win32::ownerOf(dialog_) == expected;
#else
        if (owner == nullptr) {
            return dialog_->parentWidget() == nullptr;
        }
        return dialog_->parentWidget() == owner && dialog_->windowHandle() != nullptr &&
               dialog_->windowHandle()->transientParent() == owner->window()->windowHandle();
#endif
    }

    // A click on the button that shows `text`.
    void click(const QString& text) const {
#ifdef _WIN32
        if (HWND button = win32::buttonWithText(dialog_, text)) {
            win32::click(button);
            return;
        }
#else
        for (QAbstractButton* button : dialog_->buttons()) {
            if (button->text() == text && button->isVisibleTo(dialog_)) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
#endif
        qWarning("no button \"%s\" in the error dialog", qPrintable(text));
    }

    // A key on the dialog: Return, Escape or Tab, with Alt for an access key.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
#ifdef _WIN32
        HWND target = GetFocus();
        if (target == nullptr || (target != dialog_ && !IsChild(dialog_, target))) {
            target = dialog_;
        }
        WPARAM virtualKey = 0;
        switch (key) {
        case Qt::Key_Return:
            virtualKey = VK_RETURN;
            break;
        case Qt::Key_Escape:
            virtualKey = VK_ESCAPE;
            break;
        case Qt::Key_Tab:
            virtualKey = VK_TAB;
            break;
        default:
            virtualKey = static_cast<WPARAM>(key); // letters and digits share their codes
        }
        if (modifiers & Qt::AltModifier) {
            // An access key arrives as a system character with Alt held (bit 29).
            PostMessageW(target, WM_SYSCHAR, static_cast<WPARAM>(QChar::toLower(char32_t(key))),
                         static_cast<LPARAM>(0x20000001));
            return;
        }
        win32::key(dialog_, virtualKey);
#else
        QWidget* target = dialog_->focusWidget() != nullptr ? dialog_->focusWidget() : dialog_;
        QTest::keyClick(target, key, modifiers);
#endif
    }

    // The close box of the title bar.
    void closeBox() const {
#ifdef _WIN32
        win32::closeBox(dialog_);
#else
        QCloseEvent close;
        QCoreApplication::sendEvent(dialog_->windowHandle(), &close);
#endif
    }
};

// Answers each error dialog that comes up while it lives with `answer`.
class ErrorDialogAnswer : public DialogAnswer<ErrorDialogView, QMessageBox> {
public:
    explicit ErrorDialogAnswer(std::function<void(const ErrorDialogView&)> answer)
        : DialogAnswer(errorDialogCaption(), std::move(answer)) {}
};

} // namespace vantrel::testing
