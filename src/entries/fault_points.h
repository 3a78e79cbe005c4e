// A seam for tests that make the read-in fail at one place of their choice: the core asks
// faultAt() wherever the system or the allocator may refuse it (an allocation, the open, the
// size query, the lease, each read, the start of an indexing thread) and fails there as the
// system would when it gives an error number. Only the threads that do a read-in's own work ask:
// the reading thread while it opens and reads, and the helpers its indexer starts. No hook is
// ever set in the program, so there every call gives 0 for the cost of one load.
#pragma once

#include <cstddef>

namespace vantrel {

enum class FaultPoint { Allocation, Open, SizeQuery, Lease, Read, ThreadStart };

// Gives 0 to let `point` pass, or the error to fail it with: an errno value on POSIX, a Win32
// error code on Windows, anything but 0 for an allocation or a thread. `bytes` is the size of an
// allocation, 0 for the other points. Called on several threads at once, and from operator new,
// so it must neither allocate nor lock.
using FaultHook = int (*)(FaultPoint point, std::size_t bytes) noexcept;

// For tests: sets the hook (nullptr: none, as in the program).
void setFaultHook(FaultHook hook) noexcept;

// What the hook says of `point` on this thread: 0 unless a hook is set and the thread does a
// read-in's work.
[[nodiscard]] int faultAt(FaultPoint point, std::size_t bytes = 0) noexcept;

// Whether the calling thread does a read-in's work now.
[[nodiscard]] bool onReadInThread() noexcept;

// The calling thread does a read-in's work while one lives with `on` true.
class ReadInThread {
public:
    explicit ReadInThread(bool on = true) noexcept;
    ReadInThread(const ReadInThread&) = delete;
    ReadInThread& operator=(const ReadInThread&) = delete;
    ~ReadInThread();

private:
    bool was_;
};

} // namespace vantrel
