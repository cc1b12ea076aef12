/*
 * Writes one location reference as OpenLR XML to an output stream. The two public overloads differ
 * only in what the encoder is built on, a framework or a point converter; both then call
 * WriteLocation, which picks the encoder method by the location's type. Only the first contour of
 * the geometry is used.
 */
#include "framework/exchange/LocationRef.h"

#include "framework/Framework.h"

namespace Galdrimon
{

namespace
{

void WriteLocation(const TLocationRef& location, OpenLR::CEncoder& encoder)
{
    int32_t type = int32_t(location.type);
    // The switch below has no default, so a value outside its eight cases would otherwise pass
    // without output or error.
    if (type < 0 || type > 7)
        throw TResult(KErrorUnimplemented);
    static const TGeometry::TGeometryContour KNone;
    const TGeometry::TGeometryContour& points =
        location.geometry.Contours().empty() ? KNone : location.geometry.Contours().front();
    // Does not check the index itself, so each case calls require on the count first.
    auto point = [&](size_t i) { return OpenLR::TDegreePoint(points[i].x, points[i].y); };
    auto require = [&](bool ok)
    {
        if (!ok)
            throw TResult(KErrorInvalidArgument);
    };
    int32_t coordType = location.geometry.CoordType();
    OpenLR::TPointList list;
    // Describes the points without copying them: the first x, the first y, the step in bytes
    // between points and their number. Without points there is no first element to address, so the
    // list stays as constructed.
    if (!points.empty())
        list = {&points[0].x, &points[0].y, sizeof(TGeometryPoint), points.size()};
    switch (location.type)
    {
    case TLocationRefType::GeoCoordinate:
        require(points.size() == 1);
        encoder.EncodeGeoCoordinate(location.id, point(0), coordType);
        break;
    case TLocationRefType::Circle:
        require(points.size() == 1 && location.radius > 0);
        encoder.EncodeCircle(location.id, point(0), coordType, location.radius);
        break;
    case TLocationRefType::Rectangle:
        require(points.size() == 2);
        encoder.EncodeRectangle(location.id, point(0), point(1), coordType);
        break;
    case TLocationRefType::Polygon:
        encoder.EncodePolygon(location.id, list, coordType);
        break;
    case TLocationRefType::Line:
        encoder.EncodeLine(location.id, list, coordType);
        break;
    case TLocationRefType::ClosedLine:
        encoder.EncodeClosedLine(location.id, list, coordType);
        break;
    case TLocationRefType::PointAlongLine:
        require(points.size() == 1);
        encoder.EncodePointAlongLine(location.id, point(0), coordType, location.side_of_road, location.orientation);
        break;
    case TLocationRefType::PointWithAccessPoint:
        require(points.size() == 2);
        encoder.EncodePoiWithAccessPoint(location.id, point(0), point(1), coordType, location.side_of_road,
                                         location.orientation);
        break;
    }
}

} // namespace

void WriteOpenLrLocation(const TLocationRef& location, CFramework& framework, MOutputStream& output)
{
    OpenLR::CXmlEncoder encoder(framework, output, false);
    WriteLocation(location, encoder);
}

void WriteOpenLrLocation(const TLocationRef& location, OpenLR::TPointConverter converter, MOutputStream& output)
{
    OpenLR::CXmlEncoder encoder(std::move(converter), output, false);
    WriteLocation(location, encoder);
}

} // namespace Galdrimon
