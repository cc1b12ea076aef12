/*
 * Checks the default values, comparison, naming and limit handling of route profiles, without
 * reading or writing them. The built-in profiles are made from a type number and compared with
 * fixed values, while the naming cases start from the empty profile and set just the fields that
 * decide the name. Arrays are indexed by road type or gradient class, and the gradient mask uses
 * the same road type numbers as bit positions, so a renumbered enum shows up here as a wrong
 * value.
 */
#include "routing/RouteProfile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Galdrimon;

// The built-in profiles, pinned by their distinguishing values.
TEST(RouteProfile, BuiltInProfiles)
{
    struct TCase
    {
        int32_t type;
        const char* name;
        uint32_t accessFlags;
        int32_t turn, uTurn, crossTraffic, trafficLight;
        uint32_t gradientsApplyTo;
        double motorway, trunkBonus, unpaved, steps, up3, down3;
    } cases[] = {
        {0, "car", 0x900000, 4, 300, 12, 10, 0x3FF, 100, 20, 30, 0, -12, 0},
        {1, "walk", 0x20000000, 2, 0, 4, 5, 0xDF3FFC, 0, -2, 5, 2, -1.5, 1},
        {2, "cycle", 0x300000, 4, 2, 12, 10, 0x5F3FFC, 0, -6, 10, 1, -9, 6},
        {3, "hike", 0x20000000, 2, 0, 4, 5, 0xDF3FFC, 0, -2, 5, 2, -1.5, 1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TRouteProfile p(c.type);
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.vehicle.access_flags, c.accessFlags);
        EXPECT_EQ(p.turn_time, c.turn);
        EXPECT_EQ(p.u_turn_time, c.uTurn);
        EXPECT_EQ(p.cross_traffic_turn_time, c.crossTraffic);
        EXPECT_EQ(p.traffic_light_time, c.trafficLight);
        EXPECT_EQ(p.gradients_apply_to, c.gradientsApplyTo);
        EXPECT_EQ(p.speed[KRouteMotorway], c.motorway);
        EXPECT_EQ(p.bonus[KRouteTrunk], c.trunkBonus);
        EXPECT_EQ(p.speed[KRouteUnpavedRoad], c.unpaved);
        EXPECT_EQ(p.speed[KRouteSteps], c.steps);
        // The gradient classes begin with up0 at 0 and end with down3 at 7, so the indices 3 and 7
        // pick up3 and down3.
        EXPECT_EQ(p.gradient_speed[3], c.up3);
        EXPECT_EQ(p.gradient_speed[7], c.down3);
        for (int i = KRouteOtherRoadType0; i < KRouteRoadTypeCount; i++)
            EXPECT_EQ(p.speed[i], 0) << i;
        for (int j = 0; j < KRouteGradientClassCount; j++)
            EXPECT_EQ(p.gradient_bonus[j], 0) << j;
        for (uint32_t word : p.override_flags)
            EXPECT_EQ(word, 0u);
        EXPECT_FALSE(p.shortest);
        EXPECT_EQ(p.toll_penalty, 0);
    }
    // Type numbers outside the built-in 0 to 3 fall back to the car, here for 7 and for -1.
    EXPECT_EQ(TRouteProfile(7), TRouteProfile(TRouteProfile::KCar));
    EXPECT_EQ(TRouteProfile(-1), TRouteProfile());
}

TEST(RouteProfile, EmptyProfile)
{
    const TRouteProfile p = TRouteProfile::Empty();
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.vehicle.access_flags, 0x900000u);
    EXPECT_EQ(p.gradients_apply_to, 0xFFDF3FFFu);
    EXPECT_EQ(p.turn_time, 4);
    EXPECT_EQ(p.u_turn_time, 300);
    for (int i = 0; i < KRouteRoadTypeCount; i++)
        EXPECT_EQ(p.speed[i], 0);
    for (int j = 0; j < KRouteGradientClassCount; j++)
        EXPECT_EQ(p.gradient_speed[j], 0);
}

