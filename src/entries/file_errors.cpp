// The messages of a file that cannot be read in.
#include "entries/file_errors.h"

#include <string>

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

} // namespace

OpenError::OpenError(std::string_view path, std::string_view description)
    : FileError(fileMessage("open", path, description)) {
}

ReadError::ReadError(std::string_view path, std::string_view description)
    : FileError(fileMessage("read", path, description)) {
}

} // namespace vantrel
