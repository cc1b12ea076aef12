// Matching a route made for a piece of a recorded line against the line's points, and
// splitting the piece where the route strays from it.
#include "draw/Map.h"

#include "base/Result.h"
#include "mapdata/MapDataBase.h"
#include "routing/LocationMatchParam.h"
#include "routing/Route.h"
#include "routing/RoutePosition.h"

#include <cmath>

namespace Galdrimon
{

namespace
{

// Metres: a line point this close to the route counts as followed.
constexpr double KFollowDistance = 35;
// Metres: how far a split point may lie from the road it is snapped to.
constexpr double KSnapDistance = 100;

} // namespace

void CMap::MatchTrackSection(const std::string& locale, const CRoute& route, const TRouteProfile& profile,
                             const std::vector<TPoint>& line, const TTrackSection& section,
                             std::vector<TTrackSection>& output) const
{
    if (section.endIndex < section.startIndex)
        return;
    if (section.endIndex > line.size())
        throw TResult(KErrorInvalidArgument);
    const std::vector<CMapDataBase*> databases = MapDataBases();
    if (databases.empty() || !databases.front())
        throw TResult(6);
    const CMapDataBase& first = *databases.front();
    TLocationMatchParam match;
    match.max_road_distance = KSnapDistance;
    match.Normalize();

    TPoint pendingStart = section.start;
    uint64_t pendingIndex = section.startIndex;
    bool pendingDone = true;
    bool previousOnRoute = true;
    uint64_t runStart = 0;
    for (uint64_t i = section.startIndex; i <= section.endIndex; i++)
    {
        // The section's end counts as on the route; it may lie one past the line's last point.
        bool onRoute = i == section.endIndex;
        if (!onRoute)
        {
            TRouteNearestPoint nearest;
            const TPoint& p = line[size_t(i)];
            // The route measures in the projection's metres, which on a Web Mercator map
            // away from the equator are longer than metres on the ground: the distance is
            // measured on the ground.
            onRoute = route.NearestPoint(TPointFP(p.x, p.y), 0, 0, nearest) >= 0 &&
                      first.DistanceInMetres(p, TPoint(int32_t(std::lround(nearest.x)),
                                                       int32_t(std::lround(nearest.y)))) < KFollowDistance;
        }
        if (!onRoute && previousOnRoute)
            runStart = i;
        else if (onRoute && !previousOnRoute)
        {
            const uint64_t mid = (i + runStart) / 2;
            const TPoint& m = line[size_t(mid)];
            const TNearestRoadInfo road = FindNearestRoad(locale, &profile, TPointFP(m.x, m.y), -1, match);
            output.push_back(TTrackSection{pendingStart, road.NearestPoint, pendingIndex, mid, false});
            pendingStart = road.NearestPoint;
            pendingIndex = mid;
            pendingDone = false;
        }
        previousOnRoute = onRoute;
    }
    if (pendingIndex < section.endIndex)
        output.push_back(TTrackSection{pendingStart, section.end, pendingIndex, section.endIndex, pendingDone});
}

} // namespace Galdrimon
