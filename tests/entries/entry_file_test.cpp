// The entry file: byte-order marks, UTF-16 and line breaks through the read-in pipeline, bytes
// cut into pieces anywhere, progress and cancel, and reading real files. The POSIX special
// cases (devices, pipes, permissions, writers) are in entry_file_posix_test.cpp.
#include "core_test_support.h"
#include "entries/entry_file.h"
#include "entries/file_source.h"
#include "entries/text_encoding.h"
#include "entries/utf8.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace std::string_literals;

// The ways a source can hand out the same bytes: whole, in pieces of every small size (cutting a
// mark, a code unit, a surrogate pair or CR LF anywhere), and without a size known beforehand
// (a file under /proc), which the pipeline reads in doubling blocks.
struct SourceShape {
    const char* name;
    std::vector<std::size_t> pieces;
    bool sizeKnown;
};
const std::array kShapes{
    SourceShape{"whole", {}, true},         SourceShape{"bytes", {1}, true},
    SourceShape{"2,3,5", {2, 3, 5}, true},  SourceShape{"7,1", {7, 1}, false},
    SourceShape{"size unknown", {}, false},
};

LineText readVia(const std::string& bytes, const SourceShape& shape) {
    MemorySource source(bytes, shape.pieces, shape.sizeKnown);
    return readEntryText(source);
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    Lines lines;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheLinesHoweverTheBytesArrive) {
    for (const SourceShape& shape : kShapes) {
        EXPECT_EQ(linesOf(readVia(GetParam().bytes, shape)), GetParam().lines) << shape.name;
    }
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
        // Only the last line, not the one before, loses the byte that is no code unit.
        DecodeCase{"Utf16OddByteAfterABreak",
                   "\xFF\xFE"
                   "A\0\n\0B"s,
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

TEST(ReadEntryText, Utf16PiecesJoinAcrossEveryBoundary) {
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
    for (const std::string& bytes : {"\xFF\xFE" + le, "\xFE\xFF" + be}) {
        for (const std::size_t piece : {1U, 2U, 3U, 5U, 1000U}) {
            const std::array pieces{piece};
            MemorySource source(bytes, pieces);
            EXPECT_EQ(readEntryText(source).utf8Text(), expected) << "pieces of " << piece;
        }
    }
}

// A large UTF-16 text, held as its units and indexed while it is read: runs of every width,
// pairs and lone surrogates, with the reads' ends anywhere, give the lines and the text that a
// plain reading of the units gives, and the same index in any number of pieces.
TEST(ReadEntryText, LargeUtf16IsReadWhole) {
    std::mt19937 random(2912);
    std::u16string units;
    while (units.size() < (std::size_t{3} << 20)) {
        const auto kind = static_cast<unsigned>(random() % 6);
        for (auto n = static_cast<unsigned>(1 + random() % 20); n > 0; --n) {
            switch (kind) {
            case 0:
                units += static_cast<char16_t>(0x20 + random() % 0x5F);
                break;
            case 1:
                units += static_cast<char16_t>(0x80 + random() % 0x780);
                break;
            case 2:
                units += static_cast<char16_t>(0x4E00 + random() % 0x5000);
                break;
            case 3:
                units += static_cast<char16_t>(0xD800 + random() % 0x400);
                units += static_cast<char16_t>(0xDC00 + random() % 0x400);
                break;
            case 4:
                units += static_cast<char16_t>(0xD800 + random() % 0x800);
                break;
            default:
                units += u"\r\n";
                break;
            }
        }
    }
    units.resize(std::size_t{3} << 20);
    for (const std::u16string& text : {units, u"A" + units}) {
        std::string expected;
        for (std::size_t k = 0; k < text.size(); ++k) {
            char32_t c = text[k];
            if (c >= 0xD800 && c <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 &&
                text[k + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++k] - 0xDC00);
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD;
            }
            char bytes[4];
            expected.append(bytes, encodeUtf8(c, bytes));
        }
        const LineText expectedText{ByteBuffer(expected)};
        const std::size_t expectedLines = expectedText.size();
        for (const bool bigEndian : {false, true}) {
            std::string bytes;
            for (const char16_t unit : text) {
                const auto high = static_cast<char>(unit >> 8);
                const auto low = static_cast<char>(unit & 0xFF);
                bytes += bigEndian ? high : low;
                bytes += bigEndian ? low : high;
            }
            const TextForm form = bigEndian ? TextForm::Utf16BE : TextForm::Utf16LE;
            const LineText whole(ByteBuffer(bytes), 0, IndexPieces{1, false}, form);
            for (const unsigned pieces : {2U, 3U, 8U}) {
                const LineText split(ByteBuffer(bytes), 0, IndexPieces{pieces, true}, form);
                EXPECT_TRUE(std::ranges::equal(split.marks(), whole.marks()))
                    << (bigEndian ? "BE" : "LE") << " in " << pieces << " pieces";
            }
            // Read in whole, and in reads that end inside a code unit or a pair.
            const std::string file = (bigEndian ? "\xFE\xFF"s : "\xFF\xFE"s) + bytes;
            for (const std::size_t piece :
                 {file.size(), std::size_t{1000003}, std::size_t{262147}}) {
                const std::array pieces{piece};
                MemorySource source(file, pieces);
                const LineText lines = readEntryText(source);
                const auto where = ::testing::Message()
                                   << (bigEndian ? "BE" : "LE") << ", reads of " << piece;
                EXPECT_TRUE(lines.utf8Text() == expected) << where;
                ASSERT_EQ(lines.size(), expectedLines) << where;
                EXPECT_TRUE(std::ranges::equal(lines.marks(), whole.marks())) << where;
                LineText::Reader reader(lines, 0);
                LineText::Reader expectedReader(expectedText, 0);
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    const std::string line(reader.next());
                    if (line != expectedReader.next()) {
                        ADD_FAILURE() << where << ": line " << i;
                        break;
                    }
                }
            }
        }
    }
}

