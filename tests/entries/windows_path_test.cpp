// The name that the Windows file layer gives CreateFileW: a long path in the extended form that
// lifts Windows' limit of 259 characters, every other path as it is. Plain text work, so it is
// tested on every platform.
#include "entries/windows_path.h"

#include <gtest/gtest.h>
#include <string>

namespace vantrel {
namespace {

// A path of `length` characters in all: `start`, then folders of ten characters.
std::wstring pathOf(const std::wstring& start, std::size_t length) {
    std::wstring path = start;
    while (path.size() < length) {
        path += L"\\folder.10";
    }
    path.resize(length, L'x');
    return path;
}

struct PathCase {
    const char* name;
    std::wstring absolute;
    std::wstring given;
};

class ExtendedLengthPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ExtendedLengthPath, IsUsedWhereThePathIsTooLong) {
    EXPECT_EQ(extendedLengthPath(GetParam().absolute), GetParam().given);
}

const std::wstring kLongLocal = pathOf(L"C:\\Users\\Zoë", 300);
const std::wstring kLongUnc = pathOf(L"\\\\server\\share", 300);
const std::wstring kLongest = pathOf(L"D:", kWindowsPathLimit - 1);

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendedLengthPath,
    ::testing::Values(
        PathCase{"ShortLocal", L"C:\\Users\\Zoë\\names.txt", L"C:\\Users\\Zoë\\names.txt"},
        PathCase{"ShortUnc", L"\\\\server\\share\\names.txt", L"\\\\server\\share\\names.txt"},
        PathCase{"LongestPlain", kLongest, kLongest},
        PathCase{"AtTheLimit", pathOf(L"D:", kWindowsPathLimit),
                 L"\\\\?\\" + pathOf(L"D:", kWindowsPathLimit)},
        PathCase{"LongLocal", kLongLocal, L"\\\\?\\" + kLongLocal},
        PathCase{"LongLowerCaseDrive", L"c" + kLongLocal.substr(1),
                 L"\\\\?\\c" + kLongLocal.substr(1)},
        PathCase{"LongUnc", kLongUnc, L"\\\\?\\UNC\\" + kLongUnc.substr(2)},
        PathCase{"LongAlreadyExtended", L"\\\\?\\" + kLongLocal, L"\\\\?\\" + kLongLocal},
        PathCase{"LongAlreadyExtendedUnc", L"\\\\?\\UNC\\" + kLongUnc.substr(2),
                 L"\\\\?\\UNC\\" + kLongUnc.substr(2)},
        PathCase{"LongDevice", L"\\\\.\\" + kLongLocal, L"\\\\.\\" + kLongLocal},
        PathCase{"LongNtForm", L"\\??\\" + kLongLocal, L"\\??\\" + kLongLocal},
        // Nothing that is no full path is turned into one.
        PathCase{"LongRelative", pathOf(L"folder", 300), pathOf(L"folder", 300)},
        PathCase{"LongRootOfDrive", pathOf(L"\\root", 300), pathOf(L"\\root", 300)},
        PathCase{"Empty", L"", L""}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace vantrel
