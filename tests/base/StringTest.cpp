/*
 * Checks how texts are stored and edited: a CString that moves between an inline buffer and the
 * heap, a TTextBuffer of fixed size, a TWritableText over the caller's units and a read-only
 * TText. They share the editing calls of MString, so the tests run these under different limits
 * and compare the content through Units.
 */
#include "base/String.h"

#include <gtest/gtest.h>

#include <utility>

using namespace Galdrimon;

namespace
{

std::u16string Units(const MString& s)
{
    return s.ToUtf16String();
}

} // namespace

TEST(CString, GrowsInPowersOfTwoAndShrinksInline)
{
    struct Case
    {
        size_t length;
        size_t capacity;
    };
    // Up to 32 units stay inline. Beyond that the capacity is the next power of two, so 33 gives
    // 64 and 65 gives 128.
    const Case cases[] = {{0, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 128}, {1000, 1024}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        CString s;
        s.SetLength(c.length);
        EXPECT_EQ(s.Length(), c.length);
        EXPECT_EQ(s.Capacity(), c.capacity);
        EXPECT_EQ(s.IsInline(), c.capacity == 32);
    }

    CString s(std::u16string(100, u'x'));
    EXPECT_EQ(s.Capacity(), 128u);
    // Shrinking changes the storage too: 100, 40 and 10 units give 128, 64 and 32. The last step
    // brings the text back inline, so a pointer taken from Text before it no longer holds.
    s.SetLength(40);
    EXPECT_EQ(s.Capacity(), 64u);
    s.SetLength(10);
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.Capacity(), 32u);
    EXPECT_EQ(Units(s), std::u16string(10, u'x'));
}

TEST(CString, AppendKeepsContentAcrossGrowth)
{
    CString s;
    std::u16string expected;
    for (int i = 0; i < 300; i++)
    {
        const char16_t unit = char16_t('a' + i % 26);
        s.Append(unit);
        expected += unit;
    }
    EXPECT_EQ(Units(s), expected);
    EXPECT_EQ(s.Capacity(), 512u);
}

TEST(CString, CopyAndMove)
{
    const std::u16string longText(50, u'L');
    // Five units are inline and 50 are on the heap, so both ways of moving are run.
    for (const std::u16string& text : {std::u16string(u"short"), longText})
    {
        SCOPED_TRACE(text.size());
        CString a(text);
        CString copy(a);
        EXPECT_EQ(Units(copy), text);
        EXPECT_NE(copy.Text(), a.Text());

        // The address is taken before the move: a heap buffer changes owner, while inline units
        // have to be copied. Either way the source is left empty with its inline capacity.
        const char16_t* storage = a.Text();
        CString moved(std::move(a));
        EXPECT_EQ(Units(moved), text);
        EXPECT_EQ(moved.Text() == storage, text.size() > 32);  // a heap buffer is taken over
        EXPECT_EQ(a.Length(), 0u);
        EXPECT_TRUE(a.IsInline());
        EXPECT_EQ(a.Capacity(), 32u);

        CString target(longText + u"x");
        target = std::move(moved);
        EXPECT_EQ(Units(target), text);
        EXPECT_TRUE(moved.IsEmpty());

        // Assigning a text to itself, by move or by copy, must not lose the content.
        CString& self = target;
        target = std::move(self);
        EXPECT_EQ(Units(target), text);
        target = self;
        EXPECT_EQ(Units(target), text);
    }
}

