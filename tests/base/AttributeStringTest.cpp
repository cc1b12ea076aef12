#include "base/AttributeString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace Galdrimon;

namespace
{

// Builds an attribute string from text in which '|' stands for NUL.
CString Attributes(std::u16string text)
{
    for (char16_t& c : text)
        if (c == u'|')
            c = 0;
    return CString(text);
}

std::u16string Shown(const MString& s)
{
    std::u16string text = s.ToUtf16String();
    for (char16_t& c : text)
        if (c == 0)
            c = u'|';
    return text;
}

std::vector<std::pair<std::u16string, std::u16string>> Walk(const MString& s)
{
    std::vector<std::pair<std::u16string, std::u16string>> entries;
    size_t position = 0;
    TText key, value;
    while (s.NextAttribute(position, key, value))
    {
        entries.emplace_back(key.ToUtf16String(), value.ToUtf16String());
        if (entries.size() > 100)
            break;  // would mean the walk does not advance
    }
    return entries;
}

} // namespace

TEST(AttributeString, FindAndRead)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* key;
        TAttributePosition position;
        const char16_t* value;
    };
    const Case cases[] = {
        {u"Main Street", u"", {0, 0, 11}, u"Main Street"},
        {u"Main Street", u"ref", {11, 11, 11}, u""},
        {u"|a=1", u"", {0, 0, 0}, u""},
        {u"L|a=1|b=2", u"b", {6, 8, 9}, u"2"},
        {u"L|a=1|b=2", u"a", {2, 4, 5}, u"1"},
        {u"L|a=1|b=2", u"c", {9, 9, 9}, u""},
        {u"L|note=x=y", u"note", {2, 7, 10}, u"x=y"},
        {u"L|flag|b=2", u"flag", {2, 6, 6}, u""},
        {u"L|a=1|a=2", u"a", {2, 4, 5}, u"1"},   // the first entry is found
        {u"L|A=1", u"a", {5, 5, 5}, u""},        // case-sensitive
        {u"L||b=2|", u"b", {3, 5, 6}, u"2"},     // empty entries are passed over
        {u"L|ab=1", u"a", {6, 6, 6}, u""},       // a key is matched whole
        {u"a=1", u"a", {3, 3, 3}, u""},          // no NUL: a label alone
        {u"|ab", u"ab", {1, 3, 3}, u""},         // a key without value is present
        {u"|a=", u"a", {1, 3, 3}, u""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << TText(c.text).ToUtf8() << " / " << TText(c.key).ToUtf8());
        const CString s = Attributes(c.text);
        const TAttributePosition pos = s.FindAttribute(TText(c.key));
        EXPECT_EQ(pos.keyStart, c.position.keyStart);
        EXPECT_EQ(pos.valueStart, c.position.valueStart);
        EXPECT_EQ(pos.entryEnd, c.position.entryEnd);
        EXPECT_EQ(s.Attribute(TText(c.key)).ToUtf16String(), c.value);
    }
}

TEST(AttributeString, SetReplaceRemove)
{
    CString s(u"Main Street");
    s.SetAttribute("ref", "A1");
    EXPECT_EQ(Shown(s), u"Main Street|ref=A1");
    s.SetAttribute("ref", "B2");
    EXPECT_EQ(Shown(s), u"Main Street|ref=B2");
    s.SetAttribute("name:en", "Main St");
    EXPECT_EQ(Shown(s), u"Main Street|ref=B2|name:en=Main St");
    s.SetAttribute("ref", "");
    EXPECT_EQ(Shown(s), u"Main Street|name:en=Main St");
    s.SetAttribute("name:en", "");
    EXPECT_EQ(Shown(s), u"Main Street|");
    s.SetAttribute("absent", "");
    EXPECT_EQ(Shown(s), u"Main Street|");
    EXPECT_EQ(s.Attribute("").ToUtf16String(), u"Main Street");

    CString three = Attributes(u"|a=1|b=2|c=3");
    three.SetAttribute("b", "");
    EXPECT_EQ(Shown(three), u"|a=1|c=3");
    three.SetAttribute("a", "longer value");
    EXPECT_EQ(Shown(three), u"|a=longer value|c=3");
    EXPECT_EQ(three.Attribute("c").ToUtf16String(), u"3");

    CString note;
    note.SetAttribute("note", "x=y");
    EXPECT_EQ(Shown(note), u"|note=x=y");
    EXPECT_EQ(note.Attribute("note").ToUtf16String(), u"x=y");
}

