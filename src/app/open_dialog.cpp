// Showing the open-file dialog.
#include "app/open_dialog.h"

#include "app/accessible_orphans.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QStringList>

namespace vantrel {

OpenDialog::OpenDialog() = default;
OpenDialog::~OpenDialog() = default;

bool OpenDialog::Execute(QWidget* parent) {
    // Declared first, so that it sweeps after the dialog has gone.
    const AccessibleOrphanSweep sweep;
    QFileDialog dialog(parent, title_, initialDir_, filter_);
    if (!icons_) {
        icons_ = std::make_unique<QFileIconProvider>();
    }
    dialog.setIconProvider(icons_.get());
    // Qt's own dialog: a system dialog may refuse the name of a missing file, which must come
    // back as the choice.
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
    } else if (!fileName_.isEmpty()) {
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
