// OpenDialog1's kind: the settings of the open-file dialog, kept by the window between uses,
// and Execute(), which shows a new dialog with them each time (showOpenFileDialog: on Windows
// the system's own, elsewhere Qt's QFileDialog). No dialog lives between uses: each starts
// afresh from these settings, with nothing left of what the last one showed.
#pragma once

#include <QString>

class QWidget;

namespace vantrel {

class OpenDialog {
public:
    // Shows the dialog modally over `parent` and waits for the user. True only when a file was
    // confirmed; fileName() then holds its full path. A typed name of a missing file counts as a
    // choice. Confirmed or cancelled, the next use starts in the folder of fileName().
    bool Execute(QWidget* parent);
    // Takes `path` as the chosen file without showing the dialog (a file dropped on the window),
    // and gives its full path, as fileName() does from now on.
    const QString& choose(const QString& path);

    [[nodiscard]] const QString& fileName() const noexcept { return fileName_; }

private:
    QString title_ = QStringLiteral("Open existing file");
    QString filter_ = QStringLiteral("All files (*.*)");
    QString initialDir_;
    QString fileName_;
};

} // namespace vantrel
