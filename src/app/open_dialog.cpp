// Showing the open-file dialog.
#include "app/open_dialog.h"

#include "app/system_dialogs.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace vantrel {

bool OpenDialog::Execute(QWidget* parent) {
    const std::optional<QString> path = showOpenFileDialog(parent, title_, filter_, initialDir_);
    if (path) {
        choose(*path);
    } else if (!fileName_.isEmpty()) {
        initialDir_ = QFileInfo(fileName_).path();
    }
    return path.has_value();
}

const QString& OpenDialog::choose(const QString& path) {
    // Made absolute but not cleaned: "link/../a.txt" is not "a.txt" when link is a symbolic
    // link, so the name stays the one the user gave, to be resolved by the system.
    fileName_ = QDir::current().absoluteFilePath(path);
    initialDir_ = QFileInfo(fileName_).path();
    return fileName_;
}

} // namespace vantrel
