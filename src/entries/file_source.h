// The entry file on disk as a ByteSource. Each platform has its own implementation
// (file_source_posix.cpp, file_source_windows.cpp), chosen by CMake; this header is all the
// rest of the core sees of them.
#pragma once

#include "entries/byte_source.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel {

// Our own description of a file that is no regular file and for which the system has no error
// of its own (a pipe, a socket, a device); every platform's layer refuses such files with it.
inline constexpr std::string_view kNotARegularFile =
    "Not a regular file (a folder, pipe, socket or device cannot be read in)";

class FileSource final : public ByteSource {
public:
    // Opens the file named `path` for a read-in: only an existing regular file of at most
    // kMaxEntryFileBytes, and not while another program holds it open for writing; writers are
    // kept out until it is closed again. Throws OpenError with the system's description. The
    // path is the system's own: UTF-16 on Windows, where a name may hold a lone surrogate that
    // no UTF-8 carries, and may be of any length; bytes elsewhere. Messages name it in UTF-8.
    explicit FileSource(const std::filesystem::path& path);
    // The same for a path in UTF-8.
    explicit FileSource(const std::string& path);
    ~FileSource() override;

    [[nodiscard]] const std::string& name() const noexcept override { return name_; }
    [[nodiscard]] std::uint64_t expectedSize() const noexcept override { return size_; }
    [[nodiscard]] std::size_t read(char* into, std::size_t count) override;

private:
    std::string name_;
    std::uint64_t size_ = 0;
    std::intptr_t handle_ = -1; // a file descriptor, or a Windows HANDLE
    bool leased_ = false;
};

// The file named `path` as messages name it, in UTF-8 (FileSource::name()).
[[nodiscard]] std::string messageName(const std::filesystem::path& path);
[[nodiscard]] std::string messageName(const std::string& path);

// The system's descriptions of two failures that the platform-neutral read path meets itself:
// a file that grew beyond kMaxEntryFileBytes while read, and memory running out for its text.
[[nodiscard]] std::string tooLargeDescription();
[[nodiscard]] std::string outOfMemoryDescription();

} // namespace vantrel
