/*
 * Checks the reading of dBASE tables at two levels. The stream functions read a header first and
 * then single records by index, using that header to find them, while CDbfTable loads a whole
 * table and answers lookups by key, prefixed field name and index among the records with that key.
 * Real Natural Earth files supply known values, and tests that need them skip when a file is
 * absent. Small tables from TDbfBuilder, kept in memory or written to disk, cover deletion,
 * blanks, code pages and damaged input, with failures compared as result codes.
 */
#include "ImportTestSupport.h"

#include "base/DataInputStream.h"
#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "import/DbfTable.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Galdrimon::Test
{
namespace
{

using ImportRules::Test::TDbfBuilder;

// Only builds the path; callers test whether the file exists.
std::string SharedFile(const char* name)
{
    return (std::filesystem::path(GALDRIMON_SHARED_DATA) / "shp/natural-earth" / name).string();
}

// The value of a field in a record read with ReadDbfRecord, or "<none>".
std::string Field(const TDbfValueList& values, const char* name)
{
    for (const auto& [key, value] : values)
        if (key == name)
            return value.ToUtf8();
    return "<none>";
}

TEST(DbfTable, RealFiles_ReadWithTheirCodePages)
{
    // Each case reads one record directly by its zero-based index. The code page is passed in by
    // hand here; how it is derived from a .cpg text or a language driver is checked separately.
    struct
    {
        const char* file;
        int32_t codePage;
        uint64_t records;
        uint64_t record;
        const char* field;
        const char* value;
    } cases[] = {
        // .cpg: UTF-8
        {"ne_110m_admin_0_countries.dbf", 0, 177, 0, "NAME_RU", "Фиджи"},
        {"ne_110m_admin_0_countries.dbf", 0, 177, 2, "NAME", "W. Sahara"},
        // .cpg: ISO-8859-1, read through the Western European table
        {"naturalearth_cities.dbf", 1252, 243, 46, "name", "Lomé"},
        {"naturalearth_cities.dbf", 1252, 243, 135, "name", "São Tomé"},
        {"naturalearth_cities.dbf", 1252, 243, 198, "name", "Ürümqi"},
        // language driver 0x57 (Windows ANSI)
        {"ne_110m_admin_0_boundary_lines_land.dbf", 1252, 185, 0, "featurecla", "International boundary (verify)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + " " + c.field);
        std::string path = SharedFile(c.file);
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "shared sample data not found: " << path;
        CSimpleFileInputStream file(path, 65536);
        TDataInputStream stream(file);
        TDbfHeader header;
        ReadDbfHeader(stream, header);
        EXPECT_EQ(header.recordCount, c.records);
        TDbfValueList values;
        // Starts as true so that the expectation below proves ReadDbfRecord clears the flag for a
        // live record.
        bool deleted = true;
        ReadDbfRecord(stream, header, c.codePage, c.record, values, deleted);
        EXPECT_FALSE(deleted);
        EXPECT_EQ(Field(values, c.field), c.value);
    }

    // No existence check is needed: this file is the last case above, and the loop would have
    // skipped the whole test without it.
    CSimpleFileInputStream file(SharedFile("ne_110m_admin_0_boundary_lines_land.dbf"), 65536);
    TDataInputStream stream(file);
    TDbfHeader header;
    ReadDbfHeader(stream, header);
    EXPECT_EQ(header.languageDriver, 0x57);
    EXPECT_EQ(DbfLanguageDriverCodePage(header.languageDriver), 1252);
    ASSERT_EQ(header.fields.size(), 4u);
    EXPECT_TRUE(header.fields[2].name == "name");
    EXPECT_EQ(header.fields[2].offset, 60u);
}

TEST(DbfTable, CodePageNames)
{
    // 0 stands for UTF-8 and -1 for a text that names no supported code page. Letter case, a CP,
    // ANSI or Windows prefix and a trailing line break must not matter, and ISO-8859-1 maps to
    // 1252.
    struct
    {
        const char* text;
        int32_t codePage;
    } cases[] = {{"UTF-8", 0},        {"utf8\r\n", 0},   {"ISO-8859-1", 1252}, {"88591", 1252},
                 {"1251", 1251},      {"CP1256", 1256},  {"ANSI 1252", 1252},  {"Windows-1250", 1250},
                 {"", -1},            {"Shift_JIS", -1}, {"123456", -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DbfCpgCodePage(c.text), c.codePage);
    }
    const char* files[][2] = {{"ne_110m_admin_0_countries.cpg", "0"}, {"naturalearth_cities.cpg", "1252"}};
    for (const auto& file : files)
    {
        std::string path = SharedFile(file[0]);
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "shared sample data not found: " << path;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char text[64] = {};
        // At most 63 bytes are read and passed on with their exact length, including any line
        // break that ends the file.
        size_t n = std::fread(text, 1, sizeof(text) - 1, f);
        std::fclose(f);
        EXPECT_EQ(DbfCpgCodePage(std::string_view(text, n)), std::stoi(file[1])) << file[0];
    }
}

TEST(DbfTable, RealFile_JoinByKey)
{
    std::string path = SharedFile("ne_110m_admin_0_countries.dbf");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "shared sample data not found: " << path;
    // The prefix goes in front of every field name in lookups, so NAME_RU is asked for as
    // c_NAME_RU. With an empty fourth argument, the external key takes the name of the key field.
    CDbfTable table(path, CString("c_"), CString("ADM0_A3"), CString(""), 0);
    EXPECT_TRUE(table.ExternalKey() == "ADM0_A3");
    EXPECT_EQ(table.RecordCount(), 177u);
    const TText* name = table.FieldValue(CString("TZA"), CString("c_NAME_RU"), 0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->ToUtf8(), "Танзания");
    EXPECT_EQ(table.CountRecords(CString("FJI")), 1u);
    EXPECT_EQ(table.CountRecords(CString("*")), 177u);
    // The index counts within the records of one key. TZA has a single record, at index 0, so
    // index 1 finds nothing.
    EXPECT_EQ(table.FieldValue(CString("TZA"), CString("c_NAME"), 1), nullptr);
}

TEST(DbfTable, Records_KeysOrderDeletionAndBlanks)
{
    TDbfBuilder dbf;
    dbf.fields = {{"KEY", 3}, {"VAL", 6}, {"BLANK", 4}};
    // The row with a leading "*" is the deleted one. It drops out of every count: four records
    // remain, and key a has two instead of three.
    dbf.records = {{"b", "b-1", ""}, {"a", " a-1 ", "    "}, {"*", "a", "gone"}, {"b", "b-2", ""}, {"a", "a-2", ""}};
    CDbfTable table(dbf.Write("records.dbf"), CString("t_"), CString("KEY"), CString("k"), 0);
    EXPECT_EQ(table.KeyFieldIndex(), 0);
    EXPECT_EQ(table.RecordCount(), 4u);
    EXPECT_EQ(table.CountRecords(CString("*")), 4u);
    EXPECT_EQ(table.CountRecords(CString("a")), 2u);
    // Records with equal keys keep their file order, so a gives a-1, then a-2. The key "*" walks
    // all records grouped by key, a before b, although the file starts with b: index 0 is a-1 and
    // index 3 has key b. Values lose their surrounding spaces, and a blank value, a missing prefix
    // or a bare prefix gives null.
    struct
    {
        const char* key;
        const char* name;
        uint64_t index;
        const char* value; // null: none
    } cases[] = {
        {"a", "t_VAL", 0, "a-1"}, {"a", "t_VAL", 1, "a-2"}, {"a", "t_VAL", 2, nullptr}, {"b", "t_VAL", 0, "b-1"},
        {"b", "t_VAL", 1, "b-2"}, {"a", "t_BLANK", 0, nullptr}, {"a", "t_", 0, nullptr}, {"a", "VAL", 0, nullptr},
        {"c", "t_VAL", 0, nullptr}, {"*", "t_VAL", 0, "a-1"}, {"*", "t_KEY", 3, "b"}, {"", "t_VAL", 0, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " " + c.name + " " + std::to_string(c.index));
        const TText* value = table.FieldValue(CString(c.key), CString(c.name), c.index);
        if (!c.value)
            EXPECT_EQ(value, nullptr);
        else
        {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->ToUtf8(), c.value);
        }
    }
}

// A key field that doesn't exist is not an error. Every record then has the empty key, so "1"
// matches none and "" matches both.
TEST(DbfTable, MissingKeyField_LeavesKeysEmpty)
{
    TDbfBuilder dbf;
    dbf.fields = {{"ID", 2}};
    dbf.records = {{"1"}, {"2"}};
    CDbfTable table(dbf.Write("nokey.dbf"), CString("p_"), CString("NOPE"), CString(""), 0);
    EXPECT_EQ(table.KeyFieldIndex(), -1);
    EXPECT_EQ(table.CountRecords(CString("1")), 0u);
    EXPECT_EQ(table.CountRecords(CString("")), 2u);
}

TEST(DbfTable, CodePages_AndFieldNamesWithHighBits)
{
    TDbfBuilder dbf;
    dbf.fields = {{"NAME", 8}};
    dbf.records = {{"caf\xE9"}};
    // The table is patched in memory. Offset 32 + 1 is the second letter of the first field name,
    // just after the 32-byte file header: 'A' is 0x41 and becomes 0xC1.
    std::vector<uint8_t> bytes = dbf.Bytes();
    // The later bytes of a field name may carry a top bit; it is cleared.
    bytes[32 + 1] |= 0x80;
    struct
    {
        int32_t codePage;
        std::u16string value;
    } cases[] = {{1252, u"caf\u00E9"}, {1251, u"caf\u0439"}, {850, u"caf\u00E9"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.codePage);
        TMemoryInputStream memory(bytes.data(), int64_t(bytes.size()));
        CDbfTable table(memory, "memory.dbf", CString("x_"), CString("NAME"), CString(""), c.codePage);
        EXPECT_TRUE(table.Header().fields[0].name == "NAME");
        const TText* value = table.FieldValue(CString("*"), CString("x_NAME"), 0);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::u16string(value->View()), c.value);
    }
}

TEST(DbfTable, BadInput_GivesResultCodes)
{
    TDbfBuilder dbf;
    dbf.fields = {{"A", 4}, {"B", 4}};
    dbf.records = {{"1", "2"}, {"3", "4"}};
    std::vector<uint8_t> good = dbf.Bytes();
    // The file header, two field descriptors and the terminator byte make 97 bytes. Each record
    // after that takes 9: a deletion flag and two fields of 4.
    const size_t headerLength = 32 + 2 * 32 + 1;

    // Gives 0 when the table loads, or else the code of the failure raised while constructing it.
    auto load = [](const std::vector<uint8_t>& bytes) {
        return CatchResult([&] {
            TMemoryInputStream memory(bytes.data(), int64_t(bytes.size()));
            CDbfTable table(memory, "bad.dbf", CString("p_"), CString("A"), CString(""), 0);
        });
    };

    EXPECT_EQ(load(good), 0u);
    std::vector<uint8_t> badFlag = good;
    // This is the deletion flag of the first record, and 'X' is not a valid flag.
    badFlag[headerLength] = 'X';
    EXPECT_EQ(load(badFlag), uint32_t(KErrorCorrupt));
    // No descriptor terminator before the end.
    std::vector<uint8_t> unterminated(good.begin(), good.begin() + 32 + 32);
    // The cut leaves 64 bytes, the file header and the first descriptor, so the search for the
    // terminator runs into the end.
    EXPECT_EQ(load(unterminated), uint32_t(KErrorCorrupt));
    // Seven bytes end inside the fixed header. Only failure is required here, not a particular
    // code.
    std::vector<uint8_t> tiny(good.begin(), good.begin() + 7);
    EXPECT_NE(load(tiny), 0u);

    // A record count far beyond the file: only what the file can hold is read.
    std::vector<uint8_t> huge = good;
    // Bytes 4 to 7 hold the record count, which becomes 4294967295 while the data still holds two
    // records.
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;
    TMemoryInputStream memory(huge.data(), int64_t(huge.size()));
    CDbfTable table(memory, "huge.dbf", CString("p_"), CString("A"), CString(""), 0);
    EXPECT_EQ(table.RecordCount(), 2u);

    // A truncated last record has blank fields; an index beyond the count gives 15.
    std::string path = dbf.Write("truncated.dbf");
    // Keeps 97 + 9 + 5 = 111 bytes: the second record retains its flag and the 4 bytes of A, and
    // loses all of B.
    std::filesystem::resize_file(path, headerLength + 9 + 5);
    CSimpleFileInputStream file(path, 65536);
    TDataInputStream stream(file);
    TDbfHeader header;
    ReadDbfHeader(stream, header);
    TDbfValueList values;
    bool deleted = false;
    ReadDbfRecord(stream, header, 0, 1, values, deleted);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(Field(values, "A"), "3");
    EXPECT_EQ(Field(values, "B"), "<none>");
    // Indexes start at 0, so with a count of 2 the index 2 is the first one out of range.
    EXPECT_EQ(CatchResult([&] { ReadDbfRecord(stream, header, 0, 2, values, deleted); }),
              uint32_t(KErrorInvalidArgument));

    EXPECT_EQ(CatchResult([] { CDbfTable("/nonexistent/none.dbf", CString("p"), CString("k"), CString(""), 0); }),
              uint32_t(KErrorNotFound));
}

} // namespace
} // namespace Galdrimon::Test
