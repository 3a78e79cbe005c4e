// The entry file on Windows: names beyond ASCII, a file that another program holds open for
// writing, names that open nothing, folders, devices and files too large, each with the exact
// message the user sees; and a read that blocks in the system, stopped by a cancel. The
// descriptions come from the system the test runs on, so the expectations hold in any language, and
// under Wine.
#include "core_test_support.h"
#include "entries/entry_file.h"
#include "entries/file_source.h"
#include "entries/windows_api.h"
#include "entries/windows_io.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <winioctl.h>

namespace vantrel {
namespace {

// The system's description of a Windows error, as a user of this system reads it; empty where
// the system has none.
std::string systemTextOrNothing(DWORD error) {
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

// The same for an error that a test expects in a message: the message must then give the
// system's own words, so a system without them fails the test instead of comparing two empty
// reasons.
std::string systemText(DWORD error) {
    std::string text = systemTextOrNothing(error);
    EXPECT_FALSE(text.empty()) << "the system has no text for error " << error;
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

// Writes `bytes` into a new file of the system's name `file` (which may be in the extended
// form); false where the system refuses the name.
bool writeFile(const std::wstring& file, const std::string& bytes) {
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok = ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                nullptr) != 0 &&
                    written == bytes.size();
    ::CloseHandle(handle);
    return ok;
}

// A path as the open-file dialog gives it, in the system's UTF-16, read in as the window does.
LineText loadAsTheWindowDoes(const std::wstring& path) {
    ReadWatch watch;
    return loadEntryFile(std::filesystem::path(path), watch);
}

// The message of a read-in as the window does it, or "" when it loads.
std::string loadErrorAsTheWindowDoes(const std::wstring& path) {
    try {
        (void)loadAsTheWindowDoes(path);
    } catch (const FileError& e) {
        return e.what();
    }
    return "";
}

std::string utf8Of(const std::wstring& path) {
    const std::u8string text = std::filesystem::path(path).u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// Whether this runs under Wine, which does not do all that Windows does.
bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Removes a folder and all in it; `folder` in the extended form, so of any length.
void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                removeTree(folder + L"\\" + name);
            } else {
                ::DeleteFileW((folder + L"\\" + name).c_str());
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
}

// Folders of 60 characters each, one in the other, below `parent` (a full local path), until
// their path has at least `length` characters; made and removed in the extended form, in which
// Windows takes such paths without the program's help. The plain path of the deepest is folder.
class DeepFolders {
public:
    DeepFolders(const std::wstring& parent, std::size_t length)
        : top_(parent + L"\\" + std::wstring(60, L'd')) {
        folder = top_;
        for (wchar_t letter = L'e'; folder.size() < length; ++letter) {
            folder += L"\\" + std::wstring(60, letter);
        }
        std::wstring made = top_;
        made_ = ::CreateDirectoryW((L"\\\\?\\" + made).c_str(), nullptr) != 0;
        while (made_ && made.size() < folder.size()) {
            made = folder.substr(0, folder.find(L'\\', made.size() + 1));
            made_ = ::CreateDirectoryW((L"\\\\?\\" + made).c_str(), nullptr) != 0;
        }
    }
    ~DeepFolders() { removeTree(L"\\\\?\\" + top_); }
    DeepFolders(const DeepFolders&) = delete;
    DeepFolders& operator=(const DeepFolders&) = delete;
    [[nodiscard]] bool made() const noexcept { return made_; }

    std::wstring folder;

private:
    std::wstring top_;
    bool made_ = false;
};

TEST_F(EntryFileOnWindows, OpensAPathOfThreeHundredCharacters) {
    const DeepFolders deep(dir_.wstring(), 300);
    ASSERT_TRUE(deep.made());
    const std::wstring file = deep.folder + L"\\Zoë.txt";
    ASSERT_GE(file.size(), 300U);
    ASSERT_TRUE(writeFile(L"\\\\?\\" + file, "b\r\na\r\n"));

    EXPECT_EQ(linesOf(loadAsTheWindowDoes(file)), (Lines{"b", "a"}));
    // The same in UTF-8 with slashes, and the plain path in the message.
    std::string slashedFile = utf8Of(file);
    std::replace(slashedFile.begin(), slashedFile.end(), '\\', '/');
    EXPECT_EQ(linesOf(loadEntryFile(slashedFile)), (Lines{"b", "a"}));
    EXPECT_EQ(loadError(slashedFile + ".missing"),
              openError(utf8Of(file) + ".missing", systemText(ERROR_FILE_NOT_FOUND)));
}

TEST_F(EntryFileOnWindows, OpensAFileOnANetworkPathShortOrLong) {
    // The local machine's administrative share of the test's drive, "\\localhost\C$\...";
    // under Wine, the share that the test's Wine prefix makes for it.
    const std::wstring local = dir_.wstring();
    ASSERT_EQ(local.substr(1, 2), L":\\");
    const std::wstring share = L"\\\\localhost\\" + local.substr(0, 1) + L"$" + local.substr(2);
    write("names.txt", "b\na\n");
    if (::GetFileAttributesW((share + L"\\names.txt").c_str()) == INVALID_FILE_ATTRIBUTES) {
        ASSERT_FALSE(underWine()) << "the Wine prefix has no share \\\\localhost\\C$";
        GTEST_SKIP() << "no administrative share \\\\localhost\\C$ (it needs an administrator): "
                     << systemTextOrNothing(::GetLastError());
    }
    EXPECT_EQ(linesOf(loadAsTheWindowDoes(share + L"\\names.txt")), (Lines{"b", "a"}));

    const DeepFolders deep(local, 300);
    ASSERT_TRUE(deep.made());
    ASSERT_TRUE(writeFile(L"\\\\?\\" + deep.folder + L"\\names.txt", "d\nc\n"));
    const std::wstring file = share + deep.folder.substr(local.size()) + L"\\names.txt";
    ASSERT_GE(file.size(), 300U);
    EXPECT_EQ(linesOf(loadAsTheWindowDoes(file)), (Lines{"d", "c"}));
}

TEST_F(EntryFileOnWindows, OpensANameWithALoneSurrogateAsItIs) {
    // NTFS takes any sequence of UTF-16 units for a name, this one too; no UTF-8 carries it, and
    // UTF-8 would make it U+FFFD, which names another file.
    write("lone \xEF\xBF\xBD surrogate.txt", "another file\n");
    const std::wstring file = dir_.wstring() + L"\\lone \xD800 surrogate.txt";
    if (writeFile(file, "b\na\n")) {
        EXPECT_EQ(linesOf(loadAsTheWindowDoes(file)), (Lines{"b", "a"}));
        ASSERT_TRUE(::DeleteFileW(file.c_str()));
        EXPECT_EQ(
            loadErrorAsTheWindowDoes(file),
            openError(native("lone \xEF\xBF\xBD surrogate.txt"), systemText(ERROR_FILE_NOT_FOUND)))
            << "named in UTF-8, the surrogate as U+FFFD";
    } else {
        // Wine keeps names in UTF-8 on the Unix side and can make no file of this name: the
        // read-in is refused as the system refused to make the file, not given the other file.
        const DWORD refusal = ::GetLastError();
        ASSERT_TRUE(underWine()) << "Windows refused the name: " << systemTextOrNothing(refusal);
        EXPECT_EQ(loadErrorAsTheWindowDoes(file),
                  openError(native("lone \xEF\xBF\xBD surrogate.txt"), systemText(refusal)));
    }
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
    const std::string reason = systemTextOrNothing(ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(message, openError(native("huge.txt"), reason.empty() ? "File too large" : reason));
}

// The window's Cancel, its close and a quit cancel the read's watch from the GUI thread while
// the worker may be blocked in the system (a network share that stopped answering). No file on
// disk blocks on purpose, so the blocked call here is a read of an empty pipe, armed as the file
// layer arms its open and its reads.
TEST(EntryFileCancel, EndsAReadThatBlocksInTheSystem) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    ReadWatch watch;
    std::atomic<bool> armed{false};
    std::atomic<bool> over{false};
    DWORD error = ERROR_SUCCESS;
    bool cancelled = false;
    std::thread worker([&] {
        const ArmedThread self(&watch.canceller());
        armed = true;
        char byte = 0;
        DWORD got = 0;
        if (!::ReadFile(readEnd, &byte, 1, &got, nullptr)) {
            error = ::GetLastError();
        }
        cancelled = self.cancelled();
        over = true;
    });
    while (!armed) {
        std::this_thread::yield();
    }
    // A cancel in the moment before the system has taken the read finds nothing to interrupt;
    // the next one does.
    while (!over) {
        watch.cancel();
        ::Sleep(10);
    }
    worker.join();
    EXPECT_EQ(error, DWORD{ERROR_OPERATION_ABORTED});
    EXPECT_TRUE(cancelled);
    ::CloseHandle(readEnd);
    ::CloseHandle(writeEnd);
}

// Once the watch is cancelled, the file layer starts no open and no read.
TEST_F(EntryFileOnWindows, OpensAndReadsNothingOnceTheWatchIsCancelled) {
    write("names.txt", "b\na\n");
    ReadWatch watch;
    FileSource source(slashed("names.txt"), &watch.canceller());
    watch.cancel();
    char byte = 0;
    EXPECT_THROW((void)source.read(&byte, 1), ReadCancelled);
    EXPECT_THROW(FileSource(slashed("names.txt"), &watch.canceller()), ReadCancelled);
    EXPECT_THROW((void)loadEntryFile(slashed("names.txt"), watch), ReadCancelled);
}

} // namespace
} // namespace vantrel
