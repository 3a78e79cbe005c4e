// Reading the entry file and decoding it into lines: the one pipeline that every source of
// bytes goes through. The platform's file layer is in file_source_*.cpp, the decoding in
// text_encoding.cpp.
#include "entries/entry_file.h"

#include "entries/byte_buffer.h"
#include "entries/file_source.h"

#include <algorithm>
#include <array>
#include <new>
#include <span>

namespace vantrel {

namespace {

// The file is read in blocks that double from this size when its size is not known.
constexpr std::size_t kFirstBlock = 1024;
// No single read asks for more than this, so that progress is told often enough.
constexpr std::size_t kLargestRead = std::size_t{16} << 20;

// Reads `source` to its end into what `sink` offers: sink.room() gives the space for the next
// read, sink.filled(n) takes the n bytes read into it. `done` bytes were read before.
template <typename Sink>
void readToEnd(ByteSource& source, std::uint64_t done, const ReadProgress& progress, Sink& sink) {
    const std::uint64_t expected = source.expectedSize();
    for (;;) {
        const std::span<char> room = sink.room();
        const std::size_t got = source.read(room.data(), std::min(room.size(), kLargestRead));
        if (got == 0) {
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
// The text, from `textStart` on, is indexed as it arrives.
class BufferSink {
public:
    BufferSink(ByteBuffer& buffer, std::size_t textStart, LineIndexer& indexer)
        : buffer_(buffer)
        , textStart_(textStart)
        , indexer_(indexer) {}
    std::span<char> room() {
        if (buffer_.size() == buffer_.capacity()) {
            probing_ = true;
            return {&probe_, 1};
        }
        probing_ = false;
        return {buffer_.data() + buffer_.size(), buffer_.capacity() - buffer_.size()};
    }
    void filled(std::size_t count) {
        if (probing_) {
            // The probed byte is within the limit, so the buffer is smaller than the limit.
            indexer_.hold(); // the block may move
            buffer_.reserve(std::min(std::max(buffer_.capacity() * 2, kFirstBlock),
                                     static_cast<std::size_t>(kMaxEntryFileBytes)));
            buffer_.append(&probe_, 1);
        } else {
            buffer_.grow(count);
        }
        indexer_.grew(buffer_.data() + textStart_, buffer_.size() - textStart_);
    }

private:
    ByteBuffer& buffer_;
    std::size_t textStart_;
    LineIndexer& indexer_;
    char probe_ = 0;
    bool probing_ = false;
};

// Converts UTF-16 piece by piece as it is read, so that the raw bytes are never held whole.
// Two buffers take turns: the piece read last is converted on the decoder's helpers while the
// next is read into the other. The piece read at once is the whole file where its size is known
// and small, else it starts small and doubles while reads fill it, up to kLargestRead: a
// file of unknown size (under /proc) is mostly short.
class Utf16Sink {
public:
    Utf16Sink(Utf16Decoder& decoder, std::uint64_t expectedSize)
        : decoder_(decoder) {
        const std::size_t first =
            expectedSize == 0
                ? kFirstBlock
                : static_cast<std::size_t>(std::min<std::uint64_t>(expectedSize + 1, kLargestRead));
        for (ByteBuffer& scratch : scratch_) {
            scratch.reserve(first);
        }
    }
    Utf16Sink(const Utf16Sink&) = delete;
    Utf16Sink& operator=(const Utf16Sink&) = delete;
    // The decoder may still be converting from one of the buffers.
    ~Utf16Sink() { decoder_.settle(); }

    std::span<char> room() { return {scratch_[turn_].data(), scratch_[turn_].capacity()}; }
    void filled(std::size_t count) {
        const bool full = count == scratch_[turn_].capacity();
        decoder_.feed({scratch_[turn_].data(), count});
        // The decoder is done with the other buffer: feed() waited for it.
        turn_ ^= 1U;
        const std::size_t larger = std::min(2 * count, kLargestRead);
        if (full && scratch_[turn_].capacity() < larger) {
            scratch_[turn_].release(); // nothing in it is needed any more: no copy
            scratch_[turn_].reserve(larger);
        }
    }

private:
    Utf16Decoder& decoder_;
    std::array<ByteBuffer, 2> scratch_;
    unsigned turn_ = 0;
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
    if (detected.encoding == Encoding::Utf8 || detected.encoding == Encoding::Utf8WithMark) {
        ByteBuffer buffer;
        buffer.reserve(std::max(
            static_cast<std::size_t>(std::min<std::uint64_t>(expected, kMaxEntryFileBytes)),
            kFirstBlock));
        buffer.append(head.data(), got);
        // Declared after the buffer: its threads stop reading the buffer before it goes.
        LineIndexer indexer;
        BufferSink sink(buffer, detected.markLength, indexer);
        readToEnd(source, got, progress, sink);
        const std::size_t textLength = buffer.size() - detected.markLength;
        LineIndex index = indexer.finish(buffer.data() + detected.markLength, textLength);
        return LineText(std::move(buffer), detected.markLength, std::move(index));
    }
    // The crew that converts and the indexer's helpers share the cores beside this thread, so
    // that they do not take the processor from the window's thread. Indexing the converted text
    // is a small part of the work; the two share one core where there are only two.
    const unsigned helpers = LineIndexer::defaultHelpers();
    const unsigned indexing = helpers < 2 ? helpers : std::max(1U, helpers / 4);
    const unsigned converting = helpers < 2 ? helpers : helpers - indexing;
    Utf16Decoder decoder(detected.encoding == Encoding::Utf16BE, expected, converting);
    LineIndexer indexer(indexing); // after the decoder, which holds the text
    decoder.indexWith(indexer);
    decoder.feed({head.data() + detected.markLength, got - detected.markLength});
    Utf16Sink sink(decoder, expected);
    readToEnd(source, got, progress, sink);
    ByteBuffer text = decoder.finish();
    LineIndex index = indexer.finish(text.data(), text.size());
    return LineText(std::move(text), 0, std::move(index));
}

} // namespace

LineText readEntryText(ByteSource& source, const ReadProgress& progress) {
    try {
        return readEntryTextOrThrow(source, progress);
    } catch (const std::bad_alloc&) {
        throw ReadError(source.name(), outOfMemoryDescription());
    }
}

LineText loadEntryFile(const std::string& path, const ReadProgress& progress) {
    FileSource file(path);
    return readEntryText(file, progress);
}

namespace {

template <typename Path> LineText loadReporting(const Path& path, ReadWatch& watch) {
    if (watch.cancelled()) {
        throw ReadCancelled();
    }
    FileSource file(path);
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
