/*
 * Gives a concrete map database its fallbacks and shared helpers. The point, circle and envelope
 * helpers build an outline and hand it to the virtual InsertObject, while DeleteObjects splits its
 * list into calls of DeleteObjectRange, so a derived class makes them work by overriding those
 * two. Nothing is stored here, and an exception from an override passes straight to the caller.
 */
#include "mapdata/WritableMapDataBase.h"

#include "base/Result.h"
#include "geometry/Contour.h"
#include "geometry/Outline.h"
#include "mapdata/MapObject.h"

namespace Galdrimon
{

void MWritableMapDataBase::InsertObject(int32_t, const MString&, const MPath&, const MString&, uint32_t, uint64_t&, bool)
{
    throw TResult(KErrorUnimplemented);
}

void MWritableMapDataBase::DeleteObjectRange(uint64_t, uint64_t, uint64_t&, const MString*)
{
    throw TResult(KErrorUnimplemented);
}

void MWritableMapDataBase::InsertObjects(const std::vector<std::unique_ptr<CMapObject>>& objects, bool replace)
{
    for (const std::unique_ptr<CMapObject>& object : objects)
    {
        // Declared inside the loop so that each object starts from 0 again; the identifier written
        // back for one would otherwise be requested for the next and, with replace, overwrite it.
        uint64_t id = 0;
        InsertObject(object->Type(), object->Layer(), *object, object->StringAttributes(),
                     object->IntegerAttribute(), id, replace);
    }
}

void MWritableMapDataBase::Load(MInputStream&, int32_t)
{
    throw TResult(KErrorUnimplemented);
}

void MWritableMapDataBase::DeleteObjects(const uint64_t* ids, size_t count, uint64_t& deleted,
                                         const MString* condition)
{
    deleted = 0;
    size_t start = 0;
    while (start < count)
    {
        size_t end = start + 1;
        // Identifiers 5, 6, 7, 9 give the ranges 5 to 7 and 9 to 9; a duplicate or a descending
        // identifier starts a new run. The UINT64_MAX test stops the addition wrapping to 0, which
        // would join 0 to the run and put its last identifier below its first.
        while (end < count && ids[end - 1] != UINT64_MAX && ids[end] == ids[end - 1] + 1)
            ++end;
        uint64_t runDeleted = 0;
        DeleteObjectRange(ids[start], ids[end - 1], runDeleted, condition);
        // Added run by run, so if a later range throws, the caller still has the total of the
        // finished ones.
        deleted += runDeleted;
        start = end;
    }
}

void MWritableMapDataBase::InsertPoint(const MString& layer, const TPoint& point, const MString& stringAttributes,
                                       uint32_t integerAttribute, uint64_t& id, bool replace)
{
    COutline outline;
    outline.AppendContour().AppendPoint(TOutlinePoint(point));
    InsertObject(KMapObjectPoint, layer, outline, stringAttributes, integerAttribute, id, replace);
}

void MWritableMapDataBase::InsertCircle(const MString& layer, const TPoint& centre, double radius,
                                        const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                        bool replace)
{
    COutline outline;
    outline.AppendContour().SetToCircle(centre.x, centre.y, radius);
    InsertObject(KMapObjectPolygon, layer, outline, stringAttributes, integerAttribute, id, replace);
}

void MWritableMapDataBase::InsertEnvelope(const MString& layer, const MPath& path, double radius,
                                          const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                          bool replace)
{
    if (path.IsSinglePoint())
    {
        const TOutlinePoint point = path.ContourAt(0).PointAt(0);
        InsertCircle(layer, TPoint(point.x, point.y), radius, stringAttributes, integerAttribute, id, replace);
        return;
    }
    InsertObject(KMapObjectPolygon, layer, path.Offset(radius), stringAttributes, integerAttribute, id, replace);
}

} // namespace Galdrimon
