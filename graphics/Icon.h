// CIcon: a small picture drawn at a point of the map - a symbol for a point object, a
// marker repeated along a line, or a short text used as a symbol. Styles hold icons shared;
// the kinds of icon (bitmap, path and text icons) derive from this interface.
//
// Positions are display positions in whole pixels; an icon's anchor is the point it is
// drawn at. Icons are shared between styles and threads once built and are then only read,
// except where a kind says otherwise.
#pragma once

#include "base/String.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "graphics/Color.h"

#include <cstdint>
#include <memory>

namespace Galdrimon
{

class CBitmap;
class CGraphicsContext;
class CLabelGraphicsContext;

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
    // A bound on the distance of any part of the icon from its anchor: the largest absolute
    // coordinate m of the corners of Bounds, as (m x 142 + 99) / 100 in integers.
    virtual double Radius() const;
    // Replaces the icon's text, for kinds that show one; nothing otherwise.
    virtual void SetText(const MString& text) { (void)text; }
    // The x of the icon's left edge relative to its anchor, as each kind defines it.
    virtual double LeftEdge() const = 0;

    // Empty when the style sheet gave no id.
    CString name;
};

} // namespace Galdrimon
