/*
 * Presents a folder of one-degree tiles as a single database spanning the globe. A context turns
 * the query rectangle into a range of whole degrees in StartQuery, which has to run before
 * NextObject. Each NextObject call moves a longitude and latitude cursor through that range until
 * a tile gives an object. It builds a temporary database for each tile it reads, so a context
 * holds no more than one of them at a time.
 */
#include "import/MultiFileUsgsHeightDataBase.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "import/OpenFileInputStream.h"
#include "import/UsgsHeightDataBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Galdrimon
{

namespace
{
// Map units in one degree, 2^21; the constructor writes the same scale as 1 << 21.
constexpr double KTileUnits = 2097152.0;
}

// The sign goes into the letter and the digits take the absolute value: (-1, 51) gives N51W001 and
// (0, -1) gives S01E000. Zero counts as north and east.
std::string UsgsTileName(int32_t longitude, int32_t latitude)
{
    char name[32];
    std::snprintf(name, sizeof name, "%c%02d%c%03d", latitude < 0 ? 'S' : 'N', std::abs(latitude),
                  longitude < 0 ? 'W' : 'E', std::abs(longitude));
    return name;
}

CMultiFileUsgsHeightDataBase::CMultiFileUsgsHeightDataBase(const std::string& folder, const MString& layer,
                                                           int32_t terrainKind, double sunDirection, double sunHeight,
                                                           double heightMultiplier) :
    m_folder(folder),
    m_layer(layer.IsEmpty() ? CString(CUsgsHeightDataBase::KindLayerName(terrainKind)) : CString(layer)),
    m_kind(std::clamp(terrainKind, 0, 5)),
    m_sunDirection(sunDirection),
    m_sunHeight(sunHeight),
    m_heightMultiplier(heightMultiplier)
{
    SetPointFormat(7);
    SetAxisFlags(true, true);
    // 180 * 2^21 is 377487360, so the bounds of the world fit in 32-bit integers.
    SetExtent(TRect(-180 * (1 << 21), -90 * (1 << 21), 180 * (1 << 21), 90 * (1 << 21)));
    DataSetName() = CString(m_kind == 5 ? "land cover" : "height data");
    // The one layer added here has index 0, which is what StartQuery tests for.
    AddLayer(m_layer);
}

std::string CMultiFileUsgsHeightDataBase::TileFileName(int32_t longitude, int32_t latitude) const
{
    std::string name = m_folder;
    if (name.empty() || (name.back() != '/' && name.back() != ':' && name.back() != '\\'))
        name += '/';
    return name + UsgsTileName(longitude, latitude) + (m_kind == 5 ? ".lcv" : ".hgt");
}

std::unique_ptr<CMapDataContext> CMultiFileUsgsHeightDataBase::NewContext()
{
    return std::make_unique<CMultiFileUsgsHeightContext>(*this);
}

bool CMultiFileUsgsHeightContext::StartQuery()
{
    const TLayerQuery& query = Query();
    m_active = false;
    if (!query.layer)
        return false;
    if (Tests())
        throw TResult(KErrorUnimplemented);
    // An empty clip rectangle stands for the whole world, not for an empty result.
    m_rect = query.clipRegion.Rect().IsEmpty() ? m_database->Extent() : query.clipRegion.Rect();
    // The tiles of the world only: a query reaching beyond it reads no more tiles.
    m_west = std::max(int32_t(std::floor(m_rect.minX / KTileUnits)), -180);
    // Taking 1 off before rounding up leaves out a tile that the rectangle only touches: a maxX at
    // exactly 2 degrees gives 1, one at 2.5 degrees gives 2. On the west side floor turns -0.5
    // into -1, the tile W001.
    m_east = std::min(int32_t(std::ceil(m_rect.maxX / KTileUnits - 1)), 179);
    m_south = std::max(int32_t(std::floor(m_rect.minY / KTileUnits)), -90);
    m_north = std::min(int32_t(std::ceil(m_rect.maxY / KTileUnits - 1)), 89);
    // One column before the first tile, because NextObject steps the cursor before it reads.
    m_longitude = m_west - 1;
    m_latitude = m_south;
    m_active = m_database->LayerIndex(*query.layer) == 0;
    return m_active;
}

std::unique_ptr<CMapObject> CMultiFileUsgsHeightContext::NextObject()
{
    while (m_active)
    {
        if (++m_longitude > m_east)
        {
            m_longitude = m_west;
            if (++m_latitude > m_north)
            {
                m_active = false;
                return nullptr;
            }
        }
        const std::string file = m_database->TileFileName(m_longitude, m_latitude);
        try
        {
            // The stream is dropped at once; opening it only tells a missing tile from one that
            // exists but fails to read further down.
            OpenFileInputStream(file);
        }
        catch (const TResult& result)
        {
            if (result.Code() == KErrorNotFound)
                continue;
            throw;
        }
        const bool landCover = m_database->m_kind == 5;
        Logger.Info(landCover ? "reading land cover file '%s'" : "reading height data file '%s'", file.c_str());
        try
        {
            // The cut to the query rectangle happens here through m_rect, so the query below names
            // just the layer.
            std::unique_ptr<CUsgsHeightDataBase> tile =
                CreateUsgsHeightDataBase(file, m_database->m_layer, m_database->m_kind, m_rect,
                                         m_database->m_sunDirection, m_database->m_sunHeight,
                                         m_database->m_heightMultiplier);
            std::unique_ptr<CMapDataContext> context = tile->NewContext();
            TLayerQuery query;
            query.layer = &m_database->m_layer;
            // Only the first object of a tile is taken. The tile and its context are destroyed on
            // return, so the object has to stand without them. A tile that gives no object lets
            // the loop go on to the next.
            if (context->Start(query))
                if (std::unique_ptr<CMapObject> object = context->NextObject())
                    return object;
        }
        catch (const TResult& result)
        {
            Logger.Warning(result, "could not read file '%s'; skipping it", file.c_str());
        }
    }
    return nullptr;
}

std::unique_ptr<CMapDataBase> CMultiFileUsgsHeightAccessor::Open(CFileInputStream&)
{
    throw TResult(KErrorUnimplemented);
}

std::unique_ptr<CMultiFileUsgsHeightDataBase> CreateMultiFileUsgsHeightDataBase(const std::string& folder,
                                                                                const MString& layer,
                                                                                int32_t terrainKind,
                                                                                double sunDirection, double sunHeight,
                                                                                double heightMultiplier)
{
    return std::make_unique<CMultiFileUsgsHeightDataBase>(folder, layer, terrainKind, sunDirection, sunHeight,
                                                          heightMultiplier);
}

} // namespace Galdrimon
