// The entry file on Windows: names beyond ASCII, a file that another program holds open for
// writing, names that open nothing, folders, devices and files too large; each with the exact
// message the user sees. The descriptions come from the system the test runs on, so the
// expectations hold in any language, and under Wine.
#include "core_test_support.h"
#include "entries/entry_file.h"
#include "entries/file_source.h"
#include "entries/windows_api.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <winioctl.h>

namespace vantrel {
namespace {

// The system's description of a Windows error, as a user of this system reads it.
std::string systemText(DWORD error) {
    wchar_t buffer[1024] = {};
    DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                         0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                          buffer[length - 1] == L' ')) {
        --length;
    }
    std::string text(4 * length, '\0');
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(),
                              static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(static_cast<std::size_t>(std::max(size, 0)));
    return text;
}

// Opens a file as another program that writes it would.
HANDLE openForWriting(const std::filesystem::path& file) {
    return ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class EntryFileOnWindows : public TempFolderTest {
protected:
    // The folder's path the way a program may write it, with slashes, and as Windows shows it.
    std::string slashed(const std::string& name) const {
        std::string path = utf8(dir_) + "/" + name;
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    std::string native(const std::string& name) const {
        std::string path = slashed(name);
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
};

TEST_F(EntryFileOnWindows, LoadsANameWithUmlauts) {
    const std::string name = "Grüße aus Köln, Ärger in Übersee.txt";
    write(name, "Zoë\r\nÅsa\r\n");
    EXPECT_EQ(linesOf(loadEntryFile(slashed(name))), (Lines{"Zoë", "Åsa"}));
    EXPECT_EQ(linesOf(loadEntryFile(native(name))), (Lines{"Zoë", "Åsa"}));
}

TEST_F(EntryFileOnWindows, RefusesAFileHeldOpenForWritingUntilItIsClosed) {
    write("names.txt", "b\na\n");
    const HANDLE writer = openForWriting(path("names.txt"));
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(loadError(slashed("names.txt")),
              openError(native("names.txt"), systemText(ERROR_SHARING_VIOLATION)));
    ::CloseHandle(writer);
    EXPECT_EQ(linesOf(loadEntryFile(slashed("names.txt"))), (Lines{"b", "a"}));
}

TEST_F(EntryFileOnWindows, KeepsWritersOutWhileItReadsButLetsReadersIn) {
    write("names.txt", "b\na\n");
    {
        FileSource source(slashed("names.txt"));
        EXPECT_EQ(openForWriting(path("names.txt")), INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
        const HANDLE reader =
            ::CreateFileW(path("names.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE);
        ::CloseHandle(reader);
    }
    const HANDLE writer = openForWriting(path("names.txt"));
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    ::CloseHandle(writer);
}

struct RefusedCase {
    const char* name;
    const char* path;  // in the test's folder
    DWORD error;       // the system's error for it
    bool makeAsFolder; // the path is made as a folder first
};

class Refused : public EntryFileOnWindows, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, WithTheSystemsDescriptionAndTheNativeName) {
    const RefusedCase& row = GetParam();
    if (row.makeAsFolder) {
        ASSERT_TRUE(std::filesystem::create_directory(path(row.path)));
    }
    EXPECT_EQ(loadError(slashed(row.path)), openError(native(row.path), systemText(row.error)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(RefusedCase{"MissingFile", "missing.txt", ERROR_FILE_NOT_FOUND, false},
                      RefusedCase{"MissingFolder", "no folder/names.txt", ERROR_PATH_NOT_FOUND,
                                  false},
                      // Windows opens no folder as a file, and says so in its own words.
                      RefusedCase{"Folder", "Ordner", ERROR_ACCESS_DENIED, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(EntryFileDevices, AreNotRead) {
    EXPECT_EQ(loadError("NUL"),
              openError("NUL", "Not a regular file (a folder, pipe, socket or device cannot be "
                               "read in)"));
}

TEST_F(EntryFileOnWindows, RefusesAFileLargerThanTwoGibibytesBeforeReadingIt) {
    // Sparse, 4 GiB and one byte: a size that lost its upper 32 bits would look like one byte,
    // and the file would be read before the read found it too large.
    const std::filesystem::path file = path("huge.txt");
    write("huge.txt", "");
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    ::DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER size{};
    size.QuadPart = (LONGLONG{1} << 32) + 1;
    ASSERT_TRUE(::SetFilePointerEx(handle, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(handle));
    ::CloseHandle(handle);

    bool read = false;
    std::string message;
    try {
        (void)loadEntryFile(slashed("huge.txt"), [&read](std::uint64_t, std::uint64_t) {
            read = true;
            return false;
        });
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_FALSE(read);
    // The system's words, or the program's where the system has none (Wine 8).
    const std::string reason = systemText(ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(message, openError(native("huge.txt"), reason.empty() ? "File too large" : reason));
}

} // namespace
} // namespace vantrel
