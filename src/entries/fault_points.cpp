// The fault seam's state: one hook for the process, one flag for each thread.
#include "entries/fault_points.h"

#include <atomic>

namespace vantrel {

namespace {

std::atomic<FaultHook> faultHook{nullptr};
thread_local bool readInThread = false;

} // namespace

void setFaultHook(FaultHook hook) noexcept {
    faultHook.store(hook, std::memory_order_release);
}

int faultAt(FaultPoint point, std::size_t bytes) noexcept {
    const FaultHook hook = faultHook.load(std::memory_order_acquire);
    return hook != nullptr && readInThread ? hook(point, bytes) : 0;
}

bool onReadInThread() noexcept {
    return readInThread;
}

ReadInThread::ReadInThread(bool on) noexcept
    : was_(readInThread) {
    readInThread = on;
}

ReadInThread::~ReadInThread() {
    readInThread = was_;
}

} // namespace vantrel
