// Span sinks over 8-bit grey bitmaps: T8BitRaster blends a grey level (or a paint server's
// colours turned grey) by coverage; T8BitTestZRaster tests whether a covered pixel reaches
// a level, a grey level standing for a z level.
#pragma once

#include "graphics/Color.h"
#include "graphics/Rasterizer.h"

#include <cstdint>

namespace Galdrimon
{

class CPaintServer;

// Blends grey g into pixel p with weight w (0..255): p + (((g - p) w + 255) >> 8), the
// shift arithmetic; weight 255 writes g.
inline uint8_t BlendGrey(uint8_t p, uint32_t g, uint32_t w)
{
    if (w >= 255)
        return uint8_t(g);
    return uint8_t(int32_t(p) + (((int32_t(g) - int32_t(p)) * int32_t(w) + 255) >> 8));
}

class T8BitRaster : public MRaster
{
public:
    T8BitRaster(uint8_t* pixels, int32_t rowBytes, const TRect* clip, uint8_t grey, uint8_t alpha,
                const CPaintServer* paintServer = nullptr) :
        m_pixels(pixels), m_rowBytes(rowBytes), m_clip(clip), m_grey(grey), m_alpha(alpha), m_paintServer(paintServer)
    {
    }

    void DrawSpans(int32_t y, int32_t count, const TSpan* spans) override;
    const TRect* Clip() override { return m_clip; }

private:
    uint8_t* m_pixels;
    int32_t m_rowBytes;
    const TRect* m_clip;
    uint8_t m_grey;
    uint8_t m_alpha;
    const CPaintServer* m_paintServer;
};

class T8BitTestZRaster : public MRaster
{
public:
    T8BitTestZRaster(const uint8_t* pixels, int32_t rowBytes, const TRect* clip, uint8_t level) :
        m_pixels(pixels), m_rowBytes(rowBytes), m_clip(clip), m_level(level)
    {
    }

    void DrawSpans(int32_t y, int32_t count, const TSpan* spans) override;
    const TRect* Clip() override { return m_clip; }
    // True once a covered pixel reached the level.
    bool Hit() const { return m_hit; }

private:
    const uint8_t* m_pixels;
    int32_t m_rowBytes;
    const TRect* m_clip;
    uint8_t m_level;
    bool m_hit = false;
};

} // namespace Galdrimon