TEST(RouteProfile, EqualityComparesEveryField)
{
    const TRouteProfile car;
    TRouteProfile copy = car;
    EXPECT_EQ(copy, car);
    const TRouteProfile& self = copy;
    copy = self;
    EXPECT_EQ(copy, car);

    TRouteProfile other = car;
    other.override_flags[5] = 0x800000;
    EXPECT_NE(other, car);
    other = car;
    // Flips bit 0, the motorway's: one differing road type is enough to make two profiles unequal.
    other.gradients_apply_to ^= 1;
    EXPECT_NE(other, car);
    other = car;
    other.vehicle.hazmat = true;
    EXPECT_NE(other, car);
    other = car;
    other.name = "Car";
    EXPECT_NE(other, car);
    other = car;
    // NaN never equals itself, so a profile holding one is unequal even to itself. Speeds are
    // compared as numbers, not as bytes.
    other.speed[3] = std::nan("");
    EXPECT_NE(other, other);
}

// When several vehicle bits are set, one name wins: motorcycle over car, heavy goods over bus.
// 0x100000 is just the one-way bit and names no vehicle, so it gives other, as 0 does.
TEST(RouteProfile, NameAfterVehicle)
{
    struct TCase
    {
        uint32_t flags;
        double pathSpeed;
        const char* name;
    } cases[] = {
        {0x300000, 0, "cycle"},
        {KVehicleMotorcycle | KVehicleCar, 0, "motorcycle"},
        {0x900000, 0, "car"},
        {KVehicleHighOccupancy, 0, "hov"},
        {KVehicleLightGoods, 0, "lgv"},
        {KVehicleHeavyGoods | KVehicleBus, 0, "hgv"},
        {KVehicleBus, 0, "bus"},
        {KVehicleTaxi, 0, "taxi"},
        {KVehiclePedestrian, 5, "walk"}, // path and unclassified equal
        {KVehiclePedestrian, 5.5, "hike"},
        {KVehiclePedestrian, std::nan(""), "walk"},
        {KVehicleEmergency, 0, "emergency"},
        {0x100000, 0, "other"},
        {0, 0, "other"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TRouteProfile p = TRouteProfile::Empty();
        p.vehicle.access_flags = c.flags;
        p.speed[KRoutePath] = c.pathSpeed;
        // A pedestrian is named hike when the path speed is greater than this 5, and walk
        // otherwise: 5.5 gives hike, while 5 and NaN fail the comparison and give walk.
        p.speed[KRouteUnclassified] = 5;
        p.NameAfterVehicle();
        EXPECT_EQ(p.name, c.name);
    }
}

TEST(VehicleType, Normalize)
{
    TVehicleType v;
    // The top bit marks a vehicle with limits and follows from the limit fields: the height of -2
    // becomes 0, no limit is left, and 0x80800000 drops to 0x800000.
    v.access_flags = 0x80800000;
    v.height = -2;
    v.Normalize();
    EXPECT_EQ(v.access_flags, 0x800000u);
    EXPECT_EQ(v.height, 0);
    v.width = 2.5;
    v.Normalize();
    EXPECT_EQ(v.access_flags, 0x80800000u);
    // With the width gone, hazmat alone keeps the limits bit set.
    v.width = 0;
    v.hazmat = true;
    v.Normalize();
    EXPECT_EQ(v.access_flags, 0x80800000u);
}

TEST(RouteProfile, TypeNames)
{
    EXPECT_STREQ(RoadTypeName(0), "motorway");
    EXPECT_STREQ(RoadTypeName(12), "service_road");
    EXPECT_STREQ(RoadTypeName(31), "other_road_type_7");
    // The road types end at 31, so 32 is the first number out of range; it gives an empty string,
    // not a null pointer.
    EXPECT_STREQ(RoadTypeName(32), "");
    EXPECT_STREQ(GradientClassName(0), "up0");
    EXPECT_STREQ(GradientClassName(7), "down3");
}
