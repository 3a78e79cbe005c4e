// A long session in one window: read-ins, one after the other, each followed by sorting, the way
// a person would click them, while the process's resident memory is watched. Memory that keeps
// growing from one read-in to the next shows up as a slope after the warm-up.
//
//   vantrel_soak [--read-ins N] [--warm-up W] [--every K] [--paste] [--quick-exit]
//                [--reader-log FILE]
//
// The read-ins cycle through five kinds: a 24 MiB UTF-16 file, a file of three lines, a file of
// 100,000 short lines, the typed name of a missing file (its error box answered with OK) and a
// cancelled open-file dialog. Each goes through "Daten einlesen" and the real open-file dialog,
// answered from a timer as a user would: the file's name typed key by key into its name field and
// Return, or Escape. Then "Vantrel sortieren" is clicked. The files are written to a temporary
// folder. --paste enters each name at once, without the completer that typing brings up.
//
// Prints the resident memory (VmRSS) and the bytes the allocator has handed out and not taken
// back (in use) after every K read-ins, then the allocator's arenas and the growth per read-in
// after the first W (40 unless told): a least squares fit over the read-ins from W to N, and last
// minus first. The platform is offscreen
// unless QT_QPA_PLATFORM says otherwise; bench/soak_x11.sh runs it under X11, with or without a
// screen reader's bus. --quick-exit ends the process without cleaning up, so that a heap profiler
// lists everything still held as leaked. --reader-log names the log of a screen reader's client
// (bench/soak_reader.py): each dialog is then answered only once the client has logged that it
// read it, or after 10 s.
//
// Ends with 1, --quick-exit too, when the run was not what it should be: a dialog that did not
// close, a count of error boxes answered or of dialogs the screen reader's client read whole other
// than expected, no accessibility where it was asked for (QT_LINUX_ACCESSIBILITY_ALWAYS_ON or
// --reader-log) because the bus was missing, or resident memory that grew after the warm-up by
// more than 1 MiB for each 1,000 read-ins (last minus first).
#include "app/application.h"
#include "app/start_up.h"
#include "find_part.h"
#include "u_vantrel.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Resident memory of this process in KiB, as the kernel counts it.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Bytes in blocks that the program holds, over all of the allocator's arenas, in KiB.
long heapInUseKiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

// The allocator's arenas, as malloc_info() lists them: how many, and the memory they hold from
// the system and hold free, in KiB (over all of them: the totals after the last arena).
struct Arenas {
    int count = 0;
    long systemKiB = -1;
    long freeKiB = -1;
};
Arenas allocatorArenas() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr) {
        return {};
    }
    malloc_info(0, out);
    std::fclose(out);
    const std::string xml(text, size);
    std::free(text);
    Arenas arenas;
    for (std::size_t at = xml.find("<heap nr="); at != std::string::npos;
         at = xml.find("<heap nr=", at + 1)) {
        ++arenas.count;
    }
    const auto lastSize = [&xml](const char* element) {
        const std::size_t at = xml.rfind(element);
        if (at == std::string::npos) {
            return -1L;
        }
        const std::size_t value = xml.find("size=\"", at);
        return value == std::string::npos
                   ? -1L
                   : std::strtol(xml.c_str() + value + 6, nullptr, 10) / 1024;
    };
    arenas.systemKiB = lastSize("<system type=\"current\"");
    arenas.freeKiB = lastSize("<total type=\"rest\"");
    return arenas;
}

// Lines of letters, 13 to 39 long, in UTF-16 little endian with a byte-order mark, up to `bytes`.
void writeUtf16(const QString& path, std::size_t bytes) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> length(13, 39);
    std::uniform_int_distribution<int> letter(0, 25);
    std::string out("\xFF\xFE", 2);
    out.reserve(bytes + 128);
    while (out.size() < bytes) {
        for (int n = length(random); n > 0; --n) {
            out.push_back(static_cast<char>('a' + letter(random)));
            out.push_back('\0');
        }
        out.append("\n\0", 2);
    }
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(out.data(), static_cast<std::streamsize>(out.size()));
}

void writeText(const QString& path, const std::string& text) {
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string shortLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += 'z';
        text += std::to_string((i * 7919) % count);
        text += '\n';
    }
    return text;
}

