// The entry file on Windows: CreateFileW with a share mode that lets others read the file but
// not write it, so that the open fails while another program writes the file and keeps writers
// out while it is read; ReadFile in chunks, each (and the open) armed in the read's canceller.
// Every failure carries the system's own description of the Windows error, in the user's language.
#include "entries/fault_points.h"
#include "entries/file_errors.h"
#include "entries/file_source.h"
#include "entries/windows_api.h"
#include "entries/windows_io.h"
#include "entries/windows_path.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace vantrel {

namespace {

// UTF-16 as UTF-8 for a message; a lone surrogate, which no UTF-8 carries, becomes U+FFFD.
std::string utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                          nullptr, nullptr);
    return utf8;
}

// The system's description of a Windows error code in the user's language, as UTF-8 without
// the trailing line break; empty when the system has none.
std::string systemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide;
    if (length > 0 && text != nullptr) {
        wide.assign(text, length);
    }
    ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) {
        wide.pop_back();
    }
    return utf8FromWide(wide);
}

// The system's description, or where it has none, the error's code ("Error 0x000000DF"), so that
// a message never ends without a reason.
std::string describe(DWORD error) {
    std::string text = systemText(error);
    if (text.empty()) {
        char code[32];
        std::snprintf(code, sizeof code, "Error 0x%08lX", static_cast<unsigned long>(error));
        text = code;
    }
    return text;
}

// Names are shown as Windows shows them, with backslashes, whichever separator they came with.
std::string nativeName(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A path in UTF-8 as the system's UTF-16; bytes that are not UTF-8 name no file.
std::wstring wideFromUtf8(const std::string& path) {
    std::wstring wide;
    if (!path.empty()) {
        const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                                 static_cast<int>(path.size()), nullptr, 0);
        if (length <= 0) {
            throw OpenError(nativeName(path), describe(::GetLastError()));
        }
        wide.resize(static_cast<std::size_t>(length));
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                              static_cast<int>(path.size()), wide.data(), length);
    }
    return wide;
}

// The name that CreateFileW is given: made absolute (which also turns slashes into backslashes
// and takes out "." and ".."), in the extended form where it is too long for a plain path. A
// path that the system cannot make absolute goes as it is, and the open says what is wrong.
std::wstring systemName(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\")) {
        return path; // taken literally by the system, and so here
    }
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return path;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return path;
    }
    full.resize(length);
    return extendedLengthPath(full);
}

// The failure of a call that `self` was armed for: ReadCancelled where its canceller stopped the
// call, else `Error` naming `name` with the system's description of `error`.
template <typename Error>
[[noreturn]] void failArmed(const ArmedThread& self, const std::string& name, DWORD error) {
    if (self.cancelled()) {
        throw ReadCancelled();
    }
    throw Error(name, describe(error));
}

HANDLE handleOf(std::intptr_t handle) noexcept {
    return reinterpret_cast<HANDLE>(handle);
}

// ReadFile takes at most a DWORD's worth; smaller chunks than that keep each call short.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

// Sets the thread's last error to what a test's fault hook gives for `point`, and tells whether
// there is one.
bool faulted(FaultPoint point) noexcept {
    const int error = faultAt(point);
    if (error != 0) {
        ::SetLastError(static_cast<DWORD>(error));
    }
    return error != 0;
}

} // namespace

FileSource::FileSource(const std::string& path, ReadCanceller* canceller)
    : FileSource(std::filesystem::path(wideFromUtf8(path)), canceller) {
}

FileSource::FileSource(const std::filesystem::path& path, ReadCanceller* canceller)
    : name_(messageName(path))
    , canceller_(canceller) {
    const std::wstring& wide = path.native();
    // A zero character would end the name early and open another file than the one named.
    if (wide.find(L'\0') != std::wstring::npos) {
        throw OpenError(name_, describe(ERROR_INVALID_NAME));
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened: it is refused here with the
    // system's own text for that ("Access is denied."), as any Windows program reports it. The
    // open of a file on a network share that does not answer blocks too.
    const ArmedThread self(canceller_);
    if (self.cancelled()) {
        throw ReadCancelled();
    }
    const HANDLE file =
        faulted(FaultPoint::Open)
            ? INVALID_HANDLE_VALUE
            : ::CreateFileW(systemName(wide).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failArmed<OpenError>(self, name_, ::GetLastError());
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    try {
        // Devices (NUL, CON, COM1) and pipes open like files but are no entry file.
        if (::GetFileType(file) != FILE_TYPE_DISK) {
            throw OpenError(name_, kNotARegularFile);
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (faulted(FaultPoint::SizeQuery) || !::GetFileInformationByHandle(file, &info)) {
            throw OpenError(name_, describe(::GetLastError()));
        }
        size_ = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
        if (size_ > kMaxEntryFileBytes) {
            throw OpenError(name_, tooLargeDescription());
        }
    } catch (...) {
        ::CloseHandle(file);
        throw;
    }
}

FileSource::~FileSource() {
    ::CloseHandle(handleOf(handle_));
}

std::size_t FileSource::read(char* into, std::size_t count) {
    const ArmedThread self(canceller_);
    if (self.cancelled()) {
        throw ReadCancelled();
    }
    DWORD got = 0;
    if (faulted(FaultPoint::Read) ||
        !::ReadFile(handleOf(handle_), into, static_cast<DWORD>(std::min(count, kLargestRead)),
                    &got, nullptr)) {
        failArmed<ReadError>(self, name_, ::GetLastError());
    }
    return got;
}

// The program's own refusals take the system's words too, but must never be left without
// words: Wine 8, for one, has no text for ERROR_FILE_TOO_LARGE. The fallbacks are the C
// library's words for the same refusals, as the program gives them elsewhere.
std::string messageName(const std::filesystem::path& path) {
    return nativeName(utf8FromWide(path.native()));
}

std::string messageName(const std::string& path) {
    return nativeName(path);
}

std::string tooLargeDescription() {
    std::string text = systemText(ERROR_FILE_TOO_LARGE);
    return text.empty() ? std::string("File too large") : text;
}

std::string outOfMemoryDescription() {
    std::string text = systemText(ERROR_NOT_ENOUGH_MEMORY);
    return text.empty() ? std::string("Cannot allocate memory") : text;
}

} // namespace vantrel
