// The map view's finding of objects: queries over every database of the map, and the order
// and road merging of what they find.
#include "draw/Map.h"

#include "base/Result.h"
#include "geometry/MapTransform.h"
#include "mapdata/FindInMapDataBases.h"
#include "mapdata/FoundObjectOrder.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "mapdata/MergeRoadObjects.h"

namespace Galdrimon
{

// Answers queries that span every database of the map, handing the searching, sorting and merging
// to free functions. The work done here is fitting the arguments to them: query shapes in display,
// map or other coordinates become outlines in map units, and sorting is given the point unit size.
// That size comes from the first database alone, or is 1 when the map has none.
double CMap::PointUnitSize() const
{
    const std::vector<CMapDataBase*> databases = MapDataBases();
    return databases.empty() ? 1 : databases.front()->PointUnitSize();
}

COutline CMap::GeometryToMapOutline(const TGeometry& geometry, const TMapTransform* view, bool widen) const
{
    COutline outline;
    if (geometry.CoordType() == KCoordTypeDisplay)
    {
        // Without a view from the caller, display coordinates are read through the map's current
        // transform, so the result depends on its present position and scale.
        if (!view)
            view = &m_transform;
        TGeometry mapGeometry = geometry;
        for (TGeometry::TGeometryContour& contour : mapGeometry.Contours())
            for (TGeometryPoint& point : contour)
            {
                const TPointFP p = view->DisplayToMap(TPointFP(point.x, point.y), false);
                point.x = p.x;
                point.y = p.y;
            }
        // The type changes only after every point is converted, so that ToOutline reads the
        // numbers as map units and not as pixels.
        mapGeometry.SetCoordType(KCoordTypeMap);
        outline = mapGeometry.ToOutline();
    }
    else if (geometry.CoordType() == KCoordTypeMap)
        outline = geometry.ToOutline();
    else
    {
        // Other coordinate types need a projection. The first database supplies it, and with no
        // database a null one is passed; a failure reported in the result leaves as a thrown
        // TResult.
        const std::vector<CMapDataBase*> databases = MapDataBases();
        TResult result;
        outline = geometry.ToMapOutline(databases.empty() ? nullptr : databases.front()->Projection().get(), result);
        if (result)
            throw result;
    }
    if (widen)
    {
        // An outline with no width or no height becomes the smallest rectangle at its
        // minimum corner, so that searches for areas meeting it find something.
        const TRect bounds = outline.Bounds();
        if (!outline.IsEmpty() && (bounds.minX >= bounds.maxX || bounds.minY >= bounds.maxY))
            outline = COutline(TRect(bounds.minX, bounds.minY, bounds.minX, bounds.minY).Thickened());
    }
    return outline;
}

void CMap::Find(std::vector<std::unique_ptr<CMapObject>>& objects, const TObjectQuery& query,
                const TMapTransform* view, const CMapDrawParam* drawParam) const
{
    // An empty clip or location stays an empty outline and skips conversion, so it cannot throw
    // here. Neither shape is widened.
    const COutline clip = query.clip.IsEmpty() ? COutline() : GeometryToMapOutline(query.clip, view, false);
    const COutline location =
        query.location.IsEmpty() ? COutline() : GeometryToMapOutline(query.location, view, false);
    FindInMapDataBaseArray(objects, *m_databases, query, clip, location,
                           drawParam ? &drawParam->HiddenObjectIds() : nullptr);
}

void CMap::SortFoundObjects(std::vector<std::unique_ptr<CMapObject>>& objects, const MString& text, size_t start,
                            const MPath* path) const
{
    Galdrimon::SortFoundObjects(objects, text, start, path, PointUnitSize());
}

void CMap::MergeRoads(std::vector<std::unique_ptr<CMapObject>>& objects, size_t start) const
{
    MergeRoadObjects(objects, start);
}

} // namespace Galdrimon
