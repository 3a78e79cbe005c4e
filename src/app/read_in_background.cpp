// The read-in on a worker thread. The worker and the GUI thread share one object, owned jointly,
// so that the GUI thread can stop waiting at any moment and leave the worker to end in its own
// time. The worker touches nothing of Qt but one wake-up, an event posted to the waiting side under
// a lock and only while it still waits; the GUI thread polls the read's figures on a timer.
#include "app/read_in_background.h"

#include "app/core_text.h"
#include "entries/entry_file.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLocale>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace vantrel {

namespace {

// How often the progress dialog takes the read's figures.
constexpr int kProgressTickMs = 50;

// What the worker and the GUI thread share. The GUI thread lets go of it when it stops waiting,
// the worker when it ends, however much later that is.
struct SharedRead {
    ReadWatch watch;

    std::mutex mutex;
    // Guarded by `mutex`, and written once, at the worker's end: what the read gave. The GUI
    // thread reads them only after the worker's wake-up arrived.
    std::optional<LineText> lines;
    std::exception_ptr error;
    // Guarded by `mutex`. The wake-up that tells the waiting GUI thread that the read is over:
    // an event made by the GUI thread in advance, which the worker only hands to Qt for its
    // receiver, so that nothing the worker made ever reaches the GUI thread through Qt's queue.
    // Both emptied when the GUI thread stops waiting, so that an abandoned worker wakes nobody.
    QObject* wakeReceiver = nullptr;
    std::unique_ptr<QEvent> wakeEvent;

    // The GUI thread stops waiting: nothing the worker does from now on reaches it, and a read
    // that is not over is stopped as far as the system lets it (ReadWatch::cancel()).
    void abandon() noexcept {
        {
            const std::lock_guard lock(mutex);
            wakeReceiver = nullptr;
            wakeEvent.reset();
        }
        watch.cancel();
    }
};

// The worker's whole life; it holds `shared` to its end.
void readOnWorker(const std::shared_ptr<SharedRead>& shared, const std::filesystem::path& file) {
    std::optional<LineText> lines;
    std::exception_ptr error;
    try {
        lines = loadEntryFile(file, shared->watch);
    } catch (const ReadCancelled&) {
        // Nobody waits for it any more.
    } catch (...) {
        error = std::current_exception();
    }
    const std::lock_guard lock(shared->mutex);
    shared->lines = std::move(lines);
    shared->error = std::move(error);
    if (shared->wakeReceiver != nullptr && shared->wakeEvent) {
        // Delivered on the GUI thread, or dropped with its receiver.
        QCoreApplication::postEvent(shared->wakeReceiver, shared->wakeEvent.release());
    }
}

void showProgress(QProgressDialog& progress, const ReadWatch& watch) {
    const std::uint64_t read = watch.bytesRead();
    const QLocale german(QLocale::German);
    const QString readText = german.formattedDataSize(static_cast<qint64>(read));
    if (read > 0 && !watch.sizeKnown()) {
        // A file that does not tell its size (one under /proc): only what was read so far, and
        // the bar stays busy (its range 0 to 0, as set at the start).
        progress.setLabelText(QStringLiteral("Datei wird eingelesen: %1").arg(readText));
        return;
    }
    const std::uint64_t total = std::max(watch.bytesTotal(), read);
    progress.setLabelText(QStringLiteral("Datei wird eingelesen: %1 von %2")
                              .arg(readText, german.formattedDataSize(static_cast<qint64>(total))));
    if (read == 0) {
        // A value at the minimum would restart the dialog's clock of its delay.
        return;
    }
    // Both fit an int: a file beyond kMaxEntryFileBytes is refused before it is reported.
    progress.setMaximum(static_cast<int>(std::min<std::uint64_t>(total, INT_MAX)));
    progress.setValue(static_cast<int>(std::min<std::uint64_t>(read, INT_MAX)));
}

// The mouse pointer says "busy, but still listening" for as long as this lives.
class BusyPointer {
public:
    BusyPointer() { QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor)); }
    ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

