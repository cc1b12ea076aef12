// CPathIcon: an icon drawn by filling and stroking a path - arrows along one-way roads,
// tunnel mouths, the end marks of bridges. The outline is kept in 1/64 pixel relative to the
// anchor, so drawing it through a transform (along a line) keeps its sub-pixel position.
#pragma once

#include "geometry/Outline.h"
#include "graphics/Icon.h"
#include "graphics/Paint.h"

namespace Galdrimon
{

class CPathIcon : public CIcon
{
public:
    // pathData: SVG path data in the icon's own units, scaled by scale into pixels (and so
    // by 64 x scale into the outline). borderWidth is scaled too. mirror negates every x.
    // The icon has a border when the scaled border width is above 0 and the border paint
    // is visible. Throws 10 for malformed path data and 17 when the scaled border width is
    // outside -32768..32767.
    CPathIcon(const MString& pathData, double scale, const TPaint& fillPaint, const TPaint& borderPaint,
              double borderWidth, bool mirror);

    // Fills the outline moved to point in the fill paint (when visible) and strokes it with
    // the context's current stroke in the border paint (when there is a border); a tint
    // with non-zero alpha replaces both paints. Returns the first non-zero result.
    int32_t Draw(CGraphicsContext& context, const TPoint& point, TColor tint) override;
    // Unless clip is set, 1 when the icon (with half its border) leaves the label buffer;
    // then the buffer's TestPath at level 1.
    int32_t Test(CLabelGraphicsContext& labelContext, const TPoint& point, bool clip) override;
    TRect Bounds() const override { return m_bounds; }
    // The outline's coordinate radius in pixels plus the border width.
    double Radius() const override;
    // The context is required (throws 1 without). The outline, transformed and rounded to
    // 1/64 pixel, gives 1 when it leaves param.clip (less the half border) unless
    // unclipped. With test set the label buffer is tested and marked at level 1; a label
    // buffer with a label sink then receives the icon as a bitmap instead of the context.
    // Otherwise the outline is filled and its border stroked (width = border width, round
    // caps and joins, no dashes); the first non-zero result of the context is returned (a
    // collision on a test context). Leaves the context's paint at the fill paint and, with
    // a border, its stroke at the border's.
    int32_t DrawTransformed(const TIconDrawParam& param, const TTransform& transform) override;
    double LeftEdge() const override { return m_leftEdge; }

    const COutline& Outline() const { return m_outline; }
    bool HasBorder() const { return m_hasBorder; }
    // 1/64 pixel.
    int32_t HalfWidth() const { return m_halfWidth; }

private:
    // Fills and strokes a ready outline into a context.
    int32_t Paint(CGraphicsContext& context, const MPath& outline) const;

    COutline m_outline;
    TPaint m_fill;
    TPaint m_border;
    // Pixels.
    double m_borderWidth = 0;
    // 1/64 pixel.
    int32_t m_halfWidth = 0;
    bool m_hasBorder = false;
    double m_leftEdge = 0;
    TRect m_bounds;
};

} // namespace Galdrimon
