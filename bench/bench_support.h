// What the benchmarks share: they measure each load or start in a child process of its own,
// mostly this program run again, which gives a fresh process with its own peak memory.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vantrel::bench {

// One finished child process.
struct ChildRun {
    double seconds = 0; // wall time from its spawn to its end, output read
    long peakKiB = 0;   // its peak resident memory
    std::string out;    // its standard output
};

// Where a child's standard error goes: Qt's warnings from a window child would break up the
// table being printed, while a plain tool's message tells why it failed.
enum class ChildErrors { Shown, Hidden };

// Runs `args` (the program looked up in PATH) to its end. A child that cannot be started or that
// fails ends the benchmark: a figure without its measurement would mislead.
inline ChildRun runChild(std::vector<std::string> args, ChildErrors errors = ChildErrors::Shown) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    if (errors == ChildErrors::Hidden) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    close(pipeEnds[1]);
    ChildRun child;
    char buffer[4096];
    for (ssize_t n = 0; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        child.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed\n", argv[0], argv[1] != nullptr ? argv[1] : "");
        std::exit(1);
    }
    child.peakKiB = usage.ru_maxrss;
    return child;
}

// Reads `file` once, so that every measured run finds it in the page cache.
inline void warmPageCache(const std::string& file) {
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) {
        std::perror(file.c_str());
        std::exit(1);
    }
    std::vector<char> buffer(1 << 20);
    while (std::fread(buffer.data(), 1, buffer.size(), stream) == buffer.size()) {
    }
    std::fclose(stream);
}

// This program's own path, to run itself as a child.
inline std::string selfPath() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("/proc/self/exe");
}

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace vantrel::bench
