// Measures the read-in of entry files by the core (read, decode, index) next to its yardsticks
// on the same file, in the same run, so that the ratios hold on whatever machine it runs: the
// plain read of the file into a fresh buffer of its size (what the program must do at least,
// since it holds the file whole: the same allocation, huge-page advice and reads as the
// program's), and `wc -l`; for UTF-16, which the program holds as UTF-8, also the plain read of
// as many bytes as that text into a fresh buffer of its size (the file read over again from its
// start), since that much fresh memory is filled whatever the decoding costs. Each load runs in
// a child process of its own, which gives its peak resident memory too. The line count of every
// load is checked: against a count worked out here byte by byte, and against `wc -l` where the
// text has no CR and is not UTF-16.
//
//   vantrel_read_bench [--runs N] FILE...
#include "bench_support.h"
#include "entries/entry_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
        const vantrel::LineText lines = vantrel::loadEntryFile(argv[2]);
        std::printf("%zu %zu\n", lines.size(), lines.held().size());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--plain-read") == 0) {
        std::printf("%llu\n", static_cast<unsigned long long>(vantrel::bench::plainRead(argv[2])));
        return 0;
    }
    int runs = 5;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--runs N] FILE...\n", argv[0]);
        return 2;
    }
    const std::string self = vantrel::bench::selfPath();
    std::printf("medians of %d runs\n", runs);
    std::printf("%-36s %13s %8s %9s %9s %8s %8s %9s %7s\n", "file", "lines", "wc -l s", "plain s",
                "load s", "x plain", "x wc", "peak MiB", "x text");
    for (const std::string& file : files) {
        struct stat status {};
        if (stat(file.c_str(), &status) != 0) {
            std::perror(file.c_str());
            return 1;
        }
        const vantrel::bench::LineCount expected = vantrel::bench::countLines(file);
        std::vector<double> wc;
        std::vector<double> plain;
        std::vector<double> load;
        long peak = 0;
        double textBytes = 0;
        vantrel::bench::warmPageCache(file);
        // One round unmeasured: the first large allocation after a pause waits while the kernel
        // gathers huge pages, whichever child makes it.
        (void)runChild({self, "--plain-read", file});
        (void)runChild({self, "--load", file});
        for (int r = 0; r < runs; ++r) {
            const vantrel::bench::ChildRun count = runChild({"wc", "-l", file});
            wc.push_back(count.seconds);
            // In turn first and second: a large allocation right after another process freed
            // one finds its huge pages ready, and the one before pays for gathering them.
            vantrel::bench::ChildRun run;
            if (r % 2 == 0) {
                plain.push_back(runChild({self, "--plain-read", file}).seconds);
                run = runChild({self, "--load", file});
            } else {
                run = runChild({self, "--load", file});
                plain.push_back(runChild({self, "--plain-read", file}).seconds);
            }
            load.push_back(run.seconds);
            peak = std::max(peak, run.peakKiB);
            char* end = nullptr;
            const unsigned long long loaded = std::strtoull(run.out.c_str(), &end, 10);
            textBytes = std::strtod(end, nullptr);
            const unsigned long long counted = std::strtoull(count.out.c_str(), nullptr, 10) +
                                               (endsWithoutLf(file, status.st_size) ? 1 : 0);
            if (loaded != expected.lines ||
                (!expected.hasCr && !expected.utf16 && loaded != counted)) {
                std::fprintf(stderr,
                             "%s: the load gives %llu lines, counted here %llu, wc -l (with a "
                             "last line without LF) %llu\n",
                             file.c_str(), loaded, static_cast<unsigned long long>(expected.lines),
                             counted);
                return 1;
            }
        }
        // The peak against the text as the program holds it (UTF-16 as its code units).
        std::printf("%-36s %13llu %8.3f %9.3f %9.3f %8.2f %8.2f %9.1f %7.3f\n", file.c_str(),
                    static_cast<unsigned long long>(expected.lines), median(wc), median(plain),
                    median(load), median(load) / median(plain), median(load) / median(wc),
                    static_cast<double>(peak) / 1024,
                    static_cast<double>(peak) * 1024 / std::max(textBytes, 1.0));
    }
    return 0;
}
