// Scaling the window to the screen's density.
#include "app/scaling.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

int scaled(int value, double dpi) noexcept {
    // nearbyint rounds a half to even under the default rounding mode.
    return static_cast<int>(std::nearbyint(static_cast<double>(value) * dpi / kDesignDpi));
}

QRect scaled(const QRect& rect, double dpi) noexcept {
    return {scaled(rect.x(), dpi), scaled(rect.y(), dpi), scaled(rect.width(), dpi),
            scaled(rect.height(), dpi)};
}

double screenDpiAt(QPoint point) {
    QScreen* found = QGuiApplication::screenAt(point);
    if (found == nullptr) {
        double nearest = std::numeric_limits<double>::max();
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect area = screen->geometry();
            const double dx = std::max({area.left() - point.x(), 0, point.x() - area.right()});
            const double dy = std::max({area.top() - point.y(), 0, point.y() - area.bottom()});
            const double distance = dx * dx + dy * dy;
            if (distance < nearest) {
                nearest = distance;
                found = screen;
            }
        }
    }
    if (found == nullptr || !(found->logicalDotsPerInchX() > 0)) {
        return kDesignDpi;
    }
    return found->logicalDotsPerInchX();
}

void applyPixelFontHeights(QWidget& window) {
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant height = child->property(kPixelFontHeight);
        if (height.isValid() && height.toInt() > 0) {
            QFont font = child->font();
            font.setPixelSize(height.toInt());
            // Where the named face is missing, the nearest sans face stands in.
            font.setStyleHint(QFont::SansSerif);
            child->setFont(font);
        }
    }
}

void scaleWindow(QWidget& window, double dpi) {
    if (!(dpi > 0) || dpi == kDesignDpi) {
        return;
    }
    window.resize(scaled(window.width(), dpi), scaled(window.height(), dpi));
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->setGeometry(scaled(child->geometry(), dpi));
        // Fonts given in points follow the density by themselves; one given in pixels does not.
        if (child->font().pixelSize() > 0) {
            QFont font = child->font();
            font.setPixelSize(scaled(font.pixelSize(), dpi));
            child->setFont(font);
        }
    }
}

void placeAtScreenPixels(QWidget& window, QPoint pixels) {
    // The factor of the screen the window will open on; 1 unless QT_SCALE_FACTOR asks for more.
    // (A Wayland compositor places its windows itself, and its output scale is no such factor.)
    const double factor = window.devicePixelRatioF();
    if (!(factor > 0) || factor == 1.0 ||
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        window.setGeometry({pixels, window.size()});
        return;
    }
    // Where Qt rounds the native place back to, so that showing the window does not move it
    // again; then the native window itself, before it is first shown.
    window.setGeometry(
        {QPointF(pixels.x() / factor, pixels.y() / factor).toPoint(), window.size()});
    (void)window.winId();
    QPlatformWindow* native =
        window.windowHandle() != nullptr ? window.windowHandle()->handle() : nullptr;
    if (native != nullptr) {
        QRect geometry = native->geometry();
        geometry.moveTopLeft(pixels);
        native->setGeometry(geometry);
    }
}

} // namespace vantrel
