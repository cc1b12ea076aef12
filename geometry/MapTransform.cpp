/*
 * Converts points, rectangles and contours between map and display coordinates with a forward
 * transform that yields 64ths of a pixel and its stored inverse. The in64ths flags choose whether
 * callers deal in those units or in whole pixels. Mutators edit the forward transform inside
 * Change, which has Recompute refresh the inverse, the pixels per unit and the thinning step
 * together. TransformContour uses that step to drop points too close together to matter at the
 * current scale.
 */
#include "geometry/MapTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Galdrimon
{

namespace
{

// The number of 64ths in one caller unit: 3 pixels times 64 is 192. Input from the display is
// multiplied by it and output divided.
double DisplayScale(bool in64ths)
{
    return in64ths ? 1 : 64;
}

void Extend(TRect& rect, const TPoint& p)
{
    rect.minX = std::min(rect.minX, p.x);
    rect.minY = std::min(rect.minY, p.y);
    rect.maxX = std::max(rect.maxX, p.x);
    rect.maxY = std::max(rect.maxY, p.y);
}

void Extend(TRectFP& rect, const TPointFP& p)
{
    rect.minX = std::min(rect.minX, p.x);
    rect.minY = std::min(rect.minY, p.y);
    rect.maxX = std::max(rect.maxX, p.x);
    rect.maxY = std::max(rect.maxY, p.y);
}

} // namespace

// Applies an edit and refreshes the values derived from it. If Recompute throws, the saved copy is
// put back before rethrowing, so the caller sees the whole change or none of it.
template <class F>
void TMapTransform::Change(F change)
{
    const TMapTransform saved = *this;
    change();
    try
    {
        Recompute();
    }
    catch (...)
    {
        *this = saved;
        throw;
    }
}

TMapTransform::TMapTransform(int32_t shift, const TTransform* forward) : m_shift(shift)
{
    if (forward)
        m_forward = *forward;
    Recompute();
}

void TMapTransform::SetTransform(int32_t shift, const TTransform* forward)
{
    // A null transform keeps the current one and changes only the shift.
    Change([&] {
        m_shift = shift;
        if (forward)
            m_forward = *forward;
    });
}

void TMapTransform::Recompute()
{
    TTransform inverse = m_forward;
    inverse.Invert(); // throws 12; nothing has been changed yet
    // Only the low six bits of the shift count, so the factor lies between 2^0 and 2^63.
    const double g = std::ldexp(1.0, m_shift & 63);
    // (a, b) is the image of a unit step along x, so its length over 64 is the pixels per unit.
    // With a = 1, b = 0 and shift 4 this is 16 / 64 = 0.25, giving a step of 4; from one pixel per
    // unit upward the step is 1.
    const double vx = m_forward.a * g, vy = m_forward.b * g;
    const double pixelsPerUnit = std::sqrt(vx * vx + vy * vy) * 0.015625;
    int32_t step = 1;
    if (pixelsPerUnit < 1)
        step = std::max<int32_t>(1, TruncateToInt32(1 / pixelsPerUnit));
    m_inverse = inverse;
    m_pixelsPerUnit = pixelsPerUnit;
    m_step = step;
}

TPointFP TMapTransform::MapToDisplayDouble(const TPointFP& point, bool in64ths) const
{
    TPointFP p = point;
    m_forward.TransformPointDouble(p);
    return p * (1 / DisplayScale(in64ths));
}

TPoint TMapTransform::MapToDisplay(const TPoint& point, bool in64ths) const
{
    // Rounding comes after the change of unit, so pixels are rounded once from the exact quotient
    // rather than from rounded 64ths.
    return MapToDisplayDouble(TPointFP(point), in64ths).Rounded();
}

TPointFP TMapTransform::DisplayToMap(const TPointFP& point, bool in64ths) const
{
    TPointFP p = point * DisplayScale(in64ths);
    m_inverse.TransformPointDouble(p);
    return p;
}

TPoint TMapTransform::DisplayToMapInt(const TPoint& point, bool in64ths) const
{
    return DisplayToMap(TPointFP(point), in64ths).Rounded();
}

namespace
{

// The bounding rectangle of the images of the corners (min x, min y), (max x, max y),
// (min x, max y) and (max x, min y), in that order; R is TRect or TRectFP.
template <class R, class F>
R CornerBounds(const TRectFP& rect, F map)
{
    // All four corners are mapped because under a rotation any of them may become an extreme, and
    // the result is the axis-aligned box around the turned rectangle.
    const TPointFP corners[4] = {
        {rect.minX, rect.minY}, {rect.maxX, rect.maxY}, {rect.minX, rect.maxY}, {rect.maxX, rect.minY}};
    R result;
    for (int i = 0; i < 4; i++)
    {
        const auto p = map(corners[i]);
        if (i == 0)
            result = R(p.x, p.y, p.x, p.y);
        else
            Extend(result, p);
    }
    return result;
}

TRectFP Scaled(const TRectFP& rect, double s)
{
    return TRectFP(rect.minX * s, rect.minY * s, rect.maxX * s, rect.maxY * s);
}

} // namespace

TRectFP TMapTransform::DisplayRectToMapRectDouble(const TRectFP& rect, bool in64ths) const
{
    return CornerBounds<TRectFP>(Scaled(rect, DisplayScale(in64ths)), [this](TPointFP p) {
        m_inverse.TransformPointDouble(p);
        return p;
    });
}

TRect TMapTransform::DisplayRectToMapRect(const TRect& rect, bool in64ths) const
{
    // Pixels become 64ths in doubles: shifting the integers left could overflow.
    return CornerBounds<TRect>(Scaled(TRectFP(rect), DisplayScale(in64ths)), [this](TPointFP p) {
        m_inverse.TransformPointDouble(p);
        return p.Rounded();
    });
}

TRectFP TMapTransform::MapRectToDisplayRectDouble(const TRectFP& rect, bool in64ths) const
{
    const TRectFP result = CornerBounds<TRectFP>(rect, [this](TPointFP p) {
        m_forward.TransformPointDouble(p);
        return p;
    });
    // Scaling after taking the bounds is equivalent to scaling each corner, since a positive
    // factor keeps minimum and maximum in place.
    return Scaled(result, 1 / DisplayScale(in64ths));
}

TRect TMapTransform::MapRectToDisplayRect(const TRect& rect, bool in64ths) const
{
    return CornerBounds<TRect>(TRectFP(rect),
                               [this, in64ths](const TPointFP& p) { return MapToDisplayDouble(p, in64ths).Rounded(); });
}

void TMapTransform::TransformContour(MWritableContour& contour) const
{
    const size_t n = contour.PointCount();
    // Points are reached directly through the outline array or else the plain array, and one by
    // one through the contour when it offers neither.
    TOutlinePoint* outline = contour.OutlinePointData();
    TPoint* plain = outline ? nullptr : contour.PointData();
    auto get = [&](size_t i) {
        return outline ? outline[i] : plain ? TOutlinePoint(plain[i]) : contour.PointAt(i);
    };
    auto set = [&](size_t i, const TOutlinePoint& p) {
        if (outline)
            outline[i] = p;
        else if (plain)
            plain[i] = p;
        else
            contour.SetPoint(i, p);
    };
    // At step 1 no point is dropped, so the count and the point types stay as they were.
    if (m_step == 1)
    {
        for (size_t i = 0; i < n; i++)
        {
            TOutlinePoint p = get(i);
            TPoint xy = p;
            m_forward.TransformPoint(xy);
            set(i, TOutlinePoint(xy, p.type));
        }
        return;
    }
    if (n == 0)
        return;
    const bool typed = outline != nullptr || contour.SupportsCurves();
    const TOutlinePoint first = get(0);
    // Placing the previous point one step to the left makes the first point pass the distance test
    // whatever its y. The 64-bit type keeps this and the later differences from overflowing.
    int64_t lastX = int64_t(first.x) - m_step, lastY = 0;
    int32_t lastType = KOnCurvePoint;
    size_t kept = 0;
    for (size_t i = 0; i < n; i++)
    {
        const TOutlinePoint p = get(i);
        // Distances are measured in map units from the last kept point, not the last one read.
        // With step 4 and on-curve points at x = 0 to 6 on one row, 0, 4 and the final 6 remain.
        // Control points and the point following one are kept regardless, since dropping either
        // would change the curve's structure.
        const bool keep = i == n - 1 || (typed && (p.type != KOnCurvePoint || lastType != KOnCurvePoint)) ||
                          std::llabs(p.x - lastX) >= m_step || std::llabs(p.y - lastY) >= m_step;
        if (!keep)
            continue;
        // Kept points are compacted in place: the write index never passes the read index, so no
        // unread point is overwritten.
        const TPointFP q(m_forward.a * p.x + m_forward.c * p.y + m_forward.tx,
                         m_forward.b * p.x + m_forward.d * p.y + m_forward.ty);
        set(kept++, TOutlinePoint(TruncateToInt32(q.x), TruncateToInt32(q.y), typed ? p.type : KOnCurvePoint));
        lastX = p.x;
        lastY = p.y;
        lastType = p.type;
    }
    if (kept < n)
        contour.Truncate(kept);
}

void TMapTransform::TranslateMap(double dx, double dy)
{
    // Prepending applies the offset before the forward transform, so dx and dy are map units and
    // are turned and scaled with the map.
    Change([&] { m_forward.Prepend(TTransform(1, 0, 0, 1, dx, dy)); });
}

void TMapTransform::TranslateDisplay(double dx, double dy, bool in64ths)
{
    Change([&] {
        // Added after the transform, so the offset is in display units: 2 pixels add 128 to tx.
        m_forward.tx += dx * DisplayScale(in64ths);
        m_forward.ty += dy * DisplayScale(in64ths);
    });
}

void TMapTransform::Zoom(double factor)
{
    Change([&] { m_forward.Scale(factor, factor); });
}

void TMapTransform::RotateAndScaleAbout(double angle, double factor, double px, double py)
{
    // Nothing to do, so the translation values are spared the rounding of a trip to the origin and
    // back.
    if (angle == 0 && factor == 1)
        return;
    Change([&] {
        // Moving the pivot to the origin and back afterwards keeps the display point (px, py)
        // fixed; 64 converts its pixels to 64ths.
        m_forward.tx -= 64 * px;
        m_forward.ty -= 64 * py;
        if (angle != 0)
            m_forward.Rotate(angle);
        if (factor != 1)
            m_forward.Scale(factor, factor);
        m_forward.tx += 64 * px;
        m_forward.ty += 64 * py;
    });
}

void TMapTransform::SetRotationAbout(double angle, double px, double py)
{
    // This is the negative of the present rotation: a = 0, b = 1 gives minus a quarter turn.
    // Concatenating it straightens the map about the pivot, so the angle applied next is absolute,
    // not added to the old one.
    const double current = m_forward.a == 0 && m_forward.b == 0 ? 0 : std::atan2(-m_forward.b, m_forward.a);
    TTransform undo;
    undo.Rotate(current);
    TTransform copy = m_forward;
    copy.tx -= 64 * px;
    copy.ty -= 64 * py;
    copy.Concat(undo);
    copy.Rotate(angle);
    copy.tx += 64 * px;
    copy.ty += 64 * py;
    if (copy == m_forward)
        return;
    Change([&] { m_forward = copy; });
}

double TMapTransform::Rotation() const
{
    const double x = m_forward.a, y = m_forward.b;
    // The zero test matters for signed zeros, for which atan2 can return pi instead of 0.
    return x == 0 && y == 0 ? 0 : std::atan2(y, x);
}

} // namespace Galdrimon
