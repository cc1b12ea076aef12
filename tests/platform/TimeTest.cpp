#include "platform/Time.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

using namespace Galdrimon::Platform;

TEST(FormatLocalTime, FormatsInTheLocalZone)
{
    // Each test runs in its own process, so changing the zone here affects no other test.
    setenv("TZ", "UTC0", 1);
    tzset();
    char buffer[64];
    EXPECT_EQ(FormatLocalTime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", 1700000000), 19u);
    EXPECT_STREQ(buffer, "2023-11-14 22:13:20");
    setenv("TZ", "XYZ-2", 1); // two hours east of UTC
    tzset();
    EXPECT_EQ(FormatLocalTime(buffer, sizeof(buffer), "%H:%M", 1700000000), 5u);
    EXPECT_STREQ(buffer, "00:13");
}

TEST(FormatLocalTime, TooSmallBufferGivesEmptyText)
{
    char buffer[8] = "garbage";
    EXPECT_EQ(FormatLocalTime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", 1700000000), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(FormatLocalTime(buffer, 0, "%Y", 0), 0u);
    EXPECT_EQ(FormatLocalTime(nullptr, 10, "%Y", 0), 0u);
}

TEST(CurrentTime, IsNow)
{
    int64_t before = int64_t(std::time(nullptr));
    int64_t now = CurrentTime();
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 5);
}
