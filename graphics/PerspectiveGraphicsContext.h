// CPerspectiveGraphicsContext: draws the flat map surface as a tilted view. Its drawing space
// is the map surface in pixels, as for any context; everything drawn is projected through a
// perspective camera onto another context, the target. Paths are projected point by point;
// bitmaps (icons, text) keep their size and go to the projected place of their top left
// corner. It also knows which part of the map surface is visible (Bounds), so drawing can
// be limited to it.
//
// Result 5 means a point cannot be projected: it lies behind the eye's near limit or its
// projection leaves the 32-bit range. FillPath then draws what lies within the visible
// region, or nothing, and returns 0; FillRect returns 5; DrawBitmap draws nothing.
//
// The transform and the visible region are fixed at construction: a new view needs a new
// context. Projection can be switched off (SetPerspective), and points then pass unchanged.
// Clips, paint and stroke set on this context apply on the target (the clip is in target
// pixels). Threads: one at a time, with the target.
#pragma once

#include "geometry/Outline.h"
#include "geometry/PerspectiveView.h"
#include "geometry/PointTransformer.h"
#include "graphics/GraphicsContext.h"

namespace Galdrimon
{

// Passes each point of a path through a context's TransformRounded with 6 fractional bits,
// so projected points are rounded to whole 1/64 pixels.
class TGraphicsContextTransformer : public MPointTransformer
{
public:
    explicit TGraphicsContextTransformer(CGraphicsContext& context) : m_context(context) {}
    TResult Transform(TOutlinePoint& point, int32_t flags) override;

private:
    CGraphicsContext& m_context;
};

class CPerspectiveGraphicsContext : public CGraphicsContext
{
public:
    // A view onto the target, which must outlive this context. Throws 12 when the view's
    // matrices have no inverse (a viewport without width).
    CPerspectiveGraphicsContext(CGraphicsContext& target, const TPerspectiveView& view);
    ~CPerspectiveGraphicsContext() override;

    int32_t DrawBitmap(const CBitmap& bitmap, const TPoint& topLeft) override;
    int32_t FillPath(const MPath& path) override;
    // Textures are not drawn in a tilted view: nothing, 0.
    int32_t DrawTexture(const CTexture& texture, const TPointFP& origin, const TTransform& transform) override;
    void Clear() override;
    CBitmap* Bitmap() override { return nullptr; }
    int32_t FillRect(const TRect& rect) override;
    // True also while projection is off, so clips are never limited to the bounds.
    bool IsPerspective() const override { return true; }
    int32_t TransformPoint(TPointFP& point, int32_t fractionalBits) override;
    int32_t TransformPoint3D(double& x, double& y, double& z) override;
    void InverseTransformPoint(TPointFP& point, int32_t fractionalBits) override;
    bool SetPerspective(bool on) override;
    // The visible region of the map surface, in pixels.
    TRect Bounds() const override { return m_visible; }
    void SetShadow(TColor, double, const TPointFP&) override {}
    // Strokes are built on the map surface and filled through FillPath, so projected.
    int32_t StrokePath(const MPath& path, const TTransform* transform, bool clipToStrokeBox) override;

    // The same projections for callers holding a const context: a map-surface point (pixels)
    // to target pixels (0, or 5 when it cannot be projected), and back. Points pass unchanged
    // while projection is off.
    int32_t Project(TPointFP& point) const;
    TPointFP Unproject(const TPointFP& point) const;
    bool PerspectiveOn() const { return m_on; }
    const TPerspectiveTransform& Transform() const { return m_transform; }
    CGraphicsContext& Target() const { return m_target; }
    // The visible region in 1/64 pixel.
    const TRect& VisibleRegion64() const { return m_visible64; }

private:
    // Hands this context's clip, paint and stroke to the target when they changed.
    void Synchronise();
    int32_t Project3D(double& x, double& y, double& z) const;

    CGraphicsContext& m_target;
    TPerspectiveTransform m_transform;
    bool m_on = true;
    TRect m_visible;
    TRect m_visible64;
};

} // namespace Galdrimon
