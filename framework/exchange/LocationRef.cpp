#include "framework/exchange/LocationRef.h"

#include "framework/Framework.h"

namespace Galdrimon
{

void WriteOpenLrLocation(const TLocationRef& location, const CFramework& framework, MOutputStream& output)
{
    WriteOpenLrLocation(
        location,
        [&framework](double& x, double& y, int32_t from, int32_t to) { return framework.ConvertPoint(x, y, from, to); },
        output);
}

void WriteOpenLrLocation(const TLocationRef& location, OpenLR::TPointConverter converter, MOutputStream& output)
{
    int32_t type = int32_t(location.type);
    if (type < 0 || type > 7)
        throw TResult(KErrorUnimplemented);
    static const TGeometry::TGeometryContour KNone;
    const TGeometry::TGeometryContour& points =
        location.geometry.Contours().empty() ? KNone : location.geometry.Contours().front();
    auto point = [&](size_t i) { return OpenLR::TDegreePoint(points[i].x, points[i].y); };
    auto require = [&](bool ok)
    {
        if (!ok)
            throw TResult(KErrorInvalidArgument);
    };
    int32_t coordType = location.geometry.CoordType();
    OpenLR::CXmlEncoder encoder(std::move(converter), output, false);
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
    {
        OpenLR::TPointList list;
        if (!points.empty())
            list = {&points[0].x, &points[0].y, sizeof(TGeometryPoint), points.size()};
        encoder.EncodePolygon(location.id, list, coordType);
        break;
    }
    case TLocationRefType::Line:
        require(points.size() >= 2);
        throw TResult(KErrorUnimplemented);
    case TLocationRefType::ClosedLine:
        require(points.size() >= 3);
        throw TResult(KErrorUnimplemented);
    case TLocationRefType::PointAlongLine:
        require(points.size() == 1);
        throw TResult(KErrorUnimplemented);
    case TLocationRefType::PointWithAccessPoint:
        require(points.size() == 2);
        throw TResult(KErrorUnimplemented);
    }
}

} // namespace Galdrimon
