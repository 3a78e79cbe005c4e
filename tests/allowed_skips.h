// Whether a test may skip. .ci/run sets VANTREL_NO_SKIP=1; then only the skips that
// tests/allowed_skips.txt writes down may happen, and every other skip fails its test. Standard
// library only: the QtTest and GoogleTest programs and the UI Automation reader share it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::testing {

// Whether skips are refused unless listed: VANTREL_NO_SKIP is set and neither empty nor 0.
inline bool skipsRefused() {
    const char* value = std::getenv("VANTREL_NO_SKIP");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// Whether the list allows the skip of `testCase` ("function", "function(row)", "Suite.Name" or
// "*") of `program` where it runs (`where`: "windows", "wayland" or "linux"). A line that names
// a function allows each of its rows; "*" allows the whole program.
inline bool skipListed(std::string_view where, std::string_view program,
                       std::string_view testCase) {
    const auto trimmed = [](std::string_view text) {
        const auto first = text.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) {
            return std::string_view();
        }
        return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    };
    std::ifstream list(VANTREL_ALLOWED_SKIPS);
    std::string line;
    while (std::getline(list, line)) {
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        for (std::size_t bar = rest.find('|'); fields.size() < 3 && bar != std::string_view::npos;
             bar = rest.find('|')) {
            fields.push_back(trimmed(rest.substr(0, bar)));
            rest.remove_prefix(bar + 1);
        }
        if (fields.size() < 3 || fields[0].starts_with('#') || fields[0] != where ||
            fields[1] != program) {
            continue;
        }
        const std::string_view listed = fields[2];
        if (listed == "*" || listed == testCase ||
            (testCase.starts_with(listed) && testCase.size() > listed.size() &&
             testCase[listed.size()] == '(')) {
            return true;
        }
    }
    return false;
}

// The failure for a skip that may not happen here, or "" when it may.
inline std::string refusedSkip(std::string_view where, std::string_view program,
                               std::string_view testCase, std::string_view reason) {
    if (!skipsRefused() || skipListed(where, program, testCase)) {
        return {};
    }
    std::string message = "skipped (";
    message.append(reason);
    message += "), which VANTREL_NO_SKIP refuses: tests/allowed_skips.txt has no line \"";
    message.append(where);
    message += " | ";
    message.append(program);
    message += " | ";
    message.append(testCase);
    message += "\"";
    return message;
}

} // namespace vantrel::testing
