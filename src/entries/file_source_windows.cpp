// The entry file on Windows: opened with a share mode that refuses it while another program
// writes it and keeps writers out while it is read.
#include "entries/entry_file.h"
#include "entries/file_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

namespace vantrel {

namespace {

std::string describe(int error) {
    std::string text = std::strerror(error);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

constexpr std::string_view kNotARegularFile =
    "Not a regular file (a folder, pipe, socket or device cannot be read in)";

} // namespace

FileSource::FileSource(const std::string& path)
    : name_(path) {
    if (path.find('\0') != std::string::npos) {
        throw OpenError(name_, describe(ENOENT));
    }
    const std::filesystem::path native(
        std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    int fd = -1;
    if (_wsopen_s(&fd, native.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYWR, 0) != 0) {
        throw OpenError(name_, describe(errno));
    }
    handle_ = fd;
    try {
        struct _stat64 status {};
        if (_fstat64(fd, &status) != 0) {
            throw OpenError(name_, describe(errno));
        }
        if ((status.st_mode & _S_IFMT) == _S_IFDIR) {
            throw OpenError(name_, describe(EISDIR));
        }
        if ((status.st_mode & _S_IFMT) != _S_IFREG) {
            throw OpenError(name_, kNotARegularFile);
        }
        size_ = static_cast<std::uint64_t>(std::max<long long>(status.st_size, 0));
        if (size_ > kMaxEntryFileBytes) {
            throw OpenError(name_, describe(EFBIG));
        }
    } catch (...) {
        _close(fd);
        throw;
    }
}

FileSource::~FileSource() {
    _close(static_cast<int>(handle_));
}

std::size_t FileSource::read(char* into, std::size_t count) {
    const int got = _read(static_cast<int>(handle_), into,
                          static_cast<unsigned>(std::min<std::size_t>(count, 1U << 30)));
    if (got < 0) {
        throw ReadError(name_, describe(errno));
    }
    return static_cast<std::size_t>(got);
}

std::string tooLargeDescription() {
    return describe(EFBIG);
}

std::string outOfMemoryDescription() {
    return describe(ENOMEM);
}

} // namespace vantrel
