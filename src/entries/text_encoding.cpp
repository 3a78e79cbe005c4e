// The byte-order mark, and UTF-16 to UTF-8 with fast paths for runs of ASCII and of code units
// that are no surrogates.
#include "entries/text_encoding.h"

#include "entries/sse2.h"
#include "entries/utf8.h"

#include <cstdint>
#include <cstring>

namespace vantrel {

DetectedEncoding detectEncoding(std::string_view bytes) noexcept {
    if (bytes.starts_with("\xFF\xFE")) {
        return {Encoding::Utf16LE, 2};
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return {Encoding::Utf16BE, 2};
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return {Encoding::Utf8WithMark, 3};
    }
    return {Encoding::Utf8, 0};
}

namespace {

#ifdef VANTREL_SSE2
// The UTF-8 of four code points below 10000 (in 32-bit lanes), each in the low bytes of its lane
// as they go to memory on this little-endian processor; `length` gets each one's byte count.
__m128i utf8OfFour(__m128i u, __m128i& length) noexcept {
    const auto lane = [](int v) {
        return _mm_set1_epi32(v);
    };
    const __m128i two = _mm_cmpgt_epi32(u, lane(0x7F));    // two bytes or more
    const __m128i three = _mm_cmpgt_epi32(u, lane(0x7FF)); // three bytes
    const __m128i low6 = _mm_or_si128(_mm_and_si128(u, lane(0x3F)), lane(0x80));
    const __m128i mid6 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 6), lane(0x3F)), lane(0x80));
    const __m128i asTwo =
        _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 6), lane(0xC0)), _mm_slli_epi32(low6, 8));
    const __m128i asThree =
        _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 12), lane(0xE0)),
                     _mm_or_si128(_mm_slli_epi32(mid6, 8), _mm_slli_epi32(low6, 16)));
    const __m128i multi =
        _mm_or_si128(_mm_and_si128(three, asThree), _mm_andnot_si128(three, asTwo));
    length = _mm_sub_epi32(_mm_sub_epi32(lane(1), two), three); // the masks are -1 where true
    return _mm_or_si128(_mm_and_si128(two, multi), _mm_andnot_si128(two, u));
}

// Writes the UTF-8 of eight code units that are no surrogates, each a code point of its own of
// one to three bytes. Each is stored as four bytes and the cursor moves on by its length, so
// `out` needs one byte of room beyond the text.
char* putEightBmp(__m128i units, char* out) noexcept {
    alignas(16) std::uint32_t bytes[8];
    alignas(16) std::uint32_t lengths[8];
    __m128i length;
    const __m128i zero = _mm_setzero_si128();
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes),
                    utf8OfFour(_mm_unpacklo_epi16(units, zero), length));
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths), length);
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 4),
                    utf8OfFour(_mm_unpackhi_epi16(units, zero), length));
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths + 4), length);
    for (int i = 0; i < 8; ++i) {
        std::memcpy(out, &bytes[i], 4);
        out += lengths[i];
    }
    return out;
}
#endif

// Converts the UTF-16 text `bytes` to UTF-8 at `out`, which has room for three bytes a code
// unit and one more; gives the number of bytes written, and writes up to three bytes beyond them.
template <bool BigEndian> std::size_t convertUtf16(std::string_view bytes, char* out) noexcept {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    const auto unitAt = [data](std::size_t k) -> char32_t {
        const unsigned char a = data[2 * k];
        const unsigned char b = data[2 * k + 1];
        return BigEndian ? char32_t{a} << 8 | b : char32_t{b} << 8 | a;
    };
    char* cursor = out;
    std::size_t k = 0;
    while (k < units) {
#ifdef VANTREL_SSE2
        // Eight code units are tested at once. Most text is ASCII: eight units below 80 become
        // eight bytes at once. Without a surrogate among them (CJK, say), each unit is a code
        // point of its own, and needs no look at its neighbours.
        if (k + 8 <= units) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * k));
            if constexpr (BigEndian) {
                chunk = _mm_or_si128(_mm_slli_epi16(chunk, 8), _mm_srli_epi16(chunk, 8));
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(chunk, _mm_set1_epi16(-128)),
                                                  _mm_setzero_si128())) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(cursor),
                                 _mm_packus_epi16(chunk, chunk));
                cursor += 8;
                k += 8;
                continue;
            }
            const __m128i top = _mm_and_si128(chunk, _mm_set1_epi16(static_cast<short>(0xF800)));
            if (_mm_movemask_epi8(
                    _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800)))) == 0) {
                cursor = putEightBmp(chunk, cursor);
                k += 8;
                continue;
            }
        }
#endif
        const char32_t unit = unitAt(k);
        char32_t codePoint = unit;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (unit <= 0xDBFF && k + 1 < units && unitAt(k + 1) >= 0xDC00 &&
                unitAt(k + 1) <= 0xDFFF) {
                codePoint = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(k + 1) - 0xDC00);
                ++k;
            } else {
                codePoint = 0xFFFD; // an unpaired surrogate
            }
        }
        cursor += encodeUtf8(codePoint, cursor);
        ++k;
    }
    return static_cast<std::size_t>(cursor - out);
}

} // namespace

std::size_t utf16ToUtf8(std::string_view bytes, bool bigEndian, char* out) noexcept {
    return bigEndian ? convertUtf16<true>(bytes, out) : convertUtf16<false>(bytes, out);
}

} // namespace vantrel
