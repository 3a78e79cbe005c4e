// What the Qt side of the program does on Linux where Windows differs, as constants that shared
// code branches on with `if constexpr`. CMake puts this folder on the include path of any build
// but Windows', platform/windows/ on that one; both give the same names.
#pragma once

namespace vantrel {

// Whether the rows that a list gives a screen reader as its children are a window that moves with
// the rows a client reaches, rather than the first rows with every row a child by its own index.
// A screen reader on AT-SPI asks for a row by its index, so every row is the child of its own
// index.
inline constexpr bool kLineListWindowedRows = false;

} // namespace vantrel
