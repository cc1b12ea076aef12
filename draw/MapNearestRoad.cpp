// CMap::FindNearestRoad: the road a position lies on, for navigation.
#include "draw/Map.h"

#include "base/Result.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "routing/CompiledProfile.h"
#include "routing/LocationMatchParam.h"
#include "routing/RoadObjects.h"
#include "routing/RouteFlags.h"
#include "routing/RouteProfile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Galdrimon
{

namespace
{

// Ground metres per map unit along x at the point; the database's point unit size where the
// point lies outside the map's range or the distance cannot be measured.
double GroundMetresPerUnit(const CMapDataBase& database, const TPointFP& point)
{
    const double unit = database.PointUnitSize();
    // Measures over about 100 metres, but at least one unit: a unit of 0.5 gives 200 units, while
    // 250 rounds to 0 and is raised to 1.
    const double step = std::max(1.0, std::round(100 / unit));
    // Keeps both end points within 32-bit coordinates. The negated test also turns away NaN, for
    // which every comparison is false.
    if (!(std::fabs(point.x) + step < 2147483647.0 && std::fabs(point.y) < 2147483647.0))
        return unit;
    const TPoint a(int32_t(std::lround(point.x)), int32_t(std::lround(point.y)));
    const TPoint b(int32_t(a.x + step), a.y);
    double metres = 0;
    try
    {
        metres = database.DistanceInMetres(a, b);
    }
    catch (const TResult&)
    {
        return unit;
    }
    // In Web Mercator at 60 degrees latitude, 200 units of 0.5 projected metres cover about 50
    // metres of ground, giving 0.25. A zero or non-finite distance falls back to the point unit
    // size.
    return metres > 0 && std::isfinite(metres) ? metres / step : unit;
}

} // namespace

// Collects the roads in a square around the point, scores each with NearestPointOnRoad and
// describes the one with the lowest score. Throws TResult(6) when there is no first database or no
// road qualifies.
TNearestRoadInfo CMap::FindNearestRoad(const std::string& locale, const TRouteProfile* profile, const TPointFP& point,
                                       double heading, const TLocationMatchParam& match) const
{
    TLocationMatchParam param = match;
    param.Normalize();
    const std::vector<CMapDataBase*> databases = MapDataBases();
    if (databases.empty() || !databases.front())
        throw TResult(6);
    const CMapDataBase& first = *databases.front();
    // Metres on the ground per map unit near the point: the distances of the match
    // parameters and of the result are measured on the ground, which on a map in Web
    // Mercator away from the equator is shorter than the projection's own metres.
    const double unit = GroundMetresPerUnit(first, point);
    // Turns the search distance from metres into map units: 50 metres at 0.25 metres per unit
    // reach 200 units.
    const double reach = param.max_road_distance / unit;
    // Clamped to the 32-bit range before the casts, which would otherwise be undefined near the
    // map's edge. Rounding outwards keeps the rectangle from falling short of the reach.
    const TRect rect(int32_t(std::floor(std::max(point.x - reach, -2147483648.0))),
                     int32_t(std::floor(std::max(point.y - reach, -2147483648.0))),
                     int32_t(std::ceil(std::min(point.x + reach, 2147483647.0))),
                     int32_t(std::ceil(std::min(point.y + reach, 2147483647.0))));

    TCompiledProfile compiled;
    if (profile)
        compiled.Compile(*profile, nullptr, false, nullptr);
    const Router::TStandardFilter filter;
    std::vector<TRoadObject> roads;
    size_t pointCount = 0;
    FindRoadObjectsInRect(databases, filter, roads, rect, pointCount, profile ? &compiled : nullptr, true, false);

    TWaypointLocation location;
    location.point = TPoint(int32_t(std::lround(point.x)), int32_t(std::lround(point.y)));
    // A negative heading means that none is known, and the location's heading stays at its
    // default.
    if (heading >= 0)
        HeadingToMapVector(location.heading, first, point.x, point.y, 2, heading);
    location.match = param;

    double best = std::numeric_limits<double>::max();
    const CMapObject* bestRoad = nullptr;
    TNearestRoadPoint bestPoint;
    for (const TRoadObject& road : roads)
    {
        TNearestRoadPoint nearest;
        const double score = NearestPointOnRoad(location, *road.object, road.object.get(), unit, nullptr, &nearest);
        // The strict comparison keeps the first of several roads with equal scores.
        if (score < best)
        {
            best = score;
            // A plain pointer to an object held by roads, which must stay unchanged until the
            // result has been filled in.
            bestRoad = road.object.get();
            bestPoint = nearest;
        }
    }
    if (!bestRoad)
        throw TResult(6);

    TNearestRoadInfo info;
    info.RoadType = bestRoad->IntegerAttribute();
    info.MaxSpeed = bestRoad->SpeedLimitKph();
    const char* language = locale.c_str();
    info.Name = CString(bestRoad->StringAttributeInLanguage(CString(), language));
    info.Ref = CString(bestRoad->StringAttributeInLanguage(CString("ref"), language));
    info.NearestPoint = TPoint(int32_t(std::lround(bestPoint.x)), int32_t(std::lround(bestPoint.y)));
    // The score includes the match bonus, so it is taken out to leave the distance: a score of 12
    // with a bonus of 5 gives 7.
    info.Distance = best - bestPoint.bonus;
    info.DirectionVector = TPointFP(bestPoint.direction.x, bestPoint.direction.y);
    // The azimuth is taken from the nearest point to a second point one direction vector further
    // on.
    info.Direction = PointAzimuth(first, info.NearestPoint.x, info.NearestPoint.y,
                                  info.NearestPoint.x + double(bestPoint.direction.x),
                                  info.NearestPoint.y + double(bestPoint.direction.y), 2);
    const TContour contour = bestRoad->ContourAt(0);
    for (size_t i = 0; i < contour.PointCount(); i++)
        info.Path.AppendPoint(contour.PointAt(i));
    // Exactly one of the two bits makes the road one-way: 0x25 gives 0x20, while 0x35 gives 0x30
    // and counts as two-way. For 0x20 the copied path is reversed, so it runs against the stored
    // point order.
    const uint32_t oneWay = info.RoadType & 0x30;
    info.OneWay = oneWay == 0x10 || oneWay == 0x20;
    if (oneWay == 0x20)
        std::reverse(info.Path.Points().begin(), info.Path.Points().end());
    return info;
}

} // namespace Galdrimon
