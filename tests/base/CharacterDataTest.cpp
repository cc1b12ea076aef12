#include "base/CharacterData.h"

#include <climits>

#include <gtest/gtest.h>

using namespace Galdrimon;

TEST(CharacterData, TablesAreConsistent)
{
    using namespace CharacterData;
    ASSERT_LE(KRecordCount, 256u);
    for (int block = 0; block < 256; block++)
        ASSERT_LE(KStage1[block] + 256u, KStage2Size) << "block " << block;
    for (uint32_t i = 0; i < KStage2Size; i++)
        ASSERT_LT(KStage2[i], KRecordCount) << "entry " << i;
    for (uint32_t i = 0; i < KPlainRecordCount; i++)
    {
        EXPECT_EQ(KRecords[i].category, 1u << i);
        EXPECT_EQ(KRecords[i].caseDelta, 0);
        EXPECT_EQ(KRecords[i].bidiClass, KBidiL);
        EXPECT_EQ(KRecords[i].mirrorDelta, 0);
    }
    // Every mapping of a code point in the table stays in the table.
    for (int c = 0; c <= 0xFFFF; c++)
    {
        int mapped[2];
        ASSERT_LE(static_cast<uint32_t>(ToLowerCase(c)), 0xFFFFu) << c;
        ASSERT_LE(static_cast<uint32_t>(MirrorChar(c)), 0xFFFFu) << c;
        const int count = ToUpperCase(c, mapped);
        for (int i = 0; i < count; i++)
            ASSERT_LE(static_cast<uint32_t>(mapped[i]), 0xFFFFu) << c;
    }
}

TEST(CharCategory, KnownCodePoints)
{
    struct Case
    {
        int c;
        uint32_t category;
    };
    const Case cases[] = {
        {'A', KCategoryLu},     {'a', KCategoryLl},     {0x01C5, KCategoryLt},  {0x02B0, KCategoryLm},
        {0x4E00, KCategoryLo},  {0xAC00, KCategoryLo},  {0x0300, KCategoryMn},  {0x0903, KCategoryMc},
        {0x20DD, KCategoryMe},  {'7', KCategoryNd},     {0x2160, KCategoryNl},  {0x00BD, KCategoryNo},
        {'_', KCategoryPc},     {'-', KCategoryPd},     {'(', KCategoryPs},     {')', KCategoryPe},
        {0x00AB, KCategoryPi},  {0x00BB, KCategoryPf},  {'!', KCategoryPo},     {'+', KCategorySm},
        {'$', KCategorySc},     {'^', KCategorySk},     {0x00A9, KCategorySo},  {' ', KCategoryZs},
        {0x2028, KCategoryZl},  {0x2029, KCategoryZp},  {0, KCategoryCc},       {0x200B, KCategoryCf},
        {0xD800, KCategoryCs},  {0xDFFF, KCategoryCs},  {0xE000, KCategoryCo},  {0x0378, KCategoryCn},
        {0xFFFF, KCategoryCn},  {0x2066, KCategoryCn},  // an isolate control, later than the repertoire
        {0x10000, KCategoryCn}, {0x10FFFF, KCategoryCn}, {0x110000, KCategoryCn}, {-1, KCategoryCn},
        {INT_MIN, KCategoryCn}, {INT_MAX, KCategoryCn},
    };
    for (const Case& t : cases)
        EXPECT_EQ(CharCategory(t.c), t.category) << std::hex << t.c;
    // The lower-case flag of a record never shows through.
    EXPECT_EQ(CharCategory(0x0130), KCategoryLu);
}

TEST(BidiClass, KnownCodePoints)
{
    struct Case
    {
        int c;
        uint32_t bidiClass;
    };
    const Case cases[] = {
        {'A', KBidiL},      {0x202A, KBidiLRE}, {0x202D, KBidiLRO}, {0x05D0, KBidiR},   {0x0627, KBidiAL},
        {0x202B, KBidiRLE}, {0x202E, KBidiRLO}, {0x202C, KBidiPDF}, {'1', KBidiEN},     {'+', KBidiES},
        {'$', KBidiET},     {0x0660, KBidiAN},  {',', KBidiCS},     {0x0300, KBidiNSM}, {0, KBidiBN},
        {'\n', KBidiB},     {0x2029, KBidiB},   {'\t', KBidiS},     {' ', KBidiWS},     {'!', KBidiON},
        {0x4E00, KBidiL},   {0x10000, KBidiON}, {-7, KBidiON},      {INT_MAX, KBidiON},
    };
    for (const Case& t : cases)
        EXPECT_EQ(BidiClass(t.c), t.bidiClass) << std::hex << t.c;
}

