// The pictures the program carries: the application icon and the Close button's glyph, drawn by
// tools/draw_images.sh and compiled into the program.
#pragma once

#include <QIcon>

namespace vantrel {

// The application icon in its six sizes, 16 to 256 pixels.
[[nodiscard]] QIcon applicationIcon();

// The close glyph at the size that suits `dpi`: 16 pixels up to 1.5 times the design density,
// 24 up to twice it, 32 from twice on (the largest drawing whose scale is not above the screen's).
[[nodiscard]] int closeGlyphSize(double dpi) noexcept;
[[nodiscard]] QIcon closeGlyph(int size);

} // namespace vantrel
