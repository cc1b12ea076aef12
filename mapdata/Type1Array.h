// Array (raster) objects of compiled map files: terrain heights, shadows, land cover and
// images, stored as a block of samples in a type 3 object record.
//
// Array block (big-endian), the geometry part of the record:
//
//   u32    kind: 0 raw samples; 1 zlib-compressed byte differences; 2 raw samples with a
//          palette; 3 zlib-compressed samples with a palette; above 3 is not supported (7)
//   u32    size: the bytes after the three int32 that follow (palette index included)
//   int32  S, bytes per cell (1 or 2 for usable arrays)
//   int32  W, samples per row
//   int32  H, rows
//   u32    palette index (kinds 2 and 3): an index into the map's palette list
//   ...    the samples, row by row from the minimum y upwards, S bytes each
//
// Kind 1 stores each byte as its difference from the byte before (modulo 256). Example: the
// inflated bytes 5, 1, 255 are the samples 5, 6, 5.
//
// CType1ArrayData is the decoded array: the record's fields, its box as a closed rectangle
// contour, the samples and the transform from pixels to map units: pixel (column, row) lies
// at (x0 + column (x1 - x0) / W, y0 + row (y1 - y0) / H). Only an array of 1 or 2 bytes per
// cell with at least one row and column, rows of at most 2^31 - 1 bytes and a box of
// positive size publishes its samples (ArrayData); any other has a rectangle but no samples.
//
// The database keeps decoded arrays in TType1ArrayCache, most recently used first, within a
// byte limit, and hands callers CType1Array objects that share the decoded data.
#pragma once

#include "geometry/Transform.h"
#include "graphics/Bitmap.h"
#include "mapdata/Type1MapObject.h"

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Galdrimon
{

class CPalette;

class CType1ArrayData : public CType1MapObject
{
public:
    CType1ArrayData(TLayerName layer, std::shared_ptr<CProjection> projection);

    size_t ContourCount() const override { return 1; }
    TContour ContourAt(size_t) const override { return m_contour.ContourAt(0); }
    TWritableContour WritableContour(size_t) override { return TWritableContour(m_contour); }
    CBitmap* ArrayData() override { return m_published ? &m_samples : nullptr; }
    TTransform* ArrayTransform() override { return &m_transform; }
    using CMapObject::ArrayData;
    using CMapObject::ArrayTransform;

    // Decodes the array block at the reader's position; the record's box (in the reader's
    // record state) becomes the array's box. Throws 7 for an unknown kind, 10 for a bad
    // palette index, cell size, dimensions or compressed data, 9 when the record holds
    // fewer data bytes than it announces, 2 when inflating runs out of memory.
    void ReadGeometry(TType1Reader& reader) override;

    const TRect& Box() const { return m_box; }
    // Puts the rectangle contour back on the box's corners (a caller may have moved them).
    void ResetContour();
    // The bytes the cache counts for the array: its uncompressed samples plus 320.
    uint64_t CacheBytes() const { return m_sampleBytes + 320; }

private:
    TRect m_box;
    TPoint m_corners[4];
    TSimpleContourData m_contour{m_corners, 4, true};
    // The samples; a bitmap describing them only when published.
    CBitmap m_samples;
    std::vector<uint8_t> m_unpublished;
    bool m_published = false;
    TTransform m_transform;
    uint64_t m_sampleBytes = 0;
};

// The array object handed to callers: its own layer, identifier, integer attribute and extra
// value, and everything else from the decoded data it shares. A copy shares it too.
class CType1Array : public CMapObject
{
public:
    explicit CType1Array(std::shared_ptr<CType1ArrayData> data);
    CType1Array(const CType1Array&) = default;

    size_t ContourCount() const override { return 1; }
    TContour ContourAt(size_t index) const override { return m_data->ContourAt(index); }
    bool SupportsCurves() const override { return false; }
    std::unique_ptr<CMapObject> Copy(TResult& result) const override;
    TText StringAttributes() const override { return m_data->StringAttributes(); }
    TText Label() const override { return m_data->Label(); }
    TWritableContour WritableContour(size_t index) override { return m_data->WritableContour(index); }
    CBitmap* ArrayData() override { return m_data->ArrayData(); }
    TTransform* ArrayTransform() override { return m_data->ArrayTransform(); }
    std::shared_ptr<CProjection> Projection() const override { return m_data->Projection(); }
    using CMapObject::ArrayData;
    using CMapObject::ArrayTransform;

    const std::shared_ptr<CType1ArrayData>& Data() const { return m_data; }

private:
    std::shared_ptr<CType1ArrayData> m_data;
};

// Decoded arrays by record position, most recently used first, within a byte limit.
class TType1ArrayCache
{
public:
    static constexpr uint64_t KDefaultLimit = 16777216;

    // The cached array of the record at that position, made the most recently used; null
    // when it is not cached.
    const CType1Array* Find(uint64_t id);
    // Trims the cache to its limit, then puts the array in front. The total may exceed the
    // limit by the newest array until the next insertion or change of limit.
    void Insert(std::unique_ptr<CType1Array> array);
    // Drops least recently used arrays until the total is within the limit.
    void Trim();
    void Clear();
    void SetLimit(uint64_t limit)
    {
        m_limit = limit;
        Trim();
    }
    uint64_t Limit() const { return m_limit; }
    uint64_t Total() const { return m_total; }
    size_t Count() const { return m_arrays.size(); }

private:
    using TList = std::list<std::unique_ptr<CType1Array>>;
    TList m_arrays;
    std::unordered_map<uint64_t, TList::iterator> m_index;
    uint64_t m_total = 0;
    uint64_t m_limit = KDefaultLimit;
};

} // namespace Galdrimon
