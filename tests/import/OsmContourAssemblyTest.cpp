/*
 * Checks how pieces of lines are assembled into longer contours and how closed ones are prepared
 * as polygon rings. OsmAddContour puts a piece into the list and joins it to contours that share
 * an end point with it, while OsmJoinContour is tested alone on lists filled by hand. The ring
 * tests cover the validity check, the signed sum that tells the direction, and the turning of
 * outer and inner rings opposite ways.
 */
#include "import/OsmContourAssembly.h"

#include <gtest/gtest.h>

#include <string>

using namespace Galdrimon;

namespace
{

// Points on the x axis named by their x: "1 2 3" is (1,0) (2,0) (3,0).
std::vector<TPoint> Line(std::initializer_list<int> xs)
{
    std::vector<TPoint> points;
    for (int x : xs)
        points.emplace_back(x, 0);
    return points;
}

std::string Text(const COnCurveContour& contour)
{
    std::string s;
    for (const TPoint& p : contour.Points())
        s += (s.empty() ? "" : " ") + std::to_string(p.x);
    return s;
}

void Add(TOsmContourList& list, const std::vector<TPoint>& points, bool first = false, bool reversed = false)
{
    OsmAddContour(list, points.data(), points.size(), first, reversed);
}

} // namespace

TEST(OsmContourAssembly, Join_AnyOrderAndDirection)
{
    struct TCase
    {
        const char* name;
        std::vector<TPoint> a, b;
    } cases[] = {
        {"A then B", Line({1, 2, 3}), Line({3, 4})},
        {"B then A", Line({3, 4}), Line({1, 2, 3})},
        {"A then B reversed", Line({1, 2, 3}), Line({4, 3})},
        {"B reversed then A", Line({4, 3}), Line({1, 2, 3})},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TOsmContourList list;
        Add(list, c.a, true);
        Add(list, c.b);
        ASSERT_EQ(list.size(), 1u);
        // The direction of the result is left open, but the shared point 3 must appear once: 3 + 2
        // - 1 = 4 points.
        const std::string text = Text(list[0]);
        EXPECT_TRUE(text == "1 2 3 4" || text == "4 3 2 1") << text;
    }
}

TEST(OsmContourAssembly, Join_GapClosedBetweenTwoChains)
{
    TOsmContourList list;
    Add(list, Line({1, 2}), true);
    Add(list, Line({5, 6}));
    ASSERT_EQ(list.size(), 2u);
    // Both ends touch a chain, 2 the first and 5 the second, so this one call has to join twice.
    Add(list, Line({2, 3, 4, 5}));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Text(list[0]), "1 2 3 4 5 6");
}

TEST(OsmContourAssembly, Join_RulesInOrder)
{
    // Each case joins the second contour (at index 1) to the first.
    struct TCase
    {
        // In the names, F and L are the first and last point of the contour being joined, D and E
        // those of the other. The other keeps its direction: joining 3 2 to 1 2 turns it round and
        // gives 1 2 3.
        const char* name;
        std::vector<TPoint> other, contour;
        const char* joined;
    } cases[] = {
        {"F = E", Line({1, 2}), Line({2, 3}), "1 2 3"},
        {"L = D", Line({3, 4}), Line({2, 3}), "2 3 4"},
        {"L = E", Line({1, 2}), Line({3, 2}), "1 2 3"},
        {"F = D", Line({2, 3}), Line({2, 1}), "1 2 3"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TOsmContourList list(2);
        list[0].Points() = c.other;
        list[1].Points() = c.contour;
        EXPECT_EQ(OsmJoinContour(list, 1), 0);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(Text(list[0]), c.joined);
    }
    TOsmContourList apart(2);
    apart[0].Points() = Line({1, 2});
    apart[1].Points() = Line({3, 4});
    // Neighbouring points are not enough, as an end point must be equal; -1 leaves the list as it
    // was.
    EXPECT_EQ(OsmJoinContour(apart, 1), -1);
    EXPECT_EQ(apart.size(), 2u);
}

TEST(OsmContourAssembly, AddContour_SinglePointsOnlyFirst)
{
    TOsmContourList list;
    EXPECT_FALSE(OsmAddContour(list, Line({7}).data(), 1, false, false));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(OsmAddContour(list, Line({7}).data(), 1, true, false));
    EXPECT_EQ(list.size(), 1u);
}

TEST(OsmContourAssembly, Rings_CheckedAndOriented)
{
    // An anticlockwise square (y up) has a negative sum.
    const std::vector<TPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    EXPECT_LT(OsmRingSum(square.data(), square.size()), 0);
    EXPECT_TRUE(IsOsmRing(square.data(), square.size()));
    // Closed, but it only runs out and back along one edge, so equal end points alone do not make
    // a ring.
    const std::vector<TPoint> triangle = {{0, 0}, {10, 0}, {0, 0}};
    EXPECT_FALSE(IsOsmRing(triangle.data(), triangle.size()));

    TOsmContourList outer(2), inner(1);
    outer[0].Points() = square;
    outer[1].Points() = triangle;
    inner[0].Points() = square;
    // Returns the number of valid rings. The invalid one is emptied but stays in the list, so
    // indices do not shift. The square has a negative sum and must be reversed as an outer ring,
    // while as an inner ring it already has the right sign.
    EXPECT_EQ(OrientOsmRings(outer, true), 1u);
    EXPECT_TRUE(outer[0].IsClosed());
    EXPECT_GE(OsmRingSum(outer[0].Points().data(), 5), 0);
    EXPECT_EQ(outer[1].PointCount(), 0u);
    EXPECT_EQ(OrientOsmRings(inner, false), 1u);
    EXPECT_LE(OsmRingSum(inner[0].Points().data(), 5), 0);
}
