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

} // namespace vantrel
