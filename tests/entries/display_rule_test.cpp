// The list display rule: what a list shows for a line's bytes, and what it gives back.
#include "entries/display_rule.h"
#include "entries/text_encoding.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace vantrel {
namespace {

using namespace std::string_literals;

struct DisplayCase {
    const char* name;
    std::string line;
    std::u16string shown;
    std::string readBack;
};

class Display : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(Display, ShowsAndGivesBack) {
    const DisplayCase& c = GetParam();
    EXPECT_EQ(shownText(c.line), c.shown);
    EXPECT_EQ(readBack(c.line), c.readBack);
    // What comes back shows the same again, and comes back unchanged.
    EXPECT_EQ(shownText(c.readBack), c.shown);
    EXPECT_EQ(readBack(c.readBack), c.readBack);
    for (const std::size_t n : {0U, 1U, 2U, 5U, 50U}) {
        EXPECT_EQ(readBackPrefix(c.line, n), c.readBack.substr(0, n)) << "first " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Display,
    ::testing::Values(
        DisplayCase{"Empty", "", u"", ""}, DisplayCase{"Ascii", " Anna ", u" Anna ", " Anna "},
        DisplayCase{"TabsStay", "\ta\t", u"\ta\t", "\ta\t"},
        DisplayCase{"Umlaut", "J\xC3\xBCrgen", u"J\u00FCrgen", "J\xC3\xBCrgen"},
        DisplayCase{"Euro", "\xE2\x82\xAC", u"\u20AC", "\xE2\x82\xAC"},
        DisplayCase{"FourByteIsSurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600",
                    "\xF0\x9F\x98\x80"},
        DisplayCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        // Code point 0 ends what is shown, and nothing after it comes back.
        DisplayCase{"ZeroByteEnds", "a\0b"s, u"a", "a"},
        DisplayCase{"LeadingZero", "\0A"s, u"", ""},
        DisplayCase{"OverlongZeroEnds",
                    "a\xC0\x80"
                    "b",
                    u"a", "a"},
        DisplayCase{"OverlongZeroThreeBytes",
                    "a\xE0\x80\x80"
                    "b",
                    u"a", "a"},
        // Overlong two- and three-byte forms decode like any other and come back short.
        DisplayCase{"OverlongA", "\xC1\x81", u"A", "A"},
        DisplayCase{"OverlongThreeByte", "\xE0\x81\x81", u"A", "A"},
        // Windows-1252 text: an invalid sequence shows as "?".
        DisplayCase{"Cp1252Mueller", "M\xFCller", u"M?ller", "M?ller"},
        // ...unless the line ends before the sequence's pattern is complete.
        DisplayCase{"Cp1252BaerCutShort", "B\xE4r", u"B", "B"},
        DisplayCase{"Cp1252GoeCutShort", "G\xF6", u"G", "G"},
        DisplayCase{"StrayContinuationCutShort",
                    "ab\x80"
                    "cd",
                    u"ab", "ab"},
        DisplayCase{"StrayContinuation",
                    "ab\x80"
                    "cde",
                    u"ab?cde", "ab?cde"},
        DisplayCase{"StrayContinuationsPassedOver",
                    "\x80\x80\x80\x80"
                    "x",
                    u"?x", "?x"},
        DisplayCase{"SurrogateForm",
                    "\xED\xA0\x80"
                    "x",
                    u"?x", "?x"},
        DisplayCase{"TwoByteLeadWithoutContinuation",
                    "\xC3"
                    "A",
                    u"?A", "?A"},
        // A two-byte lead passes over nothing: the next lead starts afresh.
        DisplayCase{"TwoByteLeadThenUmlaut", "\xC3\xC3\xBC", u"?\u00FC", "?\xC3\xBC"},
        DisplayCase{"ThreeByteLeadPassesOverOne",
                    "\xE2\x82"
                    "ab",
                    u"?ab", "?ab"},
        DisplayCase{"F0WithLowSecondByte",
                    "\xF0\x8F\xBF\xBF"
                    "z",
                    u"?z", "?z"},
        DisplayCase{"AboveUnicode",
                    "\xF4\x90\x80\x80"
                    "z",
                    u"?z", "?z"},
        DisplayCase{"F8IsNeverALead",
                    "\xF8\x88\x80\x80"
                    "z",
                    u"?z", "?z"},
        DisplayCase{"FFPassesOverThree", "\xFF\x80\x80\x80\x80xyz", u"??xyz", "??xyz"},
        // A cut at 50 bytes inside a character hides that character only.
        DisplayCase{"CutUmlaut", std::string(49, 'x') + "\xC3", std::u16string(49, u'x'),
                    std::string(49, 'x')},
        DisplayCase{"CutEuro", std::string(48, 'x') + "\xE2\x82", std::u16string(48, u'x'),
                    std::string(48, 'x')}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Display, PrefixOfALongLineNeedsOnlyItsStart) {
    // Overlong forms and "?" take up to four bytes for one byte that comes back: the prefix must
    // still come from far enough into the line.
    std::string line;
    for (int i = 0; i < 30; ++i) {
        line += "\xE0\x81\x81"      // A in three bytes
                "\xF8\x80\x80\x80"; // "?" that passes over three bytes
    }
    line += std::string(1000, 'z');
    ASSERT_EQ(readBack(line).substr(0, 60), readBackPrefix(line, 60));
    EXPECT_EQ(readBackPrefix(line, 60).size(), 60U);
    EXPECT_EQ(readBackPrefix("short", 50), "short");
}

// A line held as UTF-16 shows straight from its units what its UTF-8 shows, cut anywhere.
TEST(Display, Utf16LinesShowWhatTheirUtf8Shows) {
    const std::u16string lines[] = {
        u"",
        u"Anna",
        u"J\u00FCrgen \u20AC \u007F\u0080\u07FF\u0800\uFFFF",
        u"\U0001F600x\U0010FFFF",
        std::u16string(u"a\0b", 3),
        u"a\xD800x",      // a lone high surrogate
        u"a\xDC00x",      // a lone low one
        u"\xDC00\xD800x", // the two, the wrong way round
        u"ab\xD83D",      // a high surrogate at the end
        u"\uFFFD\uFEFFz",
    };
    for (const std::u16string& line : lines) {
        for (const bool bigEndian : {false, true}) {
            std::string units;
            for (const char16_t unit : line) {
                const auto high = static_cast<char>(unit >> 8);
                const auto low = static_cast<char>(unit & 0xFF);
                units += bigEndian ? std::string{high, low} : std::string{low, high};
            }
            std::string utf8(3 * line.size() + 8, '\0');
            utf8.resize(utf16ToUtf8(units, bigEndian, utf8.data()));
            for (std::size_t cut = 0; cut <= utf8.size() + 1; ++cut) {
                EXPECT_EQ(shownTextOfUtf16(units, bigEndian, cut),
                          shownText(std::string_view(utf8).substr(0, cut)))
                    << "UTF-8 " << ::testing::PrintToString(utf8) << " cut at " << cut;
            }
            EXPECT_EQ(shownTextOfUtf16(units, bigEndian, std::string::npos), shownText(utf8));
        }
    }
}

TEST(Display, AppendAddsToWhatIsThere) {
    std::u16string out = u">";
    appendShownText("a\xC3\xBC", out);
    EXPECT_EQ(out, u">a\u00FC");
}

} // namespace
} // namespace vantrel
