/*
 * Judges a turn at a junction and prices it, and derives the travel directions such judgements
 * need from contours and point lines. Build compares the arrival and departure ways with the
 * others that meet there, TurnFlags condenses the findings into one byte, and the cost functions
 * turn that byte and a vehicle profile into cost and time. Because choices depend on the profile,
 * TProfileJunctionChoices can renew the two affected flags in a stored byte without the geometry.
 * Directions are angles in radians from atan2, and smaller road type numbers rank as more
 * important roads.
 */
#include "routing/Junction.h"

#include "geometry/Path.h"
#include "routing/CompiledProfile.h"
#include "routing/RouteFlags.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace Galdrimon
{

namespace
{

constexpr double KPi = std::numbers::pi;
constexpr double KGentleAngle = 1.1780972450961724;        // 67.5 degrees
constexpr double KMotorwayUTurnAngle = 2.356194490192345;  // 135 degrees
constexpr double KNearStraightAngle = 0.39269908169872414; // 22.5 degrees
constexpr uint32_t KOneWayBits = KRouteFlagOneWayForward | KRouteFlagOneWayBackward;

// True when exactly one of the two bits is set. Neither bit and both bits mean a two-way road;
// Build reads the side of crossing traffic from which of the two it is.
bool IsOneWay(uint32_t flags)
{
    const uint32_t b = flags & KOneWayBits;
    return b == KRouteFlagOneWayForward || b == KRouteFlagOneWayBackward;
}

// Into [-pi, pi] by one turn at most.
double Normalised(double a)
{
    // One turn is enough for the difference of two angles that each lie in [-pi, pi]: 3.0 - (-3.0)
    // = 6.0 becomes about -0.28.
    if (a > KPi)
        a -= 2 * KPi;
    else if (a < -KPi)
        a += 2 * KPi;
    return a;
}

/*
Whether a turn restriction bans the turn from ways[inWay] onto ways[outWay]. Restriction values
belong to roads, not to junctions: where both ways are arcs of one road (one list), the
restriction is one of this junction only when another road here holds it too. Otherwise a
restriction from a road onto itself (no U-turn) would forbid going straight on along the
road at each of its nodes, and a mandatory turn from a road that goes on through the junction
would forbid going straight on at its other nodes.
*/
bool TurnBanned(const std::vector<std::vector<uint32_t>>& lists, const std::vector<TJunctionWay>& ways,
                size_t inWay, size_t outWay)
{
    // List numbers count from 1, with 0 for no list, hence the index list - 1 further down.
    const uint32_t inList = ways[inWay].restriction_list, outList = ways[outWay].restriction_list;
    if (inList == 0 || outList == 0 || inList > lists.size() || outList > lists.size())
        return false;
    const auto sharedHere = [&](uint32_t id)
    {
        for (size_t i = 0; i < ways.size(); i++)
        {
            const uint32_t list = ways[i].restriction_list;
            // Ways with the arrival's own list are arcs of the same road and would prove nothing
            // about this junction.
            if (i == inWay || i == outWay || list == inList || list == 0 || list > lists.size())
                continue;
            for (uint32_t value : lists[list - 1])
                if ((value >> 3) == id)
                    return true;
        }
        return false;
    };
    for (uint32_t c : lists[inList - 1])
    {
        // A value of the arrival way that starts a prohibited turn or constrains it.
        if ((c & 4) || (c & 3) == 2)
            continue;
        // The bits above the lowest three identify the restriction and must match: 40 on the
        // arrival list and 41 on the departure list are both restriction 5 and ban the turn,
        // whereas 44 on the arrival list was skipped for its bit 4. The scan of the other ways
        // runs only when both lists are the same.
        for (uint32_t d : lists[outList - 1])
            if ((d & 3) != 0 && (d >> 3) == (c >> 3) && (inList != outList || sharedHere(c >> 3)))
                return true;
    }
    return false;
}

} // namespace

// Every way's direction and flags are taken as leaving the junction, the arrival way's too. An
// index outside the list leaves the junction in its reset state, with no cost worked out.
void TJunction::Build(const std::vector<TJunctionWay>& ways, size_t inWay, size_t outWay,
                      const TCompiledProfile& profile, const std::vector<std::vector<uint32_t>>* restrictionLists,
                      bool trafficLight)
{
    *this = TJunction();
    if (inWay >= ways.size() || outWay >= ways.size())
        return;
    const TJunctionWay& in = ways[inWay];
    const TJunctionWay& out = ways[outWay];
    in_flags = in.flags;
    // The arrival way is travelled towards the junction, so its one-way bit is swapped. A two-way
    // road must be left alone, or swapping would turn neither bit into both.
    if (IsOneWay(in_flags))
        in_flags ^= KOneWayBits;
    out_flags = out.flags;

    // The side on which other traffic crosses: from the first two-way road at the junction.
    int side = 0; // 0 none, 1 right, 2 left
    for (const TJunctionWay& w : ways)
        if (!IsOneWay(w.flags))
        {
            side = (w.flags & KOneWayBits) == 0 ? 1 : 2;
            break;
        }

    // Counts the way taken, so that a value above 1 means there was something to choose.
    choices = 1;
    // The arrival way points back to where the route came from; half a turn added or taken off
    // gives the heading. With in 0 and out pi the heading is -pi, the difference 2 pi is
    // normalised to 0, and the turn is straight on.
    const double arrival = in.direction >= 0 ? in.direction - KPi : in.direction + KPi;
    angle = std::fabs(Normalised(out.direction - arrival));

    const uint32_t outType = out_flags & KRouteFlagRoadTypeMask;
    const uint32_t inType = in_flags & KRouteFlagRoadTypeMask;
    for (size_t i = 0; i < ways.size(); i++)
    {
        if (i == inWay || i == outWay)
            continue;
        const TJunctionWay& w = ways[i];
        const uint32_t t = w.flags & KRouteFlagRoadTypeMask;
        if (JunctionWayIsChoice(w.flags, profile))
        {
            choices++;
            if (!IsOneWay(w.flags))
                two_way_other = true;
        }
        // Both angles are measured from the departure way in the same sense, between 0 and 2 pi,
        // and a way met no later than the arrival way is on the left. With out 0 and in pi, a way
        // at pi/2 is left (pi/2 <= pi) and one at -pi/2 is right (3 pi/2 > pi).
        double h = w.direction - out.direction;
        double l = in.direction - out.direction;
        if (h < 0)
            h += 2 * KPi;
        if (l < 0)
            l += 2 * KPi;
        const bool left = l >= h;
        if (left)
            left_ways++;
        else
            right_ways++;
        // Traffic crosses only from a more important road on the crossing side, and a way that is
        // one-way out of the junction brings none in. When all ways are one-way, side is 0 and
        // nothing is counted.
        if (side != 0 && t < outType && left == (side == 2) && (w.flags & KOneWayBits) != KRouteFlagOneWayForward)
            crossing_ways++;
        lowest_other_type = std::min(lowest_other_type, t);
        if (std::fabs(Normalised(out.direction - w.direction)) < KNearStraightAngle)
            near_straight_rival = true;
    }
    onto_lesser_road = inType < outType;
    traffic_light = trafficLight;
    // The same access mask is tested in Banned; the two have to be changed together.
    if (restrictionLists && (profile.vehicle.access_flags & KRouteFlagAccessMask & 0x5FE00000))
        restricted = TurnBanned(*restrictionLists, ways, inWay, outWay);
    // Comes last, because TurnFlags reads the fields filled in above.
    TurnCostAndTime(TurnFlags(), profile, turn_cost, turn_time);
}

// A way is no choice when its type has cost -1 in the profile, or when a wrong-way bit is set in
// all three of the type's access mask, the vehicle's access flags and the way's own flags.
bool JunctionWayIsChoice(uint32_t wayFlags, const TCompiledProfile& profile)
{
    const TRoadTypeCost& e = profile.Entry(wayFlags);
    return e.cost != -1 && !(e.access_mask & profile.vehicle.access_flags & wayFlags & KRouteFlagWrongWay);
}

void TProfileJunctionChoices::Add(uint32_t wayFlags, const TCompiledProfile& profile)
{
    if (!JunctionWayIsChoice(wayFlags, profile))
        return;
    choices++;
    const uint32_t oneWay = wayFlags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
    if (oneWay != KRouteFlagOneWayForward && oneWay != KRouteFlagOneWayBackward)
        twoWayOther = true;
}

// Clears both profile-dependent flags before setting them again, so a flag stored for another
// profile does not survive; all other bits pass through unchanged. The caller supplies the
// geometric part of the motorway U-turn test as uTurnShape.
uint8_t TProfileJunctionChoices::Flags(uint8_t stored, bool uTurnShape) const
{
    uint8_t flags = uint8_t(stored & ~(KTurnRealJunction | KTurnMotorwayUTurn));
    if (choices > 1)
        flags |= KTurnRealJunction;
    if (twoWayOther && uTurnShape)
        flags |= KTurnMotorwayUTurn;
    return flags;
}

uint8_t TJunction::TurnFlags() const
{
    const uint32_t inType = in_flags & KRouteFlagRoadTypeMask;
    const uint32_t outType = out_flags & KRouteFlagRoadTypeMask;
    const uint32_t lower = std::min(inType, outType);
    uint8_t f = 0;
    if (angle < KGentleAngle)
        f |= KTurnGentle;
    if (angle >= KUTurnAngle)
        f |= KTurnUTurn;
    // Crossing traffic is ignored only where every road has a type above 8: types 9 and 10 with
    // another way of 9 are minor, but one way of type 8 is enough to count it.
    const bool minor = lower > 8 && lowest_other_type > 8;
    if (crossing_ways > 0 && !minor)
        f |= KTurnCrossingTraffic;
    if (traffic_light)
        f |= KTurnTrafficLight;
    if (choices > 1)
        f |= KTurnRealJunction;
    if (restricted)
        f |= KTurnRestricted;
    if (inType <= 1 && outType <= 1 && IsOneWay(in_flags) && IsOneWay(out_flags) && two_way_other &&
        angle > KMotorwayUTurnAngle)
        f |= KTurnMotorwayUTurn;
    // Needs a road of type 10 or below, an arrival or departure above 3, and an arrival no more
    // important than the best other way. Arriving on 5 and leaving on 12 with another 5 is
    // significant; arriving on 4 where the best other way is 6 is not.
    if ((lower <= 10 || lowest_other_type <= 10) && (inType > 3 || outType > 3) && inType >= lowest_other_type)
        f |= KTurnSignificant;
    return f;
}

namespace
{

// The turn part of the cost (step 4 of the rule).
uint32_t TurnPart(uint8_t f, const TCompiledProfile& profile)
{
    // A negative cost in the profile counts as 0; converted directly to unsigned it would become
    // enormous.
    const auto positive = [](int32_t v) { return uint32_t(std::max(v, 0)); };
    uint32_t t = ((f & KTurnGentle) && !(f & KTurnSignificant)) ? 0 : positive(profile.turn_cost);
    // A traffic light ends the rule here, so crossing and U-turn costs do not apply. The parts are
    // never added up: with costs of 10 for a turn, 30 for crossing and 60 for a U-turn the result
    // is 60, but with a light of 20 it is 20.
    if (f & KTurnTrafficLight)
        return std::max(t, positive(profile.traffic_light_cost));
    if (f & KTurnCrossingTraffic)
        t = std::max(t, positive(profile.cross_traffic_turn_cost));
    if (f & KTurnUTurn)
        t = std::max(t, positive(profile.u_turn_cost));
    return t;
}

bool Banned(uint8_t f, const TCompiledProfile& profile)
{
    return (f & KTurnRestricted) && (profile.vehicle.access_flags & 0x5FE00000);
}

} // namespace

// A banned turn is impassable and takes no time. Where there is neither a light nor a real choice,
// only the motorway U-turn cost remains, again without time.
void TurnCostAndTime(uint8_t f, const TCompiledProfile& profile, uint32_t& cost, uint32_t& time)
{
    if (Banned(f, profile))
    {
        cost = KImpassable;
        time = 0;
        return;
    }
    const uint32_t base = (f & KTurnMotorwayUTurn) ? KMotorwayUTurnCost : 0;
    if (!(f & (KTurnTrafficLight | KTurnRealJunction)))
    {
        cost = base;
        time = 0;
        return;
    }
    const uint32_t t = TurnPart(f, profile);
    // In shortest mode the turn part stays out of the cost but still counts in the time. The
    // division drops fractions, so a turn part below KCostPerSecond takes 0 seconds.
    cost = profile.mode == TCompiledProfile::KModeShortest ? base : std::max(base, t);
    time = t / KCostPerSecond;
}

// Not interchangeable with TurnCostAndTime: the turn part counts here in every mode, and without
// asking for a light or a real junction.
uint32_t TurnCostOnly(uint8_t f, const TCompiledProfile& profile)
{
    if (Banned(f, profile))
        return KImpassable;
    const uint32_t base = (f & KTurnMotorwayUTurn) ? KMotorwayUTurnCost : 0;
    return std::max(base, TurnPart(f, profile));
}

namespace
{

// The points of [first, first + count) of a contour as a line travelled forwards or backwards.
struct TDirectedStretch
{
    const MContour& contour;
    size_t first;
    size_t count;
    bool reversed;

    // Reversing only mirrors the index: with first 4 and count 3, points 0, 1, 2 are contour
    // points 6, 5, 4.
    std::pair<double, double> At(size_t i) const
    {
        const TOutlinePoint p = contour.PointAt(reversed ? first + count - 1 - i : first + i);
        return {p.x, p.y};
    }
    // Two points are the least EndOf can work with, since its count - 2 would wrap round for
    // fewer.
    bool Usable() const { return count >= 2 && first + count <= contour.PointCount(); }
};

double Direction(std::pair<double, double> a, std::pair<double, double> b)
{
    const double dx = b.first - a.first, dy = b.second - a.second;
    return dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx);
}

double Squared(std::pair<double, double> a, std::pair<double, double> b)
{
    const double dx = b.first - a.first, dy = b.second - a.second;
    return dx * dx + dy * dy;
}

// Takes the direction to the first point at least the threshold away, or to the last point if none
// is, so that a small kink at the end does not decide. From (0,0) over (1,1) to (12,0) with a
// squared threshold of 100, (1,1) is passed over and the direction is 0, not 45 degrees.
double StartOf(const TDirectedStretch& line, double thresholdSquared)
{
    const auto start = line.At(0);
    size_t k = 1;
    while (k + 1 < line.count && Squared(start, line.At(k)) < thresholdSquared)
        k++;
    return Direction(start, line.At(k));
}

// Mirrors StartOf from the other end, but the result still points along the travel, into the last
// point.
double EndOf(const TDirectedStretch& line, double thresholdSquared)
{
    const auto end = line.At(line.count - 1);
    size_t j = line.count - 2;
    while (j > 0 && Squared(end, line.At(j)) < thresholdSquared)
        j--;
    return Direction(line.At(j), end);
}

} // namespace

