#include "graphics/ColorGraphicsContext.h"
#include "graphics/PerspectiveGraphicsContext.h"
#include "geometry/Contour.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Galdrimon;

namespace
{

// A 200 x 200 target seen from 200 pixels above the surface point (100, 100), looking
// toward smaller y at the declination given (90 straight down).
TPerspectiveView View(double declination, double azimuth = 0)
{
    TPerspectiveView v;
    v.eyeX = 100;
    v.eyeY = 100;
    v.eyeZ = 200;
    v.azimuth = azimuth;
    v.declination = declination;
    v.fieldOfView = 60;
    v.viewportMaxX = 200;
    v.viewportMaxY = 200;
    return v;
}

bool SameMatrix(const TTransform3D& a, const TTransform3D& b)
{
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

// A closed rectangle in 1/64 pixel of the surface.
CContour Rectangle(double x0, double y0, double x1, double y1)
{
    CContour c;
    for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
        c.AppendPoint(TOutlinePoint(int32_t(x * 64), int32_t(y * 64)));
    c.SetClosed(true);
    return c;
}

size_t Painted(const CBitmap& bitmap)
{
    size_t n = 0;
    for (int32_t y = 0; y < bitmap.Height(); y++)
        for (int32_t x = 0; x < bitmap.Width(); x++)
            n += bitmap.Row(y)[x * 4] != 0;
    return n;
}

} // namespace

TEST(PerspectiveGraphicsContext, AnglesAreClamped)
{
    struct TCase
    {
        double azimuth, declination, sameAzimuth, sameDeclination;
    };
    for (const TCase c : {TCase{400, 30, 360, 30}, TCase{-20, 30, 0, 30}, TCase{45, -100, 45, -90},
                          TCase{45, 120, 45, 90}})
    {
        SCOPED_TRACE(std::to_string(c.azimuth) + " " + std::to_string(c.declination));
        TPerspectiveTransform a, b;
        a.Set(View(c.declination, c.azimuth));
        b.Set(View(c.sameDeclination, c.sameAzimuth));
        EXPECT_TRUE(SameMatrix(a.full, b.full));
        EXPECT_TRUE(SameMatrix(a.view, b.view));
    }
}

TEST(PerspectiveGraphicsContext, ProjectionAndItsInverse)
{
    C32BitColorBitmapGraphicsContext target(nullptr, 200, 200);
    // Straight down, the eye's foot point is the display centre.
    CPerspectiveGraphicsContext down(target, View(90));
    TPointFP centre(100, 100);
    ASSERT_EQ(down.TransformPoint(centre, 0), 0);
    EXPECT_NEAR(centre.x, 100, 1e-9);
    EXPECT_NEAR(centre.y, 100, 1e-9);

    CPerspectiveGraphicsContext tilted(target, View(45, 30));
    for (const TPointFP p : {TPointFP(100, 100), TPointFP(-250.5, 17.25), TPointFP(130, -400), TPointFP(0, 0)})
    {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        TPointFP q = p;
        ASSERT_EQ(tilted.TransformPoint(q, 0), 0);
        tilted.InverseTransformPoint(q, 0);
        EXPECT_NEAR(q.x, p.x, 1e-6);
        EXPECT_NEAR(q.y, p.y, 1e-6);
        // The same in 1/64 pixel, to the rounding of whole 64ths.
        TPoint r(int32_t(p.x * 64), int32_t(p.y * 64));
        ASSERT_EQ(tilted.TransformRounded(r, 6), 0);
        TPointFP back(r.x, r.y);
        tilted.InverseTransformPoint(back, 6);
        EXPECT_NEAR(back.x / 64, p.x, 0.05);
        EXPECT_NEAR(back.y / 64, p.y, 0.05);
    }

    // Switched off, points pass unchanged and the context still says it is a perspective.
    EXPECT_TRUE(tilted.SetPerspective(false));
    TPointFP same(12.5, -3);
    EXPECT_EQ(tilted.TransformPoint(same, 0), 0);
    EXPECT_EQ(same, TPointFP(12.5, -3));
    EXPECT_TRUE(tilted.IsPerspective());
    EXPECT_FALSE(tilted.SetPerspective(true));
}

TEST(PerspectiveGraphicsContext, ShapesBehindTheEye)
{
    C32BitColorBitmapGraphicsContext target(nullptr, 200, 200);
    // Low over the surface: what lies beyond y = 100 + a little is behind the eye.
    CPerspectiveGraphicsContext view(target, View(10));
    view.SetColor(TColor(0xFF0000FF));
    TPointFP behind(100, 300);
    EXPECT_EQ(view.TransformPoint(behind, 0), 5);

    // Wholly behind: nothing drawn, no error.
    EXPECT_EQ(view.FillPath(Rectangle(50, 300, 150, 400)), 0);
    EXPECT_EQ(Painted(*target.Bitmap()), 0u);

    // A corner behind: a rectangle is refused.
    EXPECT_EQ(view.FillRect(TRect(50, -300, 150, 300)), 5);
    EXPECT_EQ(Painted(*target.Bitmap()), 0u);

    // A bitmap anchored behind is skipped without error.
    CBitmap bitmap(KBitmapTypeColor32Bit, 4, 4);
    std::memset(bitmap.Row(0), 0xFF, size_t(bitmap.RowBytes()) * 4);
    EXPECT_EQ(view.DrawBitmap(bitmap, TPoint(100, 300)), 0);
    EXPECT_EQ(Painted(*target.Bitmap()), 0u);

    // Partly behind: the visible part is drawn, the same as the part cut off by hand.
    EXPECT_EQ(view.FillPath(Rectangle(50, -2000, 150, 400)), 0);
    const size_t part = Painted(*target.Bitmap());
    EXPECT_GT(part, 100u);
    C32BitColorBitmapGraphicsContext other(nullptr, 200, 200);
    CPerspectiveGraphicsContext second(other, View(10));
    second.SetColor(TColor(0xFF0000FF));
    const TRect visible = second.Bounds();
    EXPECT_EQ(second.FillPath(Rectangle(50, -2000, 150, visible.maxY)), 0);
    EXPECT_NEAR(double(Painted(*other.Bitmap())), double(part), part * 0.02 + 4);
}
