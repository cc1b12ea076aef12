// CBitmap: the raster image type. Graphics contexts draw into bitmaps and raster map
// objects (terrain heights, imported images) carry one.
//
// A bitmap is a plain value that owns its pixel bytes: rows run top to bottom, pixels left
// to right; row y starts at Pixels() + y * RowBytes(). Padding bytes at the end of a row
// belong to the storage and are copied with it. An optional colour palette is shared
// between a bitmap and its copies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class MPath;
struct TRect;
class CPalette;

// Bitmap type codes: the low 6 bits are the bits per pixel; KBitmapColorFlag marks colour
// pixels and KBitmapPaletteFlag palette indices.
enum : uint32_t
{
    KBitmapColorFlag = 0x40,
    KBitmapPaletteFlag = 0x80,
    // Eight pixels a byte, the leftmost in the top bit.
    KBitmapTypeMono1Bit = 1,
    // One grey level (or coverage) byte a pixel.
    KBitmapTypeMono8Bit = 8,
    // One 16-bit level a pixel, high byte first (terrain heights are stored this way).
    KBitmapTypeMono16Bit = 16,
    // 16-bit words, low byte first: red in bits 11-15, green 5-10, blue 0-4.
    KBitmapTypeColor16Bit = KBitmapColorFlag | 16,
    // Three bytes: blue, green, red.
    KBitmapTypeColor24Bit = KBitmapColorFlag | 24,
    // Four bytes: alpha, blue, green, red.
    KBitmapTypeColor32Bit = KBitmapColorFlag | 32,
    // One palette index byte.
    KBitmapTypePalette8Bit = KBitmapPaletteFlag | 8
};

class CBitmap
{
public:
    // An empty 8-bit grey bitmap of 0 by 0 pixels without a palette and without storage.
    CBitmap() = default;
    // A bitmap of zero bytes. The row bytes are raised to (width x bits + 7) / 8 when
    // smaller; a negative width or height counts as 0. Throws std::bad_alloc (code 2) when
    // the storage cannot be had.
    CBitmap(uint32_t type, int32_t width, int32_t height, int32_t rowBytes = 0,
            std::shared_ptr<CPalette> palette = nullptr);
    CBitmap(const CBitmap& other) = default;
    CBitmap& operator=(const CBitmap& other) = default;
    // Takes over the storage, type, size, row bytes and palette; the source keeps its type
    // and palette and is left with no pixels and width, height and row bytes 0.
    CBitmap(CBitmap&& other) noexcept;
    CBitmap& operator=(CBitmap&& other) noexcept;

    // The part of the bitmap that a path covers, the path given in 1/64-pixel units: the
    // pixels within the path's bounds rounded outwards to whole pixels and cut to the
    // bitmap; for 8-bit grey bitmaps the pixels whose centres lie outside the path
    // (even-odd) are then set to 0. pixelRect receives the pixels kept; when the path misses
    // the bitmap it is empty and so is the result.
    CBitmap ClipToPath(const MPath& path, TRect& pixelRect) const;

    uint32_t Type() const { return m_type; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t RowBytes() const { return m_rowBytes; }
    // 8 for 8-bit samples, 16 for 16-bit, and so on.
    int32_t BitsPerPixel() const { return int32_t(m_type & 0x3F); }
    // The first byte of the top row; null for a bitmap without storage.
    uint8_t* Pixels() { return m_storage.empty() ? nullptr : m_storage.data(); }
    const uint8_t* Pixels() const { return m_storage.empty() ? nullptr : m_storage.data(); }
    const std::shared_ptr<CPalette>& Palette() const { return m_palette; }

private:
    std::shared_ptr<CPalette> m_palette;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_rowBytes = 0;
    uint32_t m_type = KBitmapTypeMono8Bit;
    std::vector<uint8_t> m_storage;
};

} // namespace Galdrimon
