/*
 * Builds string table sections byte by byte in memory and checks how the table under test loads
 * them, looks entries up and expands coded attribute runs in label text. Most tests go through a
 * fixture that lays out the bytes, wraps them in a stream and a reader, and constructs the table
 * at offset 3. The table doesn't hold on to the reader for its callers: lookups and expansions are
 * handed it again, so its position is shared state. Corrupt codes and cut-off data are expected to
 * surface as a thrown TResult.
 */
#include "mapdata/Type1StringTable.h"

#include "base/DataInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/StringMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Galdrimon;
using namespace std::string_literals;

namespace
{

// Three marker bytes, then section 5 holding the entries, with 4-byte positions.
std::vector<uint8_t> Section(const std::vector<std::string>& entries)
{
    // The section starts at 3 rather than 0, so a lookup that took the stored positions from the
    // start of the data would land three bytes early.
    std::vector<uint8_t> bytes = {'a', 'b', 'c'};
    auto put32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(v >> shift));
    };
    put32(uint32_t(entries.size()));
    // Positions count from the section's start, and the first entry follows the count and the
    // position list: with two entries that is 4 + 8 = 12, and after "a=1" (a length byte and three
    // characters) the next is 16.
    uint32_t offset = 4 + 4 * uint32_t(entries.size());
    for (const std::string& e : entries)
    {
        put32(offset);
        offset += 1 + uint32_t(e.size());
    }
    for (const std::string& e : entries)
    {
        // The length takes one byte, so entries here must stay within 255 bytes.
        bytes.push_back(uint8_t(e.size()));
        bytes.insert(bytes.end(), e.begin(), e.end());
    }
    return bytes;
}

struct TTableFixture
{
    explicit TTableFixture(const std::vector<std::string>& entries)
        : bytes(Section(entries)), source(bytes.data(), int64_t(bytes.size())), reader(source), table(3, reader)
    {
    }
    std::u16string Expand(const std::u16string& text)
    {
        CString s(text);
        table.Expand(s, reader);
        return s.ToUtf16String();
    }
    // The declaration order matters: members are initialised in this order, and each of the later
    // ones is built from the one before it.
    std::vector<uint8_t> bytes;
    TMemoryInputStream source;
    TDataInputStream reader;
    CType1StringTable table;
};

} // namespace

TEST(Type1StringTable, Expand_CodedRuns)
{
    TTableFixture f({"highway=primary", "a=1", "b=2", "c=3", "surface=asphalt"});
    struct TCase
    {
        const char* name;
        std::u16string text;
        std::u16string expected;
    };
    // Codes count from 1: with the five entries above, \x01 gives "highway=primary" and \x05
    // "surface=asphalt". The s suffix keeps the embedded nulls, at which a plain literal would
    // end.
    const TCase cases[] = {
        {"plain attribute", u"Label\0key=value"s, u"Label\0key=value"s},
        {"label and two codes", u"Main Street\0=\x01\x05"s, u"Main Street\0highway=primary\0surface=asphalt"s},
        {"no label", u"\0=\x01"s, u"\0highway=primary"s},
        {"plain then coded", u"X\0k=v\0=\x02"s, u"X\0k=v\0a=1"s},
        {"short", u"\0="s, u"\0="s},
    };
    // The view form expands into a buffer of its own (reused from case to case, left longer
    // by the case before) and gives a text without a coded run back as it is.
    std::u16string expanded = u"left over from before";
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.Expand(c.text), c.expected);
        const TText view = f.table.Expand(c.text.data(), c.text.size(), expanded, f.reader);
        EXPECT_EQ(std::u16string(view.View()), c.expected);
        if (c.text == c.expected)
        {
            // Comparing addresses, not contents, shows that the unchanged text was not copied into
            // the buffer.
            EXPECT_EQ(view.Text(), c.text.data());
        }
    }
}

TEST(Type1StringTable, Expand_CodeWithoutEntryIsCorrupt)
{
    TTableFixture f({"a=1", "b=2"});
    // With two entries, code 3 is the first without one; the second text has a valid code first,
    // so the error must also come midway through a run.
    for (const std::u16string& text : {u"L\0=\x03"s, u"L\0=\x01\xFFFF"s})
    {
        CString s(text);
        try
        {
            f.table.Expand(s, f.reader);
            ADD_FAILURE() << "no error";
        }
        catch (const TResult& r)
        {
            EXPECT_EQ(r.Code(), uint32_t(KErrorCorrupt));
        }
    }
}

