// Readable colours on every palette, and the label that is black only where black can be read.
#include "app/readable_colours.h"

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor mixed(const QColor& from, const QColor& to, double t) {
    const auto channel = [t](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * t));
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

// Follows the palette of the label's window. The label's own palette holds its text colour, so
// the window's palette is the one that tells its background and the desktop's text colour.
class LabelColour : public QObject {
public:
    explicit LabelColour(QLabel& label)
        : QObject(&label)
        , label_(label)
        , window_(label.parentWidget() != nullptr ? label.parentWidget() : &label) {
        window_->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && (event->type() == QEvent::PaletteChange ||
                                   event->type() == QEvent::ApplicationPaletteChange)) {
            apply();
        }
        return false;
    }

private:
    void apply() {
        const QPalette& window = window_->palette();
        QPalette palette = label_.palette();
        bool changed = false;
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor background = window.color(group, window_->backgroundRole());
            const QColor black(Qt::black);
            // The desktop's text colour, where black cannot be read; GTK's dims it in an
            // inactive window (Adwaita:dark's #919190 on #323232 is 4.1:1), so it too is kept
            // readable, towards the active window's.
            const QColor text =
                contrastRatio(black, background) >= kReadableContrast
                    ? black
                    : readableOn(background, window.color(group, QPalette::WindowText),
                                 window.color(QPalette::Active, QPalette::WindowText));
            if (palette.color(group, QPalette::WindowText) != text ||
                !palette.isBrushSet(group, QPalette::WindowText)) {
                palette.setColor(group, QPalette::WindowText, text);
                changed = true;
            }
        }
        // Only a real change: setting the palette sends another palette change.
        if (changed) {
            label_.setPalette(palette);
        }
    }

    QLabel& label_;
    QWidget* window_;
};

} // namespace

double relativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.red()) + 0.7152 * linear(rgb.green()) + 0.0722 * linear(rgb.blue());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& background, const QColor& wanted, const QColor& fallback,
                  double minimum) {
    if (contrastRatio(wanted, background) >= minimum) {
        return wanted.toRgb();
    }
    if (contrastRatio(fallback, background) >= minimum) {
        // The least step towards the fallback that is enough, in steps of 1/64.
        constexpr int kSteps = 64;
        for (int step = 1; step < kSteps; ++step) {
            const QColor candidate = mixed(wanted.toRgb(), fallback.toRgb(), double(step) / kSteps);
            if (contrastRatio(candidate, background) >= minimum) {
                return candidate;
            }
        }
        return fallback.toRgb();
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

void keepBlackWhereReadable(QLabel& label) {
    new LabelColour(label);
}

} // namespace vantrel
