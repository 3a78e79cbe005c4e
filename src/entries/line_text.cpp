// Splitting a text into lines.
#include "entries/line_text.h"

#include <bit>
#include <cassert>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VANTREL_SSE2 1
#endif

namespace vantrel {

namespace {

// Calls `onBreak(position)` for every CR and LF of `text`, in order. Most bytes of a text are
// neither, so sixteen of them are tested at a time where the processor can.
template <typename OnBreak>
void forEachBreakByte(const char* text, std::size_t length, OnBreak&& onBreak) {
    std::size_t i = 0;
#ifdef VANTREL_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= length; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr))));
        while (mask != 0) {
            onBreak(i + static_cast<std::size_t>(std::countr_zero(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < length; ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            onBreak(i);
        }
    }
}

// Number of CR and LF bytes in `text`: an upper bound for the number of lines, less one.
std::size_t countBreakBytes(const char* text, std::size_t length) {
    std::size_t count = 0;
    std::size_t i = 0;
#ifdef VANTREL_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= length; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        count += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr))))));
    }
#endif
    for (; i < length; ++i) {
        count += text[i] == '\n' || text[i] == '\r' ? 1U : 0U;
    }
    return count;
}

} // namespace

LineText::LineText(ByteBuffer buffer, std::size_t offset)
    : buffer_(std::move(buffer))
    , offset_(offset) {
    const std::string_view all = text();
    const std::size_t length = all.size();
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("text too long to be split into lines");
    }
    const char* bytes = all.data();
    // Reserving once is much cheaper than growing: for a large file, the page faults of
    // growing cost more than this extra pass over the text.
    starts_.reserve(countBreakBytes(bytes, length) + 2);
    // A line runs from p to the next break byte. After a CR, an LF that follows belongs to the
    // same break; LF CR and CR CR are two breaks.
    std::size_t p = 0;
    forEachBreakByte(bytes, length, [&](std::size_t q) {
        if (q < p) {
            return; // the LF of a CR LF, already passed over
        }
        starts_.push_back(static_cast<std::uint32_t>(p));
        p = q + 1;
        if (bytes[q] == '\r' && p < length && bytes[p] == '\n') {
            ++p;
        }
    });
    if (p < length) {
        starts_.push_back(static_cast<std::uint32_t>(p)); // a last line without a break
    }
    if (starts_.size() > 0) {
        starts_.push_back(static_cast<std::uint32_t>(length));
        starts_.shrinkToFit();
    }
}

LineText LineText::fromLines(std::span<const std::string> lines) {
    ByteBuffer buffer;
    std::size_t total = 0;
    for (const std::string& line : lines) {
        total += line.size() + 1;
    }
    buffer.reserve(total);
    for (const std::string& line : lines) {
        assert(line.find_first_of("\r\n") == std::string::npos);
        buffer.append(line.data(), line.size());
        buffer.append("\n", 1);
    }
    return LineText(std::move(buffer));
}

std::string_view LineText::line(std::size_t index) const noexcept {
    assert(index < size());
    const char* bytes = buffer_.data() + offset_;
    const std::size_t begin = starts_[index];
    std::size_t end = starts_[index + 1];
    // A line holds no CR or LF, so whatever of them ends the range is its break.
    if (end > begin && bytes[end - 1] == '\n') {
        --end;
    }
    if (end > begin && bytes[end - 1] == '\r') {
        --end;
    }
    return {bytes + begin, end - begin};
}

} // namespace vantrel
