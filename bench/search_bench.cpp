// Typing in a list of a huge file: how long the list's search takes to find a row near the
// current one, one far away, and to find that nothing matches, and the longest the window waits
// for its events meanwhile (the search runs in slices between them).
//
//   vantrel_search_bench FILE [RUNS]
//
// FILE is read as the window reads it (vantrel_generate makes one: 1024 MiB of lines of 26 bytes
// on average are about 40 million lines).
#include "app/application.h"
#include "app/line_list_model.h"
#include "app/line_list_view.h"
#include "entries/entry_file.h"

#include <QAbstractEventDispatcher>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The longest time between two turns of the event loop while it is watched.
class StallMeter {
public:
    StallMeter() {
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                         &context_, [this] { tick(); });
        last_ = Clock::now();
    }
    [[nodiscard]] double longestMs() const { return longest_; }

private:
    void tick() {
        const auto now = Clock::now();
        longest_ =
            std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }
    QObject context_;
    Clock::time_point last_;
    double longest_ = 0;
};

struct Figures {
    double ms = 0;
    double cpuMs = 0; // of this thread, which a loaded machine stretches less than the time
    double stallMs = 0;
    int row = -1;
};

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Selects `from`, types `text` as one search and waits for its answer.
Figures search(vantrel::LineListView& list, int from, const QString& text) {
    list.setCurrentRow(from);
    StallMeter stalls;
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    list.keyboardSearch(text);
    while (list.isSearching()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
            threadCpuMs() - cpuStart, stalls.longestMs(), list.currentRow()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    vantrel::Application app(argc, argv);
    vantrel::LineListView list;
    auto* lines = new vantrel::LineListModel(&list);
    list.setModel(lines);
    list.resize(184, 300);
    list.show();
    lines->setLines(vantrel::loadEntryFile(argv[1]));
    const int rows = list.rowCount();
    std::printf("%s: %d lines, %.0f MiB\n", argv[1], rows,
                static_cast<double>(lines->lines().held().size()) / (1 << 20));

    // The last line's first letters: a match as far from the top as there can be.
    const QString lastStart = list.rowText(rows - 1).left(6);
    const QString nearStart = list.rowText(rows / 2 + 100).left(1);
    struct Case {
        const char* name;
        int from;
        QString text;
    };
    const std::vector<Case> cases = {
        {"near (one letter, from the middle)", rows / 2, nearStart},
        {"far (the last line's start, from the top)", 0, lastStart},
        {"nothing matches (\"~#\")", 0, QStringLiteral("~#")},
        {"nothing matches, not ASCII (\"\u00e4\u00df\")", 0, QStringLiteral("\u00e4\u00df")},
    };
    std::printf("%-46s %10s %10s %12s %10s\n", "search", "ms", "cpu ms", "longest wait", "row");
    for (const Case& c : cases) {
        std::vector<double> ms;
        std::vector<double> cpu;
        std::vector<double> stalls;
        int row = -1;
        for (int run = 0; run < runs; ++run) {
            const Figures f = search(list, c.from, c.text);
            ms.push_back(f.ms);
            cpu.push_back(f.cpuMs);
            stalls.push_back(f.stallMs);
            row = f.row;
        }
        std::printf("%-46s %10.1f %10.1f %12.1f %10d\n", c.name, median(ms), median(cpu),
                    median(stalls), row);
    }
    return 0;
}
