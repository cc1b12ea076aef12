// OpenLR location references: the abstract encoder of the kinds of reference and the
// encoder that writes each as one OpenLR XML document.
//
// Line locations are given as routes: the start continuation, the segments and the end
// continuation become location reference points (LRPs). Every distance of a reference (the
// distance to the next point, the longest step of 15 km, the 20 m span over which a bearing
// is taken) is measured on the ground along the path, never in projected map units.
#pragma once

#include "base/DataOutputStream.h"
#include "base/Result.h"
#include "base/String.h"
#include "geometry/Point.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Galdrimon
{

class CFramework;
class CRoute;
class MOutputStream;

// Side of the road of a point location.
enum class TSideOfRoad : int32_t
{
    OnRoadOrUnknown = 0,
    Right = 1,
    Left = 2,
    Both = 3
};

// Direction of travel a point location applies to.
enum class TRoadOrientation : int32_t
{
    NoOrientationOrUnknown = 0,
    WithLineDirection = 1,
    AgainstLineDirection = 2,
    Both = 3
};

namespace OpenLR
{

// The namespace of OpenLR XML documents.
inline constexpr const char* KNamespace = "http://www.openlr.org/openlr";

struct TLocationReferencePoint;

// A point in degrees: x longitude, y latitude.
using TDegreePoint = TPoint2<double>;

// Points given as strided columns: point i is (*(x + i strides), *(y + i strides)), the
// stride counted in bytes.
struct TPointList
{
    const double* x = nullptr;
    const double* y = nullptr;
    size_t stride = 0;
    size_t count = 0;
    TDegreePoint operator[](size_t i) const;
};

// Converts a point in place between coordinate types (0 degrees, 2 map units); a non-zero
// result is a failure.
using TPointConverter = std::function<TResult(double& x, double& y, int32_t from, int32_t to)>;

class CEncoder
{
public:
    virtual ~CEncoder() = default;
    virtual void WriteLine(const MString& id, const CRoute& route) = 0;
    virtual void WriteGeoCoordinate(const MString& id, const TDegreePoint& point) = 0;
    // A point along the route at the map point; with a point of interest, a point with
    // access point.
    virtual void WritePointAlongLine(const MString& id, const CRoute& route, const TPoint& point,
                                     const std::optional<TDegreePoint>& poi, TSideOfRoad side,
                                     TRoadOrientation orientation) = 0;
    virtual void WriteCircle(const MString& id, const TDegreePoint& centre, double radiusMetres) = 0;
    virtual void WriteRectangle(const MString& id, const TDegreePoint& lowerLeft, const TDegreePoint& upperRight) = 0;
    virtual void WriteGrid(const MString& id, const TDegreePoint& lowerLeft, const TDegreePoint& upperRight,
                           int32_t columns, int32_t rows) = 0;
    virtual void WritePolygon(const MString& id, const std::vector<TDegreePoint>& corners) = 0;
    virtual void WriteClosedLine(const MString& id, const CRoute& route) = 0;

    // The point-based forms: points in a coordinate type, converted first (a failed
    // conversion throws its code). Lines and points along lines find the roads near the
    // points and route through them on the framework's maps: a road not found throws 6, a
    // route not made the router's code, and an encoder without a framework throws 7.

    // A route through the points, car profile, shortest; fewer than 2 points throw 15.
    void EncodeLine(const MString& id, const TPointList& points, int32_t coordType);
    // The same closed into a ring (the first point appended when the last differs), without
    // continuations; fewer than 3 points throw 15.
    void EncodeClosedLine(const MString& id, const TPointList& points, int32_t coordType);
    // The road nearest the point, from its first point through the nearest to its last.
    void EncodePointAlongLine(const MString& id, const TDegreePoint& point, int32_t coordType, TSideOfRoad side,
                              TRoadOrientation orientation);
    void EncodePoiWithAccessPoint(const MString& id, const TDegreePoint& accessPoint, const TDegreePoint& poi,
                                  int32_t coordType, TSideOfRoad side, TRoadOrientation orientation);
    void EncodeGeoCoordinate(const MString& id, const TDegreePoint& point, int32_t coordType);
    void EncodeCircle(const MString& id, const TDegreePoint& centre, int32_t coordType, double radiusMetres);
    void EncodeRectangle(const MString& id, const TDegreePoint& first, const TDegreePoint& second,
                         int32_t coordType);
    void EncodeGrid(const MString& id, const TDegreePoint& first, const TDegreePoint& second, int32_t coordType,
                    int32_t columns, int32_t rows);
    // Fewer than 3 points throw 15.
    void EncodePolygon(const MString& id, const TPointList& points, int32_t coordType);

protected:
    CEncoder(TPointConverter converter, CFramework* framework)
        : m_converter(std::move(converter)), m_framework(framework)
    {
    }
    // The point in degrees; a failed conversion throws its code.
    TDegreePoint ToDegrees(TDegreePoint point, int32_t coordType) const;
    TDegreePoint ToMapUnits(TDegreePoint point, int32_t coordType) const;

    TPointConverter m_converter;
    // Finds roads and routes for the point-based line forms; may be null.
    CFramework* m_framework;
};

// Every operation throws 15 before writing anything for an empty location id, or one with a
// character XML cannot carry (base/XmlCharacters.h): an identifier is not changed to fit.
class CXmlEncoder : public CEncoder
{
public:
    // Converts, finds roads and routes through the framework.
    CXmlEncoder(CFramework& framework, MOutputStream& output, bool writeDeclaration);
    // Converts through the converter; the point-based line forms throw 7.
    CXmlEncoder(TPointConverter converter, MOutputStream& output, bool writeDeclaration);

    void WriteLine(const MString& id, const CRoute& route) override;
    void WriteGeoCoordinate(const MString& id, const TDegreePoint& point) override;
    void WritePointAlongLine(const MString& id, const CRoute& route, const TPoint& point,
                             const std::optional<TDegreePoint>& poi, TSideOfRoad side,
                             TRoadOrientation orientation) override;
    void WriteCircle(const MString& id, const TDegreePoint& centre, double radiusMetres) override;
    void WriteRectangle(const MString& id, const TDegreePoint& lowerLeft, const TDegreePoint& upperRight) override;
    void WriteGrid(const MString& id, const TDegreePoint& lowerLeft, const TDegreePoint& upperRight, int32_t columns,
                   int32_t rows) override;
    void WritePolygon(const MString& id, const std::vector<TDegreePoint>& corners) override;
    void WriteClosedLine(const MString& id, const CRoute& route) override;

private:
    // Writes the document frame around `body`; elements still open when `body` throws are
    // closed, innermost first, before the code leaves.
    template <class F>
    void Document(const MString& id, F&& body);
    void Open(const char* name);
    void Close();
    void Text(std::string_view text);
    void Coordinates(const char* name, const TDegreePoint& point);
    void Lrp(const TLocationReferencePoint& lrp, bool last, double bearing);

    TDataOutputStream m_output;
    bool m_writeDeclaration;
    std::vector<std::string> m_open;
};

} // namespace OpenLR
} // namespace Galdrimon
