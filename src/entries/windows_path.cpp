// The extended form of long Windows paths; see windows_path.h.
#include "entries/windows_path.h"

namespace vantrel {

namespace {

bool isLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

} // namespace

std::wstring extendedLengthPath(std::wstring_view absolute) {
    if (absolute.size() < kWindowsPathLimit || absolute.starts_with(L"\\\\?\\") ||
        absolute.starts_with(L"\\\\.\\") || absolute.starts_with(L"\\??\\")) {
        return std::wstring(absolute);
    }
    // A drive's path: "C:\".
    if (absolute.size() >= 3 && isLetter(absolute[0]) && absolute[1] == L':' &&
        absolute[2] == L'\\') {
        return L"\\\\?\\" + std::wstring(absolute);
    }
    // A network path: "\\server\share\...", whose two leading backslashes the form replaces.
    if (absolute.starts_with(L"\\\\") && absolute.size() > 2 && absolute[2] != L'\\') {
        return L"\\\\?\\UNC\\" + std::wstring(absolute.substr(2));
    }
    return std::wstring(absolute);
}

} // namespace vantrel
