// Contour operations built on the rectangle clip and a transform: splitting by a line and
// appending transformed points.
#include <cmath>

#include "geometry/ContourClip.h"
#include "geometry/Transform.h"

namespace Galdrimon
{

// Moves and turns a copy of the contour so that the dividing line falls on y = 0, clips the copy
// once to each half-plane, then maps the pieces back. Contours already in the output stay as they
// are and are not counted in the result.
int32_t MContour::SplitByLine(COutline& output, const TPointFP& point, const TPointFP& direction) const
{
    TTransform transform(1, 0, 0, 1, -point.x, -point.y);
    // Only the angle of the direction matters, not its length: (0, 5) and (0, 1) both give -pi/2.
    transform.Rotate(std::atan2(-direction.y, direction.x));
    TTransform inverse = transform;
    inverse.Invert();
    const TContour view = ContourAt(0);
    CContour copy;
    copy.SetClosed(view.IsClosed());
    copy.Points().reserve(view.PointCount());
    for (size_t i = 0, n = view.PointCount(); i < n; i++)
    {
        TOutlinePoint p = view.PointAt(i);
        TPoint xy = p;
        transform.TransformPoint(xy);
        copy.Points().push_back(TOutlinePoint(xy, p.type));
    }
    // Marks where the new pieces begin, so the inverse transform below touches no contour that the
    // caller already had.
    const size_t before = output.ContourCount();
    copy.ClipToRect(output, TRect(INT32_MIN, 0, INT32_MAX, INT32_MAX));
    copy.ClipToRect(output, TRect(INT32_MIN, INT32_MIN, INT32_MAX, 0));
    for (size_t c = before; c < output.ContourCount(); c++)
        for (TOutlinePoint& p : output.Contour(c).Points())
        {
            TPoint xy = p;
            inverse.TransformPoint(xy);
            p.x = xy.x;
            p.y = xy.y;
        }
    return int32_t(output.ContourCount() - before);
}

void AppendTransformedPoint(CContour& contour, const TTransform& transform, const TPointFP& point, int32_t type)
{
    // Scaling comes after the transform, so rounding happens once, to 1/64 unit: 1.5 is stored as
    // 96.
    TPointFP p = point;
    transform.TransformPointDouble(p);
    contour.Points().push_back(TOutlinePoint(RoundToInt32(p.x * 64), RoundToInt32(p.y * 64), type));
}

void AppendTransformedPoint(COnCurveContour& contour, const TTransform& transform, const TPointFP& point)
{
    TPointFP p = point;
    transform.TransformPointDouble(p);
    contour.Points().push_back(TPoint(RoundToInt32(p.x * 64), RoundToInt32(p.y * 64)));
}

} // namespace Galdrimon
