// The shared operations through which the road graph, the route-table builders and the
// routers tie routes to places: collecting the routable road objects inside a rectangle,
// matching a waypoint to the nearest usable point of a road, turning a compass heading into
// a map vector, the azimuth between two points, and a road's vehicle restrictions.
#pragma once

#include "base/String.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "routing/LocationMatchParam.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CMemoryArena;
class CMapObject;
class MPath;
class MString;
class TCompiledProfile;
struct TVehicleType;

namespace Router
{
class MFilter;
class MRoutingMap;
} // namespace Router

// A routable road object with the database that holds it.
struct TRoadObject
{
    std::unique_ptr<CMapObject> object;
    CMapDataBase* database = nullptr;
    // Closed to the vehicle by an access rule of its road type: found only when restricted
    // roads are allowed.
    bool restricted = false;
};

/*
Appends to `objects` every routable road object of the databases, in list order, lying in
`rect` (map coordinates; an empty rectangle asks for each database's whole extent), and sets
pointCount to the total number of their points. Each database is searched layer by layer
(the layers the filter accepts), through its clip boundary when that applies. An object is
kept when the filter gives it route flags; when ferries are included or its road type is
no ferry (14, 15); when, with a compiled profile, its cost-table entry is usable and (unless
restricted roads are allowed) none of its access bits counts for its road type and the
vehicle; and when it has exactly one contour of at least two points. In a compiled map of
a format before 7.1 whose flags do not close the road to every vehicle, the pedestrian bit
is cleared from the flags and from the object's road word: those maps set it on roads that
were only tagged for other vehicles. Database failures are thrown (the first in the order of
the layers).

With readers, the layers of a compiled map with much road data may be read side by side on
the thread pool, each through a copy of the database (Clone) that is added to readers: the
objects, whose database is still the one listed, may depend on their reader, which must
outlive them. With readers the filter also judges the objects read on the thread pool, in
runs of objects. The objects and their order are the same either way. The filter's
GetRouteFlags is then called from several threads at once.

With arenas as well, each copy makes its objects in an arena of its own, appended to arenas,
which must outlive the objects: each object then takes the room its text and points need
rather than a heap object's fixed buffers (about half the memory of the roads of a large map).
*/
void FindRoadObjectsInRect(const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
                           std::vector<TRoadObject>& objects, const TRect& rect, size_t& pointCount,
                           const TCompiledProfile* compiledProfile, bool includeFerries, bool allowRestricted,
                           std::vector<std::unique_ptr<CMapDataBase>>* readers = nullptr,
                           std::vector<std::unique_ptr<CMemoryArena>>* arenas = nullptr);

/*
The rectangle that holds every road of a database: its extent widened by one unit at its
maxima (saturating). The extent's maxima are the greatest coordinates of its objects, and a
layer search takes an object whose box lies on a maximum edge only when the rectangle reaches
past that edge: a road lying along the data's north or east edge (such as the piece of one cut
at a line of the tile grid there) was left out of the route graphs built from the extent.
*/
TRect WholeRoadRect(CMapDataBase& database);

/*
The roads of FindRoadObjectsInRect handed to a receiver one at a time instead of kept, for a
caller that needs only part of each road: the roads of a large map, all kept at once, take
several times the memory of their points. The roads are those FindRoadObjectsInRect finds, in
the same order, and are judged by the filter as they are read. They come in parts: AddParts
announces, on the calling thread, that the next `count` parts are about to be read (at once,
on the thread pool, when the layers of a compiled map are read side by side, each layer or
stretch of a large layer's tree a part, through copies of the database; else one part per
database, on the calling thread); Receive
gives a road of a part, with the database listed, which may change the object (it is destroyed
after the call). The roads of one part come in their order from one thread; those of several
parts from several threads at once. The parts, taken in their numbers' order, give the roads'
order. Returns the number of the roads' points; database failures are thrown as with
FindRoadObjectsInRect.
*/
class MRoadObjectReceiver
{
public:
    virtual ~MRoadObjectReceiver() = default;
    virtual void AddParts(size_t count) = 0;
    virtual void Receive(size_t part, CMapObject& object, CMapDataBase& database) = 0;
};
size_t ReceiveRoadObjectsInRect(const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
                                MRoadObjectReceiver& receiver, const TRect& rect,
                                const TCompiledProfile* compiledProfile, bool includeFerries, bool allowRestricted);

// The bytes of road data (full-detail trees of the accepted layers) from which the layers of a
// compiled map are read side by side (4 MiB unless set; negative returns to that): below it,
// opening the copies costs more than they save. For tests and measurements.
void SetParallelRoadReadingBytes(int64_t bytes);

// Where a waypoint lies: a map point, the heading vector of HeadingToMapVector ((0, 0) for
// none) and the matching tolerances.
struct TWaypointLocation
{
    TPoint point;
    TPoint heading;
    TLocationMatchParam match;
};

// The result of matching a waypoint to a road.
struct TNearestRoadPoint
{
    // Resets to "nothing matched".
    void Reset() { *this = TNearestRoadPoint(); }

    // The nearest point on the road, map coordinates; the largest double when nothing matched.
    double x = 1.7976931348623157e308;
    double y = 1.7976931348623157e308;
    // The direction of travel at that point: the matched line's vector (end minus start,
    // fraction dropped), reversed as the road's one-way rule and the side of the point say.
    TPoint direction;
    // The score adjustment applied to the winning line; negative means preferred.
    double bonus = 0;
    // The point lies left of the line's drawn direction.
    bool on_left = false;
};

