// The label buffer: CLabelGraphicsContext is a graphics context whose pixels record what
// label placement has placed, so that candidate labels, icons and shields can be tested for
// overlap before they are drawn. Its one implementation is the 32-bit colour context.
//
// Pixel convention (32-bit pixels, bytes alpha, blue, green, red): a pixel whose alpha byte
// is not 0 is occupied (a label was drawn there); a pixel whose alpha is 0 is free and
// carries a z level 0..255 in its red byte. A cleared buffer is free everywhere at level 0.
#pragma once

#include "graphics/GraphicsContext.h"

#include <cstdint>

namespace Galdrimon
{

// Receives rendered labels, icons and notices instead of the target, for applications that
// draw them themselves. The library holds no implementation; the sink must stay alive while
// it is installed. The bitmap (32-bit colour) stays the caller's.
class MLabelSink
{
public:
    virtual ~MLabelSink() = default;
    // rect: where the bitmap belongs on the display (for a notice only its minimum corner);
    // position: the position of the object whose label or icon this is (for a notice, its
    // position).
    virtual void HandleLabel(const CBitmap& bitmap, const TRect& rect, const TPoint& position) = 0;
};

class CLabelGraphicsContext : public CGraphicsContext
{
public:
    using CGraphicsContext::CGraphicsContext;

    // 1 when the bitmap placed at topLeft would cover a non-zero buffer pixel (free pixels
    // with a level above 0 count); a bitmap reaching outside the bounds gives 1 with clip
    // false and is tested inside the bounds with clip true. Type 88 always overlaps when
    // anything of it is left. Throws 7 for a type other than 1, 8, 88, 96 and 136.
    virtual int32_t TestBitmap(const CBitmap& bitmap, const TPoint& topLeft, bool clipToBounds) = 0;
    // Tests the quadrilateral of the texture's bounds mapped through the transform moved by
    // origin, as TestPath at level 1; with clip false a corner outside the buffer gives 1.
    virtual int32_t TestTexture(const CTexture& texture, const TPointFP& origin, const TTransform& transform,
                                bool clipToBounds) = 0;
    // 1 when a pixel of the rectangle is occupied or has a level >= z. With clip false a
    // rectangle leaving the buffer gives 1; with clip true it is cut to the bounds first.
    virtual int32_t TestRect(const TRect& rect, bool clipToBounds, uint8_t z) = 0;
    // 1 when a pixel that the path touches, with any coverage, is occupied or has a
    // level >= z.
    virtual int32_t TestPath(const MPath& path, int32_t z) = 0;
    // Raises the level of the free pixels of the rectangle (cut to the clip) to z; 0.
    virtual int32_t MarkRect(const TRect& rect, int32_t z) = 0;
    // Raises the level of the free pixels that the path touches to z; 0.
    virtual int32_t MarkPath(const MPath& path, int32_t z) = 0;
};

} // namespace Galdrimon
