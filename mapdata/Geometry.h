// TGeometry: the value in which locations and areas travel between finding, address
// search, routing, drawing and the framework - contours of double-precision points that
// say in which coordinate system they are given.
#pragma once

#include "geometry/Path.h"
#include "geometry/Rect.h"

#include "base/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapObject;
class COutline;
class CProjection;
class TGeometry;

// Supplies the objects of a set, by index from 0 to count - 1: a read-only object that the
// caller keeps, or null for an index without one.
using TMapObjectSource = std::function<const CMapObject*(uint64_t index)>;

// The points of a path in map units converted to degrees through the projection, with the
// closed flag given and the point types kept. Without a projection, the default geometry.
TGeometry DegreesGeometryFromMapPath(const MPath& path, bool closed, const CProjection* projection);
// Converts the points of a geometry in map units to degrees through the projection, in place,
// and marks it as in degrees.
void ConvertMapGeometryToDegrees(TGeometry& geometry, const CProjection& projection);
// The object grown (positive) or shrunk (negative) by a distance in metres, in degrees
// (round joins); the default geometry when the object has no projection.
TGeometry OffsetMapObject(const CMapObject& object, double metres);

// The coordinate system of a geometry.
enum TCoordType : int32_t
{
    // Degrees of longitude (x) and latitude (y).
    KCoordTypeDegrees = 0,
    // Display pixels.
    KCoordTypeDisplay = 1,
    // Map units.
    KCoordTypeMap = 2,
    // The map database's projected form.
    KCoordTypeMapDataBase = 3
};

// One point of a geometry: coordinates and the kind of outline point (KOnCurvePoint,
// quadratic or cubic control point).
struct TGeometryPoint
{
    double x = 0;
    double y = 0;
    int32_t type = 0;

    bool operator==(const TGeometryPoint&) const = default;
};

// A view over the coordinates of one contour for bulk conversion in place: x of point i is
// at *(double*)((char*)x + i * stride), and likewise y.
struct TWritableCoordSet
{
    double* x = nullptr;
    double* y = nullptr;
    size_t stride = sizeof(TGeometryPoint);
    size_t count = 0;
};

class TGeometry
{
public:
    using TGeometryContour = std::vector<TGeometryPoint>;

    // One empty open contour in map units.
    TGeometry() : m_contours(1) {}
    // One closed contour with the corners (min x, min y), (min x, max y), (max x, max y),
    // (max x, min y).
    TGeometry(const TRectFP& rect, TCoordType coordType);
    // A copy of the path's points with their kinds. Empty contours of the path add
    // nothing: a new contour is started only when the last one already holds points.
    TGeometry(const MPath& path, TCoordType coordType, bool closed);
    // The object's contours in map units, closed when the object is a polygon or an array.
    explicit TGeometry(const CMapObject& object);

    // The contours as integer points, each coordinate rounded half away from zero; every
    // contour (empty ones too) becomes a contour of the outline with the geometry's closed
    // flag. The coordinates are taken as they stand: the coordinate type is not consulted.
    // Throws TResult 17 (fixed-point arithmetic overflow) when a coordinate lies outside
    // [-2147483648, 2147483647] or is not a number.
    COutline ToOutline() const;

    // The geometry as an integer outline in the projection's map units: map-unit geometries
    // (and the database form when the projection's unit is the metre) as they stand,
    // degrees through the projection, the database form scaled by the map units per metre.
    // result receives 7 (and the outline is empty) without a projection or for display
    // coordinates; conversion errors (13, 17) are thrown.
    COutline ToMapOutline(const CProjection* projection, TResult& result) const;

    // --- Against map objects; results in degrees, distances in metres (WGS84) ---
    // A geometry that cannot be put into an object's map units gives the neutral result:
    // the default geometry, a record of zeros or relation 0. The set forms convert the
    // geometry again only when the projection changes from one object to the next; an
    // index without an object, or an object without a projection, keeps the initial entry.

    // The object clipped by the geometry (MPath::Clip codes: 0 intersection, 1 union,
    // 2 difference, 3 exclusive or). An open geometry, or an empty result, gives the
    // default geometry.
    TGeometry ClipMapObject(int32_t operation, const CMapObject& object) const;
    // The same for a set; an open geometry gives an empty vector at once.
    std::vector<TGeometry> ClipMapObjects(int32_t operation, const TMapObjectSource& source, uint64_t count) const;
    std::vector<TGeometry> ClipMapObjects(int32_t operation,
                                          const std::vector<std::unique_ptr<CMapObject>>& objects) const;
    // The relation of the geometry (first) to the object, the great-circle distance between
    // the nearest points and those points in degrees.
    TPathIntersectionInfo DistanceToMapObject(const CMapObject& object) const;
    std::vector<TPathIntersectionInfo> DistancesToMapObjects(const TMapObjectSource& source, uint64_t count) const;
    std::vector<TPathIntersectionInfo> DistancesToMapObjects(
        const std::vector<std::unique_ptr<CMapObject>>& objects) const;
    // Only the relation; 0 when it cannot be computed.
    TPathIntersectionType RelationToMapObject(const CMapObject& object) const;
    std::vector<int32_t> RelationsToMapObjects(const TMapObjectSource& source, uint64_t count) const;
    std::vector<int32_t> RelationsToMapObjects(const std::vector<std::unique_ptr<CMapObject>>& objects) const;

    // The coordinates of contour `index` for conversion in place.
    TWritableCoordSet CoordSet(size_t index);

    std::vector<TGeometryContour>& Contours() { return m_contours; }
    const std::vector<TGeometryContour>& Contours() const { return m_contours; }
    TCoordType CoordType() const { return m_coordType; }
    void SetCoordType(TCoordType type) { m_coordType = type; }
    bool IsClosed() const { return m_closed; }
    void SetClosed(bool closed) { m_closed = closed; }
    // True when no contour holds a point.
    bool IsEmpty() const;

private:
    std::vector<TGeometryContour> m_contours;
    TCoordType m_coordType = KCoordTypeMap;
    bool m_closed = false;
};

} // namespace Galdrimon
