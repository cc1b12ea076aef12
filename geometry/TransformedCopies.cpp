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

COutline MPath::TransformToOutline(MPointTransformer& transformer, int32_t flags, TResult& result) const
{
    result = TResult();
    COutline outline;
    for (size_t i = 0, n = ContourCount(); i < n; i++)
    {
        const TContour view = ContourAt(i);
        if (view.PointCount() == 0)
            continue;
        CContour& contour = outline.AppendContour();
        contour.SetClosed(view.IsClosed());
        contour.AppendContour(view);
        for (TOutlinePoint& p : contour.Points())
        {
            result = transformer.Transform(p, flags);
            if (result)
                return COutline();
        }
    }
    return outline;
}

COutline MPath::TransformedOutline(const TTransform& transform) const
{
    COutline outline;
    for (size_t i = 0, n = ContourCount(); i < n; i++)
    {
        const TContour view = ContourAt(i);
        if (view.PointCount() == 0)
            continue;
        CContour& contour = outline.AppendContour();
        contour.SetClosed(view.IsClosed());
        contour.AppendContour(view);
        for (TOutlinePoint& p : contour.Points())
        {
            TPoint xy = p;
            transform.TransformPoint(xy);
            p.x = xy.x;
            p.y = xy.y;
        }
    }
    return outline;
}

} // namespace Galdrimon
