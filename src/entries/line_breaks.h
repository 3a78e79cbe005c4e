// What the line index and the lookup of a line share: the blocks of the index, the forms of code
// units a text is held in and their SSE2 lanes, the search for a break, and the way a whole block's
// breaks are counted. Internal to line_breaks.cpp, line_indexer.cpp and line_text.cpp.
#pragma once

#include "entries/sse2.h"
#include "entries/text_form.h"

#include <bit>
#include <cstddef>

namespace vantrel {

// The index's blocks; see LineIndex.
constexpr std::size_t kBlock = 512;

#ifdef VANTREL_SSE2
// A code unit as a 16-bit lane of a little-endian load of the held bytes.
template <bool BigEndian> constexpr short laneOf(unsigned unit) noexcept {
    return static_cast<short>(BigEndian ? (unit & 0xFF) << 8 | unit >> 8 : unit);
}

// The lanes that breaks are looked for and counted in: bytes for UTF-8, code units for UTF-16. A
// compare gives -1 in each lane that matches, so subtracting counts, up to 32 a lane in a block.
struct Sse2Bytes {
    static constexpr std::size_t kUnit = 1;
    static __m128i splat(unsigned unit) noexcept { return _mm_set1_epi8(static_cast<char>(unit)); }
    static __m128i equal(__m128i a, __m128i b) noexcept { return _mm_cmpeq_epi8(a, b); }
    static __m128i minus(__m128i a, __m128i b) noexcept { return _mm_sub_epi8(a, b); }
    // The sum of the 16 byte lanes of `v`.
    static unsigned sum(__m128i v) noexcept {
        const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
        return static_cast<unsigned>(_mm_cvtsi128_si32(sums) +
                                     _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
};

template <bool BigEndian> struct Sse2Units {
    static constexpr std::size_t kUnit = 2;
    static __m128i splat(unsigned unit) noexcept { return _mm_set1_epi16(laneOf<BigEndian>(unit)); }
    static __m128i equal(__m128i a, __m128i b) noexcept { return _mm_cmpeq_epi16(a, b); }
    static __m128i minus(__m128i a, __m128i b) noexcept { return _mm_sub_epi16(a, b); }
    // The sum of the 8 16-bit lanes of `v`.
    static unsigned sum(__m128i v) noexcept {
        const __m128i pairs = _mm_madd_epi16(v, _mm_set1_epi16(1));
        const __m128i fours = _mm_add_epi32(pairs, _mm_srli_si128(pairs, 8));
        return static_cast<unsigned>(_mm_cvtsi128_si32(fours) +
                                     _mm_cvtsi128_si32(_mm_srli_si128(fours, 4)));
    }
};
#endif

// How the code units of a text are read: a form's unit size, the unit at a byte offset (a
// multiple of the unit size), and the SSE2 lanes that hold its units.
struct Utf8Units {
    static constexpr std::size_t kUnit = 1;
    static unsigned at(const char* text, std::size_t q) noexcept {
        return static_cast<unsigned char>(text[q]);
    }
#ifdef VANTREL_SSE2
    using Sse2Lanes = Sse2Bytes;
#endif
};

template <bool BigEndian> struct Utf16Units {
    static constexpr std::size_t kUnit = 2;
    static unsigned at(const char* text, std::size_t q) noexcept {
        const auto a = static_cast<unsigned char>(text[q]);
        const auto b = static_cast<unsigned char>(text[q + 1]);
        return BigEndian ? unsigned{a} << 8 | b : unsigned{b} << 8 | a;
    }
#ifdef VANTREL_SSE2
    using Sse2Lanes = Sse2Units<BigEndian>;
#endif
};

constexpr bool isBreakUnit(unsigned u) noexcept {
    return u == '\n' || u == '\r';
}

// Whether the unit at `q` ends a line: an LF, or a CR that no LF follows (after a CR, an LF that
// follows belongs to the same break; LF CR and CR CR are two breaks). `q + kUnit < length` where
// the unit after a CR decides.
template <typename U> bool endsLine(const char* text, std::size_t q, std::size_t length) noexcept {
    const unsigned u = U::at(text, q);
    return u == '\n' ||
           (u == '\r' && (q + U::kUnit >= length || U::at(text, q + U::kUnit) != '\n'));
}

// Whether a line starts at `s` (< length).
template <typename U> bool startsLine(const char* text, std::size_t s) noexcept {
    if (s == 0) {
        return true;
    }
    const unsigned before = U::at(text, s - U::kUnit);
    return before == '\n' || (before == '\r' && U::at(text, s) != '\n');
}

// The breaks of [s, e), unit by unit.
template <typename U>
unsigned countBreaksUnitwise(const char* text, std::size_t s, std::size_t e,
                             std::size_t length) noexcept {
    unsigned count = 0;
    for (std::size_t q = s; q < e; q += U::kUnit) {
        // One compare rejects almost every unit; only units up to CR need the exact test.
        if (U::at(text, q) <= '\r' && endsLine<U>(text, q, length)) {
            ++count;
        }
    }
    return count;
}

// Position of the first CR or LF in [from, end), or `end`; sixteen bytes at a time where the
// processor can.
template <typename U>
std::size_t findBreak(const char* text, std::size_t from, std::size_t end) noexcept {
    std::size_t i = from;
#ifdef VANTREL_SSE2
    using L = typename U::Sse2Lanes;
    const __m128i lf = L::splat('\n');
    const __m128i cr = L::splat('\r');
    for (; i + 16 <= end; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const int mask = _mm_movemask_epi8(_mm_or_si128(L::equal(x, lf), L::equal(x, cr)));
        if (mask != 0) {
            // Of a matching code unit, both bytes are set: the first is where it starts.
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
    }
#endif
    for (; i < end; i += U::kUnit) {
        if (isBreakUnit(U::at(text, i))) {
            return i;
        }
    }
    return end;
}

// Counts the breaks of a whole block at `b`, whose next unit exists.
using CountBlock = unsigned (*)(const char* b) noexcept;

// A way of counting a whole block for each form.
struct BlockCounters {
    CountBlock utf8;
    CountBlock utf16le;
    CountBlock utf16be;
    [[nodiscard]] CountBlock of(TextForm form) const noexcept {
        return form == TextForm::Utf8 ? utf8 : form == TextForm::Utf16LE ? utf16le : utf16be;
    }
};

// The widest way this processor has, chosen once before main() (line_breaks.cpp).
extern const BlockCounters countBlock;

// Calls `f` with the units of `form` (a Utf8Units or a Utf16Units), chosen once for a whole task.
template <typename F> decltype(auto) withUnits(TextForm form, F&& f) {
    switch (form) {
    case TextForm::Utf16LE:
        return f(Utf16Units<false>{});
    case TextForm::Utf16BE:
        return f(Utf16Units<true>{});
    case TextForm::Utf8:
        break;
    }
    return f(Utf8Units{});
}

// The unit at `q` of a text held in `form`.
inline unsigned unitIn(TextForm form, const char* text, std::size_t q) noexcept {
    return withUnits(form, [&](auto units) { return decltype(units)::at(text, q); });
}

} // namespace vantrel
