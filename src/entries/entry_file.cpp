// Reading the entry file and decoding it into lines.
#include "entries/entry_file.h"

#include "entries/utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <span>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VANTREL_SSE2 1
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {

namespace {

std::string fileMessage(std::string_view what, std::string_view path,
                        std::string_view description) {
    std::string message;
    message.reserve(what.size() + path.size() + description.size() + 24);
    message.append("Unable to ").append(what).append(" file \"").append(path).append("\": ");
    message.append(description);
    return message;
}

// The system's description of an error number, without a trailing line break.
std::string describe(int error) {
    std::string text = std::strerror(error);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

constexpr std::string_view kInUseForWriting =
    "The file is open for writing in another program. Close it there and try again.";
constexpr std::string_view kNotARegularFile =
    "Not a regular file (a folder, pipe, socket or device cannot be read in)";

// The file is read in blocks that double from this size when its size is not known.
constexpr std::size_t kFirstBlock = 1024;
// No single read asks for more than this, so that progress is told often enough.
constexpr std::size_t kLargestRead = std::size_t{16} << 20;

// An open file descriptor of the platform, closed on every way out.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (fd_ >= 0) {
#ifdef _WIN32
            _close(fd_);
#else
            if (leased_) {
                ::fcntl(fd_, F_SETLEASE, F_UNLCK);
            }
            ::close(fd_);
#endif
        }
    }

    // Opens `path` for reading, or throws OpenError.
    void open(const std::string& path) {
#ifdef _WIN32
        // Share for reading only: the open fails while another program has the file open for
        // writing, and nobody can open it for writing while it is read.
        const std::filesystem::path native(
            std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
        if (_wsopen_s(&fd_, native.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYWR, 0) !=
            0) {
            fd_ = -1;
            throw OpenError(path, describe(errno));
        }
#else
        // O_NONBLOCK: opening a FIFO without a writer must not hang; it is refused below.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) {
            throw OpenError(path, describe(errno));
        }
#endif
    }

    // The size of a regular file; throws OpenError for anything else.
    std::uint64_t regularFileSize(const std::string& path) const {
#ifdef _WIN32
        struct _stat64 status {};
        if (_fstat64(fd_, &status) != 0) {
            throw OpenError(path, describe(errno));
        }
        const bool regular = (status.st_mode & _S_IFMT) == _S_IFREG;
        const bool directory = (status.st_mode & _S_IFMT) == _S_IFDIR;
#else
        struct stat status {};
        if (::fstat(fd_, &status) != 0) {
            throw OpenError(path, describe(errno));
        }
        const bool regular = S_ISREG(status.st_mode);
        const bool directory = S_ISDIR(status.st_mode);
#endif
        if (directory) {
            throw OpenError(path, describe(EISDIR));
        }
        if (!regular) {
            throw OpenError(path, kNotARegularFile);
        }
        return static_cast<std::uint64_t>(std::max<decltype(status.st_size)>(status.st_size, 0));
    }

    // Refuses the file while another process holds it open for writing, and keeps writers out
    // until the read is done.
    void excludeWriters(const std::string& path) {
#ifndef _WIN32
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) {
            ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
        }
        ignoreLeaseBreakSignal();
        // A read lease can only be had while no process has the file open for writing.
        if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
            leased_ = true;
        } else if (errno == EAGAIN) {
            throw OpenError(path, kInUseForWriting);
        }
        // Without the right to a lease (EACCES, EPERM) or on a file system without leases, the
        // file is read all the same.
#else
        (void)path; // the share mode of open() already did this
#endif
    }

    // Reads up to `count` bytes; gives the number read, 0 at the end, or -1 with errno set.
    long long read(char* into, std::size_t count) const {
#ifdef _WIN32
        return _read(fd_, into, static_cast<unsigned>(std::min<std::size_t>(count, 1U << 30)));
#else
        for (;;) {
            const ssize_t got = ::read(fd_, into, count);
            if (got >= 0 || errno != EINTR) {
                return got;
            }
        }
#endif
    }

private:
#ifndef _WIN32
    // Another process that opens the leased file for writing makes the kernel send SIGIO, whose
    // default action ends the process. The writer just waits until the lease is given back at
    // the end of the read, so the signal carries nothing we need.
    static void ignoreLeaseBreakSignal() {
        static std::once_flag once;
        std::call_once(once, [] {
            struct sigaction current {};
            if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
                ::signal(SIGIO, SIG_IGN);
            }
        });
    }
    bool leased_ = false;
#endif
    int fd_ = -1;
};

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

} // namespace

Utf16Decoder::Utf16Decoder(bool bigEndian, std::uint64_t expectedBytes)
    : bigEndian_(bigEndian) {
    out_.reserve(static_cast<std::size_t>(expectedBytes / 2 * 3 + 8));
}

void Utf16Decoder::convert(const char* data, std::size_t units) {
    // Three bytes a code unit is the most UTF-8 can take (a pair of two units takes four). What
    // is reserved but never written costs address space only, and is given back by finish().
    const std::size_t room = 3 * units + 8;
    if (out_.capacity() - out_.size() < room) {
        out_.reserve(std::max(out_.size() + room, out_.capacity() * 2));
    }
    const std::string_view bytes(data, 2 * units);
    char* at = out_.data() + out_.size();
    out_.grow(bigEndian_ ? utf16ToUtf8<true>(bytes, at) : utf16ToUtf8<false>(bytes, at));
}