TEST(Type1StringTable, Expand_AtMost128Codes)
{
    std::vector<std::string> entries;
    for (int i = 0; i < 130; i++)
        entries.push_back("k" + std::to_string(i) + "=v");
    TTableFixture f(entries);
    std::u16string text = u"L\0="s;
    for (char16_t c = 1; c <= 130; c++)
        text.push_back(c);
    const std::u16string expanded = f.Expand(text);
    // Code 128 stands for entry 127, the last expanded; codes 129 and 130 have entries but are
    // dropped without an error. The leading null ties the match to the start of an attribute.
    EXPECT_NE(expanded.find(u"\0k127=v"s), std::u16string::npos);
    EXPECT_EQ(expanded.find(u"\0k128=v"s), std::u16string::npos);
}

TEST(Type1StringTable, Entry_BeyondPreloadedReadThroughPositionAndKept)
{
    std::vector<std::string> entries;
    for (int i = 0; i < 20000; i++)
        entries.push_back("key=" + std::to_string(i));
    TTableFixture f(entries);
    EXPECT_EQ(f.table.EntryCount(), 20000u);
    f.reader.Seek(5);
    ASSERT_NE(f.table.Entry(f.reader, 15000), nullptr);
    EXPECT_EQ(*f.table.Entry(f.reader, 15000), "key=15000");
    EXPECT_EQ(f.reader.Position(), 5) << "a lookup restores the position";
    const CString* first = f.table.Entry(f.reader, 15000);
    // The same address on a second lookup shows that the entry was kept, not read anew.
    EXPECT_EQ(f.table.Entry(f.reader, 15000), first);
    EXPECT_EQ(*f.table.Entry(f.reader, 15001), "key=15001");
    EXPECT_EQ(*f.table.Entry(f.reader, 10239), "key=10239");
    EXPECT_EQ(f.table.Entry(f.reader, 20000), nullptr);
}

TEST(Type1StringTable, Construct_TruncatedSectionEndsData)
{
    std::vector<uint8_t> bytes = Section({"a=1", "b=2"});
    // Leaves the last entry its length byte of 3 but only the "b" of its text, so constructing the
    // table must already fail.
    bytes.resize(bytes.size() - 2);
    TMemoryInputStream source(bytes.data(), int64_t(bytes.size()));
    TDataInputStream reader(source);
    try
    {
        CType1StringTable table(3, reader);
        ADD_FAILURE() << "no error";
    }
    catch (const TResult& r)
    {
        EXPECT_EQ(r.Code(), uint32_t(KErrorEndOfData));
    }
}

// The strings are in the file's encoding: a map whose section 0 announces UTF-16 stores
// UTF-16 units.
TEST(Type1StringTable, Entry_InTheFileEncoding)
{
    const std::u16string texts[] = {u"highway=primary", u"name=Stra\u00DFe"};
    // A count of 2, then the two positions: 12 for the first entry, and a zero that is filled in
    // once the second entry's place is known.
    std::vector<uint8_t> bytes = {0, 0, 0, 2, 0, 0, 0, 12, 0, 0, 0, 0};
    for (const std::u16string& text : texts)
    {
        if (&text == &texts[1])
            bytes[11] = uint8_t(bytes.size());
        // The length counts UTF-16 units, not bytes.
        bytes.push_back(uint8_t(text.size()));
        for (const char16_t unit : text)
        {
            bytes.push_back(uint8_t(unit >> 8));
            bytes.push_back(uint8_t(unit));
        }
    }
    TMemoryInputStream source(bytes.data(), int64_t(bytes.size()));
    TDataInputStream reader(source);
    // Must come before the table is constructed, which already reads entries through this reader.
    reader.SetTextEncoding(TDataStream::KTextEncodingUtf16);
    CType1StringTable table(0, reader);
    ASSERT_TRUE(table.Entry(reader, 0));
    EXPECT_EQ(table.Entry(reader, 0)->ToUtf16String(), texts[0]);
    ASSERT_TRUE(table.Entry(reader, 1));
    EXPECT_EQ(table.Entry(reader, 1)->ToUtf16String(), texts[1]);
}