TEST(ReadEntryText, Utf16OfUnknownSizeInGrowingReads) {
    // Without a size the reads start small and grow; a code unit or pair cut between two of
    // them, at every read size, comes out whole.
    std::string bytes = "\xFF\xFE";
    std::string expected;
    for (int i = 0; i < 40000; ++i) {
        bytes += i % 3 == 0 ? "=\xD8\x00\xDE"s : "A\0"s;
        expected += i % 3 == 0 ? "\xF0\x9F\x98\x80" : "A";
    }
    MemorySource source(bytes, {}, false);
    EXPECT_EQ(readEntryText(source).utf8Text(), expected);
}

TEST(DetectEncoding, FirstMatchingMarkDecides) {
    EXPECT_EQ(detectEncoding("\xFF\xFE\0\0"s).encoding, Encoding::Utf16LE);
    EXPECT_EQ(detectEncoding("\xFE\xFF").encoding, Encoding::Utf16BE);
    EXPECT_EQ(detectEncoding("\xEF\xBB\xBF").markLength, 3U);
    EXPECT_EQ(detectEncoding("\xFF").encoding, Encoding::Utf8);
    EXPECT_EQ(detectEncoding("").markLength, 0U);
}

// A source whose read fails after some bytes, as a disk does.
class FailingSource final : public ByteSource {
public:
    const std::string& name() const noexcept override { return name_; }
    std::uint64_t expectedSize() const noexcept override { return 10; }
    std::size_t read(char* into, std::size_t count) override {
        if (given_ >= 4) {
            throw ReadError(name_, "Input/output error");
        }
        into[0] = 'x';
        ++given_;
        return count > 0 ? 1 : 0;
    }

private:
    std::string name_ = "/media/disk/names.txt";
    int given_ = 0;
};

TEST(ReadEntryText, AFailedReadIsReportedWithTheSourcesName) {
    FailingSource source;
    try {
        (void)readEntryText(source);
        FAIL() << "no error";
    } catch (const ReadError& e) {
        EXPECT_STREQ(e.what(), "Unable to read file \"/media/disk/names.txt\": Input/output error");
    }
}

// A file whose size, told when it was opened, is not what its reads then give: another program
// cut it short or wrote more while it was read.
class ChangedSource final : public ByteSource {
public:
    ChangedSource(std::uint64_t toldSize, std::string_view bytes)
        : told_(toldSize)
        , bytes_(bytes) {}
    const std::string& name() const noexcept override { return name_; }
    std::uint64_t expectedSize() const noexcept override { return told_; }
    std::size_t read(char* into, std::size_t count) override { return bytes_.read(into, count); }

private:
    std::string name_ = "/home/anna/names.txt";
    std::uint64_t told_;
    MemorySource bytes_;
};

struct ChangedCase {
    const char* name;
    std::uint64_t toldSize;
    std::string bytes;
    bool refused; // else read to its end
};

class ChangedWhileRead : public ::testing::TestWithParam<ChangedCase> {};

