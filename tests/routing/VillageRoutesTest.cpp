// Car routes over a small village compiled by skelbor with every route-table kind
// (tests/data/route/village.osm): a start on a farm track, which the car profile uses only to
// leave or reach a point on it, and two "only straight on" restrictions from one road at one
// junction, which together name the exits allowed.
#include "EveryKindMaps.h"
#include "RouterKinds.h"
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "routing/Route.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

class VillageRoutes : public testing::Test
{
protected:
    // The map compiled once per kind.
    static void SetUpTestSuite()
    {
        s_maps = new CEveryKindMaps("village-routes", std::string(GALDRIMON_TEST_DATA) + "/route/village.osm");
    }
    static void TearDownTestSuite()
    {
        delete s_maps;
        s_maps = nullptr;
    }

    static std::unique_ptr<CRoute> Route(size_t kind, double lon1, double lat1, double lon2, double lat2,
                                         uint32_t& code)
    {
        return s_maps->Route(kind, lon1, lat1, lon2, lat2, code);
    }

    static bool Hierarchy(size_t kind) { return RouterKinds()[kind].route[0] == 'c'; }

    static CEveryKindMaps* s_maps;
};

CEveryKindMaps* VillageRoutes::s_maps = nullptr;

} // namespace

/*
From the barn at the end of the Feldweg, 645 m up the track from the Dorfstrasse, to the
Dorfstrasse's east end. The car profile gives tracks 30 km/h and a bonus of -30: the bonus
makes the track a road used only to leave or reach a point on it, but a route over it is
driven at 30 km/h, 77 s for the track, not the 2,322 s of the 1 km/h that its cost counts.
Every segment is its length at its road's speed, plus its turn.
*/
TEST_F(VillageRoutes, ARouteOverATrackIsTimedAtTheTracksSpeed)
{
    for (size_t kind = 0; kind < RouterKinds().size(); kind++)
    {
        SCOPED_TRACE(RouterKinds()[kind].name);
        uint32_t code = 0;
        const std::unique_ptr<CRoute> route = Route(kind, 11.6050, 50.0058, 11.6095, 50.0000, code);
        // The contraction hierarchies hold only the roads the car may use: they route a point
        // on the track from an open road near it, if any, and not over the track.
        if (Hierarchy(kind) && code == KErrorNoRoadsNearStartOfRoute)
            continue;
        ASSERT_EQ(code, 0u);
        double seconds = 0, trackMetres = 0;
        for (const auto& segment : route->Segments())
        {
            SCOPED_TRACE(segment->name.ToUtf8());
            const double speed = segment->name == "Feldweg" ? 30 : 40;
            EXPECT_NEAR(segment->time - segment->turntime, segment->distance / (speed / 3.6), 0.5);
            seconds += segment->time;
            trackMetres += segment->name == "Feldweg" ? segment->distance : 0;
        }
        EXPECT_NEAR(route->Time(), seconds, 0.01);
        if (!Hierarchy(kind))
        {
            EXPECT_NEAR(trackMetres, 645, 2);
            EXPECT_LT(route->Time(), 120);
        }
    }
}

/*
The one-way Ringstrasse arrives at node 20 with an "only straight on" restriction onto the
Nordgasse and another onto the Suedgasse. Together they allow both and ban the third exit,
the Ostweg. Each used to be rewritten into bans on every exit but its own, so that no exit was
left: every router answered 61 for the first two ends. The contraction hierarchies answered
61 for the third as well: their searches settled each junction once, and the one reached
first backwards from the Ostweg, along the banned exit, was not reached again from the
Nordgasse.
*/
TEST_F(VillageRoutes, TwoOnlyRestrictionsFromOneRoadAllowTheirExitsAndBanTheOthers)
{
    struct TCase
    {
        const char* what;
        double lon, lat;
        // The longest route allowed: straight on, or round the block.
        double metres;
    };
    const TCase cases[] = {
        {"onto the Nordgasse", 11.6200, 50.0020, 1100},
        {"onto the Suedgasse", 11.6200, 49.9980, 1100},
        {"onto the Ostweg, round the block", 11.6250, 50.0000, 2700},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (size_t kind = 0; kind < RouterKinds().size(); kind++)
        {
            SCOPED_TRACE(RouterKinds()[kind].name);
            uint32_t code = 0;
            const std::unique_ptr<CRoute> route = Route(kind, 11.6080, 50.0000, c.lon, c.lat, code);
            ASSERT_EQ(code, 0u);
            EXPECT_LT(route->Distance(), c.metres);
            // Never straight on onto the Ostweg (1,218 m).
            EXPECT_GT(route->Distance(), c.metres - 500);
        }
    }
}
