// Loading the compiled-in pictures.
#include "app/resources.h"

#include "app/scaling.h"

#include <QString>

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

} // namespace

QIcon applicationIcon() {
    ensureResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/vantrel/images/vantrel_%1.png").arg(size),
                     QSize(size, size));
    }
    return icon;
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
