// The dialogs the program shows, in the platform's form: on Windows the system's own (the task
// dialog for an error, the shell's open-file dialog), elsewhere Qt's. CMake builds one of
// system_dialogs_windows.cpp and system_dialogs_qt.cpp. All of them are modal over their owner
// and run a message loop that keeps Qt's timers and posted events going.
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace vantrel {

// How the user answered the error dialog.
enum class ErrorAnswer { Ok, Cancel, Abort };

// What the dialogs need of the application before the first is shown; called once, by the
// application object's constructor.
void prepareDialogs();

// Shows `text` with the error icon and the buttons "&OK" (the default) and "Abort", in this
// order whatever the desktop's button order, under `caption`, owned by the window of `owner` (or
// by no window). Escape and the close box give cancel.
[[nodiscard]] ErrorAnswer showErrorDialog(QWidget* owner, const QString& caption,
                                          const QString& text);

// Shows the open-file dialog over the window of `owner` with `title` and one file type,
// `filter` ("Name (pattern pattern ...)"), starting in `initialDir` (the dialog's choice when
// empty). Neither the file nor its folder needs to exist: a typed name of a missing file is a
// choice. Gives the chosen file's full path, or nothing when the user cancelled.
[[nodiscard]] std::optional<QString> showOpenFileDialog(QWidget* owner, const QString& title,
                                                        const QString& filter,
                                                        const QString& initialDir);

} // namespace vantrel
