// The list display rule: how a list shows the bytes of a line, and what a list gives back when
// a line is read from it. This is the one place where bytes become text for the screen.
//
// The bytes are decoded as UTF-8, leniently: an invalid sequence shows as one "?", a sequence
// that the end of the line cuts short ends the shown text, and so does code point 0.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// What a list shows for `line`, as UTF-16. Never holds code point 0 or an unpaired surrogate.
[[nodiscard]] std::u16string shownText(std::string_view line);

// Appends what a list shows for `line` to `out`.
void appendShownText(std::string_view line, std::u16string& out);

// What a list shows for a line held as UTF-16 code units (`units`, in the byte order that
// `bigEndian` tells) of which it takes the first `maxUtf8Bytes` bytes of UTF-8: exactly
// shownText() of that much of the line's UTF-8 (unpaired surrogates as U+FFFD), made straight from
// the units. That UTF-8 is well-formed, so the rule shows each of its code points up to the first
// code point 0, except one that the cut at `maxUtf8Bytes` splits.
[[nodiscard]] std::u16string shownTextOfUtf16(std::string_view units, bool bigEndian,
                                              std::size_t maxUtf8Bytes);

// What comes back when the line is read from a list: the shown text as UTF-8. A well-formed
// UTF-8 line without zero bytes comes back unchanged.
[[nodiscard]] std::string readBack(std::string_view line);

// The first `maxBytes` bytes of readBack(line), found without decoding the rest of a long line.
[[nodiscard]] std::string readBackPrefix(std::string_view line, std::size_t maxBytes);

} // namespace vantrel
