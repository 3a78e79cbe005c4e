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
#include <QMimeDatabase>
#include <QMimeType>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace vantrel {

namespace {

// Icons and type names told from a file's name alone. Qt's own provider asks the MIME database,
// which reads the first bytes of every file listed: a file that blocks on read (/proc/kmsg)
// hung the dialog for good, and a slow network folder was read file by file. Asking the system
// whether a name is a folder opens nothing.
class NameOnlyIconProvider : public QFileIconProvider {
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

private:
    static QMimeType typeByName(const QFileInfo& info) {
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    }

    mutable QMutex mutex_;
    mutable QHash<QString, QIcon> icons_;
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
