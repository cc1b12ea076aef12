// The serial form of a bitmap (see Bitmap.h), as stored by the serialized memory database.
#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/Result.h"
#include "graphics/Bitmap.h"
#include "graphics/BitmapBuilder.h"
#include "graphics/Palette.h"

#include <algorithm>
#include <new>

namespace Galdrimon
{

namespace
{

// Pixel bytes are read in pieces of this size, so that a header announcing more than the
// data holds costs no more memory than the data.
constexpr size_t KReadPiece = size_t(1) << 20;

uint32_t ReadHeaderValue(TDataInputStream& stream)
{
    const uint64_t value = stream.ReadUint64Varint();
    if (value > uint64_t(INT32_MAX))
        throw TResult(KErrorCorrupt);
    return uint32_t(value);
}

// The most row bytes a row of the width may take: the packed row padded to a multiple of 4.
int64_t MaxSerialRowBytes(uint32_t type, int64_t width)
{
    return (PackedRowBytes(type, width) + 3) / 4 * 4;
}

CBitmap ReadSerial(TDataInputStream& stream)
{
    const uint32_t type = ReadHeaderValue(stream);
    const uint32_t width = ReadHeaderValue(stream);
    const uint32_t height = ReadHeaderValue(stream);
    const uint32_t rowBytes = ReadHeaderValue(stream);
    if (!IsKnownBitmapType(type) || int64_t(rowBytes) < PackedRowBytes(type, width) ||
        int64_t(rowBytes) > MaxSerialRowBytes(type, width))
        throw TResult(KErrorCorrupt);
    // Sizes beyond the limits are refused before anything is allocated or read; the side
    // limit also holds for a bitmap without pixels, which costs nothing to read but whose
    // border or blur would be as large as its sides.
    const uint64_t size = uint64_t(rowBytes) * height;
    if (width > KMaxSerialBitmapSide || height > KMaxSerialBitmapSide ||
        int64_t(width) * int64_t(height) > KMaxBitmapPixels || size > uint64_t(KMaxBitmapBytes))
        throw TResult(KErrorCorrupt);
    std::vector<uint8_t> storage;
    while (storage.size() < size)
    {
        const size_t piece = size_t(std::min<uint64_t>(KReadPiece, size - storage.size()));
        const size_t start = storage.size();
        storage.resize(start + piece);
        size_t copied = 0;
        stream.Read(storage.data() + start, piece, copied);
        if (copied < piece)
            throw TResult(KErrorCorrupt);
    }
    const uint64_t colorCount = stream.ReadUint64Varint();
    std::shared_ptr<CPalette> palette;
    if (colorCount > 0)
    {
        // The palette grows as its colours arrive: a false count costs no more than the data.
        std::vector<TColor> colors;
        colors.reserve(size_t(std::min<uint64_t>(colorCount, 256)));
        for (uint64_t i = 0; i < colorCount; i++)
            colors.push_back(TColor(stream.ReadUint32()));
        palette = CPalette::CreateShared(std::move(colors));
    }
    return TBitmapBuilder::Make(type, int32_t(width), int32_t(height), int32_t(rowBytes), std::move(palette), std::move(storage));
}

} // namespace

CBitmap CBitmap::ReadFromDataStream(TResult& result, TDataInputStream& stream)
{
    result = TResult();
    try
    {
        return ReadSerial(stream);
    }
    catch (const TResult& error)
    {
        // Data that ends early is a short bitmap.
        result = error.Code() == KErrorEndOfData ? TResult(KErrorCorrupt) : error;
    }
    catch (const std::bad_alloc&)
    {
        result = TResult(KErrorNoMemory);
    }
    catch (...)
    {
        result = TResult(KErrorGeneral);
    }
    return CBitmap();
}

TResult CBitmap::Write(TDataOutputStream& stream) const
{
    return CatchResult([&] {
        stream.WriteUint64Varint(m_type);
        stream.WriteUint64Varint(uint32_t(m_width));
        stream.WriteUint64Varint(uint32_t(m_height));
        // Padding beyond what the reader accepts is left out (it holds no pixels).
        const int64_t rowBytes = std::min<int64_t>(m_rowBytes, MaxSerialRowBytes(m_type, m_width));
        stream.WriteUint64Varint(uint64_t(rowBytes));
        if (!m_storage.empty() && rowBytes == m_rowBytes)
            stream.Write(m_storage.data(), size_t(m_rowBytes) * size_t(m_height));
        else if (!m_storage.empty())
            for (int32_t y = 0; y < m_height; y++)
                stream.Write(Row(y), size_t(rowBytes));
        const size_t count = m_palette ? m_palette->Size() : 0;
        stream.WriteUint64Varint(count);
        for (size_t i = 0; i < count; i++)
            stream.WriteUint32(m_palette->Colors()[i].value);
    });
}

} // namespace Galdrimon
