// What Qt's open-file dialog shows of its files, with two defects of Qt mended: the icons and
// type names are told from a file's name alone, and the name column's header picture is one
// shared icon.
//
// NameOnlyIconProvider. Qt's own provider asks the MIME database, which reads the first bytes of
// every file listed: a file that blocks on read (/proc/kmsg) hung the dialog for good, and a slow
// network folder was read file by file. Asking the system whether a name is a folder opens
// nothing. Seen with Qt 6.4.2 and 6.8.2 (in 6.8.2, QFileIconProvider::type() of /proc/kmsg does
// not come back); still needed while it reads.
//
// SharedHeaderIconModel. QFileSystemModel::headerData() gives the name column's header a new
// image on each call, the header makes an icon of it on each paint, and Qt keeps each icon's
// scaled picture in its pixmap cache under a key of its own: the cache grew with every paint, up
// to its limit. Seen with Qt 6.4.2 and 6.8.2; still needed while two calls give two cache keys.
#pragma once

#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QMimeType>
#include <QMutex>
#include <QString>

class QFileInfo;

namespace vantrel {

class NameOnlyIconProvider final : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

    // The picture in the name column's header, which keeps its text in line with the names
    // after their icons. One for every dialog, for the reason above.
    const QIcon& headerIcon() const;

private:
    static QMimeType typeByName(const QFileInfo& info);

    mutable QMutex mutex_;
    mutable QHash<QString, QIcon> icons_;
    mutable QIcon headerIcon_;
};

// The file model's columns as they are, but for the name column's header picture, which is the
// provider's one icon.
class SharedHeaderIconModel final : public QIdentityProxyModel {
public:
    explicit SharedHeaderIconModel(const NameOnlyIconProvider& icons)
        : icons_(icons) {}
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const NameOnlyIconProvider& icons_;
};

} // namespace vantrel
