// Finding what is drawn at a display point: a disc is marked on the map's label context, and
// each candidate object is drawn, as the compiled style would draw it, on the label-test
// context, where drawing over a marked pixel reports a hit. So a wide road is hit where its
// stroke is, not only along its centre line, and the answer follows the style and scale.
#include "draw/Map.h"
#include "draw/MapDrawer.h"
#include "draw/MapStore.h"

#include "base/Result.h"
#include "geometry/Contour.h"
#include "geometry/MapTransform.h"
#include "geometry/Outline.h"
#include "graphics/Icon.h"
#include "graphics/PerspectiveGraphicsContext.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MapObject.h"
#include "mapdata/MergeRoadObjects.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// The largest disc radius in pixels: its 1/64-pixel outline stays within 32-bit coordinates.
constexpr int32_t KMaximumFindRadius = 32767;

} // namespace

void CMap::FindAtDisplayPoint(std::vector<std::unique_ptr<CMapObject>>& objects, int32_t x, int32_t y,
                              int32_t radius, size_t maximum, const CMapDrawParam* drawParam,
                              const CPerspectiveGraphicsContext* perspective)
{
    if (m_width <= 0 || m_height <= 0)
        return;
    EnsureStyle();
    const int32_t r = std::clamp(radius, 1, KMaximumFindRadius);
    // A disc wholly off the view marks nothing, so nothing can be found; this also keeps
    // its outline within 32-bit 1/64-pixel coordinates.
    if (int64_t(x) + r < 0 || int64_t(y) + r < 0 || int64_t(x) - r > m_width || int64_t(y) - r > m_height)
    {
        m_bitmapContext->Clear();
        return;
    }

    // The disc is drawn opaque, so that every pixel it covers counts as occupied for the
    // tests; the context's paint is left as it was.
    C32BitColorBitmapGraphicsContext& label = *m_bitmapContext;
    label.Clear();
    const TPaint saved = label.Param().paint;
    const TRect savedClip = label.Clip();
    label.SetClip(label.Bounds());
    label.SetColor(TColor(0xFF000000));
    CContour disc;
    disc.SetToCircle(double(x) * 64, double(y) * 64, double(r) * 64);
    try
    {
        label.FillPath(disc);
    }
    catch (...)
    {
        label.SetPaint(saved);
        label.SetClip(savedClip);
        throw;
    }
    label.SetPaint(saved);
    label.SetClip(savedClip);

    std::vector<std::unique_ptr<CMapObject>> found =
        CMapDrawer::FindDrawnObjects(*this, perspective, drawParam, maximum);
    MergeRoadObjects(found, 0);
    for (auto& object : found)
        objects.push_back(std::move(object));
}

std::vector<std::unique_ptr<CMapObject>> CMapDrawer::FindDrawnObjects(CMap& map,
                                                                      const CPerspectiveGraphicsContext* perspective,
                                                                      const CMapDrawParam* drawParam, size_t maximum)
{
    std::vector<std::unique_ptr<CMapObject>> result;
    CMapDrawer drawer(map, nullptr, drawParam, false);
    if (perspective && perspective->PerspectiveOn())
    {
        // The part of the map surface the tilted view shows.
        drawer.m_findPerspective = perspective;
        drawer.m_pixelRect = perspective->Bounds();
    }
    for (const auto& layer : drawer.m_style->layers)
    {
        if (result.size() >= maximum)
            break;
        drawer.FindDrawnObjectsInLayer(*layer, result, maximum);
    }
    return result;
}

void CMapDrawer::FindDrawnObjectsInLayer(const CStyleLayer& layer, std::vector<std::unique_ptr<CMapObject>>& result,
                                         size_t maximum)
{
    if (m_drawParam && !m_drawParam->TestLayerName(layer.name))
        return;
    for (CMapDataBase* database : m_map.MapDataBases())
    {
        if (result.size() >= maximum)
            return;
        // A hidden map is neither drawn nor searched.
        if (database && (!m_drawParam || m_drawParam->MapShown(database->MapHandle())))
            HitTestLayer(layer, result, maximum, *database);
    }
}

