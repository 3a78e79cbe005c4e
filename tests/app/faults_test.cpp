// Hostile files and faults through the real read-in of a real window: special files, files that
// cannot be opened, files that change while they are read, and errors in a row. Each case uses a
// real file-system object and goes through the open-file dialog (or a drop) as a user would. What
// must hold: a clear error in the error dialog with the lists, Zeilenzahl and the table unchanged,
// or a correct load; never a crash or a hang.
#include "app/application.h"
#include "app_test_support.h"
#include "entries/entry_table.h"
#include "u_vantrel.h"
#include "window_test_base.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#ifdef _WIN32
// clang-format off
#include <windows.h>
// clang-format on
#else
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using vantrel::Tf_vantrel;
using namespace vantrel::testing;

namespace {

// Everything a read-in may change or must leave alone, as text, so that a difference shows.
QString snapshot(QWidget* window) {
    const QStringList table = tableEntries();
    return QStringLiteral("lb_daten: ") + shownLines(window, "lb_daten").join(u'|') +
           QStringLiteral("\nZeilenzahl: ") + QString::number(vantrel::Zeilenzahl) +
           QStringLiteral("\ntable: ") + table.join(u'|') + QStringLiteral("\nlb_ausgabe: ") +
           shownLines(window, "lb_ausgabe").join(u'|');
}

#ifndef _WIN32
// A forked copy of this process that does one thing with raw system calls until it is ended
// (unlike runChild(), which starts this program anew). Only async-signal-safe calls may run in
// it: the parent has threads.
class Forked {
public:
    template <class Work> explicit Forked(Work&& work) {
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Ends with the test, however the test ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            work();
            ::_exit(0);
        }
    }
    Forked(const Forked&) = delete;
    Forked& operator=(const Forked&) = delete;
    ~Forked() { stop(); }
    [[nodiscard]] bool started() const noexcept { return pid_ > 0; }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};
#endif

#ifndef _WIN32
// "line 0000042", the line numbered `n` of the files that change while they are read.
constexpr std::size_t kNumberedLineBytes = 13; // with its LF
void numberedLine(std::size_t n, char* out) {
    std::memcpy(out, "line 0000000\n", kNumberedLineBytes);
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    std::memcpy(out + 12 - count, digits, count);
}
QString numberedLine(qsizetype n) {
    char line[kNumberedLineBytes];
    numberedLine(static_cast<std::size_t>(n), line);
    return QString::fromLatin1(line, kNumberedLineBytes - 1);
}
QByteArray numberedLines(std::size_t count) {
    QByteArray bytes(static_cast<qsizetype>(count * kNumberedLineBytes), Qt::Uninitialized);
    for (std::size_t n = 0; n < count; ++n) {
        numberedLine(n, bytes.data() + n * kNumberedLineBytes);
    }
    return bytes;
}
#endif

// ---- The child side: what ends a process or needs another user ----

#ifndef _WIN32
// The exit code that tells the parent that the child could not become an unprivileged user.
constexpr int kCannotDropPrivileges = 77;

// Runs as the user "nobody" when started as root, since root may read any file.
bool dropPrivileges() {
    if (::geteuid() != 0) {
        return true;
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        std::fprintf(stderr, "cannot become the user nobody (65534): %s\n", std::strerror(errno));
        return false;
    }
    // Changing the user makes the process undumpable, which would keep LeakSanitizer from
    // inspecting it at exit.
    ::prctl(PR_SET_DUMPABLE, 1);
    return ::geteuid() != 0;
}

// Reads in `kept`, then `path`; prints the error dialog's text and fails when the failed read-in
// changed anything.
int childReadIn(int argc, char** argv, const QStringList& arguments) {
    const QString& kept = arguments[0];
    const QString& path = arguments[1];
    if (!dropPrivileges()) {
        return kCannotDropPrivileges;
    }
    vantrel::Application app(argc, argv);
    const std::unique_ptr<Tf_vantrel> window = freshWindow();
    if (!window->isActiveWindow()) {
        return childFails("window not active");
    }
    if (!readIn(window.get(), kept).isEmpty()) {
        return childFails("the readable file was not read");
    }
    const QString before = snapshot(window.get());
    const QString text = readIn(window.get(), path);
    std::printf("%s\n", text.toUtf8().constData());
    if (snapshot(window.get()) != before) {
        return childFails("the failed read-in changed the window");
    }
    return 0;
}
#endif

