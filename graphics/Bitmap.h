// CBitmap: the raster image type. Graphics contexts draw into bitmaps, icons and patterns
// are bitmaps, images read from PNG and JPEG files become bitmaps, and raster map objects
// (terrain heights, imported images) carry one.
//
// A bitmap is a plain value that owns its pixel bytes: rows run top to bottom, pixels left
// to right; row y starts at Pixels() + y * RowBytes(). Padding bytes at the end of a row
// belong to the storage and are copied with it. An optional colour palette is shared
// between a bitmap and its copies.
//
// Serial form (Write, ReadFromDataStream): the type, width, height and row bytes as
// unsigned varints; row bytes x height pixel bytes as held; the palette size as a varint
// (0 without a palette) and that many 32-bit colours in the stream's byte order. Rows are
// padded to at most a multiple of 4 bytes: row bytes beyond that are refused by the reader,
// and the writer leaves out the padding beyond it.
//
// Size limits: a bitmap holds at most KMaxBitmapPixels pixels and KMaxBitmapBytes pixel
// bytes; making a larger one (the constructor and every operation that makes a bitmap)
// throws TResult 17. The serial reader also refuses sides beyond KMaxSerialBitmapSide, so
// that a few bytes announcing a bitmap without pixels but with one huge side cannot make
// the operations (borders, blurring) allocate and loop over gigabytes.
#pragma once

#include "graphics/Color.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class MPath;
struct TRect;
class CPalette;
class CBitmap;
class TDataInputStream;
class TDataOutputStream;
class MInputStream;
class MOutputStream;
class TResult;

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
    // Four bytes: alpha, blue, green, red. Drawn bitmaps hold premultiplied colours.
    KBitmapTypeColor32Bit = KBitmapColorFlag | 32,
    // One palette index byte.
    KBitmapTypePalette8Bit = KBitmapPaletteFlag | 8
};

// True for the seven type codes above.
bool IsKnownBitmapType(uint32_t type);

// The largest bitmap: 2^30 pixels (32,768 by 32,768) and 2^31 - 1 pixel bytes. PNG and JPEG
// images beyond it are refused by their headers with TResult 17, before they are decoded.
constexpr int64_t KMaxBitmapPixels = int64_t(1) << 30;
constexpr int64_t KMaxBitmapBytes = INT32_MAX;
// The longest side the serial reader accepts.
constexpr int64_t KMaxSerialBitmapSide = int64_t(1) << 20;

// Reads pixel (x mod width, y mod height) of a bitmap as a TColor; the coordinates wrap,
// so a reader tiles the bitmap endlessly.
using TPixelReader = void (*)(TColor& color, const CBitmap& bitmap, uint32_t x, uint32_t y);

// The pixel bytes of a bitmap. New storage is taken zeroed from the allocator (calloc), so a
// large bitmap gets pages the system has already cleared and touches none of them until
// they are drawn: a view whose pixels are drawn only in part (a tile inside its label
// margin, a label buffer where no label came) costs no page faults for the rest. Storage
// filled elsewhere (image readers) is adopted as it is.
class TPixelStorage
{
public:
    TPixelStorage() = default;
    // size zero bytes; throws std::bad_alloc when they cannot be had.
    static TPixelStorage Zeroed(size_t size);
    explicit TPixelStorage(std::vector<uint8_t>&& bytes);
    TPixelStorage(const TPixelStorage& other);
    TPixelStorage& operator=(const TPixelStorage& other);
    TPixelStorage(TPixelStorage&& other) noexcept;
    TPixelStorage& operator=(TPixelStorage&& other) noexcept;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    uint8_t* begin() { return m_data; }
    uint8_t* end() { return m_data + m_size; }
    void clear() { *this = TPixelStorage(); }

private:
    struct TFree
    {
        void operator()(uint8_t* p) const;
    };
    // The bytes are in one of the two.
    std::unique_ptr<uint8_t, TFree> m_block;
    std::vector<uint8_t> m_adopted;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

class CBitmap
{
public:
    // An empty 8-bit grey bitmap of 0 by 0 pixels without a palette and without storage.
    CBitmap() = default;
    // A bitmap of zero bytes. The row bytes are raised to (width x bits + 7) / 8 when
    // smaller; a negative width or height counts as 0. Throws TResult 17 beyond the size
    // limits (KMaxBitmapPixels, KMaxBitmapBytes) and std::bad_alloc (code 2) when the
    // storage cannot be had.
    CBitmap(uint32_t type, int32_t width, int32_t height, int32_t rowBytes = 0,
            std::shared_ptr<CPalette> palette = nullptr);
    CBitmap(const CBitmap& other) = default;
    CBitmap& operator=(const CBitmap& other) = default;
    // Takes over the storage, type, size, row bytes and palette; the source keeps its type
    // and palette and is left with no pixels and width, height and row bytes 0.
    CBitmap(CBitmap&& other) noexcept;
    CBitmap& operator=(CBitmap&& other) noexcept;

    // --- Images ---

