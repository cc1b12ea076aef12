// The lengths of the stretches a road is cut into.
#include "geometry/Contour.h"
#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/GreatCircleLength.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

COnCurveContour Road(int32_t x, int32_t y, int32_t dx, int32_t dy, int points)
{
    COnCurveContour contour;
    for (int k = 0; k < points; k++)
        contour.Points().push_back(TPoint(x + k * dx + (k % 3) * 17, y + k * dy - (k % 2) * 29));
    return contour;
}

// A database in Web Mercator metres.
struct TMercatorDataBase : CMemoryMapDataBase
{
    TMercatorDataBase()
    {
        SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    }
};

} // namespace

// A stretch that starts where the one before ended takes that point's values: the lengths
// must be those of each stretch measured alone, to the bit, and a stretch of another road
// at the same point number must not take them.
TEST(GreatCircleLengths, ChainedStretchesMeasureAsAlone)
{
    TMercatorDataBase database;
    const COnCurveContour a = Road(1220000, 6110000, 40, 30, 9);
    const COnCurveContour b = Road(-4350000, -1520000, -25, 61, 9);
    struct TStretch
    {
        const COnCurveContour* contour;
        uint32_t road;
        size_t first, last;
    };
    const TStretch stretches[] = {{&a, 0, 0, 1}, {&a, 0, 1, 2}, {&a, 0, 2, 5}, {&b, 1, 5, 6}, {&b, 1, 6, 8},
                                  {&a, 0, 8, 8}, {&a, 0, 6, 7}, {&b, 1, 7, 8}, {&a, 0, 0, 8}};
    CGreatCircleLengths chained(database);
    double total = 0;
    for (const TStretch& s : stretches)
    {
        SCOPED_TRACE(testing::Message() << s.road << ": " << s.first << ".." << s.last);
        const TContour contour = s.contour->ContourAt(0);
        const double length = chained.Stretch(contour, s.road, s.first, s.last);
        EXPECT_EQ(length, CGreatCircleLengths(database).Stretch(contour, s.road, s.first, s.last));
        if (s.last == s.first)
            EXPECT_EQ(length, 0);
        else
            EXPECT_GT(length, 0);
        total += length;
    }
    EXPECT_GT(total, 0);
}

// One degree of latitude on the sphere of radius 6378137 m.
TEST(GreatCircleLengths, DegreeOfLatitude)
{
    TMercatorDataBase database;
    const TPointFP south = database.MapPointToDegrees(TPoint(0, 0));
    COnCurveContour contour;
    contour.Points().push_back(TPoint(0, 0));
    int32_t y = 0;
    // The map unit northwards whose latitude is nearest one degree.
    for (int32_t step = 1 << 20; step > 0; step /= 2)
        if (database.MapPointToDegrees(TPoint(0, y + step)).y - south.y <= 1)
            y += step;
    contour.Points().push_back(TPoint(0, y));
    const double degree = database.MapPointToDegrees(TPoint(0, y)).y - south.y;
    EXPECT_NEAR(CGreatCircleLengths(database).Stretch(contour.ContourAt(0), 0, 0, 1), 6378137 * degree * 3.14159265358979 / 180,
                0.01);
}
