// Growable blocks of plain values on the C heap. Unlike std::vector they grow with realloc,
// which can extend a large block in place instead of copying it, and they never zero-fill what
// they reserve: a 1 GiB file read into a ByteBuffer costs 1 GiB, not 2 or 3. They ask for no
// huge pages: a fresh huge page may wait while the system compacts or clears memory, which costs
// a first read-in far more than the page faults it saves (see FirstTouch for those).
#pragma once

#include "entries/fault_points.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vantrel {

template <typename T> class Buffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr))
        , size_(std::exchange(other.size_, 0))
        , capacity_(std::exchange(other.capacity_, 0)) {}
    Buffer& operator=(Buffer&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~Buffer() { std::free(data_); }

    [[nodiscard]] T* data() noexcept { return data_; }
    [[nodiscard]] const T* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
    [[nodiscard]] const T& operator[](std::size_t i) const noexcept { return data_[i]; }

    // Makes room for at least `capacity` values in all; throws std::bad_alloc.
    void reserve(std::size_t capacity) {
        if (capacity > capacity_) {
            reallocate(capacity);
        }
    }
    // Gives back what is reserved beyond size().
    void shrinkToFit() {
        if (size_ < capacity_ && size_ > 0) {
            reallocate(size_);
        }
    }
    // Marks `count` more values, already written behind size(), as in use.
    void grow(std::size_t count) noexcept { size_ += count; }
    void push_back(T value) {
        if (size_ == capacity_) {
            reserve(capacity_ < 256 ? 256 : capacity_ * 2);
        }
        data_[size_++] = value;
    }
    void append(const T* values, std::size_t count) {
        if (count == 0) {
            return;
        }
        reserve(size_ + count);
        std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
    }
    // Frees the memory at once.
    void release() noexcept { *this = Buffer(); }

private:
    void reallocate(std::size_t capacity) {
        if (capacity > SIZE_MAX / sizeof(T)) {
            throw std::bad_alloc();
        }
        void* moved = faultAt(FaultPoint::Allocation, capacity * sizeof(T)) != 0
                          ? nullptr
                          : std::realloc(data_, capacity * sizeof(T));
        if (moved == nullptr) {
            throw std::bad_alloc();
        }
        data_ = static_cast<T*>(moved);
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The bytes of a file or a text.
class ByteBuffer : public Buffer<char> {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    [[nodiscard]] std::string_view view() const noexcept { return {data(), size()}; }
};

} // namespace vantrel