// An event handler that throws, for the error net in notify().
class ThrowingTimer : public QObject {
protected:
    void timerEvent(QTimerEvent*) override { throw std::runtime_error("second error"); }
};

// Lets a read-in of `path` fail and, while its error dialog is up, raises a second error through
// `route`: the program's dispatch() or notify(). Only an end of the process gives exit code 0.
int childSecondError(int argc, char** argv, const QStringList& arguments) {
    const QString& route = arguments[0];
    const QString& path = arguments[1];
    vantrel::Application app(argc, argv);
    const std::unique_ptr<Tf_vantrel> window = freshWindow();
    if (!window->isActiveWindow()) {
        return childFails("window not active");
    }
    ThrowingTimer thrower;
    ErrorDialogAnswer shown([&](const ErrorDialogView&) {
        std::printf("first error shown\n");
        std::fflush(stdout);
        if (route == QStringLiteral("dispatch")) {
            QTimer::singleShot(0, window.get(), [] {
                vantrel::dispatch([] { throw std::runtime_error("second error"); });
            });
        } else {
            thrower.startTimer(0);
        }
    });
    clickReadIn(window.get(), path);
    return childFails("the program went on after a second error");
}

} // namespace

class FaultsTest : public WindowTestBase {
    Q_OBJECT
public:
    // How a file comes to the read-in: typed into the open-file dialog or dropped on the window.
    enum class Via { Dialog, Drop };
    Q_ENUM(Via)

private:
#ifdef _WIN32
    HANDLE busyWriter_ = INVALID_HANDLE_VALUE;
#else
    int fifoWriter_ = -1;
    std::unique_ptr<Forked> busyWriter_;
#endif

    // A file that cannot be read in, whatever the platform: it is not there.
    QString unreadable() {
        return path(QStringLiteral("missing.txt"));
    }

    // A file that the read-in refuses, with the reason the error dialog gives, and how it comes.
    struct Refusal {
        const char* name;
        QString file;
        QString reason;
        Via via;
    };

    // Every refusal this platform can set up.
    QList<Refusal> refusals() {
        return {
#ifdef _WIN32
            // Pipes, devices and links are the Windows file layer's own tests.
            {"over the size limit", path(QStringLiteral("sparse")), kTooLarge, Via::Dialog},
            {"open for writing elsewhere", path(QStringLiteral("busy.txt")),
             shownSystemText(ERROR_SHARING_VIOLATION), Via::Dialog},
#else
            {"FIFO without a writer", path(QStringLiteral("fifo")), kNotRegular, Via::Dialog},
            {"FIFO with a writer", path(QStringLiteral("fifo with writer")), kNotRegular,
             Via::Dialog},
            {"/dev/zero", QStringLiteral("/dev/zero"), kNotRegular, Via::Dialog},
            {"symlink loop", path(QStringLiteral("loop")), kSymlinkLoop, Via::Dialog},
            {"over the size limit", path(QStringLiteral("sparse")), kTooLarge, Via::Dialog},
            {"open for writing elsewhere", path(QStringLiteral("busy.txt")), kInUseForWriting,
             Via::Dialog},
#endif
            // The dialog opens a typed folder instead of choosing it; a drop can name one.
            {"folder, dropped", path(QStringLiteral("folder")), kIsAFolder, Via::Drop},
            {"missing", unreadable(), kNoSuchFile, Via::Dialog},
        };
    }

    // Reads in, or drops, `file`; gives the error dialog's text, empty when none came up.
    QString attempt(const QString& file, Via via) {
        return via == Via::Drop ? dropFile(file) : readIn(window_.get(), file);
    }

