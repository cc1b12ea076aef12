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

// The largest pixel block accepted: the row bytes are 32-bit and so is the height.
constexpr uint64_t KMaxSerialPixelBytes = uint64_t(1) << 40;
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

CBitmap ReadSerial(TDataInputStream& stream)
{
    const uint32_t type = ReadHeaderValue(stream);
    const uint32_t width = ReadHeaderValue(stream);
    const uint32_t height = ReadHeaderValue(stream);
    const uint32_t rowBytes = ReadHeaderValue(stream);
    if (!IsKnownBitmapType(type) || int64_t(rowBytes) < PackedRowBytes(type, width))
        throw TResult(KErrorCorrupt);
    const uint64_t size = uint64_t(rowBytes) * height;
    if (size > KMaxSerialPixelBytes || size > SIZE_MAX)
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
        stream.WriteUint64Varint(uint32_t(m_rowBytes));
        if (!m_storage.empty())
            stream.Write(m_storage.data(), size_t(m_rowBytes) * size_t(m_height));
        const size_t count = m_palette ? m_palette->Size() : 0;
        stream.WriteUint64Varint(count);
        for (size_t i = 0; i < count; i++)
            stream.WriteUint32(m_palette->Colors()[i].value);
    });
}

} // namespace Galdrimon
