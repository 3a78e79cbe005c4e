// main() of the core tests: GoogleTest's own run, after which a skipped test that
// tests/allowed_skips.txt does not list fails the program under VANTREL_NO_SKIP=1.
#include "allowed_skips.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

int main(int argc, char** argv) {
    // The program's name as the list spells it: no folder, no ".exe".
    std::string program = argc > 0 ? argv[0] : "";
    program.erase(0, program.find_last_of("/\\") + 1);
    if (program.size() > 4 && program.ends_with(".exe")) {
        program.resize(program.size() - 4);
    }
#ifdef _WIN32
    const char* const where = "windows";
#else
    const char* const where = "linux";
#endif

    ::testing::InitGoogleTest(&argc, argv);
    int code = RUN_ALL_TESTS();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(j);
            const ::testing::TestResult& result = *test.result();
            if (!result.Skipped()) {
                continue;
            }
            std::string reason;
            for (int k = 0; k < result.total_part_count(); ++k) {
                reason += result.GetTestPartResult(k).message();
            }
            const std::string refused = vantrel::testing::refusedSkip(
                where, program, std::string(suite.name()) + "." + test.name(), reason);
            if (!refused.empty()) {
                std::printf("[  FAILED  ] %s.%s %s\n", suite.name(), test.name(), refused.c_str());
                code = 1;
            }
        }
    }
    return code;
}
