// What the benchmarks share: they measure each load or start in a child process of its own,
// mostly this program run again, which gives a fresh process with its own peak memory.
#pragma once

#include "entries/processor_cores.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

// How long a child may take before the benchmark gives up on it: far beyond any load of a file
// that the program takes, even on a busy machine.
constexpr double kChildTimeoutSeconds = 600;

// Runs `args` (the program looked up in PATH) to its end. A child that cannot be started, that
// fails or that outlives `timeoutSeconds` (it is killed then) ends the benchmark: a figure
// without its measurement would mislead.
inline ChildRun runChild(std::vector<std::string> args, ChildErrors errors = ChildErrors::Shown,
                         double timeoutSeconds = kChildTimeoutSeconds) {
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
    const auto deadline = start + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        const double left =
            std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
        pollfd ready{pipeEnds[0], POLLIN, 0};
        const int polled = left <= 0 ? 0 : poll(&ready, 1, static_cast<int>(left) + 1);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            std::fprintf(stderr, "%s %s took more than %.0f s and was killed\n", argv[0],
                         argv[1] != nullptr ? argv[1] : "", timeoutSeconds);
            std::exit(1);
        }
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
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

// The floor of a read-in: what any program that holds the file whole must do at least, done as
// fast as the machine allows. One fresh buffer of the file's size, its pages first touched on
// every core the process may use, then the file read into it in pieces of 16 MiB. Timed from the
// open to the last byte read; ends the program when the file cannot be read.
struct FloorRead {
    std::uint64_t bytes = 0;
    double seconds = 0;
};

inline FloorRead floorRead(const char* file) {
    const auto start = std::chrono::steady_clock::now();
    struct stat status {};
    const int fd = open(file, O_RDONLY);
    if (fd < 0 || fstat(fd, &status) != 0) {
        std::perror(file);
        std::exit(1);
    }
    const auto bytes = static_cast<std::size_t>(status.st_size);
    constexpr std::size_t kPiece = std::size_t{16} << 20;
    auto* buffer = static_cast<char*>(std::malloc(std::max<std::size_t>(bytes, 1)));
    if (buffer == nullptr) {
        std::perror(file);
        std::exit(1);
    }
    {
        std::atomic<std::size_t> next{0};
        const auto touch = [&] {
            for (std::size_t from; (from = next.fetch_add(kPiece)) < bytes;) {
                volatile char* const piece = buffer + from;
                for (std::size_t i = 0; i < std::min(kPiece, bytes - from); i += 4096) {
                    piece[i] = 0;
                }
            }
        };
        std::vector<std::jthread> cores;
        for (unsigned k = 1; k < vantrel::usableCores(); ++k) {
            cores.emplace_back(touch);
        }
        touch();
    }
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = read(fd, buffer + done, std::min(bytes - done, kPiece));
        if (n <= 0) {
            std::perror(file);
            std::exit(1);
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::free(buffer);
    return {done, seconds};
}

// What a child that times itself prints on its first line: the seconds it measured, then the
// figures that it checks.
inline double secondsOf(const std::string& out) {
    return std::strtod(out.c_str(), nullptr);
}

// Waits long enough with nothing running that the memory freed before has gone back to the
// system: on a virtual machine the host takes freed pages back within a few seconds, and a first
// read-in then meets memory that must be faulted in on both sides. The runs after such a pause are
// the cold ones; the floor run beside them shows how cold the memory was.
inline void idlePause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The lines of `file` as the lists count them, worked out here byte by byte (or code unit by
// code unit after a UTF-16 byte-order mark), apart from the core: a break is CR LF, CR or LF,
// and a last line without one counts too. `hasCr` tells whether any break holds a CR, where
// `wc -l` (which counts LF bytes) cannot agree.
struct LineCount {
    std::uint64_t lines = 0;
    bool hasCr = false;
    bool utf16 = false;
};

inline LineCount countLines(const std::string& file) {
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) {
        std::perror(file.c_str());
        std::exit(1);
    }
    std::vector<unsigned char> buffer(std::size_t{1} << 20);
    LineCount count;
    bool bigEndian = false;
    std::size_t skip = 0;
    std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stream);
    if (got >= 2 &&
        ((buffer[0] == 0xFF && buffer[1] == 0xFE) || (buffer[0] == 0xFE && buffer[1] == 0xFF))) {
        count.utf16 = true;
        bigEndian = buffer[0] == 0xFE;
        skip = 2;
    } else if (got >= 3 && buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF) {
        skip = 3;
    }
    std::uint32_t previous = 0; // the last unit: 0 for none yet, else unit + 1
    int half = -1;              // the first byte of a UTF-16 unit waiting for its second
    while (got > 0) {
        for (std::size_t i = skip; i < got; ++i) {
            std::uint32_t unit = buffer[i];
            if (count.utf16) {
                if (half < 0) {
                    half = buffer[i];
                    continue;
                }
                unit = bigEndian ? static_cast<std::uint32_t>(half) << 8 | buffer[i]
                                 : static_cast<std::uint32_t>(buffer[i]) << 8 |
                                       static_cast<std::uint32_t>(half);
                half = -1;
            }
            if (unit == '\r') {
                ++count.lines;
                count.hasCr = true;
            } else if (unit == '\n' && previous != '\r' + 1) {
                ++count.lines;
            }
            previous = unit + 1;
        }
        skip = 0;
        got = std::fread(buffer.data(), 1, buffer.size(), stream);
    }
    std::fclose(stream);
    if (previous != 0 && previous != '\r' + 1 && previous != '\n' + 1) {
        ++count.lines; // a last line without a break
    }
    return count;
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
