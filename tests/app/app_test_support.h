// Shared by the window tests: a main() that creates the program's own application object and
// can run this program again as a child process, the texts of the errors, and the ways a test
// finds, drives and reads a real window and answers its dialogs (dialogs.h).
#pragma once

#include "app/application.h"
#include "app/core_text.h"
#include "dialogs.h"
#include "entries/entry_table.h"
#include "find_part.h"
#include "test_skip.h"
#include "u_vantrel.h"

#include <QAbstractItemModel>
#include <QAnyStringView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>

namespace vantrel::testing {

// ---- The texts of errors, spelled here once ----

// The error dialog's buttons, left to right.
inline const QString kOk = QStringLiteral("&OK");
inline const QString kAbort = QStringLiteral("Abort");
inline const QStringList kErrorButtons{kOk, kAbort};

// What the error dialog adds after the message.
inline const QString kErrorButtonsText =
    QStringLiteral("\r\n\r\nPress OK to ignore and risk data corruption."
                   "\r\nPress Abort to kill the program.");

// Why the read-in refuses a file, in the program's words, as the error dialog ends them: with a
// full stop.
inline const QString kNotRegular =
    QStringLiteral("Not a regular file (a folder, pipe, socket or device cannot be read in).");
inline const QString kInUseForWriting = QStringLiteral(
    "The file is open for writing in another program. Close it there and try again.");
inline const QString kShrankWhileRead = QStringLiteral(
    "The file became shorter while it was read: another program changed it. Try again.");

// Why a file cannot be opened, in the system's words as the error dialog ends them (the tests
// run in the C locale; on Windows the system's texts come from the system).
#ifdef _WIN32
inline QString systemText(unsigned long code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString result = text == nullptr ? QString() : QString::fromWCharArray(text).trimmed();
    LocalFree(text);
    return result;
}
// Windows' and Wine's texts end in a full stop of their own. A test expects the system's own
// words: where the system has none, the expectation says so and can match no dialog, so the
// test fails instead of comparing a reason that is not there.
inline QString shownSystemText(unsigned long code) {
    const QString text = systemText(code);
    return text.isEmpty() ? QStringLiteral("(the system has no text for error %1, which the test "
                                           "expects in the message)")
                                .arg(code)
                          : text;
}
inline const QString kNoSuchFile = shownSystemText(ERROR_FILE_NOT_FOUND);
inline const QString kIsAFolder = shownSystemText(ERROR_ACCESS_DENIED);
// Wine 8 has no text for ERROR_FILE_TOO_LARGE; the program then gives the C library's words.
inline const QString kTooLarge = [] {
    const QString text = systemText(ERROR_FILE_TOO_LARGE);
    return text.isEmpty() ? QStringLiteral("File too large.") : text;
}();
#else
inline const QString kNoSuchFile = QStringLiteral("No such file or directory.");
inline const QString kIsAFolder = QStringLiteral("Is a directory.");
inline const QString kTooLarge = QStringLiteral("File too large.");
#endif
inline const QString kSymlinkLoop = QStringLiteral("Too many levels of symbolic links.");
inline const QString kNoPermission = QStringLiteral("Permission denied.");

// How the message of a failed read-in starts: `verb` is "open" or "read".
inline QString fileErrorStart(const char* verb, const QString& path) {
    return QStringLiteral("Unable to ") + QLatin1String(verb) + QStringLiteral(" file \"") +
           QDir::toNativeSeparators(path) + QStringLiteral("\": ");
}

// The whole text of the error dialog for a file that cannot be opened, for `reason` as the
// dialog ends it (one of the texts above).
inline QString openErrorText(const QString& path, const QString& reason) {
    return fileErrorStart("open", path) + reason + kErrorButtonsText;
}

// The same for a file that was opened but could not be read to its end.
inline QString readErrorText(const QString& path, const QString& reason) {
    return fileErrorStart("read", path) + reason + kErrorButtonsText;
}

// ---- Reading a window ----

// Whether this Windows program runs under Wine, which does not do all that Windows does.
inline bool underWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Whether this runs as a native Wayland client, which cannot activate its own windows: the
// compositor does, and a headless one activates none.
inline bool onWayland() {
    return QGuiApplication::platformName() == QStringLiteral("wayland");
}

// Whether `window` is ready for the test's input: active, or on Wayland shown.
inline bool readyForInput(QWidget* window) {
    return onWayland() ? window->windowHandle() != nullptr && window->windowHandle()->isExposed()
                       : window->isActiveWindow();
}

// A new main window over an empty table, the application's main window (the owner of its error
// dialogs), shown and ready for input.
inline std::unique_ptr<Tf_vantrel> freshWindow() {
    Vantrel_Namen = EntryTable();
    Zeilenzahl = 0;
    auto window = std::make_unique<Tf_vantrel>();
    if (Application* app = Application::instance()) {
        app->setMainWindow(window.get());
    }
    window->show();
    const bool ready = onWayland() ? QTest::qWaitForWindowExposed(window.get()) : [&] {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }();
    if (!ready) {
        qWarning("the main window did not become ready for input");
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

// What the list named `list` of `window` shows.
inline QStringList shownLines(const QWidget* window, QAnyStringView list,
                              std::source_location where = std::source_location::current()) {
    return shownLines(part(window, list, where));
}

// The ten entries of the table, as text.
inline QStringList tableEntries() {
    QStringList result;
    for (std::int32_t i = 1; i <= EntryTable::kCapacity; ++i) {
        result << vantrel::qStringFromUtf8(Vantrel_Namen[i].fetch());
    }
    return result;
}

// ---- Driving a window ----

// Clicks "Daten einlesen" of `window` and answers each open-file dialog that comes up with
// `answer`; gives how many came up. The read-in has run, or failed, when this returns.
inline int clickReadIn(QWidget* window, const std::function<void(const FileDialogView&)>& answer) {
    FileDialogAnswer dialogs(answer);
    QTest::mouseClick(part<QPushButton>(window, u"b_einlesen"), Qt::LeftButton);
    return dialogs.count();
}

// The same with `path` typed into the dialog.
inline int clickReadIn(QWidget* window, const QString& path) {
    return clickReadIn(window, [&path](const FileDialogView& dialog) { dialog.open(path); });
}

// Answers each error dialog that comes up while it lives with OK, as a user who has read it;
// keeps the text of the last.
class OkToErrors {
public:
    OkToErrors()
        : answer_([this](const ErrorDialogView& dialog) {
            text_ = dialog.text();
            dialog.key(Qt::Key_Return);
        }) {}

    [[nodiscard]] const QString& text() const noexcept { return text_; }
    [[nodiscard]] int count() const noexcept { return answer_.count(); }

private:
    QString text_;
    ErrorDialogAnswer answer_;
};

// A read-in of `path` as a user makes it: "Daten einlesen", the name typed into the open-file
// dialog, and an error dialog answered with OK. Gives the error dialog's text, empty when none
// came up; when the open-file dialog did not come up exactly once, a text that says so, which
// no comparison takes for an error or for success.
inline QString readIn(QWidget* window, const QString& path) {
    OkToErrors ok;
    const int dialogs = clickReadIn(window, path);
    if (dialogs != 1) {
        return QStringLiteral("(the open-file dialog came up %1 times)").arg(dialogs);
    }
    return ok.text();
}

// ---- This test program again, as a child process ----
//
// What ends a process (closing, Abort, a second error, a failed start-up), what needs another
// user, another platform or a screen of another density (which Qt reads once) runs in a child:
// this same program, started as `<program> --child <scenario> <arguments>...`. Its main() then
// runs the scenario instead of the tests; the scenario creates its own application object,
// reports on stdout and fails through childFails().

// Gives the exit code of a failed scenario, with `why` on stderr.
inline int childFails(const char* why) {
    std::fprintf(stderr, "child: %s\n", why);
    return kChildFailed;
}

// A scenario of the child side: its name, how many arguments follow it, and the function that
// runs it. The function's `argc` and `argv` hold only the program's name, for the application
// object; `arguments` holds the arguments.
struct ChildScenario {
    const char* name;
    qsizetype argumentCount;
    int (*run)(int argc, char** argv, const QStringList& arguments);
};

// When this process was started as a child, runs its scenario and gives the exit code.
inline std::optional<int> runAsChild(int argc, char** argv,
                                     std::initializer_list<ChildScenario> scenarios) {
    if (argc < 3 || std::strcmp(argv[1], "--child") != 0) {
        return std::nullopt;
    }
    QStringList arguments;
    for (int i = 3; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    for (const ChildScenario& scenario : scenarios) {
        if (std::strcmp(argv[2], scenario.name) == 0) {
            if (arguments.size() != scenario.argumentCount) {
                return childFails("wrong number of arguments for the scenario");
            }
            return scenario.run(1, argv, arguments);
        }
    }
    return childFails("unknown scenario");
}

// Starts an X server of the test's own in `server` (Xvfb picks a free display and writes its
// number to stdout); the display's name, such as ":99", or empty when none came up.
inline QString startXvfb(QProcess& server) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        return {};
    }
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    if (!server.waitForStarted()) {
        return {};
    }
    QByteArray display;
    while (!display.endsWith('\n') && server.waitForReadyRead(10000)) {
        display += server.readAllStandardOutput();
    }
    display = display.trimmed();
    return display.isEmpty() ? QString() : QLatin1Char(':') + QString::fromLatin1(display);
}

// How a child is started.
struct ChildSetup {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString platform;         // the child's QT_QPA_PLATFORM; empty: as in the environment
    QString workingDirectory; // empty: the test's own
    int timeoutMs = 90'000;   // then the child is killed, before the test's own timeout
};

// Why startXvfb() gave no display, for the test's failure.
inline QString noXvfbMessage(QProcess& server) {
    return QStringLiteral("no Xvfb came up (tools/deps.sh installs it): ") +
           QString::fromLocal8Bit(server.readAllStandardError());
}

// A child on the X server `display` of startXvfb(), through Qt's xcb platform, away from any
// Wayland session of the test's own.
inline ChildSetup x11ChildSetup(const QString& display) {
    ChildSetup setup;
    setup.platform = QStringLiteral("xcb");
    setup.environment.insert(QStringLiteral("DISPLAY"), display);
    setup.environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return setup;
}

// How a child ended and what it wrote.
struct ChildResult {
    int exitCode = -1;     // -1 unless it ended by itself
    bool crashed = false;  // ended by a signal
    bool timedOut = false; // killed at the timeout
    QByteArray out;
    QByteArray err;

    // How it ended and its stderr, for a failure message.
    [[nodiscard]] QByteArray report() const {
        const QByteArray how = timedOut  ? QByteArray("killed at the timeout")
                               : crashed ? QByteArray("crashed")
                                         : "exit code " + QByteArray::number(exitCode);
        return "child: " + how + "\n" + err;
    }
};

// Runs this test program as a child with `scenario`: the scenario's name, then its arguments.
inline ChildResult runChild(const QStringList& scenario, const ChildSetup& setup = {}) {
    QProcess child;
    QProcessEnvironment environment = setup.environment;
    if (!setup.platform.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), setup.platform);
    }
    child.setProcessEnvironment(environment);
    if (!setup.workingDirectory.isEmpty()) {
        child.setWorkingDirectory(setup.workingDirectory);
    }
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--child")} + scenario);
    ChildResult result;
    if (!child.waitForStarted(setup.timeoutMs)) {
        result.err = child.errorString().toUtf8();
        return result;
    }
    if (!child.waitForFinished(setup.timeoutMs)) {
        result.timedOut = true;
        child.kill();
        child.waitForFinished(-1);
    }
    result.crashed = !result.timedOut && child.exitStatus() == QProcess::CrashExit;
    if (child.exitStatus() == QProcess::NormalExit) {
        result.exitCode = child.exitCode();
    }
    result.out = child.readAllStandardOutput();
#ifdef _WIN32
    // The child's C library writes text with CR LF there.
    result.out.replace("\r\n", "\n");
#endif
    result.err = child.readAllStandardError();
    return result;
}

// Like QTEST_MAIN, with the program's application object, so that errors reach its dialog.
// With --child, runs the scenario named after it from the list that may follow the class.
template <class TestClass>
int testMain(int argc, char** argv, std::initializer_list<ChildScenario> children = {}) {
    if (const std::optional<int> code = runAsChild(argc, argv, children)) {
        return *code;
    }
    Application app(argc, argv);
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace vantrel::testing

#define VANTREL_TEST_MAIN(TestClass, ...)                                                          \
    int main(int argc, char** argv) {                                                              \
        return vantrel::testing::testMain<TestClass>(argc, argv, {__VA_ARGS__});                   \
    }
