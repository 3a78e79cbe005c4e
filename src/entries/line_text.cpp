// Splitting a text into lines.
#include "entries/line_text.h"

#include <cassert>
#include <limits>
#include <stdexcept>

namespace vantrel {

namespace {

// Position of the first CR or LF at or after `from`, or `end`.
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
    std::size_t p = 0;
    while (p < length) {
        starts_.push_back(static_cast<std::uint32_t>(p));
        std::size_t q = findBreak(bytes, p, length);
        if (q < length && bytes[q] == '\r') {
            ++q;
        }
        if (q < length && bytes[q] == '\n') {
            ++q;
        }
        p = q;
    }
    if (!starts_.empty()) {
        starts_.push_back(static_cast<std::uint32_t>(length));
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
