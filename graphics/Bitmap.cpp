/*
 * Holds pixel memory and reads single pixels from it as colours. TPixelStorage owns its bytes
 * either as a zeroed or copied heap block or as an adopted vector, and m_data points into
 * whichever is in use. CBitmap checks its dimensions before it allocates such storage. For
 * reading, GetPixelReader picks one function for the bitmap's type, and that function wraps the
 * coordinates, finds the row and decodes the pixel.
 */
#include "graphics/Bitmap.h"

#include "base/Result.h"
#include "graphics/BitmapBuilder.h"
#include "graphics/Palette.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace Galdrimon
{

void TPixelStorage::TFree::operator()(uint8_t* p) const
{
    // The blocks come from calloc and malloc, so they must go back through free, not delete.
    std::free(p);
}

TPixelStorage TPixelStorage::Zeroed(size_t size)
{
    TPixelStorage storage;
    // calloc may return null for size 0, which would look like a failed allocation below.
    if (size == 0)
        return storage;
    storage.m_block.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
    if (!storage.m_block)
        throw std::bad_alloc();
    storage.m_data = storage.m_block.get();
    storage.m_size = size;
    return storage;
}

// m_data is taken from the vector after the move, so m_adopted must be declared before m_data in
// the class.
TPixelStorage::TPixelStorage(std::vector<uint8_t>&& bytes) :
    m_adopted(std::move(bytes)), m_data(m_adopted.empty() ? nullptr : m_adopted.data()), m_size(m_adopted.size())
{
}

TPixelStorage::TPixelStorage(const TPixelStorage& other)
{
    if (other.m_size == 0)
        return;
    // The copy goes into a block of its own even when the source holds an adopted vector. The
    // memory is overwritten at once, so it needs no zeroing.
    m_block.reset(static_cast<uint8_t*>(std::malloc(other.m_size)));
    if (!m_block)
        throw std::bad_alloc();
    std::memcpy(m_block.get(), other.m_data, other.m_size);
    m_data = m_block.get();
    m_size = other.m_size;
}

TPixelStorage& TPixelStorage::operator=(const TPixelStorage& other)
{
    // The copy is made before anything is released, so a failed allocation leaves this storage
    // unchanged.
    if (this != &other)
        *this = TPixelStorage(other);
    return *this;
}

TPixelStorage::TPixelStorage(TPixelStorage&& other) noexcept :
    m_block(std::move(other.m_block)), m_adopted(std::move(other.m_adopted)),
    m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
    // Keeps the source's vector empty, in step with its null pointer and zero size.
    other.m_adopted.clear();
}

