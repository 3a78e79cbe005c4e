// Reading the entry file and decoding it into lines: the one pipeline that every source of
// bytes goes through. The platform's file layer is in file_source_*.cpp, the decoding in
// text_encoding.cpp.
#include "entries/entry_file.h"

#include "entries/byte_buffer.h"
#include "entries/fault_points.h"
#include "entries/file_source.h"
#include "entries/first_touch.h"
#include "entries/line_indexer.h"
#include "entries/processor_cores.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <span>

namespace vantrel {

namespace {

// The file is read in blocks that double from this size when its size is not known.
constexpr std::size_t kFirstBlock = 1024;
// No single read asks for more than this, so that progress is told often enough.
constexpr std::size_t kLargestRead = std::size_t{16} << 20;
// A text whose file tells at least this size has its buffer's pages touched on helper threads
// ahead of the read; for less, starting them costs more than they save.
constexpr std::size_t kTouchAheadFrom = std::size_t{16} << 20;

// Reads `source` to its end into what `sink` offers: sink.room() gives the space for the next
// read, sink.filled(n) takes the n bytes read into it. `done` bytes were read before. A source
// that ends short of the size it told beforehand has lost bytes under the read and is refused;
// one that goes on beyond it is read to its end.
template <typename Sink>
void readToEnd(ByteSource& source, std::uint64_t done, const ReadProgress& progress, Sink& sink) {
    const std::uint64_t expected = source.expectedSize();
    for (;;) {
        const std::span<char> room = sink.room();
        const std::size_t got = source.read(room.data(), std::min(room.size(), kLargestRead));
        if (got == 0) {
            if (done < expected) {
                throw ReadError(source.name(), kShrankWhileRead);
            }
            return;
        }
        done += got;
        // Told before the sink takes the bytes: a file that grew past the limit while read is
        // refused as too large, not for want of the memory that its growth would then ask for.
        if (done > kMaxEntryFileBytes) {
            throw OpenError(source.name(), tooLargeDescription());
        }
        sink.filled(got);
        if (progress && !progress(done, std::max(expected, done))) {
            throw ReadCancelled();
        }
    }
}

// Reads straight into one buffer. A known size is reserved exactly; the read still goes on to
// the end, so that a file that grew meanwhile is read whole, in blocks that double from there
// up to the size limit, never beyond it. A one-byte probe finds the end without growing an exact
// fit; the buffer grows only once readToEnd() has let the probed byte in.
// The text, from `textStart` on, is indexed as it arrives, in whole code units of `unit` bytes.
// Where `touch` is given, each read goes only into pages that it has touched or leaves to the read.
class BufferSink {
public:
    BufferSink(ByteBuffer& buffer, std::size_t textStart, std::size_t unit, LineIndexer& indexer,
               FirstTouch* touch)
        : buffer_(buffer)
        , textStart_(textStart)
        , unit_(unit)
        , indexer_(indexer)
        , touch_(touch) {}
    std::span<char> room() {
        if (buffer_.size() == buffer_.capacity()) {
            probing_ = true;
            return {&probe_, 1};
        }
        probing_ = false;
        std::size_t free = buffer_.capacity() - buffer_.size();
        if (touch_ != nullptr) {
            free = touch_->ready(buffer_.size(), std::min(free, kLargestRead));
        }
        return {buffer_.data() + buffer_.size(), free};
    }
    void filled(std::size_t count) {
        if (probing_) {
            // The probed byte is within the limit, so the buffer is smaller than the limit.
            if (touch_ != nullptr) {
                touch_->stop();
            }
            indexer_.hold(); // the block may move
            buffer_.reserve(std::min(std::max(buffer_.capacity() * 2, kFirstBlock),
                                     static_cast<std::size_t>(kMaxEntryFileBytes)));
            buffer_.append(&probe_, 1);
        } else {
            buffer_.grow(count);
        }
        indexer_.grew(buffer_.data() + textStart_, (buffer_.size() - textStart_) / unit_ * unit_);
    }

private:
    ByteBuffer& buffer_;
    std::size_t textStart_;
    std::size_t unit_;
    LineIndexer& indexer_;
    FirstTouch* touch_;
    char probe_ = 0;
    bool probing_ = false;
};

LineText readEntryTextOrThrow(ByteSource& source, const ReadProgress& progress) {
    const std::uint64_t expected = source.expectedSize();
    // The first bytes tell the encoding, and with it how the rest is read.
    std::array<char, 3> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        const std::size_t n = source.read(head.data() + got, head.size() - got);
        if (n == 0) {
            break;
        }
        got += n;
    }
    const DetectedEncoding detected = detectEncoding({head.data(), got});
    // UTF-16 is held as it is read, and each line is converted only when it is shown or copied:
    // converting the whole text would write it all a second time (half as much again as the file
    // for CJK), to memory that has to be cleared first.
    TextForm form = TextForm::Utf8;
    if (detected.encoding == Encoding::Utf16LE) {
        form = TextForm::Utf16LE;
    } else if (detected.encoding == Encoding::Utf16BE) {
        form = TextForm::Utf16BE;
    }
    const std::size_t unit = unitBytes(form);
    ByteBuffer buffer;
    buffer.reserve(
        std::max(static_cast<std::size_t>(std::min<std::uint64_t>(expected, kMaxEntryFileBytes)),
                 kFirstBlock));
    buffer.append(head.data(), got);
    // Declared after the buffer: their threads stop writing and reading it before it goes.
    std::optional<FirstTouch> touch;
    if (buffer.capacity() >= kTouchAheadFrom) {
        touch.emplace(buffer.data(), buffer.capacity(), usableCores() - 1);
    }
    LineIndexer indexer(LineIndexer::defaultHelpers(), std::size_t{1} << 20, 0, form);
    BufferSink sink(buffer, detected.markLength, unit, indexer, touch ? &*touch : nullptr);
    readToEnd(source, got, progress, sink);
    // An odd last byte of UTF-16 is no code unit: the text ends before it.
    const std::size_t textLength = (buffer.size() - detected.markLength) / unit * unit;
    LineIndex index = indexer.finish(buffer.data() + detected.markLength, textLength);
    return LineText(std::move(buffer), detected.markLength, std::move(index), form);
}

} // namespace

