/*
 * Adds points to long straight segments where they cross lines of a regular grid. DensifyObject
 * first asks NeedsDensifying, then builds a new object by running DensifyContour over each contour
 * long enough to have a segment, and finally puts it in the old one's place. The test and the
 * insertion both take their segments from ForEachSegment, so they agree on whether a closing
 * segment counts. Differences are taken in 64 bits, since two 32-bit coordinates can lie further
 * apart than 32 bits hold.
 */
#include "compiler/Densify.h"

#include "geometry/Point.h"
#include "mapdata/ContourMapObject.h"

#include <cstdlib>

namespace Galdrimon
{

namespace
{

// Calls f(start, end) for every segment of the contour in densifying order.
template <class F>
void ForEachSegment(const MContour& contour, bool closed, F&& f)
{
    size_t count = contour.PointCount();
    if (count < 2)
        return;
    TPoint first = contour.PointAt(0);
    TPoint last = contour.PointAt(count - 1);
    if (closed && last != first)
        if (!f(last, first))
            return;
    TPoint previous = first;
    for (size_t i = 1; i < count; i++)
    {
        TPoint point = contour.PointAt(i);
        if (!f(previous, point))
            return;
        previous = point;
    }
}

// The first multiple of step at or above (up) or at or below (!up) value.
int64_t FirstGridLine(int64_t value, int64_t step, bool up)
{
    // For -5 and step 4 the remainder is -1 and grid is -4: right going up, one step too high
    // going down, which gives -8.
    int64_t grid = value - value % step;  // the remainder takes the sign of value
    if (up && grid < value)
        grid += step;
    if (!up && grid > value)
        grid -= step;
    return grid;
}

// Points on grid lines of the main axis between s and e (main coordinate a, other b).
template <class MakePoint>
void InsertGridPoints(int64_t sa, int64_t sb, int64_t da, int64_t db, int64_t step, MakePoint&& make)
{
    // Callers pass a positive step, and da is not zero whenever this runs. From (10000, 0) to
    // (40000, 3000) with step 16384 the points are (16384, 638) and (32768, 2277). The end is left
    // to the caller.
    auto at = [&](int64_t g) { return RoundToInt32(double(sb) + double(g - sa) / double(da) * double(db)); };
    if (da > step)
        for (int64_t g = FirstGridLine(sa, step, true); g < sa + da; g += step)
            make(g, at(g));
    else if (-da > step)
        for (int64_t g = FirstGridLine(sa, step, false); g > sa + da; g -= step)
            make(g, at(g));
}

} // namespace

bool NeedsDensifying(const MPath& path, bool polygon, int32_t step)
{
    bool found = false;
    for (size_t i = 0; i < path.ContourCount() && !found; i++)
    {
        TContour contour = path.ContourAt(i);
        ForEachSegment(contour, polygon || contour.IsClosed(), [&](const TPoint& s, const TPoint& e) {
            found = std::llabs(int64_t(e.x) - s.x) > step || std::llabs(int64_t(e.y) - s.y) > step;
            return !found;
        });
    }
    return found;
}

void DensifyContour(const MContour& contour, bool polygon, int32_t step, COnCurveContour& target)
{
    if (contour.PointCount() < 2 || step <= 0)
        return;
    auto& points = target.Points();
    bool closed = polygon || contour.IsClosed();
    bool first = true;
    ForEachSegment(contour, closed, [&](const TPoint& s, const TPoint& e) {
        // A polygon starts with its closing segment or already ends on its first point, so pushing
        // the start as well would give that corner twice. A closed line needs it: A, B, C becomes
        // C, A, B, C.
        if (first && !polygon)
            points.push_back(s);
        first = false;
        int64_t dx = int64_t(e.x) - s.x;
        int64_t dy = int64_t(e.y) - s.y;
        if (std::llabs(dx) > std::llabs(dy))
            InsertGridPoints(s.x, s.y, dx, dy, step,
                             [&](int64_t g, int32_t other) { points.emplace_back(int32_t(g), other); });
        else
            InsertGridPoints(s.y, s.x, dy, dx, step,
                             [&](int64_t g, int32_t other) { points.emplace_back(other, int32_t(g)); });
        points.push_back(e);
        return true;
    });
}

void DensifyObject(CStringTable& strings, std::unique_ptr<CMapObject>& object, int32_t step)
{
    bool polygon = object->Type() == KMapObjectPolygon;
    if (step <= 0 || !NeedsDensifying(*object, polygon, step))
        return;
    TCodeList** ownCodeList = object->CodeList();
    TCodeList* codeList = ownCodeList ? *ownCodeList : strings.MakeCodeList(object->StringAttributes());
    auto densified = std::make_unique<COnCurveMapObjectWithAttribSet>(object->LayerName(), object->Type(), 0,
                                                                      object->ExtraValue(), codeList);
    densified->SetIntegerAttribute(object->IntegerAttribute());
    for (size_t i = 0; i < object->ContourCount(); i++)
    {
        TContour contour = object->ContourAt(i);
        // Tested before AppendContour, so that a contour without a segment leaves no empty one
        // behind.
        if (contour.PointCount() < 2)
            continue;
        COnCurveContour& target = densified->AppendContour();
        target.SetClosed(polygon);
        DensifyContour(contour, polygon, step, target);
    }
    // The old object is destroyed here, so pointers and references to it end with this line.
    object = std::move(densified);
}

} // namespace Galdrimon
