// Faces that stand in for a face the system lacks.
#include "app/qt_fixes/font_substitutes.h"

#include <QFont>
#include <QString>
#include <QStringList>

namespace vantrel {

void substituteMissingFonts() {
    QFont::insertSubstitutions(
        QStringLiteral("Segoe UI"),
        {QStringLiteral("Selawik"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
}

} // namespace vantrel
