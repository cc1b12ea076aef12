// Whole-bitmap operations: blurring, cropping, trimming, borders and palette expansion.
#include "base/Result.h"
#include "geometry/Rect.h"
#include "graphics/Bitmap.h"
#include "graphics/BitmapBuilder.h"
#include "graphics/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Galdrimon
{

namespace
{

// Copies count 1-bit pixels (leftmost in the top bit) from bit sourceBit of source to bit
// targetBit of target, which must hold zeros there.
void CopyBits(uint8_t* target, int64_t targetBit, const uint8_t* source, int64_t sourceBit, int64_t count)
{
    // Bit n of a row lies in byte n >> 3, counted down from the top bit: target bit 10 is byte 1,
    // mask 0x80 >> 2 = 0x20. Bits are only set, not cleared, so a target that did not start at
    // zero would keep its old pixels.
    for (int64_t i = 0; i < count; i++)
    {
        const int64_t s = sourceBit + i, t = targetBit + i;
        if ((source[s >> 3] >> (7 - (s & 7))) & 1)
            target[t >> 3] |= uint8_t(0x80 >> (t & 7));
    }
}

} // namespace

// Works on a copy widened by g pixels on every side, g being the reach of the kernel, and runs the
// same one-dimensional kernel along the rows and then the columns. The result is therefore 2 * g
// pixels wider and higher than this bitmap. Other types, and 8-bit bitmaps with a palette, come
// back unchanged.
CBitmap CBitmap::Blur(bool smooth, double radius) const
{
    if (m_type != KBitmapTypeMono8Bit || m_palette)
        return *this;

    // Room for the widest kernel, 2 * 32 + 1 entries. Weights are 256ths.
    uint8_t kernel[65];
    int32_t g;
    if (!smooth && radius == 1.0)
    {
        g = 1;
        kernel[0] = kernel[1] = kernel[2] = 85;
    }
    else
    {
        const double m = std::ceil(radius);
        // NaN and values not above 0 take the smallest kernel.
        g = !(m > 0) ? 1 : int32_t(std::min(m, smooth ? 4.0 : 32.0));
        const int32_t length = 2 * g + 1;
        if (smooth)
        {
            // Row g - 1 holds the 2 * g + 1 weights for reach g; the zeros after them are not
            // copied. The weights of each row add up to 255.
            static const uint8_t KSmooth[4][9] = {{3, 249, 3},
                                                  {2, 50, 151, 50, 2},
                                                  {1, 14, 62, 101, 62, 14, 1},
                                                  {1, 6, 25, 58, 75, 58, 25, 6, 1}};
            std::memcpy(kernel, KSmooth[g - 1], size_t(length));
        }
        else
        {
            // A whole radius gives equal weights: radius 2 has 255 / 5 = 51 five times. A
            // fractional one gives the inner entries w and splits the remainder between the two
            // ends: radius 1.5 has length 5, w = floor(255 / 4) = 63 and end = (-3 * 63 + 255) / 2
            // = 33, hence 33, 63, 63, 63, 33.
            const double r = std::max(radius, 0.5);
            if (r == std::floor(r))
                std::fill(kernel, kernel + length, uint8_t(255 / length));
            else
            {
                const int32_t w = int32_t(std::floor(255 / (2 * r + 1)));
                const int32_t end = ((2 - length) * w + 255) / 2;
                std::fill(kernel, kernel + length, uint8_t(w));
                kernel[0] = kernel[length - 1] = uint8_t(std::clamp(end, 0, 255));
            }
        }
    }

    CBitmap work = AddBorder(g);
    const int32_t W = work.m_width, H = work.m_height;
    // Without pixels the border of zeros is the whole result: blurring leaves it as it is.
    if (W <= 0 || H <= 0 || m_width <= 0 || m_height <= 0)
        return work;
    // A blurred line is gathered here and copied back only when complete, since pixels further on
    // still need the old values of their neighbours. Both passes share it, hence the larger of the
    // two sizes.
    std::vector<uint8_t> buffer(size_t(std::max(W, H)));
    // Horizontal pass over the source rows.
    for (int32_t y = g; y < H - g; y++)
    {
        uint8_t* row = work.Row(y);
        for (int32_t x = 0; x < W; x++)
        {
            uint32_t sum = 0;
            // The window is cut off at the ends of the row, and c - x + g keeps each weight with
            // its pixel: at x = 0 the sum starts at kernel[g].
            for (int32_t c = std::max(0, x - g), last = std::min(W - 1, x + g); c <= last; c++)
                sum += uint32_t(row[c]) * kernel[c - x + g];
            buffer[size_t(x)] = uint8_t(std::min<uint32_t>(sum >> 8, 255));
        }
        std::memcpy(row, buffer.data(), size_t(W));
    }
    // Vertical pass over every column.
    const size_t stride = size_t(work.m_rowBytes);
    for (int32_t x = 0; x < W; x++)
    {
        uint8_t* column = work.Pixels() + x;
        for (int32_t y = 0; y < H; y++)
        {
            uint32_t sum = 0;
            for (int32_t c = std::max(0, y - g), last = std::min(H - 1, y + g); c <= last; c++)
                sum += uint32_t(column[size_t(c) * stride]) * kernel[c - y + g];
            buffer[size_t(y)] = uint8_t(std::min<uint32_t>(sum >> 8, 255));
        }
        for (int32_t y = 0; y < H; y++)
            column[size_t(y) * stride] = buffer[size_t(y)];
    }
    // Strengthening.
    for (uint8_t& v : work.m_storage)
        if (v > 0 && v < 255)
            v = uint8_t(std::min(255, 6 * int32_t(v)));
    // The factor of 6 saturates from 43 up (42 gives 252). With weights adding up to 255, the two
    // passes lower a solid area from 255 to 254 and then 253, and this step brings it back to 255.
    return work;
}

// The rectangle is first cut to the bitmap, so it may reach outside it. When nothing is left, the
// result has no pixels but keeps the type and the palette.
CBitmap CBitmap::Crop(const TRect& rect) const
{
    TRect r = rect;
    r.Intersection(TRect(0, 0, m_width, m_height));
    if (r.IsEmpty() || m_storage.empty())
    {
        CBitmap empty;
        empty.m_type = m_type;
        empty.m_palette = m_palette;
        return empty;
    }
    if (r == TRect(0, 0, m_width, m_height))
        return *this;
    const int32_t width = r.maxX - r.minX, height = r.maxY - r.minY;
    const int64_t bits = BitsPerPixel();
    if (bits % 8 != 0)
    {
        // Sub-byte pixels are shifted so that the result starts at the rectangle's edge.
        CBitmap result(m_type, width, height, 0, m_palette);
        for (int32_t y = 0; y < height; y++)
            CopyBits(result.Row(y), 0, Row(r.minY + y), int64_t(r.minX) * bits, int64_t(width) * bits);
        return result;
    }
    // Pixels fill whole bytes here, so each row is copied in one piece, without the source's
    // padding. At 24 bits, minX = 2 and maxX = 5 give firstByte 6 and rowBytes 15 - 6 = 9.
    const int64_t firstByte = int64_t(r.minX) * bits / 8;
    const int64_t rowBytes = (int64_t(r.maxX) * bits + 7) / 8 - firstByte;
    CBitmap result(m_type, width, height, int32_t(rowBytes), m_palette);
    for (int32_t y = 0; y < height; y++)
        std::memcpy(result.Row(y), Row(r.minY + y) + firstByte, size_t(rowBytes));
    return result;
}

// Finds the rows and byte columns that hold a non-zero byte, then has Crop cut the sides asked
// for. rect receives the kept area in this bitmap's coordinates, and stays a default TRect when
// nothing is kept.
CBitmap CBitmap::Trim(TRect& rect, bool left, bool right, bool top, bool bottom) const
{
    rect = TRect();
    int64_t firstRow = -1, lastRow = -1, lowColumn = INT64_MAX, highColumn = -1;
    if (m_width > 0 && m_height > 0)
        for (int32_t y = 0; y < m_height; y++)
        {
            const uint8_t* row = Row(y);
            int32_t lo = 0;
            while (lo < m_rowBytes && row[lo] == 0)
                lo++;
            if (lo == m_rowBytes)
                continue;
            int32_t hi = m_rowBytes - 1;
            // Needs no lower bound, because row[lo] is known to be non-zero.
            while (row[hi] == 0)
                hi--;
            if (firstRow < 0)
                firstRow = y;
            lastRow = y;
            lowColumn = std::min<int64_t>(lowColumn, lo);
            highColumn = std::max<int64_t>(highColumn, hi);
        }
    if (firstRow < 0)
    {
        CBitmap empty;
        empty.m_type = m_type;
        empty.m_palette = m_palette;
        return empty;
    }
    const int64_t bits = BitsPerPixel();
    // Byte columns widen to whole pixels (whole bytes of 8 pixels for 1-bit bitmaps);
    // bytes of the row padding count as the last pixel.
    const int64_t leftByte = left ? lowColumn : 0;
    const int64_t rightByte = right ? highColumn + 1 : m_rowBytes;
    // The left edge rounds down and the right edge up: at 24 bits, non-zero bytes 7 to 10 give 56
    // / 24 = 2 and (88 + 23) / 24 = 4, so pixels 2 and 3 are kept.
    const int64_t leftPixel = bits ? leftByte * 8 / bits : 0;
    const int64_t rightPixel = bits ? std::min<int64_t>(m_width, (rightByte * 8 + bits - 1) / bits) : 0;
    if (leftPixel >= rightPixel)
    {
        // Only row padding beyond the last pixel holds non-zero bytes.
        CBitmap empty;
        empty.m_type = m_type;
        empty.m_palette = m_palette;
        return empty;
    }
    const TRect kept(int32_t(leftPixel), top ? int32_t(firstRow) : 0, int32_t(rightPixel),
                     bottom ? int32_t(lastRow + 1) : m_height);
    CBitmap result = Crop(kept);
    rect = kept;
    return result;
}

CBitmap CBitmap::AddBorder(int32_t n) const
{
    if (n < 0)
        n = 0;
    if (n == 0)
        return *this;
    const int64_t bits = BitsPerPixel();
    // Computed in 64 bits so that a size beyond INT32_MAX is refused instead of wrapping.
    const int64_t width = int64_t(m_width) + 2 * int64_t(n), height = int64_t(m_height) + 2 * int64_t(n);
    if (width > INT32_MAX || height > INT32_MAX)
        throw TResult(KErrorOverflow);
    const int64_t offset = int64_t(n) * bits / 8;
    // Whole-byte rows are copied with their padding, so a result row must hold offset + m_rowBytes
    // even where the packed width needs less: 8 source bytes shifted by n = 2 at 8 bits a pixel
    // need 10.
    int64_t rowBytes = std::max(PackedRowBytes(m_type, width), bits % 8 ? 0 : int64_t(m_rowBytes) + offset);
    if (rowBytes > INT32_MAX)
        throw TResult(KErrorOverflow);
    CBitmap result(m_type, int32_t(width), int32_t(height), int32_t(rowBytes), m_palette);
    if (m_storage.empty())
        return result;
    for (int32_t y = 0; y < m_height; y++)
    {
        if (bits % 8)
            CopyBits(result.Row(n + y), int64_t(n) * bits, Row(y), 0, int64_t(m_width) * bits);
        else
            std::memcpy(result.Row(n + y) + offset, Row(y), size_t(m_rowBytes));
    }
    return result;
}

CBitmap CBitmap::ExpandPalette() const
{
    if (m_type != KBitmapTypePalette8Bit || !m_palette)
        return *this;
    CBitmap result(KBitmapTypeColor32Bit, m_width, m_height, 0, nullptr);
    const std::vector<TColor>& colors = m_palette->Colors();
    for (int32_t y = 0; y < m_height; y++)
    {
        const uint8_t* source = Row(y);
        uint8_t* target = result.Row(y);
        for (int32_t x = 0; x < m_width; x++, target += 4)
        {
            const uint8_t index = source[x];
            // An index past the end of the palette becomes colour 0 instead of reading outside the
            // vector.
            const TColor c = index < colors.size() ? colors[index] : TColor(0);
            target[0] = uint8_t(c.Alpha());
            target[1] = uint8_t(c.Blue());
            target[2] = uint8_t(c.Green());
            target[3] = uint8_t(c.Red());
        }
    }
    return result;
}

} // namespace Galdrimon
