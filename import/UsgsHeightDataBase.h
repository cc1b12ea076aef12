// CUsgsHeightDataBase: the map database that one one-degree height tile (.hgt: signed
// big-endian 16-bit metres) or land-cover tile (.lcv: one class byte a sample) becomes.
// Both are grids of (n + 1) x (n + 1) samples, rows from north to south, n = 1200 or 3600,
// named after the south-west corner (N43E007.hgt). The constructor reads the file whole and
// makes one array object in 2^-21 degree holding the tile's part inside the requested
// extent, encoded for the terrain kind:
//
//   0 "terrain-shadow"              hill-shading intensity (1 fully lit, 0 no data)
//   1 "terrain-height-metres-log"   height on a power scale (sea level 32)
//   2 "terrain-height-feet"         height in bands of 100 ft (200 ft above 18,100 ft)
//   3 "terrain-height-and-shadow"   feet band, then hill-shading intensity
//   4 "terrain-height-metres"       the height itself, two bytes (fill -32768)
//   5 "land-cover"                  the class byte as it stands
//
// Array pixel (c, r), row 0 at the south edge, takes the sample at its south-west corner.
#pragma once

#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MapObject.h"

#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CProjection;

enum : int32_t
{
    KUsgsFileSize3Seconds = 2884802,
    KUsgsFileSize1Second = 25934402,
    KLandCoverFileSize3Seconds = 1442401,
    KLandCoverFileSize1Second = 12967201
};

// The hill shading of a sun: light vector and base term.
struct TSunLight
{
    TSunLight(double direction, double height);
    double lx, ly, lz;
    int32_t base;
};

// The byte encodings of one height sample (metres; -32768 a void).
uint8_t HeightMetresLogByte(int32_t height);
uint8_t HeightFeetByte(int32_t height);
// The hill-shading byte of a triangle's normal (already of length 1).
uint8_t HillShadingByte(double nx, double ny, double nz, const TSunLight& sun);

// The south-west corner of a tile named like S34E151.hgt (after the last '/', '\\' or ':'),
// in whole degrees; false for any other name.
bool ParseUsgsTileName(const std::string& fileName, int32_t& longitude, int32_t& latitude);

class CUsgsHeightDataBase : public CMapDataBase
{
public:
    // Reads a tile from its bytes (the whole file). layer: empty for the kind's own name.
    // extent: 2^-21 degree, empty for the whole tile. Logs an error (ending the program)
    // for a file of the wrong size; throws 10 for a bad name and 13 when hill shading cannot
    // project the tile.
    CUsgsHeightDataBase(const std::string& fileName, std::vector<uint8_t> bytes, const MString& layer,
                        int32_t terrainKind, const TRect& extent, double sunDirection, double sunHeight,
                        double heightMultiplier);

    std::unique_ptr<CMapDataContext> NewContext() override;
    void SetMultiplePasses(bool keep) override { m_keepObjects = keep; }
    bool MultiplePasses() override { return m_keepObjects; }

    const std::vector<std::unique_ptr<CMapObject>>& Objects() const { return m_objects; }
    // The part of the n x n pixel grid covered (rows from the south).
    const TRect& PixelRect() const { return m_pixelRect; }

    // The layer name of a terrain kind.
    static const char* KindLayerName(int32_t terrainKind);

private:
    friend class CUsgsHeightContext;

    std::vector<uint8_t> HillShading(const std::vector<uint8_t>& bytes) const;

    int32_t m_kind;
    int32_t m_n = 1200;
    TRect m_pixelRect;
    std::vector<std::unique_ptr<CMapObject>> m_objects;
    double m_sunDirection;
    double m_sunHeight;
    double m_heightMultiplier;
    bool m_keepObjects = false;
};

class CUsgsHeightContext : public CMapDataContext
{
public:
    explicit CUsgsHeightContext(CUsgsHeightDataBase& database) :
        m_database(&database), m_copy(database.MultiplePasses())
    {
    }
    bool StartQuery() override;
    std::unique_ptr<CMapObject> NextObject() override;

private:
    CUsgsHeightDataBase* m_database;
    size_t m_next = 0;
    bool m_active = false;
    bool m_copy;
};

// Databases are made only by CreateUsgsHeightDataBase: opening a stream throws 7.
class CUsgsHeightAccessor : public CMapDataAccessor
{
public:
    std::unique_ptr<CMapDataBase> Open(CFileInputStream& stream) override;
};

// Opens the file with OpenFileInputStream, checks its size (see the constructor) and reads
// it into a new database. Throws the stream's codes and 10 for a short read.
std::unique_ptr<CUsgsHeightDataBase> CreateUsgsHeightDataBase(const std::string& fileName, const MString& layer,
                                                              int32_t terrainKind, const TRect& extent,
                                                              double sunDirection, double sunHeight,
                                                              double heightMultiplier);

} // namespace Galdrimon
