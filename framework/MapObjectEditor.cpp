/*
 * Keeps one line or polygon in memory together with its stored twin in the layer "edit" of a map.
 * An editing operation first checks through RequireObject that something is being edited, then
 * changes the outline or attributes and calls Store, which replaces the twin; AddPoint and
 * SelectNearestObject change the memory only. Identifier 0 means that nothing is being edited:
 * creating or selecting an object sets it, and inserting, deleting or switching maps clears it.
 * The current contour and point index the outline, so a change of points must keep them in range.
 */
#include "framework/MapObjectEditor.h"

#include "base/Result.h"
#include "geometry/Point.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "mapdata/WritableMapDataBase.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace Galdrimon
{

namespace
{

const CString& EditLayer()
{
    static const CString layer("edit");
    return layer;
}

MWritableMapDataBase& RequireWritable(CMapDataBase& database)
{
    MWritableMapDataBase* writable = database.Writable();
    if (!writable)
        throw TResult(KErrorReadOnlyMapDataBase);
    return *writable;
}

// Half-open: from 0 to 10, 0 is inside and 10 is outside, so a rectangle of no width holds no
// point.
bool InRect(const TPoint& point, const TRect& rect)
{
    return point.x >= rect.minX && point.x < rect.maxX && point.y >= rect.minY && point.y < rect.maxY;
}

} // namespace

CMapObjectEditor::CMapObjectEditor(CMapDataBase& database) :
    m_database(&database), m_writable(&RequireWritable(database))
{
}

void CMapObjectEditor::SetMap(CMapDataBase& database)
{
    MWritableMapDataBase& writable = RequireWritable(database);
    m_database = &database;
    m_writable = &writable;
    m_outline.Clear();
    m_id = 0;
    m_kind = KLine;
}

void CMapObjectEditor::RequireObject() const
{
    if (m_id == 0)
        throw TResult(KErrorNotFound);
}

// m_id goes in by reference: when it is 0 the map picks a new identifier and writes it back,
// otherwise the object stored under it is replaced, as the final true asks.
void CMapObjectEditor::Store()
{
    m_writable->InsertObject(m_kind, EditLayer(), m_outline, m_stringAttributes, m_intAttribute, m_id, true);
}

// copies must be at least 1, since the last copy becomes current: 3 copies make point 2 current.
// An object edited before is not deleted; it stays in the layer "edit" under its old identifier.
void CMapObjectEditor::NewObject(const TPoint& point, int32_t kind, size_t copies)
{
    COutline outline;
    CContour& contour = outline.AppendContour();
    for (size_t i = 0; i < copies; i++)
        contour.Points().emplace_back(point);
    contour.SetClosed(kind == KPolygon);
    m_outline = std::move(outline);
    m_kind = kind;
    m_stringAttributes = CString();
    m_intAttribute = 0;
    m_currentContour = 0;
    m_currentPoint = copies - 1;
    m_id = 0;
    Store();
}

void CMapObjectEditor::NewLineObject(const TPoint& point)
{
    NewObject(point, KLine, 2);
}

void CMapObjectEditor::NewPolygonObject(const TPoint& point)
{
    NewObject(point, KPolygon, 3);
}

void CMapObjectEditor::AddPoint()
{
    RequireObject();
    auto& points = m_outline.Contour(m_currentContour).Points();
    const auto copy = points[m_currentPoint];
    // With points A, B, C and point 1 current, this gives A, B, B, C, and point 2, the copy,
    // becomes current, ready for MoveCurrentPoint.
    points.insert(points.begin() + ptrdiff_t(m_currentPoint) + 1, copy);
    m_currentPoint++;
}

void CMapObjectEditor::MoveCurrentPoint(const TPoint& point)
{
    RequireObject();
    m_outline.Contour(m_currentContour).SetPoint(m_currentPoint, TOutlinePoint(point));
    Store();
}

void CMapObjectEditor::DeleteCurrentPoint()
{
    RequireObject();
    auto& points = m_outline.Contour(m_currentContour).Points();
    const size_t minimum = m_kind == KPolygon ? 3 : 2;
    // Checked before erasing, so a refusal changes nothing: a polygon of four points may lose one,
    // a polygon of three may not.
    if (points.size() <= minimum)
        throw TResult(KErrorGeneral);
    points.erase(points.begin() + ptrdiff_t(m_currentPoint));
    // Of five points with the last, 4, current, four remain and 3 becomes current. At 0 the index
    // stays and now names the former second point, which exists because at least two points
    // remain.
    if (m_currentPoint > 0)
        m_currentPoint--;
    Store();
}

void CMapObjectEditor::SetIntAttribute(uint32_t value)
{
    RequireObject();
    m_intAttribute = value;
    Store();
}

void CMapObjectEditor::SetStringAttribute(const MString& key, const MString& value)
{
    RequireObject();
    m_stringAttributes.SetAttribute(key, value);
    Store();
}

void CMapObjectEditor::InsertObject(const MString& layer, uint64_t& id, bool replace)
{
    RequireObject();
    if (layer.Length() == 0 || CString(layer).View() == EditLayer().View())
        throw TResult(KErrorInvalidArgument);
    // A copy, so that the caller's identifier changes only after the insertion has succeeded.
    uint64_t newId = id;
    uint64_t deleted = 0;
    if (id == m_id)
    {
        // Under the edited object's own identifier the edited object has to make room first:
        // without replacement the map would keep it and drop the new object. When the
        // insertion fails the edited object is stored again and the editing goes on.
        m_writable->DeleteObjectRange(m_id, m_id, deleted);
        try
        {
            m_writable->InsertObject(m_kind, layer, m_outline, m_stringAttributes, m_intAttribute, newId, replace);
        }
        catch (...)
        {
            // m_id still holds the old identifier, so the object returns under it before the
            // caller sees the failure.
            Store();
            throw;
        }
        id = newId;
        m_id = 0;
        return;
    }
    // Without replacement another object's identifier would make the map drop the new object
    // in silence, and the edit would be lost with the edited object.
    if (id != 0 && !replace && Holds(id))
        throw TResult(KErrorDuplicate);
    // The new object goes in first, so that a failed insertion keeps the edited one.
    m_writable->InsertObject(m_kind, layer, m_outline, m_stringAttributes, m_intAttribute, newId, replace);
    id = newId;
    // Inserted under the edited object's own identifier with replacement, the new object
    // has already taken its place.
    if (newId != m_id)
        m_writable->DeleteObjectRange(m_id, m_id, deleted);
    m_id = 0;
}

bool CMapObjectEditor::Holds(uint64_t id) const
{
    try
    {
        return m_database->LoadObject(id) != nullptr;
    }
    catch (const TResult& code)
    {
        // A map that cannot look objects up (7) is not asked; every other failure counts.
        if (code.Code() == KErrorNotFound || code.Code() == KErrorUnimplemented)
            return false;
        throw;
    }
}

void CMapObjectEditor::DeleteObject()
{
    RequireObject();
    uint64_t deleted = 0;
    // Both ends of the range are the same identifier, so only the edited object goes. A throw here
    // skips the clearing below, and the editing goes on.
    m_writable->DeleteObjectRange(m_id, m_id, deleted);
    m_outline.Clear();
    m_id = 0;
    m_kind = KLine;
}

void CMapObjectEditor::AreaAndLength(double& area, double& length) const
{
    RequireObject();
    area = 0;
    length = 0;
    const std::shared_ptr<CProjection>& projection = m_database->Projection();
    if (!projection)
        throw TResult(KErrorNoProjection);
    m_outline.GeodesicAreaAndLength(*projection, &area, &length);
    area = std::fabs(area);
}

void CMapObjectEditor::SelectNearestObject(const TRect& rect)
{
    std::vector<std::unique_ptr<CMapObject>> objects;
    m_database->FindInLayer(EditLayer(), rect, objects);
    // Summed in 64 bits, since two 32-bit edges can overflow: 2000000000 and 2000000100 add up to
    // 4000000100, above 2147483647, and halve to 2000000050.
    const TPointFP centre((int64_t(rect.minX) + rect.maxX) / 2, (int64_t(rect.minY) + rect.maxY) / 2);

    const CMapObject* best = nullptr;
    double bestDistance = std::numeric_limits<double>::max();
    TPointFP bestNearest;
    int32_t bestContour = 0;
    double bestPosition = 0;
    for (const auto& object : objects)
    {
        if (object->Type() != KLine && object->Type() != KPolygon)
            continue;
        TPointFP nearest;
        int32_t contour = 0;
        double position = 0;
        const double distance = object->DistanceToPoint(centre, &nearest, &contour, nullptr, &position, true);
        // The strict comparison keeps the first of equally distant objects. An object whose
        // nearest point lies outside the rectangle is passed over, even if no other is closer.
        if (distance < bestDistance && InRect(TPoint(RoundToInt32(nearest.x), RoundToInt32(nearest.y)), rect))
        {
            best = object.get();
            bestDistance = distance;
            bestNearest = nearest;
            bestContour = contour;
            bestPosition = position;
        }
    }
    if (!best)
        throw TResult(KErrorNotFound);

    COutline outline(*best);
    auto& points = outline.Contour(size_t(bestContour)).Points();
    // Also guards the remainder below, which cannot be taken by a size of 0.
    if (points.empty())
        throw TResult(KErrorNotFound);
    m_outline = std::move(outline);
    m_id = best->Id();
    m_stringAttributes = CString(best->StringAttributes());
    m_intAttribute = best->IntegerAttribute();
    m_kind = best->Type();
    m_currentContour = size_t(bestContour);
    // On a closed contour the position can round up to the point after the last, which is
    // the first.
    m_currentPoint = size_t(RoundHalfAway(bestPosition)) % points.size();

    // The rounded point may lie outside the rectangle although the nearest place lies inside.
    // Position 2.3 rounds to point 2; if that is outside, a point goes in at index 3. On a closed
    // contour of 4 points, 3.6 rounds to 4 and wraps to 0, and the new point goes in at index 4,
    // after the last. The map gets it with the next Store.
    if (!InRect(points[m_currentPoint], rect))
    {
        const size_t index = std::min(size_t(std::floor(bestPosition)) + 1, points.size());
        points.insert(points.begin() + ptrdiff_t(index),
                      TOutlinePoint(TPoint(RoundToInt32(bestNearest.x), RoundToInt32(bestNearest.y))));
        m_currentPoint = index;
    }
}

} // namespace Galdrimon