// The database holds the values of Unicode 5.1. These characters were assigned by then
// and changed category, class or mirror image in later versions.
TEST(CharacterData, PropertiesOfTheRepertoireVersion)
{
    struct Case
    {
        int c;
        uint32_t category;
        uint32_t bidiClass;
        int mirror;
    };
    const Case cases[] = {
        {0x180E, KCategoryZs, KBidiWS, 0x180E},  // Mongolian vowel separator: a space, later a format control
        {0x00A7, KCategorySo, KBidiON, 0x00A7},  // section sign, later Po
        {0x00AA, KCategoryLl, KBidiL, 0x00AA},   // feminine ordinal, later Lo
        {0x0CF1, KCategorySo, KBidiON, 0x0CF1},  // Kannada sign, later a letter of class L
        {0x10D0, KCategoryLo, KBidiL, 0x10D0},   // Georgian, later Ll
        {0x13A0, KCategoryLo, KBidiL, 0x13A0},   // Cherokee, later Lu
        {0x070F, KCategoryCf, KBidiBN, 0x070F},  // Syriac abbreviation mark, later AL
        {0x17B4, KCategoryCf, KBidiL, 0x17B4},   // Khmer inherent vowel, later Mn, NSM
        {0x302E, KCategoryMn, KBidiNSM, 0x302E}, // Hangul tone mark, later Mc, L
        {0x1A1B, KCategoryMc, KBidiL, 0x1A1B},   // Buginese vowel sign, later Mn, NSM
        {0x2308, KCategorySm, KBidiON, 0x2309},  // left ceiling, later Ps
        {0xFD3E, KCategoryPs, KBidiON, 0xFD3E},  // ornate left parenthesis, later Pe
        {0x2215, KCategorySm, KBidiON, 0x29F5},  // division slash and reverse solidus operator
        {0x29F5, KCategorySm, KBidiON, 0x2215},
        {0x2245, KCategorySm, KBidiON, 0x2245},  // mirrored with U+224C only later
        {0x29A4, KCategorySm, KBidiON, 0x29A4},  // mirrored with U+29A5 only later
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << t.c);
        EXPECT_EQ(CharCategory(t.c), t.category);
        EXPECT_EQ(BidiClass(t.c), t.bidiClass);
        EXPECT_EQ(MirrorChar(t.c), t.mirror);
    }
    EXPECT_TRUE(IsWhitespace(0x180E));
    EXPECT_FALSE(IsLetterOrDigit(0x0CF1));
    EXPECT_TRUE(IsLetterOrDigit(0x13A0));
}

TEST(CaseMapping, SingleCodePoints)
{
    struct Case
    {
        int c;
        int lower;
        int upper;
        int title;
    };
    const Case cases[] = {
        {'A', 'a', 'A', 'A'},
        {'a', 'a', 'A', 'A'},
        {'1', '1', '1', '1'},
        {0x00C9, 0x00E9, 0x00C9, 0x00C9},
        {0x00FF, 0x00FF, 0x0178, 0x0178},
        {0x0130, 'i', 0x0130, 0x0130},    // dotted capital I lowers to plain i
        {0x0131, 0x0131, 'I', 'I'},       // dotless i
        {0x017F, 0x017F, 'S', 'S'},       // long s
        {0x01C4, 0x01C6, 0x01C4, 0x01C5}, // the digraph DZ with caron: upper, title, lower
        {0x01C5, 0x01C6, 0x01C4, 0x01C5},
        {0x01C6, 0x01C6, 0x01C4, 0x01C5},
        {0x01C7, 0x01C9, 0x01C7, 0x01C8},
        {0x01CB, 0x01CC, 0x01CA, 0x01CB},
        {0x01F2, 0x01F3, 0x01F1, 0x01F2},
        {0x01F3, 0x01F3, 0x01F1, 0x01F2},
        {0x0391, 0x03B1, 0x0391, 0x0391},
        {0x03C2, 0x03C2, 0x03A3, 0x03A3}, // final sigma
        {0x1F88, 0x1F80, 0x1F88, 0x1F88}, // a Greek title-case letter outside the digraphs
        {0x0416, 0x0436, 0x0416, 0x0416},
        {0x2126, 0x03C9, 0x2126, 0x2126}, // ohm sign
        {0x212A, 'k', 0x212A, 0x212A},    // kelvin sign
        {0x1E9E, 0x00DF, 0x1E9E, 0x1E9E}, // capital sharp s
        {0x2160, 0x2170, 0x2160, 0x2160}, // roman numeral one
        {0x24D0, 0x24D0, 0x24B6, 0x24B6}, // circled a
        {0xFF41, 0xFF41, 0xFF21, 0xFF21}, // full-width a
        {0x10D0, 0x10D0, 0x10D0, 0x10D0}, // Georgian keeps its case behaviour of the repertoire
        {0x13A0, 0x13A0, 0x13A0, 0x13A0}, // and so does Cherokee
        {0x10428, 0x10428, 0x10428, 0x10428},
        {-1, -1, -1, -1},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << t.c);
        int result[2] = {0, 0};
        EXPECT_EQ(ToLowerCase(t.c), t.lower);
        ASSERT_EQ(ToUpperCase(t.c, result), 1);
        EXPECT_EQ(result[0], t.upper);
        ASSERT_EQ(ToTitleCase(t.c, result), 1);
        EXPECT_EQ(result[0], t.title);
    }
}

