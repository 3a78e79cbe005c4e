// What the two commands do to the entry table, free of any window: storing the lines of the left
// list (read-in) and the exchange sort with its output lines (sort).
//
// The table has ten entries, while a file may have any number of lines. The count takes the
// full number of lines, but only entries 1 to min(count, 10) are ever stored, sorted or shown.
#pragma once

#include "entries/entry_table.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrel {

// How many entries of the table a count of lines covers: 0 to 10.
[[nodiscard]] std::int32_t entriesInUse(std::int32_t count) noexcept;

// The read-in's last two steps: `count` takes `lineCount`, then line 1, 2, ... of the list, as
// `readLine(position from 0)` gives it back, goes into entry 1, 2, ..., cut to 50 bytes.
// Only the lines that have an entry are read.
void storeLines(EntryTable& table, std::int32_t& count, std::int32_t lineCount,
                const std::function<std::string(std::int32_t position)>& readLine);

struct SortCounts {
    std::int32_t comparisons = 0;
    std::int32_t exchanges = 0;
};

// Puts entries 1 to entriesInUse(count) into ascending order by compare(), in place: each entry
// i is compared with every later entry j, and the two are exchanged through a temporary entry
// when entry i orders strictly after entry j. Equal entries are never exchanged.
SortCounts sortEntries(EntryTable& table, std::int32_t count);

// The lines that the sort writes out: entries 1 to entriesInUse(count), fetched in order.
[[nodiscard]] std::vector<std::string> outputLines(const EntryTable& table, std::int32_t count);

} // namespace vantrel
