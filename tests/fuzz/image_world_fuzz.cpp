// fuzz-library: import
// A PNG image with a world file from arbitrary bytes: the first byte chooses the requested
// extent and the EPSG code, the bytes up to the first NUL are the world file and the rest the
// image. The importer reads them, cuts the image to the extent, and the object is projected
// into Web Mercator as the compiler does. Inputs that the importer answers with an
// error-level message by design (fewer than six values, a line without a number, values that
// are not finite, a world transform without an inverse, an image too large to place) are
// passed over here, as that message ends the process. Any other outcome than a result code is a fault.
#include "TemporaryFolder.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "graphics/Palette.h"
#include "import/ImageArrayMapObject.h"
#include "import/ImageDataBase.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>


using namespace Galdrimon;

namespace
{

// The six values as the importer reads them; false when the file has fewer lines or a line
// without a number.
bool WorldValues(const std::string& text, double values[6])
{
    size_t at = 0;
    for (int i = 0; i < 6; i++)
    {
        if (at >= text.size())
            return false;
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, std::min<size_t>(end - at, 63));
        char* parsed = nullptr;
        values[i] = std::strtod(line.c_str(), &parsed);
        // A line without a number is an error-level message too.
        if (parsed == line.c_str())
            return false;
        at = end + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = Logger.SetMaxLevel(KLogError);
    (void)quiet;
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t nul = rest.find('\0');
    if (nul == std::string::npos)
        return 0;
    std::string world = rest.substr(0, nul);
    // No infinities, NaNs or exponents: the importer ends the program on values that are
    // not finite.
    for (char& c : world)
        if (std::strchr("nNiIxXpPeE", c))
            c = '0';
    const std::string image = rest.substr(nul + 1);
    double v[6];
    if (!WorldValues(world, v))
        return 0;
    const double determinant = v[0] * v[3] - v[1] * v[2];
    if (determinant == 0 || !std::isfinite(determinant))
        return 0;
    // A PNG header naming more pixels than the importer places.
    if (image.size() >= 24 && image.compare(1, 3, "PNG") == 0)
    {
        auto big = [&](size_t at)
        {
            return (uint32_t(uint8_t(image[at])) << 24 | uint32_t(uint8_t(image[at + 1])) << 16 |
                    uint32_t(uint8_t(image[at + 2])) << 8 | uint32_t(uint8_t(image[at + 3]))) > 32767;
        };
        if (big(16) || big(20))
            return 0;
    }

    // Removed when the process ends.
    static const Test::CTemporaryFolder folder("image_world_fuzz");
    std::ofstream(folder / "f.png", std::ios::binary | std::ios::trunc) << image;
    std::ofstream(folder / "f.pgw", std::ios::binary | std::ios::trunc) << world;

    static const CProjection mercator(TCoordPrecision{5, 0}, CString(KDefaultWebMercatorParameters));
    constexpr int32_t KDegree = 1 << 21;
    const TRect extents[] = {TRect(), TRect(-2 * KDegree, -2 * KDegree, 2 * KDegree, 2 * KDegree),
                             TRect(0, 0, KDegree / 8, KDegree / 8),
                             TRect(-180 * KDegree, -90 * KDegree, 180 * KDegree, 90 * KDegree)};
    std::vector<std::shared_ptr<CPalette>> palettes;
    CatchResult(
        [&]
        {
            std::unique_ptr<CImageDataBase> database = CImageAccessor(palettes).CreateImageDataBase(
                folder / "f.png", CString(""), "", &mercator, extents[mode % 4], mode & 4 ? 3857 : 4326);
            for (const std::unique_ptr<CMapObject>& object : database->Objects())
            {
                auto& array = dynamic_cast<CImageArrayMapObject&>(*object);
                const TArrayData& level = array.SourceData();
                if (level.data.size() != size_t(level.width) * size_t(level.height))
                    std::abort();
                if (array.Palette() >= int32_t(palettes.size()))
                    std::abort();
                // Projection resamples at the pixel size: a world file that makes pixels far
                // narrower than the image is long gives levels too large to try here.
                CatchResult(
                    [&]
                    {
                        const TRect footprint = mercator.FixedDegreesRectToMapRect(level.rect);
                        const double interval = std::max(1, array.PixelSizeMetres());
                        if (double(footprint.Width()) / interval * (double(footprint.Height()) / interval) < 4e6)
                            array.Project(mercator, 0);
                    });
            }
        });
    return 0;
}
