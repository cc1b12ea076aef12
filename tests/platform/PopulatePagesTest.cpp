#include "platform/File.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using namespace Galdrimon::Platform;

// Pages brought in at once: a ragged range (ending at the buffer's last byte, too) is
// answered as a whole-page one is (both done, or both refused by a system without the means),
// an empty one or none at all is done, and the bytes stay as they are.
TEST(PopulatePages, RaggedRangesAnsweredAsWholePagesAndBytesKept)
{
    std::vector<char> bytes(5 * 4096 + 123);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char(i * 7 % 251);
    const std::vector<char> copy = bytes;
    const bool populated = PopulatePages(bytes.data(), 4096);
    const struct
    {
        size_t offset, size;
    } ranges[] = {{0, 4096}, {100, 3 * 4096}, {4096, 0}, {0, bytes.size()}, {bytes.size() - 5, 5}};
    for (const auto& range : ranges)
    {
        EXPECT_EQ(PopulatePages(bytes.data() + range.offset, range.size), populated || range.size == 0)
            << range.offset << " " << range.size;
        EXPECT_EQ(std::memcmp(bytes.data(), copy.data(), bytes.size()), 0) << range.offset << " " << range.size;
    }
    EXPECT_TRUE(PopulatePages(nullptr, 10));
}
