/*
 * Reads the process's resident byte count around writing and unmapping 16 MiB of anonymous memory
 * on Linux; elsewhere it expects 0.
 */
#include "platform/ProcessStatus.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

using namespace Galdrimon::Platform;

// Pages written count at once; pages given back no longer do.
TEST(ResidentBytes, FollowsThePagesWrittenAndGivenBack)
{
#if defined(__linux__)
    constexpr size_t KBytes = size_t(16) << 20;
    void* memory = mmap(nullptr, KBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    const uint64_t before = ResidentBytes();
    EXPECT_GT(before, 0u);
    // One write per 4096 bytes is enough, since untouched anonymous pages have no memory behind
    // them.
    for (size_t i = 0; i < KBytes; i += 4096)
        static_cast<volatile char*>(memory)[i] = 1;
    const uint64_t written = ResidentBytes();
    munmap(memory, KBytes);
    const uint64_t after = ResidentBytes();
    // Only 12 of the 16 MiB must show.
    EXPECT_GE(written, before + KBytes * 3 / 4);
    EXPECT_LE(after + KBytes * 3 / 4, written);
#else
    EXPECT_EQ(ResidentBytes(), 0u);
#endif
}
