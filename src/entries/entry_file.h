// The entry file: reading a text file whole and decoding it into lines.
//
// Encoding by the byte-order mark: FF FE is UTF-16 little-endian, FE FF UTF-16 big-endian,
// EF BB BF UTF-8; the first that matches decides, and the mark is not part of the text. Without
// a mark the bytes are taken as they are. UTF-16 is converted to UTF-8 (an odd last byte is
// dropped, an unpaired surrogate becomes U+FFFD). Lines break at CR LF, LF or CR.
#pragma once

#include "entries/byte_buffer.h"
#include "entries/line_text.h"

#include <array>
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

// Converts UTF-16 to UTF-8 piece by piece, as the bytes arrive: a code unit or surrogate pair
// split between two pieces is joined again. An unpaired surrogate becomes U+FFFD, an odd last
// byte is dropped.
class Utf16Decoder {
public:
    // `expectedBytes`: how many bytes of UTF-16 are likely to come, to reserve room once.
    explicit Utf16Decoder(bool bigEndian, std::uint64_t expectedBytes = 0);
    void feed(std::string_view bytes);
    // The UTF-8 text of everything fed.
    [[nodiscard]] ByteBuffer finish();

private:
    void convert(const char* data, std::size_t units);

    bool bigEndian_;
    ByteBuffer out_;
    std::array<char, 4> carry_{}; // bytes held back: an odd byte, a high surrogate, or both
    std::size_t carried_ = 0;
};

// Appends the UTF-8 form of the UTF-16 text `bytes` (byte order as given; an odd last byte is
// dropped, an unpaired surrogate becomes U+FFFD) to `out`.
void appendUtf16AsUtf8(std::string_view bytes, bool bigEndian, ByteBuffer& out);

// Decodes a file's bytes into its lines. The raw bytes are released before it returns.
[[nodiscard]] LineText decodeEntryText(ByteBuffer raw);

// Told how far a read has come; gives false to stop it, which throws ReadCancelled.
using ReadProgress = std::function<bool(std::uint64_t bytesRead, std::uint64_t bytesTotal)>;

// Reads the whole file named by `path` (UTF-8). Only an existing regular file is read; it is
// opened for reading only and is refused while another program holds it open for writing.
// Throws OpenError, ReadError or ReadCancelled.
[[nodiscard]] ByteBuffer readEntryFile(const std::string& path, const ReadProgress& progress = {});

// readEntryFile, then decodeEntryText.
[[nodiscard]] LineText loadEntryFile(const std::string& path, const ReadProgress& progress = {});

} // namespace vantrel
