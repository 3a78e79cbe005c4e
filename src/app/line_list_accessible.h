// Screen-reader support of LineListView: the list, its rows and its selection, as Qt's
// accessibility interfaces. The view installs it when the first view is made.
#pragma once

namespace vantrel {

// Makes every LineListView known to Qt's accessibility as a list with its rows; once per process.
void installLineListAccessibility();

} // namespace vantrel
