// C8BitMonoBitmapGraphicsContext: a context over an owned 8-bit grey bitmap (0 black or
// empty, 255 white or full), for masks rather than pictures: the central path of an area is
// traced in one, and raster objects are cut to a path with one. Colours become grey levels
// by (77 red + 150 green + 29 blue) >> 8; the colour's alpha weights the blending.
//
// Paths go through the borrowed rasteriser into a T8BitRaster (graphics/GreyRaster.h).
// There is no shadow; DrawBitmapInColor draws as DrawBitmap does. Throws TResult 7 for
// textures and for bitmap types other than 1 and 8 bits a pixel.
//
// The z tests treat a grey level as a z level; nothing else in the library uses them.
#pragma once

#include "graphics/GraphicsContext.h"

#include <cstdint>
#include <memory>

namespace Galdrimon
{

class C8BitMonoBitmapGraphicsContext : public CGraphicsContext
{
public:
    // A width or height below 1 becomes 1; the bitmap starts at 0 everywhere.
    C8BitMonoBitmapGraphicsContext(std::shared_ptr<CDrawingResources> engine, int32_t width, int32_t height);

    int32_t DrawBitmap(const CBitmap& bitmap, const TPoint& topLeft) override;
    int32_t FillPath(const MPath& path) override;
    int32_t DrawTexture(const CTexture& texture, const TPointFP& origin, const TTransform& transform) override;
    void Clear() override;
    int32_t FillRect(const TRect& rect) override;

    // 1 when the pixel at the point exceeds the level; with clipping, points outside the
    // clip give 0 (without, points outside the bitmap do).
    int32_t TestPoint(const TPoint& point, bool clipToBounds, uint8_t level) const;
    // 1 when a pixel of the rectangle cut to the clip exceeds the level.
    int32_t TestRect(const TRect& rect, uint8_t level) const;
    // 1 when a pixel the path covers reaches the level.
    int32_t TestPath(const MPath& path, uint8_t level);
    // 1 when a set pixel of a 1-bit or non-zero pixel of an 8-bit bitmap at topLeft lies on
    // a pixel exceeding the level; throws 7 for other types.
    int32_t TestBitmap(const CBitmap& bitmap, const TPoint& topLeft, uint8_t level) const;

    // Refreshes the cached grey and alpha when the paint changed.
    void UpdateCachedGrey();
    uint8_t CachedGrey() const { return m_grey; }
    uint8_t CachedAlpha() const { return m_alpha; }

private:
    // Blends the current paint into one pixel at coverage c.
    void PaintPixel(uint8_t& pixel, int32_t x, int32_t y, uint32_t c) const;
    TRect PlacedRect(const CBitmap& bitmap, const TPoint& topLeft) const;

    uint8_t m_grey = 0;
    uint8_t m_alpha = 0;
};

} // namespace Galdrimon
