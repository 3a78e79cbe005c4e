// Measures the read-in of entry files by the core (read, decode, index) next to `wc -l` on the
// same file, in the same run, so that the ratio holds on whatever machine it runs. Each load
// runs in a child process of its own, which gives its peak resident memory too.
//
//   vantrel_read_bench [--runs N] FILE...
#include "entries/entry_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 0;
    long peakKiB = 0;
};

// Runs `argv` to its end with its output thrown away; gives the wall time and peak memory.
Run runChild(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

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
    std::string self = "/proc/self/exe";
    char path[4096] = {};
    if (const ssize_t n = readlink(self.c_str(), path, sizeof path - 1); n > 0) {
        self.assign(path, static_cast<std::size_t>(n));
    }
    std::printf("%-40s %10s %10s %8s %12s %8s\n", "file", "wc -l s", "load s", "ratio", "peak MiB",
                "x size");
    for (const std::string& file : files) {
        struct stat status {};
        stat(file.c_str(), &status);
        std::vector<double> wc;
        std::vector<double> load;
        long peak = 0;
        (void)runChild({"cat", file}); // warm the page cache
        for (int r = 0; r < runs; ++r) {
            wc.push_back(runChild({"wc", "-l", file}).seconds);
            const Run run = runChild({self, "--load", file});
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
