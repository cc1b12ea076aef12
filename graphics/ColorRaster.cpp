/*
 * Blends coverage and source pixels into 32-bit bitmaps, and marks or tests label levels in them.
 * The row functions take a pointer to the first pixel and a count, while the sinks get spans of
 * one row in drawing coordinates and subtract their origin to find the pixels. Colour goes through
 * ScalePixel for coverage and then CompositePixel, and the SSE2 path has to match that pair bit
 * for bit. The label sinks treat the top byte of a pixel with alpha 0 as its level, so marks must
 * come before the tests meant to see them.
 */
#include "graphics/ColorRaster.h"

#include "graphics/PaintServer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Galdrimon
{

#if defined(__SSE2__)
namespace
{

// Four pixels of CompositeOpaquePenRow: the arithmetic of ScalePixel and CompositePixel on
// sixteen 16-bit channels, so the result is the same to the bit (a byte-wise saturating add
// is CompositePixel's saturation).
inline __m128i CompositeOpaquePenFour(__m128i destination, uint32_t c4, __m128i pen, uint32_t penPixel)
{
    // The largest sum, 255 * 255 + 255 = 65280, still fits an unsigned 16-bit lane, so the low
    // half of the product and a logical shift lose nothing.
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(0xFF);
    if (c4 == 0xFFFFFFFF)
        return _mm_set1_epi32(int32_t(penPixel));
    // (v f + 255) >> 8 per 16-bit channel.
    const auto scale = [&](__m128i v, __m128i f) { return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, f), bias), 8); };
    // The coverage as 16-bit lanes c0 c1 c2 c3, then spread over the four channels of each pixel.
    const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(c4)), zero);
    // Doubling twice gives c0 four times and c1 four times in the low half, c2 and c3 likewise in
    // the high half: one factor for each channel.
    const __m128i pairs = _mm_unpacklo_epi16(c16, c16);
    const __m128i sourceLo = scale(pen, _mm_unpacklo_epi32(pairs, pairs));
    const __m128i sourceHi = scale(pen, _mm_unpackhi_epi32(pairs, pairs));
    // The scaled pen's alpha (the lowest byte of each pixel) inverted, spread likewise.
    const __m128i inverseLo = _mm_sub_epi16(bias, _mm_shufflelo_epi16(_mm_shufflehi_epi16(sourceLo, 0), 0));
    const __m128i inverseHi = _mm_sub_epi16(bias, _mm_shufflelo_epi16(_mm_shufflehi_epi16(sourceHi, 0), 0));
    const __m128i source = _mm_packus_epi16(sourceLo, sourceHi);
    const __m128i kept = _mm_packus_epi16(scale(_mm_unpacklo_epi8(destination, zero), inverseLo),
                                          scale(_mm_unpackhi_epi8(destination, zero), inverseHi));
    __m128i result = _mm_adds_epu8(source, kept);
    // A destination of alpha 0 takes the source as it is; coverage 0 keeps the destination.
    const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(destination, _mm_set1_epi32(0xFF)), zero);
    result = _mm_or_si128(_mm_and_si128(clear, source), _mm_andnot_si128(clear, result));
    // Coverage 0 scales the pen to 0, which the step above would write over a destination of alpha
    // 0, wiping a label level held in its top byte. This mask keeps such pixels whole.
    const __m128i uncovered = _mm_cmpeq_epi32(_mm_unpacklo_epi16(c16, zero), zero);
    return _mm_or_si128(_mm_and_si128(uncovered, destination), _mm_andnot_si128(uncovered, result));
}

} // namespace
#endif

void CompositeRowSkippingTransparent(uint32_t* row, const uint8_t* source, int32_t count)
{
    // The alpha bytes (the first of each pixel) of two pixels read as one word.
    constexpr uint64_t KAlphaBytes = 0x000000FF000000FFull;
    int32_t x = 0;
    while (x < count)
    {
        const uint8_t* s = source + 4 * int64_t(x);
        // The test reads 16 bytes, so it needs four pixels left; the last ones are handled singly.
        // After a block with something in it x advances by one pixel, and the test is tried again
        // from there.
        if (count - x >= 4)
        {
            uint64_t first, second;
            std::memcpy(&first, s, 8);
            std::memcpy(&second, s + 8, 8);
            if (((first | second) & KAlphaBytes) == 0)
            {
                x += 4;
                continue;
            }
        }
        uint32_t word;
        std::memcpy(&word, s, 4);
        const uint32_t alpha = word & 0xFF;
        if (alpha == 255)
            row[x] = word;
        else if (alpha != 0)
            row[x] = CompositePixel(row[x], word);
        x++;
    }
}

