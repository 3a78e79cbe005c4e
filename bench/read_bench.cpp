// Measures the read-in of entry files by the core (read, decode, index) next to its floor on the
// same file, in the same run, so that the ratios hold on whatever machine it runs. The floor is
// what a program that holds the file whole must do at least, done as fast as the machine allows:
// a fresh buffer of the file's size, its pages touched on every core, then the file read into it
// (bench_support.h). Each load and each floor runs in a child process of its own, timed there
// from the open to the index built or the last byte read, which also gives its peak resident
// memory. Two kinds of run:
// - cold: a fresh child after an idle pause (--pause seconds, 5 by default), as a user's first
//   read-in meets the machine; the floor after a pause of its own beside it shows how cold;
// - warm: right after another run, as a benchmark that repeats a load sees it.
// `wc -l` is timed beside the warm runs. The line count of every load is checked: against a count
// worked out here byte by byte, and against `wc -l` where the text has no CR and is not UTF-16.
//
//   vantrel_read_bench [--runs N] [--cold N] [--pause SECONDS] FILE...
#include "bench_support.h"
#include "entries/entry_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

using vantrel::bench::median;
using vantrel::bench::runChild;

namespace {

// Whether the file's last byte is other than LF: `wc -l` leaves such a last line uncounted.
bool endsWithoutLf(const std::string& file, off_t size) {
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    int last = '\n';
    if (stream != nullptr && size > 0 && std::fseek(stream, -1, SEEK_END) == 0) {
        last = std::fgetc(stream);
    }
    if (stream != nullptr) {
        std::fclose(stream);
    }
    return last != '\n';
}

struct Options {
    int runs = 5;
    int coldRuns = 3;
    double pauseSeconds = 5;
    std::vector<std::string> files;
};

// One load child's report: its time, the lines it found and the text it holds.
struct Load {
    double seconds = 0;
    unsigned long long lines = 0;
    double textBytes = 0;
    long peakKiB = 0;
};

Load runLoad(const std::string& self, const std::string& file) {
    const vantrel::bench::ChildRun run = runChild({self, "--load", file});
    Load load;
    char* end = nullptr;
    load.seconds = std::strtod(run.out.c_str(), &end);
    load.lines = std::strtoull(end, &end, 10);
    load.textBytes = std::strtod(end, nullptr);
    load.peakKiB = run.peakKiB;
    return load;
}

double runFloor(const std::string& self, const std::string& file) {
    return vantrel::bench::secondsOf(runChild({self, "--floor", file}).out);
}

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--runs N] [--cold N] [--pause SECONDS] FILE...\n", self);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
        const auto start = std::chrono::steady_clock::now();
        const vantrel::LineText lines = vantrel::loadEntryFile(argv[2]);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.6f %zu %zu\n", seconds, lines.size(), lines.held().size());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) {
        const vantrel::bench::FloorRead floor = vantrel::bench::floorRead(argv[2]);
        std::printf("%.6f %llu\n", floor.seconds, static_cast<unsigned long long>(floor.bytes));
        return 0;
    }
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--cold") == 0 && i + 1 < argc) {
            options.coldRuns = std::max(0, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--pause") == 0 && i + 1 < argc) {
            options.pauseSeconds = std::max(0.0, std::atof(argv[++i]));
        } else if (argv[i][0] == '-') {
            return usage(argv[0]);
        } else {
            options.files.emplace_back(argv[i]);
        }
    }
    if (options.files.empty()) {
        return usage(argv[0]);
    }
    const std::string self = vantrel::bench::selfPath();
    std::printf("cold: medians of %d runs, each a fresh child after %.0f s idle; warm: medians of "
                "%d runs, each right after another; on %u cores\n",
                options.coldRuns, options.pauseSeconds, options.runs, vantrel::usableCores());
    std::printf("%-28s %13s | %8s %8s %7s | %8s %8s %7s | %8s %9s %7s\n", "file", "lines",
                "floor s", "load s", "x floor", "floor s", "load s", "x floor", "wc -l s",
                "peak MiB", "x text");
    std::printf("%-28s %13s | %-25s | %-25s |\n", "", "", "cold", "warm");
    for (const std::string& file : options.files) {
        struct stat status {};
        if (stat(file.c_str(), &status) != 0) {
            std::perror(file.c_str());
            return 1;
        }
        const vantrel::bench::LineCount expected = vantrel::bench::countLines(file);
        const bool lastWithoutLf = endsWithoutLf(file, status.st_size);
        std::vector<double> coldFloor;
        std::vector<double> coldLoad;
        std::vector<double> wc;
        std::vector<double> floor;
        std::vector<double> load;
        long peak = 0;
        double textBytes = 0;
        std::optional<unsigned long long> wcLines;
        const auto check = [&](const Load& run) {
            peak = std::max(peak, run.peakKiB);
            textBytes = run.textBytes;
            if (run.lines != expected.lines ||
                (wcLines && !expected.hasCr && !expected.utf16 && run.lines != *wcLines)) {
                std::fprintf(stderr,
                             "%s: the load gives %llu lines, counted here %llu, wc -l (with a "
                             "last line without LF) %llu\n",
                             file.c_str(), run.lines,
                             static_cast<unsigned long long>(expected.lines), wcLines.value_or(0));
                std::exit(1);
            }
            return run.seconds;
        };
        vantrel::bench::warmPageCache(file);
        // Taking turns at going first, each after a pause of its own.
        for (int r = 0; r < options.coldRuns; ++r) {
            for (int k = 0; k < 2; ++k) {
                vantrel::bench::idlePause(options.pauseSeconds);
                if ((r + k) % 2 == 0) {
                    coldFloor.push_back(runFloor(self, file));
                } else {
                    coldLoad.push_back(check(runLoad(self, file)));
                }
            }
        }
        // One round unmeasured: the warm runs start from memory that a run just gave back.
        (void)runFloor(self, file);
        (void)runLoad(self, file);
        for (int r = 0; r < options.runs; ++r) {
            const vantrel::bench::ChildRun count = runChild({"wc", "-l", file});
            wc.push_back(count.seconds);
            wcLines = std::strtoull(count.out.c_str(), nullptr, 10) + (lastWithoutLf ? 1 : 0);
            if (r % 2 == 0) {
                floor.push_back(runFloor(self, file));
                load.push_back(check(runLoad(self, file)));
            } else {
                load.push_back(check(runLoad(self, file)));
                floor.push_back(runFloor(self, file));
            }
        }
        // The peak against the text as the program holds it (UTF-16 as its code units).
        const double cold = coldFloor.empty() ? 0 : median(coldLoad) / median(coldFloor);
        std::printf("%-28s %13llu | %8.3f %8.3f %7.2f | %8.3f %8.3f %7.2f | %8.3f %9.1f %7.3f\n",
                    file.c_str(), static_cast<unsigned long long>(expected.lines),
                    median(coldFloor), median(coldLoad), cold, median(floor), median(load),
                    median(load) / median(floor), median(wc), static_cast<double>(peak) / 1024,
                    static_cast<double>(peak) * 1024 / std::max(textBytes, 1.0));
        std::fflush(stdout);
    }
    return 0;
}
