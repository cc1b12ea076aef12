// Copies of a path: trimmed, or with every point transformed.
#include "geometry/Outline.h"
#include "geometry/PointTransformer.h"
#include "geometry/Transform.h"

namespace Galdrimon
{

COutline MPath::Trimmed(double startLength, double endLength) const
{
    COutline result;
    for (size_t i = 0, n = ContourCount(); i < n; i++)
    {
        CContour trimmed = ContourAt(i).Trimmed(startLength, endLength);
        if (trimmed.PointCount() > 1)
            result.AppendContour(std::move(trimmed));
    }
    return result;
}

namespace
{

// A copy of the path without its empty contours, every point passed to transform (which
// returns false to stop: the copy is then abandoned and empty).
template <class F>
COutline TransformedCopy(const MPath& path, F transform)
{
    COutline outline;
    for (size_t i = 0, n = path.ContourCount(); i < n; i++)
    {
        const TContour view = path.ContourAt(i);
        if (view.PointCount() == 0)
            continue;
        CContour& contour = outline.AppendContour();
        contour.SetClosed(view.IsClosed());
        contour.AppendContour(view);
        for (TOutlinePoint& p : contour.Points())
            if (!transform(p))
                return COutline();
    }
    return outline;
}

} // namespace

COutline MPath::TransformToOutline(MPointTransformer& transformer, int32_t flags, TResult& result) const
{
    result = TResult();
    return TransformedCopy(*this, [&](TOutlinePoint& p) {
        result = transformer.Transform(p, flags);
        return !result;
    });
}

COutline MPath::TransformedOutline(const TTransform& transform) const
{
    return TransformedCopy(*this, [&transform](TOutlinePoint& p) {
        TPoint xy = p;
        transform.TransformPoint(xy);
        p.x = xy.x;
        p.y = xy.y;
        return true;
    });
}

} // namespace Galdrimon
