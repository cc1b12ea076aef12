/*
 * Makes the reader's map objects in the caller's arena, one function for each shape, and ends them
 * again; the identifier and layer index are left for the caller to set.
 */
#include "import/OsmRawObjects.h"

#include "import/OsmPackedRawObjects.h"
#include "import/StackMapObject.h"

#include <vector>

namespace Galdrimon
{

CMapObject* NewOsmPointObject(CMemoryArena& arena, TLayerName layer, TCodeList* codeList, const TPoint& point,
                              uint32_t integerAttribute)
{
    // The type is fixed here, whereas the two contour functions take it from their caller.
    return CStackSinglePointMapObject::Create(arena, std::move(layer), KMapObjectPoint, codeList, point,
                                              integerAttribute);
}

CMapObject* NewOsmContourObject(CMemoryArena& arena, TLayerName layer, int32_t type, TCodeList* codeList,
                                const TPoint* points, size_t count, uint32_t integerAttribute)
{
    return CStackSingleContourMapObject::Create(arena, std::move(layer), type, codeList, points, count, integerAttribute);
}

CMapObject* NewOsmMultiContourObject(CMemoryArena& arena, TLayerName layer, int32_t type, TCodeList* codeList,
                                     const TContour* contours, size_t contourCount, uint32_t integerAttribute)
{
    // Holds pointers and counts, not points, so the contours must stay unchanged until Create
    // returns: contours of 4 and 5 points give two entries with counts 4 and 5.
    std::vector<CStackMultiContourMapObject::TContourSource> sources(contourCount);
    for (size_t i = 0; i < contourCount; i++)
        sources[i] = {contours[i].Points(), contours[i].PointCount()};
    return CStackMultiContourMapObject::Create(arena, std::move(layer), type, codeList, sources.data(), contourCount,
                                               integerAttribute);
}

// The caller's pointer is left dangling and must be replaced or dropped, as MergePass does when a
// joined object takes its first piece's place.
void DestroyOsmObject(CMapObject* object)
{
    // A packed raw object's entry is no object (import/OsmPackedRawObjects.h).
    if (COsmPackedRawObjects::IsPacked(object))
        return;
    // The destructor releases the layer name; the memory belongs to the arena.
    delete object;
}

} // namespace Galdrimon
