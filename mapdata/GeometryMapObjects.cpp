// Geometries against map objects: clipping, growing, distances and relations, each through
// the object's own projection.
#include "geometry/Geodesy.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "mapdata/Geometry.h"
#include "mapdata/MapObject.h"

namespace Galdrimon
{

namespace
{

// Polygons and arrays count as areas. The answer decides whether a geometry built from such an
// object's outline is closed; every other type gives an open one.
bool IsArea(const CMapObject& object)
{
    return object.Type() == KMapObjectPolygon || object.Type() == KMapObjectArray;
}

// Adapts an owning vector to the index-based source that the set operations take. The callable
// keeps a reference, so the vector must outlive it and an index must be below its size. A null
// entry comes through as a null pointer, which ForEachMapObject skips.
TMapObjectSource VectorSource(const std::vector<std::unique_ptr<CMapObject>>& objects)
{
    return [&objects](uint64_t index) { return objects[index].get(); };
}

// The loop shared by the set operations: `compute` fills entry i from the geometry's outline
// in the object's map units.
template <class TEntry, class TCompute>
void ForEachMapObject(const TGeometry& geometry, std::vector<TEntry>& entries, const TMapObjectSource& source,
                      uint64_t count, TCompute&& compute)
{
    // The geometry is converted once per run of neighbouring objects that share a projection,
    // recognised by its address. For objects with projections A, A, B, A that makes three
    // conversions: the second A reuses the outline, the last converts again because only the
    // latest projection is remembered.
    const CProjection* last = nullptr;
    bool converted = false;
    COutline outline;
    for (uint64_t i = 0; i < count; ++i)
    {
        const CMapObject* object = source(i);
        // A skipped object leaves its entry as the caller constructed it, so entry i still belongs
        // to object i.
        if (!object)
            continue;
        const std::shared_ptr<CProjection> projection = object->Projection();
        if (!projection)
            continue;
        if (!last || projection.get() != last)
        {
            TResult result;
            outline = geometry.ToMapOutline(projection.get(), result);
            // A failure is remembered too: the next objects with the same projection are passed
            // over without another attempt.
            converted = !result;
            last = projection.get();
        }
        if (converted)
            compute(entries[i], outline, *object, *projection);
    }
}

// The nearest points come back in map units and are turned into degrees first; the reported
// distance is then measured between them along the great circle. The distance that
// DistanceAndRelation itself delivers is not used, so the result does not carry the scale of the
// object's projection.
TPathIntersectionInfo DistanceInfo(const COutline& outline, const CMapObject& object, const CProjection& projection)
{
    TPathIntersectionInfo info;
    double distance = 0;
    TPointFP nearest, otherNearest;
    info.type = outline.DistanceAndRelation(object, &distance, &nearest, &otherNearest);
    info.nearest = projection.MapPointToDegrees(nearest);
    info.otherNearest = projection.MapPointToDegrees(otherNearest);
    info.distance = GreatCircleDistance(info.nearest.x, info.nearest.y, info.otherNearest.x, info.otherNearest.y);
    return info;
}

} // namespace

// The path is first tagged as map units and then converted in place. Without a projection the
// result is an empty geometry.
TGeometry DegreesGeometryFromMapPath(const MPath& path, bool closed, const CProjection* projection)
{
    if (!projection)
        return TGeometry();
    TGeometry geometry(path, KCoordTypeMap, closed);
    ConvertMapGeometryToDegrees(geometry, *projection);
    return geometry;
}

// Each point is taken to be in map units whatever the geometry's current coordinate type says, so
// the caller must make sure of that. A second call on the same geometry would project degrees as
// if they were map units.
void ConvertMapGeometryToDegrees(TGeometry& geometry, const CProjection& projection)
{
    for (TGeometry::TGeometryContour& contour : geometry.Contours())
        for (TGeometryPoint& point : contour)
        {
            const TPointFP degrees = projection.MapPointToDegrees(TPointFP(point.x, point.y));
            point.x = degrees.x;
            point.y = degrees.y;
        }
    geometry.SetCoordType(KCoordTypeDegrees);
}

TGeometry OffsetMapObject(const CMapObject& object, double metres)
{
    const std::shared_ptr<CProjection> projection = object.Projection();
    if (!projection)
        return TGeometry();
    // Offset works in map units, so the metres are scaled first: 50 metres at 2 map units per
    // metre become 100.
    const COutline grown = object.Offset(metres * projection->MapUnitsPerMetre());
    return DegreesGeometryFromMapPath(grown, IsArea(object), projection.get());
}

COutline TGeometry::ToMapOutline(const CProjection* projection, TResult& result) const
{
    // Clears an error left in the caller's variable, since callers decide by `result` alone.
    result = TResult();
    // A null projection is reported as an error here, which lets the single-object methods pass
    // projection.get() without testing it first.
    if (!projection || m_coordType == KCoordTypeDisplay)
    {
        result = TResult(KErrorUnimplemented);
        return COutline();
    }
    // Coordinates that already equal map units need neither a copy nor a conversion.
    if (m_coordType == KCoordTypeMap || (m_coordType == KCoordTypeMapDataBase && projection->MapUnitsPerMetre() == 1))
        return ToOutline();
    // The conversion runs on a copy because the geometry must keep its own coordinates for the
    // next projection.
    TGeometry copy(*this);
    const double scale = projection->MapUnitsPerMetre();
    for (TGeometryContour& contour : copy.m_contours)
        for (TGeometryPoint& point : contour)
        {
            if (m_coordType == KCoordTypeDegrees)
            {
                const TPointFP map = projection->DegreesToMapPoint(TPointFP(point.x, point.y));
                point.x = map.x;
                point.y = map.y;
            }
            else
            {
                // The remaining types are only scaled, not projected: at 2 map units per metre, x
                // = 100 becomes 200.
                point.x *= scale;
                point.y *= scale;
            }
        }
    copy.m_coordType = KCoordTypeMap;
    return copy.ToOutline();
}

TGeometry TGeometry::ClipMapObject(int32_t operation, const CMapObject& object) const
{
    // Clipping needs an enclosed region, so an open geometry gives an empty result before the
    // object is looked at.
    if (!m_closed)
        return TGeometry();
    const std::shared_ptr<CProjection> projection = object.Projection();
    TResult result;
    const COutline outline = ToMapOutline(projection.get(), result);
    // This also catches an object without a projection, so the pointer is not null from here on.
    if (result)
        return TGeometry();
    const COutline clipped = object.Clip(operation, outline);
    if (clipped.IsEmpty())
        return TGeometry();
    return DegreesGeometryFromMapPath(clipped, IsArea(object), projection.get());
}

std::vector<TGeometry> TGeometry::ClipMapObjects(int32_t operation, const TMapObjectSource& source,
                                                 uint64_t count) const
{
    // An open geometry gives an empty vector here, not `count` empty geometries, so the size must
    // be checked before indexing by object.
    if (!m_closed)
        return {};
    std::vector<TGeometry> entries(count);
    ForEachMapObject(*this, entries, source, count,
                     [operation](TGeometry& entry, const COutline& outline, const CMapObject& object,
                                 const CProjection& projection) {
                         const COutline clipped = object.Clip(operation, outline);
                         // An empty clip result leaves the entry as the default geometry, the same
                         // as for a skipped object.
                         if (!clipped.IsEmpty())
                             entry = DegreesGeometryFromMapPath(clipped, IsArea(object), &projection);
                     });
    return entries;
}

std::vector<TGeometry> TGeometry::ClipMapObjects(int32_t operation,
                                                 const std::vector<std::unique_ptr<CMapObject>>& objects) const
{
    return ClipMapObjects(operation, VectorSource(objects), objects.size());
}

TPathIntersectionInfo TGeometry::DistanceToMapObject(const CMapObject& object) const
{
    const std::shared_ptr<CProjection> projection = object.Projection();
    TResult result;
    const COutline outline = ToMapOutline(projection.get(), result);
    // When the geometry cannot be converted, the caller gets a default-constructed info, with
    // nothing else to mark the failure.
    if (result)
        return TPathIntersectionInfo();
    return DistanceInfo(outline, object, *projection);
}

std::vector<TPathIntersectionInfo> TGeometry::DistancesToMapObjects(const TMapObjectSource& source,
                                                                    uint64_t count) const
{
    std::vector<TPathIntersectionInfo> entries(count);
    ForEachMapObject(*this, entries, source, count,
                     [](TPathIntersectionInfo& entry, const COutline& outline, const CMapObject& object,
                        const CProjection& projection) { entry = DistanceInfo(outline, object, projection); });
    return entries;
}

std::vector<TPathIntersectionInfo> TGeometry::DistancesToMapObjects(
    const std::vector<std::unique_ptr<CMapObject>>& objects) const
{
    return DistancesToMapObjects(VectorSource(objects), objects.size());
}

TPathIntersectionType TGeometry::RelationToMapObject(const CMapObject& object) const
{
    const std::shared_ptr<CProjection> projection = object.Projection();
    TResult result;
    const COutline outline = ToMapOutline(projection.get(), result);
    if (result)
        return TPathIntersectionType(0);
    return outline.DistanceAndRelation(object);
}

std::vector<int32_t> TGeometry::RelationsToMapObjects(const TMapObjectSource& source, uint64_t count) const
{
    // Entries start at 0 and stay so for skipped objects, the value RelationToMapObject returns
    // when the conversion fails.
    std::vector<int32_t> entries(count);
    ForEachMapObject(*this, entries, source, count,
                     [](int32_t& entry, const COutline& outline, const CMapObject& object, const CProjection&) {
                         entry = outline.DistanceAndRelation(object);
                     });
    return entries;
}

std::vector<int32_t> TGeometry::RelationsToMapObjects(const std::vector<std::unique_ptr<CMapObject>>& objects) const
{
    return RelationsToMapObjects(VectorSource(objects), objects.size());
}

} // namespace Galdrimon
