// TCompiledProfile: a route profile turned into integer costs. Routers never compute with
// the floating-point profile: the cost of an arc is a table lookup, a few masks and a
// multiplication.
//
// Costs are unsigned 32-bit cost units, 569 to the second: the cost per metre of a speed v
// in km/h is CostOf(v) = 2048 / v. 0xFFFFFFFF (-1 in the signed fields) means that the arc
// or road type may not be used; callers add costs saturating at 0xFFFFFFFF.
#pragma once

#include "routing/DynamicRoutingInfo.h"
#include "routing/ExtendedRoadType.h"
#include "routing/RouteProfile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

// The cost per metre of a speed in km/h: 2048 / speed rounded, halves upward, within 1 to
// 2048 (1 above 2048 km/h, 2048 at 1 km/h and below). Call it with positive speeds.
int32_t CostOf(double speed);

// Cost units of one second: 2048 / 3.6 rounded.
constexpr int32_t KCostPerSecond = 569;
// The cost of an arc that may not be used.
constexpr uint32_t KImpassable = 0xFFFFFFFF;

// One entry of the cost table.
struct TRoadTypeCost
{
    // Cost per metre at the entry's speed; -1 when the speed is 0 or less.
    int32_t cost = 0;
    // Cost per metre used to choose routes (from speed plus bonus, or as the mode asks);
    // -1 when speed plus bonus is 0 or less.
    int32_t biased_cost = 0;
    // The restriction bits (20 to 30) that count for this road type.
    uint32_t access_mask = 0x7FF00000;
    // (speed + bonus) / speed in 256ths; 0 when the speed is 0 or less.
    int32_t bonus_factor = 256;
    // The speed routes are timed at: km/h after the gradient adjustment, before the toll
    // factor. A road type whose bonus cancels its speed costs 1 km/h (cost and biased cost),
    // but is timed at its own speed.
    double speed = 0;
};

// The cost of one extended road type of a road graph.
struct TExtendedRoadTypeCost
{
    // Cost per metre; -1 when the type may not be used.
    int32_t cost = 0;
    // Usable only where restricted arcs are allowed.
    bool restricted = false;
};

class TCompiledProfile
{
public:
    // Routing modes.
    enum : int32_t
    {
        KModeFastest = 0,
        KModeShortest = 1,
        KModeShortestByTime = 2
    };
    // Entries of the cost table: toll x 256 + gradient class x 32 + road type.
    static constexpr size_t KCostTableSize = 512;

    // The empty compiled profile, used before any profile is known: serial 0, a car that
    // obeys one-way rules, minimum cost 1, no turn costs, toll factor 256, fastest mode,
    // default entries and no shared links.
    TCompiledProfile();

    /*
    Builds the compiled profile from scratch: a fresh serial number; the turn costs (seconds
    times 569, 0 when not positive); the cost table for every road type, gradient class (the
    gradient speeds and bonuses counting only with useGradients, on the road types of
    gradients_apply_to) and toll (speeds times 1 - toll_penalty in fastest mode); the
    smallest biased cost per metre, starting from 16 (1 for shortest routes); and, when
    extended road types are given, one cost per type, checking the vehicle's limits against
    the type's. The dynamic routing info is kept only when it holds entries.
    */
    void Compile(const TRouteProfile& profile, std::shared_ptr<Router::CDynamicRoutingInfo> dynamicRoutingInfo,
                 bool useGradients, std::shared_ptr<const std::vector<Router::TExtendedRoadType>> extendedRoadTypes);
    // Replaces the dynamic routing info (nothing happens when both are none) and draws a
    // serial number when the profile has none.
    void SetDynamicRoutingInfo(std::shared_ptr<Router::CDynamicRoutingInfo> info);
    // Takes a new list of extended road types and compiles their costs.
    void SetExtendedRoadTypes(std::shared_ptr<const std::vector<Router::TExtendedRoadType>> types)
    {
        extended_road_types = std::move(types);
        CompileExtendedTypes();
    }

    /*
    The cost of travelling `length` metres on an arc with route flags `flags`, or
    KImpassable. `arc` (with `forward`) is looked up in the dynamic routing info when it is
    not negative. An arc closed to the vehicle (an access bit that counts for its road type,
    or a biased cost of -1) is passable only with allowRestricted, at its unbiased cost; an
    arc against a one-way rule never is. A maximum speed raises the cost per metre to what it
    allows. In shortest mode the cost is the length. The product saturates at KImpassable.
    */
    uint32_t ArcCost(int64_t arc, uint32_t flags, uint32_t length, bool allowRestricted, bool forward) const;

    /*
    The cost of `length` metres of extended road type `index`, or KImpassable. Traffic
    information on (arc, forward) applies when arc is not negative and it holds entries: a closed arc
    is impassable, changed flags cost as ArcCost does. Otherwise the type's compiled cost per
    metre; a restricted type only with allowRestricted. An index out of range is impassable.
    */
    uint32_t ExtendedArcCost(int64_t arc, uint32_t index, uint32_t length, bool allowRestricted, bool forward) const;

    // The entry for route flags: their low byte, plus 256 with the toll bit.
    const TRoadTypeCost& Entry(uint32_t flags) const
    {
        return cost_table[((flags & 0x800) ? 256 : 0) + (flags & 0xFF)];
    }

    std::array<TRoadTypeCost, KCostTableSize> cost_table;
    // One per entry of extended_road_types, in the same order.
    std::vector<TExtendedRoadTypeCost> extended_type_costs;
    // Non-zero and fresh for each compilation (one process-wide atomic counter): anything
    // cached against an older number is stale.
    uint32_t serial_number = 0;
    // The profile's vehicle, normalised.
    TVehicleType vehicle;
    // The smallest biased cost per metre of any entry: a lower bound for the routers.
    uint32_t minimum_cost = 1;
    int32_t turn_cost = 0;
    int32_t u_turn_cost = 0;
    int32_t cross_traffic_turn_cost = 0;
    int32_t traffic_light_cost = 0;
    // Speed factor on toll roads in 256ths (256: no penalty).
    int32_t toll_factor = 256;
    int32_t mode = KModeFastest;
    std::shared_ptr<Router::CDynamicRoutingInfo> dynamic_routing_info;
    std::shared_ptr<const std::vector<Router::TExtendedRoadType>> extended_road_types;

private:
    void CompileExtendedTypes();
};

} // namespace Galdrimon
