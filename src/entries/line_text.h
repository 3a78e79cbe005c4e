// The lines of a text: one buffer of bytes plus a sparse index of where lines start, never one
// string or even one offset per line. A file of 40 million lines costs its own size and a few
// megabytes, and any line is found by scanning at most a few kilobytes.
//
// A line break is CR LF, LF alone or CR alone; every empty line between two breaks is a line,
// and a break at the very end of the text gives no empty last line. Lines keep every other
// byte, zero bytes included.
//
// A text is held in the form its file had: UTF-8 (or bytes as they are), or UTF-16 code units,
// which are indexed as units and converted to UTF-8 only when a line is asked for. Offsets are in
// bytes of the text as held.
#pragma once

#include "entries/byte_buffer.h"
#include "entries/line_indexer.h"
#include "entries/text_form.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// How the index of a whole text is built: in `count` pieces (0: one for each core where the
// text is large, one piece for a small text), on threads or one after the other on the calling
// thread. Every way gives the same index; tests and fuzzing force each.
struct IndexPieces {
    unsigned count = 0;
    bool onThreads = true;
};

class LineText {
public:
    LineText() = default;
    // Splits the text held in `buffer` from `offset` on into lines.
    explicit LineText(ByteBuffer buffer, std::size_t offset = 0, IndexPieces pieces = {},
                      TextForm form = TextForm::Utf8);
    // The text held in `buffer` from `offset` on, with its index, built by a LineIndexer of the
    // same form.
    LineText(ByteBuffer buffer, std::size_t offset, LineIndex index,
             TextForm form = TextForm::Utf8);
    // Lines given one by one, each exactly as given: a CR or LF byte in one is part of that
    // line, not a break (an entry may hold either). Each line has a mark of its own, which is
    // fine for the few lines this is meant for.
    static LineText fromLines(std::span<const std::string> lines);

    [[nodiscard]] std::size_t size() const noexcept { return static_cast<std::size_t>(lines_); }
    [[nodiscard]] bool empty() const noexcept { return lines_ == 0; }
    [[nodiscard]] TextForm form() const noexcept { return form_; }
    // Line `index`, from 0, without its break, in UTF-8: a copy.
    [[nodiscard]] std::string line(std::size_t index) const;
    // At least the first `bytes` bytes of line `index` in UTF-8, or all of it where it is
    // shorter: a view into the text where it is held as UTF-8, else converted into `scratch`,
    // which the view then points into. Of a long line, converts at most `bytes` + 2 code units.
    [[nodiscard]] std::string_view linePrefix(std::size_t index, std::size_t bytes,
                                              std::string& scratch) const;
    // Line `index`, from 0, without its break, as held: UTF-8 bytes, or code units in form().
    // A view into the text.
    [[nodiscard]] std::string_view heldLine(std::size_t index) const noexcept;
    // The text as held, breaks included; for lines given one by one, their bytes one after the
    // other. An odd last byte of UTF-16 is no code unit, and not part of it.
    [[nodiscard]] std::string_view held() const noexcept {
        const std::string_view all = buffer_.view().substr(offset_);
        return all.substr(0, all.size() / unitBytes(form_) * unitBytes(form_));
    }
    // The whole text in UTF-8, breaks included: a copy, for tests.
    [[nodiscard]] std::string utf8Text() const;
    // The index, for tests that hold one way of building it to another.
    [[nodiscard]] std::span<const LineMark> marks() const noexcept {
        return {marks_.data(), marks_.size()};
    }

    // Reads lines one after the other from a given line on, each for the cost of its own bytes,
    // where line() looks every line up afresh. The text must outlive it and stay unchanged.
    class Reader {
    public:
        Reader(const LineText& text, std::size_t first) noexcept;
        // At least the first `bytes` bytes of the next line in UTF-8, as linePrefix() gives them;
        // only while lines are left. The view lasts until the next call.
        [[nodiscard]] std::string_view next(std::size_t bytes = std::string_view::npos);

    private:
        const LineText* text_;
        std::size_t index_;
        std::size_t offset_ = 0; // where the next line starts
        std::string scratch_;
    };

private:
    // Where line `index` starts and ends in held().
    struct Span {
        std::size_t start;
        std::size_t end;
    };
    [[nodiscard]] Span span(std::size_t index) const noexcept;
    // At least the first `bytes` bytes of the UTF-8 of the held bytes of `span`.
    [[nodiscard]] std::string_view utf8Prefix(Span span, std::size_t bytes,
                                              std::string& scratch) const;

    ByteBuffer buffer_;
    std::size_t offset_ = 0;
    TextForm form_ = TextForm::Utf8;
    std::uint64_t lines_ = 0;
    Buffer<LineMark> marks_;
    // Built by fromLines(): every line has a mark, and a line ends where the next one starts,
    // with no break between them.
    bool given_ = false;
};

} // namespace vantrel
