// Counting the breaks of a whole block of the index with vector compares, AVX2 where the processor
// has it, else SSE2, else unit by unit: on bytes in UTF-8 and on whole code units in UTF-16, with
// CR looked at only in blocks that hold one. The way is chosen once, at start-up.
#include "entries/line_breaks.h"

#include "entries/line_index_testing.h"
#include "entries/text_form.h"

#include <cstddef>
#include <vector>

#if defined(VANTREL_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// The AVX2 code needs what GCC and Clang offer on x86: a target attribute for single functions and
// a processor check at run time. Other compilers get the SSE2 or the unit-by-unit way.
#define VANTREL_AVX2_AT_RUN_TIME 1
#endif

namespace vantrel {

namespace {

// The length passed is one unit more than the block, so that a CR in the last unit still looks at
// the unit after it. In UTF-8 a CR at 511 finds 512 < 513 and reads b[512]; with kBlock as the
// length it would count as a break even before an LF, and the next block would count that LF
// again.
template <typename U> unsigned countBlockUnitwise(const char* b) noexcept {
    return countBreaksUnitwise<U>(b, 0, kBlock, kBlock + U::kUnit);
}

#ifdef VANTREL_SSE2
template <typename L> unsigned countBlockSse2(const char* b) noexcept {
    const __m128i lf = L::splat('\n');
    const __m128i cr = L::splat('\r');
    __m128i lfs = _mm_setzero_si128();
    __m128i crs = _mm_setzero_si128();
    for (std::size_t i = 0; i < kBlock; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        lfs = L::minus(lfs, L::equal(x, lf));
        crs = L::minus(crs, L::equal(x, cr));
    }
    const unsigned crCount = L::sum(crs);
    // Without a CR each break is an LF, so the second pass over the block is skipped.
    if (crCount == 0) {
        return L::sum(lfs);
    }
    // A CR with an LF right after it is one break with that LF.
    __m128i pairs = _mm_setzero_si128();
    for (std::size_t i = 0; i < kBlock; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // The same block shifted by one unit, so that each lane of `next` holds the unit after the
        // one in `x`. The last load ends one unit past the block, which is why that unit must
        // exist.
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + L::kUnit));
        pairs = L::minus(pairs, _mm_and_si128(L::equal(x, cr), L::equal(next, lf)));
    }
    // For CR CR LF this gives 1 + 2 - 1 = 2: the first CR alone, then the pair.
    return L::sum(lfs) + crCount - L::sum(pairs);
}
#endif

#ifdef VANTREL_AVX2_AT_RUN_TIME
// Marks each function that uses AVX2, so that the rest of the file still runs on processors
// without it. The lane helpers carry it too, as they take and return 256-bit vectors.
#define VANTREL_AVX2 __attribute__((target("avx2")))

// The same lanes, twice as many at a time.
struct Avx2Bytes {
    static constexpr std::size_t kUnit = 1;
    VANTREL_AVX2 static __m256i splat(unsigned unit) noexcept {
        return _mm256_set1_epi8(static_cast<char>(unit));
    }
    VANTREL_AVX2 static __m256i equal(__m256i a, __m256i b) noexcept {
        return _mm256_cmpeq_epi8(a, b);
    }
    VANTREL_AVX2 static __m256i minus(__m256i a, __m256i b) noexcept {
        return _mm256_sub_epi8(a, b);
    }
    VANTREL_AVX2 static unsigned sum(__m256i v) noexcept {
        // Adds each run of eight byte lanes into a 64-bit sum, since a total of up to 512 would
        // not fit in a byte. The four sums are then folded to two and to one.
        const __m256i sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
        const __m128i both =
            _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return static_cast<unsigned>(_mm_cvtsi128_si32(both) +
                                     _mm_cvtsi128_si32(_mm_srli_si128(both, 8)));
    }
};