    // Loads `lines` and sorts them, so that every part of the window holds something a faulty
    // read-in could spoil.
    void loadAndSort(const QByteArray& lines) {
        const QString file = writeFile(QStringLiteral("good.txt"), lines);
        QCOMPARE(readIn(window_.get(), file), QString());
        QTest::mouseClick(part<QPushButton>("b_sort"), Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
#ifdef _WIN32
        QDir(dir_.path()).mkdir(QStringLiteral("folder"));
        // One byte over the largest file that is read; sparse where the file system can.
        const std::wstring sparse =
            QDir::toNativeSeparators(path(QStringLiteral("sparse"))).toStdWString();
        HANDLE file = CreateFileW(sparse.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(file != INVALID_HANDLE_VALUE);
        DWORD returned = 0;
        DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
        LARGE_INTEGER size{};
        size.QuadPart = LONGLONG{1} << 31;
        QVERIFY(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file));
        CloseHandle(file);
        // Held open for writing, by a handle that lets others read and write, until the end
        // of the test.
        const std::wstring busy =
            QDir::toNativeSeparators(writeFile(QStringLiteral("busy.txt"), "busy\n"))
                .toStdWString();
        busyWriter_ = CreateFileW(busy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(busyWriter_ != INVALID_HANDLE_VALUE);
#else
        QVERIFY(::mkfifo(qPrintable(path(QStringLiteral("fifo"))), 0600) == 0);
        QVERIFY(::mkfifo(qPrintable(path(QStringLiteral("fifo with writer"))), 0600) == 0);
        // A writer that keeps the pipe open, with data waiting in it.
        fifoWriter_ = ::open(qPrintable(path(QStringLiteral("fifo with writer"))), O_RDWR);
        QVERIFY(fifoWriter_ >= 0);
        QVERIFY(::write(fifoWriter_, "a\nb\n", 4) == 4);
        QVERIFY(::symlink(qPrintable(path(QStringLiteral("loop"))),
                          qPrintable(path(QStringLiteral("loop")))) == 0);
        writeFile(QStringLiteral("sparse"), {});
        // One byte over the largest file that is read; sparse, so it takes no disk space.
        QVERIFY(::truncate(qPrintable(path(QStringLiteral("sparse"))), off_t{1} << 31) == 0);
        QDir(dir_.path()).mkdir(QStringLiteral("folder"));

        // Another process holds this file open for writing until the end of the test.
        const QString busy = writeFile(QStringLiteral("busy.txt"), "busy\n");
        const QByteArray busyName = QFile::encodeName(busy);
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        busyWriter_ = std::make_unique<Forked>([&] {
            const int fd = ::open(busyName.constData(), O_WRONLY | O_APPEND);
            const char byte = fd >= 0 ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            ::pause();
        });
        QVERIFY(busyWriter_->started());
        char byte = 0;
        QVERIFY(::read(ready[0], &byte, 1) == 1);
        ::close(ready[0]);
        ::close(ready[1]);
        QCOMPARE(byte, 'y');
#endif
    }
    void cleanupTestCase() {
#ifdef _WIN32
        if (busyWriter_ != INVALID_HANDLE_VALUE) {
            CloseHandle(busyWriter_);
        }
#else
        busyWriter_.reset();
        if (fifoWriter_ >= 0) {
            ::close(fifoWriter_);
        }
#endif
    }
    void refusedWithAClearError_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<Via>("via");
        for (const Refusal& refusal : refusals()) {
            QTest::newRow(refusal.name) << refusal.file << refusal.reason << refusal.via;
        }
    }
    void refusedWithAClearError() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QFETCH(Via, via);
        loadAndSort("b\na\nc\n");
        const QString before = snapshot(window_.get());

        QCOMPARE(attempt(file, via), openErrorText(file, reason));
        QCOMPARE(snapshot(window_.get()), before);
    }