// Both results are 0 for a stretch that is too short or runs past the contour. 0 is also a real
// direction, so a caller cannot tell the two apart.
void EndDirections(const MContour& contour, size_t first, size_t count, double thresholdSquared, bool reversed,
                   double& startDirection, double& endDirection)
{
    startDirection = endDirection = 0;
    const TDirectedStretch line{contour, first, count, reversed};
    if (!line.Usable())
        return;
    startDirection = StartOf(line, thresholdSquared);
    endDirection = EndOf(line, thresholdSquared);
}

double StartDirection(const MContour& contour, size_t first, size_t count, double thresholdSquared, bool reversed)
{
    const TDirectedStretch line{contour, first, count, reversed};
    return line.Usable() ? StartOf(line, thresholdSquared) : 0;
}

double EndDirection(const MContour& contour, size_t first, size_t count, double thresholdSquared, bool reversed)
{
    const TDirectedStretch line{contour, first, count, reversed};
    return line.Usable() ? EndOf(line, thresholdSquared) : 0;
}

// Lines the heading h up with the road r when they lie within 45 degrees of each other, in
// whichever sense the road is drawn; for a more sideways road the heading is kept. With h = (1,0)
// and r = (-5,1) the cosine is about -0.98 and the result (5,-1). The road's length is carried
// over, not normalised.
void TravelAlongRoad(double hx, double hy, double rx, double ry, double& tx, double& ty)
{
    tx = hx;
    ty = hy;
    const double rl = std::hypot(rx, ry), hl = std::hypot(hx, hy);
    if (rl == 0 || hl == 0)
        return;
    const double cosine = (rx * hx + ry * hy) / (rl * hl);
    if (cosine >= 0.7071067811865476)
    {
        tx = rx;
        ty = ry;
    }
    else if (cosine <= -0.7071067811865476)
    {
        tx = -rx;
        ty = -ry;
    }
}

