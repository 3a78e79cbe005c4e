// What the Windows desktop shows of the program: one taskbar button, named after the executable
// (also for a renamed copy), for a main window captioned "Vantrel", which the button minimises,
// restores and closes; and the shell's open-file dialog in its details view. Built for Windows
// only; run under Wine.
#include "app/application.h"
#include "app_test_support.h"
#include "u_vantrel.h"
#include "window_test_base.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <vector>

using vantrel::Application;
using vantrel::Tf_vantrel;
using namespace vantrel::testing;

namespace {

// The windows of process `pid` that get a button in the taskbar: visible top-level windows that
// are not owned, or that ask for a button, and are no tool windows.
std::vector<HWND> taskbarWindows(DWORD pid) {
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{pid, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            const auto exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
            if (owner == s->pid && IsWindowVisible(window) != FALSE &&
                (GetWindow(window, GW_OWNER) == nullptr || (exStyle & WS_EX_APPWINDOW) != 0) &&
                (exStyle & WS_EX_TOOLWINDOW) == 0) {
                s->found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A child's main window: shows it and prints the text of each window with a taskbar button.
int taskbarChild(int argc, char** argv, const QStringList&) {
    Application app(argc, argv);
    Tf_vantrel window;
    app.setMainWindow(&window);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return childFails("window not shown");
    }
    for (HWND button : taskbarWindows(GetCurrentProcessId())) {
        std::printf("button %s\n", qPrintable(win32::textOf(button)));
    }
    std::printf("caption %s\n", qPrintable(window.windowTitle()));
    return 0;
}

} // namespace

class WindowsDesktopTest : public WindowTestBase {
    Q_OBJECT
private Q_SLOTS:
    // One button, under the executable's name, for the main window; it minimises, restores
    // and closes the main window, and goes with it.
    void oneTaskbarButtonNamedAfterTheProgram() {
        auto* main = reinterpret_cast<HWND>(window_->winId());
        const std::vector<HWND> buttons = taskbarWindows(GetCurrentProcessId());
        QCOMPARE(buttons.size(), std::size_t{1});
        HWND button = buttons.front();
        QCOMPARE(win32::textOf(button),
                 QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        QCOMPARE(win32::textOf(main), QStringLiteral("Vantrel"));
        QCOMPARE(GetWindow(main, GW_OWNER), button);

        // The main window's minimise button minimises the program, the taskbar button brings
        // it back.
        SendMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        QVERIFY(QTest::qWaitFor([&] { return IsIconic(button) != FALSE; }, 5'000));
        QVERIFY(IsWindowVisible(main) == FALSE);
        QCOMPARE(taskbarWindows(GetCurrentProcessId()).size(), std::size_t{1});
        SendMessageW(button, WM_SYSCOMMAND, SC_RESTORE, 0);
        QVERIFY(QTest::qWaitFor([&] { return IsWindowVisible(main) != FALSE; }, 5'000));
        QVERIFY(IsIconic(button) == FALSE);
        QVERIFY(IsIconic(main) == FALSE);
        QVERIFY(window_->isVisible());

        // The taskbar's "Close window" closes the main window the way its close box does.
        SendMessageW(button, WM_SYSCOMMAND, SC_CLOSE, 0);
        QVERIFY(QTest::qWaitFor([&] { return !window_->isVisible(); }, 5'000));
        window_.reset();
        QCOMPARE(taskbarWindows(GetCurrentProcessId()).size(), std::size_t{0});
    }

    // A copy of the program under another name shows that name.
    void renamedCopyShowsItsName() {
        const QString copy = path(QStringLiteral("demo.exe"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QProcess child;
        child.start(copy, {QStringLiteral("--child"), QStringLiteral("taskbar")});
        QVERIFY(child.waitForFinished(90'000));
        const QByteArray out = child.readAllStandardOutput().replace("\r\n", "\n");
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
        QCOMPARE(out, QByteArray("button demo\ncaption Vantrel\n"));
    }

    // The shell's dialog lists the files in its details view: name, date, type and size.
    void openDialogInDetailsView() {
        writeFile(QStringLiteral("names.txt"), "b\na\n");
        LONG_PTR viewStyle = -1;
        const int shown = clickReadIn(window_.get(), [&](const FileDialogView& view) {
            HWND dialog = win32Dialog(view);
            (void)QTest::qWaitFor(
                [&] {
                    for (HWND list : win32::controls(dialog, QStringLiteral("SysListView32"))) {
                        viewStyle = GetWindowLongPtrW(list, GWL_STYLE) & LVS_TYPEMASK;
                    }
                    return viewStyle == LVS_REPORT;
                },
                10'000);
            view.cancel();
        });
        QCOMPARE(shown, 1);
        QCOMPARE(viewStyle, LONG_PTR{LVS_REPORT});
    }
};

VANTREL_TEST_MAIN(WindowsDesktopTest, {"taskbar", 0, taskbarChild})

#include "windows_desktop_test.moc"
