/*
 * Checks conversions to and from a geometry that holds floating-point contours, one coordinate
 * type and one closed flag. Geometries are built from nothing, from a rectangle, from an integer
 * outline and from a map object, and some are turned back into outlines. The way back narrows
 * doubles to 32-bit integers, so it has a table of rounded and refused values, each row run once
 * on x and once on y.
 */
#include "geometry/Outline.h"
#include "mapdata/ContourMapObject.h"
#include "mapdata/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Galdrimon
{
namespace
{

TEST(Geometry, DefaultAndRectangle)
{
    const TGeometry empty;
    ASSERT_EQ(empty.Contours().size(), 1u);
    EXPECT_TRUE(empty.Contours()[0].empty());
    EXPECT_EQ(empty.CoordType(), KCoordTypeMap);
    EXPECT_FALSE(empty.IsClosed());
    const COutline outline = empty.ToOutline();
    ASSERT_EQ(outline.ContourCount(), 1u);
    EXPECT_EQ(outline.ContourAt(0).PointCount(), 0u);
    EXPECT_FALSE(outline.ContourAt(0).IsClosed());

    const TGeometry rect(TRectFP(0, 0, 10, 20), KCoordTypeMap);
    EXPECT_TRUE(rect.IsClosed());
    // The corners run from (0, 0) along y first, and the start is not repeated at the end: four
    // points stand for the ring and the closed flag supplies the last side.
    EXPECT_EQ(rect.Contours()[0], (TGeometry::TGeometryContour{{0, 0, 0}, {0, 20, 0}, {10, 20, 0}, {10, 0, 0}}));
}

TEST(Geometry, FromPathSkipsEmptyContours)
{
    COutline path;
    CContour& first = path.AppendContour();
    first.Points() = {TOutlinePoint(1, 2), TOutlinePoint(3, 4, KCubicControlPoint), TOutlinePoint(5, 6)};
    // This contour stays without points. The constructor drops it, so the contour of (7, 8) and
    // (9, 10) moves from index 2 to index 1.
    path.AppendContour();
    path.AppendContour().Points() = {TOutlinePoint(7, 8), TOutlinePoint(9, 10)};
    const TGeometry geometry(path, KCoordTypeDegrees, true);
    ASSERT_EQ(geometry.Contours().size(), 2u);
    EXPECT_EQ(geometry.Contours()[0].size(), 3u);
    EXPECT_EQ(geometry.Contours()[0][1], (TGeometryPoint{3, 4, KCubicControlPoint}));
    EXPECT_EQ(geometry.Contours()[1].size(), 2u);
    EXPECT_EQ(geometry.CoordType(), KCoordTypeDegrees);

    auto polygon = NewOnCurveMapObject(MakeLayerName("x"), KMapObjectPolygon, nullptr);
    polygon->AppendContour().Points() = {TPoint(1, 1)};
    const TGeometry fromObject(*polygon);
    EXPECT_TRUE(fromObject.IsClosed());
    EXPECT_EQ(fromObject.CoordType(), KCoordTypeMap);
}

TEST(Geometry, ToOutlineRoundsHalfAwayAndRejectsOverflow)
{
    // The range applies to the value before rounding: 2147483647.2 would round to the largest
    // int32_t and -2147483648.4 to the smallest, yet both are refused. Halves go away from zero,
    // so -2.5 gives -3 and not -2.
    struct
    {
        double value;
        int32_t expected; // when ok
        bool ok;
    } cases[] = {
        {2.5, 3, true},
        {-2.5, -3, true},
        {2.4999, 2, true},
        {2147483647.0, 2147483647, true},
        {2147483647.2, 0, false},
        {-2147483648.0, INT32_MIN, true},
        {-2147483648.4, 0, false},
        {std::nan(""), 0, false},
        {1e300, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        for (bool onX : {true, false})
        {
            TGeometry geometry;
            geometry.SetClosed(true);
            geometry.Contours()[0].push_back({onX ? c.value : 1.0, onX ? 1.0 : c.value, KQuadraticControlPoint});
            // Unlike the constructor from an outline, ToOutline keeps a contour without points,
            // and the closed flag reaches it too.
            geometry.Contours().emplace_back();
            if (!c.ok)
            {
                try
                {
                    (void)geometry.ToOutline();
                    ADD_FAILURE() << "no exception";
                }
                catch (TResult r)
                {
                    EXPECT_EQ(r.Code(), KErrorOverflow);
                }
                continue;
            }
            const COutline outline = geometry.ToOutline();
            ASSERT_EQ(outline.ContourCount(), 2u);
            EXPECT_TRUE(outline.ContourAt(1).IsClosed());
            const TOutlinePoint p = outline.ContourAt(0).PointAt(0);
            EXPECT_EQ(onX ? p.x : p.y, c.expected);
            EXPECT_EQ(p.type, KQuadraticControlPoint);
        }
    }
}

} // namespace
} // namespace Galdrimon
