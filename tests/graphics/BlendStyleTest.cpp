/*
 * Checks how a layer name is looked up in an ordered set of blend styles, and when two such sets
 * count as equal. The order of the records matters, because a "*" record matches whatever the
 * earlier ones did not.
 */
#include "graphics/BlendStyle.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

TEST(BlendStyle, FindNamedEntryTakesTheFirstMatchingRecord)
{
    TBlendStyleSet set(3);
    set[0].layerNames = CString("road/ path/,[legend]");
    // The blanks around names are ignored, and the empty entry between the commas does not match
    // the empty name, which falls through to "*".
    set[1].layerNames = CString("  water ,, land-use/park ");
    set[2].layerNames = CString("*");
    struct TCase
    {
        const char* name;
        int expected; // index into the set, -1 for none
    } cases[] = {
        {"road", 0},  {"road/major", 0}, {"roads", 2},  {"path", 0},  {"[legend]", 0},
        {"water", 1}, {"land-use/park", 1}, {"land-use", 2}, {"", 2},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TBlendStyle* found = FindNamedEntry(set, CString(c.name));
        ASSERT_TRUE(found);
        // The result points into the set itself, so the pointer difference is the record's index.
        EXPECT_EQ(found - set.data(), c.expected);
    }
    set.pop_back();
    EXPECT_FALSE(FindNamedEntry(set, CString("roads")));
    EXPECT_FALSE(FindNamedEntry(TBlendStyleSet(), CString("road")));
}

TEST(BlendStyle, SetsCompareByTextAndColours)
{
    TBlendStyle a;
    a.layerNames = CString("*");
    a.fillColor = TColor(0x80112233);
    TBlendStyle b = a;
    EXPECT_EQ(TBlendStyleSet{a}, TBlendStyleSet{b});
    b.iconColor = TColor(1);
    EXPECT_NE(TBlendStyleSet{a}, TBlendStyleSet{b});
    b = a;
    // Equality compares the raw text, so a trailing blank counts here although the lookup skips
    // it.
    b.layerNames = CString("* ");
    EXPECT_NE(TBlendStyleSet{a}, TBlendStyleSet{b});
    EXPECT_NE(TBlendStyleSet{a}, (TBlendStyleSet{a, a}));
}

} // namespace
} // namespace Galdrimon