// Comparing whole 16-bit units keeps a unit such as 0x0A41 from passing for an LF because of one
// byte. In big-endian text an LF is held as 00 0A, which loads as 0x0A00, the value splat()
// compares with.
template <bool BigEndian> struct Avx2Units {
    static constexpr std::size_t kUnit = 2;
    VANTREL_AVX2 static __m256i splat(unsigned unit) noexcept {
        return _mm256_set1_epi16(laneOf<BigEndian>(unit));
    }
    VANTREL_AVX2 static __m256i equal(__m256i a, __m256i b) noexcept {
        return _mm256_cmpeq_epi16(a, b);
    }
    VANTREL_AVX2 static __m256i minus(__m256i a, __m256i b) noexcept {
        return _mm256_sub_epi16(a, b);
    }
    VANTREL_AVX2 static unsigned sum(__m256i v) noexcept {
        // Multiplying by one and adding neighbours widens the 16 lanes to eight 32-bit sums. The
        // multiply is signed, which does no harm to counts this small.
        const __m256i pairs = _mm256_madd_epi16(v, _mm256_set1_epi16(1));
        const __m128i fours =
            _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        const __m128i twos = _mm_add_epi32(fours, _mm_srli_si128(fours, 8));
        return static_cast<unsigned>(_mm_cvtsi128_si32(twos) +
                                     _mm_cvtsi128_si32(_mm_srli_si128(twos, 4)));
    }
};

template <typename L> VANTREL_AVX2 unsigned countBlockAvx2(const char* b) noexcept {
    const __m256i lf = L::splat('\n');
    const __m256i cr = L::splat('\r');
    __m256i lfs = _mm256_setzero_si256();
    __m256i crs = _mm256_setzero_si256();
    // Sixteen rounds cover the block, so a lane counts to 16 at most and cannot overflow even as a
    // byte.
    for (std::size_t i = 0; i < kBlock; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        lfs = L::minus(lfs, L::equal(x, lf));
        crs = L::minus(crs, L::equal(x, cr));
    }
    const unsigned crCount = L::sum(crs);
    if (crCount == 0) {
        return L::sum(lfs);
    }
    __m256i pairs = _mm256_setzero_si256();
    for (std::size_t i = 0; i < kBlock; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        // At i = 480 in UTF-8 this reads bytes 481 to 512, the last one beyond the block.
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + L::kUnit));
        pairs = L::minus(pairs, _mm256_and_si256(L::equal(x, cr), L::equal(next, lf)));
    }
    return L::sum(lfs) + crCount - L::sum(pairs);
}
#undef VANTREL_AVX2
#endif

// The widest way this processor has, chosen once.
BlockCounters chooseCountBlock() noexcept {
#ifdef VANTREL_AVX2_AT_RUN_TIME
    __builtin_cpu_init(); // this runs before main(), maybe before the library's own start-up
    if (__builtin_cpu_supports("avx2")) {
        // The order must be that of the fields of BlockCounters: UTF-8, little-endian, big-endian.
        // All three have the same type, so the compiler would not notice a swap.
        return {countBlockAvx2<Avx2Bytes>, countBlockAvx2<Avx2Units<false>>,
                countBlockAvx2<Avx2Units<true>>};
    }
#endif
#ifdef VANTREL_SSE2
    return {countBlockSse2<Sse2Bytes>, countBlockSse2<Sse2Units<false>>,
            countBlockSse2<Sse2Units<true>>};
#else
    return {countBlockUnitwise<Utf8Units>, countBlockUnitwise<Utf16Units<false>>,
            countBlockUnitwise<Utf16Units<true>>};
#endif
}

} // namespace

// Set by a call at start-up, so an initializer of another source file that runs earlier may still
// find null pointers here.
const BlockCounters countBlock = chooseCountBlock();

std::vector<unsigned> countBlockEveryWay(const char* block, TextForm form) {
    // The braces make a vector of one element, the count; parentheses would make one with that
    // many zeros.
    std::vector<unsigned> counts{BlockCounters{countBlockUnitwise<Utf8Units>,
                                               countBlockUnitwise<Utf16Units<false>>,
                                               countBlockUnitwise<Utf16Units<true>>}
                                     .of(form)(block)};
#ifdef VANTREL_SSE2
    counts.push_back(BlockCounters{countBlockSse2<Sse2Bytes>, countBlockSse2<Sse2Units<false>>,
                                   countBlockSse2<Sse2Units<true>>}
                         .of(form)(block));
#endif
#ifdef VANTREL_AVX2_AT_RUN_TIME
    // Running the AVX2 way on a processor without it would end in an illegal instruction, so the
    // result is simply one count shorter there.
    if (__builtin_cpu_supports("avx2")) {
        counts.push_back(BlockCounters{countBlockAvx2<Avx2Bytes>, countBlockAvx2<Avx2Units<false>>,
                                       countBlockAvx2<Avx2Units<true>>}
                             .of(form)(block));
    }
#endif
    return counts;
}

} // namespace vantrel
