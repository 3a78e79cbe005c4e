// The usable cores on Windows: the process's affinity mask within its processor group.
#include "entries/processor_cores.h"
#include "entries/windows_api.h"

#include <bit>
#include <thread>

namespace vantrel {

unsigned usableCores() noexcept {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    }
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? online : 1;
}

} // namespace vantrel
