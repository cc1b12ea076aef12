// The framework's coordinate conversions and measures: through the map view, with the
// perspective context while perspective is on, failures turned into result codes.
#include "framework/Framework.h"

#include "draw/Map.h"
#include "geometry/Geodesy.h"
#include "graphics/PerspectiveGraphicsContext.h"
#include "mapdata/TerrainHeightLookup.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

// The points of a coordinate set one at a time in degrees, for the geodesic measures. A
// point that cannot be converted throws its code.
class TNextDegreePoint
{
public:
    TNextDegreePoint(const CFramework& framework, const TCoordSet& points, int32_t coordType) :
        m_framework(framework), m_points(points), m_coordType(coordType)
    {
    }
    const TPoint2<double>* operator()()
    {
        if (m_index >= m_points.count)
            return nullptr;
        m_point = TPoint2<double>(m_points.X(m_index), m_points.Y(m_index));
        m_index++;
        if (m_coordType != KCoordTypeDegrees)
            m_framework.ConvertPointOrThrow(m_point.x, m_point.y, m_coordType, KCoordTypeDegrees);
        return &m_point;
    }

private:
    const CFramework& m_framework;
    TCoordSet m_points;
    int32_t m_coordType;
    size_t m_index = 0;
    TPoint2<double> m_point;
};

TCoordSet ContourPoints(const TGeometry::TGeometryContour& contour)
{
    return TCoordSet(contour.empty() ? nullptr : &contour[0].x, contour.empty() ? nullptr : &contour[0].y,
                     sizeof(TGeometryPoint), contour.size());
}

} // namespace

const CPerspectiveGraphicsContext* CFramework::ViewPerspective() const
{
    return m_perspective ? m_perspectiveContext.get() : nullptr;
}

TResult CFramework::ConvertCoords(const TWritableCoordSet& points, int32_t from, int32_t to) const
{
    return CatchResult([&] { m_map->ConvertCoords(points, from, to, ViewPerspective()); });
}

TResult CFramework::ConvertCoords(double* xy, size_t count, int32_t from, int32_t to) const
{
    return CatchResult([&] { ConvertCoordsOrThrow(xy, count, from, to); });
}

void CFramework::ConvertCoordsOrThrow(double* xy, size_t count, int32_t from, int32_t to) const
{
    m_map->ConvertPoints(xy, count, from, to, ViewPerspective());
}

TResult CFramework::ConvertPoint(double& x, double& y, int32_t from, int32_t to) const
{
    return CatchResult([&] { ConvertPointOrThrow(x, y, from, to); });
}

void CFramework::ConvertPointOrThrow(double& x, double& y, int32_t from, int32_t to) const
{
    m_map->ConvertPoint(x, y, from, to, ViewPerspective());
}

TResult CFramework::GetViewCorners(std::array<TPointFP, 4>& corners, int32_t coordType) const
{
    const double w = m_map->Width(), h = m_map->Height();
    corners = {TPointFP(0, 0), TPointFP(w, 0), TPointFP(w, h), TPointFP(0, h)};
    for (TPointFP& corner : corners)
        if (const TResult code = ConvertPoint(corner.x, corner.y, KCoordTypeDisplay, coordType))
            return code;
    return TResult();
}

TResult CFramework::GetViewBounds(double& minX, double& minY, double& maxX, double& maxY, int32_t coordType) const
{
    std::array<TPointFP, 4> corners;
    if (const TResult code = GetViewCorners(corners, coordType))
        return code;
    minX = maxX = corners[0].x;
    minY = maxY = corners[0].y;
    for (const TPointFP& p : corners)
    {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return TResult();
}

TResult CFramework::GetViewBounds(TRectFP& bounds, int32_t coordType) const
{
    return GetViewBounds(bounds.minX, bounds.minY, bounds.maxX, bounds.maxY, coordType);
}

double CFramework::Distance(double x1, double y1, double x2, double y2, int32_t coordType) const
{
    return m_map->Distance(x1, y1, x2, y2, coordType, ViewPerspective());
}

TResult CFramework::GetAreaAndLength(const TGeometry& geometry, double& area, double& length) const
{
    area = 0;
    length = 0;
    return CatchResult([&] {
        for (const auto& contour : geometry.Contours())
        {
            double a = 0, l = 0;
            GeodesicAreaAndPerimeter(TNextDegreePoint(*this, ContourPoints(contour), geometry.CoordType()),
                                     !geometry.IsClosed(), &a, &l);
            area += a;
            length += l;
        }
    });
}

TResult CFramework::GetContourAreaAndLength(const TGeometry& geometry, size_t index, double& area,
                                            double& length) const
{
    area = 0;
    length = 0;
    if (index >= geometry.Contours().size())
        return TResult(KErrorInvalidArgument);
    return CatchResult([&] {
        GeodesicAreaAndPerimeter(
            TNextDegreePoint(*this, ContourPoints(geometry.Contours()[index]), geometry.CoordType()),
            !geometry.IsClosed(), &area, &length);
    });
}

double CFramework::Area(const TCoordSet& points, int32_t coordType) const
{
    double area = 0;
    if (CatchResult([&] { area = GeodesicArea(TNextDegreePoint(*this, points, coordType)); }))
        return 0;
    return area;
}

double CFramework::Length(const TCoordSet& points, int32_t coordType) const
{
    double length = 0;
    if (CatchResult([&] { length = GeodesicLength(TNextDegreePoint(*this, points, coordType)); }))
        return 0;
    return length;
}

double CFramework::TrackLength() const
{
    double length = 0;
    for (const auto& segment : m_track)
    {
        if (segment.empty())
            continue;
        const TStridedPointArray points{&segment[0].longitude, &segment[0].latitude, sizeof(TTrackPoint),
                                        segment.size()};
        length += GeodesicLengthOfPoints(points);
    }
    return length;
}

std::vector<int32_t> CFramework::GetHeights(TResult& code, const TWritableCoordSet& points, int32_t coordType) const
{
    code = TResult();
    std::vector<int32_t> heights;
    const uint32_t failure = CatchResult([&] {
        if (coordType == KCoordTypeMap)
            heights = m_map->GetHeights(points);
        else
        {
            std::vector<double> xy(points.count * 2);
            const TCoordSet source(points);
            for (size_t i = 0; i < points.count; i++)
            {
                xy[2 * i] = source.X(i);
                xy[2 * i + 1] = source.Y(i);
            }
            TWritableCoordSet copy;
            copy.x = xy.data();
            copy.y = xy.data() + 1;
            copy.stride = 2 * sizeof(double);
            copy.count = points.count;
            if (const TResult converted = ConvertCoords(copy, coordType, KCoordTypeMap))
                throw converted;
            heights = m_map->GetHeights(copy);
        }
        if (std::all_of(heights.begin(), heights.end(), [](int32_t h) { return h == KUnknownHeight; }))
            code = TResult(KErrorNotFound);
    });
    if (failure)
    {
        code = TResult(failure);
        heights.assign(points.count, KUnknownHeight);
    }
    return heights;
}

double CFramework::GroundScaleDenominator() const
{
    return m_map->GroundScaleDenominator(ViewPerspective());
}

double CFramework::ZoomLevelToScaleDenominator(double zoomLevel, int32_t tileSize) const
{
    return m_map->ZoomLevelToScale(zoomLevel, tileSize);
}

double CFramework::ScaleDenominatorToZoomLevel(double scaleDenominator, int32_t tileSize) const
{
    return m_map->ScaleToZoomLevel(scaleDenominator, tileSize);
}

} // namespace Galdrimon
