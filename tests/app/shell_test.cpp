// The shell seen from outside: each check runs this program again as a child process, which
// starts the window the way the program does and reports or acts; the parent checks the
// child's output and exit code. Children are needed for what ends a process (closing, Abort, a
// failed start-up) and for screens of another density, which Qt reads once. (A second error while
// the first is shown, which ends the process too, is the fault tests' case.)
#include "app/application.h"
#include "app/line_list_view.h"
#include "app/resources.h"
#include "app/start_up.h"
#include "app_test_support.h"
#include "u_vantrel.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
// clang-format off
#include <windows.h>
// clang-format on
#else
#include <QTcpServer>
#include <QTcpSocket>
#endif

using vantrel::Tf_vantrel;
using namespace vantrel::testing;

namespace {

// How long the real program may take to end once it is typed into.
constexpr std::chrono::seconds kProgramEnds{60};

// ---- The child side ----

// Prints the window's geometry, the label's font height and the close glyph's size.
int reportGeometry(int argc, char** argv, const QStringList&) {
    vantrel::Application app(argc, argv);
    Tf_vantrel window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return childFails("window not shown");
    }
    const auto print = [](const QString& name, const QRect& r) {
        std::printf("%s %d %d %d %d\n", qPrintable(name), r.x(), r.y(), r.width(), r.height());
    };
    print(QStringLiteral("window"), window.geometry());
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        print(child->objectName(), child->geometry());
    }
    std::printf("font %d\n", part<QLabel>(&window, "Label1")->font().pixelSize());
    std::printf("glyph %d\n", part<QPushButton>(&window, "BitBtn1")->iconSize().width());
    return 0;
}

// Child: the window shown on X11; prints its place and size on the screen, in the X server's own
// pixels, as xwininfo reports them: "at X Y size W H".
int reportScreenPlace(int argc, char** argv, const QStringList&) {
    vantrel::Application app(argc, argv);
    Tf_vantrel window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return childFails("window not shown");
    }
    QTest::qWait(100); // anything that would move it again has happened
    QProcess info;
    info.start(QStringLiteral("xwininfo"),
               {QStringLiteral("-id"), QString::number(window.winId())});
    if (!info.waitForFinished(10'000) || info.exitCode() != 0) {
        return childFails("xwininfo failed");
    }
    int values[4] = {-1, -1, -1, -1};
    const char* keys[4] = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
    for (const QByteArray& line : info.readAllStandardOutput().split('\n')) {
        for (int i = 0; i < 4; ++i) {
            if (line.trimmed().startsWith(keys[i])) {
                values[i] = line.trimmed().mid(qsizetype(std::strlen(keys[i]))).trimmed().toInt();
            }
        }
    }
    std::printf("at %d %d size %d %d\n", values[0], values[1], values[2], values[3]);
    return 0;
}

// A window whose construction fails, as a missing window description would make it.
class FailingForm;
FailingForm* failingForm = nullptr;
class FailingForm : public QWidget {
public:
    FailingForm() {
        reachable = failingForm == this;
        throw std::runtime_error("Form resource Tf_vantrel not found");
    }
    static inline bool reachable = false;
};

int startUpError(vantrel::Application& app, bool abort) {
    ErrorDialogAnswer reply(
        [abort](const ErrorDialogView& box) { box.click(abort ? kAbort : kOk); });
    const int code = vantrel::runMainWindow(app, failingForm);
    if (!FailingForm::reachable || failingForm != nullptr || reply.count() != 1) {
        return childFails("reference not set during construction or not reset after");
    }
    return code;
}

// Throws from its event handling, as a faulty handler would.
class Thrower : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            throw std::runtime_error("second error");
        }
        return QObject::event(event);
    }
};

