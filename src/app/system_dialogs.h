// The system's own dialogs, which the program shows on Windows in place of Qt's: the task dialog
// for an error and the shell's open-file dialog. Both are modal over their owner and run the
// system's message loop, which keeps Qt's timers and posted events going.
#pragma once

#include "app/application.h"

#include <QString>

#include <optional>

class QWidget;

namespace vantrel {

// Shows `text` with the error icon and the buttons "&OK" (the default) and "Abort", in this
// order, under `caption`, owned by the window of `owner` (or by no window). Escape and the close
// box give cancel.
[[nodiscard]] ErrorAnswer showSystemErrorDialog(QWidget* owner, const QString& caption,
                                                const QString& text);

// Shows the open-file dialog over the window of `owner` with `title` and one file type,
// `filter` ("Name (pattern pattern ...)"), starting in `initialDir` (the system's choice when
// empty). Neither the file nor its folder needs to exist: a typed name of a missing file is a
// choice. Gives the chosen file's full path, or nothing when the user cancelled.
[[nodiscard]] std::optional<QString> showSystemOpenDialog(QWidget* owner, const QString& title,
                                                          const QString& filter,
                                                          const QString& initialDir);

} // namespace vantrel
