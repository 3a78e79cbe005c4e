// Splitting a text into lines, and finding a line again through the sparse index.
#include "entries/line_text.h"

#include "entries/sse2.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <exception>
#include <thread>

namespace vantrel {

namespace {

// A new mark after this many lines or bytes, whichever comes first, but never within
// kMarkFewestBytes of the last: finding any line then scans at most about 4 KiB and steps over at
// most 512 line breaks, and the index costs at most 16 bytes per 512 of text (3 %), however
// short the lines (a text of empty lines would cost a quarter of its size with a mark every 64).
constexpr std::uint64_t kMarkEveryLines = 64;
constexpr std::uint64_t kMarkEveryBytes = 4096;
constexpr std::uint64_t kMarkFewestBytes = 512;

// A text at least this large is split on two threads.
constexpr std::size_t kParallelFrom = std::size_t{32} << 20;

// Position of the first CR or LF in [from, end), or `end`.
std::size_t findBreak(const char* text, std::size_t from, std::size_t end) noexcept {
    for (std::size_t i = from; i < end; ++i) {
        const char c = text[i];
        // One compare rejects almost every byte; only bytes up to CR need the exact test.
        if (static_cast<unsigned char>(c) <= '\r' && (c == '\n' || c == '\r')) {
            return i;
        }
    }
    return end;
}

// Position after the break that starts at `q`: after a CR, an LF that follows belongs to the
// same break; LF CR and CR CR are two breaks.
std::size_t pastBreak(const char* text, std::size_t q, std::size_t end) noexcept {
    if (text[q] == '\r' && q + 1 < end && text[q + 1] == '\n') {
        return q + 2;
    }
    return q + 1;
}

// Calls `onBreak(position)` for every CR and LF of the text, in order. Most bytes of a text are
// neither, so sixteen are tested at a time where the processor can.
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

// The index of a text, or of a piece of one that starts at a line start.
struct Index {
    Buffer<LineMark> marks;
    std::uint64_t lines = 0;
};

Index buildIndex(const char* text, std::size_t length) {
    Index index;
    index.marks.push_back({0, 0});
    std::size_t lineStart = 0;
    forEachBreakByte(text, length, [&](std::size_t q) {
        if (q < lineStart) {
            return; // the LF of a CR LF, already passed over
        }
        lineStart = pastBreak(text, q, length);
        ++index.lines;
        const LineMark& last = index.marks[index.marks.size() - 1];
        const std::uint64_t bytes = lineStart - last.offset;
        if (bytes >= kMarkEveryBytes ||
            (index.lines - last.line >= kMarkEveryLines && bytes >= kMarkFewestBytes)) {
            index.marks.push_back({index.lines, lineStart});
        }
    });
    if (lineStart < length) {
        ++index.lines; // a last line without a break
    }
    // A closing mark where the line after the last would start, so that the end of the last
    // line, however long, is known without a scan.
    if (index.marks[index.marks.size() - 1].line != index.lines) {
        index.marks.push_back({index.lines, length});
    }
    return index;
}

} // namespace

LineText::LineText(ByteBuffer buffer, std::size_t offset, IndexSplit split)
    : buffer_(std::move(buffer))
    , offset_(offset) {
    const std::string_view all = text();
    const char* bytes = all.data();
    const std::size_t length = all.size();
    if (split == IndexSplit::Automatic) {
        split = length >= kParallelFrom && std::thread::hardware_concurrency() >= 2
                    ? IndexSplit::HalvesOnTwoThreads
                    : IndexSplit::Whole;
    }
    // The second half starts right after an LF, which always ends a break, so it starts a line
    // and its index joins the first half's by shifting its lines and offsets.
    std::size_t middle = length;
    if (split != IndexSplit::Whole && length > 1) {
        const void* lf = std::memchr(bytes + length / 2, '\n', length - length / 2);
        middle = lf == nullptr ? length
                               : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes) + 1;
    }
    if (middle >= length) {
        Index index = buildIndex(bytes, length);
        marks_ = std::move(index.marks);
        lines_ = index.lines;
    } else {
        Index tail;
        Index head;
        if (split == IndexSplit::HalvesOnTwoThreads) {
            std::exception_ptr failure;
            std::thread second([&] {
                try {
                    tail = buildIndex(bytes + middle, length - middle);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            head = buildIndex(bytes, middle);
            second.join();
            if (failure) {
                std::rethrow_exception(failure);
            }
        } else {
            tail = buildIndex(bytes + middle, length - middle);
            head = buildIndex(bytes, middle);
        }
        marks_ = std::move(head.marks);
        lines_ = head.lines;
        // The head closes with a mark at `middle`, which is the tail's first mark.
        marks_.reserve(marks_.size() + tail.marks.size() - 1);
        for (std::size_t k = 1; k < tail.marks.size(); ++k) {
            marks_.push_back({tail.marks[k].line + lines_, tail.marks[k].offset + middle});
        }
        lines_ += tail.lines;
    }
    marks_.shrinkToFit();
}

LineText LineText::fromLines(std::span<const std::string> lines) {
    ByteBuffer buffer;
    std::size_t total = 0;
    for (const std::string& line : lines) {
        total += line.size();
    }
    buffer.reserve(total);
    LineText text;
    text.marks_.reserve(lines.size() + 1);
    for (const std::string& line : lines) {
        text.marks_.push_back({text.lines_++, buffer.size()});
        buffer.append(line.data(), line.size());
    }
    text.marks_.push_back({text.lines_, buffer.size()});
    text.buffer_ = std::move(buffer);
    text.given_ = true;
    return text;
}

std::string_view LineText::line(std::size_t index) const noexcept {
    assert(index < size());
    const std::string_view all = text();
    const char* bytes = all.data();
    const std::size_t length = all.size();

    // The last mark at or before the line, then line by line from there.
    const LineMark* first = marks_.data();
    const LineMark* last = first + marks_.size();
    const LineMark* mark =
        std::upper_bound(first, last, std::uint64_t{index},
                         [](std::uint64_t line, const LineMark& m) { return line < m.line; }) -
        1;
    auto start = static_cast<std::size_t>(mark->offset);
    for (std::uint64_t at = mark->line; at < index; ++at) {
        start = pastBreak(bytes, findBreak(bytes, start, length), length);
    }
    // Where the next line has a mark of its own, this line ends at its break before that mark,
    // so a very long line is found without scanning it.
    std::size_t end = 0;
    if (mark + 1 < last && mark[1].line == index + 1) {
        end = static_cast<std::size_t>(mark[1].offset);
        if (!given_ && end > start && bytes[end - 1] == '\n') {
            --end;
        }
        if (!given_ && end > start && bytes[end - 1] == '\r') {
            --end;
        }
    } else {
        end = findBreak(bytes, start, length);
    }
    return {bytes + start, end - start};
}

namespace {

// findBreak() for reading lines one after the other, which scans every byte of the text: sixteen
// bytes at a time where the processor can.
std::size_t findBreakInRun(const char* text, std::size_t from, std::size_t end) noexcept {
    std::size_t i = from;
#ifdef VANTREL_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= end; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr))));
        if (mask != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
#endif
    return findBreak(text, i, end);
}

} // namespace

LineText::Reader::Reader(const LineText& text, std::size_t first) noexcept
    : text_(&text)
    , index_(first) {
    if (first < text.size()) {
        offset_ = static_cast<std::size_t>(text.line(first).data() - text.text().data());
    }
}

std::string_view LineText::Reader::next() noexcept {
    assert(index_ < text_->size());
    if (text_->given_) {
        // Lines given one by one may hold breaks of their own: only the marks tell them apart.
        return text_->line(index_++);
    }
    const std::string_view all = text_->text();
    const char* bytes = all.data();
    const std::size_t length = all.size();
    const std::size_t start = offset_;
    const std::size_t end = findBreakInRun(bytes, start, length);
    offset_ = end < length ? pastBreak(bytes, end, length) : length;
    ++index_;
    return {bytes + start, end - start};
}

} // namespace vantrel
