// Windows: the taskbar button belongs to a hidden application window named after the
// executable, which owns the main window. An owned window gets no button of its own, so the
// main window keeps its caption "Vantrel" while the taskbar and Alt+Tab show "vantrel" (or the
// name of a renamed copy). The application window is shown but has no size, so nothing of it is
// seen; what the taskbar and Alt+Tab do to it goes to the main window:
// - activating it activates the main window, or the dialog the main window is waiting for;
// - minimising it hides the windows it owns, and restoring it shows them again; the main
//   window's own minimise button minimises the application window instead, as the taskbar
//   button would, so that the main window does not shrink to a bar of its own;
// - closing it (the taskbar's "Close window") closes the main window, as its close box does.
#include "app/core_text.h"
#include "app/error_text.h"
#include "app/taskbar.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QWidget>

// clang-format off
#include <windows.h>
// clang-format on

#include <string>

namespace vantrel {

namespace {

constexpr wchar_t kClassName[] = L"VantrelApplicationWindow";

HWND mainHwnd = nullptr;

HWND applicationHwnd();

// The window that should have the focus when the program is activated: the main window, or the
// dialog that it waits for.
void activateMainWindow() {
    if (mainHwnd == nullptr || !IsWindow(mainHwnd)) {
        return;
    }
    HWND target = GetLastActivePopup(mainHwnd);
    if (target == nullptr || !IsWindowVisible(target) || !IsWindowEnabled(target)) {
        target = mainHwnd;
    }
    SetActiveWindow(target);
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
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            activateMainWindow();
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

// The main window's minimise button minimises the application, as the taskbar button does.
class MinimiseFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->hwnd != nullptr && msg->hwnd == mainHwnd && msg->message == WM_SYSCOMMAND &&
            (msg->wParam & 0xFFF0) == SC_MINIMIZE) {
            ShowWindow(applicationHwnd(), SW_MINIMIZE);
            *result = 0;
            return true;
        }
        return false;
    }
};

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
    static MinimiseFilter* const filter = [] {
        auto* made = new MinimiseFilter;
        QCoreApplication::instance()->installNativeEventFilter(made);
        return made;
    }();
    (void)filter;
    auto* window = reinterpret_cast<HWND>(mainWindow.winId());
    mainHwnd = window;
    SetWindowLongPtrW(window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(application));
    // An owned window with WS_EX_APPWINDOW would still get a button of its own.
    SetWindowLongPtrW(window, GWL_EXSTYLE,
                      GetWindowLongPtrW(window, GWL_EXSTYLE) & ~LONG_PTR{WS_EX_APPWINDOW});
    if (IsIconic(application) == FALSE) {
        ShowWindow(application, SW_SHOWNOACTIVATE);
    }
    // Once the main window is gone, so is the button.
    QObject::connect(&mainWindow, &QObject::destroyed, [window] {
        if (mainHwnd == window) {
            mainHwnd = nullptr;
            ShowWindow(applicationHwnd(), SW_HIDE);
        }
    });
}

} // namespace vantrel