TEST(AttributeString, Label)
{
    CString s = Attributes(u"Old|a=1|b=2");
    s.SetAttribute(CString(), CString(u"New name"));
    EXPECT_EQ(Shown(s), u"New name|a=1|b=2");
    s.SetAttribute(CString(), CString());
    EXPECT_EQ(Shown(s), u"|a=1|b=2");  // the attributes stay attributes
    EXPECT_EQ(s.Attribute("b").ToUtf16String(), u"2");
    s.SetAttribute(CString(), CString(u"Back"));
    EXPECT_EQ(Shown(s), u"Back|a=1|b=2");

    CString empty;
    empty.SetAttribute(CString(), CString(u"Label"));
    EXPECT_EQ(Shown(empty), u"Label");
}

// A key stored without '=' used to be reported absent when the text was shorter than the
// key plus three units, so a value set for it was appended as a second entry behind the
// first and could never be read back.
TEST(AttributeString, KeyWithoutValueIsFound)
{
    CString s = Attributes(u"|ab");
    s.SetAttribute("ab", "x");
    EXPECT_EQ(Shown(s), u"|ab=x");
    EXPECT_EQ(s.Attribute("ab").ToUtf16String(), u"x");

    CString removed = Attributes(u"|k");
    removed.SetAttribute("k", "");
    EXPECT_EQ(Shown(removed), u"|");

    CString longer = Attributes(u"L|flag|b=2");
    longer.SetAttribute("flag", "yes");
    EXPECT_EQ(Shown(longer), u"L|flag=yes|b=2");
}

TEST(AttributeString, ValueFromItsOwnText)
{
    CString s = Attributes(u"Label|a=" + std::u16string(40, u'v'));
    s.SetAttribute(CString(u"copy"), s.Attribute("a"));
    EXPECT_EQ(s.Attribute("copy").ToUtf16String(), std::u16string(40, u'v'));
    s.SetAttribute(CString(u"a"), s.Attribute(""));
    EXPECT_EQ(s.Attribute("a").ToUtf16String(), u"Label");
}

TEST(AttributeString, NextAttributeWalksEntries)
{
    using Entries = std::vector<std::pair<std::u16string, std::u16string>>;
    EXPECT_EQ(Walk(Attributes(u"label|a=1||b=2")),
              (Entries{{u"", u"label"}, {u"a", u"1"}, {u"", u""}, {u"b", u"2"}}));
    EXPECT_EQ(Walk(CString()), Entries{});
    EXPECT_EQ(Walk(CString(u"label")), (Entries{{u"", u"label"}}));
    EXPECT_EQ(Walk(Attributes(u"|a=1")), (Entries{{u"", u""}, {u"a", u"1"}}));
    EXPECT_EQ(Walk(Attributes(u"|")), (Entries{{u"", u""}}));
    EXPECT_EQ(Walk(Attributes(u"L|flag|x=")), (Entries{{u"", u"L"}, {u"flag", u""}, {u"x", u""}}));
}

// Labels and values of every length up to 13 units, of units whose bits lie near those of a
// NUL (0x0001, 0x0100, 0x8000, 0xFFFF, 0x00FF): each entry ends at its own NUL, wherever it
// falls in a group of four units.
TEST(AttributeString, EntriesEndAtTheirNulWhateverTheirUnits)
{
    using Entries = std::vector<std::pair<std::u16string, std::u16string>>;
    const std::u16string units = {char16_t(0x0001), char16_t(0x0100), char16_t(0x8000), char16_t(0xFFFF),
                                  char16_t(0x00FF), u'a'};
    for (size_t length = 0; length <= 13; length++)
        for (size_t shift = 0; shift < units.size(); shift++)
        {
            SCOPED_TRACE(std::to_string(length) + " units from " + std::to_string(shift));
            std::u16string value;
            for (size_t i = 0; i < length; i++)
                value += units[(shift + i) % units.size()];
            std::u16string text = value;
            text += char16_t(0);
            text += u"k=" + value;
            text += char16_t(0);
            text += u"z=1";
            const Entries expected{{u"", value}, {u"k", value}, {u"z", u"1"}};
            const CString attributes(text.data(), text.size());
            EXPECT_EQ(Walk(attributes), expected);
            EXPECT_EQ(attributes.Attribute(CString(u"z")).ToUtf16String(), u"1");
            EXPECT_EQ(attributes.Attribute(CString()).ToUtf16String(), value);
        }
}

TEST(AttributeString, AppendKeyValueText)
{
    CString text;
    int count = 0;
    AppendKeyValueText(text, TText(u"name"), TText(u"Main Street"), count, 10);
    AppendKeyValueText(text, TText(u"ref"), TText(u"A1"), count, 10);
    AppendKeyValueText(text, TText(u"empty"), TText(), count, 10);
    AppendKeyValueText(text, TText(), TText(u"30"), count, 10);
    EXPECT_EQ(text.ToUtf16String(), u"name=Main Street, ref=A1, 30");
    EXPECT_EQ(count, 3);
    AppendKeyValueText(text, TText(u"more"), TText(u"x"), count, 3);
    EXPECT_EQ(text.ToUtf16String(), u"name=Main Street, ref=A1, 30");
    EXPECT_EQ(count, 3);
}

