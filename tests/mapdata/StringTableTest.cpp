#include "mapdata/StringTable.h"

#include "base/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Galdrimon;
using namespace std::string_literals;

namespace
{

std::vector<uint32_t> Elements(const TCodeList* list)
{
    if (!list)
        return {};
    return std::vector<uint32_t>(list + 1, list + 1 + list[0]);
}

std::vector<std::string> Texts(const CStringTable& table, const TCodeList* list)
{
    std::vector<std::string> texts;
    for (uint32_t index : Elements(list))
        texts.emplace_back(table.Entry(index).View());
    return texts;
}

// Runs Compress with the logger quiet and returns its log line.
std::string CompressQuietly(CStringTable& table)
{
    ::testing::internal::CaptureStderr();
    table.Compress();
    return ::testing::internal::GetCapturedStderr();
}

using V = std::vector<std::string>;

} // namespace

TEST(StringTable, AddInternsAndCounts)
{
    CStringTable table;
    const uint32_t a = table.Add("highway=primary");
    EXPECT_EQ(table.Add("highway=primary"), a);
    EXPECT_EQ(table.AddKeyValue("highway", "primary"), a);
    EXPECT_EQ(table.EntryCount(), 1u);
    EXPECT_EQ(table.Entry(a).count, 3u);
    EXPECT_STREQ(table.Entry(a).Text(), "highway=primary");

    // Bytes compare as unsigned values and a prefix is a different string.
    const uint32_t b = table.Add("highway=primar");
    const uint32_t c = table.Add("highway=primary\xC3\xA9");
    const uint32_t d = table.AddKeyValue("", "Main Street");
    EXPECT_EQ(std::vector<uint32_t>({a, b, c, d}), std::vector<uint32_t>({0, 1, 2, 3}));
    EXPECT_STREQ(table.Entry(d).Text(), "=Main Street");
    EXPECT_EQ(table.Add("highway=primary\xC3\xA9"), c);
}

TEST(StringTable, ManyEntriesKeepTheirIndicesAsTheLookUpGrows)
{
    // Enough strings to grow the look-up table several times, the empty string and texts
    // that differ only in their length among them: every one is found again at its index.
    CStringTable table;
    std::vector<std::string> texts = {"", "a", "aa", std::string(1, '\0'), std::string("a\0", 2)};
    for (int i = 0; i < 5000; i++)
        texts.push_back("name=" + std::to_string(i));
    for (size_t i = 0; i < texts.size(); i++)
        ASSERT_EQ(table.Add(texts[i]), i) << i;
    for (size_t i = texts.size(); i-- > 0;)
        ASSERT_EQ(table.Add(texts[i]), i) << i;
    EXPECT_EQ(table.EntryCount(), texts.size());
    EXPECT_EQ(table.Entry(7).count, 2u);
}

TEST(StringTable, MakeCodeListSplitsTheAttributeText)
{
    struct Case
    {
        const char* name;
        std::u16string text;
        V entries;
        // The text the list gives back, when not the one it was made from.
        std::u16string back;
    };
    const Case cases[] = {
        {"empty", u"", {}, u""},
        {"label only", u"Main Street", {"=Main Street"}, {}},
        {"label and attributes", u"Main Street\0highway=primary\0surface=asphalt"s,
         {"=Main Street", "highway=primary", "surface=asphalt"}, {}},
        {"no label", u"\0highway=primary"s, {"highway=primary"}, {}},
        {"empty pieces skipped", u"\0\0a=b\0"s, {"a=b"}, u"\0a=b"s},
        {"nothing but NULs", u"\0\0"s, {}, u""},
        // An attribute without a key would be read back as a group of codes.
        {"empty key dropped", u"L\0=x\0a=b\0="s, {"=L", "a=b"}, u"L\0a=b"s},
        {"non-ASCII", u"Stra\u00dfe\0name:ru=\u0443\u043b\u0438\u0446\u0430"s,
         {"=Stra\xC3\x9F" "e", "name:ru=\xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0"}, {}},
    };
    // One set of pieces for every case: its storage is used again.
    TCodeListPieces pieces;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStringTable table;
        TCodeList* list = table.MakeCodeList(CString(c.text));
        EXPECT_EQ(Texts(table, list), c.entries);
        EXPECT_EQ(list == nullptr, c.entries.empty());
        const std::u16string& back = c.back.empty() && !c.entries.empty() ? c.text : c.back;
        EXPECT_EQ(table.CodeListToText(list, false).ToUtf16String(), back);

        // Split beforehand, the text gives the same entries in a table of its own, and
        // finds those the text added in this one (the same hashes) rather than adding more.
        pieces.Split(CString(c.text).ToUtf8());
        CStringTable other;
        EXPECT_EQ(Texts(other, other.MakeCodeList(pieces)), c.entries);
        const size_t entries = table.EntryCount();
        EXPECT_EQ(Elements(table.MakeCodeList(pieces)), Elements(list));
        EXPECT_EQ(table.EntryCount(), entries);
    }
}

