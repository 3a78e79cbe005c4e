// The text of the error dialog, composed from an error's message. Plain C++, so that the rule
// can be checked without a window.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// The message with a full stop appended unless it is empty or already ends in one.
[[nodiscard]] std::string withFullStop(std::string_view message);

// The whole dialog text: the message (with its full stop), a blank line, and the two lines
// that explain the buttons, broken by CR LF as the dialog expects.
[[nodiscard]] std::string composeErrorText(std::string_view message);

// The error dialog's caption: the file name of the executable at `path`, without its folder
// and without its extension ("/opt/vantrel.v2.exe" gives "vantrel.v2"). Qt gives paths with "/"
// on every system. A name that only begins with a dot has no extension.
[[nodiscard]] std::string captionFromExecutable(std::string_view path);

} // namespace vantrel
