#include "platform/HardwareThreads.h"

#include <sched.h>

#include <gtest/gtest.h>

using namespace Galdrimon::Platform;

// The count is the affinity mask's, read once and then given again without asking anew.
TEST(HardwareThreadCount, IsTheAffinityMaskAndStaysTheSame)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const uint32_t first = HardwareThreadCount();
    EXPECT_EQ(first, uint32_t(CPU_COUNT(&set)));
    EXPECT_GE(first, 1u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(HardwareThreadCount(), first);
}
