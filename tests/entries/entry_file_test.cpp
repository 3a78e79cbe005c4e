// The entry file: byte-order marks, UTF-16, line breaks, and reading real files, special files
// and files that cannot be read.
#include "entries/entry_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vantrel {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

Lines linesOf(const LineText& text) {
    Lines lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        lines.emplace_back(text.line(i));
    }
    return lines;
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    Lines lines;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheLines) {
    EXPECT_EQ(linesOf(decodeEntryText(ByteBuffer(GetParam().bytes))), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(
        DecodeCase{"Empty", "", {}}, DecodeCase{"CrLf", "b\r\na\r\nc", {"b", "a", "c"}},
        DecodeCase{"CrLfAtEnd", "b\r\na\r\nc\r\n", {"b", "a", "c"}},
        DecodeCase{"TwoCrLfAtEnd", "b\r\na\r\nc\r\n\r\n", {"b", "a", "c", ""}},
        DecodeCase{"Lf", "b\na\nc\n", {"b", "a", "c"}},
        DecodeCase{"Cr", "b\ra\rc\r", {"b", "a", "c"}},
        DecodeCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
        DecodeCase{"CrCrLfIsTwoBreaks", "a\r\r\nb", {"a", "", "b"}},
        DecodeCase{"OnlyBreaks", "\n\n", {"", ""}},
        DecodeCase{"NothingTrimmed", " Anna \t\n", {" Anna \t"}},
        DecodeCase{"ZeroBytesStay", "a\0b\n"s, {"a\0b"s}},
        DecodeCase{"NoMarkIsTakenAsItIs", "M\xFCller\n\xC3\xBC", {"M\xFCller", "\xC3\xBC"}},
        DecodeCase{"Utf8Mark",
                   "\xEF\xBB\xBF"
                   "A\r\nB",
                   {"A", "B"}},
        DecodeCase{"OnlyUtf8Mark", "\xEF\xBB\xBF", {}},
        DecodeCase{"ShortUtf8MarkIsText", "\xEF\xBB", {"\xEF\xBB"}},
        DecodeCase{"Utf16LE",
                   "\xFF\xFE"
                   "A\0\r\0\n\0B\0"s,
                   {"A", "B"}},
        DecodeCase{"Utf16BE", "\xFE\xFF\0A\0\r\0\n\0B"s, {"A", "B"}},
        DecodeCase{"Utf16OddByteDropped",
                   "\xFF\xFE"
                   "A\0B"s,
                   {"A"}},
        DecodeCase{"OnlyUtf16Mark", "\xFF\xFE", {}},
        // No UTF-32 mark: this is UTF-16 whose first character is code 0.
        DecodeCase{"Utf32LooksLikeUtf16", "\xFF\xFE\0\0A\0"s, {"\0A"s}},
        DecodeCase{"Utf16Umlaut", "\xFF\xFE\xFC\0"s, {"\xC3\xBC"}},
        DecodeCase{"Utf16Euro", "\xFE\xFF\x20\xAC", {"\xE2\x82\xAC"}},
        DecodeCase{"Utf16Pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, {"\xF0\x9F\x98\x80"}},
        DecodeCase{"Utf16LoneHigh",
                   "\xFF\xFE\x3D\xD8"
                   "A\0"s,
                   {"\xEF\xBF\xBD"
                    "A"}},
        DecodeCase{"Utf16LoneLow", "\xFF\xFE\x00\xDE"s, {"\xEF\xBF\xBD"}},
        DecodeCase{"Utf16HighAtEnd",
                   "\xFF\xFE"
                   "A\0\x3D\xD8"s,
                   {"A\xEF\xBF\xBD"}},
        DecodeCase{"Utf16CrLfSplitsAfterConversion", "\xFE\xFF\0a\0\n\0\r\0b"s, {"a", "", "b"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Utf16Decoder, PiecesJoinAcrossEveryBoundary) {
    // Pairs, lone surrogates of both kinds, ASCII runs long enough for the fast path, an odd end.
    std::string le;
    for (const char16_t unit : std::u16string(u"abcdefghij\U0001F600\u00FCxyz") + char16_t{0xD800} +
                                   u"q" + char16_t{0xDC00} + char16_t{0xD83D} + char16_t{0xD83D} +
                                   char16_t{0xDE00} + u"12345678" + char16_t{0xDBFF}) {
        le.push_back(static_cast<char>(unit & 0xFF));
        le.push_back(static_cast<char>(unit >> 8));
    }
    le.push_back('!');
    std::string be = le;
    for (std::size_t i = 0; i + 1 < be.size(); i += 2) {
        std::swap(be[i], be[i + 1]);
    }
    const std::string expected = "abcdefghij\xF0\x9F\x98\x80\xC3\xBCxyz\xEF\xBF\xBDq\xEF\xBF\xBD"
                                 "\xEF\xBF\xBD\xF0\x9F\x98\x80"
                                 "12345678\xEF\xBF\xBD";
    for (const bool bigEndian : {false, true}) {
        const std::string& bytes = bigEndian ? be : le;
        for (const std::size_t piece : {1U, 2U, 3U, 5U, 1000U}) {
            Utf16Decoder decoder(bigEndian);
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                decoder.feed(std::string_view(bytes).substr(at, piece));
            }
            EXPECT_EQ(decoder.finish().view(), expected) << "pieces of " << piece;
        }
    }
}

TEST(DetectEncoding, FirstMatchingMarkDecides) {
    EXPECT_EQ(detectEncoding("\xFF\xFE\0\0"s).encoding, Encoding::Utf16LE);
    EXPECT_EQ(detectEncoding("\xFE\xFF").encoding, Encoding::Utf16BE);
    EXPECT_EQ(detectEncoding("\xEF\xBB\xBF").markLength, 3U);
    EXPECT_EQ(detectEncoding("\xFF").encoding, Encoding::Utf8);
    EXPECT_EQ(detectEncoding("").markLength, 0U);
}

// A folder of its own for each test, removed afterwards.
class EntryFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantrel-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::permissions(dir_, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / fs::u8path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::string path(const std::string& name) const { return (dir_ / fs::u8path(name)).string(); }

    fs::path dir_;
};

// The message that a failed load gives, or "" when it loads.
std::string loadError(const std::string& path) {
    try {
        (void)loadEntryFile(path);
    } catch (const FileError& e) {
        return e.what();
    }
    return "";
}

std::string openError(const std::string& path, const std::string& description) {
    return "Unable to open file \"" + path + "\": " + description;
}

TEST_F(EntryFile, LoadsARealFile) {
    EXPECT_EQ(linesOf(loadEntryFile(write("a.txt", "\xEF\xBB\xBF"
                                                   "b\r\na\r\nc"))),
              (Lines{"b", "a", "c"}));
    EXPECT_EQ(linesOf(loadEntryFile(write("empty.txt", ""))), Lines{});
}

TEST_F(EntryFile, ReadsAcrossBlockBoundariesAndNonAsciiNames) {
    for (const std::size_t size : {1023U, 1024U, 1025U, 5000U, 300000U}) {
        std::string text(size, 'x');
        for (std::size_t i = 9; i < size; i += 10) {
            text[i] = '\n';
        }
        const LineText lines = loadEntryFile(write("Grüße " + std::to_string(size), text));
        EXPECT_EQ(lines.text(), text) << size;
        EXPECT_EQ(lines.size(), (size + 9) / 10) << size;
    }
}

TEST_F(EntryFile, ReadsLargeUtf16InPieces) {
    // Larger than one piece of the read, with pairs across the boundaries of the pieces.
    std::string text = "\xFF\xFE";
    std::string expected;
    while (text.size() < (17U << 20)) {
        text += "\x3D\xD8\x00\xDEZ\0\n\0"s;
        expected += "\xF0\x9F\x98\x80Z\n";
    }
    const LineText lines = loadEntryFile(write("utf16.txt", text));
    EXPECT_EQ(lines.text(), expected);
    EXPECT_EQ(lines.size(), (text.size() - 2) / 8);
}

TEST_F(EntryFile, ReadsAFileWhoseSizeIsNotKnown) {
    // Files under /proc say they are empty, but are not.
    const LineText lines = loadEntryFile("/proc/self/status");
    ASSERT_GT(lines.size(), 3U);
    EXPECT_EQ(lines.line(0).substr(0, 5), "Name:");
}

TEST_F(EntryFile, TellsHowFarTheReadHasComeAndCanBeStopped) {
    const std::string file = write("big.txt", std::string(40U << 20, 'a'));
    std::uint64_t lastRead = 0;
    std::uint64_t lastTotal = 0;
    (void)readEntryFile(file, [&](std::uint64_t read, std::uint64_t total) {
        EXPECT_GT(read, lastRead);
        lastRead = read;
        lastTotal = total;
        return true;
    });
    EXPECT_EQ(lastRead, 40U << 20);
    EXPECT_EQ(lastTotal, 40U << 20);
    EXPECT_THROW((void)readEntryFile(file, [](std::uint64_t, std::uint64_t) { return false; }),
                 ReadCancelled);
}

TEST_F(EntryFile, MissingFile) {
    const std::string missing = path("does not exist.txt");
    EXPECT_EQ(loadError(missing), openError(missing, "No such file or directory"));
}

TEST_F(EntryFile, FolderIsRefused) {
    EXPECT_EQ(loadError(dir_.string()), openError(dir_.string(), "Is a directory"));
}

TEST_F(EntryFile, SymlinkLoopIsRefused) {
    fs::create_symlink(path("loop"), path("loop"));
    EXPECT_EQ(loadError(path("loop")),
              openError(path("loop"), "Too many levels of symbolic links"));
}

const std::string kNotRegular =
    "Not a regular file (a folder, pipe, socket or device cannot be read in)";

TEST_F(EntryFile, DevicesAreRefusedWithoutReadingForever) {
    EXPECT_EQ(loadError("/dev/zero"), openError("/dev/zero", kNotRegular));
}

TEST_F(EntryFile, PipesAreRefusedWithoutHanging) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(loadError(fifo), openError(fifo, kNotRegular)) << "without a writer";

    // With a writer that keeps it open and never writes.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(loadError(fifo), openError(fifo, kNotRegular)) << "with a writer";
    ::close(writer);
}

TEST_F(EntryFile, FileOverTheSizeLimitIsRefused) {
    const std::string file = write("sparse", "");
    fs::resize_file(file, kMaxEntryFileBytes + 1); // sparse: takes no disk space
    EXPECT_EQ(loadError(file), openError(file, "File too large"));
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

TEST_F(EntryFile, WriterOpeningDuringTheReadWaitsAndDoesNotKillUs) {
    const std::string file = write("shared.txt", std::string(64U << 20, 'w'));
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Opens for writing while the parent reads; breaks the parent's lease.
        ::usleep(2000);
        const int fd = ::open(file.c_str(), O_WRONLY);
        std::_Exit(fd >= 0 ? 0 : 1);
    }
    // Each read either gets the whole file or, while the writer has it open, the open error;
    // the lease break that the writer causes must not end this process.
    for (int i = 0; i < 5; ++i) {
        try {
            EXPECT_EQ(readEntryFile(file).size(), 64U << 20);
        } catch (const OpenError& e) {
            EXPECT_NE(std::string(e.what()).find("open for writing"), std::string::npos);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace vantrel
