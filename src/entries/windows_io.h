// How the Windows file layer lets a ReadCanceller stop its calls that block in the system: the
// calling thread, armed in the canceller for CancelSynchronousIo. Apart from the file layer so
// that its tests can block a call of their own (a read of an empty pipe) and cancel it, since no
// file on disk can be made to block on purpose.
#pragma once

#include "entries/file_source.h"
#include "entries/windows_api.h"

#include <cstdint>

namespace vantrel {

// While it lives, a cancel() of `canceller` interrupts the synchronous call (CreateFileW,
// ReadFile) that the thread which made it is blocked in; that call then fails with
// ERROR_OPERATION_ABORTED. Without a canceller it does nothing.
class ArmedThread {
public:
    explicit ArmedThread(ReadCanceller* canceller) noexcept
        : canceller_(canceller) {
        // CancelSynchronousIo needs a real handle of the thread (not the pseudo handle that
        // GetCurrentThread gives) with the right to end it.
        if (canceller_ != nullptr &&
            ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                              &thread_, THREAD_TERMINATE, FALSE, 0)) {
            armed_ = canceller_->arm(&interrupt, reinterpret_cast<std::intptr_t>(thread_));
        }
    }
    ~ArmedThread() {
        if (armed_) {
            canceller_->disarm();
        }
        if (thread_ != nullptr) {
            ::CloseHandle(thread_);
        }
    }
    ArmedThread(const ArmedThread&) = delete;
    ArmedThread& operator=(const ArmedThread&) = delete;

    // Whether the canceller was cancelled: before the call, which must then not be made, or
    // during it, whose failure is then the cancel's.
    [[nodiscard]] bool cancelled() const noexcept {
        return canceller_ != nullptr && canceller_->cancelled();
    }

private:
    static void interrupt(std::intptr_t thread) noexcept {
        ::CancelSynchronousIo(reinterpret_cast<HANDLE>(thread));
    }

    ReadCanceller* canceller_;
    HANDLE thread_ = nullptr;
    bool armed_ = false;
};

} // namespace vantrel