TEST_P(ChangedWhileRead, AShortEndIsRefusedAndMoreIsRead) {
    const ChangedCase& row = GetParam();
    ChangedSource source(row.toldSize, row.bytes);
    try {
        const LineText lines = readEntryText(source);
        EXPECT_FALSE(row.refused) << "read " << lines.held().size() << " bytes";
        EXPECT_EQ(lines.held(), row.bytes.substr(detectEncoding(row.bytes).markLength));
    } catch (const ReadError& e) {
        EXPECT_TRUE(row.refused) << e.what();
        EXPECT_STREQ(e.what(), "Unable to read file \"/home/anna/names.txt\": The file became "
                               "shorter while it was read: another program changed it. Try "
                               "again.");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedWhileRead,
                         ::testing::Values(ChangedCase{"CutToNothing", 40, "", true},
                                           ChangedCase{"CutInsideTheMark", 40, "\xFF", true},
                                           ChangedCase{"CutInALine", 40, "Name1\nNam", true},
                                           ChangedCase{"OneByteShort", 12, "Name1\nName2", true},
                                           ChangedCase{"Utf16Cut", 40,
                                                       "\xFF\xFE"
                                                       "A\0\n\0"s,
                                                       true},
                                           ChangedCase{"AsTold", 12, "Name1\nName2\n", false},
                                           ChangedCase{"Grown", 6, "Name1\nName2\n", false},
                                           ChangedCase{"SizeNotKnown", 0, "Name1\n", false}),
                         [](const auto& row) { return std::string(row.param.name); });

using EntryFile = TempFolderTest;

// The largest file taken is opened as any other; one byte more is refused. Both are sparse, so
// they cost no disk space, and are only opened, not read.
TEST_F(EntryFile, TheSizeLimitIsTheLargestFileTaken) {
    const std::filesystem::path file = path("sparse");
    std::ofstream{file};
    std::filesystem::resize_file(file, kMaxEntryFileBytes);
    {
        const FileSource atTheLimit(file);
        EXPECT_EQ(atTheLimit.expectedSize(), kMaxEntryFileBytes);
    }
    std::filesystem::resize_file(file, kMaxEntryFileBytes + 1);
    EXPECT_THROW(const FileSource overIt(file), OpenError);
}

TEST_F(EntryFile, LoadsARealFile) {
    EXPECT_EQ(linesOf(loadEntryFile(write("a.txt", "\xEF\xBB\xBF"
                                                   "b\r\na\r\nc"))),
              (Lines{"b", "a", "c"}));
    EXPECT_EQ(linesOf(loadEntryFile(write("empty.txt", ""))), Lines{});
}

// The window reads on a worker thread and watches the read from its own through a ReadWatch.
TEST_F(EntryFile, ReportsIntoAWatchAndStopsWhenItIsCancelled) {
    const std::string file = write("watched.txt", std::string(20U << 20, 'a'));
    ReadWatch watch;
    EXPECT_EQ(loadEntryFile(file, watch).size(), 1U);
    EXPECT_EQ(watch.bytesRead(), 20U << 20);
    EXPECT_EQ(watch.bytesTotal(), 20U << 20);
    EXPECT_FALSE(watch.cancelled());

    ReadWatch stopped;
    std::thread([&stopped] { stopped.cancel(); }).join();
    EXPECT_THROW((void)loadEntryFile(file, stopped), ReadCancelled);
    EXPECT_EQ(stopped.bytesRead(), 0U); // not even opened
}

TEST_F(EntryFile, ReadsAcrossBlockBoundariesAndNonAsciiNames) {
    // The last: large enough that helpers touch its pages ahead of the read, ending in a part of
    // a unit and of a page; a byte they wrote after the read would show.
    for (const std::size_t size : {1023U, 1024U, 1025U, 5000U, 300000U, (37U << 20) + 4097U}) {
        std::string text(size, 'x');
        for (std::size_t i = 9; i < size; i += 10) {
            text[i] = '\n';
        }
        const LineText lines = loadEntryFile(write("Grüße " + std::to_string(size), text));
        EXPECT_EQ(lines.held(), text) << size;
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
    EXPECT_EQ(lines.utf8Text(), expected);
    EXPECT_EQ(lines.size(), (text.size() - 2) / 8);
}

// Progress and cancel, over memory and over a real file: every report has read further than the
// one before, the last one has read the whole size and knows it, and a report that says stop
// ends the read with ReadCancelled. Several reads of the core (16 MiB each) long; with a
// UTF-16 mark, the bytes are counted as read, not as decoded.
enum class ReadFrom { Memory, File };
struct ProgressCase {
    const char* name;
    ReadFrom from;
    const char* mark;
    std::size_t size; // of the text after the mark: that many 'a'
};

class Progress : public TempFolderTest, public ::testing::WithParamInterface<ProgressCase> {
protected:
    // Reads `bytes` as the row says, with `progress`.
    LineText readBytes(const std::string& bytes, const ReadProgress& progress) {
        if (GetParam().from == ReadFrom::File) {
            if (file_.empty()) {
                file_ = write("big.txt", bytes);
            }
            return loadEntryFile(file_, progress);
        }
        MemorySource source(bytes);
        return readEntryText(source, progress);
    }

private:
    std::string file_;
};

TEST_P(Progress, TellsHowFarTheReadHasComeAndCanBeStopped) {
    const std::string bytes = GetParam().mark + std::string(GetParam().size, 'a');
    std::uint64_t lastRead = 0;
    std::uint64_t lastTotal = 0;
    (void)readBytes(bytes, [&](std::uint64_t read, std::uint64_t total) {
        EXPECT_GT(read, lastRead);
        lastRead = read;
        lastTotal = total;
        return true;
    });
    EXPECT_EQ(lastRead, bytes.size());
    EXPECT_EQ(lastTotal, bytes.size());
    EXPECT_THROW((void)readBytes(bytes, [](std::uint64_t, std::uint64_t) { return false; }),
                 ReadCancelled);
}

INSTANTIATE_TEST_SUITE_P(Cases, Progress,
                         ::testing::Values(ProgressCase{"Memory", ReadFrom::Memory, "", 40U << 20},
                                           ProgressCase{"MemoryUtf16", ReadFrom::Memory, "\xFF\xFE",
                                                        40U << 20},
                                           ProgressCase{"File", ReadFrom::File, "", 20U << 20}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace vantrel
