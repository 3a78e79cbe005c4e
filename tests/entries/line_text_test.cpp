// Line splitting through the sparse index: every line is found again, whether the index was
// built in one go or while the text arrived in pieces, for short, empty and very long lines.
#include "entries/entry_file.h"
#include "entries/file_source.h"
#include "entries/line_index_testing.h"
#include "entries/line_indexer.h"
#include "entries/line_text.h"
#include "entries/utf8.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using Lines = std::vector<std::string>;

// The splitting rule, written as plainly as possible.
Lines referenceSplit(const std::string& text) {
    Lines lines;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t q = p;
        while (q < text.size() && text[q] != '\r' && text[q] != '\n') {
            ++q;
        }
        lines.push_back(text.substr(p, q - p));
        if (q < text.size() && text[q] == '\r') {
            ++q;
        }
        if (q < text.size() && text[q] == '\n') {
            ++q;
        }
        p = q;
    }
    return lines;
}

Lines linesOf(const LineText& text) {
    Lines lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        lines.emplace_back(text.line(i));
    }
    return lines;
}

constexpr TextForm kForms[] = {TextForm::Utf8, TextForm::Utf16LE, TextForm::Utf16BE};

const char* nameOf(TextForm form) {
    return form == TextForm::Utf8 ? "UTF-8" : form == TextForm::Utf16LE ? "UTF-16LE" : "UTF-16BE";
}

// A text of ASCII bytes as held in `form`, and in UTF-8. In UTF-16 some letters become code
// units one of whose bytes is a CR or an LF (U+0D0A, U+0A0D, U+0D00, U+0A0A) or that take three
// bytes of UTF-8 (U+4E2D): only a whole unit's value may make a break.
struct HeldText {
    std::string bytes;
    std::string utf8;
};

char32_t unitFor(char c) {
    switch (c) {
    case 'a':
        return 0x0D0A;
    case 'b':
        return 0x0A0D;
    case 'c':
        return 0x4E2D;
    case 'q':
        return 0x0D00;
    case 'm':
        return 0x0A0A;
    default:
        return static_cast<unsigned char>(c);
    }
}

HeldText heldAs(const std::string& text, TextForm form) {
    if (form == TextForm::Utf8) {
        return {text, text};
    }
    HeldText held;
    held.bytes.reserve(2 * text.size());
    for (const char c : text) {
        const char32_t unit = unitFor(c);
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        held.bytes += form == TextForm::Utf16BE ? high : low;
        held.bytes += form == TextForm::Utf16BE ? low : high;
        char utf8[4];
        held.utf8.append(utf8, encodeUtf8(unit, utf8));
    }
    return held;
}

// The lines of `text`, split as ASCII, in the UTF-8 that heldAs() gives.
Lines expectedLines(const std::string& text, TextForm form) {
    Lines lines = referenceSplit(text);
    for (std::string& line : lines) {
        line = heldAs(line, form).utf8;
    }
    return lines;
}

// Texts of breaks in every mix with lines from empty to far longer than the index's spacing.
std::vector<std::string> sampleTexts() {
    std::mt19937 random(20261215);
    std::vector<std::string> texts = {"", "\r", "\n", "\r\n", "a", "\r\r\n\n\r", "x\r"};
    for (const std::size_t longest : {3U, 40U, 700U, 9000U}) {
        std::string text;
        while (text.size() < 60000) {
            const std::size_t length = random() % (longest + 1);
            text.append(length, static_cast<char>('a' + random() % 26));
            static const char* const kBreaks[] = {"\n", "\r", "\r\n", "\n\r", "\r\r\n", "\n\n"};
            text += kBreaks[random() % 6];
        }
        texts.push_back(text);
        texts.push_back(text + "tail without a break");
    }
    texts.push_back(std::string(100000, 'z')); // one line, no break at all
    texts.push_back(std::string(5000, '\n'));  // only empty lines: marks far apart by lines
    return texts;
}

TEST(LineText, FindsEveryLine) {
    for (const TextForm form : kForms) {
        for (const std::string& text : sampleTexts()) {
            const HeldText held = heldAs(text, form);
            const LineText lines{ByteBuffer(held.bytes), 0, IndexPieces{}, form};
            EXPECT_EQ(linesOf(lines), expectedLines(text, form))
                << nameOf(form) << " text of " << text.size() << " bytes";
            EXPECT_EQ(lines.utf8Text(), held.utf8);
        }
    }
}

