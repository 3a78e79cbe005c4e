// The first touch of a fresh buffer on helper threads: the reading thread is handed every byte
// once, in order, and no helper writes into what it was handed.
#include "entries/first_touch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vantrel {
namespace {

struct TouchCase {
    const char* name;
    std::size_t length;
    unsigned helpers;
    std::size_t wanted; // the most the reader asks for at a time
};

class Touch : public ::testing::TestWithParam<TouchCase> {};

TEST_P(Touch, HandsTheReaderEveryByteOnceAndNeverWritesIntoIt) {
    const TouchCase& c = GetParam();
    const std::unique_ptr<char[]> buffer(new char[std::max<std::size_t>(c.length, 1)]);
    {
        FirstTouch touch(buffer.get(), c.length, c.helpers);
        std::size_t offset = 0;
        while (offset < c.length) {
            const std::size_t ready = touch.ready(offset, std::min(c.wanted, c.length - offset));
            ASSERT_GT(ready, 0U) << offset;
            ASSERT_LE(offset + ready, c.length);
            // As a read does: every byte handed over is written at once.
            std::memset(buffer.get() + offset, 'r', ready);
            offset += ready;
        }
        EXPECT_EQ(touch.ready(c.length, 10), 10U); // a file that grew: nothing left to touch
    }
    const std::size_t wrong = static_cast<std::size_t>(
        std::count_if(buffer.get(), buffer.get() + c.length, [](char b) { return b != 'r'; }));
    EXPECT_EQ(wrong, 0U);
}

constexpr std::size_t kUnit = FirstTouch::kUnit;

INSTANTIATE_TEST_SUITE_P(
    Cases, Touch,
    ::testing::Values(TouchCase{"Empty", 0, 4, 16 * kUnit},
                      TouchCase{"LessThanAUnit", 1000, 4, 16 * kUnit},
                      TouchCase{"NoHelpers", 5 * kUnit + 4097, 0, 3 * kUnit},
                      TouchCase{"OneHelper", 9 * kUnit + 1, 1, 8 * kUnit},
                      TouchCase{"ManyHelpersSmallReads", 20 * kUnit - 3, 8, 100000},
                      TouchCase{"MoreHelpersThanUnits", 3 * kUnit, 16, 8 * kUnit}),
    [](const auto& param) { return std::string(param.param.name); });

// Stopping early (a read that failed or was cancelled) leaves no helper writing.
TEST(FirstTouchStop, EndsTheHelpersBeforeTheWholeBufferIsTouched) {
    const std::size_t length = 64 * kUnit;
    const std::unique_ptr<char[]> buffer(new char[length]);
    FirstTouch touch(buffer.get(), length, 4);
    EXPECT_GT(touch.ready(0, kUnit), 0U);
    touch.stop();
    std::memset(buffer.get(), 's', length);
    EXPECT_EQ(std::count(buffer.get(), buffer.get() + length, 's'),
              static_cast<std::ptrdiff_t>(length));
}

} // namespace
} // namespace vantrel
