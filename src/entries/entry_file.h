// The entry file: reading a text file whole and decoding it into lines.
//
// Encoding by the byte-order mark: FF FE is UTF-16 little-endian, FE FF UTF-16 big-endian,
// EF BB BF UTF-8; the first that matches decides, and the mark is not part of the text. Without
// a mark the bytes are taken as they are. UTF-16 is held as it is and its lines given in UTF-8
// (an odd last byte is dropped, an unpaired surrogate becomes U+FFFD). Lines break at CR LF, LF
// or CR.
#pragma once

#include "entries/byte_source.h"
#include "entries/file_errors.h"
#include "entries/file_source.h"
#include "entries/line_text.h"
#include "entries/text_encoding.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace vantrel {

// Told how far a read has come; gives false to stop it, which throws ReadCancelled.
using ReadProgress = std::function<bool(std::uint64_t bytesRead, std::uint64_t bytesTotal)>;

// How far a read on another thread has come, and what stops it. The reading thread reports into
// it after every read and so polls the cancel; any thread may read the figures and cancel. Only
// cancel() locks, briefly.
class ReadWatch {
public:
    // Stops the read with ReadCancelled: at once where it blocks in a system that can interrupt
    // it (see ReadCanceller), else at its next report.
    void cancel() noexcept { canceller_.cancel(); }
    [[nodiscard]] bool cancelled() const noexcept { return canceller_.cancelled(); }
    // For the reading thread: what its file source is made with.
    [[nodiscard]] ReadCanceller& canceller() noexcept { return canceller_; }
    // The figures of the last report. Each is read on its own, so a watcher may see a new count
    // with the total before it: bytesRead() can exceed bytesTotal() for a moment.
    [[nodiscard]] std::uint64_t bytesRead() const noexcept {
        return read_.load(std::memory_order_acquire);
    }
    [[nodiscard]] std::uint64_t bytesTotal() const noexcept {
        return total_.load(std::memory_order_relaxed);
    }
    // Whether the file told its size before the read (a file under /proc does not); known once
    // bytesRead() has given more than 0. Without it, bytesTotal() is only what was read so far.
    [[nodiscard]] bool sizeKnown() const noexcept {
        return sizeKnown_.load(std::memory_order_relaxed);
    }
    // For the reading thread: what the file said of its size, before the first report.
    void expect(std::uint64_t size) noexcept {
        sizeKnown_.store(size != 0, std::memory_order_relaxed);
    }
    // For the reading thread: keeps the figures and tells whether to go on.
    bool report(std::uint64_t bytesRead, std::uint64_t bytesTotal) noexcept {
        total_.store(bytesTotal, std::memory_order_relaxed);
        read_.store(bytesRead, std::memory_order_release);
        return !cancelled();
    }

private:
    std::atomic<bool> sizeKnown_{false};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> total_{0};
    ReadCanceller canceller_;
};

// The one read-in pipeline: reads `source` to its end straight into the text's buffer and
// indexes its lines as the bytes arrive. The first bytes choose the encoding, and with it the
// form the text is held in (UTF-8 or UTF-16 code units). Throws ReadError (with the source's
// name; also for a source that ends short of its expectedSize()), OpenError for a source that
// grows beyond kMaxEntryFileBytes, and ReadCancelled.
[[nodiscard]] LineText readEntryText(ByteSource& source, const ReadProgress& progress = {});

// Opens the file named by `path` (UTF-8) as a FileSource and reads it with readEntryText().
// Throws OpenError, ReadError or ReadCancelled.
[[nodiscard]] LineText loadEntryFile(const std::string& path, const ReadProgress& progress = {});
// The same, reporting into `watch` and stopping when it is cancelled.
[[nodiscard]] LineText loadEntryFile(const std::string& path, ReadWatch& watch);
// The same for a path in the system's own form (see FileSource), as the window gives it: on
// Windows its UTF-16 goes to the system unchanged.
[[nodiscard]] LineText loadEntryFile(const std::filesystem::path& path, ReadWatch& watch);

} // namespace vantrel
