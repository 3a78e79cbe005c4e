// Screen-reader support of LineListView: the list, its rows and its selection, as Qt's
// accessibility interfaces. The view installs it when the first view is made.
#pragma once

namespace vantrel {

// A screen reader's request for all children of a list lists at most this many rows, the first
// ones; every row beyond is still a child by its index (line_list_accessible.cpp says why).
inline constexpr int kLineListListedRows = 4096;

// Makes every LineListView known to Qt's accessibility as a list with its rows; once per process.
void installLineListAccessibility();

} // namespace vantrel
