// CBasicMapObject: an owning map object whose contours may hold curve points. It is what
// copies of curved objects, circles round points and the objects of the in-memory database
// are made of.
#pragma once

#include "geometry/Transform.h"
#include "graphics/Bitmap.h"
#include "mapdata/ContourMapObject.h"

namespace Galdrimon
{

class COutline;

class CBasicMapObject : public CContourMapObject<CContour>
{
public:
    // A copy of the source in its own layer (see the next constructor).
    CBasicMapObject(const CMapObject& source, int32_t radius, uint64_t id);
    // A copy of the source in the given layer: the source's type, projection, integer
    // attribute and attribute text; the identifier id when it is not 0, else the
    // source's; extra value 0. A point source with a radius above 0 and at least one
    // contour becomes a polygon: a circle of that radius round the first point of its
    // first contour (round the origin when that contour is empty). Otherwise every contour
    // is copied with its closed flag and its points with their kinds.
    CBasicMapObject(const CMapObject& source, TLayerName layer, int32_t radius, uint64_t id);
    // A point object holding the point, or, when radius is above 0, a polygon holding a
    // circle of that radius round it.
    CBasicMapObject(const TPoint& point, TLayerName layer, std::shared_ptr<CProjection> projection, int32_t radius,
                    uint64_t id);
    // An empty object of that type.
    CBasicMapObject(TLayerName layer, int32_t type, std::shared_ptr<CProjection> projection, uint64_t id = 0,
                    uint64_t extraValue = 0) :
        CContourMapObject(std::move(layer), type, std::move(projection), id, extraValue)
    {
    }

    // Takes over the contours of an outline, which is left empty. Nothing happens when the
    // outline's contour vector is the object's own.
    void SetContours(COutline& outline);
};

// A raster map object (type 3): a bitmap of samples and the transform from its pixel
// coordinates to map coordinates. Its contour is the boundary of the area it covers.
class CBasicArrayMapObject : public CBasicMapObject
{
public:
    // An empty 8-bit grey bitmap of 0 by 0 pixels and the identity transform.
    CBasicArrayMapObject(TLayerName layer, std::shared_ptr<CProjection> projection, uint64_t id = 0,
                         uint64_t extraValue = 0) :
        CBasicMapObject(std::move(layer), KMapObjectArray, std::move(projection), id, extraValue)
    {
    }

    CBitmap* ArrayData() override { return &m_array; }
    TTransform* ArrayTransform() override { return &m_transform; }
    using CMapObject::ArrayData;
    using CMapObject::ArrayTransform;

private:
    CBitmap m_array;
    TTransform m_transform;
};

// An empty CBasicMapObject of a layer, type, projection, identifier and extra value.
std::unique_ptr<CBasicMapObject> NewBasicMapObject(TLayerName layer, int32_t type,
                                                   std::shared_ptr<CProjection> projection, uint64_t id = 0,
                                                   uint64_t extraValue = UINT64_MAX);
// An empty CBasicArrayMapObject of a layer, projection, identifier and extra value.
std::unique_ptr<CBasicArrayMapObject> NewBasicArrayMapObject(TLayerName layer, std::shared_ptr<CProjection> projection,
                                                             uint64_t id = 0, uint64_t extraValue = UINT64_MAX);

} // namespace Galdrimon