    // Decodes a PNG or JPEG image. Throws 11 for any other data, 36 when a PNG image cannot
    // be read, 37 for a JPEG image, 7 for an image kind that has no bitmap type, 17 for an
    // image of more than KMaxBitmapPixels pixels (by its header, before any pixel is decoded).
    static CBitmap ReadFromStream(MInputStream& stream);
    static CBitmap ReadPng(TDataInputStream& stream);
    static CBitmap ReadJpeg(MInputStream& stream);
    // The width and height that the header of a PNG or JPEG image gives, without decoding
    // its pixels; the stream is read from its start and left at no particular position.
    // Throws as ReadFromStream does for data that is no image or whose header is broken.
    static void ReadImageSize(MInputStream& stream, uint32_t& width, uint32_t& height);
    // Writes a 32-bit colour bitmap as an RGBA PNG image with straight colours, or, with
    // palette set, a 32-bit colour bitmap (palettized first) or a palette bitmap as an
    // indexed image. Premultiplied colours are divided by their alpha so that reading the
    // image back gives the same pixels. result: 0, 7 for any other kind of bitmap, 55 when
    // the encoder or the output stream fails.
    void WritePng(TResult& result, MOutputStream& stream, bool palette) const;

    // --- Serial form ---

    // Reads the serial form. On failure result receives the code (10 for a header that is
    // not a bitmap's, or data shorter than announced; 2 when memory runs out) and the
    // result is the empty bitmap.
    static CBitmap ReadFromDataStream(TResult& result, TDataInputStream& stream);
    // Writes the serial form. Returns 0, the code of a thrown TResult, 2 when memory runs
    // out, 1 for any other failure.
    TResult Write(TDataOutputStream& stream) const;

    // --- Pixels ---

    // The reader for the bitmap's type; for a bitmap without pixels or of an unknown type,
    // a reader that always gives 0.
    TPixelReader GetPixelReader() const;
    // The colour of one pixel through the pixel reader (coordinates wrap).
    TColor PixelColor(uint32_t x, uint32_t y) const;

    // --- Operations (the source is left unchanged) ---

    // Blurs an 8-bit bitmap without a palette (others are copied): the result is enlarged
    // by the kernel's half-width on every side, and callers place it that far up and to
    // the left. The smooth kernel reaches at most 4 pixels, the box kernel 32; values
    // strictly between 0 and 255 are then strengthened six-fold.
    CBitmap Blur(bool smooth, double radius) const;
    // The part of the bitmap that a path covers, the path in 1/64 pixel. For an 8-bit
    // bitmap the pixels that the path covers by half or more keep their value, all others
    // become 0, and the result is trimmed to the non-zero bytes; for other types the result
    // is the pixels within the path's bounds rounded outward. pixelRect receives the
    // result's position in the source; both are empty when the path misses the bitmap.
    CBitmap ClipToPath(const MPath& path, TRect& pixelRect) const;
    // The pixels inside a rectangle (cut to the bitmap); empty for an empty rectangle.
    CBitmap Crop(const TRect& rect) const;
    // The smallest part holding every non-zero byte, trimming only the sides asked for.
    // rect receives its position; an all-zero bitmap gives the empty bitmap and a zero
    // rectangle.
    CBitmap Trim(TRect& rect, bool left, bool right, bool top, bool bottom) const;
    // The bitmap enlarged by n pixels of zero on every side (negative n counts as 0).
    CBitmap AddBorder(int32_t n) const;
    // A palette bitmap as a 32-bit colour bitmap of its palette entries (others are
    // copied); an index beyond the palette gives 0.
    CBitmap ExpandPalette() const;
    // A 32-bit colour bitmap reduced to a palette bitmap (others are copied). Entry 0 is
    // transparent and taken by every pixel of alpha 0. Up to 255 other colours are kept
    // exactly, in order of first appearance; more are reduced by an octree.
    CBitmap Palettize() const;
    // Fills a path (1/64 pixel) into an 8-bit bitmap in the colour's grey level, at full
    // strength whatever the colour's alpha, blending by coverage. Throws 15 for any other
    // type. Uses a rasteriser of its own, so it may run beside other drawing.
    TResult FillPathGrey(const MPath& path, TColor color);

    uint32_t Type() const { return m_type; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t RowBytes() const { return m_rowBytes; }
    // 8 for 8-bit samples, 16 for 16-bit, and so on.
    int32_t BitsPerPixel() const { return int32_t(m_type & 0x3F); }
    // Bytes per pixel of a byte-aligned type; 0 for 1-bit bitmaps.
    int32_t BytesPerPixel() const { return int32_t((m_type >> 3) & 7); }
    bool IsEmpty() const { return m_width <= 0 || m_height <= 0 || m_storage.empty(); }
    // The first byte of the top row; null for a bitmap without storage.
    uint8_t* Pixels() { return m_storage.empty() ? nullptr : m_storage.data(); }
    const uint8_t* Pixels() const { return m_storage.empty() ? nullptr : m_storage.data(); }
    uint8_t* Row(int32_t y) { return m_storage.data() + size_t(y) * size_t(m_rowBytes); }
    const uint8_t* Row(int32_t y) const { return m_storage.data() + size_t(y) * size_t(m_rowBytes); }
    const std::shared_ptr<CPalette>& Palette() const { return m_palette; }
    void SetPalette(std::shared_ptr<CPalette> palette) { m_palette = std::move(palette); }

private:
    // The size in a JPEG header (for ReadImageSize).
    static void ReadJpegSize(MInputStream& stream, uint32_t& width, uint32_t& height);

    std::shared_ptr<CPalette> m_palette;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_rowBytes = 0;
    uint32_t m_type = KBitmapTypeMono8Bit;
    TPixelStorage m_storage;

    friend struct TBitmapBuilder;
};

} // namespace Galdrimon
