// Bytes held in memory as a source of a read-in, for tests and fuzzing.
#include "entries/byte_source.h"

#include <algorithm>
#include <cstring>

namespace vantrel {

MemorySource::MemorySource(std::string_view bytes, std::span<const std::size_t> pieceSizes,
                           bool sizeKnown)
    : bytes_(bytes)
    , pieceSizes_(pieceSizes)
    , sizeKnown_(sizeKnown) {
}

std::uint64_t MemorySource::expectedSize() const noexcept {
    return sizeKnown_ ? bytes_.size() : 0;
}

std::size_t MemorySource::read(char* into, std::size_t count) {
    if (!pieceSizes_.empty()) {
        // A piece of 0 would look like the end; it counts as 1.
        count = std::min(count, std::max<std::size_t>(pieceSizes_[nextPiece_], 1));
        nextPiece_ = (nextPiece_ + 1) % pieceSizes_.size();
    }
    count = std::min(count, bytes_.size());
    if (count == 0) {
        return 0;
    }
    std::memcpy(into, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return count;
}

} // namespace vantrel
