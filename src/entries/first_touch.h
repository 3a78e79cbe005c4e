// The first touch of a large fresh buffer, spread over the cores. The system hands out a fresh
// page only when it is first written, and clearing it costs more than filling it from the page
// cache: a thread that reads a 1 GiB file into fresh memory spends most of its time waiting for
// pages (on a virtual machine each also costs the host a fault). Helper threads write one byte
// of each page ahead of the reading thread, which then reads into pages that are there already.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {

class FirstTouch {
public:
    // The pages are touched in units of this many bytes, each by one thread.
    static constexpr std::size_t kUnit = std::size_t{2} << 20;

    // Starts touching the `length` bytes at `data` on `helpers` threads, from the front. The
    // first unit is left to the reading thread, which starts on it at once. With no helpers, or
    // where the system starts no thread, the reading thread's reads touch the pages as before.
    FirstTouch(char* data, std::size_t length, unsigned helpers);
    FirstTouch(const FirstTouch&) = delete;
    FirstTouch& operator=(const FirstTouch&) = delete;
    // Stops and joins the helpers.
    ~FirstTouch();

    // For the reading thread: how many of the `wanted` bytes from `offset` on may be read into
    // now, at least one where any is wanted. A unit that no helper has started is taken from
    // them (the read touches it); one that a helper is touching is waited for, unless bytes
    // before it are ready; meanwhile the reading thread touches units further on itself. Bytes from
    // the end of the touched length on are always ready.
    [[nodiscard]] std::size_t ready(std::size_t offset, std::size_t wanted);
    // Stops the helpers and waits until none writes any more: the buffer may then move or go.
    void stop() noexcept;

private:
    enum Unit : unsigned char { kFree, kTouching, kTouched, kReader };
    // A helper's life: touches the units that nobody has started, from the front.
    void touchUnits() noexcept;
    // Touches the first unit from `from` on that nobody has started; false where none is left.
    bool touchNextFree(std::size_t from) noexcept;
    void touch(std::size_t unit) noexcept;

    char* data_;
    std::size_t length_;
    std::size_t units_;
    std::unique_ptr<std::atomic<unsigned char>[]> state_;
    std::atomic<std::size_t> next_{1}; // the next unit a helper looks at
    std::atomic<bool> stopping_{false};
    std::atomic<bool> readerWaits_{false};
    std::mutex mutex_;
    std::condition_variable touched_;
    std::vector<std::thread> threads_; // last: joined before the rest goes
};

} // namespace vantrel