// One kind of read-in: the name to type into the open-file dialog, or none to cancel it.
struct Kind {
    const char* label;
    QString name;
};

class Soak : public QObject {
public:
    Soak(const vantrel::Tf_vantrel& window, std::vector<Kind> kinds, int readIns, int warmUp,
         int every, bool keys, bool quickExit, bool accessibility, const char* readerLog)
        : einlesen_(vantrel::testing::part<QPushButton>(&window, "b_einlesen"))
        , sort_(vantrel::testing::part<QPushButton>(&window, "b_sort"))
        , kinds_(std::move(kinds))
        , readIns_(readIns)
        , warmUp_(warmUp)
        , every_(every)
        , keys_(keys)
        , quickExit_(quickExit)
        , accessibility_(accessibility) {
        if (readerLog != nullptr) {
            readerLog_.open(readerLog);
        }
        // A modal dialog runs an event loop of its own; this timer answers it from there.
        connect(&answer_, &QTimer::timeout, this, [this] { answerDialog(); });
        answer_.start(5);
    }

    void start() {
        QTimer::singleShot(0, this, [this] { step(); });
    }
    [[nodiscard]] bool failed() const noexcept { return failed_; }

private:
    void answerDialog() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        if (modal == answered_) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (++waited_ > kGiveUpPolls && dialog != nullptr) {
                // A dialog that does not take its answer would stop the session for good.
                std::fprintf(stderr, "a %s did not close\n", modal->metaObject()->className());
                failed_ = true;
                dialog->reject();
            } else if (keys_ && qobject_cast<QFileDialog*>(modal) != nullptr && waited_ % 10 == 0) {
                // Typed key by key, the name brings up the completer's popup, which takes the
                // first Return; a person presses it again.
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus != nullptr ? focus : modal, Qt::Key_Return);
            }
            return;
        }
        // Only the dialogs that the soak answers are waited for and counted; the progress dialog
        // of a long read-in goes by itself.
        if (qobject_cast<QFileDialog*>(modal) == nullptr &&
            qobject_cast<QMessageBox*>(modal) == nullptr) {
            return;
        }
        if (!readByReader(modal)) {
            return;
        }
        waited_ = 0;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            answered_ = modal;
            const QString& name = kinds_[static_cast<std::size_t>(done_) % kinds_.size()].name;
            auto* edit = vantrel::testing::part<QLineEdit>(dialog, "fileNameEdit");
            if (name.isEmpty()) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                const QFileInfo file(name);
                if (keys_ && dialog->directory() == file.dir()) {
                    // In the file's folder, a person types the bare name key by key.
                    QTest::keyClicks(edit, file.fileName());
                } else {
                    // The whole path at once, as pasted: typed key by key, the dialog would go
                    // through every folder on the way.
                    edit->setText(name);
                }
                QTest::keyClick(edit, Qt::Key_Return);
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            answered_ = modal;
            ++errors_;
            QTest::keyClick(box, Qt::Key_Return); // OK, the default button
        }
    }

    // Whether the screen reader's client has read `dialog` whole, or given up waiting for it.
    // The client logs the path of each dialog it has read; the path ends in the number that Qt
    // gave the dialog's accessible interface.
    bool readByReader(QWidget* dialog) {
        if (!readerLog_.is_open()) {
            return true;
        }
        std::string wanted = "/";
        wanted +=
            std::to_string(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(dialog)));
        wanted += ' ';
        std::string line;
        while (std::getline(readerLog_, line)) {
            if (line.find(wanted) != std::string::npos) {
                ++readDialogs_;
                readerWaited_ = 0;
                return true;
            }
        }
        // At the end of what the client has written so far: try again at the next poll.
        readerLog_.clear();
        if (++readerWaited_ > kGiveUpPolls) {
            std::fprintf(stderr, "the screen reader did not read a %s\n",
                         dialog->metaObject()->className());
            readerWaited_ = 0;
            return true;
        }
        return false;
    }

    // One read-in and its sort, each click from the main event loop as a person's would be.
    void step() {
        QTest::mouseClick(einlesen_, Qt::LeftButton);
        QTimer::singleShot(0, this, [this] {
            QTest::mouseClick(sort_, Qt::LeftButton);
            QTimer::singleShot(0, this, [this] { measured(); });
        });
    }

    void measured() {
        ++done_;
        // Every kind once in each round: comparing after whole rounds keeps the lines held by
        // the lists the same from one sample to the next.
        if (done_ % static_cast<int>(kinds_.size()) == 0 || done_ == readIns_) {
            samples_.push_back({done_, residentKiB(), heapInUseKiB()});
        }
        if (done_ % every_ == 0 || done_ == readIns_) {
            std::printf("%7d %12ld %12ld\n", done_, residentKiB(), heapInUseKiB());
            std::fflush(stdout);
        }
        if (done_ < readIns_) {
            step();
            return;
        }
        if (!report()) {
            failed_ = true;
        }
        std::printf("accessibility at the end: %s\n", QAccessible::isActive() ? "on" : "off");
        if (accessibility_ && !QAccessible::isActive()) {
            std::printf("FAILED: accessibility went off during the run\n");
            failed_ = true;
        }
        std::fflush(stdout);
        if (quickExit_) {
            // Everything still held counts as leaked for a heap profiler (heaptrack_print -l):
            // what grew over the session is then listed by where it was allocated.
            std::fflush(stderr);
            std::_Exit(failed_ ? 1 : 0);
        }
        QCoreApplication::quit();
    }

    // Prints the counts and the growth; false when a count is not the expected one.
    [[nodiscard]] bool report() const {
        std::vector<const Sample*> used;
        for (const Sample& s : samples_) {
            if (s.readIns >= warmUp_) {
                used.push_back(&s);
            }
        }
        const int expectedErrors = readIns_ / static_cast<int>(kinds_.size()) +
                                   (readIns_ % static_cast<int>(kinds_.size()) > 3 ? 1 : 0);
        bool right = errors_ == expectedErrors;
        std::printf("%serror boxes answered: %d (expected %d)\n", right ? "" : "FAILED: ", errors_,
                    expectedErrors);
        if (readerLog_.is_open()) {
            const int expectedRead = readIns_ + expectedErrors;
            right = right && readDialogs_ == expectedRead;
            std::printf("%sdialogs read whole by the screen reader: %d (expected %d)\n",
                        readDialogs_ == expectedRead ? "" : "FAILED: ", readDialogs_, expectedRead);
        }
        if (used.size() < 2) {
            std::printf("too few read-ins after the warm-up for a slope\n");
            return right;
        }
        const Arenas arenas = allocatorArenas();
        std::printf("allocator: %d arenas, %ld KiB from the system, %ld KiB of it free\n",
                    arenas.count, arenas.systemKiB, arenas.freeKiB);
        for (const bool resident : {true, false}) {
            double meanX = 0;
            double meanY = 0;
            for (const Sample* s : used) {
                meanX += s->readIns;
                meanY += static_cast<double>(resident ? s->residentKiB : s->inUseKiB);
            }
            meanX /= static_cast<double>(used.size());
            meanY /= static_cast<double>(used.size());
            double sxy = 0;
            double sxx = 0;
            for (const Sample* s : used) {
                const double dx = s->readIns - meanX;
                sxy += dx * (static_cast<double>(resident ? s->residentKiB : s->inUseKiB) - meanY);
                sxx += dx * dx;
            }
            const Sample& first = *used.front();
            const Sample& last = *used.back();
            const long firstKiB = resident ? first.residentKiB : first.inUseKiB;
            const long lastKiB = resident ? last.residentKiB : last.inUseKiB;
            std::printf("%-9s KiB per read-in after %d: least squares %.3f, last-first %.3f "
                        "(%ld KiB at %d, %ld KiB at %d)\n",
                        resident ? "resident" : "in use", warmUp_, sxy / sxx,
                        static_cast<double>(lastKiB - firstKiB) / (last.readIns - first.readIns),
                        firstKiB, first.readIns, lastKiB, last.readIns);
            if (resident) {
                // Flat: at most 1 MiB more over 1,000 read-ins after the warm-up.
                const double allowed = 1.024 * (last.readIns - first.readIns);
                const long grown = lastKiB - firstKiB;
                if (static_cast<double>(grown) > allowed) {
                    std::printf("FAILED: resident memory grew by %ld KiB after the warm-up, more "
                                "than %.0f KiB (1 MiB over 1,000 read-ins)\n",
                                grown, allowed);
                    right = false;
                }
            }
        }
        return right;
    }

    struct Sample {
        int readIns;
        long residentKiB;
        long inUseKiB;
    };

    QPushButton* einlesen_;
    QPushButton* sort_;
    std::vector<Kind> kinds_;
    int readIns_;
    int warmUp_;
    int every_;
    bool keys_;
    bool quickExit_;
    bool accessibility_;
    std::ifstream readerLog_;
    int readerWaited_ = 0;
    int readDialogs_ = 0;
    QTimer answer_;
    // Polls of the answer timer since the dialog on screen was answered: 10 s.
    static constexpr int kGiveUpPolls = 2000;
    int waited_ = 0;
    // Dialogs live on the stack of the code that shows them: one may take the address of the
    // last, so a guarded pointer tells them apart.
    QPointer<const QWidget> answered_;
    int done_ = 0;
    int errors_ = 0;
    bool failed_ = false;
    std::vector<Sample> samples_;
};

} // namespace

