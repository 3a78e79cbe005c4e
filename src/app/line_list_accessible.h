// Screen-reader support of LineListView: the list, its rows and its selection, as Qt's
// accessibility interfaces. The view installs it when the first view is made.
#pragma once

#include "platform_policy.h" // kLineListWindowedRows, kLineListIsTable: chosen by CMake

namespace vantrel {

class LineListView;

// On Windows, a screen reader's request for all children of a list lists at most this many rows,
// a window of them (line_list_accessible.cpp says which and why).
inline constexpr int kLineListListedRows = 4096;

// On Linux, a list of at most this many rows has them all as its children; a longer one has none
// listed, though each row is reached by its own index (line_list_accessible.cpp says why).
inline constexpr int kLineListCountedRows = 256;

// The number of children that a list of `rows` rows tells a screen reader.
[[nodiscard]] constexpr int lineListChildCount(int rows) noexcept {
    if constexpr (kLineListWindowedRows) {
        return rows < kLineListListedRows ? rows : kLineListListedRows;
    }
    return rows <= kLineListCountedRows ? rows : 0;
}

// Makes every LineListView known to Qt's accessibility as a list with its rows; once per process.
void installLineListAccessibility();

// The index among the list's children that `row` of `view` has for a screen reader, for the
// child of an accessibility event; where the children are a window, it moves to hold the row.
[[nodiscard]] int accessibleIndexOfRow(LineListView* view, int row);

} // namespace vantrel
