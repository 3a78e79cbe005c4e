// Every fault of a read-in, one at a time, through the real window: run n fails the n-th place
// where the read-in can fail (an allocation of any size, the open, the size query, the lease,
// each read, the start of each indexing thread) and lets every other pass, for n = 1, 2, ... until
// a run meets no fault. Each run must end in the read-in's own error message with the system's
// words, the window unchanged, or where the fault is one the read-in gets round (a thread that
// does not start, a lease the system cannot give), in the file's lines; and the next read-in of
// the same file must load it. Each file is dropped on the window: the read-in of the open-file
// dialog without the dialog, which would only make each of the hundreds of read-ins slower.
//
// The faults come from the core's seam (entries/fault_points.h), which only the threads of the
// read-in ask: this program's operator new asks it too, so that every allocation of the read-in
// counts, and none of Qt's on the GUI thread.
#include "app/application.h"
#include "app_test_support.h"
#include "entries/entry_table.h"
#include "entries/fault_points.h"
#include "u_vantrel.h"
#include "window_test_base.h"

#include <QMap>
#include <QPushButton>
#include <QTest>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#ifdef _WIN32
// clang-format off
#include <windows.h>
// clang-format on
#endif

using vantrel::FaultPoint;
using namespace vantrel::testing;

// ---- Allocations that a fault can refuse ----

// ThreadSanitizer keeps out what Qt's uninstrumented code reports by the library that calls the
// allocator (tests/tsan.supp), which an operator new of this program's own would hide: under it
// the sweep fails only the core's own allocations.
#if defined(__SANITIZE_THREAD__)
#define VANTREL_SWEEP_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_SWEEP_NEW 0
#endif
#endif
#ifndef VANTREL_SWEEP_NEW
#define VANTREL_SWEEP_NEW 1
#endif

