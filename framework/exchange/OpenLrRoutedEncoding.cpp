// The point-based line forms of the OpenLR encoder: roads found near the points and routes
// made through them on the framework's maps.
#include "framework/exchange/OpenLrEncoder.h"

#include "draw/Map.h"
#include "draw/NearestRoad.h"
#include "framework/Framework.h"
#include "framework/navigator/Navigator.h"
#include "routing/Route.h"
#include "routing/Router.h"

#include <cmath>

namespace Galdrimon::OpenLR
{

namespace
{

// Rounds each coordinate to the nearest whole map unit, halves away from zero: 10.5 gives 11 and
// -10.5 gives -11, where a bare cast would cut both towards zero.
TPoint Rounded(const TDegreePoint& p)
{
    return TPoint(int32_t(std::lround(p.x)), int32_t(std::lround(p.y)));
}

TNearestRoadInfo NearestRoad(CFramework& framework, const TDegreePoint& mapPoint)
{
    return framework.Map()->FindNearestRoad("", nullptr, TPointFP(mapPoint.x, mapPoint.y), -1,
                                            TLocationMatchParam());
}

// Makes one car route through the points in the order given. The shortest setting asks for the
// path by length rather than by travel time, and passing false for keepHeading leaves intermediate
// points without a heading taken from the arrival. A null route becomes KErrorNotFound, so callers
// may dereference the result unchecked.
std::unique_ptr<CRoute> RouteThrough(CFramework& framework, const std::vector<TPoint>& points)
{
    TRouteProfile profile(TRouteProfile::KCar);
    profile.shortest = true;
    std::vector<TRoutePoint> routePoints(points.size());
    for (size_t i = 0; i < points.size(); i++)
        routePoints[i].point = points[i];
    std::unique_ptr<CRoute> route = framework.EnsureNavigator().CreateRoute(profile, routePoints, false, nullptr);
    if (!route)
        throw TResult(KErrorNotFound);
    return route;
}

} // namespace

void CEncoder::EncodeLine(const MString& id, const TPointList& points, int32_t coordType)
{
    // A route needs a start and an end. This test comes before the framework test, so a single
    // point gives KErrorInvalidArgument even on an encoder without a framework.
    if (points.count < 2)
        throw TResult(KErrorInvalidArgument);
    if (!m_framework)
        throw TResult(KErrorUnimplemented);
    std::vector<TPoint> mapPoints;
    for (size_t i = 0; i < points.count; i++)
    {
        TDegreePoint p = ToMapUnits(points[i], coordType);
        NearestRoad(*m_framework, p);
        mapPoints.push_back(Rounded(p));
    }
    // The temporary owner of the route lives until the end of this statement, so the reference
    // stays valid throughout WriteLine.
    WriteLine(id, *RouteThrough(*m_framework, mapPoints));
}

void CEncoder::EncodeClosedLine(const MString& id, const TPointList& points, int32_t coordType)
{
    if (points.count < 3)
        throw TResult(KErrorInvalidArgument);
    if (!m_framework)
        throw TResult(KErrorUnimplemented);
    std::vector<TDegreePoint> given;
    for (size_t i = 0; i < points.count; i++)
        given.push_back(points[i]);
    // Closes the ring when the caller has not. The comparison is exact and made on the coordinates
    // as given, before conversion and rounding: A, B, C becomes A, B, C, A with three legs, while
    // A, B, C, A stays as it is.
    if (given.front().x != given.back().x || given.front().y != given.back().y)
        given.push_back(given.front());
    std::vector<TPoint> mapPoints;
    for (const TDegreePoint& point : given)
    {
        TDegreePoint p = ToMapUnits(point, coordType);
        NearestRoad(*m_framework, p);
        mapPoints.push_back(Rounded(p));
    }
    std::unique_ptr<CRoute> route = RouteThrough(*m_framework, mapPoints);
    // The line ends where it starts, so no road leads on from either end. Both continuations are
    // emptied before the route is written.
    route->StartContinuation() = TRoadContinuation();
    route->EndContinuation() = TRoadContinuation();
    WriteClosedLine(id, *route);
}

void CEncoder::EncodePointAlongLine(const MString& id, const TDegreePoint& point, int32_t coordType,
                                    TSideOfRoad side, TRoadOrientation orientation)
{
    if (!m_framework)
        throw TResult(KErrorUnimplemented);
    TPoint p = Rounded(ToMapUnits(point, coordType));
    // The search starts from the rounded point, so the position looked up is the same one that is
    // written below.
    TNearestRoadInfo road = NearestRoad(*m_framework, TDegreePoint(p.x, p.y));
    // Must come before the PointAt calls: with an empty path, PointCount() - 1 would not be a
    // valid index.
    if (road.Path.PointCount() < 2)
        throw TResult(KErrorNotFound);
    // Covers the whole road found, in the order of its path. For a path P0 to P4 the route runs
    // P0, nearest point, P4, thus two legs. The writer still gets p, the point asked for, not the
    // point on the road.
    std::unique_ptr<CRoute> route = RouteThrough(
        *m_framework, {road.Path.PointAt(0), road.NearestPoint, road.Path.PointAt(road.Path.PointCount() - 1)});
    WritePointAlongLine(id, *route, p, std::nullopt, side, orientation);
}

void CEncoder::EncodePoiWithAccessPoint(const MString& id, const TDegreePoint& accessPoint, const TDegreePoint& poi,
                                        int32_t coordType, TSideOfRoad side, TRoadOrientation orientation)
{
    if (!m_framework)
        throw TResult(KErrorUnimplemented);
    // The two positions take different forms: the place itself goes to the writer in degrees,
    // while the access point is turned into whole map units because the road search and the route
    // work in those.
    TDegreePoint poiDegrees = ToDegrees(poi, coordType);
    TPoint p = Rounded(ToMapUnits(accessPoint, coordType));
    TNearestRoadInfo road = NearestRoad(*m_framework, TDegreePoint(p.x, p.y));
    if (road.Path.PointCount() < 2)
        throw TResult(KErrorNotFound);
    std::unique_ptr<CRoute> route = RouteThrough(
        *m_framework, {road.Path.PointAt(0), road.NearestPoint, road.Path.PointAt(road.Path.PointCount() - 1)});
    WritePointAlongLine(id, *route, p, poiDegrees, side, orientation);
}

} // namespace Galdrimon::OpenLR
