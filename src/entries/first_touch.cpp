// Touching a fresh buffer's pages on helper threads ahead of the thread that reads into it.
#include "entries/first_touch.h"

#include "entries/helper_threads.h"

#include <algorithm>

namespace vantrel {

namespace {

// The smallest page of the systems the program runs on; a larger page is touched several times,
// which costs nothing more.
constexpr std::size_t kPage = 4096;

} // namespace

FirstTouch::FirstTouch(char* data, std::size_t length, unsigned helpers)
    : data_(data)
    , length_(length)
    , units_((length + kUnit - 1) / kUnit)
    , state_(std::make_unique<std::atomic<unsigned char>[]>(std::max<std::size_t>(units_, 1))) {
    for (std::size_t u = 0; u < units_; ++u) {
        state_[u].store(u == 0 ? kReader : kFree, std::memory_order_relaxed);
    }
    const std::size_t useful = units_ > 1 ? units_ - 1 : 0;
    const auto count = static_cast<unsigned>(std::min<std::size_t>(helpers, useful));
    // With fewer helpers, or none, the reading thread takes the units that nobody touches.
    startHelpers(threads_, count, [this] { touchUnits(); });
}

FirstTouch::~FirstTouch() {
    stop();
}

void FirstTouch::stop() noexcept {
    stopping_.store(true, std::memory_order_relaxed);
    for (std::thread& thread : threads_) {
        thread.join();
    }
    threads_.clear();
}

void FirstTouch::touchUnits() noexcept {
    for (;;) {
        const std::size_t u = next_.fetch_add(1, std::memory_order_relaxed);
        if (u >= units_ || stopping_.load(std::memory_order_relaxed)) {
            return;
        }
        unsigned char expected = kFree;
        if (state_[u].compare_exchange_strong(expected, kTouching, std::memory_order_acquire)) {
            touch(u);
        }
    }
}

bool FirstTouch::touchNextFree(std::size_t from) noexcept {
    for (std::size_t u = std::max(from, next_.load(std::memory_order_relaxed)); u < units_; ++u) {
        unsigned char expected = kFree;
        if (state_[u].compare_exchange_strong(expected, kTouching, std::memory_order_acquire)) {
            touch(u);
            return true;
        }
    }
    return false;
}

void FirstTouch::touch(std::size_t u) noexcept {
    // One write a page: reading would map the shared zero page, and the read into it would
    // fault again.
    volatile char* const begin = data_ + u * kUnit;
    const std::size_t size = std::min(kUnit, length_ - u * kUnit);
    for (std::size_t i = 0; i < size; i += kPage) {
        begin[i] = 0;
    }
    state_[u].store(kTouched, std::memory_order_seq_cst);
    if (readerWaits_.load(std::memory_order_seq_cst)) {
        const std::lock_guard lock(mutex_);
        touched_.notify_all();
    }
}

std::size_t FirstTouch::ready(std::size_t offset, std::size_t wanted) {
    if (wanted == 0 || offset >= length_) {
        return wanted;
    }
    const std::size_t limit = std::min(length_, offset + wanted);
    std::size_t end = offset;
    for (std::size_t u = offset / kUnit; end < limit;) {
        unsigned char state = state_[u].load(std::memory_order_acquire);
        if (state == kFree &&
            state_[u].compare_exchange_strong(state, kReader, std::memory_order_acquire)) {
            state = kReader;
        }
        if (state == kTouching) {
            if (end > offset) {
                break; // read what is ready first
            }
            // Helps rather than waits: touches the next unit that nobody has started, if any.
            if (touchNextFree(u + 1)) {
                continue;
            }
            std::unique_lock lock(mutex_);
            readerWaits_.store(true, std::memory_order_seq_cst);
            touched_.wait(lock,
                          [&] { return state_[u].load(std::memory_order_seq_cst) == kTouched; });
            readerWaits_.store(false, std::memory_order_relaxed);
        }
        end = std::min((u + 1) * kUnit, limit);
        ++u;
    }
    return end - offset;
}

} // namespace vantrel
