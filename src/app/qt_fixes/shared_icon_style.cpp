// The application's style with one icon of each standard kind.
#include "app/qt_fixes/shared_icon_style.h"

#include <QApplication>
#include <QGuiApplication>

namespace vantrel {

SharedIconStyle::SharedIconStyle(const QString& key)
    : QProxyStyle(key) {
}

QIcon SharedIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                    const QWidget* widget) const {
    if (option != nullptr) {
        // An option may carry anything (a direction, a state, a palette): made as asked.
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
    const auto key = std::make_pair(standardIcon, QGuiApplication::layoutDirection());
    auto found = icons_.find(key);
    if (found == icons_.end()) {
        // The widget only tells the device pixel ratio of composed icons, which is the same for
        // every widget here: Qt's own scaling is off.
        found = icons_.emplace(key, QProxyStyle::standardIcon(standardIcon, nullptr, widget)).first;
    }
    return found->second;
}

void shareStandardIcons() {
    QStyle* current = QApplication::style();
    if (qobject_cast<SharedIconStyle*>(current) == nullptr) {
        QApplication::setStyle(new SharedIconStyle(current->name()));
    }
}

} // namespace vantrel
