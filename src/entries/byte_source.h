// Where a read-in's bytes come from: the entry file on disk (file_source.h), or bytes in memory
// for tests and fuzzing. Either way they go through the one pipeline of readEntryText().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    virtual ~ByteSource() = default;

    // The name that the messages of a failed read give, as the user knows it.
    [[nodiscard]] virtual const std::string& name() const noexcept = 0;
    // How many bytes are to come, as far as is known beforehand; 0 when not known. A read-in
    // that meets the end before that many is refused (the file shrank while it was read).
    [[nodiscard]] virtual std::uint64_t expectedSize() const noexcept = 0;
    // Reads up to `count` bytes into `into` and gives how many it read, 0 only at the end.
    // Throws ReadError.
    [[nodiscard]] virtual std::size_t read(char* into, std::size_t count) = 0;
};

// Bytes held in memory, handed out in pieces: each read gives at most the next of
// `pieceSizes` (used in turn, over and over; none means no limit), so that tests can cut the
// bytes anywhere. The bytes must outlive the source.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes, std::span<const std::size_t> pieceSizes = {},
                          bool sizeKnown = true);

    [[nodiscard]] const std::string& name() const noexcept override { return name_; }
    [[nodiscard]] std::uint64_t expectedSize() const noexcept override;
    [[nodiscard]] std::size_t read(char* into, std::size_t count) override;

private:
    std::string name_ = "(memory)";
    std::string_view bytes_;
    std::span<const std::size_t> pieceSizes_;
    std::size_t nextPiece_ = 0;
    bool sizeKnown_;
};

} // namespace vantrel
