// CIcon: a small picture drawn at a point of the map - a symbol for a point object, a
// marker repeated along a line, or a short text used as a symbol. Styles hold icons shared;
// the kinds of icon (bitmap icons, graphics/BitmapIcon.h, and path icons,
// graphics/PathIcon.h) derive from this interface.
//
// Positions are display positions in whole pixels for Draw and Test; an icon's anchor is the
// point it is drawn at. DrawTransformed places the anchor through a transform whose
// translation is in 1/64 pixel (the units of paths), which is what DrawIconsAlongPath
// hands it. Icons are shared between styles and threads once built and are then only read,
// except where a kind says otherwise.
#pragma once

#include "base/String.h"
#include "geometry/Flatten.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "geometry/Transform.h"
#include "graphics/Color.h"

#include <cstdint>
#include <memory>

namespace Galdrimon
{

class CBitmap;
class CBitmapIcon;
class CGraphicsContext;
class CLabelGraphicsContext;
class MPath;

// What DrawTransformed draws into and how.
struct TIconDrawParam
{
    // The context drawn into; may be null only for kinds that say so.
    CGraphicsContext* context = nullptr;
    // The label buffer tested and marked with test set; may be null (then nothing is
    // tested).
    CLabelGraphicsContext* labelContext = nullptr;
    // Pixels: an icon reaching outside it is not drawn (result 1) unless unclipped is set.
    TRect clip = TRect::Unbounded();
    // Test the icon against the label buffer first and mark its area there.
    bool test = false;
    // Skip the check against the clip rectangle.
    bool unclipped = false;
};

class CIcon
{
public:
    virtual ~CIcon() = default;

    // Draws the icon with its anchor at point; a tint with non-zero alpha replaces the
    // icon's own colours. Returns the context's result.
    virtual int32_t Draw(CGraphicsContext& context, const TPoint& point, TColor tint) = 0;
    // Tests the icon's area at point against the label buffer: 0 free, non-zero occupied or
    // (without clip) outside.
    virtual int32_t Test(CLabelGraphicsContext& labelContext, const TPoint& point, bool clip) = 0;
    // The icon's extent relative to its anchor, in pixels.
    virtual TRect Bounds() const = 0;
    // A second reference point; (0, 0) unless the kind has one.
    virtual TPoint AuxPoint() const { return TPoint(); }
    // The icon's bitmap, for kinds drawn from one; none otherwise.
    virtual std::shared_ptr<CBitmap> Bitmap() { return nullptr; }
    // The icon as a bitmap icon, or null for other kinds.
    virtual CBitmapIcon* AsBitmapIcon() { return nullptr; }
    // Whether the icon's picture can be made: false when a kind that makes its picture on
    // demand could not make it (the failure is remembered, so it is not tried again, and
    // the drawing methods go on throwing its code). Never throws. A map drawing leaves out
    // an icon that is not usable instead of failing as a whole.
    virtual bool Usable() { return true; }
    // A bound on the distance of any part of the icon from its anchor: the largest absolute
    // coordinate m of the corners of Bounds, as (m x 142 + 99) / 100 in integers.
    virtual double Radius() const;
    // Replaces the icon's text, for kinds that show one; nothing otherwise.
    virtual void SetText(const MString& text) { (void)text; }
    // Draws the icon through a transform (from the icon's own pixels to display 1/64 pixel:
    // the translation is in 1/64 pixel), testing and marking the label buffer first when
    // param.test is set. 0 when drawn; 1 when it would leave the clip rectangle, and the
    // label buffer's or the context's non-zero result when it collides (the icon is then
    // not drawn). Throws what the contexts throw.
    virtual int32_t DrawTransformed(const TIconDrawParam& param, const TTransform& transform) = 0;
    // The x of the icon's left edge relative to its anchor, as each kind defines it.
    virtual double LeftEdge() const = 0;

    // Empty when the style sheet gave no id.
    CString name;
};

// Places copies of an icon along the contours fed to it (MoveTo, LineTo in 1/64 pixel),
// turned to the direction of each segment: the first at the starting distance, then one
// every interval. Stops at the first non-zero result of the icon.
class TIconTraverser : public TFlattenTraverser
{
public:
    // interval and start in 1/64 pixel (an interval of 0 or less places a single icon);
    // clip: where icon positions may lie, in 1/64 pixel; reverse: the icons face against
    // the direction of travel and are measured from each segment's end.
    TIconTraverser(CIcon& icon, const TIconDrawParam& param, double interval, double start, bool reverse,
                   const TRectFP& clip);

    using TFlattenTraverser::LineTo;
    using TFlattenTraverser::MoveTo;
    void MoveTo(const TPointFP& point) override;
    void LineTo(const TPointFP& point) override;

    // The first non-zero result of the icon, or 0.
    int32_t Result() const { return m_result; }

private:
    CIcon& m_icon;
    TIconDrawParam m_param;
    double m_interval;
    double m_distance;
    bool m_reverse;
    TRectFP m_clip;
    TPointFP m_previous;
    int32_t m_result = 0;
};

// Places copies of the icon along the path (1/64 pixel) every spacing pixels, starting at
// half a spacing (plus the icon's left edge), or a single icon on the first segment when
// spacing is 0 or less. flags: 2 tests against and marks the label buffer, 4 (without 2)
// lets icons reach outside the context's bounds. reverse turns the icons against the path's
// direction. Returns the first non-zero result of an icon (0 when every icon was placed);
// throws what the contexts throw.
int32_t DrawIconsAlongPath(CIcon& icon, CGraphicsContext& context, CLabelGraphicsContext* labelContext,
                           const MPath& path, bool reverse, uint32_t flags, double spacing);

} // namespace Galdrimon
