// Fuzz target: the read-in's storing of lines into the entry table, the exchange sort and its
// output lines. The input is split into lines at LF; the table is filled once with the lines as
// the list gives them back (readBack) and once with the raw lines, whose bytes may be anything.
#include "entries/display_rule.h"
#include "entries/entry_list.h"
#include "entries/entry_table.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vantrel;
using namespace vantrel::fuzz;

using Lines = std::vector<std::string>;

// Unsigned byte order, a proper prefix first, written out byte by byte.
int byteOrder(std::string_view a, std::string_view b) {
    // byteAt widens each byte to unsigned, so 80 hex sorts above 7F even where plain char is
    // signed.
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
        if (byteAt(a, k) != byteAt(b, k)) {
            return byteAt(a, k) < byteAt(b, k) ? -1 : 1;
        }
    }
    // Reached when one text is a prefix of the other or both are equal: "ab" against "abc" gives
    // -1. The results are exactly -1, 0 and 1 because checkTable tests compare() for equality with
    // them.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// An LF ends a line rather than separating two, so "a\n" gives one line, "a\n\nb" gives "a", ""
// and "b", and empty input gives none. A CR stays in its line.
Lines splitAtLf(std::string_view bytes) {
    Lines lines;
    std::size_t from = 0;
    while (from < bytes.size()) {
        // Without a further LF, find gives npos, the largest size_t, and min turns that into the
        // end of the input. The last line then needs no LF, and `from` ends past the size, which
        // stops the loop.
        const std::size_t end = std::min(bytes.find('\n', from), bytes.size());
        lines.emplace_back(bytes.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// The text differs for each index, so an entry that was overwritten or swapped with another filler
// is noticed.
std::string entryName(std::int32_t index) {
    return "entry " + std::to_string(index) + " of an earlier read-in";
}

std::string describe(const Lines& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += "  " + hex(line) + "\n";
    }
    return out;
}

// Runs store, compare, sort and output on one table, each stage checked against the state the
// previous one left. `through` turns a line into the text to be stored; it is called again for the
// expected value, so it must give the same result each time.
template <typename Through>
void checkTable(const Lines& lines, Through&& through, const char* how) {
    // Built only when a check fails, so passing inputs don't pay for the hex dump.
    const auto input = [&] {
        return std::string(how) + ", lines:\n" + describe(lines);
    };
    const auto lineCount = static_cast<std::int32_t>(lines.size());
    // The number of entries in use. With 12 lines the count stays 12 but n is 10, and the loops
    // below must use n to stay inside the table.
    const std::int32_t n = std::min(lineCount, EntryTable::kCapacity);

    EntryTable table;
    for (std::int32_t k = 1; k <= EntryTable::kCapacity; ++k) {
        table[k].store(entryName(k));
    }
    // No list has -1 lines, so a storeLines that left the count unset would fail the check below.
    std::int32_t count = -1;
    std::vector<std::int32_t> positionsRead;
    storeLines(table, count, lineCount, [&](std::int32_t position) {
        // This must come before the line is fetched, since a position outside the list would index
        // past the vector.
        check(position >= 0 && position < lineCount, "only lines of the list are read", input);
        positionsRead.push_back(position);
        return through(lines[static_cast<std::size_t>(position)]);
    });
    check(count == lineCount, "the count is the number of lines", input);
    std::vector<std::int32_t> firstPositions(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) {
        firstPositions[static_cast<std::size_t>(k)] = k;
    }
    check(positionsRead == firstPositions, "lines 1 to min(count, 10) are read once, in order",
          input);

    Lines stored;
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::string_view entry = table[k].bytes();
        const std::string wanted = through(lines[static_cast<std::size_t>(k - 1)]);
        const auto detail = [&] {
            return input() + "entry " + std::to_string(k) + ": " + hex(entry);
        };
        check(entry.size() <= Entry::kMaxBytes && table[k].length() == entry.size(),
              "an entry holds at most 50 bytes", detail);
        check(entry.size() == std::min(wanted.size(), Entry::kMaxBytes) &&
                  std::string_view(wanted).starts_with(entry),
              "an entry is the first 50 bytes of its line as read back", detail);
        check(table[k].fetch() == entry, "fetch gives the entry's bytes", detail);
        // A copy, because `entry` is only a view and the sort below rewrites the table.
        stored.emplace_back(entry);
    }
    const auto checkUntouched = [&](const char* when) {
        for (std::int32_t k = n + 1; k <= EntryTable::kCapacity; ++k) {
            check(table[k].fetch() == entryName(k), when, [&] {
                return input() + "entry " + std::to_string(k) + ": " + hex(table[k].bytes());
            });
        }
    };
    checkUntouched("entries above the count keep what they held after storing");

    for (std::int32_t i = 1; i <= n; ++i) {
        for (std::int32_t j = 1; j <= n; ++j) {
            // The pairs include i == j, where the antisymmetry check forces the result to be 0.
            const std::int32_t ij = compare(table[i], table[j]);
            const auto detail = [&] {
                return input() + "entries " + hex(table[i].bytes()) + " and " +
                       hex(table[j].bytes()) + " compare " + std::to_string(ij);
            };
            check(ij == byteOrder(table[i].bytes(), table[j].bytes()),
                  "compare is unsigned byte order, a proper prefix first", detail);
            check(ij == -compare(table[j], table[i]), "compare is antisymmetric", detail);
        }
    }

    const SortCounts first = sortEntries(table, count);
    // Ten entries make 10 * 9 / 2 = 45 pairs; none or one makes 0.
    const std::int32_t pairs = n * (n - 1) / 2;
    check(first.comparisons == pairs, "the sort compares each pair once",
          [&] { return input() + "comparisons " + std::to_string(first.comparisons); });
    check(first.exchanges >= 0 && first.exchanges <= first.comparisons,
          "at most one exchange per comparison", input);
    Lines sorted;
    for (std::int32_t k = 1; k <= n; ++k) {
        sorted.emplace_back(table[k].bytes());
    }
    Lines expected = stored;
    // Entries that compare equal have identical bytes, so it doesn't matter that std::sort is not
    // stable.
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return byteOrder(a, b) < 0; });
    check(sorted == expected, "the sorted entries are the stored ones in ascending order",
          [&] { return input() + "sorted:\n" + describe(sorted); });
    for (std::int32_t k = 1; k < n; ++k) {
        check(compare(table[k], table[k + 1]) <= 0, "each entry compares at most the next",
              [&] { return input() + "sorted:\n" + describe(sorted); });
    }
    checkUntouched("the sort leaves the entries above the count alone");
    check(outputLines(table, count) == sorted, "the output lines are the sorted entries",
          [&] { return input() + "sorted:\n" + describe(sorted); });

    // Sorting again must still make every comparison, since the sort is expected not to stop early
    // on ordered entries.
    const SortCounts second = sortEntries(table, count);
    check(second.exchanges == 0 && second.comparisons == pairs,
          "sorting sorted entries exchanges nothing",
          [&] { return input() + "exchanges " + std::to_string(second.exchanges); });
    check(outputLines(table, count) == sorted, "a second sort keeps the order", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Lines lines = splitAtLf(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto throughTheList = [](std::string_view line) {
        return readBack(line);
    };
    const auto rawBytes = [](std::string_view line) {
        return std::string(line);
    };
    // Each call fills a table of its own, so nothing carries over from one run to the other.
    checkTable(lines, throughTheList, "through the list");
    checkTable(lines, rawBytes, "raw bytes");
    return 0;
}
