// The forms a text is held in: UTF-8 (or bytes as they are) or UTF-16 code units of either order.
#pragma once

#include <cstddef>

namespace vantrel {

// How a text's bytes are held. In UTF-16 each break is one code unit (two for CR LF), a line is
// converted to UTF-8 on its own (a surrogate pair never holds a break), an unpaired surrogate
// becomes U+FFFD, and an odd last byte is not part of the text.
enum class TextForm { Utf8, Utf16LE, Utf16BE };

// The bytes of a code unit in `form`.
constexpr std::size_t unitBytes(TextForm form) noexcept {
    return form == TextForm::Utf8 ? 1 : 2;
}

} // namespace vantrel
