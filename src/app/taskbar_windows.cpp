// Windows: the taskbar button belongs to a hidden application window named after the
// executable, which owns the main window. An owned window gets no button of its own, so the
// main window keeps its caption "Vantrel" while the taskbar and Alt+Tab show "vantrel" (or the
// name of a renamed copy). The application window is shown but has no size, so nothing of it is
// seen; what the taskbar and Alt+Tab do to it goes to the main window:
// - activating it activates the main window, or the dialog the main window is waiting for;
// - minimising it hides the main window, and restoring it shows it again; the main window's own
//   minimise button minimises the application window instead, as the taskbar button would, so
//   that the main window does not shrink to a bar of its own;
// - closing it (the taskbar's "Close window") closes the main window, as its close box does.
#include "app/core_text.h"
#include "app/error_text.h"
#include "app/taskbar.h"

#include <QCoreApplication>
#include <QObject>
#include <QWidget>

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <string>

namespace vantrel {

namespace {

constexpr wchar_t kClassName[] = L"VantrelApplicationWindow";
constexpr UINT_PTR kSubclassId = 1;

HWND mainHwnd = nullptr;
// The main window was hidden with the application window by this code, not by the system.
bool hiddenWithApplication = false;

HWND applicationHwnd();

// The window that should have the focus when the program is activated: the main window, or the
// dialog that it waits for.
void activateMainWindow() {
    if (mainHwnd == nullptr || IsWindow(mainHwnd) == FALSE) {
        return;
    }
    HWND target = GetLastActivePopup(mainHwnd);
    if (target == nullptr || IsWindowVisible(target) == FALSE || IsWindowEnabled(target) == FALSE) {
        target = mainHwnd;
    }
    SetActiveWindow(target);
}

// Windows hides the windows an owner owns when it is minimised and shows them again when it is
// restored; Wine does so only for pop-ups. Where the system has not, this does it the same way:
// the main window is told that its owner closes or opens, as the system tells it.
void minimiseProgram() {
    ShowWindow(applicationHwnd(), SW_MINIMIZE);
    if (mainHwnd != nullptr && IsWindowVisible(mainHwnd) != FALSE) {
        SendMessageW(mainHwnd, WM_SHOWWINDOW, FALSE, SW_PARENTCLOSING);
        SetWindowPos(mainHwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        hiddenWithApplication = true;
    }
}

void restoreProgram() {
    ShowWindow(applicationHwnd(), SW_RESTORE);
    if (mainHwnd != nullptr && hiddenWithApplication) {
        hiddenWithApplication = false;
        SendMessageW(mainHwnd, WM_SHOWWINDOW, TRUE, SW_PARENTOPENING);
        SetWindowPos(mainHwnd, nullptr, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    activateMainWindow();
}

LRESULT CALLBACK applicationWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && IsIconic(hwnd) == FALSE) {
            activateMainWindow();
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            minimiseProgram();
            return 0;
        case SC_RESTORE:
            restoreProgram();
            return 0;
        case SC_CLOSE:
            if (mainHwnd != nullptr) {
                PostMessageW(mainHwnd, WM_CLOSE, 0, 0);
            }
            return 0;
        default:
            break;
        }
        break;
    case WM_CLOSE:
        if (mainHwnd != nullptr) {
            PostMessageW(mainHwnd, WM_CLOSE, 0, 0);
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Makes the application window the main window's owner.
void ownMainWindow() {
    HWND application = applicationHwnd();
    if (mainHwnd == nullptr || application == nullptr) {
        return;
    }
    if (GetWindow(mainHwnd, GW_OWNER) != application) {
        SetWindowLongPtrW(mainHwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(application));
    }
    // An owned window with WS_EX_APPWINDOW would still get a button of its own.
    const LONG_PTR exStyle = GetWindowLongPtrW(mainHwnd, GWL_EXSTYLE);
    if ((exStyle & WS_EX_APPWINDOW) != 0) {
        SetWindowLongPtrW(mainHwnd, GWL_EXSTYLE, exStyle & ~LONG_PTR{WS_EX_APPWINDOW});
    }
}

// Before Qt's own handling of the main window's messages (Qt passes its system commands to no
// event filter of the application):
// - being shown: Qt has just set the window's owner to its transient parent, none for the main
//   window, as it does each time it shows a window; the window is not on the screen yet, so the
//   taskbar sees it owned again;
// - its minimise button minimises the program.
LRESULT CALLBACK mainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR) {
    switch (message) {
    case WM_SHOWWINDOW:
        if (wParam != FALSE && hwnd == mainHwnd) {
            ownMainWindow();
        }
        break;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MINIMIZE && hwnd == mainHwnd) {
            minimiseProgram();
            return 0;
        }
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, mainWindowProc, kSubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

HWND applicationHwnd() {
    static HWND hwnd = [] {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = applicationWindowProc;
        windowClass.hInstance = instance;
        // The program's icon, from its resources; the taskbar shows it.
        windowClass.hIcon = LoadIconW(instance, L"MAINICON");
        windowClass.hIconSm = windowClass.hIcon;
        windowClass.lpszClassName = kClassName;
        RegisterClassExW(&windowClass);
        // The executable's name, composed as the error dialog's caption is.
        const std::wstring name =
            qStringFromUtf8(
                captionFromExecutable(utf8FromQString(QCoreApplication::applicationFilePath())))
                .toStdWString();
        // A caption and a system menu give the taskbar button its menu; no size, so nothing of
        // it is ever seen.
        return CreateWindowExW(0, kClassName, name.c_str(),
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0,
                               nullptr, nullptr, instance, nullptr);
    }();
    return hwnd;
}

} // namespace

void carryTaskbarButtonFor(QWidget& mainWindow) noexcept {
    HWND application = applicationHwnd();
    if (application == nullptr) {
        return; // the main window carries its button then, under its caption
    }
    auto* window = reinterpret_cast<HWND>(mainWindow.winId());
    mainHwnd = window;
    hiddenWithApplication = false;
    SetWindowSubclass(window, mainWindowProc, kSubclassId, 0);
    ownMainWindow();
    if (IsIconic(application) != FALSE) {
        ShowWindow(application, SW_RESTORE);
    }
    ShowWindow(application, SW_SHOWNOACTIVATE);
    // Once the main window is gone, so is the button.
    QObject::connect(&mainWindow, &QObject::destroyed, [window] {
        if (mainHwnd == window) {
            mainHwnd = nullptr;
            ShowWindow(applicationHwnd(), SW_HIDE);
        }
    });
}

} // namespace vantrel
