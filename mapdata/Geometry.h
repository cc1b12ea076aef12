// TGeometry: the value in which locations and areas travel between finding, address
// search, routing, drawing and the framework - contours of double-precision points that
// say in which coordinate system they are given.
#pragma once

#include "geometry/Path.h"
#include "geometry/Rect.h"

#include <cstdint>
#include <vector>

namespace Galdrimon
{

class CMapObject;
class COutline;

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
