// Reading the entry file and decoding it into lines: the one pipeline that every source of
// bytes goes through, the memory source for tests, and the errors' messages. The platform's
// file layer is in file_source_*.cpp.
#include "entries/entry_file.h"

#include "entries/byte_buffer.h"
#include "entries/file_source.h"
#include "entries/utf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <span>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VANTREL_SSE2 1
#endif

namespace vantrel {

namespace {

std::string fileMessage(std::string_view what, std::string_view path,
                        std::string_view description) {
    std::string message;
    message.reserve(what.size() + path.size() + description.size() + 24);
    message.append("Unable to ").append(what).append(" file \"");
    // what() ends at a zero byte, so one in the name is shown as U+FFFD.
    for (const char c : path) {
        if (c == '\0') {
            message.append("\xEF\xBF\xBD");
        } else {
            message.push_back(c);
        }
    }
    message.append("\": ");
    message.append(description);
    return message;
}

// The file is read in blocks that double from this size when its size is not known.
constexpr std::size_t kFirstBlock = 1024;
// No single read asks for more than this, so that progress is told often enough.
constexpr std::size_t kLargestRead = std::size_t{16} << 20;
} // namespace

OpenError::OpenError(std::string_view path, std::string_view description)
    : FileError(fileMessage("open", path, description)) {
}

ReadError::ReadError(std::string_view path, std::string_view description)
    : FileError(fileMessage("read", path, description)) {
}

DetectedEncoding detectEncoding(std::string_view bytes) noexcept {
    if (bytes.starts_with("\xFF\xFE")) {
        return {Encoding::Utf16LE, 2};
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return {Encoding::Utf16BE, 2};
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return {Encoding::Utf8WithMark, 3};
    }
    return {Encoding::Utf8, 0};
}

namespace {

// Converts the UTF-16 text `bytes` to UTF-8 at `out`, which has room for three bytes a code
// unit; gives the number of bytes written.
template <bool BigEndian> std::size_t utf16ToUtf8(std::string_view bytes, char* out) noexcept {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    const auto unitAt = [data](std::size_t k) -> char32_t {
        const unsigned char a = data[2 * k];
        const unsigned char b = data[2 * k + 1];
        return BigEndian ? char32_t{a} << 8 | b : char32_t{b} << 8 | a;
    };
    char* cursor = out;
    std::size_t k = 0;
    while (k < units) {
#ifdef VANTREL_SSE2
        // Most text is ASCII: eight code units below 80 become eight bytes at once.
        if (k + 8 <= units) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * k));
            if constexpr (BigEndian) {
                chunk = _mm_or_si128(_mm_slli_epi16(chunk, 8), _mm_srli_epi16(chunk, 8));
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(chunk, _mm_set1_epi16(-128)),
                                                  _mm_setzero_si128())) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(cursor),
                                 _mm_packus_epi16(chunk, chunk));
                cursor += 8;
                k += 8;
                continue;
            }
        }
#endif
        const char32_t unit = unitAt(k);
        char32_t codePoint = unit;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (unit <= 0xDBFF && k + 1 < units && unitAt(k + 1) >= 0xDC00 &&
                unitAt(k + 1) <= 0xDFFF) {
                codePoint = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(k + 1) - 0xDC00);
                ++k;
            } else {
                codePoint = 0xFFFD; // an unpaired surrogate
            }
        }
        cursor += encodeUtf8(codePoint, cursor);
        ++k;
    }
    return static_cast<std::size_t>(cursor - out);
}

// How many of the code units in `data` can be converted now: all but a last high surrogate,
// which waits for the unit after it.
std::size_t readyUnits(const char* data, std::size_t units, bool bigEndian) noexcept {
    if (units == 0) {
        return 0;
    }
    const auto* last = reinterpret_cast<const unsigned char*>(data + 2 * (units - 1));
    const unsigned high = bigEndian ? last[0] : last[1];
    return high >= 0xD8 && high <= 0xDB ? units - 1 : units;
}

// Converts UTF-16 to UTF-8 piece by piece, as the bytes arrive: a code unit or surrogate pair
// split between two pieces is joined again. An unpaired surrogate becomes U+FFFD, an odd last
// byte is dropped.
class Utf16Decoder {
public:
    // `expectedBytes`: how many bytes of UTF-16 are likely to come, to reserve room once.
    Utf16Decoder(bool bigEndian, std::uint64_t expectedBytes)
        : bigEndian_(bigEndian) {
        out_.reserve(static_cast<std::size_t>(expectedBytes / 2 * 3 + 8));
    }

