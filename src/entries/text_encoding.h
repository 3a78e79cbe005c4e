// Telling the encoding of an entry file by its byte-order mark, and converting UTF-16 to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantrel {

enum class Encoding { Utf8, Utf8WithMark, Utf16LE, Utf16BE };

struct DetectedEncoding {
    Encoding encoding = Encoding::Utf8;
    std::size_t markLength = 0;
};

// FF FE is UTF-16 little-endian, FE FF UTF-16 big-endian, EF BB BF UTF-8; the first that matches
// decides. Without a mark the bytes are UTF-8 (or taken as they are).
[[nodiscard]] DetectedEncoding detectEncoding(std::string_view bytes) noexcept;

// Converts the UTF-16 code units `bytes` (an even number of bytes) to UTF-8 at `out`, which has
// room for three bytes a code unit and eight more; gives the number of bytes written. An
// unpaired surrogate becomes U+FFFD.
std::size_t utf16ToUtf8(std::string_view bytes, bool bigEndian, char* out) noexcept;

} // namespace vantrel
