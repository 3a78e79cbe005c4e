// Finding a line again through the sparse index, and its UTF-8: a UTF-16 line is converted when it
// is asked for, and of a long line only as much as is asked for.
#include "entries/line_text.h"

#include "entries/line_breaks.h"
#include "entries/line_indexer.h"
#include "entries/text_encoding.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel {

namespace {

// A whole text at least this large is indexed in one piece for each core.
constexpr std::size_t kPiecesFrom = std::size_t{32} << 20;

unsigned piecesFor(std::size_t length, unsigned count) noexcept {
    if (count != 0) {
        return count;
    }
    return length >= kPiecesFrom ? LineIndexer::defaultHelpers() + 1 : 1;
}

} // namespace

LineText::LineText(ByteBuffer buffer, std::size_t offset, IndexPieces pieces, TextForm form)
    : buffer_(std::move(buffer))
    , offset_(offset)
    , form_(form) {
    const std::string_view all = held();
    const unsigned count = piecesFor(all.size(), pieces.count);
    LineIndexer indexer(pieces.onThreads ? count - 1 : 0, kBlock, count, form);
    LineIndex index = indexer.finish(all.data(), all.size());
    marks_ = std::move(index.marks);
    lines_ = index.lines;
}

LineText::LineText(ByteBuffer buffer, std::size_t offset, LineIndex index, TextForm form)
    : buffer_(std::move(buffer))
    , offset_(offset)
    , form_(form)
    , lines_(index.lines)
    , marks_(std::move(index.marks)) {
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

std::string LineText::utf8Text() const {
    std::string scratch;
    const std::string_view all = held();
    return std::string(utf8Prefix({0, all.size()}, std::string_view::npos, scratch));
}

namespace {

// Position after the break that starts at `q`.
template <typename U>
std::size_t pastBreak(const char* text, std::size_t q, std::size_t end) noexcept {
    if (U::at(text, q) == '\r' && q + U::kUnit < end && U::at(text, q + U::kUnit) == '\n') {
        return q + 2 * U::kUnit;
    }
    return q + U::kUnit;
}

// Where line `index` of a text held in form `U` starts and ends, by its marks.
template <typename U>
std::pair<std::size_t, std::size_t> spanOf(const char* bytes, std::size_t length,
                                           std::span<const LineMark> marks, std::size_t index,
                                           bool given) noexcept {
    // The last mark at or before the line, then line by line from there.
    const LineMark* first = marks.data();
    const LineMark* last = first + marks.size();
    const LineMark* mark =
        std::upper_bound(first, last, std::uint64_t{index},
                         [](std::uint64_t line, const LineMark& m) { return line < m.line; }) -
        1;
    auto start = static_cast<std::size_t>(mark->offset);
    for (std::uint64_t at = mark->line; at < index; ++at) {
        start = pastBreak<U>(bytes, findBreak<U>(bytes, start, length), length);
    }
    // Where the next line has a mark of its own, this line ends at its break before that mark,
    // so a very long line is found without scanning it.
    std::size_t end = 0;
    if (mark + 1 < last && mark[1].line == index + 1) {
        end = static_cast<std::size_t>(mark[1].offset);
        if (!given && end > start && U::at(bytes, end - U::kUnit) == '\n') {
            end -= U::kUnit;
        }
        if (!given && end > start && U::at(bytes, end - U::kUnit) == '\r') {
            end -= U::kUnit;
        }
    } else {
        end = findBreak<U>(bytes, start, length);
    }
    return {start, end};
}

// Where the line that starts at `start` ends, and where the line after it starts.
template <typename U>
std::pair<std::size_t, std::size_t> lineFrom(const char* bytes, std::size_t length,
                                             std::size_t start) noexcept {
    const std::size_t end = findBreak<U>(bytes, start, length);
    return {end, end < length ? pastBreak<U>(bytes, end, length) : length};
}

} // namespace

LineText::Span LineText::span(std::size_t index) const noexcept {
    assert(index < size());
    const std::string_view all = held();
    const std::span<const LineMark> marks{marks_.data(), marks_.size()};
    const auto [start, end] = withUnits(form_, [&](auto units) {
        return spanOf<decltype(units)>(all.data(), all.size(), marks, index, given_);
    });
    return {start, end};
}

std::string_view LineText::utf8Prefix(Span span, std::size_t bytes, std::string& scratch) const {
    const char* all = buffer_.data() + offset_;
    if (form_ == TextForm::Utf8) {
        return {all + span.start, span.end - span.start};
    }
    // Each code unit gives at least one byte of UTF-8; a pair is not cut.
    const bool bigEndian = form_ == TextForm::Utf16BE;
    std::size_t units = (span.end - span.start) / 2;
    if (units > 1 && bytes < units - 1) {
        units = bytes + 1;
        const unsigned lastUnit = unitIn(form_, all, span.start + 2 * (units - 1));
        const unsigned nextUnit = unitIn(form_, all, span.start + 2 * units);
        if (lastUnit >= 0xD800 && lastUnit <= 0xDBFF && nextUnit >= 0xDC00 && nextUnit <= 0xDFFF) {
            ++units;
        }
    }
    scratch.resize(3 * units + 8);
    scratch.resize(utf16ToUtf8({all + span.start, 2 * units}, bigEndian, scratch.data()));
    return scratch;
}

std::string LineText::line(std::size_t index) const {
    std::string scratch;
    const std::string_view found = utf8Prefix(span(index), std::string_view::npos, scratch);
    if (found.data() == scratch.data()) {
        return scratch;
    }
    return std::string(found);
}

std::string_view LineText::linePrefix(std::size_t index, std::size_t bytes,
                                      std::string& scratch) const {
    return utf8Prefix(span(index), bytes, scratch);
}

std::string_view LineText::heldLine(std::size_t index) const noexcept {
    const Span line = span(index);
    return held().substr(line.start, line.end - line.start);
}

LineText::Reader::Reader(const LineText& text, std::size_t first) noexcept
    : text_(&text)
    , index_(first) {
    if (first < text.size()) {
        offset_ = text.span(first).start;
    }
}

std::string_view LineText::Reader::next(std::size_t bytes) {
    assert(index_ < text_->size());
    if (text_->given_) {
        // Lines given one by one may hold breaks of their own: only the marks tell them apart.
        return text_->utf8Prefix(text_->span(index_++), bytes, scratch_);
    }
    const std::string_view all = text_->held();
    const auto found = withUnits(text_->form_, [&](auto units) {
        return lineFrom<decltype(units)>(all.data(), all.size(), offset_);
    });
    const Span line{offset_, found.first};
    offset_ = found.second;
    ++index_;
    return text_->utf8Prefix(line, bytes, scratch_);
}

} // namespace vantrel
