// Measures the read-in of entry files by the core (read, decode, index) next to `wc -l` on the
// same file, in the same run, so that the ratio holds on whatever machine it runs. Each load
// runs in a child process of its own, which gives its peak resident memory too.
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

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
        const vantrel::LineText lines = vantrel::loadEntryFile(argv[2]);
        std::printf("%zu\n", lines.size());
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
    std::printf("%-40s %10s %10s %8s %12s %8s\n", "file", "wc -l s", "load s", "ratio", "peak MiB",
                "x size");
    for (const std::string& file : files) {
        struct stat status {};
        stat(file.c_str(), &status);
        std::vector<double> wc;
        std::vector<double> load;
        long peak = 0;
        vantrel::bench::warmPageCache(file);
        for (int r = 0; r < runs; ++r) {
            wc.push_back(runChild({"wc", "-l", file}).seconds);
            const vantrel::bench::ChildRun run = runChild({self, "--load", file});
            load.push_back(run.seconds);
            peak = std::max(peak, run.peakKiB);
        }
        const double size = static_cast<double>(status.st_size);
        std::printf("%-40s %10.3f %10.3f %8.2f %12.1f %8.3f\n", file.c_str(), median(wc),
                    median(load), median(load) / median(wc), static_cast<double>(peak) / 1024,
                    static_cast<double>(peak) * 1024 / size);
    }
    return 0;
}
