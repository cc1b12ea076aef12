/*
 * Checks the CRC-32 routine against fixed values, for whole inputs and inputs split in two, and
 * the version and build texts against the numbers they parse to. The caller provides the table and
 * must fill it before computing a checksum.
 */
#include "base/Crc.h"
#include "base/Version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace Galdrimon;

TEST(Crc32, CheckValues)
{
    uint32_t table[KCrc32TableSize];
    ASSERT_EQ(MakeCrc32Table(table), table);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);

    struct Case
    {
        std::string bytes;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0},
        {"123456789", 0xCBF43926},
        {"a", 0xE8B7BE43},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string(3, '\0'), 0xFF41D912},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Crc32(table, 0, c.bytes.data(), c.bytes.size()), c.crc);
        // The CRC of the first part, passed as the start value, must lead to the CRC of the whole,
        // even where one part is empty.
        for (size_t split = 0; split <= c.bytes.size(); split++)
        {
            const uint32_t first = Crc32(table, 0, c.bytes.data(), split);
            EXPECT_EQ(Crc32(table, first, c.bytes.data() + split, c.bytes.size() - split), c.crc) << split;
        }
    }
    EXPECT_EQ(Crc32(table, 0x12345678, "", 0), 0x12345678u);
}

TEST(Version, Texts)
{
    EXPECT_STREQ(VersionText(), "7.8");
    EXPECT_STREQ(BuildText(), "28");
    int major = 0, minor = 0, build = 0;
    // sscanf returns the number of fields it filled, so a 2 shows that both parts were found.
    ASSERT_EQ(std::sscanf(VersionText(), "%d.%d", &major, &minor), 2);
    ASSERT_EQ(std::sscanf(BuildText(), "%d", &build), 1);
    EXPECT_EQ(major * 100 + minor, 708);
    EXPECT_EQ(build, 28);
}
