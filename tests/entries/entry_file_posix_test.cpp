// The entry file on POSIX systems: special files, files without permission, reads that fail
// after the open, and files that another process holds or opens for writing; each with the
// exact message the user sees.
#include "core_test_support.h"
#include "entries/entry_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

class EntryFile : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // Not writable by others, so that a child that drops to another user cannot write.
        fs::permissions(dir_, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    }
    std::string pathOf(const std::string& name) const { return utf8(path(name)); }
};

TEST_F(EntryFile, ReadsAFileWhoseSizeIsNotKnown) {
    // Files under /proc say they are empty, but are not.
    const LineText lines = loadEntryFile("/proc/self/status");
    ASSERT_GT(lines.size(), 3U);
    EXPECT_EQ(lines.line(0).substr(0, 5), "Name:");
}

const std::string kNotRegular =
    "Not a regular file (a folder, pipe, socket or device cannot be read in)";

// A name the file layer refuses at once, and the system's words for why.
struct RefusedCase {
    const char* name;
    // Makes what is refused in the test's folder `dir` and gives its name as the user gave it
    // and as the message shows it.
    std::pair<std::string, std::string> (*make)(const fs::path& dir);
    const char* reason;
};

class Refused : public EntryFile, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, WithTheSystemsDescription) {
    const RefusedCase& row = GetParam();
    const auto [given, shown] = row.make(dir_);
    EXPECT_EQ(loadError(given), openError(shown, row.reason));
}

