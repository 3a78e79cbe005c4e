// Telling the encoding of an entry file by its byte-order mark, and converting UTF-16 to UTF-8
// as the bytes arrive.
#pragma once

#include "entries/byte_buffer.h"
#include "entries/line_text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// Converts UTF-16 to UTF-8 piece by piece, as the bytes arrive: a code unit or surrogate pair
// split between two pieces is joined again. An unpaired surrogate becomes U+FFFD, an odd last
// byte is dropped.
//
// A large piece is converted on helper threads, in parts of about the same size, each into its
// place, while the caller goes on to read the next piece: feed() returns before such a piece is
// converted, and its bytes must stay as they are until the next feed(), settle() or finish().
class Utf16Decoder {
public:
    // `expectedBytes`: how many bytes of UTF-16 are likely to come, to reserve room once.
    // `helpers`: threads that convert large pieces, each a part of them; 0 converts every piece
    // on the calling thread, within feed().
    Utf16Decoder(bool bigEndian, std::uint64_t expectedBytes,
                 unsigned helpers = LineIndexer::defaultHelpers());
    Utf16Decoder(const Utf16Decoder&) = delete;
    Utf16Decoder& operator=(const Utf16Decoder&) = delete;
    ~Utf16Decoder();

    // Tells `indexer` of the text as it grows, so that it is indexed while more is decoded. The
    // indexer must go before the decoder.
    void indexWith(LineIndexer& indexer) noexcept { indexer_ = &indexer; }

    void feed(std::string_view bytes);
    // Waits until every piece fed is converted; the bytes fed may then change or go. The indexer
    // hears of the text converted meanwhile with the next feed() or finish().
    void settle() noexcept;
    // The UTF-8 text of everything fed.
    [[nodiscard]] ByteBuffer finish();

private:
    class Crew;
    void convert(const char* data, std::size_t units);
    void makeRoom(std::size_t units);
    void tellIndexer();

    bool bigEndian_;
    LineIndexer* indexer_ = nullptr;
    ByteBuffer out_;
    std::array<char, 4> carry_{}; // bytes held back: an odd byte, a high surrogate, or both
    std::size_t carried_ = 0;
    unsigned helpers_;
    std::unique_ptr<Crew> crew_; // started with the first large piece
    bool converting_ = false;    // a piece is with the crew
};

} // namespace vantrel
