/*
 * Converts between degrees, integer map points and tile numbers by scaling a position to a
 * fraction of the world and multiplying by the tile count. The degree functions carry their own
 * formulas, the logarithmic one for web rows and a linear one for plate carree. The map point
 * functions of both schemes share two helpers that differ only by a TTileScheme. Range checks come
 * first in the functions that return a code, since the shifts and the outputs depend on them.
 */
#include "geometry/WebTiles.h"

#include <algorithm>
#include <cmath>

#include "base/Result.h"
#include "geometry/Point.h"

namespace Galdrimon
{

namespace
{

constexpr double KPi = 3.141592653589793;
constexpr double KRadiansPerDegree = 0.017453292519943295;
constexpr double KDegreesPerRadian = 57.29577951308232;
// Half of KWebMercatorHalfWorldSize: the map y of latitude 90 when a degree is equally long on
// both axes.
constexpr double KQuarterWorldSize = 10018754.17139461;

bool DegreesInRange(double longitude, double latitude)
{
    // A NaN fails these comparisons and so counts as out of range.
    return longitude >= -180 && longitude <= 180 && latitude >= -90 && latitude <= 90;
}

double TileCount(uint32_t zoom)
{
    // The shift needs a zoom below 32; callers check it against KMaxTileZoom first.
    return double(uint32_t(1) << zoom);
}

int32_t ClampedFloor(double value, int32_t high)
{
    // The upper bound is included, so a point on the far edge gives high itself. Taking the floor
    // first makes -0.5 become -1 before it is clamped to 0.
    return std::clamp(TruncateToInt32(std::floor(value)), 0, high);
}

// The two schemes differ in the number of columns per row (1 or 2 times n), in the width
// of a tile (the world's width over the columns) and in the north edge's map y.
struct TTileScheme
{
    int32_t columnFactor;
    double worldWidth;
    double northEdge;
};

constexpr TTileScheme KWebScheme{1, KWebMercatorWorldSize, KWebMercatorHalfWorldSize};
constexpr TTileScheme KPlateCarreeScheme{2, KWebMercatorWorldSize, KQuarterWorldSize};

uint32_t MapPointToSchemeTile(const TTileScheme& scheme, int32_t mapX, int32_t mapY, uint32_t unitShift,
                              uint32_t zoom, int32_t& x, int32_t& y)
{
    // A unit shift of 6 puts the world's edge near 1.28e9, within 32 bits; 7 would give about
    // 2.56e9.
    if (zoom > KMaxTileZoom || unitShift > 6)
        return KErrorInvalidArgument;
    const int32_t n = int32_t(1) << zoom;
    const int32_t columns = scheme.columnFactor * n;
    const double size = scheme.worldWidth / columns;
    const double scale = double(1 << unitShift);
    // Back to metres, then measured from the west edge: at zoom 1 a tile is 20037508.34 wide, so
    // mapX = 0 falls in column 1.
    x = ClampedFloor((mapX / scale + KWebMercatorHalfWorldSize) / size, columns);
    // Counted from the south edge and then flipped, so a point on a row boundary goes to the
    // northern tile: mapY = 0 at zoom 1 gives h = 1 and row 0, whereas DegreesToTile gives row 1
    // for latitude 0.
    const int32_t h = ClampedFloor((mapY / scale + scheme.northEdge) / size, n);
    y = n - h - 1;
    return KErrorNone;
}

uint32_t SchemeTileToMapPoint(const TTileScheme& scheme, uint32_t zoom, int32_t x, int32_t y, uint32_t unitShift,
                              int32_t& mapX, int32_t& mapY)
{
    if (zoom > KMaxTileZoom || unitShift > 6)
        return KErrorInvalidArgument;
    const int64_t n = int64_t(1) << zoom;
    const int64_t columns = scheme.columnFactor * n;
    // The values one past the last tile are allowed, so a tile's far corner can be had from x + 1,
    // y + 1.
    if (x < 0 || y < 0 || x > columns || y > n)
        return KErrorInvalidArgument;
    const double size = scheme.worldWidth / double(columns);
    const double scale = double(1 << unitShift);
    // Rounding goes east for x and south for y, so the corner does not fall outside the tile: at
    // zoom 2, tile (1, 1) starts at -10018754.17, 10018754.17 and gives -10018754, 10018754.
    mapX = TruncateToInt32(std::ceil((x * size - KWebMercatorHalfWorldSize) * scale));
    mapY = TruncateToInt32(std::floor((scheme.northEdge - y * size) * scale));
    return KErrorNone;
}

} // namespace

uint32_t DegreesToTile(double longitude, double latitude, uint32_t zoom, int32_t& x, int32_t& y)
{
    if (zoom > KMaxTileZoom || !DegreesInRange(longitude, latitude))
        return KErrorInvalidArgument;
    const double n = TileCount(zoom);
    const double lat = latitude * KRadiansPerDegree;
    // Longitude 180 gives n, one past the last column.
    x = TruncateToInt32(std::floor((longitude + 180) / 360 * n));
    // At +-90 degrees the row is infinitely far away (or NaN); it saturates.
    y = TruncateToInt32(std::floor((1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / KPi) / 2 * n));
    return KErrorNone;
}

uint32_t TileToDegrees(uint32_t zoom, int32_t x, int32_t y, double& longitude, double& latitude)
{
    if (zoom > KMaxTileZoom)
        return KErrorInvalidArgument;
    const int64_t n = int64_t(1) << zoom;
    if (x < 0 || y < 0 || x > n || y > n)
        return KErrorInvalidArgument;
    longitude = double(x) / double(n) * 360 - 180;
    // Runs from pi at the north edge to -pi at the south edge; the arctangent of its hyperbolic
    // sine undoes the logarithm in DegreesToTile. Row 0 gives about 85.05 degrees.
    const double t = KPi - 2 * KPi * double(y) / double(n);
    latitude = std::atan((std::exp(t) - std::exp(-t)) / 2) * KDegreesPerRadian;
    return KErrorNone;
}

uint32_t MapPointToTile(int32_t mapX, int32_t mapY, uint32_t unitShift, uint32_t zoom, int32_t& x, int32_t& y)
{
    return MapPointToSchemeTile(KWebScheme, mapX, mapY, unitShift, zoom, x, y);
}

uint32_t TileToMapPoint(uint32_t zoom, int32_t x, int32_t y, uint32_t unitShift, int32_t& mapX, int32_t& mapY)
{
    return SchemeTileToMapPoint(KWebScheme, zoom, x, y, unitShift, mapX, mapY);
}

double TileSizeInMapUnits(int32_t zoom, uint32_t unitShift)
{
    zoom = std::clamp(zoom, 0, 62);
    return KWebMercatorWorldSize / std::ldexp(1.0, zoom) * std::ldexp(1.0, int(unitShift));
}

uint32_t DegreesToPlateCarreeTile(double longitude, double latitude, uint32_t zoom, int32_t& x, int32_t& y)
{
    if (zoom > KMaxTileZoom || !DegreesInRange(longitude, latitude))
        return KErrorInvalidArgument;
    const double n = TileCount(zoom);
    x = TruncateToInt32(std::floor((longitude + 180) / 360 * 2 * n));
    // Latitude 90 gives row 0 and -90 gives n, one past the last row.
    y = TruncateToInt32(std::floor((latitude - 90) / -180 * n));
    return KErrorNone;
}

uint32_t PlateCarreeTileToDegrees(uint32_t zoom, int32_t x, int32_t y, double& longitude, double& latitude)
{
    if (zoom > KMaxTileZoom)
        return KErrorInvalidArgument;
    const int64_t n = int64_t(1) << zoom;
    if (x < 0 || y < 0 || x > 2 * n || y > n)
        return KErrorInvalidArgument;
    longitude = double(x) / double(2 * n) * 360 - 180;
    latitude = 90 - double(y) / double(n) * 180;
    return KErrorNone;
}

uint32_t MapPointToPlateCarreeTile(int32_t mapX, int32_t mapY, uint32_t unitShift, uint32_t zoom, int32_t& x,
                                   int32_t& y)
{
    return MapPointToSchemeTile(KPlateCarreeScheme, mapX, mapY, unitShift, zoom, x, y);
}

uint32_t PlateCarreeTileToMapPoint(uint32_t zoom, int32_t x, int32_t y, uint32_t unitShift, int32_t& mapX,
                                   int32_t& mapY)
{
    return SchemeTileToMapPoint(KPlateCarreeScheme, zoom, x, y, unitShift, mapX, mapY);
}

double PlateCarreeTileSizeInMapUnits(int32_t zoom, uint32_t unitShift)
{
    zoom = std::clamp(zoom, 0, 62);
    // Half the world's width, because zoom 0 already has two columns.
    return KWebMercatorHalfWorldSize / std::ldexp(1.0, zoom) * std::ldexp(1.0, int(unitShift));
}

} // namespace Galdrimon
