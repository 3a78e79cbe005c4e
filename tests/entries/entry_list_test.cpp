// Storing the left list's lines into the table, and the exchange sort with its output.
#include "entries/entry_list.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using Lines = std::vector<std::string>;

// Fills a fresh table the way the read-in does and remembers which lines were read back.
struct Filled {
    EntryTable table;
    // Starts at -1, which no test expects, so a read-in that leaves the count unset is noticed
    // even when there are no lines to store.
    std::int32_t count = -1;
    // Zero-based, in the order in which the lines were asked for. The table counts from 1, so
    // position 0 lands in table[1].
    std::vector<std::int32_t> positionsRead;

    explicit Filled(const Lines& lines) {
        // The callback holds the lines by reference and the tests pass temporary lists, so it may
        // run only while this constructor does. A position past the end makes at() throw instead
        // of reading stray memory.
        storeLines(table, count, static_cast<std::int32_t>(lines.size()),
                   [this, &lines](std::int32_t position) {
                       positionsRead.push_back(position);
                       return lines.at(static_cast<std::size_t>(position));
                   });
    }
};

Lines many(int n) {
    Lines lines;
    for (int i = n; i >= 1; --i) {
        lines.push_back("line " + std::to_string(100 + i));
    }
    return lines;
}

TEST(StoreLines, StoresEachLineIntoTheEntryOfTheSamePosition) {
    Filled f({"b", "a", "c"});
    EXPECT_EQ(f.count, 3);
    EXPECT_EQ(outputLines(f.table, f.count), (Lines{"b", "a", "c"}));
}

TEST(StoreLines, NoLinesGiveCountZeroAndKeepTheEntries) {
    Filled f({"x", "y"});
    // The table already holds two entries and a count of 2, so this call shows that the count is
    // reset while the entries stay.
    storeLines(f.table, f.count, 0, [](std::int32_t) -> std::string {
        ADD_FAILURE() << "no line may be read";
        return {};
    });
    EXPECT_EQ(f.count, 0);
    EXPECT_EQ(f.table[1].fetch(), "x");
    EXPECT_EQ(f.table[2].fetch(), "y");
}

TEST(StoreLines, MoreThanTenLinesKeepTheFullCountButStoreTen) {
    Filled f(many(12));
    EXPECT_EQ(f.count, 12);
    EXPECT_EQ(f.positionsRead, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The tenth line of many(12) is made with i = 3.
    EXPECT_EQ(f.table[10].fetch(), "line 103");
    EXPECT_EQ(outputLines(f.table, f.count).size(), 10U);
}

struct SortCase {
    const char* name;
    Lines entries;
    // What outputLines shows after the sort: at most ten lines, each cut to 50 bytes, even where
    // the entries above are more or longer.
    Lines sorted;
    // Depends on the number of entries n alone, not on their order: n * (n - 1) / 2, so 6 for four
    // entries and 45 for ten.
    std::int32_t comparisons;
    // In these rows, the number of pairs that start in the wrong order. In c, a, b the c stands
    // before both a and b, which makes 2.
    std::int32_t exchanges;
};

class Sort : public ::testing::TestWithParam<SortCase> {};

TEST_P(Sort, OrdersInPlaceWithTheExpectedWork) {
    const SortCase& c = GetParam();
    Filled f(c.entries);
    const SortCounts counts = sortEntries(f.table, f.count);
    EXPECT_EQ(outputLines(f.table, f.count), c.sorted);
    EXPECT_EQ(counts.comparisons, c.comparisons);
    EXPECT_EQ(counts.exchanges, c.exchanges);
    // With twelve lines the count is still 12 here, although only ten entries were sorted.
    EXPECT_EQ(f.count, static_cast<std::int32_t>(c.entries.size())) << "the count stays";

    // A second sort finds the table in order.
    const SortCounts again = sortEntries(f.table, f.count);
    EXPECT_EQ(again.exchanges, 0);
    EXPECT_EQ(outputLines(f.table, f.count), c.sorted);
}

// The literal for the sixth name is split because a hex escape takes in every hex digit that
// follows, and the b and e of "ber" are such digits.
const Lines kTen = {"Zorn",
                    "apfel",
                    "\xC3\x84rger",
                    "10",
                    "Anna",
                    "\xC3\xBC"
                    "ber",
                    "9",
                    "Apfel",
                    "Annabel",
                    "m\xC3\xBCller"};
// Digits come first, then capitals, then small letters, then the names that begin with byte C3.
// Those two are decided by their second byte, 84 before BC.
const Lines kTenSorted = {"10",
                          "9",
                          "Anna",
                          "Annabel",
                          "Apfel",
                          "Zorn",
                          "apfel",
                          "m\xC3\xBCller",
                          "\xC3\x84rger",
                          "\xC3\xBC"
                          "ber"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Sort,
    ::testing::Values(SortCase{"None", {}, {}, 0, 0}, SortCase{"One", {"x"}, {"x"}, 0, 0},
                      SortCase{"TwoInOrder", {"a", "b"}, {"a", "b"}, 1, 0},
                      SortCase{"TwoSwapped", {"b", "a"}, {"a", "b"}, 1, 1},
                      SortCase{"ThreeWorked", {"c", "a", "b"}, {"a", "b", "c"}, 3, 2},
                      SortCase{"MixedCase", {"b", "B", "a", "A"}, {"A", "B", "a", "b"}, 6, 5},
                      SortCase{"Prefix", {"Annabel", "Anna"}, {"Anna", "Annabel"}, 1, 1},
                      SortCase{"EmptyComesFirst", {"x", "", "a"}, {"", "a", "x"}, 3, 2},
                      SortCase{"TenWorked", kTen, kTenSorted, 45, 22},
                      SortCase{"TenEqual", Lines(10, "same"), Lines(10, "same"), 45, 0},
                      SortCase{"TenAscending", kTenSorted, kTenSorted, 45, 0},
                      SortCase{"TenDescending",
                               {"j", "i", "h", "g", "f", "e", "d", "c", "b", "a"},
                               {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
                               45,
                               45},
                      // Equal in their first 50 bytes: equal entries, never exchanged.
                      SortCase{"EqualAfterTheCut",
                               {std::string(50, 'k') + "2", std::string(50, 'k') + "1"},
                               {std::string(50, 'k'), std::string(50, 'k')},
                               1,
                               0},
                      // Only the first ten lines are entries; the rest never take part.
                      SortCase{"TwelveLinesSortTen",
                               many(12),
                               {"line 103", "line 104", "line 105", "line 106", "line 107",
                                "line 108", "line 109", "line 110", "line 111", "line 112"},
                               45,
                               45}),
    [](const auto& row) { return std::string(row.param.name); });

// A negative count is treated like zero: b and a are out of order, yet nothing is compared or
// moved.
TEST(Sort, NegativeCountSortsAndShowsNothing) {
    EntryTable table;
    table[1].store("b");
    table[2].store("a");
    EXPECT_EQ(sortEntries(table, -3).comparisons, 0);
    EXPECT_TRUE(outputLines(table, -3).empty());
    EXPECT_EQ(table[1].fetch(), "b");
}

} // namespace
} // namespace vantrel
