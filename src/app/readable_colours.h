// Colours that stay readable on whatever palette the desktop gives: light, dark or high
// contrast. Contrast is measured as WCAG 2 does it, from the sRGB relative luminance.
#pragma once

#include <QColor>

class QLabel;

namespace vantrel {

// WCAG's least contrast for text (level AA), 4.5:1.
inline constexpr double kReadableContrast = 4.5;

// The relative luminance of `colour`, 0 for black to 1 for white.
[[nodiscard]] double relativeLuminance(const QColor& colour);

// The contrast ratio of two colours, 1 (none) to 21 (black on white).
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);

// `wanted` if it reaches `minimum` contrast against `background`; otherwise the colour nearest to
// `wanted` on the way to `fallback` that does, or black or white, whichever contrasts more, when
// not even `fallback` does. A greyed text stays as grey as the background allows.
[[nodiscard]] QColor readableOn(const QColor& background, const QColor& wanted,
                                const QColor& fallback, double minimum = kReadableContrast);

// Keeps `label`'s text black where black is readable on its window's background, and gives it
// the window's text colour elsewhere (a dark theme, high contrast), now and whenever the
// window's palette changes.
void keepBlackWhereReadable(QLabel& label);

} // namespace vantrel
