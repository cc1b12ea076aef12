#include "platform/File.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

using namespace Galdrimon::Platform;

// Released pages leave the process but not the file: every byte reads as before, whether the
// range given is page-aligned, ragged or empty.
TEST(MappedFile, ReleasedPagesReadBackFromTheFile)
{
    std::string folder = (std::filesystem::path(testing::TempDir()) / "mapped-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string name = folder + "/data";
    std::string bytes(5 * 4096 + 123, '\0');
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char(i * 7 % 251);
    std::ofstream(name, std::ios::binary) << bytes;

    const int descriptor = OpenFileForReading(name.c_str());
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(MapFileForReading(descriptor, bytes.size() + 1), nullptr); // more than the file holds
    const auto* mapping = static_cast<const char*>(MapFileForReading(descriptor, bytes.size()));
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(std::memcmp(mapping, bytes.data(), bytes.size()), 0);
    const struct
    {
        size_t offset, size;
    } ranges[] = {{0, 4096}, {100, 3 * 4096}, {4096, 0}, {0, bytes.size()}};
    for (const auto& range : ranges)
    {
        ReleaseMappedPages(mapping, range.offset, range.size);
        EXPECT_EQ(std::memcmp(mapping, bytes.data(), bytes.size()), 0) << range.offset << " " << range.size;
    }
    // Pages brought in at once: a ragged range (ending at the file's last byte, too) is
    // answered as a whole-page one is (both done, or both refused by a system without the
    // means), and the bytes stay as they are.
    const bool populated = PopulatePages(mapping, 4096);
    for (const auto& range : ranges)
    {
        ReleaseMappedPages(mapping, 0, bytes.size());
        EXPECT_EQ(PopulatePages(mapping + range.offset, range.size), populated || range.size == 0)
            << range.offset << " " << range.size;
        EXPECT_EQ(std::memcmp(mapping, bytes.data(), bytes.size()), 0) << range.offset << " " << range.size;
    }
    EXPECT_EQ(PopulatePages(mapping + bytes.size() - 5, 5), populated);
    UnmapFile(mapping, bytes.size());
    EXPECT_TRUE(CloseFile(descriptor));
    std::filesystem::remove_all(folder);
}