#if VANTREL_SWEEP_NEW
namespace {

void* allocate(std::size_t size) noexcept {
    if (vantrel::faultAt(FaultPoint::Allocation, size) != 0) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
    void* block = allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

// The forms that give plain blocks; the aligned ones stay the library's own (nothing of the
// read-in asks for them). Every matching delete frees what malloc gave, as AddressSanitizer
// expects of them.
void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
#endif

namespace {

// ---- The sweep's counter ----

constexpr int kNoFault = -1;

std::atomic<long> pointsSeen{0};
std::atomic<long> failAt{0}; // the point to fail, counted from 1; 0: none
std::atomic<int> failedPoint{kNoFault};
// Counts only what a shim of the C library preloaded into the program sees best: each read and
// each allocation of 1 MiB or more.
std::atomic<bool> shimPointsOnly{false};
// The points of each kind that a run met, by FaultPoint.
constexpr int kKinds = static_cast<int>(FaultPoint::ThreadStart) + 1;
std::array<std::atomic<int>, kKinds> pointsOfKind{};
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;

// The error each place fails with: one its system call could give.
int errorFor(FaultPoint point) noexcept {
    switch (point) {
#ifdef _WIN32
    case FaultPoint::Open:
        return ERROR_TOO_MANY_OPEN_FILES;
    case FaultPoint::SizeQuery:
    case FaultPoint::Read:
        return ERROR_IO_DEVICE;
#else
    case FaultPoint::Open:
        return EMFILE;
    case FaultPoint::SizeQuery:
    case FaultPoint::Read:
        return EIO;
    case FaultPoint::Lease:
        return ENOMEM; // the kernel had no memory for the lease
#endif
    default:
        return 1;
    }
}

int sweepHook(FaultPoint point, std::size_t bytes) noexcept {
    if (shimPointsOnly.load(std::memory_order_relaxed) && point != FaultPoint::Read &&
        (point != FaultPoint::Allocation || bytes < kLargeBlock)) {
        return 0;
    }
    pointsOfKind[static_cast<std::size_t>(point)].fetch_add(1, std::memory_order_relaxed);
    const long n = pointsSeen.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != failAt.load(std::memory_order_relaxed)) {
        return 0;
    }
    failedPoint.store(static_cast<int>(point), std::memory_order_relaxed);
    return errorFor(point);
}

const char* pointLabel(int point) {
    switch (static_cast<FaultPoint>(point)) {
    case FaultPoint::Allocation:
        return "allocation";
    case FaultPoint::Open:
        return "open";
    case FaultPoint::SizeQuery:
        return "size query";
    case FaultPoint::Lease:
        return "lease";
    case FaultPoint::Read:
        return "read";
    case FaultPoint::ThreadStart:
        return "thread start";
    }
    return "?";
}

QString pointName(int point) {
    return QString::fromLatin1(pointLabel(point));
}

// The system's words for the error of `point`, as the error dialog ends them.
QString systemWords(FaultPoint point) {
#ifdef _WIN32
    if (point == FaultPoint::Allocation) {
        const QString text = systemText(ERROR_NOT_ENOUGH_MEMORY);
        return text.isEmpty() ? QStringLiteral("Cannot allocate memory.") : text;
    }
    return shownSystemText(static_cast<unsigned long>(errorFor(point)));
#else
    return QString::fromLocal8Bit(
               std::strerror(point == FaultPoint::Allocation ? ENOMEM : errorFor(point))) +
           u'.';
#endif
}

// Everything a read-in may change or must leave alone, as text.
QString snapshot(QWidget* window) {
    return QStringLiteral("lb_daten: ") + shownLines(window, "lb_daten").join(u'|') +
           QStringLiteral("\nZeilenzahl: ") + QString::number(vantrel::Zeilenzahl) +
           QStringLiteral("\ntable: ") + tableEntries().join(u'|') +
           QStringLiteral("\nlb_ausgabe: ") + shownLines(window, "lb_ausgabe").join(u'|');
}

// Name `n` of a file of numbered names, `width` bytes long with its LF.
QByteArray numberedName(int n, int width) {
    const QByteArray name = "Name" + QByteArray::number(n).rightJustified(7, '0') + ' ';
    return name.leftJustified(width - 1, 'x') + '\n';
}

// Lines of `count` numbered names, each `width` bytes long with its LF.
QByteArray numberedNames(int count, int width) {
    QByteArray bytes;
    bytes.reserve(count * width);
    for (int n = 0; n < count; ++n) {
        bytes += numberedName(n, width);
    }
    return bytes;
}

// A list's lines in short, so that a list of a million lines is quick to compare: how many, the
// first ten and the last.
QStringList inShort(qsizetype count, const std::function<QString(qsizetype)>& line) {
    QStringList result{QString::number(count)};
    for (qsizetype row = 0; row < count && row < 10; ++row) {
        result << line(row);
    }
    if (count > 10) {
        result << line(count - 1);
    }
    return result;
}

QStringList inShort(const QStringList& lines) {
    return inShort(lines.size(), [&](qsizetype row) { return lines[row]; });
}

QStringList numberedInShort(int count, int width) {
    return inShort(count, [width](qsizetype row) {
        return QString::fromLatin1(numberedName(static_cast<int>(row), width).chopped(1));
    });
}

// What the left list of `window` shows, in short.
QStringList shownInShort(QWidget* window) {
    const auto* model = part(window, u"lb_daten")->findChild<QAbstractItemModel*>();
    return inShort(model->rowCount(), [model](qsizetype row) {
        return model->index(static_cast<int>(row), 0).data(Qt::DisplayRole).toString();
    });
}

QByteArray utf16le(const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        bytes += static_cast<char>(c.unicode() & 0xFF);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
}

} // namespace

class FaultSweepTest : public WindowTestBase {
    Q_OBJECT

    // The lines of the file in short, as the left list must show them after a load.
    QStringList expected_;

    // Reads in `file` with no fault and checks that the list shows its lines.
    void loadsWhole(const QString& file) {
        QCOMPARE(dropFile(file), QString());
        QCOMPARE(shownInShort(window_.get()), expected_);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        vantrel::setFaultHook(sweepHook);
    }
    void cleanupTestCase() { vantrel::setFaultHook(nullptr); }