LineText readEntryText(ByteSource& source, const ReadProgress& progress) {
    try {
        return readEntryTextOrThrow(source, progress);
    } catch (const std::bad_alloc&) {
        throw ReadError(source.name(), outOfMemoryDescription());
    }
}

namespace {

// Opens the file; memory running out for its name is told as any other failure to open it.
template <typename Path> FileSource openFile(const Path& path, ReadCanceller* canceller = nullptr) {
    try {
        return FileSource(path, canceller);
    } catch (const std::bad_alloc&) {
        throw OpenError(messageName(path), outOfMemoryDescription());
    }
}

} // namespace

LineText loadEntryFile(const std::string& path, const ReadProgress& progress) {
    const ReadInThread reading;
    FileSource file = openFile(path);
    return readEntryText(file, progress);
}

namespace {

template <typename Path> LineText loadReporting(const Path& path, ReadWatch& watch) {
    const ReadInThread reading;
    if (watch.cancelled()) {
        throw ReadCancelled();
    }
    FileSource file = openFile(path, &watch.canceller());
    watch.expect(file.expectedSize());
    return readEntryText(file, [&watch](std::uint64_t bytesRead, std::uint64_t bytesTotal) {
        return watch.report(bytesRead, bytesTotal);
    });
}

} // namespace

LineText loadEntryFile(const std::string& path, ReadWatch& watch) {
    return loadReporting(path, watch);
}

LineText loadEntryFile(const std::filesystem::path& path, ReadWatch& watch) {
    return loadReporting(path, watch);
}

} // namespace vantrel
