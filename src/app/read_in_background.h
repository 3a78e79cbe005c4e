// The read-in's wait: the entry file is read and decoded on a worker thread while the GUI thread
// goes on turning its event loop, repaints the window and shows how far the read has come.
#pragma once

#include "entries/line_text.h"

#include <QString>

#include <optional>

class QWidget;

namespace vantrel {

// Reads the file named by `path` on a worker thread and waits for it as a modal dialog's exec()
// does, turning the event loop meanwhile. A read that takes longer than `delayMs` (or is
// foreseen to) shows a modal progress dialog over `owner` whose "Abbrechen" stops it; a delay of
// 0 shows the dialog at once. Gives the lines; nothing when the user cancelled, even if the read
// was just over, or when the application was told to quit meanwhile. An error of the read is
// rethrown here, on the calling thread.
[[nodiscard]] std::optional<LineText> readInBackground(QWidget* owner, const QString& path,
                                                       int delayMs);

} // namespace vantrel
