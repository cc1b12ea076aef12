// CBitmap::ClipToPath: the part of a bitmap that a path covers, for clipping raster map
// objects to a search region.
#include "geometry/Path.h"
#include "graphics/Bitmap.h"

#include <algorithm>

namespace Galdrimon
{

CBitmap CBitmap::ClipToPath(const MPath& path, TRect& pixelRect) const
{
    pixelRect = TRect();
    const TRect bounds = path.Bounds();
    if (path.IsEmpty() || bounds.minX > bounds.maxX)
        return CBitmap();
    if (m_type != KBitmapTypeMono8Bit)
    {
        // Only the bounds count: rounded outward to whole pixels and cut to the bitmap.
        TRect rect(int32_t((int64_t(bounds.minX) - 63) >> 6), int32_t((int64_t(bounds.minY) - 63) >> 6),
                   int32_t((int64_t(bounds.maxX) + 63) >> 6), int32_t((int64_t(bounds.maxY) + 63) >> 6));
        rect.Intersection(TRect(0, 0, m_width, m_height));
        if (rect.IsEmpty())
            return CBitmap();
        pixelRect = rect;
        return Crop(rect);
    }
    const int64_t limitX = int64_t(m_width) * 64, limitY = int64_t(m_height) * 64;
    if (std::max<int64_t>(bounds.minX, 0) >= std::min<int64_t>(bounds.maxX, limitX) ||
        std::max<int64_t>(bounds.minY, 0) >= std::min<int64_t>(bounds.maxY, limitY) || IsEmpty())
        return CBitmap();
    // A mask of the path in white: pixels covered by half or more keep their value.
    CBitmap mask(m_type, m_width, m_height, m_rowBytes, m_palette);
    mask.FillPathGrey(path, TColor(0xFFFFFFFF));
    for (int32_t y = 0; y < m_height; y++)
    {
        uint8_t* target = mask.Row(y);
        const uint8_t* source = Row(y);
        for (int32_t x = 0; x < m_rowBytes; x++)
            target[x] = target[x] >= 128 ? source[x] : 0;
    }
    return mask.Trim(pixelRect, true, true, true, true);
}

} // namespace Galdrimon
