// The dialogs as Qt draws them, wherever the program does not show the system's own: a message
// box for an error and Qt's own open-file dialog, with Qt's defects mended (app/qt_fixes).
#include "app/qt_fixes/accessible_orphans.h"
#include "app/qt_fixes/file_dialog_icons.h"
#include "app/qt_fixes/shared_icon_style.h"
#include "app/system_dialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>

namespace vantrel {

void prepareDialogs() {
    // Dialogs come and go all session long; their standard icons need not.
    shareStandardIcons();
}

ErrorAnswer showErrorDialog(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);
    // Qt orders a button box by the desktop's layout, and the GNOME and macOS layouts put a
    // rejecting or destructive button before the accepting one. Buttons of the action role keep
    // the order in which they were added under every layout, so OK stays left of Abort.
    QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::ActionRole);
    QPushButton* abort = box.addButton(QStringLiteral("Abort"), QMessageBox::ActionRole);
    // Escape and the close box give cancel, which goes on like OK. A standard Abort button
    // would take them over, so cancel is a button of its own that is never shown.
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->hide();
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == abort) {
        return ErrorAnswer::Abort;
    }
    return box.clickedButton() == ok ? ErrorAnswer::Ok : ErrorAnswer::Cancel;
}

std::optional<QString> showOpenFileDialog(QWidget* owner, const QString& title,
                                          const QString& filter, const QString& initialDir) {
    // The icons of every dialog, for as long as the process lives: each dialog would make icons
    // of its own, and Qt keeps the scaled picture of each new icon in its process-wide pixmap
    // cache, so the cache grew with every dialog shown. With one set, later dialogs find theirs
    // in the cache. It is never deleted, as Qt's own caches are not before the process ends.
    static NameOnlyIconProvider* const icons = new NameOnlyIconProvider;

    // Declared first, so that it sweeps after the dialog has gone.
    const AccessibleOrphanSweep sweep;
    QFileDialog dialog(owner, title, initialDir, filter);
    // Qt's own dialog, not the desktop's: a desktop's dialog may refuse the name of a missing
    // file, which must come back as the choice. Qt's dialog object keeps no history here
    // (keepNoQtSettings). Chosen first: until then the dialog may be the desktop's (Qt's GTK
    // theme on GNOME), which ignores the icons and the proxy below and leaves the proxy unowned.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(icons);
    // The dialog owns the proxy.
    dialog.setProxyModel(new SharedHeaderIconModel(*icons));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // "*.*" means every file, as it does on Windows; taken literally it would hide every name
    // without a dot. The dialog applies the chosen entry's own pattern again each time the user
    // chooses it in the file-type box (before it tells filterSelected), so every file is shown
    // again then too.
    auto* model = dialog.findChild<QFileSystemModel*>();
    const auto showEveryFile = [model] {
        if (model != nullptr) {
            model->setNameFilters({QStringLiteral("*")});
        }
    };
    showEveryFile();
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, showEveryFile);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace vantrel
