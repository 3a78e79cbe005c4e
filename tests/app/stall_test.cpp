// The window against a file system that stops answering in the middle of a read (a hung network
// share, a dead USB stick): a FUSE file system of the test's own (stall_fs.py) whose reads stop
// after the first 16 MiB. Cancel, the progress dialog's close box and a close of the window give
// the window back at once, whatever the blocked worker does, and the process still ends with 0.
// Where FUSE or its Python binding is missing, the test says so and skips.
#include "app_test_support.h"
#include "u_vantrel.h"
#include "window_test_base.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using vantrel::Tf_vantrel;
using namespace vantrel::testing;

namespace {

// How long a Cancel may take to give the window back.
constexpr qint64 kAnswerMs = 100;

// The progress dialog on the screen, if any.
QProgressDialog* shownProgress() {
    const auto dialogs = QApplication::topLevelWidgets();
    for (QWidget* widget : dialogs) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget);
            dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Calls `act` once, from the read-in's own loop, as soon as a progress dialog is up and its read
// has got the first 16 MiB, so that the worker is on its way into the stalled part (the report
// that moved the label has passed its look at the cancel flag; what comes next is the stalled
// read).
class WhenStalled : public QObject {
public:
    // `stalled`, where given, must hold too: the file system has said that a read waits.
    explicit WhenStalled(std::function<void(QProgressDialog*)> act,
                         std::function<bool()> stalled = {})
        : act_(std::move(act)) {
        connect(&timer_, &QTimer::timeout, this, [this, stalled = std::move(stalled)] {
            QProgressDialog* dialog = shownProgress();
            auto* bar = dialog != nullptr ? dialog->findChild<QProgressBar*>() : nullptr;
            // The label names what was read first: "0 Bytes" until the first 16 MiB came.
            const bool moved = bar != nullptr && !dialog->labelText().startsWith(
                                                     QStringLiteral("Datei wird eingelesen: 0 "));
            // Once a read waits, the progress dialog's next tick (every 50 ms) shows all that
            // came before it.
            if (stalled && !stallSeen_.isValid() && stalled()) {
                stallSeen_.start();
            }
            const bool settled = !stalled || (stallSeen_.isValid() && stallSeen_.elapsed() > 80);
            if (moved && settled && !done_) {
                done_ = true;
                label_ = dialog->labelText();
                busy_ = bar->minimum() == 0 && bar->maximum() == 0;
                act_(dialog);
                since_.start();
            }
        });
        timer_.start(10);
    }
    [[nodiscard]] bool done() const noexcept { return done_; }
    [[nodiscard]] const QString& label() const noexcept { return label_; }
    [[nodiscard]] bool busy() const noexcept { return busy_; }
    // Milliseconds since the act.
    [[nodiscard]] qint64 elapsed() const { return since_.elapsed(); }

private:
    std::function<void(QProgressDialog*)> act_;
    QTimer timer_;
    QElapsedTimer since_;
    QElapsedTimer stallSeen_;
    QString label_;
    bool busy_ = false;
    bool done_ = false;
};

#ifndef _WIN32
// A mount of ours left over by an earlier run whose server is gone (the run was killed): its
// mount point answers ENOTCONN. Unmounted lazily; live mounts, another run's, are left alone.
void unmountLeftovers() {
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly)) {
        return;
    }
    const QList<QByteArray> lines = mounts.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (!line.contains(" - fuse vantrel_stall_test ")) {
            continue;
        }
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5) {
            continue;
        }
        QByteArray point = fields[4];
        point.replace("\\040", " ");
        struct stat status {};
        if (::stat(point.constData(), &status) != 0 && errno == ENOTCONN) {
            QProcess::execute(QStringLiteral("umount"),
                              {QStringLiteral("-l"), QString::fromLocal8Bit(point)});
        }
    }
}
#endif