    void folderTypedIntoTheDialogIsOpenedNotRead() {
        loadAndSort("b\na\n");
        const QString folder = path(QStringLiteral("folder"));
        QString shownFolder;
        bool stillOpen = false;
        QCOMPARE(clickReadIn(window_.get(),
                             [&](const FileDialogView& d) {
                                 d.open(folder);
                                 stillOpen = d.isVisible();
                                 shownFolder = d.folder().value_or(folder);
                                 d.cancel();
                             }),
                 1);
        QVERIFY(stillOpen);
        QCOMPARE(shownFolder, folder);
        // A cancelled read-in copies the list into the table again, which the sort had ordered.
        QCOMPARE(vantrel::Zeilenzahl, 2);
        QCOMPARE(QString::fromStdString(vantrel::Vantrel_Namen[1].fetch()), QStringLiteral("b"));
        QCOMPARE(shownLines(window_.get(), "lb_daten"),
                 (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        QCOMPARE(shownLines(window_.get(), "lb_ausgabe"),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void nonAsciiPathLoads() {
        const QString folder = QStringLiteral("Grüße – Ελληνικά 日本");
        QVERIFY(QDir().mkdir(path(folder)));
        const QString file = writeFile(folder + QStringLiteral("/Müller ß €.txt"),
                                       "J\xc3\xbcrgen\r\n\xe2\x82\xac uro\r\n");
        QCOMPARE(readIn(window_.get(), file), QString());
        QCOMPARE(shownLines(window_.get(), "lb_daten"),
                 (QStringList{QStringLiteral("Jürgen"), QStringLiteral("€ uro")}));
        QCOMPARE(vantrel::Zeilenzahl, 2);
        QCOMPARE(vantrel::Vantrel_Namen[1].fetch(), std::string("J\xc3\xbcrgen"));
    }

    void fileBecomesReadableOnceTheWriterCloses() {
#ifdef _WIN32
        VANTREL_SKIP(
            "a writer in another process is POSIX's case; the Windows file layer's own tests "
            "release a sharing violation");
#else
        const QString file = writeFile(QStringLiteral("written.txt"), "x\ny\n");
        int release[2];
        QVERIFY(::pipe(release) == 0);
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const QByteArray name = QFile::encodeName(file);
        Forked writer([&] {
            const int fd = ::open(name.constData(), O_WRONLY | O_APPEND);
            char byte = fd >= 0 ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(release[0], &byte, 1);
            ::close(fd);
            (void)!::write(ready[1], &byte, 1);
            ::pause();
        });
        char byte = 0;
        QVERIFY(::read(ready[0], &byte, 1) == 1);
        QCOMPARE(byte, 'y');
        QCOMPARE(readIn(window_.get(), file), openErrorText(file, kInUseForWriting));
        QCOMPARE(vantrel::Zeilenzahl, 0);

        QVERIFY(::write(release[1], &byte, 1) == 1);
        QVERIFY(::read(ready[0], &byte, 1) == 1); // closed
        QCOMPARE(readIn(window_.get(), file), QString());
        QCOMPARE(shownLines(window_.get(), "lb_daten"),
                 (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
        for (const int fd : {ready[0], ready[1], release[0], release[1]}) {
            ::close(fd);
        }
#endif
    }

    // Root reads every file, so the read-in runs in a child process as the user "nobody".
    void fileWithoutReadPermission() {
#ifdef _WIN32
        VANTREL_SKIP(
            "POSIX permissions and a user without them; Wine maps no Windows access rights");
#else
        // The child must reach into the folder; the file itself has no permissions at all.
        QVERIFY(QFile::setPermissions(
            dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadOther | QFileDevice::ExeOther));
        const QString kept = writeFile(QStringLiteral("readable.txt"), "kept\n");
        QVERIFY(QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        const QString secret = writeFile(QStringLiteral("secret.txt"), "secret\n");
        QVERIFY(::chmod(qPrintable(secret), 0) == 0);

        const ChildResult child = runChild({QStringLiteral("read-in"), kept, secret});
        if (child.exitCode == kCannotDropPrivileges) {
            // Where the system does not let root become another user (a container without the
            // right to change user): CI refuses the skip, so this case always runs there.
            const QByteArray why =
                "cannot run the read-in as an unprivileged user: " + child.err.trimmed();
            VANTREL_SKIP(why.constData());
        }
        QVERIFY2(child.exitCode == 0, child.report().constData());
        QCOMPARE(QString::fromUtf8(child.out), openErrorText(secret, kNoPermission) + u'\n');
#endif
    }

    // Another process appends to the file, or cuts it shorter, again and again while it is read
    // in again and again. Each read-in must give either a refusal with nothing changed (a file
    // open for writing elsewhere; of the shrinking file, where no lease keeps the cut out, one
    // that shrank under the read), or the lines of some state of the file: whole numbered lines
    // in order, of which only the last may be cut short, as many as or more (fewer) than the
    // read-in before. Some read-ins must load, and of the shrinking file some must load a part
    // of it.
    void fileChangingWhileRead_data() {
        QTest::addColumn<bool>("grows");
        QTest::newRow("grows") << true;
        QTest::newRow("shrinks") << false;
    }
    void fileChangingWhileRead() {
#ifdef _WIN32
        VANTREL_SKIP("the file layer keeps writers out on Windows while it reads, so a file cannot "
                     "change under a read-in there");
#else
        QFETCH(bool, grows);
        constexpr std::size_t kStartLines = 20'000;
        const QByteArray start = numberedLines(kStartLines);
        const QString file = writeFile(
            grows ? QStringLiteral("growing.txt") : QStringLiteral("shrinking.txt"), start);
        const QByteArray name = QFile::encodeName(file);
        constexpr int kRounds = 12;
        // The shrinking file is cut a portion at a time, one portion from the start of each
        // round, so that the read-ins meet it partly cut however fast or loaded the machine is;
        // the portions add up to a little more than the file. (A cut waits while a read-in
        // holds the file's lease.)
        constexpr off_t kCut = 1237;
        constexpr int kCutsPerRound =
            static_cast<int>(kStartLines * kNumberedLineBytes / kCut / (kRounds - 2)) + 1;
        int cue[2];
        QVERIFY(::pipe(cue) == 0);

        Forked changer([&] {
            if (grows) {
                // Batches of whole lines, each written with the file held open for a moment.
                char batch[50 * kNumberedLineBytes];
                for (std::size_t next = kStartLines; next < 400'000;) {
                    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND);
                    for (int k = 0; k < 4 && fd >= 0; ++k) {
                        for (std::size_t i = 0; i < 50; ++i) {
                            numberedLine(next + i, batch + i * kNumberedLineBytes);
                        }
                        (void)!::write(fd, batch, sizeof batch);
                        next += 50;
                        ::usleep(200);
                    }
                    ::close(fd);
                    ::usleep(1500);
                }
            } else {
                // Shorter and shorter, cut anywhere, also inside a line.
                off_t size = static_cast<off_t>(start.size());
                char cued = 0;
                while (size > 0 && ::read(cue[0], &cued, 1) == 1) {
                    for (int k = 0; k < kCutsPerRound && size > 0; ++k) {
                        size = std::max<off_t>(size - kCut, 0);
                        (void)!::truncate(name.constData(), size);
                        ::usleep(3000);
                    }
                }
            }
            ::pause();
        });
        QVERIFY(changer.started());

        qsizetype lastCount = grows ? qsizetype{kStartLines} : qsizetype{kStartLines} + 1;
        int loads = 0;
        int partLoads = 0; // of the shrinking file, neither whole nor empty
        int errors = 0;
        for (int round = 0; round < kRounds; ++round) {
            if (!grows) {
                QVERIFY(::write(cue[1], "c", 1) == 1);
            }
            const QString before = snapshot(window_.get());
            const QString text = readIn(window_.get(), file);
            if (!text.isEmpty()) {
                // A writer had the file open (the shrinking file's for the moment of a cut) when
                // the read-in asked for its lease; or, where no lease kept the cut out, the
                // file shrank under the read.
                ++errors;
                if (grows || text != readErrorText(file, kShrankWhileRead)) {
                    QCOMPARE(text, openErrorText(file, kInUseForWriting));
                }
                QCOMPARE(snapshot(window_.get()), before);
                continue;
            }
            ++loads;
            const QStringList lines = shownLines(window_.get(), "lb_daten");
            const qsizetype count = lines.size();
            if (count > 0 && count < qsizetype{kStartLines}) {
                ++partLoads;
            }
            for (qsizetype n = 0; n + 1 < count; ++n) {
                QCOMPARE(lines[n], numberedLine(n));
            }
            if (count > 0) {
                QVERIFY(!lines.last().isEmpty());
                QVERIFY2(numberedLine(count - 1).startsWith(lines.last()),
                         qPrintable(lines.last()));
            }
            QVERIFY2(grows ? count >= lastCount : count <= lastCount,
                     qPrintable(QStringLiteral("%1 lines after %2").arg(count).arg(lastCount)));
            lastCount = count;
            QCOMPARE(qsizetype{vantrel::Zeilenzahl}, count);
            for (std::int32_t i = 1; i <= std::min<std::int32_t>(vantrel::Zeilenzahl, 10); ++i) {
                QCOMPARE(QString::fromStdString(vantrel::Vantrel_Namen[i].fetch()), lines[i - 1]);
            }
        }
        qInfo("%d loads (%d of a part of the file), %d errors", loads, partLoads, errors);
        for (const int fd : cue) {
            ::close(fd);
        }
        QVERIFY2(loads > 0, "no read-in of the changing file loaded it");
        if (!grows) {
            QVERIFY2(partLoads > 0, "no read-in loaded the shrinking file partly cut");
        }
#endif
    }

    // Every refusal one after another, twice, each answered with OK, with a read-in right after
    // the last: the window keeps working and the table keeps matching what the window shows.
    void errorsInARow() {
        loadAndSort("z\ny\nx\n");
        const QString before = snapshot(window_.get());
        const QString missing = unreadable();
        for (int round = 0; round < 2; ++round) {
            for (const Refusal& refusal : refusals()) {
                QCOMPARE(attempt(refusal.file, refusal.via),
                         openErrorText(refusal.file, refusal.reason));
            }
            QCOMPARE(snapshot(window_.get()), before);
        }
        QVERIFY(!vantrel::Application::instance()->aborted());
        QVERIFY(window_->isVisible());

        const QString next = writeFile(QStringLiteral("next.txt"), "q\np\n");
        QCOMPARE(readIn(window_.get(), next), QString());
        QCOMPARE(shownLines(window_.get(), "lb_daten"),
                 (QStringList{QStringLiteral("q"), QStringLiteral("p")}));
        QCOMPARE(vantrel::Zeilenzahl, 2);
        // Entry 3 keeps what the sort put there; only the first two are new.
        QCOMPARE(QString::fromStdString(vantrel::Vantrel_Namen[1].fetch()), QStringLiteral("q"));
        QCOMPARE(QString::fromStdString(vantrel::Vantrel_Namen[2].fetch()), QStringLiteral("p"));
        QCOMPARE(QString::fromStdString(vantrel::Vantrel_Namen[3].fetch()), QStringLiteral("z"));

        QCOMPARE(readIn(window_.get(), missing), openErrorText(missing, kNoSuchFile));
        QTest::mouseClick(part<QPushButton>("b_sort"), Qt::LeftButton);
        QCOMPARE(shownLines(window_.get(), "lb_ausgabe"),
                 (QStringList{QStringLiteral("p"), QStringLiteral("q")}));
    }

    // A second error while the first is shown ends the process at once with 0, whichever way it
    // arrives; the first dialog must have been up.
    void secondErrorWhileShownEndsWithZero_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("through dispatch()") << QStringLiteral("dispatch");
        QTest::newRow("through notify()") << QStringLiteral("notify");
    }
    void secondErrorWhileShownEndsWithZero() {
        QFETCH(QString, route);
        const ChildResult child = runChild({QStringLiteral("second-error"), route, unreadable()});
        QVERIFY2(child.exitCode == 0, child.report().constData());
        QCOMPARE(child.out, QByteArray("first error shown\n"));
    }
};

#ifdef _WIN32
VANTREL_TEST_MAIN(FaultsTest, {"second-error", 2, childSecondError})
#else
VANTREL_TEST_MAIN(FaultsTest, {"read-in", 2, childReadIn}, {"second-error", 2, childSecondError})
#endif

#include "faults_test.moc"
