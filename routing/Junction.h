// Junction records: a junction as seen by a vehicle arriving on one way and leaving on
// another. Every router charges turns from them and the route assembly records them. A
// record condenses into a turn-flag byte, from which the turn cost and time follow with the
// costs of a compiled profile.
#pragma once

#include "geometry/Point.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

class TCompiledProfile;
class MContour;

// One road leaving a junction.
struct TJunctionWay
{
    // Radians, atan2(dy, dx) of the way leaving the junction, in map coordinates.
    double direction = 0;
    // Route flags for travel away from the junction; bit 20 when that goes against a
    // one-way rule.
    uint32_t flags = 0;
    // 1-based index into the graph's turn-restriction lists; 0 for none.
    uint32_t restriction_list = 0;
};

// Bits of the turn-flag byte.
constexpr uint8_t KTurnGentle = 0x01;
constexpr uint8_t KTurnUTurn = 0x02;
constexpr uint8_t KTurnCrossingTraffic = 0x04;
constexpr uint8_t KTurnTrafficLight = 0x08;
constexpr uint8_t KTurnRealJunction = 0x10;
constexpr uint8_t KTurnRestricted = 0x20;
constexpr uint8_t KTurnMotorwayUTurn = 0x40;
constexpr uint8_t KTurnSignificant = 0x80;

// The least angle between the directions of arrival and departure that makes a U-turn
// (168.75 degrees).
constexpr double KUTurnAngle = 2.945243112740431;

// The base cost of turning round on a motorway.
constexpr uint32_t KMotorwayUTurnCost = 1024000;

struct TJunction
{
    /*
    Builds the record for travel arriving on ways[inWay] (recorded leaving the junction) and
    leaving on ways[outWay]. restrictionLists (may be null) are the graph's turn-restriction
    lists; a banned turn is marked restricted only for vehicles of a motor or bicycle type.
    The flag byte, turn cost and turn time are set too.
    */
    void Build(const std::vector<TJunctionWay>& ways, size_t inWay, size_t outWay, const TCompiledProfile& profile,
               const std::vector<std::vector<uint32_t>>* restrictionLists, bool trafficLight);

    // The turn-flag byte of the record.
    uint8_t TurnFlags() const;

    uint32_t in_flags = 22;
    uint32_t out_flags = 22;
    uint32_t lowest_other_type = 32;
    int32_t choices = 0;
    int32_t left_ways = 0;
    int32_t right_ways = 0;
    int32_t crossing_ways = 0;
    bool near_straight_rival = false;
    bool onto_lesser_road = false;
    bool traffic_light = false;
    bool two_way_other = false;
    bool restricted = false;
    // Absolute turn angle, radians 0 to pi.
    double angle = 0;
    uint32_t turn_cost = 0;
    uint32_t turn_time = 0;
};

// Whether another way at a junction is a choice for the profile's vehicle: a road it may
// drive, and not against a one-way rule that binds it.
bool JunctionWayIsChoice(uint32_t wayFlags, const TCompiledProfile& profile);

// The other ways at a junction counted again for a profile's vehicle, to correct a stored
// turn-flag byte that counted every way there as a choice.
struct TProfileJunctionChoices
{
    int32_t choices = 1;
    bool twoWayOther = false;

    // Counts another way, with its route flags, when it is a choice for the profile.
    void Add(uint32_t wayFlags, const TCompiledProfile& profile);
    // The stored byte with its real-junction and motorway U-turn bits set again from the
    // count; uTurnShape: whether the turn has the shape of a motorway U-turn.
    uint8_t Flags(uint8_t stored, bool uTurnShape) const;
};

// The turn cost and time (seconds) of a turn-flag byte under a compiled profile.
void TurnCostAndTime(uint8_t turnFlags, const TCompiledProfile& profile, uint32_t& cost, uint32_t& time);

// The cost alone, in the form of the compact turn-expanded search: a turn that is neither at
// a real junction nor at a light still costs the turn, and shortest mode keeps it.
uint32_t TurnCostOnly(uint8_t turnFlags, const TCompiledProfile& profile);

/*
The directions (radians, atan2) at the two ends of points [first, first + count) of a
contour: leaving the first point and arriving at the last, each measured to the first point
at squared distance thresholdSquared or more (or to the far end). With reversed the stretch
is travelled from its last point to its first. Fewer than two points give 0 for both.
*/
void EndDirections(const MContour& contour, size_t first, size_t count, double thresholdSquared, bool reversed,
                   double& startDirection, double& endDirection);
// The start direction of EndDirections alone, and the end direction alone.
double StartDirection(const MContour& contour, size_t first, size_t count, double thresholdSquared, bool reversed);
double EndDirection(const MContour& contour, size_t first, size_t count, double thresholdSquared, bool reversed);

/*
How a route point with a heading (hx, hy) is travelled along the road segment (rx, ry) it
lies on, both map vectors: along the segment when the heading lies within 45 degrees of it,
against it within 45 degrees of its reverse, and along the heading itself otherwise. The
direction of travel is written to (tx, ty); a segment without length gives the heading.
*/
void TravelAlongRoad(double hx, double hy, double rx, double ry, double& tx, double& ty);

/*
The direction of travel (radians, atan2) leaving p, a point of the line's segment from point
segment to segment + 1, along the line towards its later points (forward) or its earlier
ones: towards the first point at least reach map units from p, or the line's last (first)
point. 0 when the line has no length that way.
*/
double DirectionAlongLine(const std::vector<TPoint>& line, size_t segment, const TPoint& p, bool forward,
                          double reach);

/*
Whether moving off in the direction departure (radians) after travelling in the direction
travel turns round: the two meet at KUTurnAngle or more, as at any junction. A route point
with a heading that leaves along its road the other way makes a U-turn by this rule, the
road's direction measured over 10 metres from the point (DirectionAlongLine) and the
heading taken along the road (TravelAlongRoad).
*/
bool TurnsRound(double travel, double departure);

/*
The inner points of a line (neither its first nor its last) that lie within 5 metres of a
route point: the only ones at which the point may stand (NearLineJunction).
*/
std::vector<size_t> InnerPointsNear(const TPoint& point, const std::vector<TPoint>& line, double metresPerUnit);

/*
The junction a route point without a heading stands at on a line of road whose nearest point
to it lies on segment `segment` (from point segment to segment + 1): of the two junctions
nearest that point along the line, one before and one after it, the nearer to the route point
(the later on a tie) when it lies within 5 metres; the index of its point in the line, or -1.
junctions lists, ascending, the indices of the line's points that are junctions of the map:
where a route table holds only the roads its profile may use, a line may pass junctions with
other roads (a footway crossing a service road), and the point stands at those as at any.
*/
int NearLineJunction(const TPoint& point, const std::vector<TPoint>& line, size_t segment, double metresPerUnit,
                     const std::vector<size_t>& junctions);

} // namespace Galdrimon