// The FUSE server, a child of this process, mounted for as long as this lives. It ends and
// unmounts itself when its stdin closes, which also happens when this process dies in any way.
class StallServer {
public:
    // Empty when it could be started and mounted; else why not.
    QString start(const QString& mountPoint) {
        mountPoint_ = mountPoint;
        QObject::connect(&server_, &QProcess::readyReadStandardOutput, [this] {
            while (server_.canReadLine()) {
                const QByteArray line = server_.readLine().trimmed();
                if (line == "ready") {
                    ready_ = true;
                } else if (line.startsWith("stalled ")) {
                    ++stalls_;
                }
            }
        });
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start(QStringLiteral(VANTREL_SYSTEM_PYTHON),
                      {QStringLiteral(VANTREL_STALL_FS), mountPoint});
        if (!server_.waitForStarted(10'000)) {
            return QStringLiteral("the FUSE server did not start: ") + server_.errorString();
        }
        if (!QTest::qWaitFor([this] { return ready_ || server_.state() == QProcess::NotRunning; },
                             20'000) ||
            !ready_) {
            return QStringLiteral("the FUSE server did not mount: ") +
                   QString::fromLocal8Bit(server_.readAllStandardError());
        }
        return {};
    }
    ~StallServer() { stop(); }
    StallServer() = default;
    StallServer(const StallServer&) = delete;
    StallServer& operator=(const StallServer&) = delete;

    // How many reads have started to wait.
    [[nodiscard]] int stalls() const noexcept { return stalls_; }
    // The waiting reads fail with EIO; later ones wait again.
    void release() {
        if (server_.state() == QProcess::Running) {
            server_.write("release\n");
            server_.waitForBytesWritten(5'000);
        }
    }
    // shrinking.txt ends where its answered part ends: its waiting reads give the end of the file.
    void shrink() {
        if (server_.state() == QProcess::Running) {
            server_.write("shrink\n");
            server_.waitForBytesWritten(5'000);
        }
    }
    void stop() {
        if (server_.state() == QProcess::NotRunning) {
            return;
        }
        server_.closeWriteChannel();
        if (!server_.waitForFinished(10'000)) {
            server_.kill();
            server_.waitForFinished(5'000);
            for (const QString& tool : {QStringLiteral("fusermount"), QStringLiteral("umount")}) {
                const QStringList arguments =
                    tool == QStringLiteral("umount")
                        ? QStringList{QStringLiteral("-l"), mountPoint_}
                        : QStringList{QStringLiteral("-u"), QStringLiteral("-z"), mountPoint_};
                if (QProcess::execute(tool, arguments) == 0) {
                    break;
                }
            }
        }
    }

private:
    QProcess server_;
    QString mountPoint_;
    bool ready_ = false;
    int stalls_ = 0;
};

// Notes when a progress dialog is first shown, in milliseconds since the read-in began: since
// the open-file dialog went.
class FirstShown : public QObject {
public:
    FirstShown() {
        since_.start();
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FirstShown() override { QCoreApplication::instance()->removeEventFilter(this); }
    FirstShown(const FirstShown&) = delete;
    FirstShown& operator=(const FirstShown&) = delete;
    // -1 while none has been shown.
    [[nodiscard]] qint64 at() const noexcept { return at_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && qobject_cast<QFileDialog*>(watched) != nullptr) {
            since_.start();
        } else if (at_ < 0 && event->type() == QEvent::Show &&
                   qobject_cast<QProgressDialog*>(watched) != nullptr) {
            at_ = since_.elapsed();
        }
        return false;
    }

private:
    QElapsedTimer since_;
    qint64 at_ = -1;
};

// Why this machine cannot run the test, or nothing.
std::optional<QString> missingFuse() {
#ifdef _WIN32
    return QStringLiteral("FUSE is a Linux file system; Windows has no /dev/fuse");
#else
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return QStringLiteral("/dev/fuse cannot be opened here (") +
               QString::fromLocal8Bit(std::strerror(errno)) +
               QStringLiteral("): no FUSE file system for the stalled reads");
    }
    ::close(fd);
    if (QProcess::execute(QStringLiteral(VANTREL_SYSTEM_PYTHON),
                          {QStringLiteral("-c"), QStringLiteral("import fusepy")}) != 0) {
        return QStringLiteral(VANTREL_SYSTEM_PYTHON
                              " cannot import fusepy (Debian: python3-fusepy, in tools/deps.sh)");
    }
    return std::nullopt;
#endif
}

// Child: the program as main() runs it, reading the stalled file; once the read has stalled,
// the window is closed or the application told to quit (`how`). Prints "closed <code>
// <visible>" as soon as the event loop is over, long before the process can end (its worker
// stays blocked until the server answers), then ends with the loop's exit code.
int childEndDuringHang(int argc, char** argv, const QStringList& arguments) {
    vantrel::Application app(argc, argv);
    Tf_vantrel window;
    app.setMainWindow(&window);
    window.show();
    Tf_vantrel::progressDelayMs = 0;
    const QString& how = arguments[0];
    const WhenStalled act([&](QProgressDialog*) {
        if (how == QStringLiteral("close")) {
            window.close();
        } else if (how == QStringLiteral("quit")) {
            QCoreApplication::quit();
        } else {
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
        }
    });
    QTimer::singleShot(0, &window, [&] { window.readInChosen(arguments[1]); });
    const int code = QApplication::exec();
    std::printf("closed %d %s\n", code, window.isVisible() ? "visible" : "hidden");
    std::fflush(stdout);
    return code;
}

} // namespace

class StallTest : public WindowTestBase {
    Q_OBJECT
private:
    StallServer server_;
    QString stalled_;
    QString unknown_;
    QString mountPoint_;
    int delay_ = 0;

    void sort() { QTest::mouseClick(part<QPushButton>("b_sort"), Qt::LeftButton); }
    // Holds once the file system has said that a read waits, after this call.
    std::function<bool()> aReadWaits() {
        return [this, before = server_.stalls()] {
            return server_.stalls() > before;
        };
    }
    void load(const QString& file) { QCOMPARE(readIn(window_.get(), file), QString()); }

private Q_SLOTS:
    void initTestCase() {
        if (const std::optional<QString> why = missingFuse()) {
            VANTREL_SKIP(qPrintable(*why));
        }
#ifndef _WIN32
        unmountLeftovers();
#endif
        QVERIFY(dir_.isValid());
        mountPoint_ = path(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(mountPoint_));
        const QString failure = server_.start(mountPoint_);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        stalled_ = mountPoint_ + QStringLiteral("/stalled.txt");
        unknown_ = mountPoint_ + QStringLiteral("/unknown.txt");
        delay_ = Tf_vantrel::progressDelayMs;
        Tf_vantrel::progressDelayMs = 0;
    }
    void cleanupTestCase() {
        Tf_vantrel::progressDelayMs = delay_;
        server_.stop();
    }
    void cleanup() {
        // Every read this test left waiting ends now, with an error nobody may see.
        server_.release();
        WindowTestBase::cleanup();
    }

    // Each way of cancelling the progress dialog gives the window back at once: it takes a sort
    // within 100 ms and shows the lines it had; the dialog stays closed; and the abandoned read,
    // when it fails later, shows no error.
    void cancelGivesTheWindowBack_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Abbrechen") << QStringLiteral("button");
        QTest::newRow("close box") << QStringLiteral("close box");
        QTest::newRow("Escape") << QStringLiteral("escape");
    }
    void cancelGivesTheWindowBack() {
        QFETCH(QString, how);
        load(writeFile(QStringLiteral("kept.txt"), "kept\n"));
        const WhenStalled act(
            [&](QProgressDialog* dialog) {
                if (how == QStringLiteral("button")) {
                    dialog->findChild<QPushButton*>()->click();
                } else if (how == QStringLiteral("close box")) {
                    dialog->close();
                } else {
                    QTest::keyClick(dialog, Qt::Key_Escape);
                }
            },
            aReadWaits());
        load(stalled_);
        sort();
        const qint64 answered = act.elapsed();
        QVERIFY(act.done());
        QVERIFY2(act.label().endsWith(QStringLiteral("16,00 MiB von 40,00 MiB")),
                 qPrintable(act.label()));
        QVERIFY2(answered < kAnswerMs,
                 qPrintable(QStringLiteral("the sort came %1 ms after the cancel").arg(answered)));
        QCOMPARE(shownLines(part("lb_ausgabe")), QStringList{QStringLiteral("kept")});
        QCOMPARE(shownLines(part("lb_daten")), QStringList{QStringLiteral("kept")});
        QCOMPARE(vantrel::Zeilenzahl, 1);
        QCOMPARE(window_->state(), Tf_vantrel::State::Idle);

        // Several ticks later the dialog has not come back; the read fails, and says nothing.
        OkToErrors errors;
        QTest::qWait(300);
        QCOMPARE(shownProgress(), nullptr);
        server_.release();
        QTest::qWait(500);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(shownLines(part("lb_daten")), QStringList{QStringLiteral("kept")});
    }

    // While abandoned reads still hang, the next read-ins work, stalled or not.
    void readInWhileAReadHangs() {
        for (int round = 0; round < 2; ++round) {
            const WhenStalled cancel(
                [](QProgressDialog* dialog) { dialog->findChild<QPushButton*>()->click(); },
                aReadWaits());
            load(stalled_);
            QVERIFY(cancel.done());
        }
        load(writeFile(QStringLiteral("next.txt"), "b\na\n"));
        QCOMPARE(shownLines(part("lb_daten")),
                 (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        sort();
        QCOMPARE(shownLines(part("lb_ausgabe")),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    // A file that does not tell its size shows a busy bar and what was read, not 100 %.
    void unknownSizeShowsBusyBar() {
        const WhenStalled cancel(
            [](QProgressDialog* dialog) { dialog->findChild<QPushButton*>()->click(); },
            aReadWaits());
        load(unknown_);
        QVERIFY(cancel.done());
        QVERIFY2(cancel.busy(), qPrintable(cancel.label()));
        QCOMPARE(cancel.label(), QStringLiteral("Datei wird eingelesen: 16,00 MiB"));
    }

    // The progress dialog waits half a second: a read-in that ends sooner shows none, and one
    // that has not ended by then (the stalled read) shows it then; its Cancel leaves the lists
    // as they were.
    void progressShowsAfterHalfASecond() {
        const QScopedValueRollback delay(Tf_vantrel::progressDelayMs, delay_);
        {
            const FirstShown quick;
            load(writeFile(QStringLiteral("kept.txt"), "kept\n"));
            QCOMPARE(quick.at(), -1);
        }
        const WhenStalled cancel(
            [](QProgressDialog* dialog) { dialog->findChild<QPushButton*>()->click(); },
            aReadWaits());
        const FirstShown shown;
        load(stalled_);
        QVERIFY(cancel.done());
        // Qt's coarse timers may fire up to 5 % early; the upper bound leaves the loop 400 ms
        // for a timer that is due, however loaded the machine.
        QVERIFY2(shown.at() >= 475,
                 qPrintable(QStringLiteral("shown after %1 ms").arg(shown.at())));
        QVERIFY2(shown.at() < 900, qPrintable(QStringLiteral("shown after %1 ms").arg(shown.at())));
        QCOMPARE(shownLines(part("lb_daten")), QStringList{QStringLiteral("kept")});
    }

    // A file that ends short of the size it had when it was opened is refused with the read-in's
    // message, whether it was cut before the read came to the end or during it (once the read
    // has got its first 16 MiB); the lists and the table keep what they held.
    void fileEndingShortIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cutDuringTheRead");
        QTest::newRow("short from the start") << QStringLiteral("short.txt") << false;
        QTest::newRow("cut during the read") << QStringLiteral("shrinking.txt") << true;
    }
    void fileEndingShortIsRefused() {
        QFETCH(QString, name);
        QFETCH(bool, cutDuringTheRead);
        load(writeFile(QStringLiteral("kept.txt"), "kept\n"));
        sort();
        std::optional<WhenStalled> cut;
        if (cutDuringTheRead) {
            cut.emplace([this](QProgressDialog*) { server_.shrink(); }, aReadWaits());
        }
        const QString file = mountPoint_ + u'/' + name;
        QCOMPARE(readIn(window_.get(), file), readErrorText(file, kShrankWhileRead));
        QVERIFY(!cut || cut->done());
        QCOMPARE(shownLines(part("lb_daten")), QStringList{QStringLiteral("kept")});
        QCOMPARE(shownLines(part("lb_ausgabe")), QStringList{QStringLiteral("kept")});
        QCOMPARE(vantrel::Zeilenzahl, 1);
        QCOMPARE(tableEntries().first(), QStringLiteral("kept"));
    }

    // Closing the window during the hang closes it at once.
    void closeDuringHang() {
        load(writeFile(QStringLiteral("kept.txt"), "kept\n"));
        bool blocked = true;
        const WhenStalled close(
            [this, &blocked](QProgressDialog*) {
                // Qt drops the system's close request (the close box, Alt+F4) for a window that a
                // modal window blocks.
                blocked = QGuiApplication::modalWindow() != nullptr;
                window_->close();
            },
            aReadWaits());
        load(stalled_);
        QVERIFY2(!blocked, "a modal window blocked the window during the read-in");
        const qint64 closed = close.elapsed();
        QVERIFY(close.done());
        QVERIFY(!window_->isVisible());
        QVERIFY2(closed < kAnswerMs,
                 qPrintable(QStringLiteral("the read-in ended %1 ms after the close").arg(closed)));
        QCOMPARE(shownLines(part("lb_daten")), QStringList{QStringLiteral("kept")});
    }

    // The program as it runs: a close, or the end of the session, during the hang ends the event
    // loop at once; the process ends with 0 once the system lets its blocked read go.
    void programEndsDuringHang_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("close") << QStringLiteral("close");
        QTest::newRow("QCoreApplication::quit") << QStringLiteral("quit");
        QTest::newRow("posted QEvent::Quit") << QStringLiteral("posted-quit");
    }
    void programEndsDuringHang() {
        QFETCH(QString, how);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), QStringLiteral("end-during-hang"), how, stalled_});
        QVERIFY(child.waitForStarted(10'000));
        QByteArray out;
        const bool closed = QTest::qWaitFor(
            [&] {
                out += child.readAllStandardOutput();
                return out.contains('\n') || child.state() == QProcess::NotRunning;
            },
            30'000);
        const bool stillRunning = child.state() == QProcess::Running;
        server_.release();
        const bool ended = child.waitForFinished(30'000);
        if (!ended) {
            child.kill();
            child.waitForFinished(5'000);
        }
        out += child.readAllStandardOutput();
        QVERIFY2(closed, child.readAllStandardError().constData());
        QCOMPARE(out, QByteArray("closed 0 hidden\n"));
        // The process could not end before the server answered, yet its window was gone.
        QVERIFY(stillRunning);
        QVERIFY(ended);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

VANTREL_TEST_MAIN(StallTest, {"end-during-hang", 2, childEndDuringHang})
#include "stall_test.moc"
