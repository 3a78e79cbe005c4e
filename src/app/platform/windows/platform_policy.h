// What the Qt side of the program does differently on Windows, as constants that shared code
// branches on with `if constexpr`. CMake puts this folder on the include path of a Windows build,
// platform/linux/ on that of any other; both give the same names.
#pragma once

namespace vantrel {

// Whether the rows that a list gives a screen reader as its children are a window that moves with
// the rows a client reaches, rather than the first rows with every row a child by its own index.
// Qt's UI Automation bridge navigates a list by its children, which are then the rows around
// where the screen reader is.
inline constexpr bool kLineListWindowedRows = true;

// Whether a screen reader is told a list as a table of one column rather than as a list: never
// here, where UI Automation's list tells its size.
inline constexpr bool kLineListIsTable = false;

} // namespace vantrel
