// The entry file on POSIX systems: open(2) without blocking, fstat(2) for its kind and size, a
// read lease that refuses the file while another process writes it and keeps writers out while
// it is read, and read(2). Descriptions come from strerror().
#include "entries/fault_points.h"
#include "entries/file_errors.h"
#include "entries/file_source.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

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

// Another process that opens the leased file for writing makes the kernel send SIGIO, whose
// default action ends the process. The writer just waits until the lease is given back when the
// read is over, so the signal carries nothing we need.
void ignoreLeaseBreakSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            ::signal(SIGIO, SIG_IGN);
        }
    });
}

// Sets errno to what a test's fault hook gives for `point`, and tells whether there is one.
bool faulted(FaultPoint point) noexcept {
    const int error = faultAt(point);
    if (error != 0) {
        errno = error;
    }
    return error != 0;
}

} // namespace

FileSource::FileSource(const std::string& path, ReadCanceller* canceller)
    : FileSource(std::filesystem::path(path), canceller) {
}

// No canceller is armed: no call here can be interrupted (see ReadCanceller).
FileSource::FileSource(const std::filesystem::path& file, ReadCanceller* /*canceller*/)
    : name_(messageName(file)) {
    const std::string& path = file.native();
    // A zero byte would end the name early and open another file than the one named; no file
    // has such a name.
    if (path.find('\0') != std::string::npos) {
        throw OpenError(name_, describe(ENOENT));
    }
    // O_NONBLOCK: opening a FIFO without a writer must not hang; it is refused below.
    const int fd = faulted(FaultPoint::Open)
                       ? -1
                       : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw OpenError(name_, describe(errno));
    }
    handle_ = fd;
    try {
        struct stat status {};
        if (faulted(FaultPoint::SizeQuery) || ::fstat(fd, &status) != 0) {
            throw OpenError(name_, describe(errno));
        }
        if (S_ISDIR(status.st_mode)) {
            throw OpenError(name_, describe(EISDIR));
        }
        if (!S_ISREG(status.st_mode)) {
            throw OpenError(name_, kNotARegularFile);
        }
        const auto takeSize = [&] {
            size_ = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
            if (size_ > kMaxEntryFileBytes) {
                throw OpenError(name_, tooLargeDescription());
            }
        };
        takeSize();

        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        ignoreLeaseBreakSignal();
        // A read lease can only be had while no process has the file open for writing.
        if (!faulted(FaultPoint::Lease) && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            leased_ = true;
            // The size the read must reach is the one under the lease: a cut between the first
            // look and the lease is no change during the read.
            if (::fstat(fd, &status) != 0) {
                throw OpenError(name_, describe(errno));
            }
            takeSize();
        } else if (errno == EAGAIN) {
            throw OpenError(name_, kInUseForWriting);
        }
        // Without the right to a lease (EACCES, EPERM: a file of another user), on a file
        // system without leases or when the system cannot take one now (ENOMEM), the file is
        // read all the same.
    } catch (...) {
        ::close(fd); // gives back the lease too
        throw;
    }
}

FileSource::~FileSource() {
    const auto fd = static_cast<int>(handle_);
    if (leased_) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    }
    ::close(fd);
}

std::size_t FileSource::read(char* into, std::size_t count) {
    for (;;) {
        const ssize_t got =
            faulted(FaultPoint::Read) ? -1 : ::read(static_cast<int>(handle_), into, count);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw ReadError(name_, describe(errno));
        }
    }
}

std::string messageName(const std::filesystem::path& path) {
    return path.native();
}

std::string messageName(const std::string& path) {
    return path;
}

std::string tooLargeDescription() {
    return describe(EFBIG);
}

std::string outOfMemoryDescription() {
    return describe(ENOMEM);
}

} // namespace vantrel
