/*
 * Checks whether a path meets the interior of a rectangle, by up to three routes that must agree:
 * MeetsRect of the outline, Intersects of the rectangle's own outline, and, for a path of one
 * contour, MeetsRect of a contour over plain points. One table of paths drives all three. Empty
 * input and paths of many contours are checked after it.
 */
#include <gtest/gtest.h>

#include "geometry/Outline.h"
#include "ContourText.h"

#include <vector>

namespace Galdrimon
{
namespace
{

using Test::MakeContour;
using Test::MakeOutline;

// MeetsRect gives the answer of the rectangle outline's Intersects, for paths of outline
// points and of plain points alike.
TEST(PathMeetsRect, AgreesWithOutlineIntersects)
{
    const TRect rect(0, 0, 10, 10);
    struct Case
    {
        const char* name;
        const char* path;
        bool closed;
        bool meets;
    };
    // Touching isn't meeting: points and lines on an edge give false. The line from (-2,3) to
    // (3,-2) follows x + y = 1 and passes through (0.5,0.5), inside; the one from (-2,1) to (1,-2)
    // follows x + y = -1 and misses the corner. A ring round the rectangle meets it only when
    // closed, since its area then covers it.
    const Case cases[] = {
        {"point inside", "5,5", false, true},
        {"point on the left edge", "0,5", false, false},
        {"point on the right edge", "10,5", false, false},
        {"point outside", "15,5", false, false},
        {"line across without a point inside", "-5,5 15,5", false, true},
        {"line passing by", "-5,12 15,12", false, false},
        {"line cutting a corner", "-2,3 3,-2", false, true},
        {"diagonal missing the corner", "-2,1 1,-2", false, false},
        {"line along the top edge", "-5,10 15,10", false, false},
        {"ring round the rectangle", "-5,-5 15,-5 15,15 -5,15", true, true},
        {"open line round the rectangle", "-5,-5 15,-5 15,15 -5,15", false, false},
        {"ring beside the rectangle", "12,0 20,0 20,10 12,10", true, false},
        {"ring touching the right side", "10,0 20,0 20,10 10,10", true, false},
        {"closing segment crossing", "-5,5 -5,20 15,20 15,5", true, true},
        {"second contour meets", "20,20 30,30|-5,5 15,5", false, true},
        {"no contour meets", "20,20 30,30|-5,-5 -1,-1", false, false},
        {"curve control point inside", "-5,5 5,5q 15,5", false, true},
    };
    for (const Case& c : cases)
    {
        const COutline path = MakeOutline(c.path, c.closed);
        EXPECT_EQ(path.MeetsRect(rect), c.meets) << c.name;
        EXPECT_EQ(COutline(rect).Intersects(path, &rect), c.meets) << c.name;
        if (path.ContourCount() == 1)
        {
            // XY gives the bare position, so a control point becomes an ordinary one here. The
            // curve case still meets, because its points lie on a line across the rectangle.
            std::vector<TPoint> points;
            for (size_t i = 0; i < path.ContourAt(0).PointCount(); i++)
                points.push_back(path.ContourAt(0).XY(i));
            EXPECT_EQ(TContour(points.data(), points.size(), c.closed).MeetsRect(rect), c.meets) << c.name;
        }
    }
    // An empty rectangle and an empty path meet nothing.
    EXPECT_FALSE(MakeOutline("5,5 6,6").MeetsRect(TRect(5, 5, 5, 10)));
    EXPECT_FALSE(COutline().MeetsRect(rect));
    // Over 64 contours the test goes contour by contour, with the same answer.
    COutline many;
    for (int i = 0; i < 70; i++)
        many.AppendContour(MakeContour(std::to_string(20 + i) + ",20 " + std::to_string(25 + i) + ",25"));
    EXPECT_FALSE(many.MeetsRect(rect));
    // The contour that meets is appended last, so a loop over the contours has to reach the end to
    // find it.
    many.AppendContour(MakeContour("-5,5 15,5"));
    EXPECT_TRUE(many.MeetsRect(rect));
}

} // namespace
} // namespace Galdrimon