    void everyFaultOnce_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("shimPoints");
        const QStringList names{QStringLiteral("Müller"), QStringLiteral("Zebra"),
                                QStringLiteral("apfel")};
        QTest::newRow("UTF-8") << QByteArray("\xEF\xBB\xBFM\xC3\xBCller\r\nZebra\r\napfel\r\n")
                               << inShort(names) << false;
        QTest::newRow("UTF-16") << utf16le(names.join(u'\n') + u'\n') << inShort(names) << false;
        // 3 MiB: indexed in pieces by the indexer's threads while the rest is read. Long lines,
        // so that the lists hold few: under Wine each fault took some 8 s with 24,576 lines of
        // 128 bytes, 2.5 s with these.
        constexpr int kLines = 3 * 1024 * 1024 / 4096;
        QTest::newRow("pieces") << numberedNames(kLines, 4096) << numberedInShort(kLines, 4096)
                                << false;
        // 40 MiB of short lines, read in blocks of 16 MiB, 39 lines to each block of the index:
        // what a shim sees of it, each read and each large allocation (the text, and the index
        // as it grows). The other points are the rows above, in small.
        constexpr int kShortLines = 40 * 1024 * 1024 / 13;
        QTest::newRow("40 MiB, reads and blocks of 1 MiB or more")
            << numberedNames(kShortLines, 13) << numberedInShort(kShortLines, 13) << true;
    }
    void everyFaultOnce() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QFETCH(bool, shimPoints);
        expected_ = lines;
        shimPointsOnly.store(shimPoints);
        const QString file = writeFile(QStringLiteral("names.txt"), bytes);
        // Twelve lines, so that every entry of the table is the kept file's.
        const QString kept = writeFile(QStringLiteral("kept.txt"), numberedNames(12, 9));
        const auto keepState = [&] {
            QCOMPARE(dropFile(kept), QString());
            QTest::mouseClick(part<QPushButton>("b_sort"), Qt::LeftButton);
        };
        keepState();
        const QString before = snapshot(window_.get());

        QMap<QString, int> outcomes;
        long n = 1;
        for (;; ++n) {
            failedPoint.store(kNoFault);
            pointsSeen.store(0);
            for (std::atomic<int>& count : pointsOfKind) {
                count.store(0);
            }
            failAt.store(n);
            const QString text = dropFile(file);
            failAt.store(0);
            const int failed = failedPoint.load();
            if (failed == kNoFault) {
                QCOMPARE(text, QString()); // no fault met: the file loads
                QCOMPARE(shownInShort(window_.get()), expected_);
                break;
            }
            const auto point = static_cast<FaultPoint>(failed);
            const QString where = QStringLiteral("fault %1 (%2)").arg(n).arg(pointName(failed));
            if (point == FaultPoint::ThreadStart || point == FaultPoint::Lease) {
                // The reading thread indexes what the missing thread would have; a file without
                // its lease is read all the same, as one of another user is.
                QVERIFY2(text.isEmpty(), qPrintable(where + u'\n' + text));
                QVERIFY2(shownInShort(window_.get()) == expected_, qPrintable(where));
                ++outcomes[QStringLiteral("%1: loaded").arg(pointName(failed))];
            } else {
                const bool opening = point == FaultPoint::Open || point == FaultPoint::SizeQuery ||
                                     text.startsWith(fileErrorStart("open", file));
                const QString reason = systemWords(point);
                const QString message =
                    opening ? openErrorText(file, reason) : readErrorText(file, reason);
                QVERIFY2(text == message, qPrintable(where + u'\n' + text));
                QVERIFY2(snapshot(window_.get()) == before, qPrintable(where));
                ++outcomes[QStringLiteral("%1: Unable to %2 file: %3")
                               .arg(pointName(failed),
                                    opening ? QStringLiteral("open") : QStringLiteral("read"),
                                    reason)];
                loadsWhole(file);
            }
            keepState();
            QVERIFY2(snapshot(window_.get()) == before, qPrintable(where));
            QVERIFY2(n < 5000, "the read-in meets faults without end");
        }
        QVERIFY(!vantrel::Application::instance()->aborted());
        // The run without a fault met every point once: what they were.
        QString report = QStringLiteral("%1 fault points (").arg(n - 1);
        for (int kind = 0; kind < kKinds; ++kind) {
            report += QStringLiteral("%1%2 %3")
                          .arg(kind == 0 ? QString() : QStringLiteral(", "))
                          .arg(pointsOfKind[static_cast<std::size_t>(kind)].load())
                          .arg(pointName(kind));
        }
        report += QStringLiteral("); each failed once gave, by what the failed one was:");
        for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it) {
            report += QStringLiteral("\n  %1 x %2").arg(it.value()).arg(it.key());
        }
        qInfo("%s", qPrintable(report));
    }
};

VANTREL_TEST_MAIN(FaultSweepTest)

#include "fault_sweep_test.moc"
