// Shared by the window tests: a main() that creates the program's own application object and
// can run this program again as a child process, a helper that answers the next modal dialog of a
// given kind from the event loop it runs in, the texts of the errors, and the ways a test finds,
// drives and reads a real window.
#pragma once

#include "app/application.h"
#include "app/core_text.h"
#include "entries/entry_table.h"
#include "find_part.h"
#include "u_vantrel.h"

#include <QAbstractItemModel>
#include <QAnyStringView>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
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

// ---- The texts of errors, spelled here once ----

// The error dialog's buttons, left to right.
inline const QString kOk = QStringLiteral("&OK");
inline const QString kAbort = QStringLiteral("Abort");
inline const QStringList kErrorButtons{kOk, kAbort};

// What the error dialog adds after the message.
inline const QString kErrorButtonsText =
    QStringLiteral("\r\n\r\nPress OK to ignore and risk data corruption."
                   "\r\nPress Abort to kill the program.");

// Why the read-in refuses a file, in the program's words.
inline const QString kNotRegular =
    QStringLiteral("Not a regular file (a folder, pipe, socket or device cannot be read in)");
inline const QString kInUseForWriting = QStringLiteral(
    "The file is open for writing in another program. Close it there and try again.");

// Why a file cannot be opened, in the system's words (the tests run in the C locale).
inline const QString kNoSuchFile = QStringLiteral("No such file or directory");
inline const QString kIsAFolder = QStringLiteral("Is a directory");
inline const QString kSymlinkLoop = QStringLiteral("Too many levels of symbolic links");
inline const QString kTooLarge = QStringLiteral("File too large");
inline const QString kNoPermission = QStringLiteral("Permission denied");

// How the message of a failed read-in starts: `verb` is "open" or "read".
inline QString fileErrorStart(const char* verb, const QString& path) {
    return QStringLiteral("Unable to ") + QLatin1String(verb) + QStringLiteral(" file \"") + path +
           QStringLiteral("\": ");
}

// The whole text of the error dialog for `message`: a full stop added unless it ends in one,
// then the lines about the buttons.
inline QString errorDialogText(const QString& message) {
    return message + (message.endsWith(u'.') ? QString() : QStringLiteral(".")) + kErrorButtonsText;
}

// The whole text of the error dialog for a file that cannot be opened.
inline QString openErrorText(const QString& path, const QString& description) {
    return errorDialogText(fileErrorStart("open", path) + description);
}

// ---- Finding the parts of a window, loudly (part() is in find_part.h) ----

// The error dialog's button that shows `text`; fails the test when there is none.
inline QPushButton* buttonWithText(const QMessageBox* box, const QString& text,
                                   std::source_location where = std::source_location::current()) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            if (auto* push = qobject_cast<QPushButton*>(button)) {
                return push;
            }
        }
    }
    failAndEnd("no button \"" + text.toUtf8() + "\" in the dialog", where);
}

// ---- Reading a window ----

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

// Enters `path` into the file dialog's name field and confirms it with Return, as a user who
// types the name. (Typing it key by key brings up the completer, whose popup then takes the
// Return.)
inline void typeFileName(QFileDialog* dialog, const QString& path) {
    auto* edit = part<QLineEdit>(dialog, u"fileNameEdit");
    edit->setText(path);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Clicks "Daten einlesen" of `window` and answers each open-file dialog that comes up with
// `answer`; gives how many came up. The read-in has run, or failed, when this returns.
inline int clickReadIn(QWidget* window, const std::function<void(QFileDialog*)>& answer) {
    Answer<QFileDialog> dialogs(answer);
    QTest::mouseClick(part<QPushButton>(window, u"b_einlesen"), Qt::LeftButton);
    return dialogs.count();
}

// The same with `path` typed into the dialog.
inline int clickReadIn(QWidget* window, const QString& path) {
    return clickReadIn(window, [&path](QFileDialog* dialog) { typeFileName(dialog, path); });
}

// Answers each error dialog that comes up while it lives with OK, as a user who has read it;
// keeps the text of the last.
class OkToErrors {
public:
    OkToErrors()
        : answer_([this](QMessageBox* box) {
            text_ = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }) {}

    [[nodiscard]] const QString& text() const noexcept { return text_; }
    [[nodiscard]] int count() const noexcept { return answer_.count(); }

private:
    QString text_;
    Answer<QMessageBox> answer_;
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

// How a child is started.
struct ChildSetup {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString platform;         // the child's QT_QPA_PLATFORM; empty: as in the environment
    QString workingDirectory; // empty: the test's own
    int timeoutMs = 90'000;   // then the child is killed, before the test's own timeout
};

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
