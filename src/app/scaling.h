// Scaling the window from its design density, 96 dots per inch, to the screen's, once at
// construction, and its place on the screen. Application switches Qt's own scaling off, so sizes
// are device pixels, unless a scale factor is asked for (QT_SCALE_FACTOR, as a desktop's scaling
// may set it), which Qt then applies on top.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace vantrel {

inline constexpr int kDesignDpi = 96;

// `value` times dpi / 96, a half going to the even neighbour (202.5 gives 202, 175.5 gives 176).
[[nodiscard]] int scaled(int value, double dpi) noexcept;
[[nodiscard]] QRect scaled(const QRect& rect, double dpi) noexcept;

// The logical density of the screen that holds `point`, or of the screen nearest to it;
// 96 when there is no screen or it reports none.
[[nodiscard]] double screenDpiAt(QPoint point);

// A window description gives fonts in points only; a component whose font is meant in pixels
// carries this property with the height, at 96 dpi.
inline constexpr char kPixelFontHeight[] = "pixelFontHeight";

// Gives each direct child of `window` that carries kPixelFontHeight a font of that pixel height.
void applyPixelFontHeights(QWidget& window);

// Scales the client size of `window` (its position stays), the geometry of each of its direct
// children, and every pixel-sized font among them, from 96 dpi to `dpi`. Nothing changes when
// `dpi` is 96 or not above 0.
void scaleWindow(QWidget& window, double dpi);

// Puts the top-left corner of the client area of `window` (its frame is around that) at
// `pixels`, a position in the screen's own pixels, whatever Qt's scale factor: Qt's logical
// position is that divided by the factor, which need not be a whole number (511 at a factor of
// 2), so the native window is placed to the pixel.
void placeAtScreenPixels(QWidget& window, QPoint pixels);

} // namespace vantrel
