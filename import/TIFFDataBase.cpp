/*
 * Turns a TIFF image or height grid into map objects that carry their own pixel projection. The
 * constructor loads libgeotiff on demand, opens the file, reads its layout, coordinate system and
 * world parameters, and then cuts the image into blocks of at most 1024 x 1024 pixels. AddBlock
 * reads the pixels of one block, mostly through a CTIFFBlockReader that keeps the last decoded
 * tiles or strip, converts them to heights or palette colours, clips them to the requested extent
 * and stores the object. The transform, projections and clip path are set before the first block,
 * because AddBlock uses them for each one.
 */
#include "import/TIFFDataBase.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "geometry/EpsgTable.h"
#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "import/ImageArrayMapObject.h"
#include "import/ImageGeoreference.h"
#include "platform/SharedLibrary.h"

#include <geotiff/geokeys.h>
#include <geotiff/geotiff.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#ifndef GALDRIMON_GEOTIFF_LIBRARY
// A build can define this macro itself to load the library under another name or path; the name
// also appears in the error message when loading fails.
#define GALDRIMON_GEOTIFF_LIBRARY "libgeotiff.so"
#endif

namespace Galdrimon
{

namespace
{

// libgeotiff, loaded when the first TIFF file is opened rather than when the program starts:
// it brings PROJ and the many libraries PROJ needs, which most runs never use. libtiff, which
// brings the libraries of its many compressions, is one of them: its functions are looked up
// through libgeotiff too, so that a run that reads no TIFF file loads neither.
struct TGeoTiff
{
    // Fills the table once. The library handle is not kept and nothing here unloads it, since the
    // function pointers have to stay valid for the rest of the run.
    TGeoTiff()
    {
        void* library = Platform::LoadSharedLibrary(GALDRIMON_GEOTIFF_LIBRARY);
        const auto find = [&](auto& function, const char* name)
        { return Platform::FindSharedLibraryFunction(library, name, function); };
        // The chain stops at the first failure: a null library is never searched, and one missing
        // function leaves the later pointers null. So loaded is true only when the whole table can
        // be used, and it has to be tested before a call through any pointer.
        loaded = library && find(xtiffOpen, "XTIFFOpen") && find(xtiffClose, "XTIFFClose") &&
                 find(gtifNew, "GTIFNew") && find(gtifFree, "GTIFFree") && find(gtifKeyGet, "GTIFKeyGet") &&
                 find(getField, "TIFFGetField") && find(isTiled, "TIFFIsTiled") && find(tileSize, "TIFFTileSize") &&
                 find(readTile, "TIFFReadTile") && find(readRgbaTile, "TIFFReadRGBATileExt") &&
                 find(stripSize, "TIFFStripSize") && find(readEncodedStrip, "TIFFReadEncodedStrip") &&
                 find(computeStrip, "TIFFComputeStrip") && find(readRgbaStrip, "TIFFReadRGBAStripExt") &&
                 find(readRgbaImage, "TIFFReadRGBAImageOriented") && find(setWarningHandler, "TIFFSetWarningHandler") &&
                 find(setErrorHandler, "TIFFSetErrorHandler");
        if (!loaded)
            error = Platform::SharedLibraryError();
    }
    // decltype takes the exact signature from the library headers without evaluating the name, so
    // calls are type-checked while the program gets no link-time reference to the library.
    decltype(&::XTIFFOpen) xtiffOpen = nullptr;
    decltype(&::XTIFFClose) xtiffClose = nullptr;
    decltype(&::GTIFNew) gtifNew = nullptr;
    decltype(&::GTIFFree) gtifFree = nullptr;
    decltype(&::GTIFKeyGet) gtifKeyGet = nullptr;
    decltype(&::TIFFGetField) getField = nullptr;
    decltype(&::TIFFIsTiled) isTiled = nullptr;
    decltype(&::TIFFTileSize) tileSize = nullptr;
    decltype(&::TIFFReadTile) readTile = nullptr;
    decltype(&::TIFFReadRGBATileExt) readRgbaTile = nullptr;
    decltype(&::TIFFStripSize) stripSize = nullptr;
    decltype(&::TIFFReadEncodedStrip) readEncodedStrip = nullptr;
    decltype(&::TIFFComputeStrip) computeStrip = nullptr;
    decltype(&::TIFFReadRGBAStripExt) readRgbaStrip = nullptr;
    decltype(&::TIFFReadRGBAImageOriented) readRgbaImage = nullptr;
    decltype(&::TIFFSetWarningHandler) setWarningHandler = nullptr;
    decltype(&::TIFFSetErrorHandler) setErrorHandler = nullptr;
    bool loaded = false;
    std::string error;
};

// The static is built on the first call, by one thread even if several arrive together. A failed
// load is remembered too: later calls return the same table with loaded false and do not try
// again.
const TGeoTiff& GeoTiff()
{
    static const TGeoTiff geoTiff;
    return geoTiff;
}

// The side of a block in pixels. Blocks at the right and bottom edges are smaller: a width of 2500
// gives blocks 1024, 1024 and 452 pixels wide.
constexpr uint32_t KBlockSize = 1024;
// The most pixels one decoded strip or tile may hold (1 GiB as RGBA): more is taken for a
// corrupt file rather than allocated.
constexpr uint64_t KMaxBufferPixels = uint64_t(1) << 28;

// libtiff reports through process-wide handlers: its warnings (unknown tags and the like)
// are dropped, its errors become warnings of the log, next to the importer's own message.
void TiffWarning(const char*, const char*, va_list)
{
}

// vsnprintf cuts a message longer than 511 characters and still ends it with a null, so the buffer
// cannot overflow. The module name may be null and is then logged as an empty string.
void TiffError(const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    Logger.Warning(TResult(KErrorIo), "libtiff: %s: %s", module ? module : "", text);
}

// Calls through the function table without a test, so it may run only after loaded has been found
// true. call_once keeps a second TIFF file from setting the handlers again.
void InstallTiffHandlers()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       GeoTiff().setWarningHandler(TiffWarning);
                       GeoTiff().setErrorHandler(TiffError);
                   });
}

