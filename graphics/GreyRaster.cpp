/*
 * Rasterises paths into 8-bit grey bitmaps and tests shapes against levels stored in them.
 * CBitmap::FillPathGrey sets up a rasteriser over a private pool and hands it a T8BitRaster, whose
 * DrawSpans blends each run of covered pixels into its row. T8BitTestZRaster takes spans the same
 * way but only reads, latching a hit. Neither sink checks coordinates against the bitmap, so spans
 * must already be cut to Clip().
 */
#include "graphics/GreyRaster.h"

#include "base/Result.h"
#include "geometry/Path.h"
#include "graphics/Bitmap.h"
#include "graphics/PaintServer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Galdrimon
{

void T8BitRaster::DrawSpans(int32_t y, int32_t count, const TSpan* spans)
{
    uint8_t* row = m_pixels + size_t(y) * size_t(m_rowBytes);
    for (int32_t i = 0; i < count; i++)
    {
        const TSpan& span = spans[i];
        uint8_t* p = row + span.x;
        const uint32_t c = uint32_t(span.coverage);
        if (m_paintServer)
        {
            for (int32_t k = 0; k < span.length; k++)
            {
                TColor color;
                m_paintServer->GetColor(color, span.x + k, y);
                p[k] = BlendGrey(p[k], color.Grey(), (color.Alpha() * c + 255) >> 8);
            }
        }
        else if (m_alpha == 255 && c == 255)
            std::memset(p, m_grey, size_t(span.length));
        else
        {
            // Adding 255 before the shift keeps full strength at 255 and any non-zero product at 1
            // or more: alpha 128 with coverage 255 gives 32895 >> 8 = 128.
            const uint32_t w = (uint32_t(m_alpha) * c + 255) >> 8;
            for (int32_t k = 0; k < span.length; k++)
                p[k] = BlendGrey(p[k], m_grey, w);
        }
    }
}

void T8BitTestZRaster::DrawSpans(int32_t y, int32_t count, const TSpan* spans)
{
    if (m_hit)
        return;
    const uint8_t* row = m_pixels + size_t(y) * size_t(m_rowBytes);
    for (int32_t i = 0; i < count && !m_hit; i++)
        for (int32_t k = 0; k < spans[i].length; k++)
            if (row[spans[i].x + k] >= m_level)
            {
                m_hit = true;
                // This leaves only the inner loop; the outer one ends through its own !m_hit
                // condition.
                break;
            }
}

TResult CBitmap::FillPathGrey(const MPath& path, TColor color)
{
    if (m_type != KBitmapTypeMono8Bit)
        throw TResult(KErrorInvalidArgument);
    if (IsEmpty())
        return TResult();
    // A private pool of one byte a pixel, at least 10000 bytes.
    const int64_t size = std::clamp<int64_t>(int64_t(m_width) * m_height, 10000, INT32_MAX & ~int64_t(15));
    std::unique_ptr<uint8_t[]> pool(new uint8_t[size_t(size)]());
    TRasterizer rasterizer;
    rasterizer.Init(pool.get(), int32_t(size));
    // The sink keeps a pointer to this rectangle, so it must live until DrawPath returns.
    const TRect clip(0, 0, m_width, m_height);
    T8BitRaster sink(Pixels(), m_rowBytes, &clip, uint8_t(color.Grey()), 255);
    rasterizer.DrawPath(path, sink);
    return TResult();
}

} // namespace Galdrimon
