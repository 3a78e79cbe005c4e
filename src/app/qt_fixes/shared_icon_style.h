// The application's style: the desktop's own, except that each standard icon is made once.
//
// Qt's dialogs (the open-file dialog's tool buttons, the buttons of a button box, a message
// box's symbol) ask the style for their standard icons each time one is made, and the style
// makes a new icon every time. When such an icon is painted, Qt keeps its picture in the
// process-wide pixmap cache under a key of that icon's own, which no later dialog asks for: each
// dialog shown left a few KiB behind, up to the cache's limit of 10 MiB. With one icon per kind,
// every dialog finds the pictures of the first one in the cache. (An icon of the desktop's icon
// theme follows a change of theme by itself, so keeping it does not keep an old look.)
//
// Seen with Qt 6.4.2 and 6.8.2: QStyle::standardIcon() of Fusion gives an icon with a new cache
// key on every call. Still needed while two calls for the same kind give two cache keys.
#pragma once

#include <QIcon>
#include <QProxyStyle>

#include <map>
#include <utility>

namespace vantrel {

class SharedIconStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Wraps a new instance of the style named `key` (as QStyleFactory knows it).
    explicit SharedIconStyle(const QString& key);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                       const QWidget* widget) const override;

private:
    // Made without a style option, a standard icon depends only on its kind and on the
    // application's layout direction (an arrow "back" points the other way right to left).
    mutable std::map<std::pair<StandardPixmap, Qt::LayoutDirection>, QIcon> icons_;
};

// Makes the application's style a SharedIconStyle over the style it has now.
void shareStandardIcons();

} // namespace vantrel
