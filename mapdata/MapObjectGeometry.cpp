// The geometry operations of one map object: clipping to rectangles and regions, projection
// and display transforms in place, densification, splitting of long lines, clean-up,
// flattening, the centre point and iteration over the string attributes.
#include "base/Result.h"
#include "geometry/ClipRegion.h"
#include "geometry/MapTransform.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "geometry/Transform.h"
#include "graphics/Bitmap.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/Geometry.h"
#include "mapdata/MapObject.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Galdrimon
{

namespace
{

using TPieces = std::vector<std::unique_ptr<CMapObject>>;

// An empty CBasicMapObject with the source's layer, type, projection, identifier, extra
// value, integer attribute and string attributes.
std::unique_ptr<CBasicMapObject> NewClippedObject(const CMapObject& source)
{
    auto object =
        NewBasicMapObject(source.LayerName(), source.Type(), source.Projection(), source.Id(), source.ExtraValue());
    object->SetIntegerAttribute(source.IntegerAttribute());
    object->SetStringAttributes(source.StringAttributes());
    return object;
}

// The result of a clip from the clipped outline.
int32_t ClipResult(const CMapObject& source, COutline& outline, std::unique_ptr<CMapObject>& result, TPieces* pieces,
                   bool keepWhole)
{
    if (source.Type() == KMapObjectLine && source.ContourCount() == 1 && outline.ContourCount() > 1)
    {
        if (pieces)
        {
            for (CContour& contour : outline.Contours())
            {
                if (contour.PointCount() == 0)
                    continue;
                std::unique_ptr<CBasicMapObject> piece = NewClippedObject(source);
                COutline single;
                single.AppendContour(std::move(contour));
                piece->SetContours(single);
                if (!result)
                    result = std::move(piece);
                else
                    pieces->push_back(std::move(piece));
            }
            return 1;
        }
        if (keepWhole)
            return 0;
    }
    if (outline.IsEmpty())
        return 1;
    std::unique_ptr<CBasicMapObject> object = NewClippedObject(source);
    object->SetContours(outline);
    result = std::move(object);
    return 1;
}

// A point object is inside when the minimum corner of its bounds is, the maximum edges
// being outside.
bool PointInside(const CMapObject& object, const TRect& rect)
{
    const TRect bounds = object.Bounds();
    return bounds.minX >= rect.minX && bounds.minY >= rect.minY && bounds.minX < rect.maxX && bounds.minY < rect.maxY;
}

int32_t ClipLineOrPolygonToRect(const CMapObject& object, const TRect& rect, std::unique_ptr<CMapObject>& result,
                                TPieces* pieces, bool keepWhole)
{
    // Tested on the rectangle as a rectangular clip region has it, without making one (a
    // region holds an outline of the rectangle: allocations for every object clipped).
    TRect normalised = rect;
    if (normalised.minX > normalised.maxX)
        std::swap(normalised.minX, normalised.maxX);
    if (normalised.minY > normalised.maxY)
        std::swap(normalised.minY, normalised.maxY);
    if (!object.NeedsClipping(normalised))
        return 0;
    COutline outline = object.MPath::ClipToRect(rect);
    return ClipResult(object, outline, result, pieces, keepWhole);
}

int32_t ClipArray(const CMapObject& object, const TClipRegion& region, std::unique_ptr<CMapObject>& result)
{
    TRect kept = region.Rect();
    kept.Intersection(object.Bounds());
    if (kept.IsEmpty())
        return 1;
    const CBitmap* bitmap = object.ArrayData();
    const TTransform* transform = object.ArrayTransform();
    if (!bitmap || !transform)
        return 0;

    // The region in 1/64-pixel units of the array.
    TTransform toPixels = *transform;
    toPixels.Invert();
    toPixels.Scale(64, 64);
    const COutline path = region.Outline().TransformedOutline(toPixels);
    TRect pixels;
    CBitmap clipped = bitmap->ClipToPath(path, pixels);
    if (pixels.IsEmpty() || clipped.Width() <= 0 || clipped.Height() <= 0)
        return 1;

    std::unique_ptr<CBasicArrayMapObject> array =
        NewBasicArrayMapObject(object.LayerName(), object.Projection(), object.Id(), object.ExtraValue());
    array->SetIntegerAttribute(object.IntegerAttribute());
    array->SetStringAttributes(object.StringAttributes());
    TRectFP map(pixels);
    transform->TransformRect(map);
    TTransform placed;
    placed.Scale(map.Width() / clipped.Width(), map.Height() / clipped.Height());
    placed.Translate(map.minX, map.minY);
    *array->ArrayTransform() = placed;
    *array->ArrayData() = std::move(clipped);
    COutline outline = TGeometry(map, KCoordTypeMap).ToOutline();
    array->SetContours(outline);
    result = std::move(array);
    return 1;
}

} // namespace

int32_t CMapObject::ClipToRect(const TRect& rect, std::unique_ptr<CMapObject>& result, TPieces* pieces,
                               bool keepWhole) const
{
    result.reset();
    if (Type() == KMapObjectArray)
        return ClipArray(*this, TClipRegion(rect), result);
    if (Type() == KMapObjectPoint)
        return PointInside(*this, rect) ? 0 : 1;
    return ClipLineOrPolygonToRect(*this, rect, result, pieces, keepWhole);
}

int32_t CMapObject::ClipToRegion(const TClipRegion& region, std::unique_ptr<CMapObject>& result, TPieces* pieces,
                                 bool keepWhole) const
{
    result.reset();
    if (Type() == KMapObjectArray)
        return ClipArray(*this, region, result);
    if (region.IsRectangular() || Type() == KMapObjectLine)
    {
        // A line is clipped to the bounding rectangle of a region of any shape.
        if (Type() == KMapObjectPoint)
            return PointInside(*this, region.Rect()) ? 0 : 1;
        return ClipLineOrPolygonToRect(*this, region.Rect(), result, pieces, keepWhole);
    }
    if (Type() == KMapObjectPoint)
    {
        const TRect bounds = Bounds();
        return region.Outline().Contains(bounds.minX, bounds.minY) ? 0 : 1;
    }
    // A polygon whose bounds miss the region has nothing inside it: code 1, no result (not
    // 0, which would pass the whole object on as lying inside).
    if (!Bounds().Intersects(region.Rect()))
        return 1;
    COutline outline = Intersection(region.Outline());
    return ClipResult(*this, outline, result, pieces, keepWhole);
}

void CMapObject::ProjectFromDegrees(const CProjection& projection)
{
    for (size_t i = 0; i < ContourCount(); ++i)
    {
        TWritableContour contour = WritableContour(i);
        projection.ProjectContour(contour);
    }
}

void CMapObject::Transform(const TMapTransform& transform)
{
    for (size_t i = 0; i < ContourCount(); ++i)
    {
        TWritableContour contour = WritableContour(i);
        transform.TransformContour(contour);
    }
}

namespace
{

// Appends the points at multiples of the interval between a and b (a included when it lies
// on a multiple, b excluded) along the longer axis. Points are appended as they are, repeats
// included: projecting the result drops them.
void AppendDensified(COnCurveContour& contour, const TPoint& a, const TPoint& b, int32_t interval)
{
    const int64_t dx = int64_t(b.x) - a.x;
    const int64_t dy = int64_t(b.y) - a.y;
    const bool alongX = std::llabs(dx) > std::llabs(dy);
    const int64_t from = alongX ? a.x : a.y;
    const int64_t delta = alongX ? dx : dy;
    const int64_t otherFrom = alongX ? a.y : a.x;
    const int64_t otherDelta = alongX ? dy : dx;
    if (delta > interval)
    {
        int64_t m = from - from % interval;
        if (m < from)
            m += interval;
        for (; m < from + delta; m += interval)
        {
            const int64_t other = std::llround(double(otherFrom) + double(m - from) / double(delta) * double(otherDelta));
            contour.Points().push_back(alongX ? TPoint(int32_t(m), int32_t(other)) : TPoint(int32_t(other), int32_t(m)));
        }
    }
    else if (-delta > interval)
    {
        int64_t m = from - from % interval;
        if (m > from)
            m -= interval;
        for (; m > from + delta; m -= interval)
        {
            const int64_t other = std::llround(double(otherFrom) + double(m - from) / double(delta) * double(otherDelta));
            contour.Points().push_back(alongX ? TPoint(int32_t(m), int32_t(other)) : TPoint(int32_t(other), int32_t(m)));
        }
    }
}

} // namespace

std::unique_ptr<COnCurveMapObject> CMapObject::Densify(int32_t interval) const
{
    auto object = NewOnCurveMapObject(LayerName(), Type(), Projection(), 0, UINT64_MAX);
    object->SetStringAttributes(StringAttributes());
    object->SetIntegerAttribute(IntegerAttribute());
    for (size_t i = 0; i < ContourCount(); ++i)
    {
        const TContour source = ContourAt(i);
        const size_t count = source.PointCount();
        if (count < 2)
            continue;
        COnCurveContour& contour = object->AppendContour();
        const bool polygon = Type() == KMapObjectPolygon;
        contour.SetClosed(polygon);
        TPoint previous = polygon ? source.XY(count - 1) : source.XY(0);
        size_t next = 0;
        if (!polygon)
        {
            contour.Points().push_back(previous);
            next = 1;
        }
        for (; next < count; ++next)
        {
            const TPoint point = source.XY(next);
            // An interval below 1 adds nothing (and would never advance).
            if (interval > 0)
                AppendDensified(contour, previous, point, interval);
            contour.Points().push_back(point);
            previous = point;
        }
    }
    return object;
}

void CMapObject::SplitLongLine(size_t maxPoints, TPieces& pieces)
{
    if (maxPoints < 2 || Type() != KMapObjectLine)
        return;
    const size_t contourCount = ContourCount();
    for (size_t i = 0; i < contourCount; ++i)
    {
        const TContour source = ContourAt(i);
        const size_t count = source.PointCount();
        if (count <= maxPoints)
            continue;
        const size_t pieceCount = (count + maxPoints - 1) / maxPoints;
        // The count - 1 segments shared out as evenly as possible: piece j runs from point
        // j * segments / pieceCount to point (j + 1) * segments / pieceCount, so that no
        // piece is much longer than the others.
        const size_t segments = count - 1;
        auto boundary = [&](size_t j) { return j * segments / pieceCount; };
        for (size_t j = 1; j < pieceCount; ++j)
        {
            auto piece = NewOnCurveMapObject(LayerName(), KMapObjectLine, Projection(), 0, UINT64_MAX);
            piece->SetStringAttributes(StringAttributes());
            piece->SetIntegerAttribute(IntegerAttribute());
            COnCurveContour& contour = piece->AppendContour();
            contour.SetClosed(source.IsClosed());
            for (size_t k = boundary(j); k <= boundary(j + 1); ++k)
                contour.Points().push_back(source.XY(k));
            pieces.push_back(std::move(piece));
        }
        WritableContour(i).Truncate(boundary(1) + 1);
    }
}

void CMapObject::CleanUpInPlace()
{
    if ((Type() != KMapObjectLine && Type() != KMapObjectPolygon) || !NeedsCleanUp())
        return;
    const COutline cleaned = CleanedUpOutline();
    for (size_t i = 0; i < ContourCount(); ++i)
    {
        TWritableContour contour = WritableContour(i);
        if (i >= cleaned.ContourCount())
        {
            contour.Truncate(0);
            continue;
        }
        const TContour source = cleaned.ContourAt(i);
        contour.Resize(source.PointCount());
        for (size_t k = 0; k < source.PointCount(); ++k)
            contour.SetPoint(k, source.PointAt(k));
    }
}

std::unique_ptr<CBasicMapObject> CMapObject::FlattenedCopy(double tolerance) const
{
    if ((Type() != KMapObjectLine && Type() != KMapObjectPolygon) || ContourCount() == 0 || !HasOffCurvePoints())
        return nullptr;
    COutline flattened = Flatten(tolerance);
    std::unique_ptr<CBasicMapObject> object = NewClippedObject(*this);
    object->SetContours(flattened);
    return object;
}

TPointFP CMapObject::CenterPoint() const
{
    if (Type() == KMapObjectPoint)
        return PointAtLength(0);
    if (Type() == KMapObjectLine)
        return PointAtLength(Length() / 2);
    return Centroid();
}

bool CMapObject::NextStringAttribute(size_t& position, TText& key, TText& value) const
{
    return StringAttributes().NextAttribute(position, key, value);
}

void COnCurveMapObject::ReverseContourOrder()
{
    std::reverse(m_contours.begin(), m_contours.end());
}

} // namespace Galdrimon
