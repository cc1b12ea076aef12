// CBitmap::ClipToPath: the part of a bitmap that a path covers, for clipping raster map
// objects to a search region.
#include "geometry/Path.h"
#include "graphics/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Galdrimon
{

namespace
{

constexpr int64_t KSubPixels = 64;

int64_t FloorDiv(int64_t value, int64_t divisor)
{
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

int64_t CeilDiv(int64_t value, int64_t divisor)
{
    return -FloorDiv(-value, divisor);
}

// Sets to 0 the pixels of an 8-bit bitmap whose centres lie outside the path (even-odd;
// every contour is taken as closed). The bitmap's pixel (0, 0) is pixel (left, top) of the
// path's pixel grid.
void ClearOutside(CBitmap& bitmap, const MPath& path, int64_t left, int64_t top)
{
    std::vector<double> crossings;
    for (int32_t row = 0; row < bitmap.Height(); ++row)
    {
        const double y = (double(top + row) + 0.5) * KSubPixels;
        crossings.clear();
        for (size_t c = 0; c < path.ContourCount(); ++c)
        {
            const TContour contour = path.ContourAt(c);
            const size_t n = contour.PointCount();
            for (size_t i = 0; i < n; ++i)
            {
                const TPoint p = contour.XY(i);
                const TPoint q = contour.XY(i + 1 < n ? i + 1 : 0);
                if ((p.y <= y) != (q.y <= y))
                    crossings.push_back(p.x + (y - p.y) * (double(q.x) - p.x) / (double(q.y) - p.y));
            }
        }
        std::sort(crossings.begin(), crossings.end());
        uint8_t* pixels = bitmap.Pixels() + size_t(row) * size_t(bitmap.RowBytes());
        size_t span = 0;
        for (int32_t column = 0; column < bitmap.Width(); ++column)
        {
            const double x = (double(left + column) + 0.5) * KSubPixels;
            while (span < crossings.size() && crossings[span] <= x)
                ++span;
            // An odd number of crossings to the left: inside.
            if (span % 2 == 0)
                pixels[column] = 0;
        }
    }
}

} // namespace

CBitmap CBitmap::ClipToPath(const MPath& path, TRect& pixelRect) const
{
    pixelRect = TRect();
    if (path.IsEmpty() || m_width <= 0 || m_height <= 0 || m_storage.empty())
        return CBitmap();
    const TRect bounds = path.Bounds();
    const int64_t left = std::max<int64_t>(0, FloorDiv(bounds.minX, KSubPixels));
    const int64_t top = std::max<int64_t>(0, FloorDiv(bounds.minY, KSubPixels));
    const int64_t right = std::min<int64_t>(m_width, CeilDiv(bounds.maxX, KSubPixels));
    const int64_t bottom = std::min<int64_t>(m_height, CeilDiv(bounds.maxY, KSubPixels));
    if (left >= right || top >= bottom)
        return CBitmap();

    const int32_t width = int32_t(right - left);
    const int32_t height = int32_t(bottom - top);
    CBitmap result(m_type, width, height);
    result.m_palette = m_palette;
    const int32_t bits = BitsPerPixel();
    for (int32_t row = 0; row < height; ++row)
    {
        const uint8_t* source = Pixels() + size_t(top + row) * size_t(m_rowBytes);
        uint8_t* target = result.Pixels() + size_t(row) * size_t(result.m_rowBytes);
        if (bits % 8 == 0)
            std::memcpy(target, source + size_t(left) * size_t(bits / 8), size_t(width) * size_t(bits / 8));
        else
            for (int32_t column = 0; column < width; ++column)
            {
                // Packed pixels of fewer than 8 bits, the leftmost in the top bits.
                const int64_t sourceBit = (left + column) * bits;
                const int64_t targetBit = int64_t(column) * bits;
                const unsigned mask = (1u << bits) - 1;
                const unsigned value = (source[sourceBit / 8] >> (8 - bits - sourceBit % 8)) & mask;
                target[targetBit / 8] |= uint8_t(value << (8 - bits - targetBit % 8));
            }
    }
    if (m_type == KBitmapTypeMono8Bit)
        ClearOutside(result, path, left, top);
    pixelRect = TRect(int32_t(left), int32_t(top), int32_t(right), int32_t(bottom));
    return result;
}

} // namespace Galdrimon