// Finding a key against a plain walk over the entries: look-alike keys (prefixes, longer
// keys, a key inside a value, keys without '='), empty entries, a NUL at the very end, and
// every alignment of the entries (labels of 0 to 9 units) so that an entry start falls at
// each place of a block of eight units. Keys holding '=' or NUL are never found.
TEST(AttributeString, FindAttributeMatchesAPlainWalk)
{
    const std::u16string entries[] = {u"name=Main",   u"name:en=Main St", u"nam=x", u"name",     u"n=name=",
                                      u"",            u"ref=A1",          u"names=1", u"x=|name=", u"ref"};
    const std::u16string keys[] = {u"name", u"name:en", u"nam", u"n",      u"ref", u"names",
                                   u"x",    u"name=Main", u"=",  u"na|me", u"zz",  u"Name"};
    const auto plainFind = [](const std::u16string& t, const std::u16string& key) -> TAttributePosition {
        const size_t n = t.size();
        size_t pos = t.find(char16_t(0));
        while (pos < n)
        {
            const size_t keyStart = pos + 1;
            size_t keyEnd = keyStart;
            while (keyEnd < n && t[keyEnd] != u'=' && t[keyEnd] != 0)
                keyEnd++;
            size_t entryEnd = keyEnd;
            if (entryEnd < n && t[entryEnd] == u'=')
                while (entryEnd < n && t[entryEnd] != 0)
                    entryEnd++;
            if (t.compare(keyStart, keyEnd - keyStart, key) == 0)
                return {keyStart, keyEnd < entryEnd ? keyEnd + 1 : entryEnd, entryEnd};
            pos = entryEnd;
        }
        return {n, n, n};
    };
    for (size_t label = 0; label < 10; label++)
        for (size_t rotation = 0; rotation < std::size(entries); rotation++)
            for (const bool trailingNul : {false, true})
            {
                std::u16string text(label, u'a');
                for (size_t i = 0; i < std::size(entries); i++)
                    text += u"|" + entries[(rotation + i) % std::size(entries)];
                if (trailingNul)
                    text += u"|";
                const CString attributes = Attributes(text);
                for (const std::u16string& key : keys)
                {
                    SCOPED_TRACE(TText(text).ToUtf8() + " / " + TText(key).ToUtf8());
                    const CString sought = Attributes(key);
                    const TAttributePosition expected = plainFind(attributes.ToUtf16String(), sought.ToUtf16String());
                    const TAttributePosition found = attributes.FindAttribute(sought);
                    EXPECT_EQ(found.keyStart, expected.keyStart);
                    EXPECT_EQ(found.valueStart, expected.valueStart);
                    EXPECT_EQ(found.entryEnd, expected.entryEnd);
                }
            }
}

// The search for the end of a key or entry against a plain unit-by-unit search: every
// alignment of the text, every start and length up to a few blocks of eight units, the
// sought unit at every place, at either end or absent, with sought units placed just outside
// the range (found only by reading outside it), and fillers that differ from a sought unit in
// one byte or carry the top bit (which a borrow across units would disturb).
TEST(AttributeString, FindEitherUnitMatchesAPlainSearch)
{
    const char16_t fillers[] = {u'a', 0x3D00, 0x013D, u'<', u'>', 0x0100, 0x8000, 0xFFFF, 0x0001, 0x2200};
    const std::pair<char16_t, char16_t> sought[] = {{u'=', 0}, {0, 0}, {u'"', u'"'}};
    constexpr size_t KMostLength = 40;
    std::vector<char16_t> buffer(KMostLength + 16);
    for (const auto& [a, b] : sought)
        for (size_t offset = 1; offset <= 8; offset++)
            for (size_t length = 0; length <= KMostLength; length++)
                for (size_t start = 0; start <= length + 1; start++)
                    // place == length: no sought unit in the range.
                    for (size_t place = std::min(start, length); place <= length; place++)
                    {
                        char16_t* text = buffer.data() + offset;
                        for (size_t i = 0; i < buffer.size(); i++)
                            buffer[i] = fillers[(i + length) % std::size(fillers)];
                        if (start > 0)
                            text[start - 1] = a;
                        text[length] = b;
                        const char16_t unit = (place & 1) ? b : a;
                        if (place < length)
                            text[place] = unit;
                        // A second hit after the first must not be the one found.
                        if (place + 1 < length)
                            text[place + 1] = (place & 1) ? a : b;
                        size_t expected = std::min(start, length);
                        while (expected < length && text[expected] != a && text[expected] != b)
                            expected++;
                        ASSERT_EQ(FindEitherUnit(text, start, length, a, b), expected)
                            << "offset " << offset << " length " << length << " start " << start << " place "
                            << place << " unit " << int(unit);
                    }
}
