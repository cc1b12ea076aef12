// CMultiFileUsgsHeightDataBase: a folder of one-degree height tiles (N51W001.hgt) or
// land-cover tiles (.lcv) read as one database covering the whole world. Nothing is read
// until a query: its context then goes through the tiles that the query rectangle meets,
// south-west first, row by row eastwards, and reads each tile that exists with
// CUsgsHeightDataBase (cut to the query rectangle), handing its array object over.
#pragma once

#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"

#include <memory>
#include <string>

namespace Galdrimon
{

// The name of the tile whose south-west corner is at the whole degrees: latitude letter and
// two digits, longitude letter and three digits, as in N51W001.
std::string UsgsTileName(int32_t longitude, int32_t latitude);

class CMultiFileUsgsHeightDataBase : public CMapDataBase
{
public:
    // layer: empty for the terrain kind's own name.
    CMultiFileUsgsHeightDataBase(const std::string& folder, const MString& layer, int32_t terrainKind,
                                 double sunDirection, double sunHeight, double heightMultiplier);

    std::unique_ptr<CMapDataContext> NewContext() override;

    // The file of the tile at the corner: the folder, a '/' unless the folder ends in '/',
    // ':' or '\\', the tile name and ".lcv" or ".hgt".
    std::string TileFileName(int32_t longitude, int32_t latitude) const;

private:
    friend class CMultiFileUsgsHeightContext;

    std::string m_folder;
    CString m_layer;
    int32_t m_kind;
    double m_sunDirection;
    double m_sunHeight;
    double m_heightMultiplier;
};

class CMultiFileUsgsHeightContext : public CMapDataContext
{
public:
    explicit CMultiFileUsgsHeightContext(CMultiFileUsgsHeightDataBase& database) : m_database(&database) {}
    bool StartQuery() override;
    // The next tile's object; a missing tile is skipped silently, one that cannot be read
    // with a warning. Throws other open failures.
    std::unique_ptr<CMapObject> NextObject() override;

private:
    CMultiFileUsgsHeightDataBase* m_database;
    TRect m_rect;
    int32_t m_west = 0, m_east = -1, m_south = 0, m_north = -1;
    int32_t m_longitude = 0, m_latitude = 0;
    bool m_active = false;
};

// Databases are made only by CreateMultiFileUsgsHeightDataBase: opening a stream throws 7.
class CMultiFileUsgsHeightAccessor : public CMapDataAccessor
{
public:
    std::unique_ptr<CMapDataBase> Open(CFileInputStream& stream) override;
};

std::unique_ptr<CMultiFileUsgsHeightDataBase> CreateMultiFileUsgsHeightDataBase(const std::string& folder,
                                                                                const MString& layer,
                                                                                int32_t terrainKind,
                                                                                double sunDirection, double sunHeight,
                                                                                double heightMultiplier);

} // namespace Galdrimon
