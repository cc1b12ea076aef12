/*
 * Turns one-degree HGT height tiles and LCV land cover tiles into a map database holding at most
 * one raster object. The creating function reads the whole file, then the constructor takes the
 * tile's corner from the file name, cuts the requested extent to whole pixels and converts the
 * samples to the form the terrain kind asks for. Shaded kinds first compute a hill shading raster
 * of the full tile, from which the cut is copied. A context then answers a query by testing layer
 * and extent before handing out the object.
 */
#include "import/UsgsHeightDataBase.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "import/ArrayMapObject.h"
#include "import/OpenFileInputStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Galdrimon
{

namespace
{

// Map units in one degree, 2097152. Longitude 180 gives 377487360, so tile corners fit in 32 bits.
constexpr int32_t KTileUnits = 1 << 21;
constexpr int32_t KVoid = -32768;

// std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
int64_t RoundToNearest(double value)
{
    return int64_t(std::round(value));
}

bool IsLandCover(int32_t kind)
{
    return kind == 5;
}

// The size is the one sign of the grid spacing, and the sample indexing relies on it: with 1200
// pixels a side the last height read ends at byte (1200 * 1201 + 1200) * 2 + 2 = 2884802.
void CheckFileSize(int32_t kind, int64_t size)
{
    if (IsLandCover(kind))
    {
        if (size != KLandCoverFileSize3Seconds && size != KLandCoverFileSize1Second)
            Logger.Error(TResult(KErrorCorrupt), "illegal LCV file size: must be %d (3 arc second) or %d (1 arc second)",
                         int(KLandCoverFileSize3Seconds), int(KLandCoverFileSize1Second));
    }
    else if (size != KUsgsFileSize3Seconds && size != KUsgsFileSize1Second)
        Logger.Error(TResult(KErrorCorrupt), "illegal HGT file size: must be %d (3 arc second) or %d (1 arc second)",
                     int(KUsgsFileSize3Seconds), int(KUsgsFileSize1Second));
}

} // namespace

// Turns a compass direction and an elevation in degrees into a unit vector with x to the east and
// y to the south. Direction 315 and height 45 give azimuth 135, so lx = -0.5, ly = -0.5 and lz =
// 0.707.
TSunLight::TSunLight(double direction, double height)
{
    double azimuth = 360.0 - direction + 90.0;
    if (azimuth > 360.0)
        azimuth -= 360.0;
    const double a = azimuth / 57.29577951;
    const double e = std::clamp(height, 0.0, 90.0) / 57.29577951;
    lx = std::cos(e) * std::cos(a);
    ly = -std::sin(a) * std::cos(e);
    lz = std::sin(e);
    // This is what level ground lacks to full brightness: at 45 degrees the sine times 255 is 180,
    // so base is 75, and HillShadingByte adds it back to reach 255.
    base = 255 - int32_t(std::cos(M_PI / 2 - e) * 255);
}

// A power curve around 32, finer near sea level: 1000 m gives 32 + 61.1 = 93 and -100 m gives 32 -
// 14.1 = 18. Heights of 1 and 2 m count as 0. The void -32768 falls far below the range and is
// clamped to 0.
uint8_t HeightMetresLogByte(int32_t height)
{
    double g = height;
    if (g > 0 && g <= 2)
        g = 0;
    const double v = g >= 0 ? 32 + std::pow(g, 0.595475) : 32 - std::pow(-g, 0.574227);
    return uint8_t(std::clamp<int64_t>(RoundToNearest(v), 0, 255));
}

uint8_t HeightFeetByte(int32_t height)
{
    double g = height;
    if (g > 0 && g <= 2)
        g = 0;
    // Tests for the void -32768 before the scaling, since the lower bound of 1 below would
    // otherwise turn it into an ordinary height.
    if (g < -32767)
        return 0;
    const double f = g * 3.280839895;
    double v;
    // Steps of 100 feet up to 18100, then of 200 feet so that high mountains still fit in a byte.
    // 1000 m is 3280.8 feet and gives 47; 8000 m is 26246.7 feet and gives 236. Both branches
    // floor to 195 where they meet.
    if (f < 18100)
    {
        v = f / 100 + 15;
        if (v <= 0)
            v = 1;
    }
    else
        v = f / 200 + 105;
    return uint8_t(std::clamp(std::floor(v), 0.0, 255.0));
}

// Expects a normal of length 1. The result is darkness, not brightness: three quarters come from
// the sun and one quarter from how level the ground is.
uint8_t HillShadingByte(double nx, double ny, double nz, const TSunLight& sun)
{
    const int32_t d = int32_t((nx * sun.lx + ny * sun.ly + nz * sun.lz) * 255);
    // Slopes turned away from the sun have a negative product; they are held at 0 and get just the
    // base light.
    int32_t q = std::max(d, 0);
    if (q < 255)
        q = std::min(q + sun.base, 255);
    const int32_t r = int32_t(q * 0.75 + nz * 63.75);
    // Full brightness becomes 1 instead of 0, because 0 marks the cells HillShading leaves out.
    // Level ground under a 45 degree sun has q = 255 and r = 191.25 + 63.75 = 255, thus 1.
    return r == 255 ? 1 : uint8_t(std::clamp(255 - r, 0, 255));
}

// Reads the south-west corner from the name after the last path separator: "S01W072.hgt" gives
// latitude -1 and longitude -72. The scan stops after the second number, so the extension doesn't
// matter.
bool ParseUsgsTileName(const std::string& fileName, int32_t& longitude, int32_t& latitude)
{
    const size_t slash = fileName.find_last_of("/\\:");
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    char latitudeLetter = 0, longitudeLetter = 0;
    int lat = 0, lon = 0;
    if (std::sscanf(name.c_str(), "%c%d%c%d", &latitudeLetter, &lat, &longitudeLetter, &lon) != 4)
        return false;
    latitudeLetter = char(std::toupper(static_cast<unsigned char>(latitudeLetter)));
    longitudeLetter = char(std::toupper(static_cast<unsigned char>(longitudeLetter)));
    if ((latitudeLetter != 'N' && latitudeLetter != 'S') || (longitudeLetter != 'E' && longitudeLetter != 'W'))
        return false;
    if (lat < 0 || lat > 90 || lon < 0 || lon > 180)
        return false;
    latitude = latitudeLetter == 'S' ? -lat : lat;
    longitude = longitudeLetter == 'W' ? -lon : lon;
    // The tile reaches one degree north and east of its corner, so a corner at 90 north or 180
    // east would leave the globe. The outputs are already written when this returns false.
    return latitude < 90 && longitude < 180;
}

// The order of the names is the numbering of the terrain kinds that the constructor's switch uses.
const char* CUsgsHeightDataBase::KindLayerName(int32_t terrainKind)
{
    static const char* const KNames[] = {"terrain-shadow",           "terrain-height-metres-log",
                                         "terrain-height-feet",      "terrain-height-and-shadow",
                                         "terrain-height-metres",    "land-cover"};
    return KNames[std::clamp(terrainKind, 0, 5)];
}

CUsgsHeightDataBase::CUsgsHeightDataBase(const std::string& fileName, std::vector<uint8_t> bytes, const MString& layer,
                                         int32_t terrainKind, const TRect& extent, double sunDirection,
                                         double sunHeight, double heightMultiplier) :
    m_kind(std::clamp(terrainKind, 0, 5)),
    m_sunDirection(sunDirection),
    m_sunHeight(sunHeight),
    m_heightMultiplier(heightMultiplier)
{
    SetPointFormat(7);
    SetAxisFlags(true, true);
    CheckFileSize(m_kind, int64_t(bytes.size()));
    const bool oneSecond = bytes.size() == size_t(KUsgsFileSize1Second) || bytes.size() == size_t(KLandCoverFileSize1Second);
    // Pixels a side, not samples: the file has one row and one column more, which the shading
    // needs as neighbours of the last pixels.
    m_n = oneSecond ? 3600 : 1200;

    int32_t longitude = 0, latitude = 0;
    if (!ParseUsgsTileName(fileName, longitude, latitude))
        throw TResult(KErrorCorrupt);
    const TRect tile(longitude * KTileUnits, latitude * KTileUnits, longitude * KTileUnits + KTileUnits,
                     latitude * KTileUnits + KTileUnits);
    // An empty extent asks for the whole tile.
    TRect covered = extent.IsEmpty() ? tile : extent;
    covered.Intersection(tile);
    TRect databaseExtent = tile;
    if (covered == tile)
        m_pixelRect = TRect(0, 0, m_n, m_n);
    else
    {
        const double t = double(m_n) / KTileUnits;
        auto pixel = [&](int32_t value, int32_t origin) {
            // Subtracts in 64 bits, as the requested extent may lie far from the tile. With 1200
            // pixels a pixel is about 1747.6 units, so an offset of 524288 gives pixel 300 and one
            // of 1000 rounds to pixel 1.
            return int32_t(std::clamp<int64_t>(RoundToNearest((int64_t(value) - origin) * t), 0, m_n));
        };
        m_pixelRect = TRect(pixel(covered.minX, tile.minX), pixel(covered.minY, tile.minY),
                            pixel(covered.maxX, tile.minX), pixel(covered.maxY, tile.minY));
        // Goes back from pixels to map units, so that the extent matches the pixels kept and not
        // the request: pixel 1 of 1200 lies at offset 1748.
        auto snap = [&](int32_t pixel, int32_t origin) {
            return int32_t(origin + RoundToNearest(double(pixel) * KTileUnits / m_n));
        };
        databaseExtent = TRect(snap(m_pixelRect.minX, tile.minX), snap(m_pixelRect.minY, tile.minY),
                               snap(m_pixelRect.maxX, tile.minX), snap(m_pixelRect.maxY, tile.minY));
    }
    // Nothing is left when the request rounds to less than one pixel, such as offsets 0 to 500.
    // The database then has no layer and no object.
    if (m_pixelRect.IsEmpty())
    {
        SetExtent(TRect());
        return;
    }
    // Must come before HillShading, which takes its positions from Extent().
    SetExtent(databaseExtent);
    DataSetName() = CString(IsLandCover(m_kind) ? "land cover" : "height data");
    const CString layerName = layer.IsEmpty() ? CString(KindLayerName(m_kind)) : CString(layer);
    AddLayer(layerName);

    const int32_t n = m_n;
    const int32_t stride = n + 1;
    // Rows count from the south while the file starts in the north, hence n - r. Samples are
    // signed with the high byte first: 0x03 0xE8 is 1000 and 0x80 0x00 is -32768.
    auto height = [&](int32_t c, int32_t r) {
        const size_t index = (size_t(n - r) * size_t(stride) + size_t(c)) * 2;
        return int32_t(int16_t(uint16_t(bytes[index] << 8 | bytes[index + 1])));
    };

    const int32_t width = m_pixelRect.maxX - m_pixelRect.minX;
    const int32_t rows = m_pixelRect.maxY - m_pixelRect.minY;
    const int32_t samples = m_kind == 3 ? 2 : 1;
    const int32_t sampleBytes = m_kind == 4 ? 2 : 1;
    std::vector<uint8_t> data(size_t(width) * size_t(rows) * size_t(samples * sampleBytes));
    std::vector<uint8_t> shading;
    // Covers the full tile even for a cut, so it is indexed by tile pixel with a stride of n, not
    // n + 1.
    if (m_kind == 0 || m_kind == 3)
        shading = HillShading(bytes);
    uint8_t* out = data.data();
    for (int32_t r = m_pixelRect.minY; r < m_pixelRect.maxY; r++)
        for (int32_t c = m_pixelRect.minX; c < m_pixelRect.maxX; c++)
            switch (m_kind)
            {
            case 0:
                *out++ = shading[size_t(r) * size_t(n) + size_t(c)];
                break;
            case 1:
                *out++ = HeightMetresLogByte(height(c, r));
                break;
            case 2:
                *out++ = HeightFeetByte(height(c, r));
                break;
            case 3:
                *out++ = HeightFeetByte(height(c, r));
                *out++ = shading[size_t(r) * size_t(n) + size_t(c)];
                break;
            case 4:
            {
                // Copies the two bytes in file order, high byte first, and so leaves voids at
                // -32768.
                const size_t index = (size_t(n - r) * size_t(stride) + size_t(c)) * 2;
                *out++ = bytes[index];
                *out++ = bytes[index + 1];
                break;
            }
            // Land cover has one byte a cell, so the index isn't doubled.
            default:
                *out++ = bytes[size_t(n - r) * size_t(stride) + size_t(c)];
                break;
            }
    // Frees the file's bytes before the object is built. The height lambda refers to them and must
    // not be called from here on.
    bytes.clear();
    bytes.shrink_to_fit();
    // Kind 4 passes the raw void value; the others pass 0, the byte both height conversions give
    // for a void.
    m_objects.push_back(std::make_unique<CArrayMapObject>(LayerName(0), databaseExtent, sampleBytes, samples, width,
                                                          rows, std::move(data), -1, m_kind == 4 ? KVoid : 0));
}

// Returns n * n shading bytes, rows from the south. Each cell's normal comes from its own height
// and those of the next row and next column, so the last cells read the extra samples at index n.
std::vector<uint8_t> CUsgsHeightDataBase::HillShading(const std::vector<uint8_t>& bytes) const
{
    const int32_t n = m_n;
    const int32_t stride = n + 1;
    auto height = [&](int32_t c, int32_t r) {
        const size_t index = (size_t(n - r) * size_t(stride) + size_t(c)) * 2;
        return int32_t(int16_t(uint16_t(bytes[index] << 8 | bytes[index + 1])));
    };
    TProjectionParam param;
    param.precision = TCoordPrecision{0, 0};
    std::unique_ptr<CProjection> mercator = CreateMercatorProjection(param);
    const TSunLight sun(m_sunDirection, m_sunHeight);
    // Positions in 1/65536 degree of the grid points; in Mercator x depends on the longitude
    // only and y on the latitude only, so each column and row is projected once.
    const double s = 65536.0 / n;
    const TRect& extent = const_cast<CUsgsHeightDataBase*>(this)->Extent();
    // Dividing by 32 turns 2097152 units a degree into the 65536 a degree used here.
    const int32_t x0 = extent.minX / 32;
    const int32_t y0 = extent.minY / 32;
    std::vector<double> xs(size_t(n) + 1), ys(size_t(n) + 1);
    for (int32_t i = 0; i <= n; i++)
    {
        // Rounds from the index each time so that errors don't add up: with 1200 pixels the
        // columns lie at 0, 55, 109 and 164 from x0.
        const TPoint column(int32_t(RoundToNearest(i * s + x0)), y0);
        xs[size_t(i)] = mercator->DegreesToMapPointInt(column).x;
        const TPoint row(x0, int32_t(RoundToNearest(y0 + 65536 - i * s)));
        ys[size_t(i)] = mercator->DegreesToMapPointInt(row).y;
    }
    // Scales height differences against map distances; a larger value steepens the relief, and 0
    // makes the ground level everywhere.
    const double m = m_heightMultiplier;
    std::vector<uint8_t> shading(size_t(n) * size_t(n));
    for (int32_t j = 0; j < n; j++)
        for (int32_t k = 0; k < n; k++)
        {
            const int32_t z0 = height(k, j), z1 = height(k, j + 1), z2 = height(k + 1, j);
            // Cells with three zero heights, such as sea, keep the 0 the raster was filled with.
            if (z0 == 0 && z1 == 0 && z2 == 0)
                continue;
            // U = P1 - P0 (one row on), W = P2 - P0 (one column on).
            const double uy = ys[size_t(j) + 1] - ys[size_t(j)], uz = (z1 - z0) * m;
            const double wx = xs[size_t(k) + 1] - xs[size_t(k)], wz = (z2 - z0) * m;
            // The cross product U x W. Row positions fall with j, so with map y growing northward
            // uy is negative and nz points up. Ground rising to the next row gets a positive ny,
            // which agrees with the southward y of TSunLight.
            double nx = uy * wz, ny = uz * wx, nz = -uy * wx;
            const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
            // A zero normal stays zero instead of being divided by 0.
            if (length > 0)
            {
                nx /= length;
                ny /= length;
                nz /= length;
            }
            shading[size_t(j) * size_t(n) + size_t(k)] = HillShadingByte(nx, ny, nz, sun);
        }
    return shading;
}

std::unique_ptr<CMapDataContext> CUsgsHeightDataBase::NewContext()
{
    return std::make_unique<CUsgsHeightContext>(*this);
}

bool CUsgsHeightContext::StartQuery()
{
    const TLayerQuery& query = Query();
    // Cleared first, so that after a refused query NextObject gives nothing.
    m_active = false;
    if (!query.layer)
        return false;
    if (Tests())
        throw TResult(KErrorUnimplemented);
    // An empty clip region means no limit.
    const TRect rect = query.clipRegion.Rect().IsEmpty() ? TRect::Unbounded() : query.clipRegion.Rect();
    const TRect extent = m_database->Extent();
    // Rectangles that merely touch count as meeting.
    if (extent.minX > rect.maxX || extent.maxX < rect.minX || extent.minY > rect.maxY || extent.maxY < rect.minY)
        return false;
    if (m_database->LayerIndex(*query.layer) != 0)
        return false;
    m_next = 0;
    m_active = true;
    return !m_database->m_objects.empty();
}

std::unique_ptr<CMapObject> CUsgsHeightContext::NextObject()
{
    if (!m_active)
        return nullptr;
    auto& objects = m_database->m_objects;
    while (m_next < objects.size())
    {
        std::unique_ptr<CMapObject>& slot = objects[m_next++];
        // An empty slot is skipped and doesn't end the query.
        if (!slot)
            continue;
        return HandOutObject(slot, m_copy);
    }
    return nullptr;
}

std::unique_ptr<CMapDataBase> CUsgsHeightAccessor::Open(CFileInputStream&)
{
    // The tile's position comes from its file name, so databases are made through
    // CreateUsgsHeightDataBase.
    throw TResult(KErrorUnimplemented);
}

std::unique_ptr<CUsgsHeightDataBase> CreateUsgsHeightDataBase(const std::string& fileName, const MString& layer,
                                                              int32_t terrainKind, const TRect& extent,
                                                              double sunDirection, double sunHeight,
                                                              double heightMultiplier)
{
    std::unique_ptr<CFileInputStream> stream = OpenFileInputStream(fileName);
    const int64_t size = stream->Size();
    // Checked before the buffer is reserved, so a file of the wrong size is reported without being
    // read.
    CheckFileSize(terrainKind, size);
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(size));
    while (!stream->EndOfData())
    {
        const uint8_t* data = nullptr;
        size_t length = 0;
        stream->Read(data, length);
        // An empty read ends the loop, which could otherwise spin forever; the size test below
        // then catches a short file.
        if (length == 0)
            break;
        if (bytes.size() + length > size_t(size))
            throw TResult(KErrorCorrupt);
        bytes.insert(bytes.end(), data, data + length);
    }
    if (bytes.size() != size_t(size))
        throw TResult(KErrorCorrupt);
    return std::make_unique<CUsgsHeightDataBase>(fileName, std::move(bytes), layer, terrainKind, extent, sunDirection,
                                                 sunHeight, heightMultiplier);
}

} // namespace Galdrimon
