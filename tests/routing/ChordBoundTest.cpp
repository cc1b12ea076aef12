// The searches' lower bound of the way left: never above the distance on the WGS 84 ellipsoid
// (else a search could stop before its cheapest route), and within 1.5 % below it (else searches
// settle needlessly many nodes).
#include "routing/ChordBound.h"

#include "geometry/Geodesy.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

TEST(ChordBound, NeverAboveTheEllipsoidalDistanceAndCloseBelowIt)
{
    constexpr double KRadians = 0.017453292519943295;
    struct TCase
    {
        const char* what;
        double lon1, lat1, lon2, lat2;
    };
    const TCase cases[] = {
        {"north-south on the equator, where meridians curve most", 10, -0.2, 10, 0.2},
        {"north-south, 100 m, on the equator", 10, 0, 10, 0.0009},
        {"east-west on the equator", 10, 0, 10.3, 0},
        {"a rural extract's span", 11.45, 49.95, 11.75, 50.1},
        {"100 m at 50 degrees north", 11.5, 50, 11.5014, 50},
        {"50 km at 50 degrees north, diagonal", 11.5, 50, 12, 50.3},
        {"near the pole", 30, 89.5, 120, 89.7},
        {"southern hemisphere", -58.4, -34.6, -58.1, -34.9},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const double bound = ChordMetres(UnitVectorOf(c.lon1 * KRadians, c.lat1 * KRadians),
                                         UnitVectorOf(c.lon2 * KRadians, c.lat2 * KRadians));
        const double metres = GreatCircleDistance(c.lon1, c.lat1, c.lon2, c.lat2);
        EXPECT_LE(bound, metres);
        EXPECT_GE(bound, 0.985 * metres);
    }
    EXPECT_EQ(ChordMetres(UnitVectorOf(0.2, 0.9), UnitVectorOf(0.2, 0.9)), 0);
}

} // namespace
