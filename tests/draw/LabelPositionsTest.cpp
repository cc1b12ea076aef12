// Where labels are tried: offsets along paths, places beside icons and points, polygon label
// lines.
#include "draw/LabelPositions.h"

#include <gtest/gtest.h>

#include <vector>

namespace Galdrimon
{
namespace
{

// Every offset of one layout when no attempt succeeds.
std::vector<double> Offsets(double length, double width, int32_t position, size_t limit = 20)
{
    TPathLabelSearch search(length, width, position);
    std::vector<double> offsets;
    double t = 0;
    while (offsets.size() < limit && search.Next(t))
    {
        offsets.push_back(t);
        search.Failed(t);
    }
    return offsets;
}

TEST(PathLabelSearch, Offsets)
{
    struct TCase
    {
        const char* name;
        double length, width;
        int32_t position;
        std::vector<double> offsets;
    };
    const TCase cases[] = {
        {"short path, centred", 100, 40, 0, {30}},
        {"long path, centred", 300, 40, 0, {130, 171, 89, 212, 48, 253, 7}},
        {"from one fifth", 300, 40, 1, {40, 81, 122, 163, 204, 245}},
        {"from four fifths", 300, 40, 2, {220, 179, 138, 97, 56, 15}},
        {"a point", 0, 40, 0, {0}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Offsets(c.length, c.width, c.position), c.offsets);
    }
}

TEST(LabelPlaces, EightPlacesAroundAnIconInOrder)
{
    const TRect icon(100, 100, 120, 110);
    const auto places = LabelPlacesBesideRect(40, 10, 3, icon, TPoint(110 * 64, 105 * 64), 0, false, TPointFP(0, 1));
    const std::vector<TPoint> expected = {{121, 105}, {59, 105},  {90, 96}, {90, 121},
                                          {100, 96},  {100, 121}, {80, 96}, {80, 121}};
    ASSERT_EQ(places.size(), expected.size());
    for (size_t i = 0; i < places.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(places[i].origin, expected[i]);
        EXPECT_FALSE(places[i].hasTriangle);
    }

    // A bare point with position "point" and no pointer: only centred on it.
    const auto point = LabelPlacesBesideRect(40, 10, 3, TRect(50, 50, 50, 50), TPoint(), 0, true, TPointFP(0, 1));
    ASSERT_EQ(point.size(), 1u);
    EXPECT_EQ(point[0].origin, TPoint(30, 50));
}

TEST(LabelPlaces, PointerKeepsAGapAndPointsAtTheAnchor)
{
    const TRect icon(100, 100, 120, 110);
    const TPoint anchor(110 * 64, 105 * 64);
    const auto places = LabelPlacesBesideRect(40, 10, 3, icon, anchor, 4, true, TPointFP(0, 1));
    ASSERT_EQ(places.size(), 8u);
    // Right: 10 + 4 + 1 from the centre; the apex on the rectangle's right edge.
    EXPECT_EQ(places[0].origin, TPoint(125, 105));
    ASSERT_TRUE(places[0].hasTriangle);
    EXPECT_EQ(places[0].triangle[0], TPoint(120 * 64, 105 * 64));
    EXPECT_EQ(places[0].triangle[1], TPoint(120 * 64 + 4 * 64 + 32, 105 * 64 + 128));
    // Above: the apex on the top edge, the triangle opening upward.
    EXPECT_EQ(places[2].triangle[0], TPoint(110 * 64, 100 * 64));
    EXPECT_LT(places[2].triangle[1].y, 100 * 64);
}

TEST(LabelPlaces, TurnedWithTheUpVector)
{
    const TRect icon(100, 100, 120, 110);
    const auto places = LabelPlacesBesideRect(40, 10, 3, icon, TPoint(), 0, false, TPointFP(1, 0));
    ASSERT_EQ(places.size(), 8u);
    // Half the diagonal (11.18) plus one pixel, turned a quarter: right becomes down.
    EXPECT_EQ(places[0].origin, TPoint(110, 117));
}

TEST(PolygonLabelLine, ExtendedUpToTheFactor)
{
    struct TCase
    {
        double extra, factor;
        TPoint start, end;
    };
    const TCase cases[] = {{100, 2, {-100, 0}, {740, 0}}, {640, 2, {-320, 0}, {960, 0}}, {50, 1, {0, 0}, {640, 0}}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.extra);
        const CContour line = MakePolygonLabelLine(TPoint(0, 0), TPoint(640, 0), c.extra, c.factor);
        ASSERT_EQ(line.PointCount(), 2u);
        EXPECT_EQ(TPoint(line.PointAt(0)), c.start);
        EXPECT_EQ(TPoint(line.PointAt(1)), c.end);
    }
}

} // namespace
} // namespace Galdrimon