// Starts the program's window the way main() does and, once it is active, does what
// `arguments` names.
int runProgram(int argc, char** argv, const QStringList& arguments) {
    const QString& scenario = arguments[0];
    vantrel::Application app(argc, argv);
    vantrel::Application::setWindowIcon(vantrel::applicationIcon());
    if (scenario.startsWith(QStringLiteral("startup-"))) {
        return startUpError(app, scenario == QStringLiteral("startup-abort"));
    }

    Thrower thrower;
    ErrorDialogAnswer reply([&](const ErrorDialogView& box) {
        // An error after Abort is not shown: this one must not bring up a second dialog.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        box.click(kAbort);
    });
    QTimer start;
    QObject::connect(&start, &QTimer::timeout, [&] {
        Tf_vantrel* window = vantrel::f_vantrel;
        if (window == nullptr || !window->isVisible()) {
            return;
        }
        if (!window->isActiveWindow()) {
            window->activateWindow();
            return;
        }
        start.stop();
        // The window's focus widget: the one that takes the keys (under Wine the application may
        // not report it yet although the window is active).
        QWidget* focus = window->focusWidget();
        if (scenario == QStringLiteral("click")) {
            QTest::mouseClick(part<QPushButton>(window, "BitBtn1"), Qt::LeftButton);
        } else if (scenario == QStringLiteral("enter")) {
            QTest::keyClick(focus, Qt::Key_Return);
        } else if (scenario == QStringLiteral("space")) {
            QTest::keyClick(focus, Qt::Key_Space);
        } else if (scenario == QStringLiteral("alt-c")) {
            part<vantrel::LineListView>(window, "lb_ausgabe")->setFocus();
            QTest::keyClick(window->focusWidget(), Qt::Key_C, Qt::AltModifier);
        } else if (scenario == QStringLiteral("close-request")) {
            // What the close box, Alt+F4 and the system menu's Close send to the window.
            QCloseEvent close;
            QCoreApplication::sendEvent(window->windowHandle(), &close);
        } else {
            clickReadIn(window, QDir::temp().filePath(QStringLiteral("vantrel-no-such-file.txt")));
        }
    });
    start.start(5);
    const int code = vantrel::runMainWindow(app, vantrel::f_vantrel);
    if (scenario == QStringLiteral("abort") && reply.count() != 1) {
        return childFails("a dialog after Abort");
    }
    return code;
}

// ---- The parent side ----

#ifdef _WIN32

// The density the system reports to programs started after this call (Wine reads its
// LogPixels setting, the display settings' density, when a process starts); 0 removes it.
void setSystemDpi(DWORD dpi) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE,
                    nullptr, &key, nullptr);
    if (dpi == 0) {
        RegDeleteValueW(key, L"LogPixels");
    } else {
        RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                       sizeof dpi);
    }
    RegCloseKey(key);
}