void Utf16Decoder::feed(std::string_view bytes) {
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

ByteBuffer Utf16Decoder::finish() {
    // A high surrogate left at the end is unpaired; an odd last byte is dropped.
    convert(carry_.data(), carried_ / 2);
    carried_ = 0;
    out_.shrinkToFit();
    return std::move(out_);
}

void appendUtf16AsUtf8(std::string_view bytes, bool bigEndian, ByteBuffer& out) {
    Utf16Decoder decoder(bigEndian, bytes.size());
    decoder.feed(bytes);
    const ByteBuffer text = decoder.finish();
    out.append(text.data(), text.size());
}

LineText decodeEntryText(ByteBuffer raw) {
    const DetectedEncoding detected = detectEncoding(raw.view());
    switch (detected.encoding) {
    case Encoding::Utf8:
    case Encoding::Utf8WithMark:
        return LineText(std::move(raw), detected.markLength);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        const std::string_view text = raw.view().substr(detected.markLength);
        Utf16Decoder decoder(detected.encoding == Encoding::Utf16BE, text.size());
        decoder.feed(text);
        raw.release();
        return LineText(decoder.finish());
    }
    }
    return {};
}

namespace {

// Opens the file for a read-in and gives its size as the file system tells it.
std::uint64_t openForReadIn(File& file, const std::string& path) {
    file.open(path);
    const std::uint64_t knownSize = file.regularFileSize(path);
    if (knownSize > kMaxEntryFileBytes) {
        throw OpenError(path, describe(EFBIG));
    }
    file.excludeWriters(path);
    return knownSize;
}

// Reads to the end of the file into what `sink` offers: sink.room() gives the space for the next
// read, sink.filled(n) takes the n bytes read into it. `done` bytes were read before.
template <typename Sink>
void readToEnd(File& file, const std::string& path, std::uint64_t knownSize, std::uint64_t done,
               const ReadProgress& progress, Sink& sink) {
    for (;;) {
        const std::span<char> room = sink.room();
        const long long got = file.read(room.data(), std::min(room.size(), kLargestRead));
        if (got < 0) {
            throw ReadError(path, describe(errno));
        }
        if (got == 0) {
            return;
        }
        sink.filled(static_cast<std::size_t>(got));
        done += static_cast<std::uint64_t>(got);
        if (done > kMaxEntryFileBytes) {
            throw OpenError(path, describe(EFBIG));
        }
        if (progress && !progress(done, std::max(knownSize, done))) {
            throw ReadCancelled();
        }
    }
}

// Reads straight into one buffer. A known size is reserved exactly; the read still goes on to
// the end of the file, so that a file that grew meanwhile is read whole, in blocks that double
// from there. A one-byte probe finds the end without growing an exact fit.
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
    explicit Utf16Sink(Utf16Decoder& decoder)
        : decoder_(decoder) {
        scratch_.reserve(kLargestRead);
    }
    std::span<char> room() { return {scratch_.data(), scratch_.capacity()}; }
    void filled(std::size_t count) { decoder_.feed({scratch_.data(), count}); }

private:
    Utf16Decoder& decoder_;
    ByteBuffer scratch_;
};

} // namespace

ByteBuffer readEntryFile(const std::string& path, const ReadProgress& progress) {
    File file;
    const std::uint64_t knownSize = openForReadIn(file, path);
    try {
        ByteBuffer buffer;
        buffer.reserve(knownSize > 0 ? static_cast<std::size_t>(knownSize) : kFirstBlock);
        BufferSink sink(buffer);
        readToEnd(file, path, knownSize, 0, progress, sink);
        return buffer;
    } catch (const std::bad_alloc&) {
        throw ReadError(path, describe(ENOMEM));
    }
}

LineText loadEntryFile(const std::string& path, const ReadProgress& progress) {
    File file;
    const std::uint64_t knownSize = openForReadIn(file, path);
    try {
        // The first bytes tell the encoding, and with it how the rest is read.
        std::array<char, 3> head{};
        std::size_t got = 0;
        while (got < head.size()) {
            const long long n = file.read(head.data() + got, head.size() - got);
            if (n < 0) {
                throw ReadError(path, describe(errno));
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        const DetectedEncoding detected = detectEncoding({head.data(), got});
        if (detected.encoding == Encoding::Utf8 || detected.encoding == Encoding::Utf8WithMark) {
            ByteBuffer buffer;
            buffer.reserve(std::max<std::size_t>(static_cast<std::size_t>(knownSize), kFirstBlock));
            buffer.append(head.data(), got);
            BufferSink sink(buffer);
            readToEnd(file, path, knownSize, got, progress, sink);
            return LineText(std::move(buffer), detected.markLength);
        }
        Utf16Decoder decoder(detected.encoding == Encoding::Utf16BE, knownSize);
        decoder.feed({head.data() + detected.markLength, got - detected.markLength});
        Utf16Sink sink(decoder);
        readToEnd(file, path, knownSize, got, progress, sink);
        return LineText(decoder.finish());
    } catch (const std::bad_alloc&) {
        throw ReadError(path, describe(ENOMEM));
    }
}

} // namespace vantrel