void CompositeOpaquePenRow(uint32_t* row, const uint8_t* coverage, int32_t count, uint32_t penPixel)
{
#if defined(__SSE2__)
    // Two widened copies of the pen fill the register, which serves both the low and the high
    // pixel pair.
    const __m128i pen = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(penPixel)), _mm_setzero_si128());
    int32_t x = 0;
    for (; x + 4 <= count; x += 4)
    {
        uint32_t c4;
        std::memcpy(&c4, coverage + x, 4);
        if (c4 == 0)
            continue;
        __m128i* pixels = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(pixels, CompositeOpaquePenFour(_mm_loadu_si128(pixels), c4, pen, penPixel));
    }
    // The last one to three pixels (glyph rows are short) through a padded copy.
    if (const int32_t rest = count - x)
    {
        // Spelt out: a loop here would become a call of memcpy.
        uint32_t* const p = row + x;
        const uint8_t* const c = coverage + x;
        // Lanes past the end get coverage 0, and neither mask nor row is read or written there.
        // The first byte goes lowest, as in the four-byte copy above.
        const uint32_t c4 = uint32_t(c[0]) | (rest > 1 ? uint32_t(c[1]) << 8 : 0) | (rest > 2 ? uint32_t(c[2]) << 16 : 0);
        if (c4 == 0)
            return;
        const __m128i destination =
            _mm_set_epi32(0, rest > 2 ? int32_t(p[2]) : 0, rest > 1 ? int32_t(p[1]) : 0, int32_t(p[0]));
        alignas(16) uint32_t four[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(four), CompositeOpaquePenFour(destination, c4, pen, penPixel));
        p[0] = four[0];
        if (rest > 1)
            p[1] = four[1];
        if (rest > 2)
            p[2] = four[2];
    }
#else
    for (int32_t x = 0; x < count; x++)
        if (const uint32_t c = coverage[x])
            row[x] = c == 255 ? penPixel : CompositePixel(row[x], ScalePixel(penPixel, c));
#endif
}

void TFast32BitRaster::DrawSpans(int32_t y, int32_t count, const TSpan* spans)
{
    // Nothing here checks bounds: a span outside the clip would index outside the bitmap.
    uint32_t* row = reinterpret_cast<uint32_t*>(m_pixels + size_t(y - m_origin.y) * size_t(m_rowBytes));
    for (int32_t i = 0; i < count; i++)
    {
        const TSpan& span = spans[i];
        uint32_t* p = row + size_t(span.x - m_origin.x);
        if (span.coverage >= 255)
            std::fill_n(p, size_t(span.length), m_penPixel);
        else
        {
            // Coverage is constant along a span, so the pen is scaled once for all its pixels.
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
        // The paint server is asked in drawing coordinates, not bitmap columns, so a pattern keeps
        // its place when the bitmap holds only part of the view.
        paintServer->GetColor(color, x, y);
        const uint32_t f = c == 255 ? penAlpha : penAlpha == 255 ? c : (c * penAlpha + 255) >> 8;
        const uint32_t source = PixelOfColor(color);
        pixel = CompositePixel(pixel, f == 255 ? source : ScalePixel(source, f));
    }
    else if (penAlpha == 255 && c == 255)
        pixel = penPixel;
    else
    {
        // Coverage 200 at pen alpha 128 gives (25600 + 255) >> 8 = 100. As penPixel has alpha 255,
        // scaling it by f yields alpha f exactly.
        const uint32_t f = penAlpha == 255 ? c : (c * penAlpha + 255) >> 8;
        pixel = CompositePixel(pixel, ScalePixel(penPixel, f));
    }
}

void T32BitZRaster::DrawSpans(int32_t y, int32_t count, const TSpan* spans)
{
    uint32_t* row = reinterpret_cast<uint32_t*>(m_pixels + size_t(y - m_origin.y) * size_t(m_rowBytes));
    // The level has to fit the top byte, or the shift below would lose its upper bits.
    const uint32_t z = uint32_t(std::clamp(m_z, 0, 255));
    for (int32_t i = 0; i < count; i++)
        for (int32_t k = 0; k < spans[i].length; k++)
        {
            uint32_t& p = row[size_t(spans[i].x - m_origin.x) + size_t(k)];
            // In a pixel with nonzero alpha the top byte is red, so it is left alone. Levels only
            // rise: 3 marked with 5 becomes 5, marked with 2 stays 3, so overlapping spans and the
            // order of marks do not matter.
            if ((p & 0xFF) == 0 && (p >> 24) < z)
                p = (p & 0x00FFFFFF) | z << 24;
        }
}

void T32BitTestZRaster::DrawSpans(int32_t y, int32_t count, const TSpan* spans)
{
    // The hit is never reset, so each test needs a new sink.
    if (m_hit)
        return;
    const uint32_t* row = reinterpret_cast<const uint32_t*>(m_pixels + size_t(y - m_origin.y) * size_t(m_rowBytes));
    for (int32_t i = 0; i < count; i++)
        for (int32_t k = 0; k < spans[i].length; k++)
            if (LabelPixelHit(row[size_t(spans[i].x - m_origin.x) + size_t(k)], m_z))
            {
                m_hit = true;
                return;
            }
}

} // namespace Galdrimon
