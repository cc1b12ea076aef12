// Inserting and deleting objects of the writable maps of a data set.
#include "framework/FrameworkMapDataSet.h"

#include "geometry/Path.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/WritableMapDataBase.h"

#include <limits>

namespace Galdrimon
{

namespace
{

// The object kind that the contours make: 0 point, 1 line, 2 polygon; throws 15.
int32_t KindOfContours(const MPath& path)
{
    // -1 means that no contour has been seen, so a path without contours reaches the throw after
    // the loop.
    int32_t kind = -1;
    const size_t count = path.ContourCount();
    for (size_t i = 0; i < count; i++)
    {
        const TContour contour = path.ContourAt(i);
        // Tested before IsClosed, so a single point is a point whether or not its contour is
        // marked closed. It must be the only contour: a point next to a line is refused.
        if (contour.PointCount() == 1)
        {
            if (count != 1)
                throw TResult(KErrorInvalidArgument);
            return 0;
        }
        if (contour.IsClosed())
        {
            // A closed contour after an open one is refused, and so is a closed one of two points.
            // Closed contours of 4 and 5 points together give 2.
            if (kind == 1 || contour.PointCount() < 3)
                throw TResult(KErrorInvalidArgument);
            kind = 2;
        }
        else
        {
            // The same mixing rule in the other order: a closed contour of 4 points followed by an
            // open one of 3 throws.
            if (kind == 2)
                throw TResult(KErrorInvalidArgument);
            kind = 1;
        }
    }
    if (kind < 0)
        throw TResult(KErrorInvalidArgument);
    return kind;
}

// Turns an empty condition into a null pointer, which is how the delete calls are told that there
// is none. Otherwise the result points into storage, so the caller must keep storage alive for as
// long as the pointer is used.
const CString* ConditionOrNull(const MString& condition, CString& storage)
{
    if (condition.Length() == 0)
        return nullptr;
    storage = CString(condition);
    return &storage;
}

} // namespace

TResult CFrameworkMapDataSet::InsertMapObject(int32_t handle, const MString& layer, const MPath& path,
                                              const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                              bool replace)
{
    return CatchResult([&] {
        // The handle is resolved before the contours are examined, so with both a read-only map
        // and a bad path the caller gets the map's error.
        MWritableMapDataBase& map = *WritableMap(handle)->Writable();
        map.InsertObject(KindOfContours(path), layer, path, stringAttributes, integerAttribute, id, replace);
    });
}

TResult CFrameworkMapDataSet::InsertPointObject(int32_t handle, const MString& layer, const TPoint& point,
                                                const MString& stringAttributes, uint32_t integerAttribute,
                                                uint64_t& id, bool replace)
{
    return CatchResult([&] {
        // Writable() needs no null test, here or in the functions below, because WritableMap
        // throws for a map that cannot be written.
        WritableMap(handle)->Writable()->InsertPoint(layer, point, stringAttributes, integerAttribute, id, replace);
    });
}

TResult CFrameworkMapDataSet::InsertCircle(int32_t handle, const MString& layer, const TPoint& centre, int32_t radius,
                                           const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                           bool replace)
{
    return CatchResult([&] {
        WritableMap(handle)->Writable()->InsertCircle(layer, centre, radius, stringAttributes, integerAttribute, id,
                                                      replace);
    });
}

TResult CFrameworkMapDataSet::InsertEnvelope(int32_t handle, const MString& layer, const MPath& path, int32_t radius,
                                             const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                             bool replace)
{
    return CatchResult([&] {
        WritableMap(handle)->Writable()->InsertEnvelope(layer, path, radius, stringAttributes, integerAttribute, id,
                                                        replace);
    });
}

TResult CFrameworkMapDataSet::DeleteObjectRange(int32_t handle, uint64_t first, uint64_t last, uint64_t& deleted,
                                                const MString& condition)
{
    // Set outside CatchResult, so the count is 0 even when the handle is refused and nothing is
    // deleted.
    deleted = 0;
    return CatchResult([&] {
        // Declared in the lambda so that the converted condition lives until the delete call
        // returns.
        CString storage;
        WritableMap(handle)->Writable()->DeleteObjectRange(first, last, deleted,
                                                           ConditionOrNull(condition, storage));
    });
}

TResult CFrameworkMapDataSet::DeleteObjects(int32_t handle, const uint64_t* ids, size_t count, uint64_t& deleted,
                                            const MString& condition)
{
    deleted = 0;
    return CatchResult([&] {
        CString storage;
        WritableMap(handle)->Writable()->DeleteObjects(ids, count, deleted, ConditionOrNull(condition, storage));
    });
}

TResult CFrameworkMapDataSet::DeleteAllObjects(int32_t handle, uint64_t& deleted)
{
    // The range runs from 0 to 18446744073709551615, the whole of uint64_t, and the empty
    // condition reaches the writable map as null.
    return DeleteObjectRange(handle, 0, std::numeric_limits<uint64_t>::max(), deleted, CString());
}

} // namespace Galdrimon
