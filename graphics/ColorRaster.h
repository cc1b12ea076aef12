// Span sinks over 32-bit premultiplied bitmaps (bytes alpha, blue, green, red in memory;
// as a little-endian word alpha in bits 0-7, blue 8-15, green 16-23, red 24-31), and the
// pixel arithmetic they share with the 32-bit colour context.
//
// A sink writes span pixel (x, y) at row y - origin.y, column x - origin.x of its pixels (an
// origin of (0, 0) by default): a bitmap that holds only part of the drawing space from the
// origin on. The clip must lie inside that part.
//
// Compositing (source over destination, premultiplied): when the destination alpha is 0 or
// the source alpha 255 the source replaces the destination; otherwise every byte becomes
// s + ((t (255 - a) + 255) >> 8). A byte scaled by a factor f is (x f + 255) >> 8.
#pragma once

#include "geometry/Point.h"
#include "graphics/Color.h"
#include "graphics/Rasterizer.h"

#include <cstdint>

namespace Galdrimon
{

class CPaintServer;

// The pixel word of a TColor whose channels are taken as they are.
inline uint32_t PixelOfColor(TColor color)
{
    return __builtin_bswap32(color.value);
}
inline TColor ColorOfPixel(uint32_t pixel)
{
    return TColor(__builtin_bswap32(pixel));
}

// Every byte of the word scaled by f (0..255).
inline uint32_t ScalePixel(uint32_t p, uint32_t f)
{
    const uint32_t lo = (((p & 0x00FF00FF) * f + 0x00FF00FF) >> 8) & 0x00FF00FF;
    const uint32_t hi = (((p >> 8) & 0x00FF00FF) * f + 0x00FF00FF) & 0xFF00FF00;
    return lo | hi;
}

// Source over destination. Bytes of a source that is not properly premultiplied saturate
// at 255 instead of carrying into their neighbours.
inline uint32_t CompositePixel(uint32_t destination, uint32_t source)
{
    const uint32_t a = source & 0xFF;
    if (a == 255 || (destination & 0xFF) == 0)
        return source;
    const uint32_t t = ScalePixel(destination, 255 - a);
    uint32_t lo = (source & 0x00FF00FF) + (t & 0x00FF00FF);
    uint32_t hi = ((source >> 8) & 0x00FF00FF) + ((t >> 8) & 0x00FF00FF);
    lo |= ((lo & 0x01000100) >> 8) * 0xFF;
    hi |= ((hi & 0x01000100) >> 8) * 0xFF;
    return (lo & 0x00FF00FF) | ((hi & 0x00FF00FF) << 8);
}

// Composites an opaque pen pixel, scaled by each byte of an 8-bit coverage mask, over a row
// of pixels: coverage 0 leaves the pixel, any other gives CompositePixel(pixel,
// ScalePixel(pen, coverage)) exactly (for an opaque pen, coverage 255 gives the pen). The
// inner loop of text drawing: four pixels a step where SSE2 is there.
void CompositeOpaquePenRow(uint32_t* row, const uint8_t* coverage, int32_t count, uint32_t penPixel);

// Composites a row of 32-bit source pixels over a row of pixels: a source alpha of 255
// writes the source pixel, any other but 0 gives CompositePixel(pixel, source), and 0 leaves
// the pixel. Runs of transparent source pixels, most of a layer of labels, are passed over
// four at a time.
void CompositeRowSkippingTransparent(uint32_t* row, const uint8_t* source, int32_t count);

// An opaque solid pen: coverage 255 writes the pen pixel, any other composites the pen
// scaled by the coverage.
class TFast32BitRaster : public MRaster
{
public:
    TFast32BitRaster(uint8_t* pixels, int32_t rowBytes, const TRect* clip, uint32_t penPixel, TPoint origin = {}) :
        m_pixels(pixels), m_rowBytes(rowBytes), m_clip(clip), m_penPixel(penPixel), m_origin(origin)
    {
    }
    void DrawSpans(int32_t y, int32_t count, const TSpan* spans) override;
    const TRect* Clip() override { return m_clip; }

private:
    uint8_t* m_pixels;
    int32_t m_rowBytes;
    const TRect* m_clip;
    uint32_t m_penPixel;
    TPoint m_origin;
};

// How the general sink blends: the pen at an alpha, or the colours of a paint server.
struct TStandardBlender
{
    // Alpha 255 with the raw pen channels.
    uint32_t penPixel = 0xFF;
    uint32_t penAlpha = 255;
    const CPaintServer* paintServer = nullptr;

    // Blends pixel (x, y) at coverage c.
    void Blend(uint32_t& pixel, int32_t x, int32_t y, uint32_t c) const;
};

// The general case: any pen alpha, or a paint server.
template <class TBlender>
class T32BitRasterBase : public MRaster
{
public:
    T32BitRasterBase(uint8_t* pixels, int32_t rowBytes, const TRect* clip, const TBlender& blender,
                     TPoint origin = {}) :
        m_pixels(pixels), m_rowBytes(rowBytes), m_clip(clip), m_blender(blender), m_origin(origin)
    {
    }
    void DrawSpans(int32_t y, int32_t count, const TSpan* spans) override
    {
        uint32_t* row = reinterpret_cast<uint32_t*>(m_pixels + size_t(y - m_origin.y) * size_t(m_rowBytes));
        for (int32_t i = 0; i < count; i++)
        {
            const TSpan& span = spans[i];
            uint32_t* p = row + size_t(span.x - m_origin.x);
            for (int32_t k = 0; k < span.length; k++)
                m_blender.Blend(p[k], span.x + k, y, uint32_t(span.coverage));
        }
    }
    const TRect* Clip() override { return m_clip; }

private:
    uint8_t* m_pixels;
    int32_t m_rowBytes;
    const TRect* m_clip;
    TBlender m_blender;
    TPoint m_origin;
};

// Label marks: raises the z level of the free pixels of every span, whatever its coverage.
class T32BitZRaster : public MRaster
{
public:
    T32BitZRaster(uint8_t* pixels, int32_t rowBytes, const TRect* clip, int32_t z, TPoint origin = {}) :
        m_pixels(pixels), m_rowBytes(rowBytes), m_clip(clip), m_z(z), m_origin(origin)
    {
    }
    void DrawSpans(int32_t y, int32_t count, const TSpan* spans) override;
    const TRect* Clip() override { return m_clip; }

private:
    uint8_t* m_pixels;
    int32_t m_rowBytes;
    const TRect* m_clip;
    int32_t m_z;
    TPoint m_origin;
};

// Label tests: hit once a pixel of a span is occupied or has a level >= z; later spans are
// ignored.
class T32BitTestZRaster : public MRaster
{
public:
    T32BitTestZRaster(const uint8_t* pixels, int32_t rowBytes, const TRect* clip, int32_t z, TPoint origin = {}) :
        m_pixels(pixels), m_rowBytes(rowBytes), m_clip(clip), m_z(z), m_origin(origin)
    {
    }
    void DrawSpans(int32_t y, int32_t count, const TSpan* spans) override;
    const TRect* Clip() override { return m_clip; }
    bool Hit() const { return m_hit; }

private:
    const uint8_t* m_pixels;
    int32_t m_rowBytes;
    const TRect* m_clip;
    int32_t m_z;
    TPoint m_origin;
    bool m_hit = false;
};

// Whether a buffer pixel is occupied or at a level >= z.
inline bool LabelPixelHit(uint32_t pixel, int32_t z)
{
    return (pixel & 0xFF) != 0 || int32_t(pixel >> 24) >= z;
}

} // namespace Galdrimon