int main(int argc, char** argv) {
    int readIns = 1000;
    int warmUp = 40;
    int every = 100;
    bool keys = true;
    bool quickExit = false;
    const char* readerLog = nullptr;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--paste") == 0) {
            keys = false;
        } else if (std::strcmp(argv[i], "--quick-exit") == 0) {
            quickExit = true;
        } else if (valued && std::strcmp(argv[i], "--read-ins") == 0) {
            readIns = std::max(1, std::atoi(argv[++i]));
        } else if (valued && std::strcmp(argv[i], "--reader-log") == 0) {
            readerLog = argv[++i];
        } else if (valued && std::strcmp(argv[i], "--warm-up") == 0) {
            warmUp = std::max(0, std::atoi(argv[++i]));
        } else if (valued && std::strcmp(argv[i], "--every") == 0) {
            every = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--read-ins N] [--warm-up W] [--every K] [--paste]\n"
                         "       [--quick-exit] [--reader-log FILE]\n",
                         argv[0]);
            return 2;
        }
    }
    if (readerLog != nullptr && !std::ifstream(readerLog)) {
        std::fprintf(stderr, "cannot read the screen reader's log %s\n", readerLog);
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    vantrel::Application app(qtArgc, argv);

    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::vector<Kind> kinds = {
        {"24 MiB UTF-16", folder.filePath(QStringLiteral("big_utf16.txt"))},
        {"three lines", folder.filePath(QStringLiteral("three.txt"))},
        {"100,000 lines", folder.filePath(QStringLiteral("lines_100000.txt"))},
        {"missing file", folder.filePath(QStringLiteral("missing.txt"))},
        {"cancelled", QString()},
    };
    writeUtf16(kinds[0].name, std::size_t{24} << 20);
    writeText(kinds[1].name, "Zeta\nalpha\nMitte\n");
    writeText(kinds[2].name, shortLines(100'000));

    vantrel::createForm(vantrel::f_vantrel);
    const std::unique_ptr<vantrel::Tf_vantrel> window(vantrel::f_vantrel);
    window->show();
    window->activateWindow();
    (void)QTest::qWaitForWindowExposed(window.get());
    // Qt finds the screen reader's bus in the background; the read-ins wait for it, and without
    // it the run would measure something else than it was asked to.
    const bool accessibility =
        qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") || readerLog != nullptr;
    if (accessibility) {
        (void)QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
        if (!QAccessible::isActive()) {
            std::fprintf(stderr, "no accessibility bus: Qt's accessibility did not come on "
                                 "within 5 s (bench/soak_x11.sh --accessibility starts one)\n");
            return 1;
        }
    }

    std::printf("platform %s, accessibility %s; %d read-ins of:",
                qPrintable(QGuiApplication::platformName()), QAccessible::isActive() ? "on" : "off",
                readIns);
    for (const Kind& k : kinds) {
        std::printf(" %s%s", k.label, &k == &kinds.back() ? "\n" : ",");
    }
    std::printf("%7s %12s %12s\n", "read-in", "resident KiB", "in use KiB");
    std::printf("%7d %12ld %12ld\n", 0, residentKiB(), heapInUseKiB());
    std::fflush(stdout);

    Soak soak(*window, kinds, readIns, warmUp, every, keys, quickExit, accessibility, readerLog);
    soak.start();
    const int code = QApplication::exec();
    vantrel::f_vantrel = nullptr;
    return code != 0 || soak.failed() ? 1 : 0;
}
