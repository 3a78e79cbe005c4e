// The size limit of an entry file and the errors of a read-in, which the pipeline and every
// platform's file layer share.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace vantrel {

// The largest entry file that is read, in bytes.
inline constexpr std::uint64_t kMaxEntryFileBytes = 2'147'483'647;

// Why a read that ended before the size the file had when it was opened is refused: another
// program cut it short meanwhile, so what was read is neither the file as it was nor as it is.
inline constexpr std::string_view kShrankWhileRead =
    "The file became shorter while it was read: another program changed it. Try again.";

// A file that cannot be read in; what() is the message for the user, in UTF-8.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Unable to open file "<path>": <description>"
class OpenError : public FileError {
public:
    OpenError(std::string_view path, std::string_view description);
};

// "Unable to read file "<path>": <description>": a read failed after the file was opened.
class ReadError : public FileError {
public:
    ReadError(std::string_view path, std::string_view description);
};

// The user stopped a read-in that was under way; nothing has changed.
class ReadCancelled : public std::runtime_error {
public:
    ReadCancelled()
        : std::runtime_error("read-in cancelled") {}
};

} // namespace vantrel
