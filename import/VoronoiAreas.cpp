/*
 * Gathers the first point of each usable object, runs the diagram generator over these points and
 * turns each resulting cell into a polygon object. Objects and points sit in two parallel arrays,
 * because a site knows its object only by the index its point had on input. The generator sorts
 * and thins the points, so the areas come out in its order, not the source's.
 */
#include "import/VoronoiAreas.h"

#include "geometry/Outline.h"
#include "import/VoronoiDiagram.h"
#include "mapdata/ContourMapObject.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace Galdrimon
{

namespace
{

// Frees the diagram however the areas' construction ends.
struct TDiagramHolder
{
    ~TDiagramHolder() { FreeVoronoiDiagram(diagram); }
    TVoronoiDiagram diagram;
};

// Halves away from zero; the box widened round points at the ends of the integer range
// is held to that range.
int32_t RoundCoordinate(double value)
{
    // std::llround takes 2.5 to 3 and -2.5 to -3. A box edge 10 beyond a point at 2147483647 is
    // 2147483657, which is held to 2147483647 before the cast.
    const long long rounded = std::llround(value);
    return int32_t(rounded < INT32_MIN ? INT32_MIN : rounded > INT32_MAX ? INT32_MAX : rounded);
}

std::unique_ptr<COnCurveMapObject> NewArea(const CMapObject& point, const TLayerName& layer, uint64_t extraValue)
{
    std::unique_ptr<COnCurveMapObject> area;
    // Both the returned pointer and the list it points to may be null; either one means that the
    // attributes are taken as text instead.
    TCodeList** codeList = const_cast<CMapObject&>(point).CodeList();
    if (codeList && *codeList)
        area = std::make_unique<COnCurveMapObjectWithAttribSet>(layer, KMapObjectPolygon, 0, extraValue, *codeList);
    else
    {
        area = std::make_unique<COnCurveMapObject>(layer, KMapObjectPolygon, nullptr, 0, extraValue);
        area->SetStringAttributes(point.StringAttributes());
    }
    area->SetIntegerAttribute(point.IntegerAttribute());
    return area;
}

} // namespace

void CreateVoronoiAreas(std::vector<std::unique_ptr<CMapObject>>& out, TNextPointObject source, TLayerName layer,
                        const MPath* clip, uint64_t extraValue, const TRect* cover)
{
    TNextPointObject next = std::move(source);
    std::vector<const CMapObject*> objects;
    std::vector<TVoronoiPoint> points;
    for (;;)
    {
        const CMapObject* object = next();
        if (!object)
            break;
        // Skipping before either push keeps objects[i] and points[i] in step.
        if (object->ContourCount() == 0 || object->ContourAt(0).PointCount() == 0)
            continue;
        const TOutlinePoint p = object->ContourAt(0).PointAt(0);
        objects.push_back(object);
        points.push_back({double(p.x), double(p.y)});
    }
    // Assigning null destroys the callable and what it captured, on the path without points too.
    next = nullptr;
    if (points.empty())
        return;

    // The box the diagram is closed along: that of the points as the generator makes it
    // without a rectangle, grown to the cover.
    TVoronoiPoint box[2];
    const TVoronoiPoint* rect = nullptr;
    if (cover && !cover->IsEmpty())
    {
        box[0] = box[1] = points[0];
        for (const TVoronoiPoint& p : points)
        {
            box[0] = {std::min(box[0].x, p.x), std::min(box[0].y, p.y)};
            box[1] = {std::max(box[1].x, p.x), std::max(box[1].y, p.y)};
        }
        // With x from 3 to 7 and a cover from -50 to 12, the box runs from min(-7, -50) = -50 to
        // max(17, 12) = 17. It holds all the points, so the generator drops none as outside.
        box[0] = {std::min(std::floor(box[0].x) - 10, double(cover->minX)),
                  std::min(std::floor(box[0].y) - 10, double(cover->minY))};
        box[1] = {std::max(std::ceil(box[1].x) + 10, double(cover->maxX)),
                  std::max(std::ceil(box[1].y) + 10, double(cover->maxY))};
        rect = box;
    }
    TDiagramHolder holder;
    GenerateVoronoiDiagram(int32_t(points.size()), points.data(), rect, holder.diagram);
    const TVoronoiSite* sites = VoronoiSites(holder.diagram);
    for (int32_t i = 0; i < holder.diagram.siteCount; i++)
    {
        const TVoronoiSite& site = sites[i];
        COutline outline;
        CContour& contour = outline.AppendContour();
        // The generator links the edges anticlockwise, end to start, so their start points alone
        // make the ring.
        for (const TVoronoiGraphEdge* edge = site.edges; edge; edge = edge->next)
            contour.AppendPoint(TOutlinePoint(TPoint(RoundCoordinate(edge->pos[0].x), RoundCoordinate(edge->pos[0].y))));
        contour.SetClosed(true);
        if (clip)
            outline = outline.Intersection(*clip);
        std::unique_ptr<COnCurveMapObject> area = NewArea(*objects[site.index], layer, extraValue);
        for (size_t k = 0; k < outline.ContourCount(); k++)
            area->AppendContour(outline.ContourAt(k));
        // Pushed only once complete, so a throw while a cell is being built leaves just finished
        // areas in out.
        out.push_back(std::move(area));
    }
}

} // namespace Galdrimon
