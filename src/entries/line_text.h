// The lines of a text: one buffer of bytes plus where each line starts, never one string per
// line, so that a file of 40 million lines costs its own size and 4 bytes a line.
#pragma once

#include "entries/byte_buffer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

class LineText {
public:
    LineText() = default;
    // Splits the bytes of `buffer` from `offset` on into lines. A line break is CR LF, LF alone
    // or CR alone; every empty line between two breaks is a line, and a break at the very end of
    // the text gives no empty last line. Lines keep every other byte, zero bytes included.
    explicit LineText(ByteBuffer buffer, std::size_t offset = 0);
    // Lines given one by one; they must hold no CR or LF.
    static LineText fromLines(std::span<const std::string> lines);

    [[nodiscard]] std::size_t size() const noexcept {
        return starts_.size() == 0 ? 0 : starts_.size() - 1;
    }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    // Line `index`, from 0, without its break.
    [[nodiscard]] std::string_view line(std::size_t index) const noexcept;
    // The whole text, breaks included.
    [[nodiscard]] std::string_view text() const noexcept { return buffer_.view().substr(offset_); }

private:
    ByteBuffer buffer_;
    std::size_t offset_ = 0;
    // Start of each line relative to offset_, then the end of the text; empty for no lines.
    Buffer<std::uint32_t> starts_;
};

} // namespace vantrel
