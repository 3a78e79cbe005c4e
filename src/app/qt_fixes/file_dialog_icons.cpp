// Icons and type names of the open-file dialog's files, told from their names.
#include "app/qt_fixes/file_dialog_icons.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutexLocker>
#include <QPixmap>

namespace vantrel {

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
    if (info.isDir()) {
        return QFileIconProvider::icon(info.isRoot() ? Drive : Folder);
    }
    const QMimeType mime = typeByName(info);
    // One icon per kind, kept for every later dialog: a new icon each time would put its scaled
    // pictures into Qt's pixmap cache anew. The file model may ask from its own thread.
    const QMutexLocker lock(&mutex_);
    auto found = icons_.constFind(mime.name());
    if (found == icons_.cend()) {
        QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
        found = icons_.insert(mime.name(), icon.isNull() ? QFileIconProvider::icon(File) : icon);
    }
    return *found;
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
    if (!info.isFile()) {
        return QFileIconProvider::type(info); // a folder, a drive or a dangling link
    }
    const QMimeType mime = typeByName(info);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

const QIcon& NameOnlyIconProvider::headerIcon() const {
    if (headerIcon_.isNull()) {
        QPixmap room(16, 1);
        room.fill(Qt::transparent);
        headerIcon_ = QIcon(room);
    }
    return headerIcon_;
}

QMimeType NameOnlyIconProvider::typeByName(const QFileInfo& info) {
    return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
}

QVariant SharedHeaderIconModel::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DecorationRole) {
        return icons_.headerIcon();
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
}

} // namespace vantrel
