/*
 * Draws a vector shape as a filled and stroked path and tests it against a label buffer. The
 * constructor parses and scales the outline once into 1/64 pixel and derives the border, the
 * bounds and the left edge from it. Each draw or test then works on a mapped copy, moved by whole
 * pixels or sent point by point through a transform. The transformed way runs in a fixed order:
 * clip check, projection where needed, collision test and mark, then painting.
 */
#include "graphics/PathIcon.h"

#include "base/Result.h"
#include "geometry/Contour.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/SvgPathData.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// A copy of the outline with every point mapped through a function.
template <typename F> COutline MappedOutline(const COutline& outline, F map)
{
    COutline copy = outline;
    for (size_t c = 0; c < copy.ContourCount(); c++)
    {
        CContour& contour = copy.Contour(c);
        TOutlinePoint* points = contour.OutlinePointData();
        for (size_t i = 0; i < contour.PointCount(); i++)
            map(points[i]);
    }
    return copy;
}

COutline MovedOutline(const COutline& outline, const TPoint& pixels)
{
    // Points are in 1/64 pixel, so a move by 3 pixels adds 192. The sums are made in 64 bits and
    // saturate, so a far move pins a point at the 32-bit limit instead of wrapping round.
    const int64_t dx = int64_t(pixels.x) * 64, dy = int64_t(pixels.y) * 64;
    return MappedOutline(outline, [&](TOutlinePoint& p) {
        p.x = int32_t(std::clamp<int64_t>(p.x + dx, INT32_MIN, INT32_MAX));
        p.y = int32_t(std::clamp<int64_t>(p.y + dy, INT32_MIN, INT32_MAX));
    });
}

// True when every point lies inside the rectangle (pixels) times 64, shrunk by margin
// (1/64 pixel) on every side.
bool InsideShrunk(const MPath& path, const TRect& rect, int32_t margin)
{
    // An unbounded rectangle sets no limit, so it is answered before its edges are scaled as if
    // they were pixels.
    if (rect.IsUnbounded())
        return true;
    const int64_t x0 = int64_t(rect.minX) * 64 + margin, y0 = int64_t(rect.minY) * 64 + margin;
    const int64_t x1 = int64_t(rect.maxX) * 64 - margin, y1 = int64_t(rect.maxY) * 64 - margin;
    for (size_t c = 0; c < path.ContourCount(); c++)
    {
        const TContour contour = path.ContourAt(c);
        for (size_t i = 0; i < contour.PointCount(); i++)
        {
            const TPoint p(contour.PointAt(i));
            if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1)
                return false;
        }
    }
    return true;
}

} // namespace

CPathIcon::CPathIcon(const MString& pathData, double scale, const TPaint& fillPaint, const TPaint& borderPaint,
                     double borderWidth, bool mirror) :
    m_fill(fillPaint), m_border(borderPaint)
{
    m_borderWidth = scale * borderWidth;
    // Written as a negated range check so that a NaN width is refused too.
    if (!(m_borderWidth >= -32768 && m_borderWidth <= 32767))
        throw TResult(KErrorOverflow);
    ParseSvgPathData(m_outline, pathData, scale * 64);
    m_hasBorder = m_borderWidth > 0 && m_border.IsVisible();
    // Half the width in 1/64 pixel, rounded up so that the margin is not too small: 1.5 pixels
    // give 48.
    m_halfWidth = m_hasBorder ? int32_t(std::ceil(m_borderWidth * 32)) : 0;
    // Negating INT32_MIN does not fit in 32 bits, so that one value becomes INT32_MAX.
    if (mirror)
        m_outline = MappedOutline(m_outline, [](TOutlinePoint& p) { p.x = p.x == INT32_MIN ? INT32_MAX : -p.x; });
    TRect b = m_outline.ContourCount() ? m_outline.Bounds() : TRect(0, 0, 0, 0);
    const int64_t minX = int64_t(b.minX) - m_halfWidth, minY = int64_t(b.minY) - m_halfWidth;
    const int64_t maxX = int64_t(b.maxX) + m_halfWidth, maxY = int64_t(b.maxY) + m_halfWidth;
    // Widens the limits to whole pixels. A minimum of 0 gives -63 >> 6 = -1, a pixel more than a
    // plain floor, and a maximum of 65 gives 128 >> 6 = 2.
    m_bounds = TRect(int32_t((minX - 63) >> 6), int32_t((minY - 63) >> 6), int32_t((maxX + 63) >> 6),
                     int32_t((maxY + 63) >> 6));
    m_leftEdge = double(minX) / 64;
}

double CPathIcon::Radius() const
{
    return m_outline.MaxCoordinateRadius() / 64.0 + m_borderWidth;
}

