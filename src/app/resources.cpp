// Loading the compiled-in pictures.
#include "app/resources.h"

#include "app/scaling.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QString>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <utility>

// The resources live in a static library, so the linker keeps them only when asked to by name;
// the macro has to be used outside any namespace.
static void initVantrelResources() {
    Q_INIT_RESOURCE(vantrel);
}

namespace vantrel {

namespace {

void ensureResources() {
    static const bool loaded = [] {
        initVantrelResources();
        return true;
    }();
    (void)loaded;
}

// An icon drawn in square sizes, one file each, that decodes a size only when it is first asked
// for. QIcon::addFile decodes every file at once, which for the application icon's six sizes
// took a tenth of the start-up, while most platforms ask for one or two of them.
class SquareFilesIconEngine : public QIconEngine {
public:
    // `pattern` holds %1 for the size in pixels.
    SquareFilesIconEngine(QString pattern, QList<int> sizes)
        : pattern_(std::move(pattern))
        , sizes_(std::move(sizes)) {
        std::sort(sizes_.begin(), sizes_.end());
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QSize actual = actualSize(size, mode, state);
        QPixmap picture = load(sideFor(size));
        if (!picture.isNull() && picture.size() != actual) {
            picture = picture.scaled(actual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        if (mode != QIcon::Normal && !picture.isNull()) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            const QPixmap generated =
                QApplication::style()->generatedIconPixmap(mode, picture, &option);
            if (!generated.isNull()) {
                picture = generated;
            }
        }
        return picture;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min({sideFor(size), size.width(), size.height()});
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> result;
        for (const int side : sizes_) {
            result << QSize(side, side);
        }
        return result;
    }

    QIconEngine* clone() const override { return new SquareFilesIconEngine(*this); }

private:
    // The smallest drawing at least as large as `size`, or else the largest.
    [[nodiscard]] int sideFor(const QSize& size) const {
        const int wanted = std::max(size.width(), size.height());
        const auto found = std::lower_bound(sizes_.begin(), sizes_.end(), wanted);
        return found != sizes_.end() ? *found : sizes_.back();
    }

    [[nodiscard]] QPixmap load(int side) const {
        const QString file = pattern_.arg(side);
        QPixmap picture;
        if (!QPixmapCache::find(file, &picture) && picture.load(file)) {
            QPixmapCache::insert(file, picture);
        }
        return picture;
    }

    QString pattern_;
    QList<int> sizes_;
};

} // namespace

QIcon applicationIcon() {
    ensureResources();
    return QIcon(new SquareFilesIconEngine(QStringLiteral(":/vantrel/images/vantrel_%1.png"),
                                           {16, 32, 48, 64, 128, 256}));
}

int closeGlyphSize(double dpi) noexcept {
    if (dpi >= 2 * kDesignDpi) {
        return 32;
    }
    return dpi >= 1.5 * kDesignDpi ? 24 : 16;
}

QIcon closeGlyph(int size) {
    ensureResources();
    return QIcon(QStringLiteral(":/vantrel/images/close_%1.png").arg(size));
}

} // namespace vantrel