TIFF* Handle(void* tiff)
{
    return static_cast<TIFF*>(tiff);
}

// A pixel of libtiff's RGBA raster (red in the lowest byte, alpha in the highest),
// premultiplied and stored as alpha, blue, green, red.
void StoreRgba(uint32_t pixel, uint8_t* out)
{
    uint32_t r = pixel & 0xFF, g = (pixel >> 8) & 0xFF, b = (pixel >> 16) & 0xFF;
    const uint32_t a = pixel >> 24;
    // An opaque pixel needs no scaling. Otherwise adding 255 before the shift keeps full colour
    // equal to alpha: 255 at alpha 128 gives (32640 + 255) >> 8 = 128, where the plain shift would
    // give 127. Alpha 0 gives 0 for any colour.
    if (a != 255)
    {
        r = (r * a + 255) >> 8;
        g = (g * a + 255) >> 8;
        b = (b * a + 255) >> 8;
    }
    out[0] = uint8_t(a);
    out[1] = uint8_t(b);
    out[2] = uint8_t(g);
    out[3] = uint8_t(r);
}

// Reads a tag that holds a counted list of doubles; an absent tag gives an empty vector, which
// TIFFWorldParameters takes as "not there". XTIFFOpen makes the GeoTIFF tags known to libtiff,
// which then returns a 16-bit count and a pointer to memory it owns, so the values are copied.
std::vector<double> DoubleTag(TIFF* tiff, uint32_t tag)
{
    uint16_t count = 0;
    double* values = nullptr;
    if (GeoTiff().getField(tiff, tag, &count, &values) != 1 || !values)
        return {};
    return std::vector<double>(values, values + count);
}

// Converts map units to degrees for the log: one degree is 2^21 = 2097152 units, so 6291456 units
// print as 3.
double Degrees(int32_t units)
{
    return units / double(1 << 21);
}

} // namespace

// Maps a raw 16-bit sample to a stored height in which 0 is kept for "no height". The sample
// 0x8000 (-32768) becomes 0, and a real height of 0 becomes 1 so that it is not taken for a gap.
// Other samples are read as signed: 0xFFFF is -1.
int16_t TIFFIntegerHeight(uint16_t sample)
{
    if (sample == 0x8000)
        return 0;
    if (sample == 0)
        return 1;
    return int16_t(sample);
}

// The floating-point counterpart of TIFFIntegerHeight, with the same reserved 0: NaN gives 0, and
// a height that rounds to zero gives 1, so 0.4 and -0.4 both become 1.
int16_t TIFFFloatHeight(float sample)
{
    if (std::isnan(sample))
        return 0;
    // Rounding comes before the range tests so that they see the value that would be stored, and
    // the cast at the end never meets a number outside int16_t. Too high a value is held at 32767,
    // while one below -32767, minus infinity included, counts as no height.
    const double h = std::round(double(sample));
    if (h >= 32768)
        return 32767;
    if (h < -32767)
        return 0;
    if (h == 0)
        return 1;
    return int16_t(h);
}

