#include "mapdata/NameMatch.h"

#include "mapdata/BasicMapObject.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

using namespace std::string_literals;

std::unique_ptr<CBasicMapObject> Named(const std::u16string& attributes)
{
    auto object = std::make_unique<CBasicMapObject>(MakeLayerName("road/minor"), KMapObjectLine, nullptr);
    object->SetStringAttributes(CString(attributes.data(), attributes.size()));
    return object;
}

TEST(NameMatch, Characters)
{
    EXPECT_TRUE(IsWordChar(u'a'));
    EXPECT_TRUE(IsWordChar(u'Z'));
    EXPECT_TRUE(IsWordChar(u'\''));
    EXPECT_TRUE(IsWordChar(u':'));
    EXPECT_TRUE(IsWordChar(0x2019));
    EXPECT_TRUE(IsWordChar(0xE9));
    EXPECT_TRUE(IsWordChar(0x3B1)); // Greek alpha
    EXPECT_TRUE(IsWordChar(0x301)); // combining acute accent
    EXPECT_FALSE(IsWordChar(u'5'));
    EXPECT_FALSE(IsWordChar(u' '));
    EXPECT_FALSE(IsWordChar(u';'));
    EXPECT_TRUE(IsWordChar(0xD7)); // the whole range U+00C0 to U+017F counts
    EXPECT_FALSE(IsWordChar(0x2013));
    EXPECT_TRUE(IsAsciiDigit(u'0'));
    EXPECT_FALSE(IsAsciiDigit(0x0661));
}

TEST(NameMatch, WordBoundaries)
{
    const CString text(u"ab 12c;d");
    const bool expected[] = {true, false, true, true, false, true, true, true, true, true};
    for (size_t i = 0; i < std::size(expected); i++)
        EXPECT_EQ(IsWordBoundary(text, i), expected[i]) << i;
}

TEST(NameMatch, Quality)
{
    const struct
    {
        const char* name;
        std::u16string attributes;
        const char16_t* text;
        int32_t quality;
    } cases[] = {
        {"whole label", u"Station Road", u"Station Road", 4},
        {"whole label loosely", u"Station-Road", u"station road", 4},
        {"word at the start", u"Station Road", u"Station", 3},
        {"inside a word", u"Stationers Way", u"Station", 1},
        {"one edit in a short word", u"Station Road", u"Rood", 2},
        {"two edits need seven units", u"Station Road", u"Staatoin", 2},
        {"two edits in a short text", u"Mill Lane", u"Mall", 2},
        {"three edits", u"Mill Lane", u"Mxyl", 0},
        {"text with a digit is never approximate", u"Mill Lane", u"Mil1", 0},
        {"number inside a number at position 1", u"\0addr:housenumber=12"s, u"2", 1},
        {"number inside a number further in", u"\0addr:housenumber=112"s, u"2", 0},
        {"number after a semicolon", u"\0addr:housenumber=10;12"s, u"12", 3},
        {"whole house number", u"\0addr:housenumber=12"s, u"12", 4},
        {"house-number range", u"\0addr:housenumber=10-14"s, u"12", 3},
        {"outside the range", u"\0addr:housenumber=10-14"s, u"16", 0},
        {"only the name key", u"\0name=Station Road"s, u"Station Road", 0},
        {"a language name", u"Bahnhofstra\u00DFe\0name:en=Station Road"s, u"Station Road", 4},
        {"ref", u"High Street\0ref=A40"s, u"A40", 4},
        {"other keys are not names", u"High Street\0note=A40"s, u"A40", 0},
        {"empty text", u"Station Road", u"", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Named(c.attributes)->NameMatchQuality(CString(c.text)), c.quality);
    }
}

