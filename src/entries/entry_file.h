// The entry file: reading a text file whole and decoding it into lines.
//
// Encoding by the byte-order mark: FF FE is UTF-16 little-endian, FE FF UTF-16 big-endian,
// EF BB BF UTF-8; the first that matches decides, and the mark is not part of the text. Without
// a mark the bytes are taken as they are. UTF-16 is converted to UTF-8 (an odd last byte is
// dropped, an unpaired surrogate becomes U+FFFD). Lines break at CR LF, LF or CR.
#pragma once

#include "entries/byte_source.h"
#include "entries/file_errors.h"
#include "entries/line_text.h"
#include "entries/text_encoding.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vantrel {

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
