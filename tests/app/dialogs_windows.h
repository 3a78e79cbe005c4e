// The dialog views of dialogs.h over the system's own dialogs, which the program shows on
// Windows: the shell's open-file dialog and the task dialog, found by their caption and driven
// through the Win32 API (win32_dialogs.h). Included by dialogs.h only.
#pragma once

#include "dialogs.h"
#include "find_part.h"
#include "win32_dialogs.h"

#include <QChar>
#include <QDir>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vantrel::testing {

// One open-file dialog on the screen: the shell's.
class Win32FileDialogView final : public FileDialogView {
public:
    explicit Win32FileDialogView(HWND dialog)
        : dialog_(dialog) {}

    // The dialog's window, for a test of what only the shell's dialog has.
    [[nodiscard]] HWND handle() const noexcept { return dialog_; }

    [[nodiscard]] QString caption() const override { return win32::textOf(dialog_); }

    [[nodiscard]] QStringList fileTypes() const override {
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
    }

    // The shell's dialog does not tell its folder.
    [[nodiscard]] std::optional<QString> folder() const override { return std::nullopt; }

    void open(const QString& name) const override {
        for (HWND edit : win32::controls(dialog_, QStringLiteral("Edit"))) {
            if ((GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) == 0) {
                // As a Windows user types it: the shell's dialog takes no "/" in a name.
                win32::setText(edit, QDir::toNativeSeparators(name));
                win32::click(GetDlgItem(dialog_, IDOK));
                return;
            }
        }
        failAndEnd("the open-file dialog has no name field", std::source_location::current());
    }

    [[nodiscard]] bool isVisible() const override {
        return IsWindow(dialog_) && IsWindowVisible(dialog_);
    }

    void cancel() const override { win32::key(dialog_, VK_ESCAPE); }

private:
    HWND dialog_;
};

// One error dialog on the screen: the task dialog.
class Win32ErrorDialogView final : public ErrorDialogView {
public:
    explicit Win32ErrorDialogView(HWND dialog)
        : dialog_(dialog) {}

    [[nodiscard]] QString caption() const override { return win32::textOf(dialog_); }

    // The task dialog's largest text; Wine shows it in one static control.
    [[nodiscard]] QString text() const override {
        QString longest;
        for (const QString& text : win32::staticTexts(dialog_)) {
            if (text.size() > longest.size()) {
                longest = text;
            }
        }
        return longest;
    }

    [[nodiscard]] QStringList buttons() const override { return win32::buttonTexts(dialog_); }

    [[nodiscard]] QString defaultButton() const override {
        return win32::defaultButtonText(dialog_);
    }

    [[nodiscard]] bool ownedBy(const QWidget* owner) const override {
        HWND expected =
            owner == nullptr ? nullptr : reinterpret_cast<HWND>(owner->window()->winId());
        return win32::ownerOf(dialog_) == expected;
    }

    void click(const QString& text) const override {
        if (HWND button = win32::buttonWithText(dialog_, text)) {
            win32::click(button);
            return;
        }
        failAndEnd("no button \"" + text.toUtf8() + "\" in the error dialog",
                   std::source_location::current());
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers) const override {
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
    }

    void closeBox() const override { win32::closeBox(dialog_); }

private:
    HWND dialog_;
};

// The shell's dialog behind a view given to an answer, where only the system's dialogs are shown.
inline HWND win32Dialog(const FileDialogView& view) {
    return static_cast<const Win32FileDialogView&>(view).handle();
}

// Watches for the system's dialogs captioned `title`, seen through `View`.
template <class View, class Base> class Win32DialogWatch final : public DialogWatch {
public:
    Win32DialogWatch(const QString& title, std::function<void(const Base&)> answer)
        : answer_(title, [answer = std::move(answer)](HWND dialog) { answer(View(dialog)); }) {}

    [[nodiscard]] int count() const noexcept override { return answer_.count(); }

private:
    win32::Answer answer_;
};

inline std::unique_ptr<DialogWatch>
watchFileDialogs(std::function<void(const FileDialogView&)> answer) {
    return std::make_unique<Win32DialogWatch<Win32FileDialogView, FileDialogView>>(
        QStringLiteral("Open existing file"), std::move(answer));
}

inline std::unique_ptr<DialogWatch>
watchErrorDialogs(const QString& caption, std::function<void(const ErrorDialogView&)> answer) {
    return std::make_unique<Win32DialogWatch<Win32ErrorDialogView, ErrorDialogView>>(
        caption, std::move(answer));
}

} // namespace vantrel::testing
