#include "platform/File.h"

#include <unistd.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

using namespace Galdrimon::Platform;

// Writes at an offset come back whole from a read at it, whether they fit in one piece of the
// system calls or run over several (and end inside one); the bytes before the offset stay zero.
TEST(WriteFileAt, ReadBackWholeAcrossPieces)
{
    const int file = OpenUnnamedTemporaryFile();
    ASSERT_GE(file, 0);
    const struct
    {
        int64_t offset;
        size_t size;
    } cases[] = {{0, 0}, {0, 1 << 20}, {0, (1 << 20) + 1}, {12345, (3 << 20) + 77}};
    for (const auto& c : cases)
    {
        std::vector<unsigned char> bytes(c.size);
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = static_cast<unsigned char>(i * 131 + i / 4093);
        ASSERT_TRUE(WriteFileAt(file, bytes.data(), bytes.size(), c.offset)) << c.offset << " " << c.size;
        std::vector<unsigned char> back(c.size + size_t(c.offset));
        ASSERT_EQ(ReadFileAt(file, back.data(), back.size(), 0), int64_t(back.size())) << c.offset << " " << c.size;
        EXPECT_EQ(std::vector<unsigned char>(back.begin() + c.offset, back.end()), bytes) << c.offset << " " << c.size;
        EXPECT_EQ(std::vector<unsigned char>(back.begin(), back.begin() + c.offset),
                  std::vector<unsigned char>(size_t(c.offset), 0))
            << c.offset << " " << c.size;
        // The next case starts with an empty file.
        ASSERT_EQ(ftruncate(file, 0), 0);
    }
    EXPECT_TRUE(CloseFile(file));
}
