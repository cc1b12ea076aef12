// Helpers shared by the parts of the OpenStreetMap reader that work on raw objects: the
// layer index kept in a map object's extra value, node identifiers packed into points, and
// the making and ending of the reader's objects.
#pragma once

#include "base/MemoryArena.h"
#include "geometry/Contour.h"
#include "mapdata/MapObject.h"

#include <cstdint>

namespace Galdrimon
{

// Layer indices below 0.
enum : int32_t
{
    KOsmNoLayer = -1,
    KOsmMissingNodes = -2
};

inline int32_t OsmLayerIndex(const CMapObject& object)
{
    return int32_t(int64_t(object.ExtraValue()));
}

inline void SetOsmLayerIndex(CMapObject& object, int32_t index)
{
    object.SetExtraValue(uint64_t(int64_t(index)));
}

// A node identifier as a point: x the low 32 bits, y the high 32 bits.
inline TPoint OsmIdToPoint(int64_t id)
{
    return TPoint(int32_t(uint32_t(uint64_t(id))), int32_t(uint32_t(uint64_t(id) >> 32)));
}

inline int64_t OsmPointToId(const TPoint& point)
{
    return int64_t(uint64_t(uint32_t(point.x)) | uint64_t(uint32_t(point.y)) << 32);
}

inline const TCodeList* OsmCodeList(const CMapObject& object)
{
    TCodeList** list = const_cast<CMapObject&>(object).CodeList();
    return list ? *list : nullptr;
}

// The writable points of contour i.
inline TPoint* OsmContourPoints(CMapObject& object, size_t i)
{
    return object.WritableContour(i).PointData();
}

/*
The objects of the reader. Each has the layer name, the object type, the code list, the
integer attribute and one of three shapes: a single point; one contour; or several contours.
The points are copied. A contour is closed exactly when the type is 2 (polygon). The
identifier and layer index are set by the caller. The objects are arena objects
(import/StackMapObject.h): they belong to the reader's list until a search hands them over,
objects left in the list are ended by DestroyOsmObject (which passes over the list's entries
that stand for packed objects), and none may outlive the arena.
*/
CMapObject* NewOsmPointObject(CMemoryArena& arena, TLayerName layer, TCodeList* codeList, const TPoint& point,
                              uint32_t integerAttribute);
CMapObject* NewOsmContourObject(CMemoryArena& arena, TLayerName layer, int32_t type, TCodeList* codeList,
                                const TPoint* points, size_t count, uint32_t integerAttribute);
CMapObject* NewOsmMultiContourObject(CMemoryArena& arena, TLayerName layer, int32_t type, TCodeList* codeList,
                                     const TContour* contours, size_t contourCount, uint32_t integerAttribute);
void DestroyOsmObject(CMapObject* object);

} // namespace Galdrimon
