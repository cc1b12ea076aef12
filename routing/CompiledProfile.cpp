/*
 * Turns a profile's floating-point speeds into integer costs per metre and prices arcs with them.
 * Compile resets the object, sets the scalar values, fills cost_table by toll, gradient class and
 * road type, and derives the extended types' costs last, because they read what the earlier steps
 * stored. ArcCost works from route flags through a table entry. ExtendedArcCost uses a type's
 * ready cost and turns to ArcCost when dynamic routing info changes the flags.
 */
#include "routing/CompiledProfile.h"

#include "routing/RouteFlags.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace Galdrimon
{

namespace
{

// The process-wide source of serial numbers; 0 is skipped when it wraps.
std::atomic<uint32_t> SerialCounter{0};

// The atomic increment gives concurrent callers different numbers. SetDynamicRoutingInfo takes 0
// to mean that none was drawn yet.
uint32_t NextSerialNumber()
{
    uint32_t serial = 0;
    while (serial == 0)
        serial = ++SerialCounter;
    return serial;
}

// Rounded half away from zero and held within the 32-bit range.
int32_t RoundHalfAwayToInt32(double value)
{
    // The range is tested before the cast, since converting a double outside the range of int32_t
    // is undefined.
    const double rounded = std::round(value);
    if (rounded >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (rounded <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(rounded);
}

// Multiplied in 64 bits and then capped: 10 seconds give 5690, and more than 3774136 seconds give
// INT32_MAX.
int32_t TurnCost(int32_t seconds) { return seconds > 0 ? int32_t(std::min<int64_t>(int64_t(seconds) * KCostPerSecond, INT32_MAX)) : 0; }

// 0 means that the flags carry no maximum speed, and the callers then skip the limit.
uint32_t MaxSpeed(uint32_t flags) { return (flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift; }

// The cost per metre that a maximum speed of m km/h (after the factors) allows; m = 0 counts
// as 1.
int64_t CostAtMaxSpeed(int64_t m) { return 2048 / (m == 0 ? 1 : m); }

} // namespace

// 100 km/h gives 20.48, so 20, and 30 km/h gives 68.27, so 68. The early returns keep the cast
// within range; the negated test also sends NaN to 1.
int32_t CostOf(double speed)
{
    const double q = 2048 / speed;
    if (!(q >= 1))
        return 1;
    if (q >= 2048)
        return 2048;
    return int32_t(std::floor(q + 0.5));
}

TCompiledProfile::TCompiledProfile()
{
    vehicle.access_flags = KVehicleCar | KVehicleObeysOneWay;
}

void TCompiledProfile::Compile(const TRouteProfile& profile,
                               std::shared_ptr<Router::CDynamicRoutingInfo> dynamicRoutingInfo, bool useGradients,
                               std::shared_ptr<const std::vector<Router::TExtendedRoadType>> extendedRoadTypes)
{
    *this = TCompiledProfile();
    vehicle = profile.vehicle;
    turn_cost = TurnCost(profile.turn_time);
    u_turn_cost = TurnCost(profile.u_turn_time);
    cross_traffic_turn_cost = TurnCost(profile.cross_traffic_turn_time);
    traffic_light_cost = TurnCost(profile.traffic_light_time);
    // An empty object is left out, so that pricing an arc skips the lookup on a null pointer.
    if (dynamicRoutingInfo && !dynamicRoutingInfo->IsEmpty())
        dynamic_routing_info = std::move(dynamicRoutingInfo);
    extended_road_types = std::move(extendedRoadTypes);
    serial_number = NextSerialNumber();
    mode = profile.shortest ? (profile.shortest_by_time ? KModeShortestByTime : KModeShortest) : KModeFastest;
    vehicle.Normalize();
    // A ceiling that the table loop can only lower: 16 is CostOf(128), and 1 is the least value
    // CostOf gives.
    minimum_cost = profile.shortest ? 1 : 16;

    // The factor of speeds on toll roads; a penalty that is not a number is none.
    double c = 1;
    if (mode == KModeFastest)
    {
        // A penalty of 0.25 gives c = 0.75 and a toll_factor of 192. A penalty of 1 or more gives
        // 0, which closes the toll entries.
        c = 1 - profile.toll_penalty;
        if (!(c <= 1))
            c = 1;
        if (c < 0)
            c = 0;
        toll_factor = int32_t(c * 256 + 0.5);
    }

    for (int t = 0; t < 2; t++)
        for (int j = 0; j < KRouteGradientClassCount; j++)
            for (int i = 0; i < KRouteRoadTypeCount; i++)
            {
                // The same layout as Entry reads from the flags: toll, gradient class 2 and road
                // type 5 give 256 + 64 + 5 = 325.
                TRoadTypeCost& e = cost_table[t * 256 + j * 32 + i];
                double s = profile.speed[i];
                double b = profile.bonus[i];
                // A bonus that cancels the speed makes the road type as dear as 1 km/h when
                // routes are compared, so that a route uses it only where nothing else leads
                // (to or from a point on it, say); but it stays open to the vehicle, unlike a
                // road its access rules close, and the time of driving it is that of its
                // speed.
                const bool cancelled = s > 0 && s + b == 0;
                double drivingSpeed = s;
                if (cancelled)
                {
                    s = 1;
                    b = 0;
                }
                else if (s <= 0 || s + b < 0)
                {
                    // The bonus has to be cleared with the speed, because a positive bonus alone
                    // would make v positive and give the closed entry a biased cost.
                    s = 0;
                    b = 0;
                }
                const bool gradientApplies = useGradients && (profile.gradients_apply_to >> i & 1);
                if (gradientApplies && s > 0)
                {
                    // A negative gradient speed can bring s to 0 or below; cost then becomes -1,
                    // which ArcCost treats as impassable.
                    s += profile.gradient_speed[j];
                    drivingSpeed += profile.gradient_speed[j];
                }
                // With speed 50, bonus -50 and no gradient, s is 1 and the cost 2048, while the
                // speed stored is 50.
                e.speed = cancelled && s > 0 ? drivingSpeed : s;
                if (s > 0)
                {
                    if (t == 1)
                        s *= c;
                    if (gradientApplies)
                        b += profile.gradient_bonus[j];
                }
                e.cost = s > 0 ? CostOf(s) : -1;
                // Lets a maximum speed be scaled by the same share as the road's own speed.
                // Without toll, speed 80 and bonus 20 give 320, a cost of 26 and a biased cost of
                // 20.
                e.bonus_factor = s > 0 ? RoundHalfAwayToInt32((s + b) / s * 256) : 0;
                double v = s + b;
                if (t == 1)
                    v *= c;
                e.biased_cost = v > 0 ? CostOf(v) : -1;
                if (e.biased_cost != -1)
                {
                    if (mode == KModeShortestByTime)
                        e.biased_cost = e.cost;
                    else if (mode == KModeShortest)
                        e.biased_cost = 1;
                }
                // The -1 of a closed entry compares as 4294967295 here, so it does not lower the
                // minimum.
                if (uint32_t(e.biased_cost) < minimum_cost)
                    minimum_cost = uint32_t(e.biased_cost);
                // Bits overridden for the road type drop out of the mask, so ArcCost no longer
                // sees a restriction in them.
                e.access_mask = ~profile.override_flags[i] & 0x7FF00000;
            }
    CompileExtendedTypes();
}

void TCompiledProfile::CompileExtendedTypes()
{
    // Costs of an earlier list stay in place, but ExtendedArcCost tests the list pointer before it
    // reads them.
    if (!extended_road_types)
        return;
    extended_type_costs.assign(extended_road_types->size(), TExtendedRoadTypeCost());
    for (size_t k = 0; k < extended_type_costs.size(); k++)
    {
        const Router::TExtendedRoadType& type = (*extended_road_types)[k];
        TExtendedRoadTypeCost& result = extended_type_costs[k];
        const uint32_t f = type.flags;
        if (vehicle.access_flags & f & KRouteFlagLimits)
        {
            const std::pair<float, double> limits[] = {
                {type.weight, vehicle.weight},     {type.axleload, vehicle.axleload},
                {type.doubleaxleload, vehicle.doubleaxleload}, {type.tripleaxleload, vehicle.tripleaxleload},
                {type.height, vehicle.height},     {type.width, vehicle.width},
                {type.length, vehicle.length}};
            bool forbidden = type.hazmat && vehicle.hazmat;
            // A limit of 0 means none. A limit of 7.5 stops a value of 8 but not one of 7.5.
            for (const auto& [limit, value] : limits)
                forbidden |= limit > 0 && limit < value;
            if (forbidden)
            {
                result.cost = -1;
                continue;
            }
        }
        const TRoadTypeCost& e = Entry(f);
        // allowRestricted cannot open either case, so the type gets -1 rather than the restricted
        // mark.
        if ((vehicle.access_flags & f & e.access_mask & KRouteFlagWrongWay) || e.cost == -1)
        {
            result.cost = -1;
            continue;
        }
        // Open by speed but closed by bonus, as with speed 10 and a gradient bonus of -10.
        if (e.biased_cost == -1)
        {
            result.cost = e.cost;
            result.restricted = true;
            continue;
        }
        int64_t cost = e.biased_cost;
        if (e.access_mask & f & vehicle.access_flags)
            result.restricted = true;
        if (mode == KModeShortest)
            cost = 1;
        else if (const uint32_t maxSpeed = MaxSpeed(f))
        {
            // A maximum of 50 with a bonus factor of 320 gives 62; a toll factor of 192 brings
            // that to 46, which costs 2048 / 46 = 44 per metre.
            int64_t m = int64_t(maxSpeed) * e.bonus_factor / 256;
            if (f & KRouteFlagToll)
                m = m * toll_factor / 256;
            const int64_t limited = CostAtMaxSpeed(m);
            if (cost < limited)
                cost = limited;
        }
        result.cost = int32_t(cost);
    }
}

// Null drops the info held. An empty object is kept, unlike in Compile.
void TCompiledProfile::SetDynamicRoutingInfo(std::shared_ptr<Router::CDynamicRoutingInfo> info)
{
    if (!info && !dynamic_routing_info)
        return;
    dynamic_routing_info = std::move(info);
    if (serial_number == 0)
        serial_number = NextSerialNumber();
}

uint32_t TCompiledProfile::ExtendedArcCost(int64_t arc, uint32_t index, uint32_t length, bool allowRestricted,
                                           bool forward) const
{
    if (!extended_road_types || index >= extended_road_types->size() || index >= extended_type_costs.size())
        return KImpassable;
    if (arc >= 0 && dynamic_routing_info)
    {
        uint32_t flags = (*extended_road_types)[index].flags;
        const uint32_t before = flags;
        if (!dynamic_routing_info->ApplyDynamicRoutingInfo(arc, forward, vehicle.access_flags, flags))
            return KImpassable;
        // Passing -1 as the arc keeps ArcCost from applying the same information twice.
        if (flags != before)
            return ArcCost(-1, flags, length, allowRestricted, forward);
    }
    const TExtendedRoadTypeCost& c = extended_type_costs[index];
    if (c.cost == -1 || (c.restricted && !allowRestricted))
        return KImpassable;
    return uint32_t(std::min<uint64_t>(uint64_t(length) * uint32_t(c.cost), KImpassable));
}

uint32_t TCompiledProfile::ArcCost(int64_t arc, uint32_t flags, uint32_t length, bool allowRestricted,
                                   bool forward) const
{
    // The lookup may change flags, this function's own copy, in place, so the entry and the masks
    // have to be read after it.
    if (arc >= 0 && dynamic_routing_info &&
        !dynamic_routing_info->ApplyDynamicRoutingInfo(arc, forward, vehicle.access_flags, flags))
        return KImpassable;
    const TRoadTypeCost& e = Entry(flags);
    if (e.cost == -1)
        return KImpassable;
    const uint32_t r = e.access_mask & vehicle.access_flags & flags;
    if (r & KRouteFlagWrongWay)
        return KImpassable;
    const bool restricted = r != 0 || e.biased_cost == -1;
    if (restricted && !allowRestricted)
        return KImpassable;
    int64_t perMetre = restricted ? e.cost : e.biased_cost;
    // Comes after the closure tests, so that a closed arc does not get its length as cost.
    if (mode == KModeShortest)
        return length;
    if (const uint32_t maxSpeed = MaxSpeed(flags))
    {
        int64_t m = maxSpeed;
        if (!restricted)
            m = m * e.bonus_factor / 256;
        if (flags & KRouteFlagToll)
            m = m * toll_factor / 256;
        const int64_t limited = CostAtMaxSpeed(m);
        // The limit can only raise the cost: 50 km/h allows 2048 / 50 = 40, so 26 becomes 40 while
        // 68 stays.
        if (perMetre < limited)
            perMetre = limited;
    }
    // A product beyond 32 bits would wrap to a small, wrong cost.
    const uint64_t cost = uint64_t(length) * uint64_t(perMetre);
    return cost >= KImpassable ? KImpassable : uint32_t(cost);
}

} // namespace Galdrimon
