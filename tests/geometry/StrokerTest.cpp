/*
 * Checks the outlines made by widening open, closed and curved paths. Each test builds a path,
 * strokes it into an envelope and inspects the contours there by text, bounds, point count or
 * area. Path coordinates have 64 steps per unit of stroke width, so width 2 moves each side out by
 * 64. Each stroke call replaces what the envelope held, which lets one envelope serve several
 * calls in a test.
 */
#include <gtest/gtest.h>

#include "geometry/Stroker.h"
#include "geometry/Contour.h"

#include <cmath>

namespace Galdrimon
{
namespace
{

// Points are written as "x,y" separated by spaces, with the type appended only when it is not
// zero, so plain points stay short in the expected strings.
std::string Text(const MContour& contour)
{
    std::string text;
    for (size_t i = 0; i < contour.PointCount(); i++)
    {
        const TOutlinePoint p = contour.PointAt(i);
        text += (i ? " " : "") + std::to_string(p.x) + "," + std::to_string(p.y);
        if (p.type)
            text += "," + std::to_string(p.type);
    }
    return text;
}

// A closed path is marked by the flag alone; the first point is not repeated at the end.
CContour Line(std::initializer_list<TPoint> points, bool closed)
{
    CContour contour;
    for (const TPoint& p : points)
        contour.AppendPoint(TOutlinePoint(p));
    contour.SetClosed(closed);
    return contour;
}

TEST(Stroker, ButtCapsGiveClosedRectangle)
{
    CEnvelope envelope;
    StrokePath(envelope, Line({{0, 0}, {640, 0}}, false), TStrokeParameters{2, KStrokeCapButt, KStrokeJoinRound, 2});
    ASSERT_EQ(envelope.ContourCount(), 1u);
    EXPECT_TRUE(envelope.ContourAt(0).IsClosed());
    // Butt caps stop exactly at x = 0 and x = 640. The outline runs along one side, returns along
    // the other and ends by repeating its first point.
    EXPECT_EQ(Text(envelope.ContourAt(0)), "0,64 640,64 640,-64 0,-64 0,64");
}

TEST(Stroker, SquareAndRoundCaps)
{
    CEnvelope envelope;
    // A square cap extends the line by the half-width at each end: 0 - 64 and 640 + 64.
    StrokePath(envelope, Line({{0, 0}, {640, 0}}, false), TStrokeParameters{2, KStrokeCapSquare, KStrokeJoinRound, 2});
    EXPECT_EQ(envelope.Bounds(), TRect(-64, -64, 704, 64));
    StrokePath(envelope, Line({{0, 0}, {640, 0}}, false), TStrokeParameters{2, KStrokeCapRound, KStrokeJoinRound, 2});
    EXPECT_EQ(envelope.Bounds(), TRect(-64, -64, 704, 64));
    // Round caps reach the same bounds as square ones, so the point count is what tells them
    // apart.
    EXPECT_EQ(envelope.ContourAt(0).PointCount(), 2u + 6 + 6 + 1);
}

TEST(Stroker, WithPathStyleGivesTwoSides)
{
    CEnvelope envelope;
    StrokeContourSides(envelope, Line({{0, 0}, {640, 0}, {640, 640}}, false), 2);
    ASSERT_EQ(envelope.ContourCount(), 2u);
    // The right side (y down) turns inward at the corner; the left goes round it.
    EXPECT_EQ(Text(envelope.ContourAt(0)), "0,64 576,64 576,640");
    // The left side runs backwards, from the end of the path to its start.
    const TContour left = envelope.ContourAt(1);
    EXPECT_EQ(left.PointAt(0), TOutlinePoint(704, 640));
    EXPECT_EQ(left.PointAt(left.PointCount() - 1), TOutlinePoint(0, -64));

    // A closed square: two rings.
    StrokeContourSides(envelope, Line({{0, 0}, {640, 0}, {640, 640}, {0, 640}}, true), 2);
    ASSERT_EQ(envelope.ContourCount(), 2u);
    EXPECT_TRUE(envelope.ContourAt(0).IsClosed());
    // Contour 0 is the inner ring, shrunk by 64 on each side, and contour 1 the outer one.
    EXPECT_EQ(envelope.ContourAt(0).Bounds(), TRect(64, 64, 576, 576));
    EXPECT_EQ(envelope.ContourAt(1).Bounds(), TRect(-64, -64, 704, 704));

    // Nothing to stroke.
    StrokeContourSides(envelope, Line({{5, 5}}, false), 2);
    EXPECT_EQ(envelope.ContourCount(), 0u);
}

TEST(Stroker, MiterJoins)
{
    CEnvelope envelope;
    // A right angle keeps its sharp corner under miter limit 2 (ratio about 1.41).
    StrokePath(envelope, Line({{0, 0}, {640, 0}, {640, 640}}, false),
               TStrokeParameters{2, KStrokeCapButt, KStrokeJoinMiter, 2});
    EXPECT_EQ(envelope.Bounds(), TRect(0, -64, 704, 640));
    // A round join would give the same bounds, so the sharp corner itself, at (640 + 64, 0 - 64),
    // is looked for.
    bool corner = false;
    const TContour outline = envelope.ContourAt(0);
    for (size_t i = 0; i < outline.PointCount(); i++)
        corner = corner || outline.PointAt(i) == TOutlinePoint(704, -64);
    EXPECT_TRUE(corner);

    // A 10-degree corner would reach about 11.5 half-widths (734 units) out: the miter is
    // cut at twice the half-width from the vertex, its corners a little beyond that.
    const double angle = 10 * 3.141592653589793 / 180;
    // The path turns back on itself to about (10, 111), leaving a narrow spike at x = 640.
    const TPoint back(RoundToInt32(640 - 640 * std::cos(angle)), RoundToInt32(640 * std::sin(angle)));
    StrokePath(envelope, Line({{0, 0}, {640, 0}, back}, false), TStrokeParameters{2, KStrokeCapButt, KStrokeJoinMiter, 2});
    // The allowed range is two to three half-widths past the vertex; an uncut miter would reach
    // about x = 1371.
    EXPECT_LE(envelope.Bounds().maxX, 640 + 192);
    EXPECT_GE(envelope.Bounds().maxX, 640 + 128);
}

TEST(Stroker, ClosedSquareGivesTwoOppositeRings)
{
    CEnvelope envelope;
    StrokePath(envelope, Line({{0, 0}, {640, 0}, {640, 640}, {0, 640}}, true),
               TStrokeParameters{2, KStrokeCapButt, KStrokeJoinMiter, 2});
    ASSERT_EQ(envelope.ContourCount(), 2u);
    const double a = envelope.ContourAt(0).Area(), b = envelope.ContourAt(1).Area();
    // Area is signed, so a negative product means that the rings run in opposite directions. A
    // nonzero winding fill then leaves the middle empty.
    EXPECT_LT(a * b, 0);
    EXPECT_EQ(envelope.Bounds(), TRect(-64, -64, 704, 704));
}

TEST(Stroker, CurvesStayCurves)
{
    CContour curve;
    // The middle point is a control point, so the path is one quadratic curve. Its offset side
    // must still contain control points instead of being flattened to lines.
    curve.Points() = {TOutlinePoint(0, 0), TOutlinePoint(320, 320, KQuadraticControlPoint), TOutlinePoint(640, 0)};
    CEnvelope envelope;
    StrokeContourSides(envelope, curve, 2);
    ASSERT_EQ(envelope.ContourCount(), 2u);
    bool control = false;
    const TContour side = envelope.ContourAt(0);
    for (size_t i = 0; i < side.PointCount(); i++)
        control = control || side.PointAt(i).type == KQuadraticControlPoint;
    EXPECT_TRUE(control);
}

TEST(Stroker, RoundJoinQuarterTurnUsesIntegerForm)
{
    CContour join;
    // A quarter turn becomes one cubic: the start, two control points set J along the tangents,
    // and the end.
    TStroker::AppendRoundJoin(join, TPoint(0, 0), TPoint(1024, 0), TPoint(0, 1024), 0, true);
    // J = trunc(0.5523 x 1024 + 0.5) = 566.
    EXPECT_EQ(Text(join), "1024,0 1024,566,2 566,1024,2 0,1024");
    // The join is appended to the contour, so the earlier points must be cleared before counting.
    join.Points().clear();
    // Almost a half turn is too much for one quarter arc, so six points are expected instead of
    // four.
    TStroker::AppendRoundJoin(join, TPoint(0, 0), TPoint(640, 0), TPoint(-640, 1), 0, false);
    EXPECT_EQ(join.PointCount(), 6u);
}

} // namespace
} // namespace Galdrimon