TEST(StringTable, FindValueAndLabel)
{
    CStringTable table;
    const TCodeList* list = table.MakeCodeList(CString(u"Main Street\0highway=primary\0highway_x=1\0ref="s));
    EXPECT_STREQ(table.Label(list), "Main Street");
    EXPECT_STREQ(table.FindValue(list, ""), "Main Street");
    size_t position = 99;
    EXPECT_STREQ(table.FindValue(list, "highway_x", &position), "1");
    EXPECT_EQ(position, 2u);
    EXPECT_STREQ(table.FindValue(list, "highway"), "primary");
    EXPECT_STREQ(table.FindValue(list, "ref"), "");
    EXPECT_EQ(table.FindValue(list, "high"), nullptr);
    EXPECT_EQ(table.FindValue(nullptr, "highway"), nullptr);
    EXPECT_EQ(table.Label(nullptr), nullptr);

    const TCodeList* unlabelled = table.MakeCodeList(CString(u"\0highway=primary"s));
    EXPECT_EQ(table.Label(unlabelled), nullptr);
    EXPECT_EQ(table.FindValue(unlabelled, ""), nullptr);
}

TEST(StringTable, SetAndRemoveAttribute)
{
    CStringTable table;
    TCodeList* list = table.MakeCodeList(CString(u"\0highway=primary"s));
    const TCodeList* original = list;

    table.SetAttribute(list, "highway", "secondary");
    EXPECT_EQ(list, original) << "replaced in place";
    EXPECT_EQ(Texts(table, list), V({"highway=secondary"}));
    // The replaced entry keeps its count.
    EXPECT_EQ(table.Entry(0).count, 1u);

    table.SetAttribute(list, "", "High Street");
    EXPECT_EQ(Texts(table, list), V({"=High Street", "highway=secondary"}));
    table.SetAttribute(list, "surface", "asphalt");
    EXPECT_EQ(Texts(table, list), V({"=High Street", "highway=secondary", "surface=asphalt"}));
    table.SetAttribute(list, "", "Low Street");
    EXPECT_EQ(Texts(table, list), V({"=Low Street", "highway=secondary", "surface=asphalt"}));

    table.RemoveAttribute(list, "highway");
    EXPECT_EQ(Texts(table, list), V({"=Low Street", "surface=asphalt"}));
    table.RemoveAttribute(list, "missing");
    table.RemoveAttribute(list, "");
    EXPECT_EQ(Texts(table, list), V({"surface=asphalt"}));
    table.RemoveAttribute(list, "surface");
    EXPECT_EQ(list, nullptr);

    table.SetAttribute(list, "name", "x");
    EXPECT_EQ(Texts(table, list), V({"name=x"}));
}

