// Screen-reader support of LineListView: the list, its rows and its selection, as Qt's
// accessibility interfaces. The view installs it when the first view is made.
#pragma once

#include "platform_policy.h" // kLineListWindowedRows, chosen by CMake for the platform

namespace vantrel {

class LineListView;

// A screen reader's request for all children of a list lists at most this many rows
// (line_list_accessible.cpp says which and why).
inline constexpr int kLineListListedRows = 4096;

// Makes every LineListView known to Qt's accessibility as a list with its rows; once per process.
void installLineListAccessibility();

// The index among the list's children that `row` of `view` has for a screen reader, for the
// child of an accessibility event; where the children are a window, it moves to hold the row.
[[nodiscard]] int accessibleIndexOfRow(LineListView* view, int row);

} // namespace vantrel
