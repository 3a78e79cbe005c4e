// The entry table: ten entries of at most 50 bytes each, and the count of lines read in.
// Entries are byte strings; lengths, cuts and comparisons count bytes, never characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// A string of at most 50 bytes held with its length. Every byte value is ordinary content;
// bytes above the length carry no meaning and are never read. A plain value: copying it
// copies its length and its bytes.
class Entry {
public:
    static constexpr std::size_t kMaxBytes = 50;

    Entry() = default;
    explicit Entry(std::string_view bytes) noexcept { store(bytes); }

    // Replaces the entry by the first 50 bytes of `bytes`; the rest is dropped without notice,
    // even where the cut falls inside a multi-byte character.
    void store(std::string_view bytes) noexcept;
    // A new byte string of exactly the entry's length.
    [[nodiscard]] std::string fetch() const { return std::string(bytes()); }
    [[nodiscard]] std::string_view bytes() const noexcept { return {text_.data(), length_}; }
    [[nodiscard]] std::uint8_t length() const noexcept { return length_; }

private:
    std::uint8_t length_ = 0;
    std::array<char, kMaxBytes> text_{};
};

// Copies the source entry into the destination entry; the source stays unchanged.
void copy(const Entry& source, Entry& destination) noexcept;

// The ordering rule: unsigned byte order, a proper prefix before its extensions.
// Gives -1, 0 or +1.
[[nodiscard]] std::int32_t compare(const Entry& left, const Entry& right) noexcept;

// Ten entries with the indexes 1 to 10.
class EntryTable {
public:
    static constexpr std::int32_t kCapacity = 10;

    // Index from 1 to 10; any other index throws std::out_of_range, so nothing can ever read or
    // write past the table.
    [[nodiscard]] Entry& operator[](std::int32_t index);
    [[nodiscard]] const Entry& operator[](std::int32_t index) const;

private:
    std::array<Entry, kCapacity> entries_{};
};

// The process-wide table and its count. They exist from process start, all entries empty and
// the count 0, and outlive the window. Only the two commands of the main window touch them.
extern EntryTable Vantrel_Namen;
extern std::int32_t Zeilenzahl;

} // namespace vantrel