// Derives the six numbers of a world file, in that file's order, from the GeoTIFF model tags.
// Returns false, with values untouched, when the tags do not describe one affine mapping; the
// caller then looks for a world file.
bool TIFFWorldParameters(const std::vector<double>& scale, const std::vector<double>& tiepoints,
                         const std::vector<double>& matrix, double values[6])
{
    // More than one tiepoint (six numbers each) without a pixel scale describes a set of control
    // points, not a single affine mapping. This test comes first, so it holds even if a matrix is
    // present.
    if (tiepoints.size() > 6 && scale.empty())
        return false;
    // Maps a raster position to world coordinates, the matrix taking precedence over scale and
    // tiepoint. It indexes the vectors unchecked, so it may be called only after the size test
    // below. The row term is subtracted because rows run downwards while world y grows upwards.
    auto position = [&](double i, double j) -> TPoint2<double>
    {
        if (matrix.size() == 16)
            return {matrix[0] * i + matrix[1] * j + matrix[3], matrix[4] * i + matrix[5] * j + matrix[7]};
        return {(i - tiepoints[0]) * scale[0] + tiepoints[3], tiepoints[4] - (j - tiepoints[1]) * scale[1]};
    };
    if (matrix.size() != 16 && !(scale.size() >= 3 && tiepoints.size() >= 6))
        return false;
    // World files refer to pixel centres, hence the 0.5. The differences to the right and lower
    // neighbours are the steps per column and row. With scale 10, 10 and raster 0, 0 tied to
    // 500000, 4000000 the values are 10, 0, 0, -10, 500005, 3999995.
    const TPoint2<double> origin = position(0.5, 0.5);
    const TPoint2<double> right = position(1.5, 0.5);
    const TPoint2<double> down = position(0.5, 1.5);
    values[0] = right.x - origin.x;
    values[1] = right.y - origin.y;
    values[2] = down.x - origin.x;
    values[3] = down.y - origin.y;
    values[4] = origin.x;
    values[5] = origin.y;
    return true;
}

// Reads runs of pixels row by row: raw samples for height data, RGBA pixels (4 bytes, red
// lowest) for everything else. Keeps one row of tiles or one strip decoded.
class CTIFFBlockReader
{
public:
    // The facts must be complete before this runs, as the pixel size and strip height are derived
    // from them here. The initialisers also rely on m_height being declared before
    // m_bytesPerPixel.
    CTIFFBlockReader(TIFF* tiff, const TTIFFFacts& facts)
        : m_tiff(tiff), m_facts(facts), m_height(facts.IsHeightData()),
          m_bytesPerPixel(m_height && facts.bitsPerSample == 16 ? 2 : 4)
    {
        // A strip height of 0 would break the divisions by it, and a file may give a huge number
        // to mean "all rows in one strip". Both are brought into 1 to the image height; the inner
        // max keeps the upper bound of clamp from falling below the lower one.
        m_rowsPerStrip = std::clamp<uint32_t>(facts.rowsPerStrip, 1, std::max<uint32_t>(facts.height, 1));
    }

    int32_t BytesPerPixel() const { return m_bytesPerPixel; }

