// The read-in on a worker thread. The worker touches nothing of Qt: it reports into a ReadWatch,
// which the GUI thread polls on a timer, and only posts the end of its work to the waiting loop.
#include "app/read_in_background.h"

#include "app/core_text.h"
#include "entries/entry_file.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLocale>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <string>
#include <thread>
#include <utility>

namespace vantrel {

namespace {

// How often the progress dialog takes the read's figures.
constexpr int kProgressTickMs = 50;

void showProgress(QProgressDialog& progress, const ReadWatch& watch) {
    const std::uint64_t read = watch.bytesRead();
    const std::uint64_t total = std::max(watch.bytesTotal(), read);
    const QLocale german(QLocale::German);
    progress.setLabelText(QStringLiteral("Datei wird eingelesen: %1 von %2")
                              .arg(german.formattedDataSize(static_cast<qint64>(read)),
                                   german.formattedDataSize(static_cast<qint64>(total))));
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

} // namespace

std::optional<LineText> readInBackground(QWidget* owner, const QString& path, int delayMs) {
    const BusyPointer busy;
    ReadWatch watch;

    QProgressDialog progress(owner);
    progress.setWindowTitle(QStringLiteral("Daten einlesen"));
    progress.setCancelButtonText(QStringLiteral("Abbrechen"));
    progress.setWindowModality(Qt::ApplicationModal);
    // Kept up to the end, so that a Cancel during the last read is not lost; the dialog closes
    // when the wait is over.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setMinimumDuration(delayMs);
    progress.setRange(0, 0); // no figures yet
    progress.setValue(0);    // starts the clock of the delay
    showProgress(progress, watch);
    QObject::connect(&progress, &QProgressDialog::canceled, [&watch] { watch.cancel(); });
    if (delayMs <= 0) {
        progress.show();
    }
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { showProgress(progress, watch); });
    tick.start(kProgressTickMs);

    QEventLoop wait;
    std::optional<LineText> lines;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    // Joined on every way out; the normal one joins below, before the results are read.
    std::jthread worker([&, file = systemPathFromQString(path)] {
        try {
            lines = loadEntryFile(file, watch);
        } catch (const ReadCancelled&) {
            // Told below by the watch.
        } catch (...) {
            error = std::current_exception();
        }
        done.store(true, std::memory_order_release);
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The loop also ends when the application is told to quit: the read is then abandoned.
    wait.exec();
    if (!done.load(std::memory_order_acquire)) {
        watch.cancel();
    }
    worker.join();
    if (error) {
        std::rethrow_exception(error);
    }
    if (watch.cancelled()) {
        return std::nullopt;
    }
    return lines;
}

} // namespace vantrel
