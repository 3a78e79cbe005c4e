// The read-in's wait: the entry file is read and decoded on a worker thread while the GUI thread
// goes on turning its event loop, repaints the window and shows how far the read has come. The
// wait never depends on the worker: Cancel, a close or a quit end it at once, and a worker that
// is still blocked in the system (a hung network share, a stalled FUSE mount) is left behind.
#pragma once

#include "entries/line_text.h"

#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace vantrel {

class BackgroundRead {
public:
    // Reads whose progress dialog shows over `owner`.
    explicit BackgroundRead(QWidget* owner);
    ~BackgroundRead();
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;

    // Reads the file named by `path` on a worker thread and waits for it as a modal dialog's
    // exec() does, turning the event loop meanwhile; the progress dialog shows once the read
    // outlasts `progressDelayMs` (0: at once), and its "Abbrechen" (or its close box, or Escape)
    // cancels it. Gives the lines only when the read came to its end while the wait went on. A
    // wait ended otherwise (Cancel, cancel(), the application told to quit) gives nothing at
    // once, whatever the worker is doing: the worker is abandoned, and the lines or the error it
    // delivers later are thrown away. An error of a read that came to its end is rethrown here,
    // on the calling thread. One wait at a time.
    [[nodiscard]] std::optional<LineText> run(const QString& path, int progressDelayMs);

    // Ends run()'s wait at once with nothing; for the GUI thread's event handlers while run()
    // waits (the window's close). Does nothing when no wait is under way.
    void cancel();

private:
    struct Wait;
    QWidget* owner_;
    Wait* wait_ = nullptr; // run()'s, while it waits: the one fact of whether a read is under way
};

} // namespace vantrel