TEST(CaseMapping, SharpSUppersToTwoLetters)
{
    int result[2] = {0, 0};
    ASSERT_EQ(ToUpperCase(0x00DF, result), 2);
    EXPECT_EQ(result[0], 'S');
    EXPECT_EQ(result[1], 'S');
    result[0] = result[1] = 0;
    ASSERT_EQ(ToTitleCase(0x00DF, result), 2);
    EXPECT_EQ(result[0], 'S');
    EXPECT_EQ(result[1], 'S');
    EXPECT_EQ(ToLowerCase(0x00DF), 0x00DF);
}

TEST(MirrorChar, PairsAndOthers)
{
    const int pairs[][2] = {{'(', ')'}, {'<', '>'}, {'[', ']'}, {'{', '}'}, {0x00AB, 0x00BB},
                            {0x2039, 0x203A}, {0x2208, 0x220B}, {0x2264, 0x2265}, {0x300A, 0x300B}};
    for (const auto& p : pairs)
    {
        EXPECT_EQ(MirrorChar(p[0]), p[1]) << std::hex << p[0];
        EXPECT_EQ(MirrorChar(p[1]), p[0]) << std::hex << p[1];
    }
    for (int c : std::initializer_list<int>{'a', '/', 0x05D0, 0xFFFF, 0x10000, -5, INT_MIN})
        EXPECT_EQ(MirrorChar(c), c) << std::hex << c;
}

TEST(CharacterTests, LetterOrDigitAndWhitespace)
{
    for (int c : std::initializer_list<int>{'a', 'Z', '5', 0x00BD, 0x01C5, 0x02B0, 0x2160, 0x4E00, 0x0660})
        EXPECT_TRUE(IsLetterOrDigit(c)) << std::hex << c;
    for (int c : std::initializer_list<int>{' ', '-', '.', 0x0300, 0x00A0, 0xD800, 0x0378, 0x10000, -1})
        EXPECT_FALSE(IsLetterOrDigit(c)) << std::hex << c;

    for (int c : std::initializer_list<int>{9, 10, 11, 12, 13, ' ', 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x3000})
        EXPECT_TRUE(IsWhitespace(c)) << std::hex << c;
    for (int c : std::initializer_list<int>{0, 8, 14, 'a', 0x1C, 0x200B, 0xFEFF, 0x10000, -1, INT_MAX})
        EXPECT_FALSE(IsWhitespace(c)) << std::hex << c;
}

TEST(Reverse, UnitsAndCodePoints)
{
    char16_t units[] = u"abcd";
    ReverseUnits(units, 4);
    EXPECT_EQ(std::u16string(units), u"dcba");
    ReverseUnits(units, 0);
    ReverseUnits(nullptr, 0);
    int points[] = {1, 2, 0x10000};
    ReverseCodePoints(points, 3);
    EXPECT_EQ(points[0], 0x10000);
    EXPECT_EQ(points[2], 1);
}
