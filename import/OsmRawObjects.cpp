#include "import/OsmRawObjects.h"

#include "mapdata/ContourMapObject.h"

namespace Galdrimon
{

// Heap objects with a code list, until the reader's objects move into the arena.

CMapObject* NewOsmPointObject(CMemoryArena&, TLayerName layer, TCodeList* codeList, const TPoint& point,
                              uint32_t integerAttribute)
{
    auto* object = new COnCurveMapObjectWithAttribSet(std::move(layer), KMapObjectPoint, 0, 0, codeList);
    object->AppendContour().Points().push_back(point);
    object->SetIntegerAttribute(integerAttribute);
    return object;
}

CMapObject* NewOsmContourObject(CMemoryArena&, TLayerName layer, int32_t type, TCodeList* codeList, const TPoint* points,
                                size_t count, uint32_t integerAttribute)
{
    auto* object = new COnCurveMapObjectWithAttribSet(std::move(layer), type, 0, 0, codeList);
    COnCurveContour& contour = object->AppendContour();
    contour.Points().assign(points, points + count);
    contour.SetClosed(type == KMapObjectPolygon);
    object->SetIntegerAttribute(integerAttribute);
    return object;
}

CMapObject* NewOsmMultiContourObject(CMemoryArena&, TLayerName layer, int32_t type, TCodeList* codeList,
                                     const TContour* contours, size_t contourCount, uint32_t integerAttribute)
{
    auto* object = new COnCurveMapObjectWithAttribSet(std::move(layer), type, 0, 0, codeList);
    object->SetIntegerAttribute(integerAttribute);
    for (size_t i = 0; i < contourCount; i++)
    {
        COnCurveContour& contour = object->AppendContour();
        contour.Points().assign(contours[i].Points(), contours[i].Points() + contours[i].PointCount());
        contour.SetClosed(type == KMapObjectPolygon);
    }
    return object;
}

void DestroyOsmObject(CMapObject* object)
{
    delete object;
}

} // namespace Galdrimon
