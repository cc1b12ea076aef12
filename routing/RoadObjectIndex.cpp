#include "routing/RoadObjectIndex.h"

#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/CompiledProfile.h"
#include "routing/RouteFlags.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// Cells of about 128 m, so that the square of a point's search distance (200 m) meets a few;
// larger ones where the map would need more than KMaxCells.
constexpr double KCellMetres = 128;
constexpr int64_t KMaxCells = int64_t(1) << 20;
// At most 4 Mi entries (16 MiB) in the cells' lists.
constexpr uint64_t KMaxCellEntries = uint64_t(1) << 22;

} // namespace

int64_t RoadIndexCellSize(const std::vector<TRect>& boxes, const TRect& extent, int64_t cellSize)
{
    const int64_t width = int64_t(extent.maxX) - extent.minX;
    const int64_t height = int64_t(extent.maxY) - extent.minY;
    cellSize = std::max(int64_t(1), cellSize);
    // The entries the cells would list: a road is listed in every cell its box meets, so
    // that long roads crossing the map could otherwise fill memory many times over.
    const auto entries = [&](int64_t size)
    {
        uint64_t total = 0;
        for (const TRect& box : boxes)
            total += uint64_t((int64_t(box.maxX) - box.minX) / size + 2) * uint64_t((int64_t(box.maxY) - box.minY) / size + 2);
        return total;
    };
    while ((width / cellSize + 1) * (height / cellSize + 1) > KMaxCells ||
           (cellSize <= std::max(width, height) && entries(cellSize) > KMaxCellEntries))
        cellSize *= 2;
    return cellSize;
}

namespace
{

// The bytes of road data of a compiled map (the full-detail trees of the layers the filter
// accepts), or -1 for a database of another kind.
int64_t RoadBytes(CMapDataBase& database, const Router::MFilter& filter)
{
    auto* compiled = dynamic_cast<CType1MapDataBase*>(&database);
    if (!compiled)
        return -1;
    int64_t bytes = 0;
    for (size_t i = 0; i < compiled->LayerCount(); i++)
        if (filter.AcceptLayer(*compiled->LayerName(i)))
            bytes += compiled->FindTreeEntry(i, 0, true).treeSize;
    return bytes;
}

} // namespace

