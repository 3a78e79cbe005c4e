// Showing the open-file dialog.
#include "app/open_dialog.h"

#include "app/accessible_orphans.h"
#include "app/system_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QMimeDatabase>
#include <QMimeType>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>
#include <QStringList>

namespace vantrel {

// Icons and type names told from a file's name alone. Qt's own provider asks the MIME database,
// which reads the first bytes of every file listed: a file that blocks on read (/proc/kmsg)
// hung the dialog for good, and a slow network folder was read file by file. Asking the system
// whether a name is a folder opens nothing. Seen with Qt 6.4.2 and 6.8.2 (in 6.8.2,
// QFileIconProvider::type() of /proc/kmsg does not come back); still needed while it reads.
class NameOnlyIconProvider final : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override {
        if (info.isDir()) {
            return QFileIconProvider::icon(info.isRoot() ? Drive : Folder);
        }
        const QMimeType mime = typeByName(info);
        // One icon per kind, kept for every later dialog: a new icon each time would put its
        // scaled pictures into Qt's pixmap cache anew. The file model may ask from its own thread.
        const QMutexLocker lock(&mutex_);
        auto found = icons_.constFind(mime.name());
        if (found == icons_.cend()) {
            QIcon icon =
                QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
            found =
                icons_.insert(mime.name(), icon.isNull() ? QFileIconProvider::icon(File) : icon);
        }
        return *found;
    }
    QString type(const QFileInfo& info) const override {
        if (!info.isFile()) {
            return QFileIconProvider::type(info); // a folder, a drive or a dangling link
        }
        const QMimeType mime = typeByName(info);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

    // The picture in the name column's header, which keeps its text in line with the names
    // after their icons. One for every dialog, for the reason above.
    const QIcon& headerIcon() const {
        if (headerIcon_.isNull()) {
            QPixmap room(16, 1);
            room.fill(Qt::transparent);
            headerIcon_ = QIcon(room);
        }
        return headerIcon_;
    }

private:
    static QMimeType typeByName(const QFileInfo& info) {
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    }

    mutable QMutex mutex_;
    mutable QHash<QString, QIcon> icons_;
    mutable QIcon headerIcon_;
};

namespace {

// The file model's columns as they are, but for the name column's header picture: the file
// model gives a new image on each call, the header makes an icon of it on each paint, and Qt
// keeps each icon's scaled picture in its pixmap cache under a key of its own. Seen with Qt 6.4.2
// and 6.8.2 (QFileSystemModel::headerData gives a QImage with a new cache key on every call);
// still needed while it does.
class SharedHeaderIconModel : public QIdentityProxyModel {
public:
    explicit SharedHeaderIconModel(const NameOnlyIconProvider& icons)
        : icons_(icons) {}
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (section == 0 && orientation == Qt::Horizontal && role == Qt::DecorationRole) {
            return icons_.headerIcon();
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

private:
    const NameOnlyIconProvider& icons_;
};

} // namespace

OpenDialog::OpenDialog() = default;
OpenDialog::~OpenDialog() = default;

bool OpenDialog::Execute(QWidget* parent) {
#ifdef Q_OS_WIN
    // The system's own dialog, as Windows users know it. Qt's dialog object would also keep its
    // history and last folder in the registry.
    const std::optional<QString> path = showSystemOpenDialog(parent, title_, filter_, initialDir_);
    const bool chosen = path.has_value();
    if (chosen) {
        choose(*path);
    }
#else
    // Declared first, so that it sweeps after the dialog has gone.
    const AccessibleOrphanSweep sweep;
    QFileDialog dialog(parent, title_, initialDir_, filter_);
    if (!icons_) {
        icons_ = std::make_unique<NameOnlyIconProvider>();
    }
    dialog.setIconProvider(icons_.get());
    // The dialog owns the proxy.
    dialog.setProxyModel(new SharedHeaderIconModel(*icons_));
    // Elsewhere Qt's own dialog: a desktop's dialog may refuse the name of a missing file, which
    // must come back as the choice.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // "*.*" means every file, as it does on Windows; taken literally it would hide every name
    // without a dot.
    if (auto* model = dialog.findChild<QFileSystemModel*>()) {
        model->setNameFilters({QStringLiteral("*")});
    }

    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (chosen) {
        choose(dialog.selectedFiles().constFirst());
    }
#endif
    if (!chosen && !fileName_.isEmpty()) {
        initialDir_ = QFileInfo(fileName_).path();
    }
    return chosen;
}

void OpenDialog::choose(const QString& path) {
    // Made absolute but not cleaned: "link/../a.txt" is not "a.txt" when link is a symbolic
    // link, so the name stays the one the user gave, to be resolved by the system.
    fileName_ = QDir::current().absoluteFilePath(path);
    initialDir_ = QFileInfo(fileName_).path();
}

} // namespace vantrel
