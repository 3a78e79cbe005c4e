// Line splitting through the sparse index: every line is found again, whether the index was
// built in one go or while the text arrived in pieces, for short, empty and very long lines.
#include "entries/line_text.h"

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
    for (const std::string& text : sampleTexts()) {
        const LineText lines{ByteBuffer(text)};
        EXPECT_EQ(linesOf(lines), referenceSplit(text)) << "text of " << text.size() << " bytes";
        EXPECT_EQ(lines.text(), text);
    }
}

TEST(LineText, IndexedInHalvesIsTheSame) {
    for (const IndexSplit split : {IndexSplit::HalvesOnTwoThreads, IndexSplit::HalvesOnOneThread}) {
        for (const std::string& text : sampleTexts()) {
            const LineText lines(ByteBuffer(text), 0, split);
            EXPECT_EQ(linesOf(lines), referenceSplit(text))
                << "text of " << text.size() << " bytes, split " << static_cast<int>(split);
        }
    }
}

// Lines read one after the other are the lines, from the first or from any other on, in texts
// whose breaks (CR LF among them) fall anywhere, and in lines given one by one.
TEST(LineText, ReaderReadsTheLines) {
    std::vector<LineText> texts;
    for (const std::string& text : sampleTexts()) {
        texts.emplace_back(ByteBuffer(text));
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
                << "text of " << lines.text().size() << " bytes, from line " << first;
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
