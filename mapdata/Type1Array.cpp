/*
 * Reads array records of a map file, wraps them as map objects and keeps these in a cache limited
 * by bytes. ReadGeometry checks the sizes in the record before it allocates, decodes the samples
 * into a bitmap or a plain buffer, and gives a usable array its transform. CType1Array presents
 * such data as a CMapObject. TType1ArrayCache holds the objects in a list, latest used first, with
 * an index by id and a running byte total that must change together.
 */
#include "mapdata/Type1Array.h"

#include "base/Result.h"
#include "graphics/Palette.h"
#include "mapdata/Type1MapFile.h"
#include "mapdata/Type1MapFormat.h"

#include <zlib.h>

#include <cstdint>

namespace Galdrimon
{

namespace
{

// Only kind 1 stores differences; kind 3 is deflated but holds plain samples. ReadGeometry refuses
// anything above the last value.
enum : uint32_t
{
    KArrayRaw = 0,
    KArrayDeflatedDifferences = 1,
    KArrayRawWithPalette = 2,
    KArrayDeflatedWithPalette = 3
};

// Deflate cannot expand data by more than about 1032 to 1: a block that claims more would
// only make the reader allocate for output that cannot come.
constexpr uint64_t KMaxInflationRatio = 1032;

} // namespace

CType1ArrayData::CType1ArrayData(TLayerName layer, std::shared_ptr<CProjection> projection) :
    CType1MapObject(std::move(layer), KRecordTypeArray, std::move(projection))
{
}

void CType1ArrayData::ResetContour()
{
    // The corners go round the box in order, so m_box must be set before this call.
    m_corners[0] = TPoint(m_box.minX, m_box.minY);
    m_corners[1] = TPoint(m_box.minX, m_box.maxY);
    m_corners[2] = TPoint(m_box.maxX, m_box.maxY);
    m_corners[3] = TPoint(m_box.maxX, m_box.minY);
    m_contour = TSimpleContourData(m_corners, 4, true);
}

void CType1ArrayData::ReadGeometry(TType1Reader& reader)
{
    const uint32_t kind = reader.ReadUint32();
    uint32_t size = reader.ReadUint32();
    if (kind > KArrayDeflatedWithPalette)
        throw TResult(KErrorUnimplemented);
    m_box = reader.Record().box;
    ResetContour();
    // A stored value above 2^31 - 1 turns negative here and is refused below.
    const int32_t cellBytes = int32_t(reader.ReadUint32());
    const int32_t width = int32_t(reader.ReadUint32());
    const int32_t height = int32_t(reader.ReadUint32());
    std::shared_ptr<CPalette> palette;
    if (kind == KArrayRawWithPalette || kind == KArrayDeflatedWithPalette)
    {
        const uint32_t index = reader.ReadUint32();
        // The size includes the 4 bytes of the palette index, so a smaller one would wrap round at
        // the subtraction.
        if (index >= reader.Palettes().size() || size < 4)
            throw TResult(KErrorCorrupt);
        palette = reader.Palettes()[index];
        size -= 4;
    }
    if (cellBytes < 1 || width < 0 || height < 0)
        throw TResult(KErrorCorrupt);
    // At most 2^31 x 2^31 x 2^31: the product is formed only when it fits 64 bits.
    const uint64_t rowBytes = uint64_t(cellBytes) * uint64_t(width);
    if (height != 0 && rowBytes > UINT64_MAX / uint64_t(height))
        throw TResult(KErrorCorrupt);
    const uint64_t sampleBytes = rowBytes * uint64_t(height);
    const bool deflated = kind == KArrayDeflatedDifferences || kind == KArrayDeflatedWithPalette;
    // Raw samples must fill the array exactly, with or without a palette: the bitmap reads
    // S x W x H bytes whatever the record holds.
    if (!deflated && size != sampleBytes)
        throw TResult(KErrorCorrupt);
    // Checked against the rest of the record before a buffer of this size is allocated.
    if (int64_t(size) > reader.Record().end - reader.Position())
        throw TResult(KErrorIo);
    // Ten deflated bytes, for example, may claim at most 10384 sample bytes.
    if (deflated && sampleBytes > uint64_t(size) * KMaxInflationRatio + 64)
        throw TResult(KErrorCorrupt);

    // A usable array decodes straight into the bitmap it publishes; any other keeps its
    // samples in a plain buffer. A row the bitmap cannot describe (over 2^31 - 1 bytes)
    // makes the array unusable rather than failing it.
    const bool usable = (cellBytes == 1 || cellBytes == 2) && width >= 1 && height >= 1 && rowBytes <= INT32_MAX &&
                        m_box.maxX > m_box.minX && m_box.maxY > m_box.minY;
    uint8_t* samples;
    if (usable)
    {
        // Two-byte cells give a 16-bit bitmap even when the record names a palette.
        const uint32_t type =
            cellBytes == 2 ? KBitmapTypeMono16Bit : palette ? KBitmapTypePalette8Bit : KBitmapTypeMono8Bit;
        m_samples = CBitmap(type, width, height, int32_t(rowBytes), palette);
        samples = m_samples.Pixels();
    }
    else
    {
        m_unpublished.resize(size_t(sampleBytes));
        samples = m_unpublished.data();
    }
    size_t copied = 0;
    if (deflated)
    {
        std::vector<uint8_t> data(size);
        reader.Read(data.data(), size, copied);
        if (copied != size)
            throw TResult(KErrorIo);
        // uncompress takes the room in the buffer through produced and returns the length written
        // there. Output that is too long fails its status, and output that is too short fails the
        // comparison below.
        uLongf produced = uLongf(sampleBytes);
        const int status = uncompress(samples, &produced, data.data(), uLong(size));
        if (status == Z_MEM_ERROR)
            throw TResult(KErrorNoMemory);
        if (status != Z_OK || produced != sampleBytes)
            throw TResult(KErrorCorrupt);
        if (kind == KArrayDeflatedDifferences)
        {
            // The sum runs on over row ends and wraps modulo 256: stored bytes 5, 3, 254 become 5,
            // 8, 6. Two-byte samples are summed byte by byte as well.
            uint8_t sum = 0;
            for (uint64_t i = 0; i < sampleBytes; i++)
                samples[i] = sum = uint8_t(sum + samples[i]);
        }
    }
    else
    {
        reader.Read(samples, size, copied);
        if (copied != size)
            throw TResult(KErrorIo);
    }
    m_sampleBytes = sampleBytes;
    // An array that is not usable still counts its bytes, but gets no transform and is not marked
    // as published.
    if (!usable)
        return;
    m_published = true;
    // Maps sample positions to map units: a box 1000 wide with 10 columns gives 100 for each. The
    // conversion to double comes before the subtraction, which could overflow in 32 bits.
    m_transform = TTransform((double(m_box.maxX) - m_box.minX) / width, 0, 0, (double(m_box.maxY) - m_box.minY) / height,
                             m_box.minX, m_box.minY);
}

// The base class is initialised first, so it reads from data before the pointer is moved into
// m_data.
CType1Array::CType1Array(std::shared_ptr<CType1ArrayData> data) :
    CMapObject(data->LayerName(), KRecordTypeArray, data->Id(), data->ExtraValue()), m_data(std::move(data))
{
    SetIntegerAttribute(m_data->IntegerAttribute());
}

std::unique_ptr<CMapObject> CType1Array::Copy(TResult& result) const
{
    result = TResult(0);
    return std::make_unique<CType1Array>(*this);
}

const CType1Array* TType1ArrayCache::Find(uint64_t id)
{
    const auto it = m_index.find(id);
    if (it == m_index.end())
        return nullptr;
    // Moving the entry to the front by splice keeps its iterator valid, so the index needs no
    // change. The cache still owns the returned object, and the pointer ends with its entry.
    m_arrays.splice(m_arrays.begin(), m_arrays, it->second);
    return m_arrays.front().get();
}

void TType1ArrayCache::Insert(std::unique_ptr<CType1Array> array)
{
    const uint64_t id = array->Id();
    if (const auto old = m_index.find(id); old != m_index.end())
    {
        // An entry with the same id is replaced. Its bytes are subtracted while it still exists,
        // and they must be the number added at its insertion, or the total drifts.
        m_total -= (*old->second)->Data()->CacheBytes();
        m_arrays.erase(old->second);
        m_index.erase(old);
    }
    // Trimming comes before the new array is added, so an array cannot evict itself. The total may
    // then pass the limit until the next trim: with a limit of 100, adding 50 to 90 leaves 140.
    Trim();
    m_total += array->Data()->CacheBytes();
    m_arrays.push_front(std::move(array));
    m_index[id] = m_arrays.begin();
}

void TType1ArrayCache::Trim()
{
    while (m_total > m_limit && !m_arrays.empty())
    {
        // last refers into the list, so its size and id are read before pop_back destroys it.
        const CType1Array& last = *m_arrays.back();
        m_total -= last.Data()->CacheBytes();
        m_index.erase(last.Id());
        m_arrays.pop_back();
    }
}

void TType1ArrayCache::Clear()
{
    m_arrays.clear();
    m_index.clear();
    m_total = 0;
}

} // namespace Galdrimon
