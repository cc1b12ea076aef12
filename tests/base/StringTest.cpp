#include "base/String.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

TEST(CString, GrowsInPowersOfTwoAndShrinksInline)
{
    struct Case
    {
        size_t length;
        size_t capacity;
    };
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
    s.SetLength(10);
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.Capacity(), 32u);
    EXPECT_EQ(s.ToUtf16String(), std::u16string(10, u'x'));
}

TEST(CString, Utf8RoundTrip)
{
    CString s("Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(s.ToUtf16String(), u"Straße € \U0001F600");
    EXPECT_EQ(s.ToUtf8(), "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80");
}