    // Copies n pixels of row y from column x into out (n x bytes a pixel); false when libtiff
    // fails or the file's layout cannot be read.
    bool ReadRow(uint32_t x, uint32_t y, uint32_t n, uint8_t* out)
    {
        // The caller must keep x + n within the image width and y below its height: the strip path
        // copies without testing them.
        return m_facts.tiled ? ReadTiledRow(x, y, n, out) : ReadStripRow(x, y, n, out);
    }

private:
    // Decodes the tiles that cover the run, unless they are still held from an earlier row, then
    // copies the run piece by piece across the tile borders.
    bool ReadTiledRow(uint32_t x, uint32_t y, uint32_t n, uint8_t* out)
    {
        const uint32_t tw = m_facts.tileWidth, th = m_facts.tileLength;
        if (tw == 0 || th == 0 || uint64_t(tw) * th > KMaxBufferPixels)
            return false;
        const uint32_t tileRow = y - y % th;
        const uint64_t end = uint64_t(x) + n;
        // The held tiles serve again only if they belong to the same row of tiles and cover the
        // whole run from x to end. Reading a block row by row therefore decodes each of its tiles
        // once.
        if (m_tileRow != tileRow || x < m_firstColumn || end > m_firstColumn + uint64_t(m_tiles.size()) * tw)
        {
            // Marks the cache as empty while it is being refilled, so that a failure half way
            // cannot leave tiles that a later call would take as good.
            m_tileRow = UINT32_MAX;
            m_firstColumn = x - x % tw;
            // Rounds up to whole tiles: for x = 300, n = 100 and tiles 256 wide, the first column
            // is 256, end is 400 and the count is (144 + 255) / 256 = 1.
            const size_t count = size_t((end - m_firstColumn + tw - 1) / tw);
            m_tiles.resize(count);
            const size_t bytes = m_height ? size_t(GeoTiff().tileSize(m_tiff)) : size_t(tw) * th * 4;
            // Raw tiles have the size libtiff reports. One smaller than its rows of
            // m_bytesPerPixel samples would let the copy below read past the buffer, so it counts
            // as a failure, as does a size of 0.
            if (bytes == 0 || (m_height && bytes < size_t(tw) * th * size_t(m_bytesPerPixel)))
                return false;
            for (size_t k = 0; k < count; k++)
            {
                std::vector<uint8_t>& tile = m_tiles[k];
                tile.resize(bytes);
                const uint32_t column = m_firstColumn + uint32_t(k) * tw;
                // The two calls report differently: TIFFReadTile returns a negative number on
                // failure, the RGBA call returns 0. The RGBA call also needs the tile's own
                // corner, which column and tileRow are, and its last argument makes it stop at the
                // first error.
                const bool read = m_height ? GeoTiff().readTile(m_tiff, tile.data(), column, tileRow, 0, 0) >= 0
                                           : GeoTiff().readRgbaTile(m_tiff, column, tileRow,
                                                                    reinterpret_cast<uint32_t*>(tile.data()), 1) != 0;
                if (!read)
                    return false;
            }
            m_tileRow = tileRow;
        }
        // Raw tiles hold their rows from the top; RGBA tiles from the bottom, always a whole
        // tile high (libtiff moves the rows of an edge tile to the tile's end).
        const uint32_t r = y - tileRow;
        const size_t row = m_height ? r : th - 1 - r;
        const size_t bpp = size_t(m_bytesPerPixel);
        // Each pass copies up to the next tile border. With tiles 256 wide, x = 200 and n = 100,
        // the first pass takes 56 pixels from column 200 of one tile and the second takes 44 from
        // column 0 of the next.
        for (uint32_t done = 0; done < n;)
        {
            const uint32_t column = x + done;
            const uint32_t k = (column - m_firstColumn) / tw;
            const uint32_t c = (column - m_firstColumn) % tw;
            const uint32_t run = std::min(n - done, tw - c);
            const uint8_t* source = m_tiles[k].data() + (row * tw + c) * bpp;
            std::memcpy(out + size_t(done) * bpp, source, size_t(run) * bpp);
            done += run;
        }
        return true;
    }

    // The counterpart of ReadTiledRow for strips. A strip spans the full image width, so one strip
    // serves any x and a single copy is enough.
    bool ReadStripRow(uint32_t x, uint32_t y, uint32_t n, uint8_t* out)
    {
        const uint32_t rps = m_rowsPerStrip;
        const uint32_t stripRow = y - y % rps;
        // The last strip may have fewer rows: with 1000 rows and 64 a strip, the one starting at
        // row 960 has 40. This number sets both the least amount of raw data accepted and the row
        // from which RGBA data is counted back.
        const uint32_t rows = std::min(rps, m_facts.height - stripRow);
        const size_t width = m_facts.width;
        const size_t bpp = size_t(m_bytesPerPixel);
        if (uint64_t(rps) * width > KMaxBufferPixels)
            return false;
        if (m_stripRow != stripRow)
        {
            // As with the tiles, the strip is forgotten first and named again only after a
            // successful read.
            m_stripRow = UINT32_MAX;
            if (m_height)
            {
                const tmsize_t size = GeoTiff().stripSize(m_tiff);
                if (size <= 0)
                    return false;
                m_strip.resize(size_t(size));
                const tmsize_t read =
                    GeoTiff().readEncodedStrip(m_tiff, GeoTiff().computeStrip(m_tiff, y, 0), m_strip.data(), size);
                // A short read is accepted only if it still holds all rows the strip really has;
                // otherwise the copy would return bytes left over from the strip decoded before.
                if (read < 0 || size_t(read) < size_t(rows) * width * bpp)
                    return false;
            }
            else
            {
                m_strip.resize(size_t(rps) * width * 4);
                // The RGBA call accepts only the first row of a strip, so it gets stripRow and not
                // y.
                if (!GeoTiff().readRgbaStrip(m_tiff, stripRow, reinterpret_cast<uint32_t*>(m_strip.data()), 1))
                    return false;
            }
            m_stripRow = stripRow;
        }
        // Raw strips hold their rows from the top; RGBA strips from the bottom of the rows
        // the strip really has (the last strip of an image may be shorter).
        const size_t r = y - stripRow;
        const size_t row = m_height ? r : rows - 1 - r;
        std::memcpy(out, m_strip.data() + (row * width + x) * bpp, size_t(n) * bpp);
        return true;
    }