double DirectionAlongLine(const std::vector<TPoint>& line, size_t segment, const TPoint& p, bool forward,
                          double reach)
{
    TPoint to = p;
    for (size_t i = forward ? segment + 1 : segment; i < line.size(); i = forward ? i + 1 : i - 1)
    {
        to = line[i];
        // Going backwards has to stop at index 0 here, before i - 1 wraps round. If no point is
        // far enough away, the last one visited gives the direction.
        if (std::hypot(double(to.x) - p.x, double(to.y) - p.y) >= reach || (!forward && i == 0))
            break;
    }
    return to == p ? 0 : std::atan2(double(to.y) - p.y, double(to.x) - p.x);
}

bool TurnsRound(double travel, double departure)
{
    // Without normalising, 3.1 and -3.1 would seem 6.2 apart, although they differ by only about
    // 0.08.
    return std::fabs(Normalised(departure - travel)) >= KUTurnAngle;
}

std::vector<size_t> InnerPointsNear(const TPoint& point, const std::vector<TPoint>& line, double metresPerUnit)
{
    std::vector<size_t> near;
    // Written as i + 1 < size because size - 1 would wrap round for an empty line. The ends of the
    // line are left out, and the indices come out ascending.
    for (size_t i = 1; i + 1 < line.size(); i++)
        if (std::hypot(double(line[i].x) - point.x, double(line[i].y) - point.y) * metresPerUnit <= 5)
            near.push_back(i);
    return near;
}

// The junction list must be ascending, for the binary search, and hold valid indices of the line.
// With junctions 2, 5, 9 and segment 5 the candidates are 5 and 9.
int NearLineJunction(const TPoint& point, const std::vector<TPoint>& line, size_t segment, double metresPerUnit,
                     const std::vector<size_t>& junctions)
{
    if (segment + 1 >= line.size())
        return -1;
    // The last junction up to the segment's first point, and the first from its second.
    const auto after = std::lower_bound(junctions.begin(), junctions.end(), segment + 1);
    const auto metres = [&](size_t i)
    { return std::hypot(double(line[i].x) - point.x, double(line[i].y) - point.y) * metresPerUnit; };
    // A missing neighbour gets the largest distance, so it never wins and after is not read
    // outside the list.
    const double ds = after == junctions.begin() ? DBL_MAX : metres(after[-1]);
    const double de = after == junctions.end() ? DBL_MAX : metres(*after);
    if (std::min(ds, de) > 5)
        return -1;
    // The smaller distance is at most 5 metres here, so the neighbour chosen does exist. Equal
    // distances go to the later junction.
    return int(ds < de ? after[-1] : *after);
}

} // namespace Galdrimon
