#include "graphics/ColorRaster.h"

#include "graphics/PaintServer.h"

#include <algorithm>

namespace Galdrimon
{

void TFast32BitRaster::DrawSpans(int32_t y, int32_t count, const TSpan* spans)
{
    uint32_t* row = reinterpret_cast<uint32_t*>(m_pixels + size_t(y) * size_t(m_rowBytes));
    for (int32_t i = 0; i < count; i++)
    {
        const TSpan& span = spans[i];
        uint32_t* p = row + size_t(span.x);
        if (span.coverage >= 255)
            std::fill_n(p, size_t(span.length), m_penPixel);
        else
        {
            const uint32_t source = ScalePixel(m_penPixel, uint32_t(span.coverage));
            for (int32_t k = 0; k < span.length; k++)
                p[k] = CompositePixel(p[k], source);
        }
    }
}

void TStandardBlender::Blend(uint32_t& pixel, int32_t x, int32_t y, uint32_t c) const
{
    if (paintServer)
    {
        TColor color;
        paintServer->GetColor(color, x, y);
        const uint32_t f = c == 255 ? penAlpha : penAlpha == 255 ? c : (c * penAlpha + 255) >> 8;
        const uint32_t source = PixelOfColor(color);
        pixel = CompositePixel(pixel, f == 255 ? source : ScalePixel(source, f));
    }
    else if (penAlpha == 255 && c == 255)
        pixel = penPixel;
    else
    {
        const uint32_t f = penAlpha == 255 ? c : (c * penAlpha + 255) >> 8;
        pixel = CompositePixel(pixel, ScalePixel(penPixel, f));
    }
}

void T32BitZRaster::DrawSpans(int32_t y, int32_t count, const TSpan* spans)
{
    uint32_t* row = reinterpret_cast<uint32_t*>(m_pixels + size_t(y) * size_t(m_rowBytes));
    const uint32_t z = uint32_t(std::clamp(m_z, 0, 255));
    for (int32_t i = 0; i < count; i++)
        for (int32_t k = 0; k < spans[i].length; k++)
        {
            uint32_t& p = row[size_t(spans[i].x) + size_t(k)];
            if ((p & 0xFF) == 0 && (p >> 24) < z)
                p = (p & 0x00FFFFFF) | z << 24;
        }
}

void T32BitTestZRaster::DrawSpans(int32_t y, int32_t count, const TSpan* spans)
{
    if (m_hit)
        return;
    const uint32_t* row = reinterpret_cast<const uint32_t*>(m_pixels + size_t(y) * size_t(m_rowBytes));
    for (int32_t i = 0; i < count; i++)
        for (int32_t k = 0; k < spans[i].length; k++)
            if (LabelPixelHit(row[size_t(spans[i].x) + size_t(k)], m_z))
            {
                m_hit = true;
                return;
            }
}

} // namespace Galdrimon