    TIFF* m_tiff;
    // A reference, not a copy: the facts must outlive the reader. They do here, since the reader
    // is a local of the database's constructor and the facts are a member.
    const TTIFFFacts& m_facts;
    bool m_height;
    int32_t m_bytesPerPixel;
    uint32_t m_rowsPerStrip = 1;
    // The decoded tiles from left to right, the first one starting at image column m_firstColumn.
    std::vector<std::vector<uint8_t>> m_tiles;
    uint32_t m_firstColumn = 0;
    // The first image row of the tiles held, or UINT32_MAX while none are held; m_stripRow works
    // the same way for the strip.
    uint32_t m_tileRow = UINT32_MAX;
    std::vector<uint8_t> m_strip;
    uint32_t m_stripRow = UINT32_MAX;
};

// Does the whole import. Fatal problems go to Logger.Error, and the code after each such call
// counts on it not returning. A block that fails to read only ends the import early, with the
// objects added so far kept.
CTIFFDataBase::CTIFFDataBase(const std::string& fileName, const TImageImportSettings& settings)
    : m_fileName(fileName), m_settings(settings)
{
    const TGeoTiff& geoTiff = GeoTiff();
    if (!geoTiff.loaded)
        Logger.Error("cannot load the GeoTIFF library %s: %s", GALDRIMON_GEOTIFF_LIBRARY, geoTiff.error.c_str());
    InstallTiffHandlers();
    m_tiff.reset(geoTiff.xtiffOpen(fileName.c_str(), "r"));
    if (!m_tiff)
        Logger.Error("cannot open file '%s' as a TIFF file", fileName.c_str());
    TIFF* tiff = Handle(m_tiff.get());

    TTIFFFacts& f = m_facts;
    // TIFFGetField leaves its output alone when a tag is absent, so such a fact keeps its initial
    // value. The function is variadic and writes through the pointer unchecked, so each field must
    // have exactly the integer type libtiff uses for the tag.
    GeoTiff().getField(tiff, TIFFTAG_IMAGEWIDTH, &f.width);
    GeoTiff().getField(tiff, TIFFTAG_IMAGELENGTH, &f.height);
    GeoTiff().getField(tiff, TIFFTAG_BITSPERSAMPLE, &f.bitsPerSample);
    GeoTiff().getField(tiff, TIFFTAG_SAMPLESPERPIXEL, &f.samplesPerPixel);
    GeoTiff().getField(tiff, TIFFTAG_SAMPLEFORMAT, &f.sampleFormat);
    f.tiled = GeoTiff().isTiled(tiff) != 0;
    if (f.tiled)
    {
        GeoTiff().getField(tiff, TIFFTAG_TILEWIDTH, &f.tileWidth);
        GeoTiff().getField(tiff, TIFFTAG_TILELENGTH, &f.tileLength);
    }
    else if (GeoTiff().getField(tiff, TIFFTAG_ROWSPERSTRIP, &f.rowsPerStrip) != 1)
        f.rowsPerStrip = f.height;
    if (f.bitsPerSample < 8)
        Logger.Error("TIFF file '%s' has %d bits per sample; numbers less than 8 are not supported", fileName.c_str(),
                     int(f.bitsPerSample));

    // The coordinate system: GeoKeys, else the .prj file, else the EPSG code.
    const std::string baseName = ImageBaseName(fileName);
    if (GTIF* keys = geoTiff.gtifNew(tiff))
    {
        geocode_t projected = 0, geographic = 0;
        geoTiff.gtifKeyGet(keys, ProjectedCSTypeGeoKey, &projected, 0, 1);
        geoTiff.gtifKeyGet(keys, GeographicTypeGeoKey, &geographic, 0, 1);
        geoTiff.gtifFree(keys);
        // The projected system is preferred, because a file with one may also name the geographic
        // system it is based on. If no code is given, or no definition is found for it,
        // m_imageParameters stays empty and the next source is tried.
        const uint32_t code = projected != 0 ? projected : geographic;
        if (code != 0)
            if (std::optional<std::string> definition = FindEpsgDefinition(code))
                m_imageParameters = *definition;
    }
    if (m_imageParameters.empty())
    {
        uint32_t code = 0;
        if (!ReadPrjParameters(baseName, m_imageParameters, code))
        {
            Logger.Warning(
                TResult(code),
                "cannot load proj4 parameters from the TIFF file '%s' or from the PRJ file; assuming EPSG %d",
                fileName.c_str(), int(settings.epsgCode));
            m_imageParameters = EpsgParameters(settings.epsgCode);
        }
    }
    Logger.Info("file '%s' uses these proj4 parameters: '%s'", fileName.c_str(), m_imageParameters.c_str());

    // The world parameters: model tags, else a world file.
    double values[6];
    if (!TIFFWorldParameters(DoubleTag(tiff, TIFFTAG_GEOPIXELSCALE), DoubleTag(tiff, TIFFTAG_GEOTIEPOINTS),
                             DoubleTag(tiff, TIFFTAG_GEOTRANSMATRIX), values))
    {
        static const char* const KWorldExtensions[] = {".wld", ".tfw", ".tifw", ".WLD", ".TFW", ".TIFW", nullptr};
        std::string worldName;
        std::FILE* world = OpenWorldFile(baseName, KWorldExtensions, &worldName);
        if (!world)
            Logger.Error(
                "cannot load world parameters from the TIFF file '%s' or from a world file (WLD, TFW or TIFW),\n\t",
                fileName.c_str());
        ReadWorldValues(world, worldName, values);
    }
    // A NaN or infinity in the parameters would spread through the transform into every extent, so
    // it is stopped before the transform is built.
    for (const double value : values)
        if (!std::isfinite(value))
            Logger.Error(TResult(KErrorCorrupt), "the georeferencing tags of the TIFF file '%s' are not finite numbers",
                         fileName.c_str());

    m_imageProjection = MakeImageProjection(m_imageParameters);
    m_transform = WorldTransform(values);
    const TRectFP worldRect = WorldRect(m_transform, 0, 0, f.width, f.height);
    Logger.Info("world rectangle for TIFF image: %f,%f,%f,%f", worldRect.minX, worldRect.minY, worldRect.maxX,
                worldRect.maxY);
    SetPointFormat(7);
    SetAxisFlags(true, true);
    const TRect extent = ImageExtent(*m_imageProjection, worldRect);
    Logger.Info("extent of TIFF image: %g,%g,%g,%g", Degrees(extent.minX), Degrees(extent.minY), Degrees(extent.maxX),
                Degrees(extent.maxY));
    SetExtent(extent);

    m_mapText = MapProjectionText(settings.projParameters, settings.mapProjection);
    m_requested = ImageExtentLimits(settings.requestedExtent, extent, m_mapText);
    // An image wholly outside the requested extent is not an error: the database keeps its extent
    // but gets no layer and no objects.
    if (!m_requested.Intersects(extent))
        return;

    DataSetName() = CString("TIFF image data");
    // The layer must exist before the first block is read, as AddBlock names its objects after
    // layer 0.
    AddLayer(!settings.layer.IsEmpty() ? settings.layer
                                       : CString(f.IsHeightData() ? "terrain-height-metres" : "image"));
    if (HasLimits(m_requested))
    {
        if (!settings.mapProjection)
            Logger.Error("a projection is needed to create an image object; no projection found; try using proj4 "
                         "parameters on the command line");
        // The requested rectangle as a polygon in the map projection, built once and turned into
        // pixel coordinates again for each block that needs clipping. It stays unset when the
        // request has no limits.
        m_clipPath = ProjectedRectPolygon(m_requested, *settings.mapProjection);
    }

    CTIFFBlockReader reader(tiff, m_facts);
    // Blocks are taken column by column, from top to bottom, so that successive reads stay within
    // the tile columns the reader holds. Strips span the image, so an image several blocks wide
    // may have them decoded again for each column of blocks.
    for (uint32_t x = 0; x < f.width; x += KBlockSize)
        for (uint32_t y = 0; y < f.height; y += KBlockSize)
        {
            const uint32_t result = AddBlock(reader, int32_t(x), int32_t(y), int32_t(std::min(f.width, x + KBlockSize)),
                                             int32_t(std::min(f.height, y + KBlockSize)));
            if (result != 0)
            {
                Logger.Warning(TResult(result),
                               "reading the TIFF file '%s' failed in the block at pixel %d,%d; the rest of the file is "
                               "left out",
                               fileName.c_str(), int(x), int(y));
                return;
            }
        }
}