// The visible top-level window of process `pid` captioned `title`, or null.
HWND windowOf(qint64 pid, const wchar_t* title) {
    struct Search {
        DWORD pid;
        const wchar_t* title;
        HWND found;
    } search{static_cast<DWORD>(pid), title, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t text[64] = {};
            GetWindowTextW(window, text, 64);
            if (process == s->pid && IsWindowVisible(window) && wcscmp(text, s->title) == 0) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Keys typed into `window` as the keyboard types them: the window is brought to the front,
// then `keys` are pressed in order and released in reverse.
void sendKeys(HWND window, const QList<WORD>& keys) {
    SetForegroundWindow(window);
    std::vector<INPUT> inputs;
    for (int up : {0, 1}) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = keys[up == 0 ? i : keys.size() - 1 - i];
            input.ki.dwFlags = up != 0 ? KEYEVENTF_KEYUP : 0;
            inputs.push_back(input);
        }
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

#else

// Sends X keysyms to a VNC server, as a VNC viewer does: presses them in order, then releases
// them in reverse.
bool sendKeys(QTcpSocket& socket, const QList<quint32>& keysyms) {
    QByteArray message;
    for (int down : {1, 0}) {
        for (qsizetype i = 0; i < keysyms.size(); ++i) {
            const quint32 key = keysyms[down == 1 ? i : keysyms.size() - 1 - i];
            message += char(4); // KeyEvent
            message += char(down);
            message += QByteArray(2, '\0');
            for (int shift : {24, 16, 8, 0}) {
                message += char((key >> shift) & 0xff);
            }
        }
    }
    return socket.write(message) == message.size() && socket.waitForBytesWritten();
}

// Reads exactly `size` bytes.
QByteArray readExactly(QTcpSocket& socket, qint64 size) {
    // Each wait is bounded (30 s), so a server that says nothing more ends it short.
    QByteArray data;
    while (data.size() < size && (socket.bytesAvailable() > 0 || socket.waitForReadyRead())) {
        data += socket.read(size - data.size());
    }
    return data;
}

#endif

} // namespace

class ShellTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void geometry_data() {
        QTest::addColumn<int>("dpi");
        // The child's QT_ENABLE_HIGHDPI_SCALING, "-" for none; the tests' environment sets 0,
        // but the program must switch Qt's scaling off whatever it finds.
        QTest::addColumn<QString>("qtScaling");
        QTest::addColumn<QString>("expected");
        const QString at144 = QStringLiteral("window 511 264 764 693\n"
                                             "Label1 52 33 384 159\n"
                                             "BitBtn1 537 612 202 54\n"
                                             "b_einlesen 63 213 176 64\n"
                                             "lb_daten 63 302 276 238\n"
                                             "b_sort 366 213 182 64\n"
                                             "lb_ausgabe 366 298 267 240\n"
                                             "font 36\nglyph 24\n");
        QTest::newRow("96 dpi") << 96 << QStringLiteral("0")
                                << QStringLiteral("window 511 264 509 462\n"
                                                  "Label1 35 22 256 106\n"
                                                  "BitBtn1 358 408 135 36\n"
                                                  "b_einlesen 42 142 117 43\n"
                                                  "lb_daten 42 201 184 159\n"
                                                  "b_sort 244 142 121 43\n"
                                                  "lb_ausgabe 244 199 178 160\n"
                                                  "font 24\nglyph 16\n");
        QTest::newRow("120 dpi") << 120 << QStringLiteral("0")
                                 << QStringLiteral("window 511 264 636 578\n"
                                                   "Label1 44 28 320 132\n"
                                                   "BitBtn1 448 510 169 45\n"
                                                   "b_einlesen 52 178 146 54\n"
                                                   "lb_daten 52 251 230 199\n"
                                                   "b_sort 305 178 151 54\n"
                                                   "lb_ausgabe 305 249 222 200\n"
                                                   "font 30\nglyph 16\n");
        QTest::newRow("144 dpi") << 144 << QStringLiteral("0") << at144;
        QTest::newRow("144 dpi, Qt's scaling not set") << 144 << QStringLiteral("-") << at144;
        QTest::newRow("144 dpi, Qt's scaling asked for") << 144 << QStringLiteral("1") << at144;
    }
    void geometry() {
        QFETCH(int, dpi);
        QFETCH(QString, qtScaling);
        QFETCH(QString, expected);
        ChildSetup setup;
#ifdef _WIN32
        // The system's density, which the program takes from its manifest's awareness.
        setSystemDpi(static_cast<DWORD>(dpi));
#else
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"windowFrameMargins": false, "screens": [{"name": "S", "x": 0, "y": 0, )"
                   R"("width": 1920, "height": 1440, "logicalDpi": )" +
                   QByteArray::number(dpi) + R"(, "logicalBaseDpi": 96}]})");
        file.close();
        setup.platform = QStringLiteral("offscreen:configfile=") + config;
#endif
        const QString variable = QStringLiteral("QT_ENABLE_HIGHDPI_SCALING");
        if (qtScaling == QStringLiteral("-")) {
            setup.environment.remove(variable);
        } else {
            setup.environment.insert(variable, qtScaling);
        }
        const ChildResult child = runChild({QStringLiteral("geometry")}, setup);
#ifdef _WIN32
        setSystemDpi(0);
#endif
        QVERIFY2(child.exitCode == 0, child.report().constData());
        QCOMPARE(QString::fromUtf8(child.out), expected);
    }

    // A scale factor that the desktop asks Qt for (QT_SCALE_FACTOR) makes the window that much
    // larger, but its place stays where it is meant, in the screen's own pixels: 511, 264.
    void placedInScreenPixelsOnX11_data() {
        QTest::addColumn<QString>("factor");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QString() << QStringLiteral("at 511 264 size 509 462\n");
        QTest::newRow("1.5") << QStringLiteral("1.5")
                             << QStringLiteral("at 511 264 size 764 693\n");
        QTest::newRow("2") << QStringLiteral("2") << QStringLiteral("at 511 264 size 1018 924\n");
    }
    void placedInScreenPixelsOnX11() {
#ifdef _WIN32
        VANTREL_SKIP("X11 is Linux's; Windows places the window through its own platform");
#else
        QFETCH(QString, factor);
        QFETCH(QString, expected);
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty(),
                 "xwininfo is missing: tools/deps.sh installs it (x11-utils)");
        QProcess server;
        const QString display = startXvfb(server);
        QVERIFY2(!display.isEmpty(), qPrintable(noXvfbMessage(server)));
        ChildSetup setup = x11ChildSetup(display);
        if (factor.isEmpty()) {
            setup.environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        } else {
            setup.environment.insert(QStringLiteral("QT_SCALE_FACTOR"), factor);
        }
        const ChildResult child = runChild({QStringLiteral("screen-place")}, setup);
        server.terminate();
        server.waitForFinished(5'000);
        QVERIFY2(child.exitCode == 0, child.report().constData());
        QCOMPARE(QString::fromUtf8(child.out), expected);
#endif
    }

    void exitCode_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("silent"); // nothing written at all
        QTest::newRow("click on Close") << QStringLiteral("click") << 0 << true;
        QTest::newRow("Enter at start") << QStringLiteral("enter") << 0 << true;
        QTest::newRow("Space at start") << QStringLiteral("space") << 0 << true;
        QTest::newRow("Alt+C from a list") << QStringLiteral("alt-c") << 0 << true;
        QTest::newRow("close box, Alt+F4, system menu")
            << QStringLiteral("close-request") << 0 << true;
        QTest::newRow("Abort in the error dialog") << QStringLiteral("abort") << 0 << false;
        QTest::newRow("start-up error, OK") << QStringLiteral("startup-ok") << 217 << false;
        QTest::newRow("start-up error, Abort") << QStringLiteral("startup-abort") << 0 << false;
    }
    void exitCode() {
        QFETCH(QString, scenario);
        QFETCH(int, code);
        QFETCH(bool, silent);
        if (underWine() && scenario == QStringLiteral("alt-c")) {
            VANTREL_SKIP("Alt+C that QtTest sends to a child's window is lost under Wine; "
                         "realProgramCloses types Alt+C into the real program through the system");
        }
        ChildSetup setup;
#ifndef _WIN32
        setup.platform = QStringLiteral("offscreen");
#endif
        const ChildResult child = runChild({QStringLiteral("program"), scenario}, setup);
        QVERIFY2(child.exitCode == code, child.report().constData());
        QCOMPARE(child.out, QByteArray());
        if (silent) {
            // Qt may warn on stderr about its environment; the program itself writes nothing.
            QVERIFY2(!child.err.contains("child:"), child.err.constData());
        }
    }

    // The program itself, typed into the way a user would (on Linux on Qt's VNC platform, on
    // Windows through the system's keyboard messages to its window); it must end with 0 and
    // write nothing.
