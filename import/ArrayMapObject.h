// CArrayMapObject: a raster map object (object type 3): a grid of samples - heights,
// shadow intensities, land-cover classes, palette indices, urban density - over a
// rectangle, kept as one or more data levels (TArrayData).
//
// Importers make an array in 2^-21 degree with its source data. The compiler's projection
// pass resamples it into map units at a sample interval and at the coarser intervals of
// 128 to 4,096 metres (Project); the clip pass crops every level (Crop); the compression
// pass deflates them (Compress); the low-resolution writer selects a level for a
// resolution (Simplify); the record writer writes the current level's body.
//
// Data level layout: rows from the rectangle's minimum y upwards, each row from minimum x,
// each cell its samples in order; 16-bit samples are signed and big-endian. Formats: 0
// samples, 1 compressed samples (deflated byte differences), 2 palette indices, 3 deflated
// palette indices.
#pragma once

#include "geometry/Contour.h"
#include "geometry/Rect.h"
#include "mapdata/ContourMapObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CProjection;
class MPath;

enum : uint32_t
{
    KArrayFormatSamples = 0,
    KArrayFormatCompressedSamples = 1,
    KArrayFormatPalette = 2,
    KArrayFormatCompressedPalette = 3
};

// One data level of an array object.
struct TArrayData
{
    TArrayData() = default;
    TArrayData(const TArrayData& other) { *this = other; }
    TArrayData& operator=(const TArrayData& other);

    // Sets the rectangle and puts the outline on its corners.
    void SetRect(const TRect& rect);
    // Empties the level: rectangle and outline zero, no cells, no data.
    void MakeEmpty();
    bool IsEmpty() const { return width <= 0 || height <= 0 || data.empty(); }
    bool IsCompressed() const { return format == KArrayFormatCompressedSamples || format == KArrayFormatCompressedPalette; }

    // Crops an uncompressed level to the cells that meet the rectangle (same units as the
    // level's); the level's rectangle becomes the kept cells' extent. A rectangle that
    // misses the level empties it. Compressed and empty levels are left alone.
    void Crop(const TRect& rect, int32_t cellBytes);
    // Deflates an uncompressed level (samples delta-coded first) when that makes it smaller.
    // Throws 1 for a compressed level or a deflate failure, 7 for an unknown format.
    void Compress();

    uint32_t format = KArrayFormatSamples;
    TRect rect;
    // The closed outline (x0, y0), (x1, y0), (x1, y1), (x0, y1) of the rectangle.
    TPoint corners[4];
    TSimpleContourData outline{corners, 4, true};
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> data;
    // The sample interval in map units of a projected level; 0 for source data.
    int32_t interval = 0;
};

// The level record under the name its object's users know it by.
using TArrayMapObjectData = TArrayData;

class CArrayMapObject : public COnCurveMapObject
{
public:
    // The levels of coarser sample intervals, in metres, made by projection when at least
    // twice the first level's.
    static constexpr int32_t KLevelIntervals[] = {128, 256, 512, 1024, 2048, 4096};

    // An array of the layer over the rectangle (2^-21 degree): bytesPerSample 1 or 2,
    // samplesPerCell 1 or 2, width x height cells of data (moved in), palette -1 for
    // samples or the number of a palette of the map's list, and the value of cells no
    // source covers. Identifier 0, extra value all ones.
    CArrayMapObject(TLayerName layer, const TRect& rect, int32_t bytesPerSample, int32_t samplesPerCell,
                    int32_t width, int32_t height, std::vector<uint8_t>&& data, int32_t palette, int32_t fillValue);

    size_t ContourCount() const override { return 1; }
    TContour ContourAt(size_t) const override { return m_current->outline.ContourAt(0); }
    TWritableContour WritableContour(size_t) override { return TWritableContour(m_current->outline); }
    // A new array of the current level only: same layer, sample layout, palette and fill
    // value; no levels, no attributes, integer attribute 0.
    std::unique_ptr<CMapObject> Copy(TResult& result) const override;
    void Normalize() override {}
    // Makes current the first level whose interval is at least the resolution (map units),
    // else the last; an array without levels is unchanged.
    void Simplify(int32_t resolution) override;

    // Resamples the source data into map units at the interval in metres (0 or less: a
    // power of two near the source's cell size, at least 10) and at each of 128 to 4,096
    // metres that is at least twice it; the finest level becomes current and the source
    // data's bytes are released. An empty source is only warned about. messageRect (2^-21
    // degree; the source rectangle when null) names the corner in the log. Throws 7 for a sample layout
    // or source format that cannot be resampled, and the projection's codes.
    virtual void Project(const CProjection& projection, int32_t intervalMetres, const TRect* messageRect = nullptr);
    // Crops every level to the rectangle (map units).
    void Crop(const TRect& rect);
    // With flag 0x10000, compresses the source data and every level (TArrayData::Compress).
    void Compress(uint32_t flags);

    int32_t BytesPerSample() const { return m_bytesPerSample; }
    int32_t SamplesPerCell() const { return m_samplesPerCell; }
    int32_t CellBytes() const { return m_bytesPerSample * m_samplesPerCell; }
    int32_t Palette() const { return m_palette; }
    int32_t FillValue() const { return m_fillValue; }
    const TArrayData& CurrentLevel() const { return *m_current; }
    TArrayData& CurrentLevel() { return *m_current; }
    TArrayData& SourceData() { return m_source; }
    const TArrayData& SourceData() const { return m_source; }
    const std::vector<std::unique_ptr<TArrayData>>& Levels() const { return m_levels; }

protected:
    // Resamples the source into one level at the interval (metres).
    std::unique_ptr<TArrayData> Resample(const CProjection& projection, int32_t intervalMetres) const;

private:
    int32_t m_bytesPerSample;
    int32_t m_samplesPerCell;
    int32_t m_palette;
    int32_t m_fillValue;
    TArrayData m_source;
    std::vector<std::unique_ptr<TArrayData>> m_levels;
    TArrayData* m_current = &m_source;
};

// Clears the cells of a level that a path does not cover. The path is in 1/64 cell units of
// the level's grid (row 0 is the first row of data). Compressed levels are left alone.
// cellRange, when given, receives the cells kept (the whole grid when nothing was cropped).
// When some cell is covered and rect is given, the level is cropped to the path's cells and
// its rectangle becomes those cells' extent (row 0 at the minimum y), provided it meets rect
// (same units as the level's); when no cell is covered, the path misses the grid, or the kept
// cells miss rect, the level is emptied and the range is zero.
//
// With rectFromCells false the level's cells are not placed by its rectangle (an image,
// whose rows run from the top and which a pixel projection places): the rectangle only
// bounds it, and on cropping it becomes its intersection with rect (emptied when they miss).
void ClipArrayDataToPath(TArrayData& level, int32_t cellBytes, const MPath& path, const TRect* rect = nullptr,
                         TRect* cellRange = nullptr, bool rectFromCells = true);

} // namespace Galdrimon
