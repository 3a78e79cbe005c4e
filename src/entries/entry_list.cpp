// Storing lines into the entry table, the exchange sort and its output.
#include "entries/entry_list.h"

#include <algorithm>

namespace vantrel {

// Storing, sorting and output each clamp the caller's count before touching the shared table, so a
// negative count reaches no entry and 25 stops at entry 10.
std::int32_t entriesInUse(std::int32_t count) noexcept {
    return std::clamp(count, std::int32_t{0}, EntryTable::kCapacity);
}

void storeLines(EntryTable& table, std::int32_t& count, std::int32_t lineCount,
                const std::function<std::string(std::int32_t)>& readLine) {
    count = lineCount;
    const std::int32_t n = entriesInUse(count);
    // Entries beyond n keep what they held before.
    for (std::int32_t Z = 1; Z <= n; ++Z) {
        table[Z].store(readLine(Z - 1));
    }
}

SortCounts sortEntries(EntryTable& table, std::int32_t count) {
    SortCounts counts;
    const std::int32_t n = entriesInUse(count);
    Entry T;
    for (std::int32_t I = 1; I <= n - 1; ++I) {
        for (std::int32_t J = I + 1; J <= n; ++J) {
            ++counts.comparisons;
            if (compare(table[I], table[J]) > 0) {
                copy(table[J], T);
                copy(table[I], table[J]);
                copy(T, table[I]);
                ++counts.exchanges;
            }
        }
    }
    return counts;
}

std::vector<std::string> outputLines(const EntryTable& table, std::int32_t count) {
    const std::int32_t n = entriesInUse(count);
    std::vector<std::string> lines;
    // n is never negative after the clamp, so the cast cannot wrap.
    lines.reserve(static_cast<std::size_t>(n));
    for (std::int32_t K = 1; K <= n; ++K) {
        lines.push_back(table[K].fetch());
    }
    return lines;
}

} // namespace vantrel
