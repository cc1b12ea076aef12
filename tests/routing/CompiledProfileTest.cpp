#include "routing/CompiledProfile.h"

#include "routing/RouteFlags.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace Galdrimon;

namespace
{

TCompiledProfile Compile(const TRouteProfile& profile, bool useGradients = false,
                         std::shared_ptr<const std::vector<Router::TExtendedRoadType>> types = nullptr)
{
    TCompiledProfile compiled;
    compiled.Compile(profile, nullptr, useGradients, std::move(types));
    return compiled;
}

uint32_t MaxSpeedFlag(uint32_t kph) { return kph << KRouteFlagMaxSpeedShift; }

} // namespace

TEST(CompiledProfile, CostOf)
{
    struct TCase
    {
        double speed;
        int32_t cost;
    } cases[] = {{100, 20}, {130, 16}, {40, 51}, {20, 102}, {4096, 1}, {2048, 1}, {1, 2048},
                 {0.5, 2048}, {3.6, 569}, {4096.0 / 3, 2}, {2048.0 / 2.5, 3}};
    for (const TCase& c : cases)
        EXPECT_EQ(CostOf(c.speed), c.cost) << c.speed;
}

TEST(CompiledProfile, EmptyProfile)
{
    const TCompiledProfile empty;
    EXPECT_EQ(empty.serial_number, 0u);
    EXPECT_EQ(empty.vehicle.access_flags, 0x900000u);
    EXPECT_EQ(empty.minimum_cost, 1u);
    EXPECT_EQ(empty.toll_factor, 256);
    EXPECT_EQ(empty.cost_table[300].access_mask, 0x7FF00000u);
    EXPECT_EQ(empty.cost_table[300].bonus_factor, 256);
}

TEST(CompiledProfile, CarCosts)
{
    const TCompiledProfile car = Compile(TRouteProfile());
    EXPECT_NE(car.serial_number, 0u);
    EXPECT_EQ(car.mode, TCompiledProfile::KModeFastest);
    EXPECT_EQ(car.minimum_cost, 16u);
    EXPECT_EQ(car.turn_cost, 4 * 569);
    EXPECT_EQ(car.u_turn_cost, 300 * 569);
    EXPECT_EQ(car.traffic_light_cost, 10 * 569);
    const TRoadTypeCost& motorway = car.cost_table[KRouteMotorway];
    EXPECT_EQ(motorway.cost, 20);
    EXPECT_EQ(motorway.biased_cost, 16);
    EXPECT_EQ(motorway.bonus_factor, 333); // 130 / 100 x 256 = 332.8
    const TRoadTypeCost& residential = car.cost_table[KRouteResidential];
    EXPECT_EQ(residential.cost, 51);
    EXPECT_EQ(residential.biased_cost, 102);
    EXPECT_EQ(car.cost_table[KRouteFootway].cost, -1);
    EXPECT_EQ(car.cost_table[KRouteFootway].biased_cost, -1);
    // Without gradients every class costs the same; toll entries the same without a penalty.
    EXPECT_EQ(car.cost_table[3 * 32 + KRouteMotorway].cost, 20);
    EXPECT_EQ(car.cost_table[256 + KRouteMotorway].cost, 20);

    EXPECT_EQ(car.ArcCost(-1, KRouteMotorway, 100, false, true), 1600u);
    EXPECT_EQ(car.ArcCost(-1, KRouteFootway, 100, true, true), KImpassable);
    // Closed to cars: only where restricted arcs are allowed, at the unbiased cost.
    EXPECT_EQ(car.ArcCost(-1, KRouteResidential | KVehicleCar, 10, false, true), KImpassable);
    EXPECT_EQ(car.ArcCost(-1, KRouteResidential | KVehicleCar, 10, true, true), 510u);
    EXPECT_EQ(car.ArcCost(-1, KRouteResidential | KVehicleBicycle, 10, false, true), 1020u);
    // Against a one-way rule: never.
    EXPECT_EQ(car.ArcCost(-1, KRouteResidential | KRouteFlagWrongWay, 10, true, true), KImpassable);
    // A maximum speed of 30 on a 50 km/h road raises the cost per metre from 41 to 68.
    EXPECT_EQ(car.ArcCost(-1, KRouteSecondaryLink, 1, false, true), 41u);
    EXPECT_EQ(car.ArcCost(-1, KRouteSecondaryLink | MaxSpeedFlag(30), 1, false, true), 68u);
    // A maximum speed above the road's changes nothing; on a road with a bonus it is scaled.
    EXPECT_EQ(car.ArcCost(-1, KRouteSecondaryLink | MaxSpeedFlag(90), 1, false, true), 41u);
    EXPECT_EQ(car.ArcCost(-1, KRouteTertiary | MaxSpeedFlag(30), 1, false, true), 85u); // 30 x 205 / 256 = 24
    // The product saturates instead of wrapping.
    EXPECT_EQ(car.ArcCost(-1, KRouteResidential, 0xFFFFFFF, false, true), KImpassable);
}

