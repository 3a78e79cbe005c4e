// The entry file on disk as a ByteSource. Each platform has its own implementation
// (file_source_posix.cpp, file_source_windows.cpp), chosen by CMake; this header is all the
// rest of the core sees of them.
#pragma once

#include "entries/byte_source.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace vantrel {

// Our own description of a file that is no regular file and for which the system has no error
// of its own (a pipe, a socket, a device); every platform's layer refuses such files with it.
inline constexpr std::string_view kNotARegularFile =
    "Not a regular file (a folder, pipe, socket or device cannot be read in)";

// Stops, from any thread, the open and the reads of the FileSources made with it, where the
// system can interrupt them. On Windows, whose file layer arms it with the reading thread, a call
// that blocks in the system (a hung network share) ends at once through CancelSynchronousIo, and
// none starts after the cancel. A POSIX system cannot interrupt a read that blocks (a stalled
// FUSE or hard NFS mount) short of ending the process: there the read ends when the system
// answers, and the read-in stops at its next report (ReadWatch).
class ReadCanceller {
public:
    // What interrupts the armed call, given the target it was armed with.
    using Interrupt = void (*)(std::intptr_t target) noexcept;

    ReadCanceller() = default;
    ReadCanceller(const ReadCanceller&) = delete;
    ReadCanceller& operator=(const ReadCanceller&) = delete;

    // Any thread, any number of times; each call interrupts the call that is armed then.
    void cancel() noexcept {
        const std::lock_guard lock(mutex_);
        cancelled_.store(true, std::memory_order_relaxed);
        if (interrupt_ != nullptr) {
            interrupt_(target_);
        }
    }
    [[nodiscard]] bool cancelled() const noexcept {
        return cancelled_.load(std::memory_order_relaxed);
    }

    // For a file layer whose system can interrupt a call that blocks: until disarm(), cancel()
    // calls `interrupt(target)`. Gives false, arming nothing, once cancel() came first. A cancel
    // between the arming and the moment the system takes the call finds nothing to interrupt;
    // the call then runs until the system answers.
    [[nodiscard]] bool arm(Interrupt interrupt, std::intptr_t target) noexcept {
        const std::lock_guard lock(mutex_);
        if (cancelled()) {
            return false;
        }
        interrupt_ = interrupt;
        target_ = target;
        return true;
    }
    // Returns only once no cancel() is interrupting the target any more.
    void disarm() noexcept {
        const std::lock_guard lock(mutex_);
        interrupt_ = nullptr;
        target_ = 0;
    }

private:
    std::mutex mutex_;
    std::atomic<bool> cancelled_{false}; // written under mutex_
    Interrupt interrupt_ = nullptr;      // guarded by mutex_, as is target_
    std::intptr_t target_ = 0;
};

class FileSource final : public ByteSource {
public:
    // Opens the file named `path` for a read-in: only an existing regular file of at most
    // kMaxEntryFileBytes, and not while another program holds it open for writing; writers are
    // kept out until it is closed again. Throws OpenError with the system's description. The
    // path is the system's own: UTF-16 on Windows, where a name may hold a lone surrogate that
    // no UTF-8 carries, and may be of any length; bytes elsewhere. Messages name it in UTF-8.
    // An open or a read that `canceller` (if any) stops throws ReadCancelled.
    explicit FileSource(const std::filesystem::path& path, ReadCanceller* canceller = nullptr);
    // The same for a path in UTF-8.
    explicit FileSource(const std::string& path, ReadCanceller* canceller = nullptr);
    ~FileSource() override;

    [[nodiscard]] const std::string& name() const noexcept override { return name_; }
    [[nodiscard]] std::uint64_t expectedSize() const noexcept override { return size_; }
    [[nodiscard]] std::size_t read(char* into, std::size_t count) override;

private:
    std::string name_;
    std::uint64_t size_ = 0;
    std::intptr_t handle_ = -1; // a file descriptor, or a Windows HANDLE
    bool leased_ = false;
    // Used where the system can interrupt a read that blocks (Windows); see ReadCanceller.
    [[maybe_unused]] ReadCanceller* canceller_ = nullptr;
};

// The file named `path` as messages name it, in UTF-8 (FileSource::name()).
[[nodiscard]] std::string messageName(const std::filesystem::path& path);
[[nodiscard]] std::string messageName(const std::string& path);

// The system's descriptions of two failures that the platform-neutral read path meets itself:
// a file that grew beyond kMaxEntryFileBytes while read, and memory running out for its text.
[[nodiscard]] std::string tooLargeDescription();
[[nodiscard]] std::string outOfMemoryDescription();

} // namespace vantrel
