// What the Qt side of the program does on Linux where Windows differs, as constants that shared
// code branches on with `if constexpr`. CMake puts this folder on the include path of any build
// but Windows', platform/windows/ on that one; both give the same names.
#pragma once

#include <QtGlobal>

namespace vantrel {

// Whether the rows that a list gives a screen reader as its children are a window that moves with
// the rows a client reaches, rather than all rows or none, with every row the child of its own
// index. A screen reader on AT-SPI asks for a row by its index.
inline constexpr bool kLineListWindowedRows = false;

// Whether a screen reader is told a list as a table of one column rather than as a list: where Qt
// (before 6.8) has no way to tell a list's size but its children, a table's rows are its size
// (line_list_accessible.cpp says why).
inline constexpr bool kLineListIsTable = QT_VERSION < QT_VERSION_CHECK(6, 8, 0);

} // namespace vantrel
