// Starting the helper threads of one task of the read-in (the indexer's, the first touch's).
#pragma once

#include "entries/fault_points.h"

#include <system_error>

namespace vantrel {

// Appends up to `count` threads running `body` to `threads`: fewer, or none, where the system
// refuses to start one (or a test's fault says it does). The caller does what they do not.
template <typename Threads, typename Body>
void startHelpers(Threads& threads, unsigned count, const Body& body) {
    try {
        for (unsigned k = 0; k < count; ++k) {
            if (faultAt(FaultPoint::ThreadStart) != 0) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            threads.emplace_back(body);
        }
    } catch (const std::system_error&) {
    }
}

} // namespace vantrel