void CRoadObjectIndex::Build(const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
                             const TCompiledProfile& profile)
{
    m_built = true;
    m_usable = false;
    m_databases = databases;
    m_serial = profile.serial_number;
    m_roads.clear();
    m_boxes.clear();
    m_cellStart.clear();
    m_cellRoads.clear();
    int64_t bytes = 0;
    for (CMapDataBase* database : databases)
    {
        if (!database || database->Writable() || (!database->NoClip() && !database->ClipBoundary().IsEmpty()))
            return;
        const int64_t own = RoadBytes(*database, filter);
        if (own < 0)
            return;
        bytes += own;
    }
    if (bytes > KMaxRoadBytes)
        return;

    size_t pointCount = 0;
    FindRoadObjectsInRect(databases, filter, m_roads, TRect(), pointCount, &profile, false, true);
    if (m_roads.size() >= UINT32_MAX)
        return;
    TRect extent;
    bool any = false;
    m_boxes.reserve(m_roads.size());
    for (const TRoadObject& road : m_roads)
    {
        // As the map's search tests a record's box.
        const TRect box = road.object->Bounds().Thickened(true);
        m_boxes.push_back(box);
        if (!any)
            extent = box;
        else
            extent.Combine(box);
        any = true;
    }
    m_usable = true;
    if (!any)
        return;

    // The grid over the roads' extent.
    const int64_t width = int64_t(extent.maxX) - extent.minX;
    const int64_t height = int64_t(extent.maxY) - extent.minY;
    m_cellSize = RoadIndexCellSize(m_boxes, extent, int64_t(KCellMetres / databases.front()->PointUnitSize()));
    m_origin = TPoint(extent.minX, extent.minY);
    m_columns = width / m_cellSize + 1;
    m_rows = height / m_cellSize + 1;
    const auto cellRange = [&](const TRect& box, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1)
    {
        x0 = std::clamp((int64_t(box.minX) - m_origin.x) / m_cellSize, int64_t(0), m_columns - 1);
        y0 = std::clamp((int64_t(box.minY) - m_origin.y) / m_cellSize, int64_t(0), m_rows - 1);
        x1 = std::clamp((int64_t(box.maxX) - m_origin.x) / m_cellSize, int64_t(0), m_columns - 1);
        y1 = std::clamp((int64_t(box.maxY) - m_origin.y) / m_cellSize, int64_t(0), m_rows - 1);
    };
    // Counted first, then filled in road order, so that each cell lists its roads ascending.
    std::vector<uint32_t> counts(size_t(m_columns * m_rows) + 1, 0);
    for (const TRect& box : m_boxes)
    {
        int64_t x0, y0, x1, y1;
        cellRange(box, x0, y0, x1, y1);
        for (int64_t y = y0; y <= y1; y++)
            for (int64_t x = x0; x <= x1; x++)
                counts[size_t(y * m_columns + x)]++;
    }
    m_cellStart.assign(counts.size(), 0);
    uint32_t total = 0;
    for (size_t c = 0; c + 1 < counts.size(); c++)
    {
        m_cellStart[c] = total;
        total += counts[c];
    }
    m_cellStart.back() = total;
    m_cellRoads.assign(total, 0);
    std::vector<uint32_t> next(m_cellStart.begin(), m_cellStart.end() - 1);
    for (uint32_t r = 0; r < m_boxes.size(); r++)
    {
        int64_t x0, y0, x1, y1;
        cellRange(m_boxes[r], x0, y0, x1, y1);
        for (int64_t y = y0; y <= y1; y++)
            for (int64_t x = x0; x <= x1; x++)
                m_cellRoads[next[size_t(y * m_columns + x)]++] = r;
    }
}

bool CRoadObjectIndex::Find(const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
                            const TCompiledProfile& profile, const TRect& rect, std::vector<const TRoadObject*>& found)
{
    found.clear();
    if (m_searches < KSearchesBeforeKeeping)
    {
        m_searches++;
        return false;
    }
    if (!m_built || m_serial != profile.serial_number || m_databases != databases)
        Build(databases, filter, profile);
    if (!m_usable || rect.minX >= rect.maxX || rect.minY >= rect.maxY)
        return false;
    if (m_boxes.empty())
        return true;
    const auto cell = [&](int64_t v, int64_t origin, int64_t count)
    { return std::clamp((v - origin) / m_cellSize, int64_t(0), count - 1); };
    const int64_t x0 = cell(rect.minX, m_origin.x, m_columns), x1 = cell(rect.maxX, m_origin.x, m_columns);
    const int64_t y0 = cell(rect.minY, m_origin.y, m_rows), y1 = cell(rect.maxY, m_origin.y, m_rows);
    m_gathered.clear();
    for (int64_t y = y0; y <= y1; y++)
        for (int64_t x = x0; x <= x1; x++)
        {
            const size_t c = size_t(y * m_columns + x);
            for (uint32_t k = m_cellStart[c]; k < m_cellStart[c + 1]; k++)
                if (m_boxes[m_cellRoads[k]].Intersects(rect))
                    m_gathered.push_back(m_cellRoads[k]);
        }
    // A road meeting several cells is gathered from each; the map's order is the index order.
    std::sort(m_gathered.begin(), m_gathered.end());
    m_gathered.erase(std::unique(m_gathered.begin(), m_gathered.end()), m_gathered.end());
    found.reserve(m_gathered.size());
    for (const uint32_t r : m_gathered)
        found.push_back(&m_roads[r]);
    return true;
}

} // namespace Galdrimon