// The receiver of the worker's wake-up, on the GUI thread. A plain event that the GUI thread made
// itself crosses Qt's queue with nothing of the worker's in it; a queued call of a functor would
// be a slot object made by the worker and counted by Qt's own atomics on both threads.
class ReadEndReceiver final : public QObject {
public:
    static QEvent::Type eventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    explicit ReadEndReceiver(std::function<void()> onEnd)
        : onEnd_(std::move(onEnd)) {}

    bool event(QEvent* event) override {
        if (event->type() == eventType()) {
            onEnd_();
            return true;
        }
        return QObject::event(event);
    }

private:
    std::function<void()> onEnd_;
};

} // namespace

// run()'s side of one read: the loop it waits in and how the wait ended.
struct BackgroundRead::Wait {
    // How the wait ended; still Waiting after the loop when the application was told to quit.
    enum class End {
        Waiting,
        ReadOver, // the worker's wake-up arrived: the read came to its end
        Stopped,  // Cancel in the dialog or cancel(); wins over a wake-up of the same turn
    };

    std::shared_ptr<SharedRead> shared = std::make_shared<SharedRead>();
    QEventLoop loop;
    ReadEndReceiver readEnd{[this] {
        if (end == End::Waiting) {
            end = End::ReadOver;
        }
        loop.quit();
    }};
    QProgressDialog* progress = nullptr;
    End end = End::Waiting;

    Wait() = default;
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
    ~Wait() { shared->abandon(); }

    // The dialog goes at once too: a window closed meanwhile is then the last one, and the
    // application quits when it closes.
    void stop() {
        end = End::Stopped;
        shared->watch.cancel();
        loop.quit();
        if (progress != nullptr) {
            progress->hide();
        }
    }
};

BackgroundRead::BackgroundRead(QWidget* owner)
    : owner_(owner) {
}

BackgroundRead::~BackgroundRead() = default;

std::optional<LineText> BackgroundRead::run(const QString& path, int progressDelayMs) {
    const BusyPointer busy;
    Wait wait;
    const QScopedValueRollback current(wait_, &wait);

    QProgressDialog progress(owner_);
    wait.progress = &progress;
    progress.setWindowTitle(QStringLiteral("Daten einlesen"));
    progress.setCancelButtonText(QStringLiteral("Abbrechen"));
    // Not modal: a modal dialog would block the window, and Qt drops the system's close request
    // (the close box, Alt+F4) for a blocked window. The window refuses its commands and drops by
    // its state while it reads; a close cancels the read and closes it.
    progress.setWindowModality(Qt::NonModal);
    // Kept up to the end, so that a Cancel during the last read is not lost; the dialog closes
    // when the wait is over.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setMinimumDuration(progressDelayMs);
    progress.setRange(0, 0); // no figures yet
    progress.setValue(0);    // starts the clock of the delay
    showProgress(progress, wait.shared->watch);
    // Cancel, the close box and Escape all end the wait at once.
    QObject::connect(&progress, &QProgressDialog::canceled, &wait.loop, [&wait] { wait.stop(); });
    if (progressDelayMs <= 0) {
        progress.show();
    }
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &progress,
                     [&] { showProgress(progress, wait.shared->watch); });
    tick.start(kProgressTickMs);

    {
        const std::lock_guard lock(wait.shared->mutex);
        wait.shared->wakeReceiver = &wait.readEnd;
        wait.shared->wakeEvent = std::make_unique<QEvent>(ReadEndReceiver::eventType());
    }
    std::thread(readOnWorker, wait.shared, systemPathFromQString(path)).detach();
    // Also ends when the application is told to quit (QCoreApplication::exit() ends every loop).
    // A cancel from the dialog's Show event came before the loop could take it.
    if (wait.end == Wait::End::Waiting) {
        wait.loop.exec();
    }
    tick.stop();

    if (wait.end != Wait::End::ReadOver) {
        return std::nullopt; // ~Wait abandons the worker
    }
    SharedRead& shared = *wait.shared;
    const std::lock_guard lock(shared.mutex);
    // Taken rather than copied: the error then ends on this thread, and the worker, which may let
    // go of `shared` last, holds no reference to it.
    if (std::exception_ptr error = std::exchange(shared.error, nullptr)) {
        std::rethrow_exception(error);
    }
    return std::move(shared.lines);
}

void BackgroundRead::cancel() {
    if (wait_ != nullptr) {
        wait_->stop();
    }
}

} // namespace vantrel
