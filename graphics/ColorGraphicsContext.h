// C32BitColorBitmapGraphicsContext: the context that draws maps, text, icons and images
// into an owned 32-bit bitmap (type 96: premultiplied, bytes alpha, blue, green, red), with
// a drop shadow under drawn masks. It is also the label buffer of label placement (see
// graphics/LabelGraphicsContext.h for the meaning of its pixels there).
//
// Paths go through the borrowed rasteriser into a span sink (graphics/ColorRaster.h):
// TFast32BitRaster for an opaque solid colour, T32BitRasterBase<TStandardBlender> for any
// other paint. Bitmaps, textures and rectangles are composited directly. Nothing is ever
// written outside the bitmap, whatever its width.
//
// Throws TResult 7 for bitmap types it cannot draw and for a texture without a bitmap, 10
// for a palette index beyond the palette, 12 for a texture transform without an inverse;
// the rasteriser's overflow (a plain int) passes through the path operations.
#pragma once

#include "graphics/LabelGraphicsContext.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Galdrimon
{

class C32BitColorBitmapGraphicsContext : public CLabelGraphicsContext
{
public:
    // A width or height below 1 becomes 1; the bitmap starts transparent.
    C32BitColorBitmapGraphicsContext(std::shared_ptr<CDrawingResources> engine, int32_t width, int32_t height);

    int32_t DrawBitmap(const CBitmap& bitmap, const TPoint& topLeft) override;
    int32_t FillPath(const MPath& path) override;
    int32_t DrawTexture(const CTexture& texture, const TPointFP& origin, const TTransform& transform) override;
    void Clear() override;
    // Clears what the context's own drawing operations changed since it was last cleared
    // (the box of it; a new context's bitmap starts clear), or the whole bitmap when it may
    // have been changed otherwise (handed out by Bitmap): the same pixels as Clear, for less
    // work when little was drawn in a large bitmap, such as the label buffer of a tile's
    // grown view.
    void ClearDrawn();
    // The bitmap, which the caller may change: ClearDrawn then clears it whole.
    CBitmap* Bitmap() override;
    // A box outside which every pixel is clear (0): what the context's own drawing
    // operations changed since it was last cleared, or the whole bitmap after it was handed
    // out by Bitmap.
    TRect DrawnBox() const;
    // The bitmap to read.
    const CBitmap& Pixels() const { return *m_bitmap; }
    // Makes the context draw a view of the bounds given of which its bitmap holds only the
    // part from origin on (the bitmap's top-left pixel shows the point origin of the view),
    // and sets the clip to the bounds. Everything is drawn, tested and marked as in a bitmap
    // of the whole view, but only what falls in the bitmap is kept: a tile drawn in a view
    // grown by a label margin goes straight into the tile's own pixels. The bounds (0, 0,
    // width, height) and origin (0, 0) of a new context give the usual whole-bitmap view.
    void SetPartialView(const TRect& bounds, const TPoint& origin);
    // The bitmap's top-left pixel in the view.
    const TPoint& Origin() const { return m_origin; }
    int32_t FillRect(const TRect& rect) override;
    // The shadow is drawn under 8-bit masks drawn with an opaque pen and no paint server,
    // opaquely in the colour given (its alpha is not used; colour 0 is no shadow). A
    // negative blur counts as 0.
    void SetShadow(TColor color, double blur, const TPointFP& offset) override;
    void GetShadow(TColor& color, double& blur, TPointFP& offset) const override;
    // A type-96 bitmap recoloured with the pen: black takes the pen colour, white stays
    // white. Other types are drawn as DrawBitmap draws them.
    int32_t DrawBitmapInColor(const CBitmap& bitmap, const TPoint& topLeft) override;

    int32_t TestBitmap(const CBitmap& bitmap, const TPoint& topLeft, bool clipToBounds) override;
    int32_t TestTexture(const CTexture& texture, const TPointFP& origin, const TTransform& transform,
                        bool clipToBounds) override;
    int32_t TestRect(const TRect& rect, bool clipToBounds, uint8_t z) override;
    int32_t TestPath(const MPath& path, int32_t z) override;
    int32_t MarkRect(const TRect& rect, int32_t z) override;
    int32_t MarkPath(const MPath& path, int32_t z) override;

    // Brings the cached premultiplied colours up to date with the change flags.
    void UpdateCachedColors();

    // The shadow offset in whole pixels: the offset rounded less the blur rounded up.
    const TPoint& ShadowPixelOffset() const { return m_shadowPixelOffset; }

    // Applications that draw labels themselves install a sink (not owned; none by default).
    MLabelSink* labelSink = nullptr;
    // The position of the object whose label is being placed, in pixels.
    TPoint sinkPosition;

private:
    // Pixel (x, y) of the view, which must lie in the bitmap.
    uint32_t* PixelAt(int32_t x, int32_t y)
    {
        return reinterpret_cast<uint32_t*>(m_bitmap->Row(y - m_origin.y)) + (x - m_origin.x);
    }
    // The part of the view the bitmap holds, and the clip cut to it.
    TRect PixelRect() const;
    TRect PixelClip() const;
    // Blends one pixel at coverage c in the current paint (c 1..255).
    void PaintPixel(uint32_t& pixel, int32_t x, int32_t y, uint32_t c) const;
    // The rectangle of a bitmap at topLeft cut to the clip.
    TRect PlacedRect(const CBitmap& bitmap, const TPoint& topLeft) const;
    void DrawShadow(const CBitmap& mask, const TPoint& topLeft);
    // The mask blurred by the shadow's blur: the glows of labels blur the same few glyph
    // renderings again and again, which costs more than finding them by their pixels.
    const CBitmap& BlurredMask(const CBitmap& mask);

    // Pen: alpha 255 with the premultiplied channels, alpha 255 with the raw channels, and
    // the alpha.
    uint32_t m_penPixel = 0;
    uint32_t m_rawPenPixel = 0;
    uint32_t m_penAlpha = 0;
    uint32_t m_backgroundPixel = 0;
    TColor m_shadowColor{0};
    double m_shadowBlur = 1.0;
    TPointFP m_shadowOffset;
    TPoint m_shadowPixelOffset{-1, -1};
    // Alpha 255 with the shadow's channels premultiplied by the pen alpha.
    uint32_t m_shadowPixel = 0;
    bool m_shadowWhite = false;
    // The view's point shown by the bitmap's top-left pixel.
    TPoint m_origin{0, 0};
    // The box of the pixels drawing operations changed since the last clear, valid while
    // m_drawnKnown is set.
    TRect m_drawn;
    bool m_drawnKnown = false;
    void NoteDrawn(const TRect& rect) { m_drawn.Combine(rect); }
    // Blurred masks by a digest of the blur and the mask's size and pixels; each entry keeps
    // the mask's pixels, compared in full before it is used.
    struct TBlurredMask
    {
        double blur = 0;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> pixels;
        CBitmap blurred;
    };
    std::unordered_multimap<uint64_t, TBlurredMask> m_blurredMasks;
    // The blurred mask last drawn of those too large to keep by their pixels.
    CBitmap m_largeBlurredMask;
};

} // namespace Galdrimon
