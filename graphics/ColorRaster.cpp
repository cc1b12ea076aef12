#include "graphics/ColorRaster.h"

#include "graphics/PaintServer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Galdrimon
{

void CompositeOpaquePenRow(uint32_t* row, const uint8_t* coverage, int32_t count, uint32_t penPixel)
{
    int32_t x = 0;
#if defined(__SSE2__)
    // Two pixels per 128-bit register of 16-bit channels; every step below is the scalar
    // arithmetic of ScalePixel and CompositePixel on eight channels at once, so the result
    // is the same to the bit. A byte-wise saturating add is CompositePixel's saturation.
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(0xFF);
    const __m128i pen = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(penPixel)), zero);
    const __m128i alphaMask = _mm_set1_epi32(0xFF);
    // The coverage of two pixels spread over their four channels each.
    const auto spread = [](uint32_t c0, uint32_t c1) {
        return _mm_set_epi16(short(c1), short(c1), short(c1), short(c1), short(c0), short(c0), short(c0), short(c0));
    };
    // (v f + 255) >> 8 per 16-bit channel.
    const auto scale = [&](__m128i v, __m128i f) { return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, f), bias), 8); };
    for (; x + 4 <= count; x += 4)
    {
        uint32_t c4;
        std::memcpy(&c4, coverage + x, 4);
        if (c4 == 0)
            continue;
        const __m128i destination = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        if (c4 == 0xFFFFFFFF)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_set1_epi32(int32_t(penPixel)));
            continue;
        }
        const uint32_t c[4] = {c4 & 0xFF, (c4 >> 8) & 0xFF, (c4 >> 16) & 0xFF, c4 >> 24};
        // The scaled pen, then its alpha (the lowest byte of each pixel) inverted.
        const __m128i sourceLo = scale(pen, spread(c[0], c[1]));
        const __m128i sourceHi = scale(pen, spread(c[2], c[3]));
        const __m128i source = _mm_packus_epi16(sourceLo, sourceHi);
        const __m128i inverse = _mm_sub_epi16(bias, _mm_shufflelo_epi16(_mm_shufflehi_epi16(sourceLo, 0), 0));
        const __m128i inverseHi = _mm_sub_epi16(bias, _mm_shufflelo_epi16(_mm_shufflehi_epi16(sourceHi, 0), 0));
        const __m128i kept = _mm_packus_epi16(scale(_mm_unpacklo_epi8(destination, zero), inverse),
                                              scale(_mm_unpackhi_epi8(destination, zero), inverseHi));
        __m128i result = _mm_adds_epu8(source, kept);
        // A destination of alpha 0 takes the source as it is; coverage 0 keeps the destination.
        const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(destination, alphaMask), zero);
        result = _mm_or_si128(_mm_and_si128(clear, source), _mm_andnot_si128(clear, result));
        const __m128i uncovered = _mm_cmpeq_epi32(
            _mm_set_epi32(int32_t(c[3]), int32_t(c[2]), int32_t(c[1]), int32_t(c[0])), zero);
        result = _mm_or_si128(_mm_and_si128(uncovered, destination), _mm_andnot_si128(uncovered, result));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), result);
    }
#endif
    for (; x < count; x++)
        if (const uint32_t c = coverage[x])
            row[x] = c == 255 ? penPixel : CompositePixel(row[x], ScalePixel(penPixel, c));
}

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
