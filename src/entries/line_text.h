// The lines of a text: one buffer of bytes plus a sparse index of where lines start, never one
// string or even one offset per line. A file of 40 million lines costs its own size and a few
// megabytes, and any line is found by scanning at most a few kilobytes.
//
// A line break is CR LF, LF alone or CR alone; every empty line between two breaks is a line,
// and a break at the very end of the text gives no empty last line. Lines keep every other
// byte, zero bytes included.
#pragma once

#include "entries/byte_buffer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// Where line `line` (from 0) starts in the text.
struct LineMark {
    std::uint64_t line = 0;
    std::uint64_t offset = 0;
};

// How the index of a text is built. `Automatic` indexes a large text in two halves on two
// threads where there are two cores, any other text whole. The others force a way, so that tests
// and fuzzing run each: the halves can be indexed one after the other on the calling thread,
// which runs the same split and join without the cost of a thread.
enum class IndexSplit { Automatic, Whole, HalvesOnTwoThreads, HalvesOnOneThread };

class LineText {
public:
    LineText() = default;
    // Splits the bytes of `buffer` from `offset` on into lines.
    explicit LineText(ByteBuffer buffer, std::size_t offset = 0,
                      IndexSplit split = IndexSplit::Automatic);
    // Lines given one by one, each exactly as given: a CR or LF byte in one is part of that
    // line, not a break (an entry may hold either). Each line has a mark of its own, which is
    // fine for the few lines this is meant for.
    static LineText fromLines(std::span<const std::string> lines);

    [[nodiscard]] std::size_t size() const noexcept { return static_cast<std::size_t>(lines_); }
    [[nodiscard]] bool empty() const noexcept { return lines_ == 0; }
    // Line `index`, from 0, without its break.
    [[nodiscard]] std::string_view line(std::size_t index) const noexcept;
    // The whole text, breaks included; for lines given one by one, their bytes one after the
    // other.
    [[nodiscard]] std::string_view text() const noexcept { return buffer_.view().substr(offset_); }

    // Reads lines one after the other from a given line on, each for the cost of its own bytes,
    // where line() looks every line up afresh. The text must outlive it and stay unchanged.
    class Reader {
    public:
        Reader(const LineText& text, std::size_t first) noexcept;
        // The next line, without its break; only while lines are left.
        [[nodiscard]] std::string_view next() noexcept;

    private:
        const LineText* text_;
        std::size_t index_;
        std::size_t offset_ = 0; // where the next line starts
    };

private:
    ByteBuffer buffer_;
    std::size_t offset_ = 0;
    std::uint64_t lines_ = 0;
    // A mark at line 0, then at the start of the first line that begins 4 KiB, or 64 lines and at
    // least 512 bytes, after the previous mark, and so on; last, one at the end of the text for
    // the line after the last.
    Buffer<LineMark> marks_;
    // Built by fromLines(): every line has a mark, and a line ends where the next one starts,
    // with no break between them.
    bool given_ = false;
};

} // namespace vantrel
