// The entry file: reading a text file whole and decoding it into lines.
//
// Encoding by the byte-order mark: FF FE is UTF-16 little-endian, FE FF UTF-16 big-endian,
// EF BB BF UTF-8; the first that matches decides, and the mark is not part of the text. Without
// a mark the bytes are taken as they are. UTF-16 is converted to UTF-8 (an odd last byte is
// dropped, an unpaired surrogate becomes U+FFFD). Lines break at CR LF, LF or CR.
#pragma once

#include "entries/byte_source.h"
#include "entries/line_text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel {

// The largest entry file that is read, in bytes.
inline constexpr std::uint64_t kMaxEntryFileBytes = 2'147'483'647;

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

enum class Encoding { Utf8, Utf8WithMark, Utf16LE, Utf16BE };

struct DetectedEncoding {
    Encoding encoding = Encoding::Utf8;
    std::size_t markLength = 0;
};

[[nodiscard]] DetectedEncoding detectEncoding(std::string_view bytes) noexcept;

// Told how far a read has come; gives false to stop it, which throws ReadCancelled.
using ReadProgress = std::function<bool(std::uint64_t bytesRead, std::uint64_t bytesTotal)>;

// The one read-in pipeline: reads `source` to its end and decodes it into lines as the bytes
// arrive. The first bytes choose the encoding; UTF-8 is read straight into the text's buffer,
// UTF-16 is converted piece by piece, so that its raw bytes are never held whole. Throws
// ReadError (with the source's name), OpenError for a source that grows beyond
// kMaxEntryFileBytes, and ReadCancelled.
[[nodiscard]] LineText readEntryText(ByteSource& source, const ReadProgress& progress = {});

// Opens the file named by `path` (UTF-8) as a FileSource and reads it with readEntryText().
// Throws OpenError, ReadError or ReadCancelled.
[[nodiscard]] LineText loadEntryFile(const std::string& path, const ReadProgress& progress = {});

} // namespace vantrel
