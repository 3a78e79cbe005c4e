// The entry table: store cuts at 50 bytes, fetch and copy are exact, compare is unsigned byte
// order with a prefix first.
#include "entries/entry_table.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace vantrel {
namespace {

using namespace std::string_literals;

// Reads the global table and count rather than fresh ones, so it holds only while no test that ran
// earlier in the same process has changed them.
TEST(EntryTable, StartsEmptyWithCountZero) {
    EXPECT_EQ(Zeilenzahl, 0);
    for (std::int32_t i = 1; i <= EntryTable::kCapacity; ++i) {
        EXPECT_EQ(Vantrel_Namen[i].fetch(), "") << "entry " << i;
    }
}

// 0 and 11 are the direct neighbours of the valid range. The casts drop the results, since only
// the exception matters.
TEST(EntryTable, IndexesOutsideOneToTenAreRefused) {
    EntryTable table;
    EXPECT_THROW((void)table[0], std::out_of_range);
    EXPECT_THROW((void)table[11], std::out_of_range);
    EXPECT_THROW((void)table[-1], std::out_of_range);
    EXPECT_NO_THROW((void)table[10]);
}

struct StoreCase {
    const char* name;
    std::string input;
    // The expected content, whose size is also the expected length.
    std::string stored;
};

class Store : public ::testing::TestWithParam<StoreCase> {};

// The entry is filled with 44 bytes beforehand, so a store that left old bytes in view would show
// up in the rows with short input.
TEST_P(Store, KeepsTheFirstFiftyBytes) {
    Entry entry("previous content that must not shine through"s);
    entry.store(GetParam().input);
    EXPECT_EQ(entry.fetch(), GetParam().stored);
    EXPECT_EQ(entry.length(), GetParam().stored.size());
}

// With 48 bytes in front, a two-byte character ends exactly at byte 50 and stays whole. With 49 in
// front it would end at byte 51, so its second byte is cut off.
const std::string k48(48, 'a');
const std::string k49(49, 'b');

// The zero-byte row needs the s suffix: a plain literal turned into a std::string would end at the
// zero and test only "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, Store,
    ::testing::Values(StoreCase{"Empty", "", ""},
                      StoreCase{"Exactly50", std::string(50, 'x'), std::string(50, 'x')},
                      StoreCase{"Of51", std::string(50, 'x') + "y", std::string(50, 'x')},
                      StoreCase{"Of300", std::string(300, 'z'), std::string(50, 'z')},
                      // A character that straddles the cut keeps its leading byte only.
                      StoreCase{"CutInsideUmlaut", k49 + "\xC3\xBC", k49 + "\xC3"},
                      StoreCase{"UmlautEndsAtFifty", k48 + "\xC3\xBC", k48 + "\xC3\xBC"},
                      StoreCase{"ZeroByteIsContent", "a\0b"s, "a\0b"s}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Entry, ShorterStoreLeavesNoTrace) {
    Entry entry("Annabel"s);
    entry.store("Anna");
    EXPECT_EQ(entry.fetch(), "Anna");
    // Compares with an entry that never held more than "Anna", so leftovers of "bel" must not
    // count in a comparison either.
    EXPECT_EQ(compare(entry, Entry("Anna"s)), 0);
}

// The source is the first argument, the destination the second. The destination first grows from 9
// bytes to 50 and then shrinks to none, so the length must be copied along with the bytes.
TEST(Entry, CopyGivesAnIdenticalEntryAndLeavesTheSource) {
    const Entry full(std::string(50, 'q'));
    Entry destination("something"s);
    copy(full, destination);
    EXPECT_EQ(destination.fetch(), std::string(50, 'q'));
    EXPECT_EQ(full.fetch(), std::string(50, 'q'));

    const Entry empty;
    copy(empty, destination);
    EXPECT_EQ(destination.fetch(), "");
    EXPECT_EQ(destination.length(), 0);
}

struct CompareCase {
    const char* name;
    std::string left;
    std::string right;
    // The exact value, not just its sign: -1 when left comes first, 0 when the entries are equal,
    // 1 when right comes first.
    std::int32_t result;
};

class Compare : public ::testing::TestWithParam<CompareCase> {};

// Swapping the sides must negate the result, so each row checks both directions, and equal entries
// give 0 both ways.
TEST_P(Compare, GivesTheResultAndItsNegativeWhenSwapped) {
    const Entry left(GetParam().left);
    const Entry right(GetParam().right);
    EXPECT_EQ(compare(left, right), GetParam().result);
    EXPECT_EQ(compare(right, left), -GetParam().result);
}

// The first differing byte decides, and length counts only when one side is a prefix of the other.
// "10" comes before "9" because 31 hex is below 39 hex, whatever the numbers say. The umlaut rows
// need unsigned bytes: C3 is 195 and follows z at 122, but as a signed char it would be negative
// and come before every ASCII letter.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, Compare,
    ::testing::Values(CompareCase{"UpperBeforeLower", "Zebra", "apple", -1},
                      CompareCase{"LowerAfterUpper", "abc", "ABC", 1},
                      CompareCase{"DigitBeforeLetter", "9", "A", -1},
                      CompareCase{"DigitsAreNotNumbers", "10", "9", -1},
                      CompareCase{"PrefixFirst", "Anna", "Annabel", -1},
                      CompareCase{"LongerAfterPrefix", "Annabel", "Anna", 1},
                      CompareCase{"Equal", "Anna", "Anna", 0},
                      CompareCase{"ThirdByte", "Meier", "Meyer", -1},
                      CompareCase{"UmlautAfterAscii", "M\xC3\xBCller", "Mzyk", 1},
                      CompareCase{"UmlautAfterZ", "\xC3\x84rger", "Zorn", 1},
                      CompareCase{"SecondByteOfUmlaut", "\xC3\x84rger",
                                  "\xC3\xBC"
                                  "ber",
                                  -1},
                      CompareCase{"SharpS",
                                  "Stra\xC3\x9F"
                                  "e",
                                  "Strasse", 1},
                      CompareCase{"EmptyBeforeBlank", "", " ", -1},
                      CompareCase{"TrailingBlank", "Abc ", "Abc", 1},
                      CompareCase{"BothEmpty", "", "", 0},
                      CompareCase{"ZeroBelowEveryByte", "a\0"s, "a\x01", -1},
                      CompareCase{"ByteFFIsHighest", "\xFF", "\xC3\xBC", 1},
                      // Only the first 50 bytes exist: these two are equal entries.
                      CompareCase{"EqualInFirstFifty", std::string(50, 'k') + "1",
                                  std::string(50, 'k') + "2", 0}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace vantrel