TEST(StringTable, CompressCostModel)
{
    struct Case
    {
        const char* name;
        std::string text;
        int uses;
        bool coded;
    };
    const Case cases[] = {
        {"a=b once: 4 plain, 9 coded", "a=b", 1, false},
        {"a=b three times: 12 plain, 11 coded", "a=b", 3, true},
        {"name=Main Street ten times: 170 plain, 31 coded", "name=Main Street", 10, true},
        {"a label a thousand times", "=Main Street", 1000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStringTable table;
        for (int i = 0; i < c.uses; i++)
            table.Add(c.text);
        CompressQuietly(table);
        EXPECT_TRUE(table.Coded());
        EXPECT_EQ(table.HasCodes(), c.coded);
        EXPECT_EQ(table.Code(0), c.coded ? 1u : 0u);
    }
}

TEST(StringTable, CodeWidthGrowsAfterCodes127And2047)
{
    // "x=y" used k times costs 4k plain and 3 + w*k + 5 coded: with a one-byte code it pays
    // from k = 3, with two bytes from k = 5, with three bytes from k = 9.
    struct Case
    {
        int fillers;
        int uses;
        bool coded;
    };
    const Case cases[] = {{126, 3, true}, {127, 4, false}, {127, 5, true},
                          {2046, 5, true}, {2047, 8, false}, {2047, 9, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fillers << " fillers, " << c.uses << " uses");
        CStringTable table;
        for (int i = 0; i < c.fillers; i++)
            for (int k = 0; k < 20; k++)
                table.Add("filler=" + std::to_string(10000 + i));
        uint32_t x = 0;
        for (int k = 0; k < c.uses; k++)
            x = table.Add("x=y");
        CompressQuietly(table);
        EXPECT_EQ(table.Code(x), c.coded ? uint32_t(c.fillers + 1) : 0u);
    }
}

TEST(StringTable, EqualRanksGetCodesInOrderOfCreation)
{
    CStringTable table;
    // 300 strings of the same length used equally often rank equally.
    for (int use = 0; use < 4; use++)
        for (int i = 0; i < 300; i++)
            table.Add("key" + std::to_string(100 + i) + "=value");
    CompressQuietly(table);
    ASSERT_EQ(table.CodeCount(), 300u);
    for (uint32_t i = 0; i < 300; i++)
        ASSERT_EQ(table.Code(i), i + 1) << i;
}

TEST(StringTable, CodesAreFixedAfterCoding)
{
    CStringTable table;
    TCodeList* list = nullptr;
    for (int i = 0; i < 10; i++)
        list = table.MakeCodeList(CString(u"Road\0surface=asphalt\0lit=no"s));
    CompressQuietly(table);
    const uint32_t surface = table.Add("surface=asphalt");
    EXPECT_EQ(table.Code(surface), 1u);
    EXPECT_EQ(table.Entry(surface).count, 1u) << "the field holds the code now";

    // Strings added after coding stay uncoded; coding runs only once.
    const uint32_t late = table.Add("late=entry");
    for (int i = 0; i < 100; i++)
        table.Add("late=entry");
    CompressQuietly(table);
    EXPECT_EQ(table.Code(late), 0u);
    EXPECT_EQ(table.CodeCount(), 2u);

    // Coded text: the label, uncoded attributes, then NUL '=' and the codes in list order.
    table.SetAttribute(list, "late", "entry");
    EXPECT_EQ(table.CodeListToText(list, false).ToUtf16String(), u"Road\0late=entry\0=\x01\x02"s);
    EXPECT_EQ(table.CodeListToText(list, true).ToUtf16String(), u"Road\0surface=asphalt\0lit=no\0late=entry"s);
    EXPECT_EQ(table.CodeListToText(nullptr, false).Length(), 0u);
}

TEST(StringTable, CodeListToText_AttributesPastTheCodeLimitStayPlain)
{
    // 130 attributes, each used often enough to earn a code.
    std::u16string text = u"Label";
    for (int i = 0; i < 130; i++)
    {
        text.push_back(0);
        text += CString("key" + std::to_string(i) + "=some longer value").ToUtf16String();
    }
    CStringTable table;
    TCodeList* list = nullptr;
    for (int i = 0; i < 50; i++)
        list = table.MakeCodeList(CString(text));
    CompressQuietly(table);
    ASSERT_EQ(table.CodeCount(), 130u);

    const std::u16string coded = table.CodeListToText(list, false).ToUtf16String();
    // The last two attributes are written plain before the group of 128 codes.
    const std::u16string plain = coded.substr(0, coded.size() - 128 - 2);
    EXPECT_EQ(coded.substr(coded.size() - 130, 2), u"\0="s);
    EXPECT_EQ(plain, u"Label\0key128=some longer value\0key129=some longer value"s);
    for (size_t i = 0; i < 128; i++)
        EXPECT_EQ(coded[coded.size() - 128 + i], table.Code(list[2 + i]));
}
