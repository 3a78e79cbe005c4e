// The entry table's operations and the process-wide table.
#include "entries/entry_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vantrel {

// Holds fixed-size byte strings in a one-based table: text is cut to size on its way in,
// comparison looks only at the bytes in use, and both index operators pass through one range
// check.
EntryTable Vantrel_Namen;
std::int32_t Zeilenzahl = 0;

void Entry::store(std::string_view bytes) noexcept {
    const std::size_t n = std::min(bytes.size(), kMaxBytes);
    // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
    if (n > 0) {
        std::memcpy(text_.data(), bytes.data(), n);
    }
    length_ = static_cast<std::uint8_t>(n);
}

void copy(const Entry& source, Entry& destination) noexcept {
    destination = source;
}

std::int32_t compare(const Entry& left, const Entry& right) noexcept {
    const std::string_view a = left.bytes();
    const std::string_view b = right.bytes();
    const std::size_t m = std::min(a.size(), b.size());
    // memcmp compares as unsigned char, which is exactly the ordering rule.
    const int byBytes = m == 0 ? 0 : std::memcmp(a.data(), b.data(), m);
    if (byBytes != 0) {
        return byBytes > 0 ? 1 : -1;
    }
    // The shared bytes are equal, so length decides: "ab" against "abc" compares two bytes, then 2
    // < 3 gives -1.
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() > b.size() ? 1 : -1;
}

namespace {
std::size_t slotOf(std::int32_t index) {
    // Checked before the subtraction and cast, since index 0 would otherwise wrap to a huge
    // unsigned slot; 1 gives slot 0, 10 gives 9.
    if (index < 1 || index > EntryTable::kCapacity) {
        throw std::out_of_range("entry index " + std::to_string(index) + " outside 1 to 10");
    }
    return static_cast<std::size_t>(index - 1);
}
} // namespace

Entry& EntryTable::operator[](std::int32_t index) {
    return entries_[slotOf(index)];
}

const Entry& EntryTable::operator[](std::int32_t index) const {
    return entries_[slotOf(index)];
}

} // namespace vantrel