/*
Matches a waypoint to one road and returns its score in metres, adjusted (lower is better),
or the largest double when no line of the road lies within the maximum distance (or the path
has fewer than two points). For each line of the path within the maximum distance d: a line
running along the waypoint's heading (within the tolerance, either way unless the road is
one-way) and within the heading-match distance scores 0.05 d; farther off, a road whose label
equals the preferred name (ignoring case) scores 0.5 d and one with another label 1.5 d;
otherwise d. The first lowest score wins. `roadObject` supplies the one-way bits and the
label; without it the road counts as one-way forward.
*/
double NearestPointOnRoad(const TWaypointLocation& location, const MPath& roadPath, const CMapObject* roadObject,
                          double metresPerUnit, const MString* preferredName, TNearestRoadPoint* result);

// How a road's label compares with the preferred street name: no name to compare (or no
// label), a different name, the same name.
enum class TStreetNameMatch
{
    None,
    Different,
    Same
};

// NearestPointOnRoad with the outcome of the name comparison given.
double NearestPointOnRoad(const TWaypointLocation& location, const MPath& roadPath, const CMapObject* roadObject,
                          double metresPerUnit, TStreetNameMatch nameMatch, TNearestRoadPoint* result);

// NearestPointOnRoad for a road given by its path and its integer attribute alone (whose
// one-way bits count), without a name to compare: the score the road object would get.
double NearestPointOnRoad(const TWaypointLocation& location, const MPath& roadPath, uint32_t roadIntegerAttribute,
                          double metresPerUnit, TNearestRoadPoint* result);

// The scores of one candidate road for a waypoint under each outcome of the name comparison.
struct TRoadCandidate
{
    double none = 1.7976931348623157e308;
    double different = 1.7976931348623157e308;
    double same = 1.7976931348623157e308;
    // The road's label (empty: the name never counts); it must outlive the choice.
    TText label;
};

/*
The candidate's scores lowered to those of the road (NearestPointOnRoad under each outcome of
the name comparison, all three from one pass over the road's lines), and its label set; a
road without a label (or no road object) scores the same under every outcome. Called once per
part of a road, it keeps the best score of the parts.
*/
void ScoreNearestRoad(const TWaypointLocation& location, const MPath& roadPath, const CMapObject* roadObject,
                      double metresPerUnit, TRoadCandidate& candidate);

// The street of the address at a route point, asked of the map at most once however often it
// is wanted (the searches for an open road and for any road near the point share it).
class CStreetAtPoint
{
public:
    // No map: no street.
    CStreetAtPoint(const Router::MRoutingMap* map, const TPoint& point) : m_map(map), m_point(point) {}
    bool HasMap() const { return m_map != nullptr; }
    // The street, or null when the map gives none (or an empty one).
    const CString* Street();

private:
    const Router::MRoutingMap* m_map;
    TPoint m_point;
    bool m_asked = false;
    bool m_found = false;
    CString m_street;
};

/*
The candidate a waypoint matches: the last one with the smallest score, where each road
scores as its label compares with the street of the address at the point; SIZE_MAX when
every score is the largest double. The street (may be null, or without a map: no street) is
asked for only when the choice depends on it, which keeps the answer of always asking.
*/
size_t ChooseNearestRoad(const std::vector<TRoadCandidate>& candidates, CStreetAtPoint* street);

/*
ChooseNearestRoad among the roads found near a point, scored in candidates (the roads' in
their order, then any of the caller's own, which count as open): among the open roads alone,
or among all (allowRestricted), leaving out the indices in excluded. The index is into
candidates; SIZE_MAX when none is chosen.
*/
size_t ChooseNearestRoad(const std::vector<const TRoadObject*>& roads, const std::vector<TRoadCandidate>& candidates,
                         bool allowRestricted, CStreetAtPoint* street, const std::vector<size_t>& excluded = {});

// The map-coordinate vector of length 1024 pointing along a compass heading (degrees, 0
// north, 90 east) at a point given in degrees (coordinateType 0) or map coordinates (2).
// Other coordinate types and headings outside -360 to 360 give (0, 0). `radians`, when
// given, receives the vector's angle as the heading turned into map space.
void HeadingToMapVector(TPoint& result, const CMapDataBase& database, double x, double y, int32_t coordinateType,
                        double heading, double* radians = nullptr);

// The WGS84 initial azimuth in degrees from the first point to the second (degrees or map
// coordinates as above; other coordinate types give 0).
double PointAzimuth(const CMapDataBase& database, double x1, double y1, double x2, double y2, int32_t coordinateType);

// True when a restriction of the road (weight, loads, height, width, length, hazardous
// goods) stops the vehicle. `limits`, when given, receives the limits that stop it, with
// access flags 0x900000.
bool ReadExtendedRoadType(const CMapObject& road, const TVehicleType& vehicle, TVehicleType* limits);

// ReadExtendedRoadType for the object with that identifier; false for no database or
// identifier 0. The database's failures (6 for an unknown identifier) are thrown.
bool RoadObjectIsRestricted(CMapDataBase* database, uint64_t objectId, const TVehicleType& vehicle);

} // namespace Galdrimon
