// Desktops other than Windows: the main window carries its own taskbar entry, under its caption.
#include "app/taskbar.h"

namespace vantrel {

void carryTaskbarButtonFor([[maybe_unused]] QWidget& mainWindow) noexcept {
}

} // namespace vantrel