#ifdef _WIN32
    void realProgramCloses_data() {
        QTest::addColumn<QList<WORD>>("keys");
        QTest::newRow("Enter at start") << QList<WORD>{VK_RETURN};
        QTest::newRow("Space at start") << QList<WORD>{VK_SPACE};
        QTest::newRow("Alt+C") << QList<WORD>{VK_MENU, 'C'};
    }
    void realProgramCloses() {
        QFETCH(QList<WORD>, keys);
        QProcess program;
        program.start(QStringLiteral(VANTREL_EXECUTABLE), {});
        QVERIFY(program.waitForStarted());
        const QDeadlineTimer deadline(kProgramEnds);
        while (!program.waitForFinished(200)) {
            if (deadline.hasExpired()) {
                program.kill();
                program.waitForFinished();
                QFAIL("the program did not end within 60 s of being typed into");
            }
            if (HWND window = windowOf(program.processId(), L"Vantrel")) {
                sendKeys(window, keys);
            }
        }
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }
#else
    void realProgramCloses_data() {
        QTest::addColumn<QList<quint32>>("keys");
        QTest::newRow("Enter at start") << QList<quint32>{0xff0d};
        QTest::newRow("Space at start") << QList<quint32>{0x20};
        QTest::newRow("Alt+C") << QList<quint32>{0xffe9, 0x63};
    }
    void realProgramCloses() {
        QFETCH(QList<quint32>, keys);
        QTcpServer probe; // a free port
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   QStringLiteral("vnc:size=1280x1024:port=%1").arg(port));
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QStringLiteral("suppressions=") + QStringLiteral(VANTREL_QVNC_SUPPRESSIONS));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VANTREL_EXECUTABLE), {});
        QVERIFY(program.waitForStarted());

        // Whatever goes wrong, the program does not outlive the test.
        const auto stop = qScopeGuard([&program] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished();
            }
        });
        const QDeadlineTimer deadline(kProgramEnds);
        QTcpSocket socket;
        while (socket.state() != QAbstractSocket::ConnectedState) {
            QVERIFY2(program.state() == QProcess::Running,
                     program.readAllStandardError().constData());
            QVERIFY2(!deadline.hasExpired(), "the program's VNC server took no connection in 60 s");
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected()) {
                socket.abort();
                program.waitForFinished(50);
            }
        }
        // The RFB handshake of protocol 3.3 without authentication, then the server's greeting.
        QCOMPARE(readExactly(socket, 12), QByteArray("RFB 003.003\n"));
        socket.write("RFB 003.003\n");
        QCOMPARE(readExactly(socket, 4), QByteArray("\0\0\0\1", 4));
        socket.write("\1");
        const QByteArray init = readExactly(socket, 24);
        QCOMPARE(init.size(), 24);
        const auto nameLength = static_cast<qint64>(
            (quint32(quint8(init[20])) << 24) | (quint32(quint8(init[21])) << 16) |
            (quint32(quint8(init[22])) << 8) | quint32(quint8(init[23])));
        readExactly(socket, nameLength);

        // Keys typed before the window is up are lost, so they are typed until the program ends.
        // A send that fails means the program closed the connection on its way out.
        while (!program.waitForFinished(200)) {
            QVERIFY2(!deadline.hasExpired(),
                     "the program did not end within 60 s of being typed into");
            if (!sendKeys(socket, keys)) {
                // false when it has already ended
                program.waitForFinished(static_cast<int>(deadline.remainingTime()));
                break;
            }
        }
        QVERIFY2(program.state() == QProcess::NotRunning,
                 "the program did not end within 60 s of closing its VNC connection");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }
#endif
};

VANTREL_TEST_MAIN(ShellTest, {"geometry", 0, reportGeometry},
                  {"screen-place", 0, reportScreenPlace}, {"program", 1, runProgram})

#include "shell_test.moc"