TEST(CString, ConstructionForms)
{
    EXPECT_EQ(Units(CString("h\xC3\xA9llo")), u"héllo");
    EXPECT_EQ(Units(CString("hello", 3)), u"hel");
    EXPECT_EQ(Units(CString(std::string("a\0b", 3))), std::u16string(u"a\0b", 3));
    EXPECT_EQ(Units(CString(u"abc", 2)), u"ab");
    EXPECT_EQ(Units(CString(L"x\U0001F600")), u"x\U0001F600");
    EXPECT_EQ(Units(CString(TText(u"view"))), u"view");
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(TTextBuffer, CutsWhatDoesNotFit)
{
    TTextBuffer<11> b;
    b.Set(u"abcdefghijklmnopqrst");
    EXPECT_EQ(Units(b), u"abcdefghijk");

    // Inserting five units into a 10-unit text of an 11-unit buffer inserts only the first
    // of them and keeps the whole tail.
    b.Set(u"0123456789");
    b.Replace(5, 5, u"ABCDE");
    EXPECT_EQ(Units(b), u"01234A56789");

    // Replacing a range by a longer text keeps the tail too.
    b.Set(u"0123456789");
    // Two units go out and eight remain, which leaves room for three of the four new ones.
    b.Replace(2, 4, u"WXYZ");
    EXPECT_EQ(Units(b), u"01WXY456789");

    b.Set(u"0123456789");
    b.Append(u"XYZ");
    EXPECT_EQ(Units(b), u"0123456789X");
    b.AppendUtf8("\xC3\xA9\xC3\xA9");
    EXPECT_EQ(Units(b), u"0123456789X");
}

TEST(TWritableText, EditsTheCallersBuffer)
{
    char16_t buffer[6] = {u'a', u'b', u'c', 0, 0, 0};
    // Three units are in use and at most five may be, so the sixth lies outside and must keep its
    // 0.
    TWritableText t(buffer, 5, 3);
    EXPECT_EQ(Units(t), u"abc");
    t.Append(u"defg");
    EXPECT_EQ(Units(t), u"abcde");
    EXPECT_EQ(buffer[4], u'e');
    EXPECT_EQ(buffer[5], 0);
    t.Replace(0, 1, u"");
    EXPECT_EQ(std::u16string(buffer, 4), u"bcde");
}

TEST(TText, IsReadOnly)
{
    const char16_t units[] = u"fixed";
    TText t(units);
    EXPECT_FALSE(t.IsWritable());
    EXPECT_EQ(t.MaxLength(), 0u);
    // The edits are ignored without a sign, so code that takes an MString cannot count on a change
    // unless IsWritable is true.
    t.Append(u"x");
    t.Replace(0, 5, u"other");
    t.SetUtf8("other");
    t.Trim();
    t.SetAttribute("k", "v");
    t.Clear();
    EXPECT_EQ(Units(t), u"fixed");
    EXPECT_EQ(t.Text(), units);
    EXPECT_EQ(TText().Length(), 0u);
}

TEST(MString, ReplaceClampsItsRange)
{
    struct Case
    {
        size_t start, end;
        const char16_t* units;
        const char16_t* expected;
    };
    // Start is limited to the length, and end then lies between start and the length, so 20 to 30
    // becomes 10 to 10.
    const Case cases[] = {
        {5, 2, u"XY", u"01234XY56789"},        // end clamped to start
        {20, 30, u"XY", u"0123456789XY"},      // both clamped: appends
        {0, 10, u"", u""},                      // delete all
        {2, 8, u"-", u"01-89"},                 // shrink
        {2, 4, u"abcd", u"01abcd456789"},       // grow
        {3, 6, u"abc", u"012abc6789"},          // same length
        {0, size_t(-1), u"whole", u"whole"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << "," << c.end);
        CString s(u"0123456789");
        s.Replace(c.start, c.end, c.units);
        EXPECT_EQ(Units(s), c.expected);
    }
}

TEST(MString, ReplaceAcrossInlineAndHeap)
{
    CString s(std::u16string(40, u'a'));
    s.Replace(1, 39, u"bc");  // 40 -> 4 units: back inline
    EXPECT_EQ(Units(s), u"abca");
    EXPECT_TRUE(s.IsInline());
    s.Replace(2, 2, std::u16string(100, u'z').c_str());
    EXPECT_EQ(Units(s), u"ab" + std::u16string(100, u'z') + u"ca");
    EXPECT_EQ(s.Capacity(), 128u);
}

TEST(MString, ReplaceFromItsOwnText)
{
    // 40 units on the heap: doubling needs a new buffer while the source is the old one.
    const std::u16string text = u"abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    CString s(text);
    s.Append(s);
    EXPECT_EQ(Units(s), text + text);
    // The source lies inside the text being changed: its 50 units are the last 10 of one copy and
    // the whole of the next. The result of 130 units no longer fits 128, so the old buffer must
    // last until its units are copied.
    s.Replace(0, 0, s.Last(50));
    EXPECT_EQ(Units(s), text.substr(30) + text + text + text);
    s.Set(s.Last(3));
    EXPECT_EQ(Units(s), u"BCD");
    // Two units go in at the front and push the rest, source included, to the right. Reading the
    // old place after that shift would give the wrong units.
    s.Replace(0, 0, s.Text() + 1, 2);
    EXPECT_EQ(Units(s), u"CDBCD");
}

TEST(MString, TrimKeepsMarkers)
{
    struct Case
    {
        std::u16string text;
        std::u16string expected;
    };
    // White space goes at both ends and between a marker and the content, while markers and blanks
    // inside the content stay. In the fourth row the blanks around x and at both outer ends
    // vanish.
    const Case cases[] = {
        {u" \tabc \r\n", u"abc"},
        {u"\xF000 \tabc \r\n", u"\xF000" u"abc"},
        {u" a b ", u"a b"},
        {u" \xF100 x \xF200\xF001 ", u"\xF100x\xF200\xF001"},
        {u"\xF000 \xF201 ", u"\xF000\xF201"},   // 0xF201 is content
        {u" \n\xF200 ", u"\xF200"},             // no content: only markers stay
        {u"   ", u""},
        {u"", u""},
        {u"\x00A0x\x00A0", u"\x00A0x\x00A0"},   // only 9, 10, 13 and 32 are white space
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CString(c.text).ToUtf8());
        CString s(c.text);
        s.Trim();
        EXPECT_EQ(Units(s), c.expected);
    }
}

TEST(MString, PrefixSuffixFirstLast)
{
    CString s(u"road/major/a");
    s.DeletePrefix(TText(u"road/"));
    EXPECT_EQ(Units(s), u"major/a");
    // A text that does not begin with the prefix is left alone, so the second call changes
    // nothing.
    s.DeletePrefix(TText(u"road/"));
    EXPECT_EQ(Units(s), u"major/a");
    s.DeleteSuffix(TText(u"/a"));
    EXPECT_EQ(Units(s), u"major");
    s.DeleteSuffix(TText(u"longer than the text"));
    EXPECT_EQ(Units(s), u"major");

    EXPECT_EQ(Units(s.First(2)), u"ma");
    EXPECT_EQ(Units(s.Last(2)), u"or");
    // Asking for more units than there are gives the whole text.
    EXPECT_EQ(Units(s.First(99)), u"major");
    EXPECT_EQ(Units(s.Last(99)), u"major");
    EXPECT_EQ(s.Last(0).Length(), 0u);
}

TEST(MString, Equality)
{
    EXPECT_TRUE(CString(u"abc") == TText(u"abc"));
    EXPECT_TRUE(TText(u"abc") != CString(u"abd"));
    EXPECT_TRUE(TText(u"ab") != TText(u"abc"));
    EXPECT_TRUE(TText() == CString());
}