// Fills with the paint the context already has, so the caller sets the fill paint first; with a
// border, the border paint is left behind. A failed fill does not stop the stroke, but its result
// is the one returned.
int32_t CPathIcon::Paint(CGraphicsContext& context, const MPath& outline) const
{
    int32_t result = 0;
    if (m_fill.IsVisible())
        result = context.FillPath(outline);
    if (m_hasBorder)
    {
        context.SetPaint(m_border);
        const int32_t stroked = context.StrokePath(outline, nullptr, true);
        if (result == 0)
            result = stroked;
    }
    return result;
}

int32_t CPathIcon::Draw(CGraphicsContext& context, const TPoint& point, TColor tint)
{
    const COutline moved = MovedOutline(m_outline, point);
    const bool tinted = tint.Alpha() != 0;
    int32_t result = 0;
    if (m_fill.IsVisible())
    {
        context.SetPaint(tinted ? TPaint(tint) : m_fill);
        result = context.FillPath(moved);
    }
    if (m_hasBorder)
    {
        context.SetPaint(tinted ? TPaint(tint) : m_border);
        const int32_t stroked = context.StrokePath(moved, nullptr, true);
        if (result == 0)
            result = stroked;
    }
    return result;
}

int32_t CPathIcon::Test(CLabelGraphicsContext& labelContext, const TPoint& point, bool clip)
{
    const TRect bounds = labelContext.Bounds();
    const COutline moved = MovedOutline(m_outline, point);
    if (!clip && !InsideShrunk(moved, bounds, m_halfWidth))
        return 1;
    return labelContext.TestPath(moved, 1);
}

int32_t CPathIcon::DrawTransformed(const TIconDrawParam& param, const TTransform& transform)
{
    if (!param.context)
        throw TResult(KErrorGeneral);
    CGraphicsContext& context = *param.context;
    // Paint and stroke are set before the checks, so the early returns below leave them set as
    // well. The label bitmap later copies this stroke from the context.
    context.SetPaint(m_fill);
    if (m_hasBorder)
    {
        TStrokeParameters shape;
        shape.lineWidth = m_borderWidth;
        shape.cap = KStrokeCapRound;
        shape.join = KStrokeJoinRound;
        shape.miterLimit = 2.0;
        context.SetStroke(TStrokeStyle(shape));
    }
    COutline outline = MappedOutline(m_outline, [&](TOutlinePoint& p) {
        TPoint q = p;
        transform.TransformPoint(q);
        p.x = q.x;
        p.y = q.y;
    });
    // This check comes before the projection below, so param.clip is compared with unprojected
    // coordinates.
    if (!param.unclipped && !InsideShrunk(outline, param.clip, m_halfWidth))
        return 1;

    MLabelSink* sink = nullptr;
    C32BitColorBitmapGraphicsContext* sinkContext = nullptr;
    if (param.labelContext)
    {
        sinkContext = dynamic_cast<C32BitColorBitmapGraphicsContext*>(param.labelContext);
        sink = sinkContext ? sinkContext->labelSink : nullptr;
    }
    if (sink && context.IsPerspective())
    {
        int32_t failed = 0;
        outline = MappedOutline(outline, [&](TOutlinePoint& p) {
            TPointFP q(p.x, p.y);
            // After the first failure the other points are passed over. The half-projected outline
            // is dropped by the return below, before the label buffer is marked.
            if (failed == 0)
                failed = context.TransformPoint(q, 6);
            const TPoint r = q.Rounded();
            p.x = r.x;
            p.y = r.y;
        });
        if (failed != 0)
            return failed;
    }
    if (param.test && param.labelContext)
    {
        // Returning before MarkPath keeps a colliding icon from reserving space.
        if (const int32_t collision = param.labelContext->TestPath(outline, 1))
            return collision;
        param.labelContext->MarkPath(outline, 1);
        if (sink)
        {
            TRect b = outline.Bounds();
            // The pixel rectangle around outline and border, floor for the minimum and ceiling for
            // the maximum. With a half width of 32, x from 100 to 200 gives 68 >> 6 = 1 and 295 >>
            // 6 = 4, so a bitmap 3 pixels wide.
            const TRect pixels(int32_t((int64_t(b.minX) - m_halfWidth) >> 6),
                               int32_t((int64_t(b.minY) - m_halfWidth) >> 6),
                               int32_t((int64_t(b.maxX) + m_halfWidth + 63) >> 6),
                               int32_t((int64_t(b.maxY) + m_halfWidth + 63) >> 6));
            C32BitColorBitmapGraphicsContext picture(context.Engine(), pixels.maxX - pixels.minX,
                                                     pixels.maxY - pixels.minY);
            picture.SetPaint(m_fill);
            picture.SetStroke(context.Stroke());
            // Moves the rectangle's corner to the bitmap's origin; the sink gets the rectangle to
            // know where the picture belongs.
            Paint(picture, MovedOutline(outline, TPoint(-pixels.minX, -pixels.minY)));
            sink->HandleLabel(*picture.Bitmap(), pixels, sinkContext->sinkPosition);
            return 0;
        }
    }
    const int32_t result = Paint(context, outline);
    context.SetPaint(m_fill);
    return result;
}

} // namespace Galdrimon
