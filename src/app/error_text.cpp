// Composing the error dialog's text.
#include "app/error_text.h"

#include <cstddef>

namespace vantrel {

std::string withFullStop(std::string_view message) {
    std::string text(message);
    if (!text.empty() && text.back() != '.') {
        text += '.';
    }
    return text;
}

std::string composeErrorText(std::string_view message) {
    // Filled in like "%s%sPress OK to ignore and risk data corruption.%sPress Abort to kill the
    // program." with the message, CR LF CR LF and CR LF.
    std::string text = withFullStop(message);
    text += "\r\n\r\n";
    text += "Press OK to ignore and risk data corruption.";
    text += "\r\n";
    text += "Press Abort to kill the program.";
    return text;
}

std::string captionFromExecutable(std::string_view path) {
    std::string_view name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

} // namespace vantrel
