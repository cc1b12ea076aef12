// fuzz-library: import
// A TIFF file from arbitrary bytes, with a world file beside it: the importer reads its
// facts, keys and model tags, cuts it into blocks and reads them through the row reader.
// Inputs that the importer answers with an error-level message by design (a file libtiff
// cannot open, fewer than 8 bits a sample, model tags that are not finite or have no inverse,
// a coordinate system that cannot be made) are passed over here, as that message ends the
// process; so are strips and tiles of more than 4 million pixels, whose buffers would be
// allocated before the read fails. Any other outcome than a result code is a fault.
#include "TemporaryFolder.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "geometry/EpsgTable.h"
#include "geometry/Projection.h"
#include "graphics/Palette.h"
#include "import/ImageArrayMapObject.h"
#include "import/TIFFDataBase.h"

#include <geotiff/geokeys.h>
#include <geotiff/geotiff.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>


using namespace Galdrimon;

namespace
{

void Quiet(const char*, const char*, va_list)
{
}

std::vector<double> DoubleTag(TIFF* tiff, uint32_t tag)
{
    uint16_t count = 0;
    double* values = nullptr;
    if (TIFFGetField(tiff, tag, &count, &values) != 1 || !values)
        return {};
    return std::vector<double>(values, values + count);
}

// Whether the importer can take the file without an error-level message.
bool Acceptable(const std::string& path)
{
    TIFFErrorHandler error = TIFFSetErrorHandler(Quiet);
    TIFFErrorHandler warning = TIFFSetWarningHandler(Quiet);
    TIFF* tiff = XTIFFOpen(path.c_str(), "r");
    bool ok = tiff != nullptr;
    if (ok)
    {
        uint16_t bits = 1;
        uint32_t width = 0, rows = 0, tileWidth = 0, tileLength = 0;
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &rows);
        if (TIFFIsTiled(tiff))
        {
            TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
            TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
        }
        else
        {
            uint32_t rowsPerStrip = rows;
            TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            tileWidth = width;
            tileLength = std::min(rowsPerStrip, rows);
        }
        ok = bits >= 8 && uint64_t(tileWidth) * tileLength <= (uint64_t(1) << 22);
        double v[6];
        if (ok && TIFFWorldParameters(DoubleTag(tiff, 33550), DoubleTag(tiff, 33922), DoubleTag(tiff, 34264), v))
        {
            const double determinant = v[0] * v[3] - v[1] * v[2];
            for (double value : v)
                ok = ok && std::isfinite(value);
            ok = ok && determinant != 0 && std::isfinite(determinant);
        }
        if (ok)
            if (GTIF* keys = GTIFNew(tiff))
            {
                geocode_t projected = 0, geographic = 0;
                GTIFKeyGet(keys, ProjectedCSTypeGeoKey, &projected, 0, 1);
                GTIFKeyGet(keys, GeographicTypeGeoKey, &geographic, 0, 1);
                GTIFFree(keys);
                const uint32_t code = projected ? projected : geographic;
                if (std::optional<std::string> definition = code ? FindEpsgDefinition(code) : std::nullopt)
                    ok = CatchResult(
                             [&]
                             {
                                 const CString geodetic(*definition);
                                 CProjection(CString(KDefaultWebMercatorParameters), &geodetic);
                                 CProjection(TCoordPrecision{5, 0}, geodetic);
                             }) == 0;
            }
        XTIFFClose(tiff);
    }
    TIFFSetErrorHandler(error);
    TIFFSetWarningHandler(warning);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = Logger.SetMaxLevel(KLogError);
    (void)quiet;
    if (size < 8)
        return 0;
    // Removed when the process ends.
    static const Test::CTemporaryFolder folder("tiff_fuzz");
    std::ofstream(folder / "f.tfw") << "0.001\n0\n0\n-0.001\n10\n51\n";
    const std::string path = folder / "f.tif";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!Acceptable(path))
        return 0;
    static const CProjection mercator(TCoordPrecision{5, 0}, CString(KDefaultWebMercatorParameters));
    std::vector<std::shared_ptr<CPalette>> palettes;
    auto import = [&](const TRect& extent)
    {
        TRect found;
        CatchResult(
            [&]
            {
                auto database =
                    CTIFFAccessor(palettes).CreateTIFFDataBase(path, CString(""), "", &mercator, extent, 4326);
                found = database->Extent();
                for (const std::unique_ptr<CMapObject>& object : database->Objects())
                {
                    const auto& array = dynamic_cast<const CImageArrayMapObject&>(*object);
                    const TArrayData& level = array.SourceData();
                    if (level.data.size() !=
                        size_t(level.width) * size_t(level.height) * size_t(array.BytesPerSample()))
                        std::abort();
                    if (array.Palette() >= int32_t(palettes.size()))
                        std::abort();
                }
            });
        return found;
    };
    // The whole file, then, for inputs ending in an odd byte, its south-west quarter, which
    // cuts the blocks.
    const TRect extent = import(TRect());
    if ((data[size - 1] & 1) && !extent.IsEmpty())
        import(TRect(extent.minX, extent.minY, int32_t((int64_t(extent.minX) + extent.maxX) / 2),
                     int32_t((int64_t(extent.minY) + extent.maxY) / 2)));
    return 0;
}