// The keys whose values name an object, against keys that share their first units or
// extend them, and entries whose value holds '=' or that have no value at all: only a value
// of a name key may match "Station Road" whole.
TEST(NameMatch, NameKeys)
{
    const struct
    {
        std::u16string entry;
        int32_t quality;
    } cases[] = {
        {u"ref=Station Road", 4},
        {u"int_name=Station Road", 4},
        {u"alt_name=Station Road", 4},
        {u"addr:housename=Station Road", 4},
        {u"addr:housenumber=Station Road", 4},
        {u"name:en=Station Road", 4},
        {u"name:=Station Road", 4},
        {u"name:zh-Hant-TW=Station Road", 4},
        {u"=Station Road", 4},
        {u"name=Station Road", 0},
        {u"names=Station Road", 0},
        {u"nam=Station Road", 0},
        {u"n=Station Road", 0},
        {u"re=Station Road", 0},
        {u"refs=Station Road", 0},
        {u"reference=Station Road", 0},
        {u"int_names=Station Road", 0},
        {u"alt=Station Road", 0},
        {u"alt_name_1=Station Road", 0},
        {u"addr:house=Station Road", 0},
        {u"addr:housenam=Station Road", 0},
        {u"addr:housenumbers=Station Road", 0},
        {u"addr:street=Station Road", 0},
        {u"_name:en=Station Road", 0},
        {u"Name:en=Station Road", 0},
        {u"ref", 0},
        {u"name:en", 0},
        {u"ref=", 0},
        {u"name:en=", 0},
        // A key ends at its first '='; the value may hold more (a symbol, which the
        // matching ignores).
        {u"name:en=Station=Road", 4},
        {u"ref=Station Road=", 4},
        {u"name:en==Station Road", 4},
        {u"name:e=n=Station Road", 3},
        {u"ref=n=Station Road", 3},
    };
    for (const auto& c : cases)
        for (const std::u16string& before : {u""s, u"\0note=x"s, u"\0\0"s})
            for (const std::u16string& after : {u""s, u"\0"s, u"\0_t=10"s})
            {
                SCOPED_TRACE(CString(c.entry.data(), c.entry.size()).ToUtf8() + " after " +
                             std::to_string(before.size()) + " units, then " + std::to_string(after.size()));
                EXPECT_EQ(Named(u"Zzzz"s + before + u"\0"s + c.entry + after)->NameMatchQuality(CString(u"Station Road")),
                          c.quality);
            }
}