    void feed(std::string_view bytes) {
        // Bytes held back from the last piece come first, joined with the start of this one.
        while (carried_ > 0 && !bytes.empty()) {
            const std::size_t take = std::min(carry_.size() - carried_, bytes.size());
            std::memcpy(carry_.data() + carried_, bytes.data(), take);
            carried_ += take;
            bytes.remove_prefix(take);
            const std::size_t ready = readyUnits(carry_.data(), carried_ / 2, bigEndian_);
            convert(carry_.data(), ready);
            carried_ -= 2 * ready;
            std::memmove(carry_.data(), carry_.data() + 2 * ready, carried_);
        }
        const std::size_t ready = readyUnits(bytes.data(), bytes.size() / 2, bigEndian_);
        convert(bytes.data(), ready);
        bytes.remove_prefix(2 * ready);
        std::memcpy(carry_.data() + carried_, bytes.data(), bytes.size());
        carried_ += bytes.size();
    }

    // The UTF-8 text of everything fed.
    [[nodiscard]] ByteBuffer finish() {
        // A high surrogate left at the end is unpaired; an odd last byte is dropped.
        convert(carry_.data(), carried_ / 2);
        carried_ = 0;
        out_.shrinkToFit();
        return std::move(out_);
    }

private:
    void convert(const char* data, std::size_t units) {
        // Three bytes a code unit is the most UTF-8 can take (a pair of two units takes four).
        // What is reserved but never written costs address space only, and is given back by
        // finish().
        const std::size_t room = 3 * units + 8;
        if (out_.capacity() - out_.size() < room) {
            out_.reserve(std::max(out_.size() + room, out_.capacity() * 2));
        }
        const std::string_view bytes(data, 2 * units);
        char* at = out_.data() + out_.size();
        out_.grow(bigEndian_ ? utf16ToUtf8<true>(bytes, at) : utf16ToUtf8<false>(bytes, at));
    }

    bool bigEndian_;
    ByteBuffer out_;
    std::array<char, 4> carry_{}; // bytes held back: an odd byte, a high surrogate, or both
    std::size_t carried_ = 0;
};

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
        sink.filled(got);
        done += got;
        if (done > kMaxEntryFileBytes) {
            throw OpenError(source.name(), tooLargeDescription());
        }
        if (progress && !progress(done, std::max(expected, done))) {
            throw ReadCancelled();
        }
    }
}

// Reads straight into one buffer. A known size is reserved exactly; the read still goes on to
// the end, so that a file that grew meanwhile is read whole, in blocks that double from there. A
// one-byte probe finds the end without growing an exact fit.
class BufferSink {
public:
    explicit BufferSink(ByteBuffer& buffer)
        : buffer_(buffer) {}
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
            buffer_.reserve(std::max(buffer_.capacity() * 2, kFirstBlock));
            buffer_.append(&probe_, 1);
        } else {
            buffer_.grow(count);
        }
    }

private:
    ByteBuffer& buffer_;
    char probe_ = 0;
    bool probing_ = false;
};

// Converts UTF-16 piece by piece as it is read, so that the raw bytes are never held whole.
class Utf16Sink {
public:
    Utf16Sink(Utf16Decoder& decoder, std::uint64_t expectedSize)
        : decoder_(decoder) {
        scratch_.reserve(expectedSize == 0 ? kLargestRead
                                           : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                 expectedSize + 1, kLargestRead)));
    }
    std::span<char> room() { return {scratch_.data(), scratch_.capacity()}; }
    void filled(std::size_t count) { decoder_.feed({scratch_.data(), count}); }

private:
    Utf16Decoder& decoder_;
    ByteBuffer scratch_;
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
        buffer.reserve(std::max<std::size_t>(static_cast<std::size_t>(expected), kFirstBlock));
        buffer.append(head.data(), got);
        BufferSink sink(buffer);
        readToEnd(source, got, progress, sink);
        return LineText(std::move(buffer), detected.markLength);
    }
    Utf16Decoder decoder(detected.encoding == Encoding::Utf16BE, expected);
    decoder.feed({head.data() + detected.markLength, got - detected.markLength});
    Utf16Sink sink(decoder, expected);
    readToEnd(source, got, progress, sink);
    return LineText(decoder.finish());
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

MemorySource::MemorySource(std::string_view bytes, std::span<const std::size_t> pieceSizes,
                           bool sizeKnown)
    : bytes_(bytes)
    , pieceSizes_(pieceSizes)
    , sizeKnown_(sizeKnown) {
}

std::uint64_t MemorySource::expectedSize() const noexcept {
    return sizeKnown_ ? bytes_.size() : 0;
}

std::size_t MemorySource::read(char* into, std::size_t count) {
    if (!pieceSizes_.empty()) {
        // A piece of 0 would look like the end; it counts as 1.
        count = std::min(count, std::max<std::size_t>(pieceSizes_[nextPiece_], 1));
        nextPiece_ = (nextPiece_ + 1) % pieceSizes_.size();
    }
    count = std::min(count, bytes_.size());
    if (count == 0) {
        return 0;
    }
    std::memcpy(into, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return count;
}

} // namespace vantrel
