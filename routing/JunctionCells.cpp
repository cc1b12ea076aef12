/*
 * Answers which roads and junction objects lie around a map point by reading a whole square of the
 * map once and keeping it. Cell looks for a cached square holding the point and, failing that, has
 * Read build one, then evicts from the front of the list until the new one fits. Read gathers the
 * roads, sorts their points into point_index and has IndexPositions hash it; PointsAt and
 * RoadsThrough rely on that sorted order. Road descriptions are left out of the read and filled in
 * by Describe on demand.
 */
#include "routing/JunctionCells.h"

#include "geometry/ClipRegion.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "routing/CompiledProfile.h"
#include "routing/RoadObjects.h"
#include "routing/RouteFlags.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{
namespace Router
{

namespace
{

constexpr uint32_t KJunctionCode = PackOsmType('j', 'c', 't');
constexpr uint32_t KTrafficLightCode = PackOsmType('t', 'r', 'f');
// Estimated bytes of an object with its cached copy beside it, and of each of its points
// (held by the object, in the points list and in the point index).
constexpr size_t KObjectBytes = 256;
constexpr size_t KPointBytes = 40;

uint64_t PositionKey(int32_t x, int32_t y)
{
    // The casts to uint32_t keep a negative y from sign-extending over the x half. Negative
    // coordinates thus sort after positive ones, which does no harm as the index needs only equal
    // keys side by side.
    return uint64_t(uint32_t(x)) << 32 | uint32_t(y);
}

size_t PositionSlot(uint64_t key, size_t slots)
{
    // The low bits of the key come from y alone, so the slot is taken from bit 32 of the product
    // upwards, where x and y are mixed. The mask works only for a power of two.
    return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
}

} // namespace

std::pair<const CJunctionCells::TCell::TPointEntry*, const CJunctionCells::TCell::TPointEntry*>
CJunctionCells::TCell::PointsAt(const TPoint& point) const
{
    const uint64_t key = PositionKey(point.x, point.y);
    const TPointEntry* const entries = point_index.data();
    if (!point_slots.empty())
    {
        // Linear probing, wrapping at the end of the table. It ends because at least half the
        // slots are empty, and an empty slot proves the position absent.
        for (size_t i = PositionSlot(key, point_slots.size());; i = (i + 1) & (point_slots.size() - 1))
        {
            const uint32_t slot = point_slots[i];
            if (slot == 0)
                return {entries, entries};
            const TPointEntry* first = entries + (slot - 1);
            if (first->key != key)
                continue;
            const TPointEntry* last = first + 1;
            const TPointEntry* const end = entries + point_index.size();
            while (last != end && last->key == key)
                ++last;
            return {first, last};
        }
    }
    // Reached when the table is empty, as in a cell without indexed points; the result is then an
    // empty range.
    const auto [first, last] = std::equal_range(point_index.begin(), point_index.end(), TPointEntry{key, 0, 0},
                                                [](const TPointEntry& a, const TPointEntry& b) { return a.key < b.key; });
    return {point_index.data() + (first - point_index.begin()), point_index.data() + (last - point_index.begin())};
}

void CJunctionCells::TCell::IndexPositions()
{
    size_t positions = 0;
    for (size_t i = 0; i < point_index.size(); i++)
        positions += i == 0 || point_index[i - 1].key != point_index[i].key;
    point_slots.clear();
    if (positions == 0)
        return;
    size_t slots = 4;
    // Three positions give 8 slots, since 4 is less than 6; five give 16.
    while (slots < 2 * positions)
        slots *= 2;
    point_slots.assign(slots, 0);
    for (size_t i = 0; i < point_index.size(); i++)
    {
        if (i > 0 && point_index[i - 1].key == point_index[i].key)
            continue;
        size_t at = PositionSlot(point_index[i].key, slots);
        while (point_slots[at] != 0)
            at = (at + 1) & (slots - 1);
        point_slots[at] = uint32_t(i + 1);
    }
}

void CJunctionCells::TCell::RoadsThrough(const TPoint& point, std::vector<uint32_t>& found) const
{
    const auto [first, last] = PointsAt(point);
    // A road that passes the position twice, such as a closed loop, has its entries side by side
    // and is added once. The list is appended to, not cleared.
    for (const TPointEntry* entry = first; entry != last; ++entry)
        if (entry == first || entry[-1].road != entry->road)
            found.push_back(entry->road);
}

const CJunctionCells::TRoad::TDescription& CJunctionCells::TRoad::Describe(const std::string& language) const
{
    if (!description || description->language != language)
    {
        // Built in full before it replaces the old description, so an exception leaves that one in
        // place. A request for another language destroys the previous description, and references
        // to it end there.
        auto described = std::make_unique<TDescription>();
        described->language = language;
        described->name =
            CString(object->StringAttributeInLanguage(CString(), language.empty() ? nullptr : language.c_str()));
        described->ref = CString(object->StringAttributeInLanguage(CString("ref"), nullptr));
        described->speed_limit = object->SpeedLimitKph();
        description = std::move(described);
    }
    return *description;
}

const CJunctionCells::TCell& CJunctionCells::Cell(const std::vector<CMapDataBase*>& databases, const MFilter& filter,
                                                  const TCompiledProfile& profile, const TPoint& point)
{
    if (m_serial != profile.serial_number)
    {
        m_cells.clear();
        m_bytes = 0;
        m_serial = profile.serial_number;
    }
    // Searched from the back, where the recently used cells are.
    for (size_t i = m_cells.size(); i-- > 0;)
    {
        const TRect& rect = m_cells[i]->rect;
        if (point.x >= rect.minX && point.x < rect.maxX && point.y >= rect.minY && point.y < rect.maxY)
        {
            // The most recently used goes last.
            std::rotate(m_cells.begin() + std::ptrdiff_t(i), m_cells.begin() + std::ptrdiff_t(i) + 1, m_cells.end());
            return *m_cells.back();
        }
    }
    // Read before anything is dropped, so that a read that throws leaves the cached cells and
    // their byte count as they were.
    std::unique_ptr<TCell> cell = Read(databases, filter, profile, point);
    m_reads++;
    size_t dropped = 0;
    // With a budget of 64, 60 in use and a new cell of 10, dropping cells of 3 and 5 leaves 52 +
    // 10 = 62 and the loop stops.
    while (dropped < m_cells.size() && m_bytes + cell->bytes > m_budget)
        m_bytes -= m_cells[dropped++]->bytes;
    m_cells.erase(m_cells.begin(), m_cells.begin() + std::ptrdiff_t(dropped));
    m_bytes += cell->bytes;
    m_cells.push_back(std::move(cell));
    return *m_cells.back();
}

std::unique_ptr<CJunctionCells::TCell> CJunctionCells::Read(const std::vector<CMapDataBase*>& databases,
                                                            const MFilter& filter, const TCompiledProfile& profile,
                                                            const TPoint& point) const
{
    const double u = databases.front()->PointUnitSize();
    const int64_t side = u < 1 ? 65536 : 2048;
    // Rounds down, not towards zero: with a side of 65536, -1 falls in the cell from -65536 to 0.
    // The 64-bit result lets x0 + side pass the 32-bit range before it is clamped.
    const auto corner = [&](int32_t v) { return int64_t(std::floor(double(v) / double(side))) * side; };
    const int64_t x0 = corner(point.x), y0 = corner(point.y);
    const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    auto cell = std::make_unique<TCell>();
    cell->rect = TRect(clamp(x0), clamp(y0), clamp(x0 + side), clamp(y0 + side));

    std::vector<TRoadObject> found;
    size_t pointCount = 0;
    FindRoadObjectsInRect(databases, filter, found, cell->rect, pointCount, &profile, true, true);
    cell->roads.resize(found.size());
    size_t bytes = 0;
    for (size_t i = 0; i < found.size(); i++)
    {
        TRoad& road = cell->roads[i];
        road.object = std::move(found[i].object);
        road.bounds = road.object->Bounds();
        // A road without route flags keeps its place in the list, marked as not routable.
        road.routable = filter.GetRouteFlags(*road.object, road.flags);
        road.single_contour = road.object->ContourCount() == 1;
        // Roads with several contours keep no points here, so PointsAt and RoadsThrough never
        // report them.
        if (road.single_contour)
        {
            const TContour contour = road.object->ContourAt(0);
            road.points.reserve(contour.PointCount());
            for (size_t k = 0; k < contour.PointCount(); k++)
            {
                road.points.push_back(contour.PointAt(k));
                cell->point_index.push_back(
                    {PositionKey(road.points.back().x, road.points.back().y), uint32_t(i), uint32_t(k)});
            }
        }
        bytes += KObjectBytes + road.points.size() * KPointBytes;
    }
    // Must come before IndexPositions, which takes a key differing from its predecessor as the
    // start of a new position.
    std::sort(cell->point_index.begin(), cell->point_index.end());
    cell->IndexPositions();
    bytes += cell->point_slots.size() * sizeof(uint32_t);

    const CString layer("amenity/minor");
    TLayerQuery query;
    query.layer = &layer;
    query.clipRegion = TClipRegion(cell->rect);
    std::unique_ptr<CMapDataContext> context = databases.front()->NewContext();
    // If the query does not start, the cell simply has no junction objects.
    if (context->Start(query))
        while (std::unique_ptr<CMapObject> object = context->NextObject())
        {
            const uint32_t code = object->IntegerAttribute() & KOsmTypeMask;
            if (code != KJunctionCode && code != KTrafficLightCode)
                continue;
            // Tests the whole attribute, not the masked code: values up to 0x1FFFF above
            // KJunctionCode count as junctions. The three lists grow together, so one index serves
            // them all.
            cell->is_junction.push_back(object->IntegerAttribute() - KJunctionCode < 0x20000);
            cell->junction_bounds.push_back(object->Bounds());
            cell->junction_objects.push_back(std::move(object));
            bytes += KObjectBytes;
        }
    cell->bytes = bytes;
    return cell;
}

} // namespace Router
} // namespace Galdrimon