// The ranking folds the text once and each value once, and reads words as runs of the folded
// value: symbols, accents, surrogate pairs and quoted words must give what matching each
// word by itself gives, and one prepared text must serve many objects alike.
TEST(NameMatch, PreparedTextOverManyNames)
{
    const struct
    {
        const char* name;
        std::u16string attributes;
        const char16_t* text;
        int32_t quality;
    } cases[] = {
        {"symbols round the match", u"(Station) Road", u"Station", 3},
        {"symbols inside the text", u"Rue de l'\u00C9glise", u"l eglise", 3},
        {"accented word", u"Rue de l'\u00C9glise", u"EGLISE", 3},
        {"accented word one edit away", u"Rue de l'\u00C9glise", u"eglose", 2},
        {"word after a surrogate pair", u"Caf\u00E9 \U0001F600 Mill", u"mill", 3},
        {"surrogate pair inside a word", u"Ab\U0001F600cd Lane", u"abcd", 3},
        {"unpaired surrogate", u"Ab\xD800 Lane", u"ab", 3},
        {"quoted word with an escape", u"The \"Old\\\"Mill\" Inn", u"OldMilk", 2},
        {"text of symbols only", u"Station Road", u"--", 0},
        {"value of symbols only", u"--", u"ab", 0},
        {"several names, the best kept", u"Mill Lane\0alt_name=Milk Lane\0name:fr=Rue du Moulin"s, u"moulin", 3},
        {"approximate whole value", u"Stationroad", u"Statoinroad", 2},
        {"part of a word after symbols", u"--Stationers", u"station", 1},
        // Values shorter than the text: one unit short still matches within one edit, two
        // short not; passing over short values must not hide a later better one.
        {"value one unit short", u"Zzzz\0name:fr=Monac"s, u"Monaco", 2},
        {"value two units short", u"Zzzz\0name:fr=Mona"s, u"Monaco", 0},
        {"two edits on a long text", u"Zzzz\0name:it=Boulevar"s, u"Boulevard", 2},
        {"short values before the match", u"Mo\0ref=M\0name:de=Mona\0name:en=Monaco"s, u"monaco", 4},
        {"approximate, then short, then a word", u"Monac\0ref=Mon\0name:fr=Le Monaco"s, u"Monaco", 3},
        {"short value and a house number range", u"Zzzz\0addr:housenumber=1-99"s, u"12345", 0},
        {"short range holding the number", u"Zzzz\0addr:housenumber=1-9"s, u"Nr 5", 3},
        // Code points in common bound the edit distance from below, never from above.
        {"swapped letters are one edit", u"Mlil Lane", u"mill", 2},
        {"same letters, two edits", u"Lmil Road", u"mill", 0},
        {"one letter not in common", u"Zzzz\0name:de=M\u00FCll"s, u"Mill", 2},
        {"two letters not in common", u"Zzzz\0name:de=M\u00FCxl"s, u"Mill", 0},
        // Units beyond ASCII fold by the loose rule in every script: case in Greek and
        // Cyrillic, a dash and a no-break space ignored.
        {"Greek capitals", u"Zzzz\0name:el=\u039C\u039F\u039D\u0391\u039A\u039F"s, u"\u03BC\u03BF\u03BD\u03B1\u03BA\u03BF", 4},
        {"Cyrillic word", u"Zzzz\0name:ru=\u041C\u043E\u043D\u0430\u043A\u043E \u0412\u0438\u043B\u044C"s, u"\u043C\u041E\u041D\u0410\u041A\u041E", 3},
        {"en dash ignored", u"Saint\u2013Roman", u"saintroman", 4},
        {"no-break space ignored", u"Mill\u00A0Lane", u"mill lane", 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CString text(c.text);
        const auto object = Named(c.attributes);
        EXPECT_EQ(object->NameMatchQuality(text), c.quality);
        const TNameMatchText prepared(text);
        EXPECT_EQ(NameMatchQuality(*object, prepared), c.quality);
        EXPECT_EQ(NameMatchQuality(*Named(u"Zzzz"), prepared), 0);
        EXPECT_EQ(NameMatchQuality(*object, prepared), c.quality);
    }
}

// One prepared text ranks many objects and remembers the quality of each name value it has
// met: a value met again, in another object, among other values or in another order, gives
// the object the quality it gets when ranked on its own.
TEST(NameMatch, PreparedTextOverManyObjects)
{
    const struct
    {
        const char16_t* text;
        std::vector<std::u16string> objects;
    } cases[] = {
        {u"Monaco",
         {u"Monac\0name:fr=Monaco Ville"s, u"Monaco Ville"s, u"Zzzz\0alt_name=Monac"s, u"Monac"s,
          u"Monaco\0ref=Monaco Ville"s, u"Monaco Ville\0name:de=Monaco"s, u"Zzzz\0note=Monaco"s, u"Monaco"s,
          u"Mo\0ref=Monac"s, u"Le \"Monaco\""s, u"Monac\0ref=Mnaco"s, u"Mnaco"s}},
        {u"Nr 12",
         {u"Zzzz\0addr:housenumber=10-14"s, u"10-14"s, u"Road\0addr:housenumber=12"s, u"12"s, u"Nr 12"s,
          u"Nr 12\0ref=12"s}},
        {u"Avenu", {u"Avenue de la Costa"s, u"Zzzz\0name:it=Avenue de la Costa"s, u"Avenu"s, u"Avenue"s}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        const CString text(c.text);
        std::vector<std::unique_ptr<CBasicMapObject>> objects;
        for (const std::u16string& attributes : c.objects)
            objects.push_back(Named(attributes));
        // Enough other values that the remembered ones are moved as the table grows.
        for (int i = 0; i < 300; i++)
        {
            const std::string name = "Monaco Rue " + std::to_string(i);
            objects.push_back(Named(u"Zzzz\0name:fr="s + std::u16string(name.begin(), name.end())));
        }
        const TNameMatchText prepared(text);
        for (int round = 0; round < 2; round++)
            for (size_t i = 0; i < objects.size(); i++)
            {
                SCOPED_TRACE(i);
                EXPECT_EQ(NameMatchQuality(*objects[i], prepared), objects[i]->NameMatchQuality(text));
            }
    }
}

// Once an object has an approximate match its further names are compared for a word match
// alone, and a name so compared is remembered as below a word match: an object met later
// with that name and no approximate match must still get the name's own quality.
TEST(NameMatch, NamesComparedForWordMatchesAloneKeepTheirQualityForLaterObjects)
{
    const CString text(u"Avenu");
    const struct
    {
        std::u16string attributes;
        int32_t quality;
    } objects[] = {
        {u"Avenue\0name:fr=Zavenux\0name:de=Avenuz"s, KNameMatchApproximate},
        {u"Zzzz\0name:fr=Zavenux"s, KNameMatchPart},
        {u"Zzzz\0name:de=Avenuz"s, KNameMatchApproximate},
        {u"Avenue\0name:fr=Zavenux\0name:it=Le Avenu"s, KNameMatchWord},
        {u"Avenue\0name:de=Avenuz\0name:es=Avenu"s, KNameMatchWhole},
        {u"Avenue\0name:fr=Zavenux"s, KNameMatchApproximate},
        {u"Zzzz\0name:fr=Zavenux\0name:de=Avenuz"s, KNameMatchApproximate},
    };
    const TNameMatchText prepared(text);
    for (int round = 0; round < 2; round++)
        for (size_t i = 0; i < std::size(objects); i++)
        {
            SCOPED_TRACE(i);
            const auto object = Named(objects[i].attributes);
            EXPECT_EQ(NameMatchQuality(*object, prepared), objects[i].quality);
            EXPECT_EQ(object->NameMatchQuality(text), objects[i].quality);
        }
}

TEST(NameMatch, Flags)
{
    const auto object = Named(u"Station Road");
    const struct
    {
        const char16_t* text;
        int32_t quality;
        bool partial;
        bool approximate;
    } cases[] = {
        {u"Station Road", 4, false, false},
        {u"Station", 3, true, false},
        {u"Rood", 2, false, true},
        {u"Sta", 1, true, false},
        {u"Zzzzzz", 0, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        bool partial = false, approximate = false;
        EXPECT_EQ(NameMatchFlags(*object, CString(c.text), partial, approximate), c.quality);
        EXPECT_EQ(partial, c.partial);
        EXPECT_EQ(approximate, c.approximate);
    }
}

} // namespace
} // namespace Galdrimon
