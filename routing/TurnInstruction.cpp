#include "routing/TurnInstruction.h"

#include "routing/Route.h"
#include "routing/RouteProfile.h"
#include "routing/VehicleType.h"

#include <cmath>

namespace Galdrimon
{

TTurnInstruction::TTurnInstruction(const TRouteSegment& segment, const TRouteSegment* nextSegment, double aDistance,
                                   double aTime)
    : distance(aDistance), time(aTime), name(segment.name), ref(segment.ref), road_word(int32_t(segment.type))
{
    const auto& points = segment.path.Points();
    if (!points.empty())
        position = points.back();
    if (nextSegment)
    {
        turn = nextSegment->turn;
        next_name = nextSegment->name;
        next_ref = nextSegment->ref;
        next_road_word = int32_t(nextSegment->type);
    }
}

bool TTurnInstruction::Merge(const TTurnInstruction& following, const TRouteProfile& profile)
{
    return MergeTurnInstructions(*this, following, profile);
}

bool MergeTurnInstructions(TTurnInstruction& a, const TTurnInstruction& b, const TRouteProfile& profile)
{
    if (!ShouldMergeTurns(a, b, profile.vehicle.access_flags))
        return false;
    a.Absorb(b);
    return true;
}

void TTurnInstruction::Absorb(const TTurnInstruction& following)
{
    const TTurn& a = turn;
    const TTurn& b = following.turn;
    int32_t choices = b.choices;
    int32_t leftWays = b.left_ways;
    int32_t rightWays = b.right_ways;
    bool nearStraightRival = b.near_straight_rival;
    bool ontoLesserRoad = b.onto_lesser_road;
    double inDirection = b.in_direction;
    // Junctions this close, or the way into a roundabout, are one place to the driver: its
    // roads are counted together and the turn runs from the first arrival.
    if (following.distance < 10 || a.roundabout == ERoundaboutEnter || b.roundabout == ERoundaboutEnter)
    {
        choices += a.choices;
        leftWays += a.left_ways;
        rightWays += a.right_ways;
        nearStraightRival = nearStraightRival || a.near_straight_rival;
        ontoLesserRoad = ontoLesserRoad || a.onto_lesser_road;
        inDirection = a.in_direction;
    }
    turn.Set(inDirection, b.out_direction, choices, leftWays, rightWays, nearStraightRival, ontoLesserRoad);

    if (!(turn.continue_ && b.continue_))
    {
        turn.continue_ = false;
        turn.junction_ref = b.junction_ref;
        turn.junction_name = b.junction_name;
    }

    distance += following.distance;
    time += following.time;

    if (following.distance >= 16)
    {
        if (!(ref == following.ref))
            ref.Clear();
        if (!(name == following.name))
            name.Clear();
    }

    next_name = following.next_name;
    next_ref = following.next_ref;
    next_road_word = following.next_road_word;

    if (turn.roundabout == ERoundaboutNone)
    {
        turn.roundabout = b.roundabout;
        turn.exit = b.exit;
    }
    position = following.position;
}

namespace
{

// The road goes on under the same name (or, without one, the same reference) beyond the
// junction at the end of the instruction.
bool SameRoadGoesOn(const TTurnInstruction& a)
{
    if (a.name.IsEmpty() && a.ref.IsEmpty())
        return false;
    return a.name == a.next_name && a.ref == a.next_ref;
}

} // namespace

bool ShouldMergeTurns(const TTurnInstruction& a, const TTurnInstruction& b, uint32_t vehicleFlags)
{
    const TRoundaboutState ra = a.turn.roundabout;
    const TRoundaboutState rb = b.turn.roundabout;
    // How far a turn may follow a junction and still be part of it.
    const double threshold =
        (vehicleFlags & KVehiclePedestrian) ? 5 : (vehicleFlags & KVehicleBicycle) ? 15 : 50;

    // Junctions where there is nothing to decide: going straight on along the same road,
    // or straight on or bearing along the only way on. Straight on a few metres before a
    // roundabout is part of entering it.
    if (ra == ERoundaboutNone && (rb == ERoundaboutNone || rb == ERoundaboutEnter))
    {
        if (a.turn.type == ETurnAhead && SameRoadGoesOn(a))
            return true;
        if (a.turn.choices == 1 && std::fabs(a.turn.angle) < 45)
            return true;
        if (rb == ERoundaboutEnter && (a.turn.type == ETurnAhead || a.turn.continue_) && b.distance < threshold)
            return true;
    }

    if (vehicleFlags & KVehicleObeysOneWay)
    {
        if ((ra == ERoundaboutNone || ra == ERoundaboutExit) && rb != ERoundaboutNone)
            return false;
        if (ra == ERoundaboutEnter || ra == ERoundaboutContinue)
            return rb == ERoundaboutContinue || rb == ERoundaboutExit;
    }

    if (a.turn.continue_ || (!b.turn.continue_ && b.turn.type != ETurnAhead && b.distance < 10))
        return true;

    // Going straight at a crossing and then turning off within the threshold.
    return a.turn.type == ETurnAhead && b.turn.type != ETurnAhead && b.distance < threshold && a.turn.choices > 0 &&
           ((b.turn.angle < 0 && a.turn.left_ways == 0) || (b.turn.angle > 0 && a.turn.right_ways == 0));
}

} // namespace Galdrimon