CTIFFDataBase::~CTIFFDataBase() = default;

// Files opened with XTIFFOpen are closed with its counterpart. The smart pointer does not call
// this for a null handle, so the function table is not used if the library failed to load.
void CTIFFDataBase::TTIFFCloser::operator()(void* tiff) const
{
    GeoTiff().xtiffClose(Handle(tiff));
}

// Reads the pixels x0 to x1 - 1 and y0 to y1 - 1 and adds at most one object. Returns 0 on success
// and also when the block has nothing to add, otherwise the error code that makes the constructor
// stop.
uint32_t CTIFFDataBase::AddBlock(CTIFFBlockReader& reader, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // A block's pixels are counted from its own corner, so the shift by x0, y0 is applied first
    // and the image's transform after it: pixel 0, 0 of the block at 1024, 0 lands where image
    // pixel 1024, 0 does.
    TTransform blockTransform(1, 0, 0, 1, x0, y0);
    blockTransform.Concat(m_transform);
    const TRect blockExtent = ImageExtent(*m_imageProjection, WorldRect(m_transform, x0, y0, x1, y1));
    // Tested before any pixel is read, so blocks outside the requested extent cost no decoding.
    if (!m_requested.Intersects(blockExtent))
        return 0;
    const uint8_t unitShift = m_settings.mapProjection ? m_settings.mapProjection->UnitShift() : 0;
    std::shared_ptr<CProjection> blockProjection =
        MakePixelProjection(m_mapText, m_imageParameters, blockTransform, unitShift, m_settings.projParameters);

    // The block's pixels.
    TIFF* tiff = Handle(m_tiff.get());
    const int32_t width = x1 - x0, height = y1 - y0;
    CBitmap bitmap;
    if (m_facts.IsHeightData())
    {
        bitmap = CBitmap(KBitmapTypeMono16Bit, width, height, width * 2);
        std::vector<uint8_t> row(size_t(width) * size_t(reader.BytesPerPixel()));
        for (int32_t y = 0; y < height; y++)
        {
            if (!reader.ReadRow(uint32_t(x0), uint32_t(y0 + y), uint32_t(width), row.data()))
                return KErrorIo;
            uint8_t* out = bitmap.Row(y);
            for (int32_t x = 0; x < width; x++, out += 2)
            {
                int16_t h;
                if (m_facts.bitsPerSample == 16)
                {
                    uint16_t sample;
                    // The row buffer is plain bytes, so memcpy is used to read a sample without
                    // assuming its alignment. libtiff has already put the samples into the
                    // machine's byte order.
                    std::memcpy(&sample, row.data() + size_t(x) * 2, 2);
                    h = TIFFIntegerHeight(sample);
                }
                else
                {
                    float sample;
                    std::memcpy(&sample, row.data() + size_t(x) * 4, 4);
                    h = TIFFFloatHeight(sample);
                }
                // Heights are stored with the high byte first whatever the machine: 300 (0x012C)
                // becomes 01 2C, and -1 becomes FF FF.
                out[0] = uint8_t(uint16_t(h) >> 8);
                out[1] = uint8_t(h);
            }
        }
    }
    else
    {
        CBitmap colour(KBitmapTypeColor32Bit, width, height, width * 4);
        // An image that fits in one block is read in a single call, which delivers its rows from
        // the top as asked. Larger images go through the reader, which undoes the bottom-up row
        // order itself.
        if (x0 == 0 && y0 == 0 && uint32_t(width) == m_facts.width && uint32_t(height) == m_facts.height)
        {
            std::vector<uint32_t> raster(size_t(width) * size_t(height));
            // Stopping at the first error: a strip or tile that cannot be read must not become
            // a block of whatever the buffer held.
            if (!GeoTiff().readRgbaImage(tiff, uint32_t(width), uint32_t(height), raster.data(), ORIENTATION_TOPLEFT,
                                         1))
                return KErrorIo;
            for (int32_t y = 0; y < height; y++)
            {
                uint8_t* out = colour.Row(y);
                for (int32_t x = 0; x < width; x++, out += 4)
                    StoreRgba(raster[size_t(y) * size_t(width) + size_t(x)], out);
            }
        }
        else
        {
            std::vector<uint32_t> row(static_cast<size_t>(width));
            for (int32_t y = 0; y < height; y++)
            {
                if (!reader.ReadRow(uint32_t(x0), uint32_t(y0 + y), uint32_t(width),
                                    reinterpret_cast<uint8_t*>(row.data())))
                    return KErrorIo;
                uint8_t* out = colour.Row(y);
                for (int32_t x = 0; x < width; x++, out += 4)
                    StoreRgba(row[size_t(x)], out);
            }
        }
        bitmap = colour.Palettize();
    }
    // A bitmap without pixels adds no object and is not a failure, so the import goes on with the
    // next block.
    if (bitmap.IsEmpty())
        return 0;

    const int32_t palette = AddImagePalette(m_settings.palettes, bitmap.Palette());
    // Heights take two bytes a sample, everything else one: the row copy below depends on the
    // palettized bitmap having one byte a pixel.
    const int32_t sampleWidth = bitmap.BitsPerPixel() == 16 ? 2 : 1;
    const size_t rowBytes = size_t(width) * size_t(sampleWidth);
    // The rows are packed without the padding a bitmap row may have, so row y starts at y *
    // rowBytes.
    std::vector<uint8_t> pixels(rowBytes * size_t(height));
    for (int32_t y = 0; y < height; y++)
        std::memcpy(pixels.data() + size_t(y) * rowBytes, bitmap.Row(y), rowBytes);
    // Frees the bitmap now that its pixels are copied; its palette and bits per pixel must be read
    // before this point.
    bitmap = CBitmap();
    auto object = std::make_unique<CImageArrayMapObject>(LayerName(0), blockExtent, sampleWidth, width, height,
                                                         std::move(pixels), palette, blockProjection);

    // Only a block that reaches past at least one side of the requested extent needs clipping; one
    // that lies wholly inside is kept as it is.
    const bool beyond =
        HasLimits(m_requested) && (blockExtent.minX < m_requested.minX || blockExtent.minY < m_requested.minY ||
                                   blockExtent.maxX > m_requested.maxX || blockExtent.maxY > m_requested.maxY);
    if (beyond && m_clipPath)
    {
        const std::unique_ptr<COnCurveMapObject> clipPath = PixelClipPath(*m_clipPath, *blockProjection);
        TRect kept;
        ClipArrayDataToPath(object->SourceData(), sampleWidth, *clipPath, &m_requested, &kept, false);
        // The extents may overlap while the clip path still leaves no pixel of the block; the
        // object is then dropped.
        if (object->SourceData().IsEmpty())
            return 0;
        // Clipping may cut columns and rows from the left and top, so the array now starts at
        // kept.minX, kept.minY of the block and the projection must follow. With x0 = 1024 and
        // kept.minX = 100 the shift is 1124; with the old projection the pixels would be drawn
        // displaced.
        TTransform shifted(1, 0, 0, 1, kept.minX + x0, kept.minY + y0);
        shifted.Concat(m_transform);
        object->SetPixelProjection(
            MakePixelProjection(m_mapText, m_imageParameters, shifted, unitShift, m_settings.projParameters));
    }
    const TRect& r = object->SourceData().rect;
    Logger.Info("added a TIFF image object with extent: %g,%g,%g,%g", Degrees(r.minX), Degrees(r.minY), Degrees(r.maxX),
                Degrees(r.maxY));
    m_objects.push_back(std::move(object));
    return 0;
}

// Bundles the arguments into settings and runs the whole import in the constructor, so the
// database is already filled when the caller takes ownership. It may hold no objects if the image
// lies outside the requested extent.
std::unique_ptr<CTIFFDataBase> CTIFFAccessor::CreateTIFFDataBase(const std::string& fileName, const MString& layer,
                                                                 const std::string& projParameters,
                                                                 const CProjection* mapProjection,
                                                                 const TRect& requestedExtent, uint32_t epsgCode)
{
    return std::make_unique<CTIFFDataBase>(fileName,
                                           Settings(layer, projParameters, mapProjection, requestedExtent, epsgCode));
}

} // namespace Galdrimon