// A line asked for in part gives at least the bytes asked for, converting no more than two code
// units beyond,
// also where the part ends inside a surrogate pair; a lone surrogate is U+FFFD, an odd last byte
// no part of the text.
TEST(LineText, Utf16PrefixesAreTheLinesStart) {
    // A high surrogate before a pair is lone, whichever of the three a part ends after.
    const std::u16string units = u"ab\U0001F600\u00FCxyz" + std::u16string(1, char16_t{0xD800}) +
                                 u"q" + std::u16string(1, char16_t{0xD800}) +
                                 u"\U0001F600\r\n\U0001F600" + std::u16string(1, char16_t{0xDC00});
    const std::string line0 = "ab\xF0\x9F\x98\x80\xC3\xBCxyz\xEF\xBF\xBDq\xEF\xBF\xBD"
                              "\xF0\x9F\x98\x80";
    const std::string line1 = "\xF0\x9F\x98\x80\xEF\xBF\xBD";
    for (const TextForm form : {TextForm::Utf16LE, TextForm::Utf16BE}) {
        std::string bytes;
        for (const char16_t unit : units) {
            const auto high = static_cast<char>(unit >> 8);
            const auto low = static_cast<char>(unit & 0xFF);
            bytes += form == TextForm::Utf16BE ? high : low;
            bytes += form == TextForm::Utf16BE ? low : high;
        }
        bytes += '!';
        const LineText lines{ByteBuffer(bytes), 0, IndexPieces{}, form};
        ASSERT_EQ(lines.size(), 2U) << nameOf(form);
        EXPECT_EQ(lines.line(0), line0) << nameOf(form);
        EXPECT_EQ(lines.line(1), line1) << nameOf(form);
        for (std::size_t bytesAsked = 0; bytesAsked <= line0.size() + 1; ++bytesAsked) {
            std::string scratch;
            const std::string_view prefix = lines.linePrefix(0, bytesAsked, scratch);
            EXPECT_GE(prefix.size(), std::min(bytesAsked, line0.size())) << bytesAsked;
            EXPECT_LE(prefix.size(), 3 * (bytesAsked + 2)) << bytesAsked;
            EXPECT_TRUE(line0.starts_with(prefix)) << nameOf(form) << ", " << bytesAsked;
        }
        std::string scratch;
        EXPECT_EQ(lines.linePrefix(1, 2, scratch), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
        EXPECT_EQ(lines.utf8Text(), line0 + "\r\n" + line1);
    }
}

// Texts whose breaks fall on and around the index's 512-byte blocks and the pieces' seams: a CR
// as a block's last byte with its LF in the next block, runs of each kind of break, and lines
// longer than the 4 KiB between marks.
std::vector<std::string> seamTexts() {
    std::vector<std::string> texts;
    for (const std::size_t at : {510U, 511U, 512U, 1023U, 4095U, 4096U}) {
        for (const char* const lineBreak : {"\r\n", "\r", "\n", "\n\r", "\r\r"}) {
            std::string text;
            while (text.size() < 40000) {
                text.append(at - text.size() % 512 % at, 'q');
                text += lineBreak;
            }
            texts.push_back(text);
        }
    }
    for (const char* const lineBreak : {"\r\n", "\r", "\n"}) {
        std::string text;
        for (int k = 0; k < 20000; ++k) {
            text += lineBreak;
        }
        texts.push_back(text);
        texts.push_back("a" + text + "z");
    }
    std::string mixed;
    for (const std::size_t length : {0U, 9000U, 0U, 1U, 700U, 20000U, 3U, 0U, 511U, 5000U}) {
        mixed.append(length, 'm');
        mixed += "\r\n";
    }
    texts.push_back(mixed);
    return texts;
}

std::vector<LineMark> marksOf(const LineText& text) {
    return {text.marks().begin(), text.marks().end()};
}

// However many pieces the index is built in, on threads or one after the other, it is the index
// of the whole, mark for mark.
TEST(LineText, SameIndexForAnyNumberOfPieces) {
    std::vector<std::string> texts = sampleTexts();
    for (std::string& text : seamTexts()) {
        texts.push_back(std::move(text));
    }
    for (const TextForm form : kForms) {
        for (const std::string& text : texts) {
            const std::string bytes = heldAs(text, form).bytes;
            const LineText whole(ByteBuffer(bytes), 0, IndexPieces{1, false}, form);
            ASSERT_EQ(linesOf(whole), expectedLines(text, form))
                << nameOf(form) << " text of " << text.size() << " bytes";
            for (unsigned pieces = 2; pieces <= 8; ++pieces) {
                for (const bool onThreads : {false, true}) {
                    const LineText split(ByteBuffer(bytes), 0, IndexPieces{pieces, onThreads},
                                         form);
                    EXPECT_EQ(split.size(), whole.size());
                    EXPECT_EQ(marksOf(split), marksOf(whole))
                        << nameOf(form) << " text of " << text.size() << " bytes in " << pieces
                        << " pieces" << (onThreads ? " on threads" : "");
                }
            }
        }
    }
}

// A text of dense lines has many marks (here 300,000, one in each 512-byte block), joined into
// the index by whichever thread finishes a piece, in the order of the text while the pieces
// finish in any order: the same index as on one thread.
TEST(LineText, SameIndexWhenJoinedOnThreads) {
    const std::string unit = "ab\ncd\r\nx\r\n\r";
    std::string text;
    text.reserve(300'000 * 512 + unit.size());
    while (text.size() < 300'000 * 512) {
        text += unit;
    }
    const LineText whole(ByteBuffer(text), 0, IndexPieces{1, false});
    const LineText split(ByteBuffer(text), 0, IndexPieces{8, true});
    EXPECT_GE(whole.marks().size(), 300'000U);
    EXPECT_EQ(split.size(), whole.size());
    EXPECT_TRUE(marksOf(split) == marksOf(whole));
}

// The index keeps its promise: the lines from one mark to the next start within 4 KiB of the
// mark and number at most 729, so that finding any line scans little.
TEST(LineText, MarksAreCloseEnough) {
    std::vector<std::string> texts = sampleTexts();
    for (std::string& text : seamTexts()) {
        texts.push_back(std::move(text));
    }
    for (const std::string& text : texts) {
        const LineText lines{ByteBuffer(text)};
        const std::vector<LineMark> marks = marksOf(lines);
        ASSERT_FALSE(marks.empty());
        EXPECT_EQ(marks.front().line, 0U);
        EXPECT_EQ(marks.back().line, lines.size());
        EXPECT_EQ(marks.back().offset, text.size());
        for (std::size_t k = 1; k < marks.size(); ++k) {
            ASSERT_GT(marks[k].line, marks[k - 1].line);
            EXPECT_LE(marks[k].line - marks[k - 1].line, 730U) << "mark " << k;
            if (marks[k].line - marks[k - 1].line > 1) {
                std::string scratch;
                const std::string_view last = lines.linePrefix(marks[k].line - 1, 0, scratch);
                const auto lastStart = static_cast<std::size_t>(last.data() - lines.held().data());
                EXPECT_LT(lastStart - marks[k - 1].offset, 4096U + 512U) << "mark " << k;
            }
        }
    }
}

// A text indexed while it arrives, in parts of any size and with its buffer moved between
// them, gets the index of the whole.
TEST(LineText, IndexedWhileItArrives) {
    std::mt19937 random(31);
    for (const TextForm form : kForms) {
        const std::size_t unit = unitBytes(form);
        for (const std::string& seamText : seamTexts()) {
            const std::string text = heldAs(seamText, form).bytes;
            const LineText whole(ByteBuffer(text), 0, IndexPieces{1, false}, form);
            for (const unsigned helpers : {0U, 1U, 3U}) {
                ByteBuffer buffer;
                buffer.reserve(64);
                LineIndexer indexer(helpers, 512, 0, form);
                std::size_t at = 0;
                while (at < text.size()) {
                    const std::size_t part =
                        std::min<std::size_t>(1 + random() % 3000, text.size() - at);
                    if (buffer.capacity() < at + part) {
                        indexer.hold();
                        buffer.reserve(2 * (at + part));
                    }
                    buffer.append(text.data() + at, part);
                    at += part;
                    // Only whole code units have arrived.
                    indexer.grew(buffer.data(), buffer.size() / unit * unit);
                }
                LineIndex index = indexer.finish(buffer.data(), buffer.size());
                const LineText lines(std::move(buffer), 0, std::move(index), form);
                EXPECT_EQ(marksOf(lines), marksOf(whole))
                    << nameOf(form) << " text of " << text.size() << " bytes, " << helpers
                    << " helpers";
                EXPECT_EQ(linesOf(lines), expectedLines(seamText, form));
            }
        }
    }
}

// Every way of counting a block's breaks that this processor has (SSE2, AVX2) counts as the
// byte-by-byte way does: blocks of CR, LF and other bytes in every density, a CR last with an
// LF after the block or not.
TEST(LineText, VectorCountsAreByteCounts) {
    std::mt19937 random(512);
    for (const TextForm form : kForms) {
        // In UTF-16, a break is a CR or LF byte next to a zero byte, on either side.
        const std::size_t last = form == TextForm::Utf8 ? 511 : 510;
        for (int round = 0; round < 2000; ++round) {
            std::string block(514, 'x');
            const auto density = static_cast<unsigned>(random() % 100);
            for (char& c : block) {
                const auto pick = static_cast<unsigned>(random() % 100);
                c = pick >= density ? static_cast<char>('A' + pick % 26)
                    : pick % 4 == 0 ? '\r'
                    : pick % 4 == 1 ? '\n'
                    : pick % 4 == 2 ? '\0'
                                    : static_cast<char>(pick % 2 == 0 ? '\x0D' ^ 1 : '\x8D');
            }
            if (round % 4 == 0) {
                // A CR last, with an LF after the block or not.
                const std::string cr = heldAs("\r", form).bytes;
                const std::string after = heldAs(round % 8 == 0 ? "\n" : "y", form).bytes;
                block.replace(last, cr.size(), cr);
                block.replace(512, after.size(), after);
            }
            const std::vector<unsigned> counts = countBlockEveryWay(block.data(), form);
            for (std::size_t way = 1; way < counts.size(); ++way) {
                ASSERT_EQ(counts[way], counts[0])
                    << nameOf(form) << ", way " << way << ", round " << round;
            }
        }
    }
}

// Memory running out while the text is indexed on threads (every allocation of the index's
// marks fails, on whichever thread) unwinds cleanly: the threads are joined, and the read-in
// reports the system's words for it.
TEST(LineText, OutOfMemoryWhileIndexingOnThreads) {
    std::string text;
    while (text.size() < (std::size_t{40} << 20)) {
        text += "a line of the text\n";
    }
    {
        const FailMarkAllocationsOnThisThread failing;
        EXPECT_THROW(LineText(ByteBuffer(text), 0, IndexPieces{4, true}), std::bad_alloc);
        const std::size_t piece = std::size_t{1} << 20;
        MemorySource source(text, std::span(&piece, 1));
        try {
            (void)readEntryText(source);
            ADD_FAILURE() << "the read-in ran out of memory but gave the lines";
        } catch (const ReadError& e) {
            EXPECT_NE(std::string(e.what()).find(outOfMemoryDescription()), std::string::npos)
                << e.what();
        }
    }
    // And with memory again, the same text reads in.
    MemorySource source(text);
    EXPECT_EQ(readEntryText(source).size(), text.size() / 19);
}

// Lines read one after the other are the lines, from the first or from any other on, in texts
// whose breaks (CR LF among them) fall anywhere, and in lines given one by one.
TEST(LineText, ReaderReadsTheLines) {
    std::vector<LineText> texts;
    for (const TextForm form : kForms) {
        for (const std::string& text : sampleTexts()) {
            texts.emplace_back(ByteBuffer(heldAs(text, form).bytes), 0, IndexPieces{}, form);
        }
    }
    texts.push_back(LineText::fromLines(Lines{"a\nb", "\r", "", "x\r\n", "\ny"}));
    for (const LineText& lines : texts) {
        const Lines expected = linesOf(lines);
        for (const std::size_t first : {std::size_t{0}, expected.size() / 3, expected.size() - 1}) {
            if (first >= expected.size()) {
                continue;
            }
            LineText::Reader reader(lines, first);
            Lines read;
            for (std::size_t i = first; i < expected.size(); ++i) {
                read.emplace_back(reader.next());
            }
            EXPECT_EQ(read,
                      Lines(expected.begin() + static_cast<std::ptrdiff_t>(first), expected.end()))
                << nameOf(lines.form()) << " text of " << lines.held().size()
                << " bytes, from line " << first;
        }
    }
}

TEST(LineText, OffsetSkipsAMark) {
    const LineText lines(ByteBuffer("\xEF\xBB\xBF"
                                    "A\r\nB"),
                         3);
    EXPECT_EQ(linesOf(lines), (Lines{"A", "B"}));
}

// Lines given one by one are kept as given: a CR or LF byte inside one (an entry may hold
// either) is part of the line, not a break.
TEST(LineText, FromLines) {
    const Lines cases[] = {
        {"b", "", "a"},
        {"a\nb", "\r", "\r\n", "", "x\r", "\ny", "\n\r"},
        {"", "", ""},
        {"\n"},
    };
    for (const Lines& given : cases) {
        const LineText lines = LineText::fromLines(given);
        EXPECT_EQ(lines.size(), given.size());
        EXPECT_EQ(linesOf(lines), given);
    }
    EXPECT_TRUE(LineText::fromLines({}).empty());
}

} // namespace
} // namespace vantrel
