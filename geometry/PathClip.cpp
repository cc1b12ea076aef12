/*
 * Cuts paths to rectangles and regions, combines them with boolean operations, tests two paths for
 * intersection and offsets them. Rectangles are handled contour by contour; other shapes are
 * turned into integer ClipperLib paths, run with the even-odd rule, and read back from a PolyTree
 * into an outline. Cheap answers come first: empty operands, disjoint bounds and rectangles are
 * settled before a clipper is built. ClipperLib takes open contours only as subjects, which
 * decides the role each path plays. OffsetOutline goes through the stroker instead.
 */
#include "geometry/PathClip.h"

#include <algorithm>
#include <cmath>

#include <polyclipping/clipper.hpp>

#include "geometry/ClipRegion.h"
#include "geometry/ContourClip.h"
#include "geometry/FastPath.h"
#include "geometry/Outline.h"
#include "geometry/Stroker.h"

namespace Galdrimon
{

namespace
{

// The contours of a PolyTree in first-to-next order (each outer contour followed by its
// holes and their children, depth first), truncated to 32 bits.
COutline OutlineFromPolyTree(const ClipperLib::PolyTree& tree)
{
    COutline result;
    // The result is a flat list: nesting shows only in the order of the contours, and the even-odd
    // rule still tells holes from outer areas.
    for (const ClipperLib::PolyNode* node = tree.GetFirst(); node; node = node->GetNext())
    {
        CContour& contour = result.AppendContour();
        contour.SetClosed(!node->IsOpen());
        contour.Reserve(node->Contour.size());
        for (const ClipperLib::IntPoint& p : node->Contour)
            contour.AppendPoint(TOutlinePoint(int32_t(p.X), int32_t(p.Y)));
    }
    return result;
}

ClipperLib::Path ClipperPath(const TContour& view)
{
    ClipperLib::Path path;
    path.reserve(view.PointCount());
    for (size_t i = 0, n = view.PointCount(); i < n; i++)
    {
        // XY yields the bare coordinates, so control points enter the polygon as ordinary corners
        // and curves are not flattened here.
        const TPoint p = view.XY(i);
        path.emplace_back(ClipperLib::cInt(p.x), ClipperLib::cInt(p.y));
    }
    return path;
}

COutline ExecuteClip(int32_t operation, const MPath& subject, const MPath& clip)
{
    try
    {
        ClipperLib::Clipper clipper;
        ClipperAddPath(clipper, subject, KClipperSubject);
        ClipperAddPath(clipper, clip, KClipperClip);
        // ClipperLib needs a PolyTree rather than a plain path list when open subjects take part,
        // and each node then tells whether it is open.
        ClipperLib::PolyTree tree;
        clipper.Execute(ClipperLib::ClipType(operation), tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        return OutlineFromPolyTree(tree);
    }
    catch (const ClipperLib::clipperException&)
    {
        // Coordinates outside ClipperLib's range end here, so the caller gets an empty outline,
        // the same as for an operation with no result.
        return COutline();
    }
}

} // namespace

void ClipperAddPath(ClipperLib::Clipper& clipper, const MPath& path, int32_t polyType, size_t* openCount)
{
    if (openCount)
        *openCount = 0;
    for (size_t i = 0, n = path.ContourCount(); i < n; i++)
    {
        const TContour view = path.ContourAt(i);
        const size_t points = view.PointCount();
        if (!view.IsClosed())
        {
            if (points < 2)
                continue;
            if (openCount)
                ++*openCount;
            if (polyType == KClipperClip)
                continue;
        }
        else if (points < 3)
            continue;
        clipper.AddPath(ClipperPath(view), ClipperLib::PolyType(polyType), view.IsClosed());
    }
}

COutline MPath::ClipToRect(const TRect& rect) const
{
    COutline result;
    for (size_t i = 0, n = ContourCount(); i < n; i++)
        ContourAt(i).ClipToRect(result, rect);
    return result;
}

COutline MPath::ClipToRegion(const TClipRegion& region) const
{
    // A rectangular region avoids the clipper altogether; any other shape is intersected through
    // its outline.
    if (region.IsRectangular())
        return ClipToRect(region.Rect());
    return Intersection(region.Outline());
}

// Compares bounds contour by contour, so a rectangle lying in the gap between two distant contours
// is not reported, as it would be with the bounds of the whole path.
bool MPath::BoundsIntersectRect(const TRect& rect) const
{
    for (size_t i = 0, n = ContourCount(); i < n; i++)
        if (ContourAt(i).BoundsIntersectRect(rect))
            return true;
    return false;
}

bool MPath::BoundsIntersectRectWithMargin(const TRect& rect, int32_t margin) const
{
    // Widened in 64 bits and limited to the 32-bit range; unbounded edges stay unbounded.
    auto lower = [margin](int32_t v) {
        // With margin 10, an edge at INT32_MIN + 5 stops at INT32_MIN instead of wrapping round to
        // a large positive value.
        return v == INT32_MIN ? v : int32_t(std::max<int64_t>(INT32_MIN, int64_t(v) - margin));
    };
    auto raise = [margin](int32_t v) {
        return v == INT32_MAX ? v : int32_t(std::min<int64_t>(INT32_MAX, int64_t(v) + margin));
    };
    return BoundsIntersectRect(TRect(lower(rect.minX), lower(rect.minY), raise(rect.maxX), raise(rect.maxY)));
}

COutline MPath::Clip(int32_t operation, const MPath& other) const
{
    COutline result;
    // With nothing on the left, union and exclusive or leave the other path, while intersection
    // and difference leave nothing.
    if (IsEmpty())
    {
        if (operation == KClipUnion || operation == KClipExclusiveOr)
            result.Assign(other);
        return result;
    }
    if (other.IsEmpty())
    {
        // With nothing on the right, every operation except intersection leaves this path as it
        // is.
        if (operation != KClipIntersection)
            result.Assign(*this);
        return result;
    }
    return ExecuteClip(operation, *this, other);
}

COutline MPath::Intersection(const MPath& other) const
{
    return ExecuteClip(KClipIntersection, *this, other);
}

// The optional bounds spare a recomputation but must be this path's own: they decide the early
// rejection, and they stand in for the path itself when it is a rectangle.
bool MPath::Intersects(const MPath& other, const TRect* bounds) const
{
    const TRect ownBounds = bounds ? *bounds : Bounds();
    const TRect otherBounds = other.Bounds();
    if (!ownBounds.Intersects(otherBounds))
        return false;
    auto meets = [](const MPath& path, const TRect& rect) {
        for (size_t i = 0, n = path.ContourCount(); i < n; i++)
            if (path.ContourAt(i).IntersectsRect(rect))
                return true;
        return false;
    };
    if (IsRectangle())
        return meets(other, ownBounds);
    if (other.IsRectangle())
        return meets(*this, otherBounds);
    // ClipperLib cannot hold a contour of one point, so such points are tested for containment
    // here, in both directions, before the clipper runs.
    auto singlePointInside = [](const MPath& points, const MPath& area) {
        for (size_t i = 0, n = points.ContourCount(); i < n; i++)
        {
            const TContour view = points.ContourAt(i);
            if (view.PointCount() == 1 && area.Contains(view.PointFP(0)))
                return true;
        }
        return false;
    };
    if (singlePointInside(*this, other) || singlePointInside(other, *this))
        return true;
    try
    {
        // First pass: the other path is the subject, so its open lines can take part, and the
        // closed contours of this path are the clip. Open contours of this path cannot be clips
        // and are only noted.
        ClipperLib::Clipper clipper;
        bool ownOpen = false;
        for (size_t i = 0, n = other.ContourCount(); i < n; i++)
        {
            const TContour view = other.ContourAt(i);
            if (view.PointCount() >= (view.IsClosed() ? 3u : 2u))
                clipper.AddPath(ClipperPath(view), ClipperLib::ptSubject, view.IsClosed());
        }
        for (size_t i = 0, n = ContourCount(); i < n; i++)
        {
            const TContour view = ContourAt(i);
            if (view.IsClosed() && view.PointCount() > 2)
                clipper.AddPath(ClipperPath(view), ClipperLib::ptClip, true);
            else if (!view.IsClosed() && view.PointCount() > 1)
                ownOpen = true;
        }
        ClipperLib::PolyTree tree;
        clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        if (tree.Total() > 0)
            return true;
        if (!ownOpen)
            return false;
        // Second pass with the roles swapped, so that the open lines of this path become subjects.
        // Clear is needed because a clipper keeps the paths added earlier, and they would
        // otherwise take part in their old roles.
        clipper.Clear();
        ClipperAddPath(clipper, other, KClipperClip);
        ClipperAddPath(clipper, *this, KClipperSubject);
        clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        return tree.Total() > 0;
    }
    catch (const ClipperLib::clipperException&)
    {
        return false;
    }
}

COutline MPath::Offset(double distance) const
{
    // The arguments are the miter limit, which has no effect on the round joins used here, and the
    // arc tolerance: rounded corners may stray from a true arc by up to 0.25 coordinate units.
    ClipperLib::ClipperOffset offsetter(2, 0.25);
    for (size_t i = 0, n = ContourCount(); i < n; i++)
    {
        const TContour view = ContourAt(i);
        // A closed contour is offset as a filled polygon; an open one is widened on both sides and
        // given round ends.
        offsetter.AddPath(ClipperPath(view), ClipperLib::jtRound,
                          view.IsClosed() ? ClipperLib::etClosedPolygon : ClipperLib::etOpenRound);
    }
    ClipperLib::PolyTree tree;
    offsetter.Execute(tree, distance);
    return OutlineFromPolyTree(tree);
}

COutline MPath::OffsetOutline(double distance) const
{
    // The sign of the distance picks the side and its size the width: a distance of -64 gives d =
    // -2, so side 0 and width 2.
    const double d = distance / 32;
    if (d == 0)
        return OpenCopy();
    const size_t side = d >= 0 ? 1 : 0;
    const double width = std::fabs(d);
    COutline result;
    CEnvelope envelope;
    for (size_t i = 0, n = ContourCount(); i < n; i++)
    {
        StrokeContourSides(envelope, ContourAt(i), width, nullptr);
        const CFastPath& outline = envelope.Outline();
        // A contour for which the stroker yields no outline on the chosen side adds nothing, so
        // the result can have fewer contours than the path.
        if (outline.ContourCount() > side)
        {
            const TContour view = outline.ContourAt(side);
            CContour& contour = result.AppendContour();
            contour.SetClosed(view.IsClosed());
            contour.AppendContour(view);
        }
    }
    return result;
}

COutline MPath::OpenCopy() const
{
    COutline result;
    for (size_t i = 0, n = ContourCount(); i < n; i++)
        result.AppendContour().AppendContour(ContourAt(i));
    return result;
}

} // namespace Galdrimon
