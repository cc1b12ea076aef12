// fuzz-library: graphics
// Decodes hostile bytes as a PNG or JPEG image. The first byte chooses the chunk size in
// which the source hands them out (1 to 7 bytes, or all at once). A failure must be a
// result code; a decoded bitmap must be consistent, readable pixel by pixel, and written
// as PNG when it is a colour or palette bitmap.
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "graphics/Bitmap.h"
#include "graphics/Palette.h"

#include "ChunkedInputStream.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t chunk = data[0] % 8;
    std::vector<uint8_t> bytes(data + 1, data + size);
    Test::TChunkedInputStream stream(bytes, {chunk ? chunk : bytes.size() + 1});
    CBitmap bitmap;
    try
    {
        bitmap = CBitmap::ReadFromStream(stream);
    }
    catch (const TResult&)
    {
        return 0;
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    if (!IsKnownBitmapType(bitmap.Type()) || bitmap.RowBytes() < (int64_t(bitmap.Width()) * bitmap.BitsPerPixel() + 7) / 8)
        std::abort();
    if (bitmap.Width() > 0 && bitmap.Height() > 0 && !bitmap.Pixels())
        std::abort();
    const uint32_t w = uint32_t(bitmap.Width()), h = uint32_t(bitmap.Height());
    const uint32_t points[][2] = {{0, 0}, {w - 1, h - 1}, {w, h}, {w / 2, h / 3}};
    for (const auto& p : points)
        bitmap.PixelColor(p[0], p[1]);
    if (int64_t(w) * h <= 4096 && (bitmap.Type() == KBitmapTypeColor32Bit || bitmap.Type() == KBitmapTypePalette8Bit))
    {
        CMemoryOutputStream out;
        TResult result;
        bitmap.WritePng(result, out, true);
        if (bitmap.Type() == KBitmapTypeColor32Bit)
            bitmap.WritePng(result, out, false);
    }
    return 0;
}
