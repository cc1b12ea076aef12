/*
 * Checks how a string table replaces repeated strings by codes, and the bytes of the section
 * written from it. Each test fills a table, calls Compress, which chooses the strings worth coding
 * and logs its totals to stderr, and then writes the section through the fixture's WriteSection.
 * That helper puts three marker bytes in front, so a position counted from the start of the file
 * instead of the section would be off by 3. The fixture's path, built anew for each test, serves
 * the writing, the reading back and the removal.
 */
#include "mapdata/StringTable.h"

#include "base/DataInputStream.h"
#include "base/MemoryStream.h"
#include "compiler/OutputFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Galdrimon;
using namespace std::string_literals;

namespace
{

class StringTableSectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = (std::filesystem::path(::testing::TempDir()) /
                  (std::string("galdrimon_strings_") + info->name() + "_" + std::to_string(getpid())))
                     .string();
    }
    // Removing a file that does not exist is no error, so a test that stopped before writing still
    // ends normally.
    void TearDown() override { std::filesystem::remove(m_path); }

    // The file holding three marker bytes and then the table's section 5.
    std::vector<uint8_t> WriteSection(const CStringTable& table, unsigned width)
    {
        {
            // The inner scope closes the file before it is read back; bytes still buffered would
            // otherwise be missing.
            COutputFile file(CString(m_path), width, false, false, nullptr);
            file.WriteBytes("abc", 3);
            EXPECT_EQ(table.Write(file), 0u);
            EXPECT_FALSE(file.Failed());
        }
        std::ifstream in(m_path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_path;
};

using B = std::vector<uint8_t>;

} // namespace

TEST_F(StringTableSectionTest, TenRoadsShareOneCodedSurface)
{
    CStringTable table;
    std::vector<TCodeList*> roads;
    // The s suffix keeps the NUL between label and attribute. As a plain C string the second part
    // would end at its first character and add nothing.
    for (int i = 0; i < 10; i++)
        roads.push_back(table.MakeCodeList(CString("Road " + std::to_string(i) + "\0surface=asphalt"s)));

    ::testing::internal::CaptureStderr();
    // The totals follow from 11 entries, ten labels and one attribute: 160 + 80 = 240 bytes before
    // and 30 + 80 = 110 after.
    table.Compress();
    const std::string log = ::testing::internal::GetCapturedStderr();
    // surface=asphalt: 10 uses of 16 bytes plain (160), 15 + 10 + 5 coded (30); the ten
    // labels "=Road n" stay plain at 8 bytes each.
    EXPECT_EQ(log, "info: string table: compressible objects=1, entries=11, uncompressed size=240 "
                   "compressed_size=110\n");
    ASSERT_TRUE(table.HasCodes());
    // The label stays as it was, and the attribute shrinks to '=' followed by its code, 1.
    EXPECT_EQ(table.CodeListToText(roads[3], false).ToUtf16String(), u"Road 3\0=\x01"s);

    const B section = WriteSection(table, 4);
    // After the markers come the count 1 and one position, four bytes each, then the length 15 and
    // the characters. The position 8 is 4 + 4 counted from the section's start, which is byte 11
    // of the file.
    const B expected = {'a', 'b', 'c', 0, 0, 0, 1, 0, 0, 0, 8, 15, 's', 'u', 'r', 'f', 'a', 'c',
                        'e', '=', 'a', 's', 'p', 'h', 'a', 'l', 't'};
    EXPECT_EQ(section, expected);
}

TEST_F(StringTableSectionTest, PositionsAreRelativeAndReadBack)
{
    CStringTable table;
    // With its key the string has 305 characters, too many for a one-byte length. The ranks come
    // from 305 * 3 = 915, 5 * 40 = 200 and 3 * 50 = 150, so a=1 is last although it is used most.
    const std::string longValue(300, 'v');
    // Three strings worth coding, ranked by length times uses: long=..., then b, then a.
    for (int i = 0; i < 3; i++)
        table.Add("long=" + longValue);
    for (int i = 0; i < 50; i++)
        table.Add("a=1");
    for (int i = 0; i < 40; i++)
        table.Add("bb=22");
    ::testing::internal::CaptureStderr();
    table.Compress();
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(table.CodeCount(), 3u);

    for (unsigned width : {4u, 5u})
    {
        SCOPED_TRACE(width);
        const B bytes = WriteSection(table, width);
        TMemoryInputStream memory(bytes.data(), int64_t(bytes.size()));
        TDataInputStream in(memory);
        in.Seek(3);
        ASSERT_EQ(in.ReadUint32(), 3u);
        std::vector<uint64_t> positions;
        for (int i = 0; i < 3; i++)
            positions.push_back(width == 4 ? in.ReadFilePos() : in.ReadUint40BigEndian());
        // The first string follows the count and the three positions: 16 at width 4, 19 at width
        // 5.
        EXPECT_EQ(positions[0], 4u + 3 * width);
        const std::string expected[] = {"long=" + longValue, "bb=22", "a=1"};
        for (int i = 0; i < 3; i++)
        {
            // Adds the three marker bytes back, since the positions count from the section's
            // start.
            in.Seek(int64_t(3 + positions[i]));
            EXPECT_EQ(in.ReadStdString(), expected[i]);
        }
        // The string read last is also the last in the section, so nothing may follow it.
        EXPECT_TRUE(in.EndOfData());
    }
}
