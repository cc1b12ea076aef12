#include "routing/Junction.h"

#include "geometry/Path.h"
#include "routing/CompiledProfile.h"
#include "routing/VehicleType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Galdrimon;

namespace
{

constexpr double KDeg = std::numbers::pi / 180;

TCompiledProfile Car(bool shortest = false)
{
    TRouteProfile profile;
    profile.shortest = shortest;
    TCompiledProfile compiled;
    compiled.Compile(profile, nullptr, false, nullptr);
    return compiled;
}

// A junction at the origin: the arrival way leaves toward inDegrees, the departure way
// toward outDegrees.
TJunction Junction(double inDegrees, uint32_t inFlags, double outDegrees, uint32_t outFlags,
                   std::vector<TJunctionWay> others = {}, bool light = false, const TCompiledProfile& p = Car())
{
    std::vector<TJunctionWay> ways{{inDegrees * KDeg, inFlags, 0}, {outDegrees * KDeg, outFlags, 0}};
    ways.insert(ways.end(), others.begin(), others.end());
    TJunction j;
    j.Build(ways, 0, 1, p, nullptr, light);
    return j;
}

} // namespace

TEST(Junction, CostsOfTurns)
{
    const TCompiledProfile car = Car();
    const uint32_t turn = uint32_t(car.turn_cost);
    const uint32_t light = uint32_t(car.traffic_light_cost);
    // No other way: no real junction, so no cost.
    TJunction lone = Junction(180, 10, 90, 10);
    EXPECT_EQ(lone.choices, 1);
    EXPECT_EQ(lone.lowest_other_type, 32u);
    EXPECT_EQ(lone.turn_cost, 0u);
    EXPECT_EQ(lone.turn_time, 0u);

    // A U-turn on a motorway carriageway at a junction with a two-way road.
    TJunction motorway = Junction(0, 0x100, 0, 0x100, {{90 * KDeg, 10, 0}});
    EXPECT_TRUE(motorway.TurnFlags() & KTurnMotorwayUTurn);
    EXPECT_GE(motorway.turn_cost, KMotorwayUTurnCost);
    TJunction motorwayAlone = Junction(0, 0x100, 0, 0x100);
    EXPECT_FALSE(motorwayAlone.TurnFlags() & KTurnMotorwayUTurn);

    // A light costs the larger of turn and light, and the U-turn is not looked at.
    TJunction uturnAtLight = Junction(0, 10, 0, 10, {{90 * KDeg, 10, 0}}, true);
    EXPECT_TRUE(uturnAtLight.TurnFlags() & KTurnUTurn);
    EXPECT_EQ(uturnAtLight.turn_cost, std::max(turn, light));
    EXPECT_EQ(uturnAtLight.turn_time, std::max(turn, light) / KCostPerSecond);

    // A straight crossing of residential roads is minor but significant: the turn cost.
    TJunction crossing = Junction(180, 10, 0, 10, {{90 * KDeg, 10, 0}, {-90 * KDeg, 10, 0}});
    EXPECT_EQ(crossing.choices, 3);
    EXPECT_EQ(crossing.left_ways, 1);
    EXPECT_EQ(crossing.right_ways, 1);
    EXPECT_EQ(crossing.TurnFlags() & (KTurnCrossingTraffic | KTurnGentle | KTurnSignificant),
              KTurnGentle | KTurnSignificant);
    EXPECT_EQ(crossing.turn_cost, turn);

    // Shortest mode: no cost but the time stays.
    TJunction shortest = Junction(180, 10, 90, 10, {{0, 10, 0}}, false, Car(true));
    EXPECT_EQ(shortest.turn_cost, 0u);
    EXPECT_EQ(shortest.turn_time, turn / KCostPerSecond);
    EXPECT_GT(shortest.turn_time, 0u);
}

TEST(Junction, AngleThresholds)
{
    struct TCase
    {
        double angle;
        uint8_t flags;
    } cases[] = {{67.5, 0}, {67.4, KTurnGentle}, {168.75, KTurnUTurn}, {168.7, 0}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.angle);
        TJunction j;
        j.angle = c.angle * KDeg;
        if (c.angle == 67.5)
            j.angle = 1.1780972450961724;
        if (c.angle == 168.75)
            j.angle = 2.945243112740431;
        EXPECT_EQ(j.TurnFlags() & (KTurnGentle | KTurnUTurn), c.flags);
    }
    // Exactly 135 degrees is no motorway U-turn.
    TJunction j;
    j.in_flags = 0x200;
    j.out_flags = 0x100;
    j.two_way_other = true;
    j.angle = 2.356194490192345;
    EXPECT_FALSE(j.TurnFlags() & KTurnMotorwayUTurn);
    j.angle = 2.36;
    EXPECT_TRUE(j.TurnFlags() & KTurnMotorwayUTurn);
}

