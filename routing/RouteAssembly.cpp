/*
 * Builds a route arc by arc and then settles the timing of each finished leg. AddSegment adds an
 * arc to the route's totals and path, works out from the junction record and the directions on
 * both sides what turn leads onto it, and then merges it into the last segment or appends it. Its
 * decisions look back at the last segment, so arcs must come in travel order. EndLeg works on the
 * trailing segments of a section, so it has to run once that leg is complete and before another is
 * begun.
 */
#include "routing/RouteAssembly.h"

#include "geometry/Path.h"
#include "routing/Junction.h"
#include "routing/Route.h"
#include "routing/RouteFlags.h"

#include <cmath>
#include <numbers>

namespace Galdrimon
{

namespace
{

// Compared with the whole flag word, not just its type bits, so type 22 with a further bit set
// does not count as unknown.
constexpr uint32_t KUnknownFlags = 22;
constexpr double KDegreesPerRadian = 180 / std::numbers::pi;

bool IsLink(uint32_t t)
{
    return (t & 1) && t < 8;
}

} // namespace

void AddSegment(CRoute& route, const TJunction& junction, const CString& junctionName, const CString& junctionRef,
                const TContour& arcPoints, const CString& name, const CString& ref, uint32_t roadWord,
                double speedLimit, double distance, double time, int32_t section, bool restricted)
{
    const size_t count = arcPoints.PointCount();
    if (count < 2)
        return;
    auto s = std::make_unique<TRouteSegment>();
    s->path.Points().reserve(count);
    for (size_t k = 0; k < count; k++)
        s->path.Points().push_back(arcPoints.XY(k));
    s->name = name;
    s->ref = ref;
    s->type = roadWord;
    s->maxspeed = speedLimit;
    s->distance = distance;
    s->turntime = junction.turn_time;
    s->time = junction.turn_time + time;
    s->section = section;
    s->restricted = restricted;
    s->turn.continue_ = false;

    route.SetDistance(route.Distance() + distance);
    route.SetTime(route.Time() + s->time);
    auto& path = route.Path().Points();
    const TOutlinePoint first = arcPoints.PointAt(0);
    // When the route already ends at the arc's first point, that point is skipped so the path
    // holds no doubled point; otherwise all the arc's points are added.
    const bool joins = !path.empty() && path.back() == TPoint(first) && first.type == KOnCurvePoint;
    for (size_t k = joins ? 1 : 0; k < count; k++)
        path.push_back(arcPoints.XY(k));

    auto& segments = route.Segments();
    if (segments.empty())
    {
        segments.push_back(std::move(s));
        return;
    }
    TRouteSegment& prev = *segments.back();
    // The scale brings the 10 into path units, and the direction functions get it squared: a scale
    // of 0.5 gives r = 20 and passes 400.
    const double r = 10 / route.Scale();
    const TContour prevPath = prev.path.ContourAt(0);
    const double inDirection = EndDirection(prevPath, 0, prevPath.PointCount(), r * r, false);
    const double outDirection = StartDirection(arcPoints, 0, count, r * r, false);
    TTurn& turn = s->turn;
    turn.Set(inDirection * KDegreesPerRadian, outDirection * KDegreesPerRadian, junction.choices, junction.left_ways,
             junction.right_ways, junction.near_straight_rival, junction.onto_lesser_road);
    turn.junction_name = junctionName;
    turn.junction_ref = junctionRef;

    // Whether the route just carries on along the same road here.
    uint32_t in = junction.in_flags;
    const uint32_t out = junction.out_flags;
    const uint32_t m = junction.lowest_other_type;
    bool carryOn = false;
    if (junction.choices == 1)
        carryOn = in != KUnknownFlags;
    else if (junction.choices == 2 || junction.choices == 3)
        carryOn = turn.type == ETurnAhead || turn.type == ETurnBearRight || turn.type == ETurnBearLeft;
    // This replaces the whole incoming word, roundabout bit included, so the roundabout tests
    // below see the previous segment's road word. The unknown test still reads the unchanged
    // junction.in_flags.
    if ((in & KRouteFlagRoadTypeMask) == 31)
        in = RouteFlagsFromRoadWord(prev.type);
    const uint32_t ti = in & KRouteFlagRoadTypeMask;
    const uint32_t to = out & KRouteFlagRoadTypeMask;
    // Types are compared by number. Another road numbered lower than either side ends the
    // continuation. Conversely, a route that keeps its type carries on past a higher type if only
    // that one is a link, or if it alone reaches 6: type 2 carries on against 3 or 6, but not
    // against 4.
    if (m < 32 && junction.in_flags != KUnknownFlags)
    {
        if (carryOn)
        {
            if (m < to || m < ti)
                carryOn = false;
        }
        else if (ti == to && to < m && ((!IsLink(to) && IsLink(m)) || (to < 6 && m >= 6)))
            carryOn = true;
    }
    if (carryOn)
    {
        // The reference outranks the name: with equal, non-empty references a change of name alone
        // does not end the road.
        if (((s->type ^ prev.type) & 0xFC2) || s->ref != prev.ref || (s->ref.IsEmpty() && s->name != prev.name))
            carryOn = false;
        if (junction.choices > 1 && ((to >= 17 && to <= 21) || (ti >= 17 && ti <= 21)))
            carryOn = false;
    }
    if (s->section != prev.section)
        carryOn = false;
    turn.continue_ = carryOn;

    if (out & KRouteFlagRoundabout)
    {
        turn.roundabout = (in & KRouteFlagRoundabout) ? ERoundaboutContinue : ERoundaboutEnter;
        // Clearing this also rules out the merge below, so each roundabout arc keeps its own turn
        // for the exit count to find.
        turn.continue_ = false;
    }
    else if (in & KRouteFlagRoundabout)
    {
        turn.roundabout = ERoundaboutExit;
        turn.continue_ = false;
        int32_t n = 1;
        // The new segment is not appended yet, so the walk starts at the last arc on the
        // roundabout. With an entry of one choice and then a junction of two, the junction raises
        // n to 2 and the entry also gets exit 2.
        for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment)
        {
            TTurn& t = (*segment)->turn;
            if (t.roundabout != ERoundaboutEnter && t.roundabout != ERoundaboutContinue)
                break;
            if (t.choices > 1)
            {
                t.continue_ = false;
                n++;
            }
            t.exit = n;
        }
    }