void CMapDrawer::HitTestLayer(const CStyleLayer& layer, std::vector<std::unique_ptr<CMapObject>>& result,
                              size_t maximum, CMapDataBase& database)
{
    if (result.size() >= maximum)
        return;
    // The view and the margin the layer's widest drawing can reach into it from outside.
    const int32_t margin = int32_t(std::min(std::ceil(std::max(layer.maximumExtent, 0.0)), 1e6));
    const TRect pixels(m_pixelRect.minX - margin, m_pixelRect.minY - margin, m_pixelRect.maxX + margin,
                       m_pixelRect.maxY + margin);
    const TRect mapRect = m_map.Transform().DisplayRectToMapRect(pixels, false);

    TLayerQuery query;
    query.clipRegion = TClipRegion(mapRect);
    query.clipMode = 1;
    query.resolution = m_style->mapUnitsPerPixel;
    if (!database.NoClip() && !database.ClipBoundary().IsEmpty())
    {
        COutline clipped = COutline(mapRect).Intersection(database.ClipBoundary());
        if (clipped.IsEmpty())
            return;
        query.clipRegion = TClipRegion(clipped);
    }

    QueryStyleLayer(database, query, layer, m_drawParam, [&](std::unique_ptr<CMapObject> object) {
        const int64_t extra = int64_t(object->ExtraValue());
        const TLayerStyle& style = extra < 0 || size_t(extra) >= layer.conditionalStyles.size()
                                       ? layer.baseStyle
                                       : layer.conditionalStyles[size_t(extra)]->style;
        if (HitTestObject(*object, style, mapRect) == 1)
            result.push_back(std::move(object));
        return result.size() < maximum;
    });
}

int32_t CMapDrawer::ProjectContour(MWritableContour& contour) const
{
    if (!m_findPerspective)
        return 0;
    for (size_t i = 0; i < contour.PointCount(); i++)
    {
        TOutlinePoint p = contour.PointAt(i);
        TPointFP q(p.x / 64.0, p.y / 64.0);
        if (const int32_t result = m_findPerspective->Project(q))
            return result;
        const double x = std::round(q.x * 64), y = std::round(q.y * 64);
        if (!(x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX))
            return 5;
        p.x = int32_t(x);
        p.y = int32_t(y);
        contour.SetPoint(i, p);
    }
    return 0;
}

int32_t CMapDrawer::HitTestObject(const CMapObject& object, const TLayerStyle& style, const TRect& mapRect)
{
    const TMapTransform& transform = m_map.Transform();
    const int32_t type = object.Type();
    const size_t contours = object.ContourCount();

    if (type == KMapObjectPolygon)
    {
        // The contours are filled together, so that a hole stays empty.
        COutline outline;
        for (size_t i = 0; i < contours; i++)
        {
            const TContour view = object.ContourAt(i);
            if (view.PointCount() < 2 || !view.BoundsIntersectRect(mapRect))
                continue;
            CContour& contour = outline.AppendContour();
            contour.AppendContour(view);
            contour.SetClosed(true);
            transform.TransformContour(contour);
            if (ProjectContour(contour))
                return 0;
        }
        return outline.ContourCount() && m_labelTestContext.FillPath(outline) ? 1 : 0;
    }

    if (type == KMapObjectLine)
    {
        TStrokeParameters shape;
        shape.lineWidth = RoundHalfAway(style.line.width);
        shape.cap = KStrokeCapRound;
        shape.join = KStrokeJoinRound;
        shape.miterLimit = 2.0;
        m_labelTestContext.SetStroke(TStrokeStyle(shape));
        if (shape.lineWidth <= 0)
            return 0;
        for (size_t i = 0; i < contours; i++)
        {
            const TContour view = object.ContourAt(i);
            if (view.PointCount() < 2 || !view.BoundsIntersectRect(mapRect))
                continue;
            CContour contour;
            contour.AppendContour(view);
            contour.SetClosed(view.IsClosed());
            transform.TransformContour(contour);
            if (ProjectContour(contour))
                return 0;
            if (m_labelTestContext.StrokePath(contour, nullptr, false))
                return 1;
        }
        return 0;
    }

    if (type != KMapObjectPoint)
        return 0;
    TColor tint(0xFF000000);
    const std::shared_ptr<CIcon> icon = m_map.FindIconForObject(style, object, tint);
    const TRect bounds = m_labelTestContext.Bounds();
    bool first = true;
    for (size_t i = 0; i < contours; i++)
    {
        const TContour view = object.ContourAt(i);
        for (size_t j = 0; j < view.PointCount(); j++)
        {
            CContour single;
            single.AppendPoint(view.PointAt(j));
            transform.TransformContour(single);
            if (ProjectContour(single))
            {
                first = false;
                continue;
            }
            const TOutlinePoint p = single.PointAt(0);
            const TPoint pixel(int32_t(std::floor(p.x / 64.0)), int32_t(std::floor(p.y / 64.0)));
            if (icon && style.canOverlap)
            {
                // The icon's own area decides, at the first point only.
                if (!first)
                    return 0;
                return icon->Test(m_labelContext, pixel, true) ? 1 : 0;
            }
            first = false;
            const TRect cell(pixel.x, pixel.y, pixel.x + 1, pixel.y + 1);
            if (cell.minX >= bounds.minX && cell.minY >= bounds.minY && cell.maxX <= bounds.maxX &&
                cell.maxY <= bounds.maxY && m_labelTestContext.FillRect(cell))
                return 1;
        }
    }
    return 0;
}

} // namespace Galdrimon