TPixelStorage& TPixelStorage::operator=(TPixelStorage&& other) noexcept
{
    // Without this test, moving an object to itself would clear its own adopted bytes.
    if (this != &other)
    {
        m_block = std::move(other.m_block);
        m_adopted = std::move(other.m_adopted);
        other.m_adopted.clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

bool IsKnownBitmapType(uint32_t type)
{
    // A type added here also needs a case in GetPixelReader, or its pixels read as TColor(0).
    switch (type)
    {
    case KBitmapTypeMono1Bit:
    case KBitmapTypeMono8Bit:
    case KBitmapTypeMono16Bit:
    case KBitmapTypeColor16Bit:
    case KBitmapTypeColor24Bit:
    case KBitmapTypeColor32Bit:
    case KBitmapTypePalette8Bit:
        return true;
    default:
        return false;
    }
}

CBitmap::CBitmap(uint32_t type, int32_t width, int32_t height, int32_t rowBytes, std::shared_ptr<CPalette> palette) :
    m_palette(std::move(palette)), m_width(width > 0 ? width : 0), m_height(height > 0 ? height : 0), m_type(type)
{
    // rowBytes can only widen the rows: anything below the packed size, 0 or negative included, is
    // raised to it.
    const int64_t minimumRowBytes = PackedRowBytes(type, m_width);
    int64_t row = rowBytes > minimumRowBytes ? rowBytes : minimumRowBytes;
    // The products are formed in 64 bits, and row is held to INT32_MAX before it is multiplied, so
    // the checks themselves cannot overflow.
    if (int64_t(m_width) * m_height > KMaxBitmapPixels || row > INT32_MAX || row * m_height > KMaxBitmapBytes)
        throw TResult(KErrorOverflow);
    m_rowBytes = int32_t(row);
    m_storage = TPixelStorage::Zeroed(size_t(row) * size_t(m_height));
}

// The source becomes 0 by 0 but keeps its type and its share of the palette, which is copied
// rather than moved.
CBitmap::CBitmap(CBitmap&& other) noexcept :
    m_palette(other.m_palette), m_width(std::exchange(other.m_width, 0)), m_height(std::exchange(other.m_height, 0)),
    m_rowBytes(std::exchange(other.m_rowBytes, 0)), m_type(other.m_type), m_storage(std::move(other.m_storage))
{
    other.m_storage.clear();
}

CBitmap& CBitmap::operator=(CBitmap&& other) noexcept
{
    if (this != &other)
    {
        m_palette = other.m_palette;
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_rowBytes = std::exchange(other.m_rowBytes, 0);
        m_type = other.m_type;
        m_storage = std::move(other.m_storage);
        other.m_storage.clear();
    }
    return *this;
}

// ---------------------------------------------------------------------------------------
// Pixel readers: one small function per type, chosen once.

namespace
{

inline const uint8_t* PixelRow(const CBitmap& bitmap, uint32_t y)
{
    // Wrapping makes the bitmap repeat in both directions. The height must not be 0 here, which is
    // why GetPixelReader tests for an empty bitmap first.
    return bitmap.Row(int32_t(y % uint32_t(bitmap.Height())));
}

inline uint32_t WrapX(const CBitmap& bitmap, uint32_t x)
{
    return x % uint32_t(bitmap.Width());
}

void ReadNothing(TColor& color, const CBitmap&, uint32_t, uint32_t)
{
    color = TColor(0);
}

void ReadMono1(TColor& color, const CBitmap& bitmap, uint32_t x, uint32_t y)
{
    x = WrapX(bitmap, x);
    const uint8_t byte = PixelRow(bitmap, y)[x >> 3];
    // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
    color = TColor((byte >> (7 - (x & 7))) & 1 ? 0xFF000000 : 0);
}

void ReadMono8(TColor& color, const CBitmap& bitmap, uint32_t x, uint32_t y)
{
    color = TColor(uint32_t(PixelRow(bitmap, y)[WrapX(bitmap, x)]) << 24);
}

void ReadMono16(TColor& color, const CBitmap& bitmap, uint32_t x, uint32_t y)
{
    const uint8_t* p = PixelRow(bitmap, y) + 2 * WrapX(bitmap, x);
    const uint32_t level = uint32_t(p[0]) << 8 | p[1];
    // The high byte comes first, unlike in ReadColor16. Since 65535 / 257 = 255, the full 16-bit
    // range maps onto 0 to 255.
    color = TColor((level / 257) << 24);
}

void ReadColor16(TColor& color, const CBitmap& bitmap, uint32_t x, uint32_t y)
{
    const uint8_t* p = PixelRow(bitmap, y) + 2 * WrapX(bitmap, x);
    const uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    const uint32_t r = word >> 11, g = (word >> 5) & 63, b = word & 31;
    // The top bits are repeated below so that full intensity stays full: 31 becomes 248 | 7 = 255,
    // and 16 becomes 128 | 4 = 132.
    color = TColor::FromRgba(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2);
}

void ReadColor24(TColor& color, const CBitmap& bitmap, uint32_t x, uint32_t y)
{
    const uint8_t* p = PixelRow(bitmap, y) + 3 * WrapX(bitmap, x);
    // The bytes lie in the order blue, green, red.
    color = TColor::FromRgba(p[2], p[1], p[0]);
}

void ReadColor32(TColor& color, const CBitmap& bitmap, uint32_t x, uint32_t y)
{
    const uint8_t* p = PixelRow(bitmap, y) + 4 * WrapX(bitmap, x);
    // The fourth component comes first in memory, followed by blue, green and red.
    color = TColor::FromRgba(p[3], p[2], p[1], p[0]);
}

void ReadPalette8(TColor& color, const CBitmap& bitmap, uint32_t x, uint32_t y)
{
    const uint8_t index = PixelRow(bitmap, y)[WrapX(bitmap, x)];
    const CPalette* palette = bitmap.Palette().get();
    // A missing palette or an index past its end gives TColor(0) instead of reading outside the
    // table.
    color = palette && index < palette->Size() ? palette->Colors()[index] : TColor(0);
}

} // namespace

TPixelReader CBitmap::GetPixelReader() const
{
    // Must come before the choice by type, because the other readers take remainders by the width
    // and height.
    if (IsEmpty())
        return ReadNothing;
    switch (m_type)
    {
    case KBitmapTypeMono1Bit:
        return ReadMono1;
    case KBitmapTypeMono8Bit:
        return ReadMono8;
    case KBitmapTypeMono16Bit:
        return ReadMono16;
    case KBitmapTypeColor16Bit:
        return ReadColor16;
    case KBitmapTypeColor24Bit:
        return ReadColor24;
    case KBitmapTypeColor32Bit:
        return ReadColor32;
    case KBitmapTypePalette8Bit:
        return ReadPalette8;
    default:
        return ReadNothing;
    }
}

TColor CBitmap::PixelColor(uint32_t x, uint32_t y) const
{
    TColor color;
    // The reader is chosen anew on each call; a loop over many pixels can fetch it once and reuse
    // it.
    GetPixelReader()(color, *this, x, y);
    return color;
}

} // namespace Galdrimon
