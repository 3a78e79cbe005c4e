// Which window carries the program's button in the taskbar. On Windows a hidden application
// window does, with the executable's name (vantrel.exe shows "vantrel", a copy named demo.exe
// "demo"), and owns the main window, whose caption stays its own; it passes minimising,
// restoring, activation and closing on to the main window. Elsewhere the main window carries its
// own button. CMake builds one of taskbar_windows.cpp and taskbar_qt.cpp.
#pragma once

class QWidget;

namespace vantrel {

// Makes `mainWindow` the window that the taskbar button stands for, before it is shown. Nothing
// is done where the desktop knows no such window.
void carryTaskbarButtonFor(QWidget& mainWindow) noexcept;

} // namespace vantrel