TEST(CompiledProfile, SerialNumbersAreFresh)
{
    const TCompiledProfile a = Compile(TRouteProfile());
    const TCompiledProfile b = Compile(TRouteProfile());
    EXPECT_NE(a.serial_number, b.serial_number);
    TCompiledProfile empty;
    empty.SetDynamicRoutingInfo(nullptr);
    EXPECT_EQ(empty.serial_number, 0u);
}

// Profiles compiled on several threads at once get distinct serial numbers.
TEST(CompiledProfile, SerialNumbersAcrossThreads)
{
    constexpr int KThreads = 4;
    constexpr int KCompiles = 500;
    std::vector<std::vector<uint32_t>> serials(KThreads);
    std::vector<std::thread> threads;
    const TRouteProfile profile;
    for (int t = 0; t < KThreads; t++)
        threads.emplace_back([&, t] {
            TCompiledProfile compiled;
            for (int i = 0; i < KCompiles; i++)
            {
                compiled.Compile(profile, nullptr, false, nullptr);
                serials[t].push_back(compiled.serial_number);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<uint32_t> distinct;
    for (const auto& list : serials)
        distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), size_t(KThreads * KCompiles));
    EXPECT_EQ(distinct.count(0), 0u);
}

TEST(CompiledProfile, CancellingBonusAndGradients)
{
    TRouteProfile p = TRouteProfile::Empty();
    p.speed[KRouteTrack] = 30;
    p.bonus[KRouteTrack] = -30;
    p.speed[KRouteResidential] = 10;
    p.gradient_speed[3] = -12;
    p.gradient_bonus[1] = 5;
    p.gradients_apply_to = 1u << KRouteResidential;
    const TCompiledProfile c = Compile(p, true);
    const TRoadTypeCost& track = c.cost_table[KRouteTrack];
    // The track stays open, as dear as 1 km/h: a route takes it only where nothing else leads.
    EXPECT_EQ(track.cost, 2048);
    EXPECT_EQ(track.biased_cost, 2048);
    EXPECT_EQ(c.ArcCost(-1, KRouteTrack, 3, false, true), 3u * 2048);
    EXPECT_EQ(c.ArcCost(-1, KRouteTrack, 3, true, true), 3u * 2048);
    // Closed to cars (a path), it is usable only where restricted arcs are.
    EXPECT_EQ(c.ArcCost(-1, KRouteTrack | KVehicleCar, 3, false, true), KImpassable);
    EXPECT_EQ(c.ArcCost(-1, KRouteTrack | KVehicleCar, 3, true, true), 3u * 2048);
    // The bonus steers the choice only: a route over the track is timed at its 30 km/h.
    EXPECT_EQ(track.speed, 30);
    // Level residential is usable; up3 (10 - 12 km/h) is not.
    EXPECT_EQ(c.cost_table[KRouteResidential].cost, 205);
    EXPECT_EQ(c.cost_table[3 * 32 + KRouteResidential].cost, -1);
    EXPECT_EQ(c.cost_table[3 * 32 + KRouteResidential].speed, -2);
    // up1 carries the gradient bonus: 15 km/h when comparing.
    EXPECT_EQ(c.cost_table[1 * 32 + KRouteResidential].biased_cost, CostOf(15));
    // Without gradients the classes are level.
    EXPECT_EQ(Compile(p, false).cost_table[3 * 32 + KRouteResidential].cost, 205);
}

TEST(CompiledProfile, TollPenalty)
{
    TRouteProfile p;
    p.toll_penalty = 0.5;
    TCompiledProfile c = Compile(p);
    EXPECT_EQ(c.toll_factor, 128);
    EXPECT_EQ(c.cost_table[256 + KRouteSecondary].cost, CostOf(35));
    EXPECT_EQ(c.cost_table[256 + KRouteSecondary].speed, 70);
    // The biased speed of a toll entry is (c x speed + bonus) x c.
    EXPECT_EQ(c.cost_table[256 + KRouteMotorway].biased_cost, CostOf((50 + 30) * 0.5));
    // Routes are chosen by the biased cost, where the factor counts twice: 70 x 0.5 x 0.5.
    EXPECT_EQ(c.ArcCost(-1, KRouteSecondary | KRouteFlagToll, 10, false, true), 10u * CostOf(17.5));
    // A toll arc's maximum speed is scaled by the factor too: 20 x 128 / 256 = 10.
    EXPECT_EQ(c.ArcCost(-1, KRouteSecondary | KRouteFlagToll | MaxSpeedFlag(20), 1, false, true), 204u);

    p.toll_penalty = 1.5;
    c = Compile(p);
    EXPECT_EQ(c.toll_factor, 0);
    EXPECT_EQ(c.ArcCost(-1, KRouteSecondary | KRouteFlagToll, 10, true, true), KImpassable);

    p.toll_penalty = 0.5;
    p.shortest = true;
    EXPECT_EQ(Compile(p).toll_factor, 256);
}

TEST(CompiledProfile, Modes)
{
    TRouteProfile p;
    p.shortest = true;
    TCompiledProfile c = Compile(p);
    EXPECT_EQ(c.mode, TCompiledProfile::KModeShortest);
    EXPECT_EQ(c.minimum_cost, 1u);
    EXPECT_EQ(c.cost_table[KRouteResidential].biased_cost, 1);
    EXPECT_EQ(c.ArcCost(-1, KRouteResidential | MaxSpeedFlag(5), 77, false, true), 77u);
    EXPECT_EQ(c.ArcCost(-1, KRouteFootway, 77, true, true), KImpassable);

    p.shortest_by_time = true;
    c = Compile(p);
    EXPECT_EQ(c.mode, TCompiledProfile::KModeShortestByTime);
    EXPECT_EQ(c.cost_table[KRouteResidential].biased_cost, c.cost_table[KRouteResidential].cost);

    // A fastest profile's minimum cost stays at most 16 with no road faster than 128 km/h.
    TRouteProfile slow = TRouteProfile(TRouteProfile::KWalk);
    EXPECT_EQ(Compile(slow).minimum_cost, 16u);

    TRouteProfile turns;
    turns.turn_time = 0;
    turns.u_turn_time = -5;
    c = Compile(turns);
    EXPECT_EQ(c.turn_cost, 0);
    EXPECT_EQ(c.u_turn_cost, 0);
}

TEST(CompiledProfile, OverridesLiftRestrictions)
{
    TRouteProfile p;
    p.override_flags[KRouteResidential] = KVehicleCar | KVehicleObeysOneWay;
    const TCompiledProfile c = Compile(p);
    EXPECT_EQ(c.cost_table[KRouteResidential].access_mask, 0x7F700000u & ~uint32_t(KVehicleObeysOneWay));
    EXPECT_EQ(c.ArcCost(-1, KRouteResidential | KVehicleCar | KRouteFlagWrongWay, 1, false, true), 102u);
}

TEST(CompiledProfile, ExtendedTypeCosts)
{
    auto types = std::make_shared<std::vector<Router::TExtendedRoadType>>(6);
    (*types)[0].flags = KRouteResidential;
    (*types)[1].flags = KRouteResidential | KRouteFlagLimits;
    (*types)[1].height = 3;
    (*types)[2].flags = KRouteResidential | KRouteFlagLimits;
    (*types)[2].height = 5;
    (*types)[2].hazmat = true;
    (*types)[3].flags = KRouteResidential | KRouteFlagWrongWay;
    (*types)[4].flags = KRouteResidential | KVehicleCar;
    (*types)[5].flags = KRouteSecondaryLink | MaxSpeedFlag(30);
    TRouteProfile truck;
    truck.vehicle.height = 4;
    TCompiledProfile c = Compile(truck, false, types);
    ASSERT_EQ(c.extended_type_costs.size(), 6u);
    EXPECT_EQ(c.extended_type_costs[0].cost, 102);
    EXPECT_FALSE(c.extended_type_costs[0].restricted);
    EXPECT_EQ(c.extended_type_costs[1].cost, -1); // 3 m bridge, 4 m truck
    EXPECT_EQ(c.extended_type_costs[2].cost, 102);
    EXPECT_EQ(c.extended_type_costs[3].cost, -1);
    EXPECT_EQ(c.extended_type_costs[4].cost, 102);
    EXPECT_TRUE(c.extended_type_costs[4].restricted);
    EXPECT_EQ(c.extended_type_costs[5].cost, 68);

    truck.vehicle.hazmat = true;
    c = Compile(truck, false, types);
    EXPECT_EQ(c.extended_type_costs[2].cost, -1);
    // A car without limits passes the low bridge.
    c = Compile(TRouteProfile(), false, types);
    EXPECT_EQ(c.extended_type_costs[1].cost, 102);
}

namespace
{

// Areas are the arcs listed in the area's id.
class TArcsInArea : public Router::MArcAreaTest
{
public:
    bool ArcIsInArea(int64_t arc, const Router::TDynamicAreaEntry& entry) override
    {
        asked++;
        return (entry.id >> arc) & 1;
    }
    int asked = 0;
};

} // namespace

TEST(CompiledProfile, DynamicRoutingInfo)
{
    TArcsInArea router;
    auto info = std::make_shared<Router::CDynamicRoutingInfo>(router);
    TCompiledProfile c;
    c.Compile(TRouteProfile(), info, false, nullptr);
    EXPECT_FALSE(c.dynamic_routing_info); // empty information is not kept

    Router::TDynamicAreaEntry slow;
    slow.id = 0b0110;
    slow.vehicle_types = KVehicleCar;
    slow.speed = 20;
    info->AddArea(slow, 20);
    Router::TDynamicAreaEntry closed;
    closed.id = 0b0100;
    closed.vehicle_types = KVehicleAll;
    closed.speed = 0;
    info->AddArea(closed, 0);
    ASSERT_EQ(info->Areas().front().speed, 0u);
    info->AddArcEntry({5, true}, {100, KVehicleCar, 10});
    info->AddArcEntry({5, false}, {101, KVehicleCar, 0});
    info->AddArcEntry({6, true}, {102, KVehicleBus, 0});
    c.Compile(TRouteProfile(), info, false, nullptr);
    ASSERT_TRUE(c.dynamic_routing_info);

    const uint32_t road = KRouteSecondaryLink; // 50 km/h, cost 41
    EXPECT_EQ(c.ArcCost(0, road, 1, false, true), 41u);
    EXPECT_EQ(c.ArcCost(1, road, 1, false, true), 102u); // 20 km/h area
    EXPECT_EQ(c.ArcCost(1, road | MaxSpeedFlag(15), 1, false, true), 136u);
    EXPECT_EQ(c.ArcCost(2, road, 1, false, true), KImpassable);
    EXPECT_EQ(c.ArcCost(5, road, 1, false, true), 204u); // 10 km/h on the arc
    EXPECT_EQ(c.ArcCost(5, road, 1, false, false), KImpassable);
    EXPECT_EQ(c.ArcCost(6, road, 1, false, true), 41u); // buses only
    // Without an arc the information is not consulted.
    EXPECT_EQ(c.ArcCost(-1, road, 1, false, false), 41u);

    info->Delete(0b0100);
    EXPECT_EQ(c.ArcCost(2, road, 1, false, true), 102u);
    info->Delete(101);
    EXPECT_EQ(c.ArcCost(5, road, 1, false, false), 41u);
    // A replaced arc's entries carry over to its successor.
    info->CopyEntries({5, true}, {9, true});
    EXPECT_EQ(c.ArcCost(9, road, 1, false, true), 204u);
    info->DeleteEntries({5, true});
    EXPECT_EQ(c.ArcCost(5, road, 1, false, true), 41u);
    EXPECT_EQ(c.ArcCost(9, road, 1, false, true), 204u);

    TCompiledProfile fresh;
    fresh.SetDynamicRoutingInfo(info);
    EXPECT_NE(fresh.serial_number, 0u);
    EXPECT_EQ(fresh.dynamic_routing_info, info);
}
