// The line from a route point off the roads to the road it joins, timed alike by every router
// kind, tiled tables included: at the speed of that road (tests/data/route/joining_lines.osm).
#include "RouterKinds.h"
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "routing/Route.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

using namespace Galdrimon;
using namespace Galdrimon::Test;

/*
Both points 45 m off a road whose car speed is far from the 40 km/h of an unknown road type,
routed along it past a junction, or both beyond its end (a route of the two lines alone): every
kind reports A*'s length and, within 2 %, A*'s time, and drives each line at the road's speed.
The compact router timed every line at 40 km/h: on the motorway link (80 km/h) its route took
10 % longer than A*'s, on the service road (30 km/h) 4 % less.
*/
TEST(JoiningLineTime, EveryKindTimesALineAtItsRoadsSpeed)
{
    struct TCase
    {
        const char* road;
        // km/h of the road for a car.
        double speed;
        double lon1, lat1, lon2, lat2;
        // The route's and each line's metres.
        double metres, line;
    };
    const TCase cases[] = {
        {"service road", 30, 11.9970, 49.8996, 12.0030, 49.8996, 521, 45},
        {"motorway link", 80, 11.9970, 49.9024, 12.0030, 49.9024, 521, 45},
        // Both points beyond the service road's east end: a route of the two lines alone.
        {"two lines off the service road's end", 30, 12.0046, 49.9002, 12.0046, 49.8998, 98, 49},
    };
    const char* const kinds[] = {"a", "t", "tc", "c", "cs", "ct1", "tech", "tt1"};
    CTemporaryFolder folder("joining-line-time");
    const std::string osm = std::string(GALDRIMON_TEST_DATA) + "/route/joining_lines.osm";
    double astarMetres[std::size(cases)] = {}, astarSeconds[std::size(cases)] = {};
    for (const char* kind : kinds)
    {
        SCOPED_TRACE(kind);
        TOpenMaps maps(CompiledMaps(folder, kind, osm));
        const auto router = MakeRouterForTable(*maps.map, maps.list);
        for (size_t i = 0; i < std::size(cases); i++)
        {
            const TCase& c = cases[i];
            SCOPED_TRACE(c.road);
            std::unique_ptr<CRoute> route;
            const uint32_t code = RouteBetweenDegrees(*router, maps, c.lon1, c.lat1, c.lon2, c.lat2, route);
            ASSERT_EQ(code, 0u);
            ASSERT_TRUE(route);
            const double metres = route->Distance(), seconds = route->Time();
            if (kind == kinds[0])
            {
                astarMetres[i] = metres;
                astarSeconds[i] = seconds;
                EXPECT_NEAR(metres, c.metres, 5);
            }
            EXPECT_NEAR(metres, astarMetres[i], 0.01 * astarMetres[i] + 1);
            EXPECT_NEAR(seconds, astarSeconds[i], 0.02 * astarSeconds[i]);
            // The lines, first and last, driven at the road's speed (their turns aside).
            ASSERT_GE(route->Segments().size(), 2u);
            for (const auto* line : {route->Segments().front().get(), route->Segments().back().get()})
            {
                EXPECT_NEAR(line->distance, c.line, 1);
                EXPECT_NEAR(line->time - line->turntime, line->distance / (c.speed / 3.6), 0.1);
            }
        }
    }
}
