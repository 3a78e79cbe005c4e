// Reading the entry file and decoding it into lines.
#include "entries/entry_file.h"

#include "entries/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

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

// Walks the UTF-16 code units of `bytes` and hands each code point to `emit`.
template <typename Emit>
void forEachUtf16CodePoint(std::string_view bytes, bool bigEndian, Emit&& emit) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    const auto unitAt = [data, bigEndian](std::size_t k) -> char32_t {
        const unsigned char a = data[2 * k];
        const unsigned char b = data[2 * k + 1];
        return bigEndian ? char32_t{a} << 8 | b : char32_t{b} << 8 | a;
    };
    for (std::size_t k = 0; k < units; ++k) {
        const char32_t unit = unitAt(k);
        if (unit < 0xD800 || unit > 0xDFFF) {
            emit(unit);
        } else if (unit <= 0xDBFF && k + 1 < units && unitAt(k + 1) >= 0xDC00 &&
                   unitAt(k + 1) <= 0xDFFF) {
            emit(0x10000 + ((unit - 0xD800) << 10) + (unitAt(k + 1) - 0xDC00));
            ++k;
        } else {
            emit(char32_t{0xFFFD});
        }
    }
}

} // namespace

void appendUtf16AsUtf8(std::string_view bytes, bool bigEndian, ByteBuffer& out) {
    // Count first, so that the result takes one exact allocation next to the raw bytes.
    std::size_t length = 0;
    forEachUtf16CodePoint(bytes, bigEndian, [&length](char32_t c) { length += utf8Length(c); });
    out.reserve(out.size() + length);
    char* cursor = out.data() + out.size();
    forEachUtf16CodePoint(bytes, bigEndian,
                          [&cursor](char32_t c) { cursor += encodeUtf8(c, cursor); });
    out.grow(length);
}

LineText decodeEntryText(ByteBuffer raw) {
    const DetectedEncoding detected = detectEncoding(raw.view());
    switch (detected.encoding) {
    case Encoding::Utf8:
    case Encoding::Utf8WithMark:
        return LineText(std::move(raw), detected.markLength);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        ByteBuffer text;
        appendUtf16AsUtf8(raw.view().substr(detected.markLength),
                          detected.encoding == Encoding::Utf16BE, text);
        raw.release();
        return LineText(std::move(text));
    }
    }
    return {};
}

ByteBuffer readEntryFile(const std::string& path, const ReadProgress& progress) {
    File file;
    file.open(path);
    const std::uint64_t knownSize = file.regularFileSize(path);
    if (knownSize > kMaxEntryFileBytes) {
        throw OpenError(path, describe(EFBIG));
    }
    file.excludeWriters(path);

    ByteBuffer buffer;
    try {
        // A known size is reserved exactly; the read still goes on to the end of the file, so
        // that a file that grew meanwhile is read whole, in blocks that double from there.
        buffer.reserve(knownSize > 0 ? static_cast<std::size_t>(knownSize) : kFirstBlock);
        for (;;) {
            if (buffer.size() == buffer.capacity()) {
                // Probe for more before growing, so that an exact fit stays exact.
                char probe = 0;
                const long long got = file.read(&probe, 1);
                if (got < 0) {
                    throw ReadError(path, describe(errno));
                }
                if (got == 0) {
                    break;
                }
                buffer.reserve(std::max(buffer.capacity() * 2, kFirstBlock));
                buffer.append(&probe, 1);
                continue;
            }
            const std::size_t want = std::min(buffer.capacity() - buffer.size(), kLargestRead);
            const long long got = file.read(buffer.data() + buffer.size(), want);
            if (got < 0) {
                throw ReadError(path, describe(errno));
            }
            if (got == 0) {
                break;
            }
            buffer.grow(static_cast<std::size_t>(got));
            if (buffer.size() > kMaxEntryFileBytes) {
                throw OpenError(path, describe(EFBIG));
            }
            if (progress &&
                !progress(buffer.size(), std::max<std::uint64_t>(knownSize, buffer.size()))) {
                throw ReadCancelled();
            }
        }
    } catch (const std::bad_alloc&) {
        throw ReadError(path, describe(ENOMEM));
    }
    return buffer;
}

LineText loadEntryFile(const std::string& path, const ReadProgress& progress) {
    ByteBuffer raw = readEntryFile(path, progress);
    try {
        return decodeEntryText(std::move(raw));
    } catch (const std::bad_alloc&) {
        throw ReadError(path, describe(ENOMEM));
    }
}

} // namespace vantrel
