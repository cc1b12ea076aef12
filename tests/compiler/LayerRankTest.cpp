/*
 * Pins down the numeric rank of layer names, the rule for matching a name against a pattern, and
 * the sorted order.
 */
#include "compiler/LayerRank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

TEST(LayerRank, Ranks)
{
    struct TCase
    {
        const char16_t* name;
        int32_t rank;
    };
    // A suffix shifts the base rank: road is 54, road/mid 55, road/major 56, while road/minor
    // stays at 54. An unmatched name such as roads gets 0.
    const TCase cases[] = {
        {u"road/major", 56}, {u"road", 54},          {u"road/mid", 55},        {u"roads", 0},
        {u"road/minor", 54}, {u"boundary/major", 128}, {u"place/city", 105},  {u"outline", 69},
        {u"tourism/x/mid", 70}, {u"building/major", 11}, {u"water/major", 0}, {u"ferry", 27},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::u16string(c.name).size());
        // Narrowing unit by unit is lossless only because these names are ASCII.
        EXPECT_EQ(LayerRank(c.name), c.rank) << std::string(c.name, c.name + std::u16string(c.name).size());
    }
}

TEST(LayerRank, NameMatch)
{
    // A trailing slash in the pattern also accepts the bare name; without one, only the exact name
    // matches.
    EXPECT_TRUE(LayerNameMatch(u"road", "road/"));
    EXPECT_TRUE(LayerNameMatch(u"road/minor", "road/"));
    EXPECT_FALSE(LayerNameMatch(u"roads", "road/"));
    EXPECT_FALSE(LayerNameMatch(u"roa", "road/"));
    EXPECT_TRUE(LayerNameMatch(u"major-road", "major-road"));
    EXPECT_FALSE(LayerNameMatch(u"major-road/x", "major-road"));
}

TEST(LayerRank, FinalOrder)
{
    std::vector<std::u16string> names = {u"water", u"road", u"natural", u"boundary", u"road/major",
                                         u"aerialway", u"place", u"path", u"road/mid"};
    std::stable_sort(names.begin(), names.end(), LayerOrderLess);
    // Higher ranks come first. The stable sort would keep water ahead of natural if they compared
    // equal.
    std::vector<std::u16string> expected = {u"boundary", u"place",   u"road/major", u"road/mid", u"road",
                                            u"path",     u"aerialway", u"natural",  u"water"};
    EXPECT_EQ(names, expected);
}

} // namespace
