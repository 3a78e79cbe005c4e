// How many processor cores this process may run on. Each platform has its own implementation
// (processor_cores_posix.cpp, processor_cores_windows.cpp), chosen by CMake.
#pragma once

namespace vantrel {

// The cores the system lets this process use, at least 1: fewer than the machine has where the
// process is confined to some of them (taskset, a container's CPU set, a job object).
[[nodiscard]] unsigned usableCores() noexcept;

} // namespace vantrel
