/*
 * Holds a raster of samples or palette indices over a rectangle, resamples it from degrees to
 * grids in map units, and crops, clips or compresses it. Project builds a list of levels, the
 * finest first, for which Resample looks up each grid point in the source; then the source bytes
 * are released and the current level points into the list. Simplify moves that pointer, while Crop
 * and Compress run over the source and the levels. Resampling, cropping and path clipping work on
 * raw bytes only, so compression has to come last.
 */
#include "import/ArrayMapObject.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "geometry/Path.h"
#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "graphics/Color.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace Galdrimon
{

namespace
{

// The largest level the resampling makes, in bytes: far above any real raster, and small
// enough that a projection gone wild fails instead of exhausting memory.
constexpr uint64_t KMaxLevelBytes = uint64_t(1) << 32;

// Arrays are projected on the workers of the compiler's projection pass; their log lines are
// written one at a time.
std::mutex s_logMutex;

// The maximum edges are exclusive, so a rectangle of zero width or height fails, as does an
// inverted one.
bool IsValidRect(const TRect& r) { return r.minX < r.maxX && r.minY < r.maxY; }

// "[%g%s,%g%s]": the south-west corner of a rectangle of fixed-point degrees.
std::string CornerText(const TRect& rect, double unitsPerDegree)
{
    // The sign turns into the letter: with 2097152 units a degree, a minX of -4194304 prints as
    // 2W, and 0 counts as E or N.
    const double x = rect.minX / unitsPerDegree, y = rect.minY / unitsPerDegree;
    char text[80];
    std::snprintf(text, sizeof text, "[%g%s,%g%s]", std::fabs(x), x < 0 ? "W" : "E", std::fabs(y), y < 0 ? "S" : "N");
    return text;
}

int32_t ToInt32(int64_t v)
{
    // Checked before the narrowing, so that a coordinate beyond 32 bits ends the projection
    // instead of wrapping to a wrong place.
    if (v < INT32_MIN || v > INT32_MAX)
        throw TResult(KErrorProjectionOverflow);
    return int32_t(v);
}

// One sample of the source: unsigned for 1-byte samples, signed big-endian for 2-byte ones.
int32_t ReadSample(const uint8_t* p, int32_t bytes) { return bytes == 1 ? p[0] : int32_t(int16_t(uint16_t(p[0] << 8 | p[1]))); }

void WriteSample(uint8_t* p, int32_t bytes, int32_t value)
{
    if (bytes == 1)
        p[0] = uint8_t(value);
    else
    {
        // High byte first, the order ReadSample expects: -2 is stored as FF FE and read back as
        // -2.
        p[0] = uint8_t(uint32_t(value) >> 8);
        p[1] = uint8_t(value);
    }
}

// A value that may be missing (the no-data value).
struct TMaybe
{
    double value = 0;
    bool valid = false;
};

// The weighted mean of two values of which either may be missing: a missing one is left
// out, so that no-data never leaks into the result.
TMaybe Mix(TMaybe p, double weightOfP, TMaybe q)
{
    // With p = 10 at weight 0.75 and q = 20 the result is 12.5; with q missing it is 10, the
    // remaining value taking the full weight. If both are missing, the invalid q is returned
    // through p's branch or p itself, and the result stays invalid.
    if (!q.valid)
        return p;
    if (!p.valid)
        return q;
    return {weightOfP * p.value + (1 - weightOfP) * q.value, true};
}

} // namespace

TArrayData& TArrayData::operator=(const TArrayData& other)
{
    if (this == &other)
        return *this;
    format = other.format;
    width = other.width;
    height = other.height;
    data = other.data;
    interval = other.interval;
    // Goes through SetRect so that corners and outline are rebuilt from this object's own members,
    // in step with the rectangle.
    SetRect(other.rect);
    return *this;
}

void TArrayData::SetRect(const TRect& r)
{
    rect = r;
    // The corners go round the rectangle side by side; in another order the outline would cross
    // itself.
    corners[0] = TPoint(r.minX, r.minY);
    corners[1] = TPoint(r.maxX, r.minY);
    corners[2] = TPoint(r.maxX, r.maxY);
    corners[3] = TPoint(r.minX, r.maxY);
    outline = TSimpleContourData(corners, 4, true);
}

void TArrayData::MakeEmpty()
{
    SetRect(TRect(0, 0, 0, 0));
    width = height = 0;
    data.clear();
    // Clearing alone would keep the capacity; this asks for the memory back as well.
    data.shrink_to_fit();
}

// Cuts the raster to the whole cells that r touches. Compressed data and data whose size does not
// match the dimensions are left alone, and a rectangle that misses the raster empties it.
void TArrayData::Crop(const TRect& r, int32_t cellBytes)
{
    // The source data of a projected array keeps its size but no bytes: nothing to crop.
    if ((format != KArrayFormatSamples && format != KArrayFormatPalette) || !IsValidRect(rect) || IsEmpty() ||
        data.size() != size_t(width) * size_t(height) * size_t(cellBytes))
        return;
    const TRect cut(std::max(rect.minX, r.minX), std::max(rect.minY, r.minY), std::min(rect.maxX, r.maxX),
                    std::min(rect.maxY, r.maxY));
    if (!IsValidRect(cut))
    {
        MakeEmpty();
        return;
    }
    // Widened to double before subtracting, as the extent of a rectangle can exceed 32 bits.
    const double cw = (double(rect.maxX) - rect.minX) / width;
    const double ch = (double(rect.maxY) - rect.minY) / height;
    // Low edges round down and high edges up, so partly covered cells are kept. For ten columns
    // over 0 to 100, a cut from 25 to 61 gives c0 = 2 and c1 = 7, and the new rectangle runs from
    // 20 to 70. The clamp catches rounding errors at the borders.
    const int32_t c0 = std::clamp(int32_t(std::floor((double(cut.minX) - rect.minX) / cw)), 0, width);
    const int32_t c1 = std::clamp(int32_t(std::ceil((double(cut.maxX) - rect.minX) / cw)), 0, width);
    const int32_t r0 = std::clamp(int32_t(std::floor((double(cut.minY) - rect.minY) / ch)), 0, height);
    const int32_t r1 = std::clamp(int32_t(std::ceil((double(cut.maxY) - rect.minY) / ch)), 0, height);
    if (c0 == 0 && r0 == 0 && c1 == width && r1 == height)
        return;
    const size_t rowBytes = size_t(width) * size_t(cellBytes);
    const size_t keptRow = size_t(c1 - c0) * size_t(cellBytes);
    std::vector<uint8_t> kept(keptRow * size_t(r1 - r0));
    for (int32_t row = r0; row < r1; row++)
        std::copy_n(data.begin() + ptrdiff_t(size_t(row) * rowBytes + size_t(c0) * size_t(cellBytes)), keptRow,
                    kept.begin() + ptrdiff_t(size_t(row - r0) * keptRow));
    // The rectangle is the kept cells' own extent, not the cut: whole cells are kept, and
    // a rectangle narrower than them would squeeze the samples.
    const TRect extent(int32_t(std::lround(rect.minX + c0 * cw)), int32_t(std::lround(rect.minY + r0 * ch)),
                       int32_t(std::lround(rect.minX + c1 * cw)), int32_t(std::lround(rect.minY + r1 * ch)));
    // The fields change only now, because the copy and the extent above are worked out from the
    // old width, height and rectangle.
    data = std::move(kept);
    width = c1 - c0;
    height = r1 - r0;
    SetRect(extent);
}

void TArrayData::Compress()
{
    if (IsEmpty())
        return;
    // Packing packed bytes again would lose track of how often to unpack them, as the format
    // records one pass only.
    if (IsCompressed())
        throw TResult(KErrorGeneral);
    if (format != KArrayFormatSamples && format != KArrayFormatPalette)
        throw TResult(KErrorUnimplemented);
    std::vector<uint8_t> input;
    const std::vector<uint8_t>* source = &data;
    if (format == KArrayFormatSamples)
    {
        // Each byte as its difference from the byte before (the first from 0).
        input.resize(data.size());
        uint8_t previous = 0;
        for (size_t i = 0; i < data.size(); i++)
        {
            // The difference wraps modulo 256, so nothing is lost: bytes 10, 12, 11 become 10, 2,
            // 255, and a running sum brings them back. Smooth data turns into many small, similar
            // values, which deflate packs better.
            input[i] = uint8_t(data[i] - previous);
            previous = data[i];
        }
        source = &input;
    }
    // The buffer is given zlib's worst-case size; compress then sets size to the bytes really
    // written.
    uLongf size = compressBound(uLong(source->size()));
    std::vector<uint8_t> compressed(size);
    if (compress(compressed.data(), &size, source->data(), uLong(source->size())) != Z_OK)
        throw TResult(KErrorGeneral);
    // Data that would not shrink stays raw with its format unchanged, so readers must go by the
    // format and not by whether Compress was called.
    if (size >= data.size())
        return;
    compressed.resize(size);
    compressed.shrink_to_fit();
    data = std::move(compressed);
    format = format == KArrayFormatSamples ? KArrayFormatCompressedSamples : KArrayFormatCompressedPalette;
}

CArrayMapObject::CArrayMapObject(TLayerName layer, const TRect& rect, int32_t bytesPerSample, int32_t samplesPerCell,
                                 int32_t width, int32_t height, std::vector<uint8_t>&& data, int32_t palette,
                                 int32_t fillValue) :
    COnCurveMapObject(std::move(layer), KMapObjectArray, nullptr, 0, UINT64_MAX),
    m_bytesPerSample(bytesPerSample), m_samplesPerCell(samplesPerCell), m_palette(palette), m_fillValue(fillValue)
{
    // A palette of -1 marks plain samples, which are interpolated when resampled; any other value
    // marks indices, which are copied from the nearest cell.
    m_source.format = palette == -1 ? KArrayFormatSamples : KArrayFormatPalette;
    m_source.SetRect(rect);
    m_source.width = width;
    m_source.height = height;
    m_source.data = std::move(data);
    data.clear();
}

// Copies the current level only: it becomes the source of the new object, which starts without a
// list of levels.
std::unique_ptr<CMapObject> CArrayMapObject::Copy(TResult& result) const
{
    std::vector<uint8_t> bytes = m_current->data;
    auto copy = std::make_unique<CArrayMapObject>(LayerName(), m_current->rect, m_bytesPerSample, m_samplesPerCell,
                                                  m_current->width, m_current->height, std::move(bytes), m_palette,
                                                  m_fillValue);
    // A compressed level stays what it is: its bytes mean nothing in another format.
    copy->m_source.format = m_current->format;
    result = TResult();
    return copy;
}

// Picks the first level in list order whose interval reaches the resolution, so the list has to
// run from fine to coarse. With intervals 10, 40 and 160, a resolution of 30 picks 40, and 500
// falls back to the last, 160. Without levels the current data stays.
void CArrayMapObject::Simplify(int32_t resolution)
{
    if (m_levels.empty())
        return;
    for (auto& level : m_levels)
        if (level->interval >= resolution)
        {
            m_current = level.get();
            return;
        }
    m_current = m_levels.back().get();
}

// Replaces the source bytes by projected levels, so it works once per object: a second call finds
// a source without bytes, and Resample throws KErrorInvalidArgument. An empty source is only
// logged and left as it is.
void CArrayMapObject::Project(const CProjection& projection, int32_t intervalMetres, const TRect* messageRect)
{
    const TRect& r = m_source.rect;
    const double unitsPerDegree = projection.UnitsPerDegree();
    // A rectangle given for the message is in 2^-21 degree whatever the projection's own
    // fixed-point unit (an image's projection takes pixels).
    const std::string corner = messageRect ? CornerText(*messageRect, double(1 << 21)) : CornerText(r, unitsPerDegree);
    if (!IsValidRect(r) || m_source.width <= 0 || m_source.height <= 0)
    {
        std::lock_guard lock(s_logMutex);
        Logger.Warning("cannot project empty array object %s", corner.c_str());
        return;
    }
    int32_t s = intervalMetres;
    if (s <= 0)
    {
        // The width of a source column in metres across the middle, as a power of two.
        const double ym = double((int64_t(r.minY) + r.maxY) / 2) / unitsPerDegree;
        const TPoint2<double> west = projection.DegreesToMapPoint({r.minX / unitsPerDegree, ym});
        const TPoint2<double> east = projection.DegreesToMapPoint({r.maxX / unitsPerDegree, ym});
        const double q = (east.x - west.x) / projection.MapUnitsPerMetre() / m_source.width;
        // Rounds the exponent, not the value: q = 700 has a log2 of about 9.45 and gives 512, q =
        // 800 about 9.64 and gives 1024. A zero, negative or non-finite q gives 0, which the clamp
        // below raises to 10.
        const double power = q > 0 && std::isfinite(q) ? std::pow(2.0, std::round(std::log2(q))) : 0;
        s = int32_t(std::clamp(power, 10.0, 1073741824.0));
    }
    {
        // The block ends the lock before the resampling, so workers wait for each other only while
        // logging.
        std::lock_guard lock(s_logMutex);
        Logger.Info("projecting array object %s using sample interval of %d", corner.c_str(), int(s));
    }

    // Levels are gathered in a local list, so a throw from Resample leaves the object's levels and
    // source bytes as they were.
    std::vector<std::unique_ptr<TArrayData>> levels;
    levels.push_back(Resample(projection, s));
    // Adds only levels at least twice as coarse as the first: after 512, an interval of 1000 is
    // passed over and 1024 is taken. The 64-bit product matters because s can reach 2^30, whose
    // double does not fit in 32 bits.
    for (int32_t g : KLevelIntervals)
        if (int64_t(g) >= 2 * int64_t(s))
            levels.push_back(Resample(projection, g));
    m_levels = std::move(levels);
    m_source.data.clear();
    m_source.data.shrink_to_fit();
    // The move above destroyed any earlier levels, so the current pointer must be set again; it
    // starts at the finest level.
    m_current = m_levels.front().get();
}

// Builds one level by inverse mapping: it projects the source's edges to size a grid, fills the
// grid with the fill value, then takes each grid point back to degrees and reads the source there.
// This way no target sample is left out between projected source cells.
std::unique_ptr<TArrayData> CArrayMapObject::Resample(const CProjection& projection, int32_t g) const
{
    // These layouts limit a cell to two bytes, which also keeps it within the fill buffer below.
    const bool layoutOk = (m_bytesPerSample == 1 && (m_samplesPerCell == 1 || m_samplesPerCell == 2)) ||
                          (m_bytesPerSample == 2 && m_samplesPerCell == 1);
    if (!layoutOk || (m_source.format != KArrayFormatSamples && m_source.format != KArrayFormatPalette))
        throw TResult(KErrorUnimplemented);
    const int32_t cellBytes = CellBytes();
    const TArrayData& src = m_source;
    // The sampling below reads through raw pointers by width and height, so the byte count has to
    // match them exactly.
    if (src.data.size() != size_t(src.width) * size_t(src.height) * size_t(cellBytes))
        throw TResult(KErrorInvalidArgument);

    const double unitsPerDegree = projection.UnitsPerDegree();
    const double u = double(g) * projection.MapUnitsPerMetre();
    // A whole step keeps grid coordinates exact integers, and the minimum of 10 rules out a zero
    // step, by which the bounds are divided below.
    const double s = std::max(std::round(u), 10.0);
    const double x0 = src.rect.minX, y0 = src.rect.minY;
    const double cellWidth = (double(src.rect.maxX) - x0) / src.width;
    const double cellHeight = (double(src.rect.maxY) - y0) / src.height;

    // The projected bounds: the first and last row boundaries in full, the others at their
    // ends only.
    double xmin = INFINITY, ymin = INFINITY, xmax = -INFINITY, ymax = -INFINITY;
    auto take = [&](int32_t column, int32_t row) {
        const TPoint2<double> p = projection.DegreesToMapPoint(
            {(x0 + column * cellWidth) / unitsPerDegree, (y0 + row * cellHeight) / unitsPerDegree});
        const double x = std::round(p.x), y = std::round(p.y);
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    };
    for (int32_t i = 0; i <= src.height; i++)
    {
        // Inner rows advance by the whole width and so visit columns 0 and width alone. The width
        // must be positive or the column loop would not end; Project turns other sources away.
        const bool full = i == 0 || i == src.height;
        for (int32_t t = 0; t <= src.width; t += full ? 1 : src.width)
            take(t, i);
    }
    // Bounds that are still infinite mean that no usable coordinate was found. The check has to
    // precede the casts to int64_t, which are undefined for such values.
    if (!std::isfinite(xmin) || !std::isfinite(ymin) || !std::isfinite(xmax) || !std::isfinite(ymax))
        throw TResult(KErrorProjectionOverflow);

    // Snaps the bounds to multiples of the step and adds a cell on each side. With s = 512, xmin =
    // 1000 and xmax = 2000 give xs = 0 and xe = 5, hence five columns over 0 to 2560. Grids of
    // equal step thus share their grid points.
    const int64_t xs = int64_t(std::floor(xmin / s)) - 1, xe = int64_t(std::ceil(xmax / s)) + 1;
    const int64_t ys = int64_t(std::floor(ymin / s)) - 1, ye = int64_t(std::ceil(ymax / s)) + 1;
    const int64_t step = int64_t(s);
    auto level = std::make_unique<TArrayData>();
    level->format = src.format;
    level->interval = ToInt32(int64_t(std::llround(u)));
    level->SetRect(TRect(ToInt32(xs * step), ToInt32(ys * step), ToInt32(xe * step), ToInt32(ye * step)));
    const int64_t columns = xe - xs, rows = ye - ys;
    // The product cannot overflow: the edges passed as 32-bit values and the step is at least 10,
    // so columns and rows stay below about 430 million each.
    if (uint64_t(columns) * uint64_t(rows) * uint64_t(cellBytes) > KMaxLevelBytes)
        throw TResult(KErrorNoMemory);
    level->width = int32_t(columns);
    level->height = int32_t(rows);
    level->data.resize(size_t(columns) * size_t(rows) * size_t(cellBytes));
    // Every sample starts as the fill value.
    uint8_t fill[4];
    for (int32_t m = 0; m < m_samplesPerCell; m++)
        WriteSample(fill + m * m_bytesPerSample, m_bytesPerSample, m_fillValue);
    for (size_t i = 0; i < level->data.size(); i += size_t(cellBytes))
        std::copy_n(fill, cellBytes, level->data.begin() + ptrdiff_t(i));

    const bool palette = m_palette != -1;
    // Brings the fill value into the range ReadSample returns, or the comparison would miss it: -1
    // becomes 255 for one-byte samples, and 65535 becomes -1 for two-byte ones.
    const int32_t noData = m_bytesPerSample == 1 ? int32_t(uint8_t(m_fillValue)) : int32_t(int16_t(m_fillValue));
    const size_t srcRow = size_t(src.width) * size_t(cellBytes);
    auto sampleAt = [&](int32_t column, int32_t row, int32_t m) {
        return ReadSample(src.data.data() + size_t(row) * srcRow + size_t(column) * size_t(cellBytes) +
                              size_t(m * m_bytesPerSample),
                          m_bytesPerSample);
    };
    auto maybe = [&](int32_t column, int32_t row, int32_t m) {
        const int32_t v = sampleAt(column, row, m);
        return TMaybe{double(v), v != noData};
    };
    uint8_t* out = level->data.data();
    for (int64_t j = 0; j < rows; j++)
        for (int64_t k = 0; k < columns; k++, out += cellBytes)
        {
            const TPoint2<double> degrees = projection.MapPointToDegrees({double((xs + k) * step), double((ys + j) * step)});
            const double c = (degrees.x * unitsPerDegree - x0) / cellWidth;
            const double r = (degrees.y * unitsPerDegree - y0) / cellHeight;
            // Written as a negated test so that a NaN from the inverse projection fails it too.
            // Points outside the source keep the fill value.
            if (!(c >= 0 && r >= 0 && c < src.width && r < src.height))
                continue;
            const int32_t fc = int32_t(c), fr = int32_t(r);
            // Indices cannot be averaged, as a value between two of them names an unrelated
            // colour. A c of 3.6 takes column 4, or stays at 3 when that is the last column.
            if (palette)
            {
                // The nearest cell.
                const int32_t nc = fc + (c - fc >= 0.5 && fc < src.width - 1 ? 1 : 0);
                const int32_t nr = fr + (r - fr >= 0.5 && fr < src.height - 1 ? 1 : 0);
                std::copy_n(src.data.data() + size_t(nr) * srcRow + size_t(nc) * size_t(cellBytes), cellBytes, out);
                continue;
            }
            // Bilinear, leaving out no-data operands.
            const double a = fc == src.width - 1 ? 1 : 1 - (c - fc);
            // Each weight belongs to the cell at fc or fr: r = 3.25 gives 0.75 for row 3 and
            // leaves 0.25 for row 4. In the last row or column the weight is 1, which keeps the
            // reads below from going past the array.
            const double b = fr == src.height - 1 ? 1 : 1 - (r - fr);
            // Mixes along both rows first and then between them. With both weights 0.5, an upper
            // row of 10 and no-data and a lower row of 20 and 30 give 10 and 25, then 17.5, stored
            // as 17.
            for (int32_t m = 0; m < m_samplesPerCell; m++)
            {
                TMaybe x = maybe(fc, fr, m);
                if (a < 1)
                    x = Mix(x, a, maybe(fc + 1, fr, m));
                if (b < 1)
                {
                    TMaybe w = maybe(fc, fr + 1, m);
                    if (a < 1)
                        w = Mix(w, a, maybe(fc + 1, fr + 1, m));
                    x = Mix(x, b, w);
                }
                // When all the operands are no-data, nothing is written and the fill value set
                // above remains.
                if (x.valid)
                    WriteSample(out + m * m_bytesPerSample, m_bytesPerSample, int32_t(std::trunc(x.value)));
            }
        }
    return level;
}

// The rectangle is in the units of whatever holds the bytes: the source's fixed-point degrees
// before projection, map units afterwards.
void CArrayMapObject::Crop(const TRect& rect)
{
    m_source.Crop(rect, CellBytes());
    for (auto& level : m_levels)
        level->Crop(rect, CellBytes());
}

// Acts only when bit 0x10000 is set. A repeated call throws KErrorGeneral if it meets data that is
// already compressed.
void CArrayMapObject::Compress(uint32_t flags)
{
    if (!(flags & 0x10000))
        return;
    m_source.Compress();
    for (auto& level : m_levels)
        level->Compress();
}

// Clears the cells outside the path to zero bytes, whatever the fill value, and with rect given
// also cuts the raster to the cells around the path's bounds. Path coordinates are 1/64 cell,
// counted from the raster's first cell. Compressed levels return at once and leave cellRange
// unwritten.
void ClipArrayDataToPath(TArrayData& level, int32_t cellBytes, const MPath& path, const TRect* rect, TRect* cellRange,
                         bool rectFromCells)
{
    if (level.IsCompressed())
        return;
    TRect range(0, 0, level.width, level.height);
    const bool valid = level.width > 0 && level.height > 0 && cellBytes > 0 &&
                       level.data.size() == size_t(level.width) * size_t(level.height) * size_t(cellBytes);
    const TRect b = path.Bounds();
    // Turns 1/64 units into a half-open cell range that may include one spare cell at the low
    // side: bounds from 130 to 200 give cells 1 to 4, exclusive. The 64-bit sums keep the margin
    // of 63 from overflowing.
    const TRect cells(int32_t((int64_t(b.minX) - 63) >> 6), int32_t((int64_t(b.minY) - 63) >> 6),
                      int32_t((int64_t(b.maxX) + 63) >> 6), int32_t((int64_t(b.maxY) + 63) >> 6));
    const TRect kept(std::max(cells.minX, 0), std::max(cells.minY, 0), std::min(cells.maxX, level.width),
                     std::min(cells.maxY, level.height));
    bool inside = false;
    if (valid && !path.IsEmpty() && IsValidRect(kept))
    {
        // The mask has one byte per cell. Any non-zero value keeps the cell, so cells marked only
        // partly survive whole.
        CBitmap mask(KBitmapTypeMono8Bit, level.width, level.height);
        mask.FillPathGrey(path, TColor(0xFFFFFFFF));
        const size_t rowBytes = size_t(level.width) * size_t(cellBytes);
        for (int32_t y = 0; y < level.height; y++)
        {
            const uint8_t* m = mask.Row(y);
            uint8_t* row = level.data.data() + size_t(y) * rowBytes;
            for (int32_t x = 0; x < level.width; x++)
                if (m[x] == 0)
                    std::fill_n(row + size_t(x) * size_t(cellBytes), cellBytes, uint8_t(0));
                else
                    inside = true;
        }
    }
    if (inside && rect)
    {
        // Whole cells are kept: the rectangle is their extent, so that the samples keep
        // their places.
        const int32_t width = level.width, height = level.height;
        const TRect full = level.rect;
        const double cw = (double(full.maxX) - full.minX) / width, ch = (double(full.maxY) - full.minY) / height;
        TRect extent(int32_t(std::lround(full.minX + kept.minX * cw)), int32_t(std::lround(full.minY + kept.minY * ch)),
                     int32_t(std::lround(full.minX + kept.maxX * cw)), int32_t(std::lround(full.minY + kept.maxY * ch)));
        // Here the level's rectangle cut to rect is used instead of the cells' extent, so rect has
        // to agree with the kept cells if the samples are to keep their places.
        if (!rectFromCells)
        {
            extent = full;
            extent.Intersection(*rect);
        }
        // An extent that does not overlap rect counts as nothing inside, and the level is emptied
        // below.
        if (std::max(extent.minX, rect->minX) < std::min(extent.maxX, rect->maxX) &&
            std::max(extent.minY, rect->minY) < std::min(extent.maxY, rect->maxY))
        {
            const size_t rowBytes = size_t(width) * size_t(cellBytes);
            const size_t keptRow = size_t(kept.Width()) * size_t(cellBytes);
            std::vector<uint8_t> data(keptRow * size_t(kept.Height()));
            for (int32_t y = kept.minY; y < kept.maxY; y++)
                std::copy_n(level.data.begin() + ptrdiff_t(size_t(y) * rowBytes + size_t(kept.minX) * size_t(cellBytes)),
                            keptRow, data.begin() + ptrdiff_t(size_t(y - kept.minY) * keptRow));
            level.data = std::move(data);
            level.width = int32_t(kept.Width());
            level.height = int32_t(kept.Height());
            level.SetRect(extent);
            // The range counts cells of the raster as it was before the cut, so callers can find
            // where the kept part came from.
            range = kept;
        }
        else
            inside = false;
    }
    // Mismatched data, an empty path, a path off the raster, a mask without marked cells and a
    // rect that misses the extent all end here, with an empty level and a zero range.
    if (!inside)
    {
        level.MakeEmpty();
        range = TRect(0, 0, 0, 0);
    }
    if (cellRange)
        *cellRange = range;
}

} // namespace Galdrimon
