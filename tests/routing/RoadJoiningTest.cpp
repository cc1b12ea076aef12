#include "routing/RoadJoining.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace Galdrimon;

namespace
{

struct TRoad
{
    double distance;
    bool closed;
    bool island;
};

// The road JoinedRoad picks among roads, where the nearest is the last of the smallest distance;
// with next, that of the point's switch (noting in it whether another is as near).
size_t Joined(const std::vector<TRoad>& roads, TNextRoads* next = nullptr)
{
    const auto nearest = [&](bool allowClosed, const std::vector<size_t>& excluded)
    {
        size_t chosen = SIZE_MAX;
        for (size_t i = 0; i < roads.size(); i++)
            if ((allowClosed || !roads[i].closed) && std::find(excluded.begin(), excluded.end(), i) == excluded.end() &&
                (chosen == SIZE_MAX || roads[i].distance <= roads[chosen].distance))
                chosen = i;
        return chosen;
    };
    return JoinedRoad(
        nearest, [&](size_t i) { return roads[i].distance; }, [&](size_t i) { return roads[i].closed; },
        [&](size_t i)
        {
            EXPECT_FALSE(roads[i].closed) << "only open roads are asked about islands";
            return roads[i].island;
        },
        next, false, roads.size());
}

// Roads near a point and the one expected (SIZE_MAX: none).
struct TCase
{
    const char* what;
    std::vector<TRoad> roads;
    size_t expected;
};

} // namespace

TEST(RoadJoining, NearestOpenRoadUnlessOnAnIsland)
{
    const TCase cases[] = {
        {"no road", {}, SIZE_MAX},
        {"an open road farther than a closed one", {{5, true, false}, {40, false, false}}, 1},
        {"only closed roads", {{50, true, false}, {20, true, false}}, 1},
        {"the open road on an island, a closed road nearer", {{30, false, true}, {3, true, false}}, 1},
        {"the open road on an island, a closed road farther", {{3, false, true}, {30, true, false}}, 0},
        // A point 4 mm from a tunnel closed to walkers, 1.7 m from a footway joined to nothing
        // and 3.2 m from the open tunnel above: the island counts as none.
        {"a closed road nearer than the island's, an open road off it within reach",
         {{1.7, false, true}, {0.004, true, false}, {3.2, false, false}},
         2},
        // The quay of a harbour, whose open road reaches the others only over a private one:
        // both end at the point. The island's road came first or last by the order of reading.
        {"the island's road and a closed road equally near", {{0, true, false}, {0, false, true}}, 0},
        {"a closed road and the island's road equally near", {{0, false, true}, {0, true, false}}, 1},
        {"an island's roads and nothing else", {{8, false, true}, {4, false, true}}, 1},
        // A point where a tunnel closed to walkers begins at a roundabout of a small island in
        // the tunnel: the roundabout's two pieces that meet there and the tunnel all end at it.
        {"a closed road and two pieces of the island's road equally near",
         {{0, true, false}, {0, false, true}, {0, false, true}},
         0},
        {"an open road off the island as near as the island's", {{0, false, false}, {0, false, true}}, 0},
        // A few centimetres, which whole map units may put either way, make no difference.
        {"a closed road 3 cm farther than the island's road", {{0.02, false, true}, {0.05, true, false}}, 1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Joined(c.roads), c.expected);
    }
}

// The next road near a point, tried where the road it joins leaves no route: the road the rule
// picks with that one set aside, where it passes as near within a few centimetres.
TEST(RoadJoining, NextRoadIsTheRuleAmongTheOthersAsNear)
{
    const TCase cases[] = {
        {"a bridge and the road below", {{0.023, false, false}, {0.005, false, false}}, 0},
        {"both a little off the road", {{3.02, false, false}, {3, false, false}}, 0},
        {"a road under a tunnel 2 m off", {{2, false, false}, {0.001, false, false}}, SIZE_MAX},
        {"one road only", {{0, false, false}}, SIZE_MAX},
        {"an open road before a nearer closed one", {{0.01, true, false}, {0.04, false, false}, {0, false, false}}, 1},
        {"only a closed road beside the open one", {{0.01, true, false}, {0, false, false}}, SIZE_MAX},
        {"closed roads alone", {{0.01, true, false}, {0, true, false}}, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The first search notes the other road as near wherever the retry would join it.
        TNextRoads first;
        EXPECT_NE(Joined(c.roads, &first), SIZE_MAX);
        EXPECT_EQ(first.asNear[1], c.expected != SIZE_MAX);
        TNextRoads retry{false, true};
        EXPECT_EQ(Joined(c.roads, &retry), c.expected);
    }
}
