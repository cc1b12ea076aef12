/*
 * Builds map objects that own their contours, from another object, from a single point or empty.
 * Copying runs through the constructor that takes a layer, which either turns a point into a
 * circle or appends each source contour to a new CContour. SetContours can replace the contours
 * later by moving them out of an outline.
 */
#include "mapdata/BasicMapObject.h"

#include "geometry/Outline.h"

namespace Galdrimon
{

CBasicMapObject::CBasicMapObject(const CMapObject& source, int32_t radius, uint64_t id) :
    CBasicMapObject(source, source.LayerName(), radius, id)
{
}

CBasicMapObject::CBasicMapObject(const CMapObject& source, TLayerName layer, int32_t radius, uint64_t id) :
    CContourMapObject(std::move(layer), source.Type(), source.Projection(), id ? id : source.Id(), 0)
{
    const size_t count = source.ContourCount();
    // A point without contours has no centre to draw round, so it stays a point even when a radius
    // is given.
    const bool circle = source.Type() == KMapObjectPoint && radius > 0 && count > 0;
    if (circle)
        SetType(KMapObjectPolygon);
    m_attributes = source.StringAttributes();
    SetIntegerAttribute(source.IntegerAttribute());
    if (circle)
    {
        const TContour first = source.ContourAt(0);
        const TPoint centre = first.PointCount() ? first.XY(0) : TPoint();
        m_contours.emplace_back().SetToCircle(centre.x, centre.y, radius);
        // Further contours of the source are dropped here: a point object with three contours
        // yields one circle.
        return;
    }
    m_contours.reserve(count);
    for (size_t i = 0; i < count; i++)
    {
        const TContour view = source.ContourAt(i);
        CContour& contour = m_contours.emplace_back();
        contour.SetClosed(view.IsClosed());
        contour.AppendContour(view);
    }
}

CBasicMapObject::CBasicMapObject(const TPoint& point, TLayerName layer, std::shared_ptr<CProjection> projection,
                                 int32_t radius, uint64_t id) :
    CContourMapObject(std::move(layer), radius > 0 ? KMapObjectPolygon : KMapObjectPoint, std::move(projection), id,
                      0)
{
    CContour& contour = m_contours.emplace_back();
    if (radius > 0)
        contour.SetToCircle(point.x, point.y, radius);
    else
        contour.AppendPoint(TOutlinePoint(point));
}

void CBasicMapObject::SetContours(COutline& outline)
{
    // Without this test the clear below would empty the object's own contours.
    if (&outline.Contours() == &m_contours)
        return;
    m_contours = std::move(outline.Contours());
    outline.Contours().clear();
}

// A caller that omits extraValue gets UINT64_MAX here, but 0 from the constructor's own default.
std::unique_ptr<CBasicMapObject> NewBasicMapObject(TLayerName layer, int32_t type,
                                                   std::shared_ptr<CProjection> projection, uint64_t id,
                                                   uint64_t extraValue)
{
    return std::make_unique<CBasicMapObject>(std::move(layer), type, std::move(projection), id, extraValue);
}

std::unique_ptr<CBasicArrayMapObject> NewBasicArrayMapObject(TLayerName layer, std::shared_ptr<CProjection> projection,
                                                             uint64_t id, uint64_t extraValue)
{
    return std::make_unique<CBasicArrayMapObject>(std::move(layer), std::move(projection), id, extraValue);
}

} // namespace Galdrimon