TEST(Junction, BannedTurnOnlyForRestrictedVehicles)
{
    // Identifier 5: role 0 on the arrival way, role 2 on the departure way.
    const std::vector<std::vector<uint32_t>> lists{{5 << 3}, {(5 << 3) | 2}, {(5 << 3) | 4}};
    std::vector<TJunctionWay> ways{{0, 10, 1}, {90 * KDeg, 10, 2}, {180 * KDeg, 10, 3}};
    TCompiledProfile car = Car();
    TJunction j;
    j.Build(ways, 0, 1, car, &lists, false);
    EXPECT_TRUE(j.restricted);
    EXPECT_EQ(j.turn_cost, KImpassable);

    TRouteProfile walk(TRouteProfile::KWalk);
    TCompiledProfile walker;
    walker.Compile(walk, nullptr, false, nullptr);
    ASSERT_FALSE(walker.vehicle.access_flags & 0x5FE00000);
    j.Build(ways, 0, 1, walker, &lists, false);
    EXPECT_NE(j.turn_cost, KImpassable);

    // A role-4 value on the arrival way does not ban; no lists, no ban.
    j.Build(ways, 2, 1, car, &lists, false);
    EXPECT_FALSE(j.restricted);
    j.Build(ways, 0, 1, car, nullptr, false);
    EXPECT_FALSE(j.restricted);
}

TEST(Junction, CompactFormKeepsCostWithoutJunction)
{
    TCompiledProfile car = Car();
    EXPECT_EQ(TurnCostOnly(0, car), uint32_t(car.turn_cost));
    TCompiledProfile shortest = Car(true);
    EXPECT_EQ(TurnCostOnly(KTurnRealJunction, shortest), uint32_t(shortest.turn_cost));
}

TEST(Junction, EndDirections)
{
    const TPoint points[] = {{0, 0}, {1, 0}, {20, 0}, {20, 20}};
    TContour line(points, 4, false);
    double s, e;
    EndDirections(line, 0, 4, 100, false, s, e);
    EXPECT_DOUBLE_EQ(s, 0);
    EXPECT_DOUBLE_EQ(e, std::numbers::pi / 2);
    EndDirections(line, 0, 4, 100, true, s, e);
    EXPECT_DOUBLE_EQ(s, -std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(e, std::numbers::pi);
    EndDirections(line, 0, 1, 100, false, s, e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 0);
}

/*
A vehicle with a heading on a road turns round, by the junction rule, only where the road's
direction over the reach from its position meets its way of travel at 168.75 degrees or more.
The road below runs east from the point at (0, 0) and, the other way, 4 units west before it
bends: measured over 10 units it leaves the point west-south-west on a straight road and
south-south-west where it bends back.
*/
TEST(Junction, TurningRoundFromAHeading)
{
    struct TCase
    {
        const char* what;
        TPoint heading;
        // The road's point 14 units from the point's segment, on its far side.
        TPoint far;
        bool westTurnsRound, eastTurnsRound;
    };
    const TCase cases[] = {
        {"east along a straight road", {100, 0}, {-14, 0}, true, false},
        {"east, 30 degrees off the road", {87, 50}, {-14, 0}, true, false},
        {"west along a straight road", {-100, 0}, {-14, 0}, false, true},
        {"east where the road behind bends back", {100, 0}, {-4, -14}, false, false},
        {"north, across the road", {0, 100}, {-14, 0}, false, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<TPoint> road{c.far, {-4, 0}, {0, 0}, {20, 0}};
        double tx = 0, ty = 0;
        TravelAlongRoad(c.heading.x, c.heading.y, 20, 0, tx, ty);
        const double travel = std::atan2(ty, tx);
        // The point lies on the segment from point 2 to point 3.
        EXPECT_EQ(TurnsRound(travel, DirectionAlongLine(road, 2, {0, 0}, false, 10)), c.westTurnsRound);
        EXPECT_EQ(TurnsRound(travel, DirectionAlongLine(road, 2, {0, 0}, true, 10)), c.eastTurnsRound);
    }
    // Within 45 degrees of the road the way of travel is the road's; otherwise the heading's.
    double tx = 0, ty = 0;
    TravelAlongRoad(87, 50, 20, 0, tx, ty);
    EXPECT_EQ(ty, 0);
    TravelAlongRoad(-50, 87, 20, 0, tx, ty);
    EXPECT_EQ(tx, -50);
    EXPECT_EQ(ty, 87);
    // No length that way: direction 0.
    EXPECT_EQ(DirectionAlongLine({{0, 0}, {5, 0}}, 0, {0, 0}, false, 10), 0);
}
