/*
 * Projects an outline from degrees to map units and back in place, checking that the coordinates
 * return to within rounding and that the point types and the closed flag survive.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/String.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"

namespace Galdrimon
{
namespace
{

TEST(OutlineProjection, RoundTripKeepsTypesAndFlags)
{
    const CProjection projection{CString(KDefaultWebMercatorParameters)};
    // Degrees are stored times 2^16 = 65536, so 7.42 becomes 486277.
    constexpr int32_t KShift = 16;
    COutline outline;
    CContour& contour = outline.AppendContour();
    contour.SetClosed(true);
    contour.Points() = {TOutlinePoint(int32_t(7.42 * 65536), int32_t(43.73 * 65536)),
                        TOutlinePoint(int32_t(7.43 * 65536), int32_t(43.74 * 65536), KQuadraticControlPoint),
                        TOutlinePoint(int32_t(-120.5 * 65536), int32_t(-33.9 * 65536))};
    // Both conversions overwrite the outline, so the comparison needs a copy taken first.
    const COutline original = outline;
    outline.ProjectFromDegrees(projection, KShift);
    // Map units of the default projection: metres times 2^unit shift; x grows with longitude.
    const TPointFP metres = projection.ForwardDegrees(TPointFP(7.42, 43.73));
    EXPECT_NEAR(outline.Contour(0).PointAt(0).x / projection.MapUnitsPerMetre(), metres.x, 1);
    outline.UnprojectToDegrees(projection, KShift);
    ASSERT_EQ(outline.ContourCount(), 1u);
    EXPECT_TRUE(outline.ContourAt(0).IsClosed());
    for (size_t i = 0; i < 3; i++)
    {
        const TOutlinePoint a = original.Contour(0).PointAt(i), b = outline.Contour(0).PointAt(i);
        EXPECT_EQ(a.type, b.type);
        // Coordinates are rounded to integers on the way, so 2 units, about 0.00003 degrees, are
        // allowed.
        EXPECT_NEAR(a.x, b.x, 2);
        EXPECT_NEAR(a.y, b.y, 2);
    }
}

} // namespace
} // namespace Galdrimon
