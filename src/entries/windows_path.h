// The name that the Windows file layer gives CreateFileW for an absolute path. Plain text work,
// free of the Windows API, so that it is built and tested on every platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// Windows takes plain paths of fewer characters than this (MAX_PATH, its terminating zero
// included); longer ones only in the extended form.
inline constexpr std::size_t kWindowsPathLimit = 260;

// `absolute` is a full path in Windows' own form (backslashes, no "." or ".." left, as
// GetFullPathNameW gives it). A path of kWindowsPathLimit characters or more comes back in the
// extended form that lifts the limit: "C:\..." as "\\?\C:\...", a network path
// "\\server\share\..." as "\\?\UNC\server\share\...". Shorter paths, paths already in an
// extended or device form ("\\?\", "\\.\", "\??\") and anything else come back unchanged.
[[nodiscard]] std::wstring extendedLengthPath(std::wstring_view absolute);

} // namespace vantrel
