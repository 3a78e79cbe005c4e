// What the core tests share: the lines of a text as strings, the message of a failed load,
// and a folder of its own for each test of real files, removed afterwards.
#pragma once

#include "entries/entry_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace vantrel {

using Lines = std::vector<std::string>;

inline Lines linesOf(const LineText& text) {
    Lines lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        lines.emplace_back(text.line(i));
    }
    return lines;
}

// The message that a failed load gives, or "" when it loads.
inline std::string loadError(const std::string& path) {
    try {
        (void)loadEntryFile(path);
    } catch (const FileError& e) {
        return e.what();
    }
    return "";
}

inline std::string openError(const std::string& path, const std::string& description) {
    return "Unable to open file \"" + path + "\": " + description;
}

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() /
               ("vantrel-test-" + std::to_string(random()) + std::to_string(random()));
        ASSERT_TRUE(std::filesystem::create_directory(dir_));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes `bytes` into the file `name` (UTF-8) in the folder and gives its path.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path file = path(name);
        std::ofstream(file, std::ios::binary) << bytes;
        return utf8(file);
    }
    std::filesystem::path path(const std::string& name) const {
        return dir_ / std::filesystem::path(std::u8string(
                          reinterpret_cast<const char8_t*>(name.data()), name.size()));
    }
    static std::string utf8(const std::filesystem::path& file) {
        const std::u8string text = file.u8string();
        return {reinterpret_cast<const char*>(text.data()), text.size()};
    }

    std::filesystem::path dir_;
};

} // namespace vantrel
