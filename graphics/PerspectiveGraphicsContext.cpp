/*
 * Projects drawing on a flat surface through a camera and passes the result to a target context.
 * The constructor works out once which part of the surface can be seen. Each drawing call that
 * depends on clip, paint or stroke first hands changed settings to the target, then projects its
 * points and calls the target in the target's own coordinates. The point functions share one
 * projection, Project3D, which refuses points nearer than the limit the constructor cuts at.
 */
#include "graphics/PerspectiveGraphicsContext.h"

#include "base/Result.h"
#include "geometry/ContourClip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Galdrimon
{

namespace
{

// Result of a point that cannot be projected.
constexpr int32_t KNotProjected = 5;

// The negated test makes NaN count as outside.
bool OutsideInt32(double value)
{
    return !(value >= -2147483648.0 && value <= 2147483647.0);
}

} // namespace

// The point is changed only on success, and only in x and y, so whatever else it carries survives
// the projection.
TResult TGraphicsContextTransformer::Transform(TOutlinePoint& point, int32_t)
{
    TPoint p(point.x, point.y);
    const int32_t result = m_context.TransformRounded(p, 6);
    if (result)
        return TResult(uint32_t(result));
    point.x = p.x;
    point.y = p.y;
    return TResult();
}

CPerspectiveGraphicsContext::CPerspectiveGraphicsContext(CGraphicsContext& target, const TPerspectiveView& view)
    : CGraphicsContext(target.Engine(), target.Bounds()), m_target(target)
{
    m_transform.Set(view);

    // The visible part of the map surface: the whole 32-bit plane cut at the near limit in
    // eye space, projected, cut to the target's bounds and brought back to the surface.
    const double lo = -2147483648.0, hi = 2147483647.0;
    const TPoint3D corners[4] = {{lo, lo, 0}, {lo, hi, 0}, {hi, hi, 0}, {hi, lo, 0}};
    std::vector<TPoint3D> eye;
    for (TPoint3D c : corners)
    {
        m_transform.view.TransformPoint(c);
        eye.push_back(c);
    }
    std::vector<TPoint3D> kept;
    // Cuts the quadrilateral at eye depth 1, edge by edge: a corner at or beyond that depth is
    // kept, and an edge that crosses it adds the crossing point.
    for (size_t i = 0; i < eye.size(); i++)
    {
        const TPoint3D& a = eye[i];
        const TPoint3D& b = eye[(i + 1) % eye.size()];
        if (a.z >= 1)
            kept.push_back(a);
        if ((a.z >= 1) != (b.z >= 1))
        {
            // The ends lie on different sides of depth 1, so the divisor is not zero. Depths -1
            // and 3 give t = 0.5, the middle of the edge.
            const double t = (1 - a.z) / (b.z - a.z);
            kept.push_back(TPoint3D{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 1});
        }
    }
    TPolygonSetD::TPolygon projected;
    for (TPoint3D p : kept)
    {
        m_transform.inverseView.TransformPoint(p);
        // The way back from eye space can leave a small rounding error in z; the surface lies at
        // exactly 0.
        p.z = 0;
        m_transform.full.TransformPoint(p);
        projected.emplace_back(p.x, p.y);
    }
    const TRect b = target.Bounds();
    TPolygonSetD clipped = TPolygonSetD::ClipToRect(
        projected, TRectFP{double(b.minX), double(b.minY), double(b.maxX), double(b.maxY)});
    for (auto& polygon : clipped.Polygons())
        for (TPointFP& p : polygon)
            p = m_transform.UnprojectToMap(p);
    const TRectFP v = clipped.Bounds();
    auto clamp32 = [](double x) { return int32_t(std::clamp(x, -2147483648.0, 2147483647.0)); };
    // Rounded outwards, so that no visible strip is lost at the edges. The 1/64 pixel region below
    // is made from the unrounded limits and is therefore tighter.
    m_visible = TRect(clamp32(std::floor(v.minX)), clamp32(std::floor(v.minY)), clamp32(std::ceil(v.maxX)),
                      clamp32(std::ceil(v.maxY)));
    m_visible64 = TRect(clamp32(std::floor(64 * v.minX)), clamp32(std::floor(64 * v.minY)),
                        clamp32(std::ceil(64 * v.maxX)), clamp32(std::ceil(64 * v.maxY)));
}

CPerspectiveGraphicsContext::~CPerspectiveGraphicsContext() = default;

void CPerspectiveGraphicsContext::Synchronise()
{
    if (ChangeFlags() == 0)
        return;
    // The flags are cleared only after the hand-over, so unchanged settings are not sent again
    // with the next call.
    m_target.SetGraphicsParam(Param());
    SetChangeFlags(0);
}

int32_t CPerspectiveGraphicsContext::DrawBitmap(const CBitmap& bitmap, const TPoint& topLeft)
{
    Synchronise();
    TPoint p = topLeft;
    if (TransformRounded(p, 0))
        return 0;
    return m_target.DrawBitmap(bitmap, p);
}

int32_t CPerspectiveGraphicsContext::FillPath(const MPath& path)
{
    Synchronise();
    TGraphicsContextTransformer transformer(*this);
    TResult result;
    COutline projected = path.TransformToOutline(transformer, 0, result);
    if (!result)
    {
        // A path that projects completely is drawn in one go. The target may itself answer that a
        // point cannot be projected, and then the cut version below is tried as well.
        const int32_t drawn = m_target.FillPath(projected);
        if (drawn != KNotProjected)
            return drawn;
    }
    else if (result.Code() != uint32_t(KNotProjected))
        return int32_t(result.Code());
    // Part of the path lies behind the eye: what lies within the visible region is drawn.
    const COutline visible = path.ClipToRect(m_visible64);
    result = TResult();
    projected = visible.TransformToOutline(transformer, 0, result);
    // If even the cut path fails to project, nothing is drawn and the call counts as successful;
    // other errors are passed on.
    if (result)
        return result.Code() == uint32_t(KNotProjected) ? 0 : int32_t(result.Code());
    const int32_t drawn = m_target.FillPath(projected);
    return drawn == KNotProjected ? 0 : drawn;
}

int32_t CPerspectiveGraphicsContext::StrokePath(const MPath& path, const TTransform* transform, bool)
{
    // The clip is in target pixels and the path on the map surface: no cutting to the clip
    // before projection.
    return CGraphicsContext::StrokePath(path, transform, false);
}

int32_t CPerspectiveGraphicsContext::DrawTexture(const CTexture&, const TPointFP&, const TTransform&)
{
    return 0;
}

void CPerspectiveGraphicsContext::Clear()
{
    m_target.Clear();
}

int32_t CPerspectiveGraphicsContext::FillRect(const TRect& rect)
{
    Synchronise();
    if (!m_on)
        return m_target.FillRect(rect);
    // The corners are held as doubles so that the scaling by 64 happens before the clamp and
    // cannot overflow. Projected, the rectangle is in general no longer one, so it is filled as a
    // closed path of four points. The first corner that cannot be projected ends the call before
    // anything is drawn.
    TPointFP corners[4] = {TPointFP(rect.minX, rect.minY), TPointFP(rect.maxX, rect.minY),
                           TPointFP(rect.maxX, rect.maxY), TPointFP(rect.minX, rect.maxY)};
    COutline outline;
    CContour& contour = outline.AppendContour();
    for (TPointFP& c : corners)
    {
        TPoint p(int32_t(std::clamp(c.x * 64, -2147483648.0, 2147483647.0)),
                 int32_t(std::clamp(c.y * 64, -2147483648.0, 2147483647.0)));
        if (TransformRounded(p, 6))
            return KNotProjected;
        contour.AppendPoint(TOutlinePoint(p.x, p.y));
    }
    contour.SetClosed(true);
    return m_target.FillPath(outline);
}

// With 6 fractional bits the point is in 1/64 pixel and is scaled down for the camera and up again
// after it; other values are taken as whole pixels. On failure the point keeps its old value.
int32_t CPerspectiveGraphicsContext::TransformPoint(TPointFP& point, int32_t fractionalBits)
{
    if (!m_on)
        return 0;
    double x = point.x, y = point.y, z = 0;
    if (fractionalBits == 6)
    {
        x /= 64;
        y /= 64;
    }
    if (const int32_t result = Project3D(x, y, z))
        return result;
    if (fractionalBits == 6)
    {
        x *= 64;
        y *= 64;
    }
    // The range is checked in the caller's unit: 40000000 passes in pixels, but times 64 it is
    // 2560000000 and is refused.
    if (OutsideInt32(x) || OutsideInt32(y))
        return KNotProjected;
    point = TPointFP(x, y);
    return 0;
}

// Works whether or not projection is on; TransformPoint and Project check the switch before
// calling it. The depth is tested in eye space first, since the projected result no longer shows
// that a point lay behind the eye. The arguments change only on success.
int32_t CPerspectiveGraphicsContext::Project3D(double& x, double& y, double& z) const
{
    TPoint3D eye{x, y, z};
    m_transform.view.TransformPoint(eye);
    if (!(eye.z >= 1))
        return KNotProjected;
    TPoint3D p{x, y, z};
    m_transform.full.TransformPoint(p);
    x = p.x;
    y = p.y;
    z = p.z;
    return 0;
}

int32_t CPerspectiveGraphicsContext::TransformPoint3D(double& x, double& y, double& z)
{
    return Project3D(x, y, z);
}

void CPerspectiveGraphicsContext::InverseTransformPoint(TPointFP& point, int32_t fractionalBits)
{
    if (!m_on)
        return;
    TPointFP p = point;
    if (fractionalBits == 6)
        p = TPointFP(p.x / 64, p.y / 64);
    p = m_transform.UnprojectToMap(p);
    if (fractionalBits == 6)
        p = TPointFP(p.x * 64, p.y * 64);
    point = p;
}

// Returns the previous state so that a caller can restore it.
bool CPerspectiveGraphicsContext::SetPerspective(bool on)
{
    const bool previous = m_on;
    m_on = on;
    return previous;
}

int32_t CPerspectiveGraphicsContext::Project(TPointFP& point) const
{
    if (!m_on)
        return 0;
    double x = point.x, y = point.y, z = 0;
    if (const int32_t result = Project3D(x, y, z))
        return result;
    if (OutsideInt32(x) || OutsideInt32(y))
        return KNotProjected;
    point = TPointFP(x, y);
    return 0;
}

TPointFP CPerspectiveGraphicsContext::Unproject(const TPointFP& point) const
{
    return m_on ? m_transform.UnprojectToMap(point) : point;
}

} // namespace Galdrimon
