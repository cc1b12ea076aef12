// The generated layers that describe a map's coverage: "map-extent", a polygon covering
// the map's area, whose bounds become the builder's bounds, and "map-border", a band as
// wide as the map's larger side around that area with the area cut out as a hole.
#include "compiler/Densify.h"
#include "compiler/LayerBuilder.h"
#include "geometry/Projection.h"
#include "mapdata/ContourMapObject.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

// The generated objects: identifier 0, extra value all ones, integer attribute 0.
std::unique_ptr<COnCurveMapObject> NewCoverageObject(const TLayerName& layer)
{
    return NewOnCurveMapObject(layer, KMapObjectPolygon, nullptr, 0, UINT64_MAX);
}

int32_t Saturate(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

void AppendClosedRect(COnCurveContour& contour, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    contour.SetClosed(true);
    auto& points = contour.Points();
    points.emplace_back(Saturate(x0), Saturate(y0));
    points.emplace_back(Saturate(x0), Saturate(y1));
    points.emplace_back(Saturate(x1), Saturate(y1));
    points.emplace_back(Saturate(x1), Saturate(y0));
    points.emplace_back(Saturate(x0), Saturate(y0));
}

// True when the projection takes the points of the edge at latitude y, sampled at five
// longitudes from x0 to x1, into the range of map units.
bool EdgeProjects(const CProjection& projection, int32_t x0, int32_t x1, int32_t y)
{
    for (int i = 0; i <= 4; i++)
    {
        int32_t x = int32_t(x0 + (int64_t(x1) - x0) * i / 4);
        try
        {
            projection.DegreesToMapPointInt(TPoint(x, y));
        }
        catch (const TResult&)
        {
            return false;
        }
    }
    return true;
}

// Moves one latitude edge of an extent in degrees towards the middle latitude until the
// projection takes it into the range of map units: an extent reaching a pole (a whole
// world map in Mercator) would otherwise end the map with a projection overflow.
int32_t ProjectableLatitude(const CProjection& projection, int32_t x0, int32_t x1, int32_t middle, int32_t edge)
{
    if (EdgeProjects(projection, x0, x1, edge) || !EdgeProjects(projection, x0, x1, middle))
        return edge;
    int64_t good = middle, bad = edge;
    while (std::abs(bad - good) > 1)
    {
        int64_t between = (good + bad) / 2;
        (EdgeProjects(projection, x0, x1, int32_t(between)) ? good : bad) = between;
    }
    return int32_t(good);
}

} // namespace

void CLayerBuilder::MakeMapExtent(const TRect& rect, bool inDegrees)
{
    CBuilderLayer& layer = FindOrCreateLayer("map-extent");
    auto extent = NewCoverageObject(layer.Name());
    TRect area = rect;
    if (inDegrees && m_input.projection)
    {
        int32_t middle = int32_t((int64_t(area.minY) + area.maxY) / 2);
        area.minY = ProjectableLatitude(*m_input.projection, area.minX, area.maxX, middle, area.minY);
        area.maxY = ProjectableLatitude(*m_input.projection, area.minX, area.maxX, middle, area.maxY);
    }
    AppendClosedRect(extent->AppendContour(), area.minX, area.minY, area.maxX, area.maxY);
    std::unique_ptr<CMapObject> object = std::move(extent);
    if (inDegrees)
        DensifyObject(m_strings, object, KDensifyStep);
    m_extentObject = object.get();
    AddObject(layer, std::move(object));
}

void CLayerBuilder::MakeMapBorder()
{
    CBuilderLayer& layer = FindOrCreateLayer("map-border");
    auto border = NewCoverageObject(layer.Name());
    TContour outline = m_extentObject->ContourCount() ? m_extentObject->ContourAt(0) : TContour();
    TRect bounds = outline.PointCount() ? outline.Bounds() : TRect();
    // In 64 bits and saturated: a map reaching the limits of the map units (near the poles
    // of some projections) must not wrap round.
    int64_t margin = std::max(int64_t(bounds.maxX) - bounds.minX, int64_t(bounds.maxY) - bounds.minY);
    AppendClosedRect(border->AppendContour(), bounds.minX - margin, bounds.minY - margin, bounds.maxX + margin,
                     bounds.maxY + margin);
    COnCurveContour& hole = border->AppendContour();
    hole.SetClosed(outline.IsClosed());
    for (size_t i = outline.PointCount(); i-- > 0;)
        hole.Points().push_back(outline.XY(i));
    AddObject(layer, std::move(border));
}

} // namespace Galdrimon