std::pair<std::string, std::string> same(const std::string& name) {
    return {name, name};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RefusedCase{"MissingFile",
                    [](const fs::path& dir) { return same((dir / "does not exist.txt").string()); },
                    "No such file or directory"},
        // The bytes before the zero name a file that exists; the name as given does not.
        RefusedCase{"NameWithAZeroByte",
                    [](const fs::path& dir) {
                        const std::string file = (dir / "a").string();
                        std::ofstream(file) << "secret";
                        return std::pair{file + "\0b"s, file + "\xEF\xBF\xBD"
                                                               "b"};
                    },
                    "No such file or directory"},
        RefusedCase{"Folder", [](const fs::path& dir) { return same(dir.string()); },
                    "Is a directory"},
        RefusedCase{"SymlinkLoop",
                    [](const fs::path& dir) {
                        const std::string loop = (dir / "loop").string();
                        fs::create_symlink(loop, loop);
                        return same(loop);
                    },
                    "Too many levels of symbolic links"},
        // Not read for ever.
        RefusedCase{"Device", [](const fs::path&) { return same("/dev/zero"); },
                    kNotRegular.c_str()},
        RefusedCase{"OverTheSizeLimit",
                    [](const fs::path& dir) {
                        const std::string file = (dir / "sparse").string();
                        std::ofstream{file};
                        fs::resize_file(file, kMaxEntryFileBytes + 1); // sparse: no disk space
                        return same(file);
                    },
                    "File too large"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(EntryFile, PipesAreRefusedWithoutHanging) {
    const std::string fifo = pathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(loadError(fifo), openError(fifo, kNotRegular)) << "without a writer";

    // With a writer that keeps it open and never writes.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(loadError(fifo), openError(fifo, kNotRegular)) << "with a writer";
    ::close(writer);
}

TEST_F(EntryFile, FileWithoutReadPermission) {
    const std::string file = write("secret.txt", "x");
    fs::permissions(file, fs::perms::none);
    // root reads everything, so the check runs as an unprivileged user in a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            std::_Exit(2);
        }
        std::_Exit(loadError(file) == openError(file, "Permission denied") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(EntryFile, ReadThatFailsAfterTheOpenIsReported) {
    // Reading a process's memory at address 0 fails with an I/O error.
    EXPECT_EQ(loadError("/proc/self/mem"),
              "Unable to read file \"/proc/self/mem\": Input/output error");
}

// A file that was within the size limit when it was opened and grows past it while it is read.
// Beyond a few bytes of plain text at its start, nothing is written into the buffer (nothing
// reads it), so the test costs address space, not memory.
class GrowingSource final : public ByteSource {
public:
    [[nodiscard]] const std::string& name() const noexcept override { return name_; }
    [[nodiscard]] std::uint64_t expectedSize() const noexcept override {
        return kMaxEntryFileBytes;
    }
    [[nodiscard]] std::size_t read(char* into, std::size_t count) override {
        if (given_ == 0) {
            std::memset(into, 'a', std::min<std::size_t>(count, 16));
        }
        given_ += count;
        return count;
    }
    std::uint64_t given_ = 0;

private:
    std::string name_ = "growing.txt";
};

// The process's address space is limited to what it uses now and `more` bytes, for as long as
// this lives.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::uint64_t more) {
        std::uint64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        ::getrlimit(RLIMIT_AS, &before_);
        rlimit limit = before_;
        limit.rlim_cur =
            static_cast<rlim_t>(pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + more);
        set_ = pages > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &before_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    [[nodiscard]] bool set() const noexcept { return set_; }

private:
    rlimit before_{};
    bool set_ = false;
};

TEST(ReadEntryText, AFileGrowingPastTheLimitIsRefusedAsTooLargeWhereMemoryIsShort) {
    // Room for the file at the limit, not for twice that: the buffer must not grow past the
    // limit before the bytes beyond it are refused.
    GrowingSource source;
    std::string message;
    {
        const AddressSpaceLimit limit(std::uint64_t{3} << 30);
        ASSERT_TRUE(limit.set());
        try {
            (void)readEntryText(source);
        } catch (const FileError& e) {
            message = e.what();
        }
    }
    EXPECT_EQ(message, openError("growing.txt", "File too large"));
    EXPECT_EQ(source.given_, kMaxEntryFileBytes + 1) << "read on past the limit";
}

TEST_F(EntryFile, FileOpenForWritingElsewhereIsRefused) {
    const std::string file = write("busy.txt", "a\nb\n");
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
        char byte = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        std::_Exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    EXPECT_EQ(loadError(file),
              openError(file, "The file is open for writing in another program. Close it "
                              "there and try again."));

    (void)!::write(release[1], &byte, 1);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_EQ(linesOf(loadEntryFile(file)), (Lines{"a", "b"})) << "readable once it is closed";
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) {
        ::close(fd);
    }
}

// Another program changes a file while it is read, and the reader cannot keep it out: it runs as
// a user who may not take a read lease on the file (another user's, readable by all). The read
// runs in a child that drops to that user; at the read's first report, this process, the
// file's owner, changes the file and lets the read go on.
struct ChangeCase {
    const char* name;
    off_t newSize; // the file is truncated to this size, or grown by 1 MiB where it is -1
    bool refused;  // else read to its end
};

class ChangeWhileRead : public EntryFile, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeWhileRead, ByAWriterTheReaderCannotKeepOut) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to read as another user than the file's owner";
    }
    const ChangeCase& row = GetParam();
    constexpr std::size_t kLines = 1U << 20; // 37 bytes each: 37 MiB, three reads or more
    std::string text;
    text.reserve(kLines * 37);
    for (std::size_t i = 0; i < kLines; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "Name%06zu abcdefghijklmnopqrstuvw\n", i);
        text += line;
    }
    const std::string file = write("names.txt", text);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    int reported[2];
    int changed[2];
    int result[2];
    ASSERT_EQ(::pipe(reported), 0);
    ASSERT_EQ(::pipe(changed), 0);
    ASSERT_EQ(::pipe(result), 0);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            std::_Exit(2);
        }
        // What the read gave: "error: <message>" or "lines <count> <bytes>".
        std::string outcome;
        bool told = false;
        try {
            const LineText lines = loadEntryFile(file, [&](std::uint64_t, std::uint64_t) {
                if (!told) {
                    told = true;
                    char byte = 'r';
                    if (::write(reported[1], &byte, 1) != 1 || ::read(changed[0], &byte, 1) != 1) {
                        std::_Exit(3);
                    }
                }
                return true;
            });
            outcome =
                "lines " + std::to_string(lines.size()) + " " + std::to_string(lines.held().size());
        } catch (const FileError& e) {
            outcome = std::string("error: ") + e.what();
        }
        (void)!::write(result[1], outcome.data(), outcome.size());
        std::_Exit(told ? 0 : 4);
    }
    ::close(result[1]);
    char byte = 0;
    const bool reachedAReport = ::read(reported[0], &byte, 1) == 1;
    if (reachedAReport) {
        if (row.newSize >= 0) {
            EXPECT_EQ(::truncate(file.c_str(), row.newSize), 0) << std::strerror(errno);
        } else {
            std::ofstream(file, std::ios::binary | std::ios::app) << std::string(1U << 20, '\n');
        }
        (void)!::write(changed[1], &byte, 1);
    }
    std::string outcome;
    char chunk[512];
    for (ssize_t got = 0; (got = ::read(result[0], chunk, sizeof chunk)) > 0;) {
        outcome.append(chunk, static_cast<std::size_t>(got));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    for (const int fd : {reported[0], reported[1], changed[0], changed[1], result[0]}) {
        ::close(fd);
    }
    ASSERT_TRUE(reachedAReport);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (row.refused) {
        EXPECT_EQ(outcome, "error: Unable to read file \"" + file +
                               "\": The file became shorter while it was read: another program "
                               "changed it. Try again.");
    } else {
        EXPECT_EQ(outcome, "lines " + std::to_string(kLines + (1U << 20)) + " " +
                               std::to_string(text.size() + (1U << 20)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeWhileRead,
                         ::testing::Values(ChangeCase{"TruncatedToNothing", 0, true},
                                           // Behind what was read: the next read ends it.
                                           ChangeCase{"TruncatedBehindTheRead", 100, true},
                                           // Ahead of it: the read gets a part, then the end.
                                           ChangeCase{"TruncatedAheadOfTheRead", 30 << 20, true},
                                           ChangeCase{"Grown", -1, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// Whether the process `pid` waits in open() for a read lease to be given back: the kernel's list
// of locks shows it as the lease's breaker. Watches until then, until `opened` has something to
// read (the open returned), or for 10 s.
bool waitsAsLeaseBreaker(pid_t pid, int opened) {
    const std::string breaker = "BREAKER";
    const std::string ofPid = " " + std::to_string(pid) + " ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            if (line.find(breaker) != std::string::npos && line.find(ofPid) != std::string::npos) {
                return true;
            }
        }
        pollfd ready{opened, POLLIN, 0};
        if (::poll(&ready, 1, 1) != 0) {
            return false;
        }
    }
    return false;
}

TEST_F(EntryFile, WriterOpeningDuringTheReadWaitsAndDoesNotKillUs) {
    const std::string file = write("shared.txt", std::string(64U << 20, 'w'));
    int go[2];
    int opened[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(opened), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Opens the file for writing once told, which breaks the reader's lease, and says when
        // the open has returned.
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1) {
            std::_Exit(2);
        }
        const int fd = ::open(file.c_str(), O_WRONLY);
        byte = fd >= 0 ? 'y' : 'n';
        (void)!::write(opened[1], &byte, 1);
        std::_Exit(0);
    }
    // The writer goes at the read's first report; the read goes on once the writer waits in its
    // open. Until the read's last report, the open must not have returned.
    bool released = false;
    bool writerWaited = false;
    bool openedDuringTheRead = false;
    const LineText text = loadEntryFile(file, [&](std::uint64_t, std::uint64_t) {
        if (!released) {
            released = ::write(go[1], "g", 1) == 1;
            writerWaited = waitsAsLeaseBreaker(writer, opened[0]);
        }
        pollfd ready{opened[0], POLLIN, 0};
        openedDuringTheRead = openedDuringTheRead || ::poll(&ready, 1, 0) != 0;
        return true;
    });
    EXPECT_EQ(text.held().size(), 64U << 20);
    EXPECT_TRUE(released);
    EXPECT_TRUE(writerWaited) << "the writer's open did not wait for the read's lease";
    EXPECT_FALSE(openedDuringTheRead) << "the writer's open returned while the file was read";

    // Once the read is over, the open returns.
    pollfd ready{opened[0], POLLIN, 0};
    const bool openReturned = ::poll(&ready, 1, 10'000) == 1;
    EXPECT_TRUE(openReturned) << "the writer's open did not return after the read";
    if (openReturned) {
        char byte = 0;
        EXPECT_EQ(::read(opened[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'y');
    } else {
        ::kill(writer, SIGKILL); // it still waits
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    if (openReturned) {
        // Its open and its write done, the writer ends by itself.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const int fd : {go[0], go[1], opened[0], opened[1]}) {
        ::close(fd);
    }
}

} // namespace
} // namespace vantrel
