// Building a bitmap around storage that was filled elsewhere (decoders and readers that
// grow the pixel bytes as they arrive instead of allocating what a header announces).
#pragma once

#include "graphics/Bitmap.h"

namespace Galdrimon
{

struct TBitmapBuilder
{
    // storage must hold rowBytes x height bytes; rowBytes must be at least the packed row.
    static CBitmap Make(uint32_t type, int32_t width, int32_t height, int32_t rowBytes, std::shared_ptr<CPalette> palette,
                        std::vector<uint8_t>&& storage)
    {
        CBitmap bitmap;
        bitmap.m_type = type;
        bitmap.m_width = width;
        bitmap.m_height = height;
        bitmap.m_rowBytes = rowBytes;
        bitmap.m_palette = std::move(palette);
        bitmap.m_storage = TPixelStorage(std::move(storage));
        return bitmap;
    }
};

// The packed row size (width x bits + 7) / 8 of a type, in 64 bits.
inline int64_t PackedRowBytes(uint32_t type, int64_t width)
{
    return (width * int64_t(type & 0x3F) + 7) / 8;
}

} // namespace Galdrimon