    if (turn.choices == 1 && turn.continue_ && s->type == prev.type && s->maxspeed == prev.maxspeed &&
        s->name == prev.name && s->ref == prev.ref && s->section == prev.section)
    {
        // The route's totals already include this arc. If prev has time 30 and turntime 4, and the
        // arc drives 10 after a wait of 2, prev ends with time 42, turntime 6 and merged_turntime
        // 2, so EndLeg can still take off just the 4.
        prev.distance += s->distance;
        prev.time += s->time;
        // The wait at the junction passed stays junction time, not driving time.
        prev.turntime += s->turntime;
        prev.merged_turntime += s->turntime;
        auto& points = prev.path.Points();
        points.insert(points.end(), s->path.Points().begin() + 1, s->path.Points().end());
        return;
    }
    segments.push_back(std::move(s));
}

void EndLeg(CRoute& route, int32_t section)
{
    auto& segments = route.Segments();
    size_t first = segments.size();
    while (first > 0 && segments[first - 1]->section == section)
        first--;
    if (segments.size() - first < 2)
        return;
    // The turn at the segment's start is not timed; the waits merged into it stay.
    const auto untimed = [&](TRouteSegment& turning)
    {
        const double turn = turning.turntime - turning.merged_turntime;
        route.SetTime(route.Time() - turn);
        turning.time -= turn;
        turning.turntime = turning.merged_turntime;
    };
    if (segments[first]->distance < KPointAtJunctionMetres)
        untimed(*segments[first + 1]);
    // In a leg of two segments both tests may pick the same one. The second call then subtracts 0,
    // because turntime already equals merged_turntime.
    if (segments.back()->distance < KPointAtJunctionMetres)
        untimed(*segments.back());
}

} // namespace Galdrimon
