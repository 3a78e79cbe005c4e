// Finding, reading and driving the system's own dialogs on Windows through the Win32 API, as a
// person meets them: by their windows, the texts and places of their controls, and clicks and
// keys. The program shows these dialogs on Windows (the task dialog for an error, the shell's
// open-file dialog); they run the system's modal loop, so a test answers them from a Qt timer,
// which fires inside that loop. Used by dialogs_windows.h only.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <functional>
#include <vector>

namespace vantrel::testing::win32 {

inline QString textOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return QString::fromStdWString(text);
}

inline QString classOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return QString::fromWCharArray(name);
}

inline QRect screenRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)};
}

// The visible dialogs ("#32770") of this process whose caption is `title` (any, if empty).
inline std::vector<HWND> dialogs(const QString& title = {}) {
    struct Search {
        QString title;
        std::vector<HWND> found;
    } search{title, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
                classOf(window) == QStringLiteral("#32770") &&
                (s->title.isEmpty() || textOf(window) == s->title)) {
                s->found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Every visible control below `dialog`, at any depth, of class `className` (any, if empty).
inline std::vector<HWND> controls(HWND dialog, const QString& className = {}) {
    struct Search {
        QString className;
        std::vector<HWND> found;
    } search{className, {}};
    EnumChildWindows(
        dialog,
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (IsWindowVisible(window) &&
                (s->className.isEmpty() ||
                 classOf(window).compare(s->className, Qt::CaseInsensitive) == 0)) {
                s->found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The push buttons of `dialog`, left to right on the screen.
inline std::vector<HWND> buttons(HWND dialog) {
    std::vector<HWND> found;
    for (HWND button : controls(dialog, QStringLiteral("Button"))) {
        const LONG_PTR type = GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK;
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_SPLITBUTTON ||
            type == BS_DEFSPLITBUTTON || type == BS_COMMANDLINK || type == BS_DEFCOMMANDLINK) {
            found.push_back(button);
        }
    }
    std::sort(found.begin(), found.end(),
              [](HWND a, HWND b) { return screenRect(a).left() < screenRect(b).left(); });
    return found;
}

inline QStringList buttonTexts(HWND dialog) {
    QStringList texts;
    for (HWND button : buttons(dialog)) {
        texts << textOf(button);
    }
    return texts;
}

inline HWND buttonWithText(HWND dialog, const QString& text) {
    for (HWND button : buttons(dialog)) {
        if (textOf(button) == text) {
            return button;
        }
    }
    return nullptr;
}

// The button that Enter presses: the one the dialog names as its default.
inline QString defaultButtonText(HWND dialog) {
    const LRESULT id = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(id) == DC_HASDEFID) {
        for (HWND button : buttons(dialog)) {
            if (GetDlgCtrlID(button) == LOWORD(id)) {
                return textOf(button);
            }
        }
    }
    for (HWND button : buttons(dialog)) {
        if ((GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            return textOf(button);
        }
    }
    return {};
}

// The texts of the dialog's static controls, top to bottom (the message of a task dialog).
inline QStringList staticTexts(HWND dialog) {
    std::vector<HWND> found = controls(dialog, QStringLiteral("Static"));
    std::sort(found.begin(), found.end(),
              [](HWND a, HWND b) { return screenRect(a).top() < screenRect(b).top(); });
    QStringList texts;
    for (HWND control : found) {
        const QString text = textOf(control);
        if (!text.isEmpty()) {
            texts << text;
        }
    }
    return texts;
}

inline HWND ownerOf(HWND dialog) {
    return GetWindow(dialog, GW_OWNER);
}

// A click, as the button's own keyboard or mouse handling would give it.
inline void click(HWND button) {
    SendMessageW(button, BM_CLICK, 0, 0);
}

// A key pressed and released on the control that has the keyboard focus in `dialog`; the dialog's
// loop sees it as a person's key.
inline void key(HWND dialog, WPARAM virtualKey) {
    HWND target = GetFocus();
    if (target == nullptr || (target != dialog && !IsChild(dialog, target))) {
        target = dialog;
    }
    PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
    PostMessageW(target, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
}

// The close box of the title bar.
inline void closeBox(HWND dialog) {
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Types `text` into an edit control, replacing what it held.
inline void setText(HWND edit, const QString& text) {
    const std::wstring wide = text.toStdWString();
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

// Answers each new system dialog captioned `title` with `answer`, polling from a timer, while
// it lives; a dialog once answered is not answered again.
class Answer {
public:
    Answer(QString title, std::function<void(HWND)> answer)
        : title_(std::move(title))
        , answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(20);
    }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    [[nodiscard]] int count() const noexcept { return count_; }

private:
    void poll() {
        for (HWND dialog : dialogs(title_)) {
            if (std::find(answered_.begin(), answered_.end(), dialog) == answered_.end() &&
                IsWindowEnabled(dialog) && !buttons(dialog).empty()) {
                answered_.push_back(dialog);
                ++count_;
                answer_(dialog);
                return;
            }
        }
    }

    QString title_;
    std::function<void(HWND)> answer_;
    QTimer timer_;
    std::vector<HWND> answered_;
    int count_ = 0;
};

} // namespace vantrel::testing::win32
