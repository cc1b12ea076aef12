#include "base/LineBreak.h"

#include <string>

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

// The break positions of a text, as a string of '|' (break before this unit, or at the end)
// and '.' for every position from 0 to the length.
std::string Breaks(const char16_t* text)
{
    const TText view(text);
    std::string marks;
    for (size_t i = 0; i <= view.Length() + 1; i++)
        marks += IsLineBreakPosition(view, i) ? '|' : '.';
    return marks;
}

} // namespace

TEST(LineBreak, Positions)
{
    struct Case
    {
        const char16_t* text;
        const char* breaks; // positions 0 to length + 1
    };
    const Case cases[] = {
        {u"", ".."},
        {u"ab", "..|."},
        {u"ab cd", "..|..|."},       // before the space
        {u"ab-cd", "...|.|."},       // after the hyphen
        {u"a\nb", "..||."},          // after the line feed
        {u"a\u2028b\u2029c", "..|.||."},
        {u"\u4E00\u4E8C\u4E09", ".|||."}, // between any two ideographs
        {u"a\u4E00b", "...|."},
        {u"\u3400\u9FA5\u9FA6", ".|.|."},
    };
    for (const Case& t : cases)
        EXPECT_EQ(Breaks(t.text), t.breaks) << CString(t.text).ToUtf8();
}

TEST(LineBreak, NextAndPrevious)
{
    const TText text(u"one two-three");
    struct Case
    {
        size_t i;
        int64_t next;
        int64_t previous;
    };
    const Case cases[] = {
        {0, 3, -1}, {1, 3, -1}, {3, 3, 3}, {4, 8, 3}, {8, 8, 8}, {9, 13, 8}, {13, 13, 13}, {14, -1, 13}, {1000, -1, 13},
    };
    for (const Case& t : cases)
    {
        EXPECT_EQ(NextLineBreak(text, t.i), t.next) << t.i;
        EXPECT_EQ(PreviousLineBreak(text, t.i), t.previous) << t.i;
    }
    const TText plain(u"unbroken");
    EXPECT_EQ(NextLineBreak(plain, 0), 8);
    EXPECT_EQ(PreviousLineBreak(plain, 5), -1);
    const TText empty;
    EXPECT_EQ(NextLineBreak(empty, 0), -1);
    EXPECT_EQ(PreviousLineBreak(empty, 0), -1);
}
