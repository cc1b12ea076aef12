/*
 * Answers rectangle searches over one map layer from memory. Find either loads the rectangle
 * itself into m_wide or walks over grid cells that CellAt looks up or loads; m_needed decides
 * between the two, and FillInside turns a rectangle's result into cells for later searches. Cells
 * sit in slots of m_cells, found through m_cellIndex, with emptied slots listed in m_freeCells. A
 * search small enough for the cells advances m_stamp, which marks the cells in use so that Evict
 * leaves them alone.
 */
#include "routing/ArcLayerIndex.h"

#include "mapdata/MapObject.h"
#include "routing/RoutingMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace Galdrimon::Router
{

struct CArcLayerIndex::TCell
{
    // Lets Evict remove the m_cellIndex entry when it starts from the slot.
    uint64_t key = 0;
    uint64_t stamp = 0;
    std::vector<TObject> objects;
    std::vector<TPoint> points;
    std::vector<std::unique_ptr<CMapObject>> whole;
    // What this cell added to m_memory, kept so that the same amount can be subtracted later.
    size_t memory = 0;
};

namespace
{

// Packs cx into the high half and cy into the low half. The step through uint32_t keeps a negative
// cy from spreading its sign bits over cx: (3, -1) gives 0x00000003FFFFFFFF.
uint64_t CellKey(int64_t cx, int64_t cy)
{
    return uint64_t(uint32_t(int32_t(cx))) << 32 | uint32_t(int32_t(cy));
}

// The number of needed cells remembered before they are forgotten.
constexpr size_t KNeededLimit = size_t(1) << 18;

// Holds a cell edge within 32 bits. With a shift of 30, cell 1 ends at 2 << 30 = 2147483648, which
// becomes 2147483647.
int32_t Clamped(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

CArcLayerIndex::CArcLayerIndex(std::vector<TSource> sources, CString layer, int cellShift, size_t memoryBudget,
                               TReading reading)
    : m_sources(std::move(sources)), m_layer(std::move(layer)), m_shift(std::clamp(cellShift, 1, 30)),
      m_budget(memoryBudget), m_reading(reading)
{
}

// strtoll stops at the first character that is not part of the number, so the first call ends at
// the comma by itself. "12,34" gives {12, 34}, "12" gives {12, 0} and "-5,7" gives {-1, 7}.
std::array<int64_t, 2> CArcLayerIndex::NodePair(const std::string& text)
{
    const auto number = [](const char* digits) {
        const long long value = std::strtoll(digits, nullptr, 10);
        return value < 0 ? int64_t(-1) : int64_t(value);
    };
    const size_t comma = text.find(',');
    return {number(text.c_str()), comma == std::string::npos ? 0 : number(text.c_str() + comma + 1)};
}

// Defined here because destroying the unique_ptr members needs the complete TCell, which the
// header only declares.
CArcLayerIndex::~CArcLayerIndex() = default;

// Rounds on a logarithmic scale, so the cell may be larger or smaller than asked: 128 metres at
// 0.01 metres per unit are 12800 units, log2 is about 13.6, and shift 14 gives 16384 units, about
// 164 metres.
int CArcLayerIndex::CellShiftFor(double metres, double metresPerUnit)
{
    // Written as negations so that NaN takes the fallback too.
    if (!(metres > 0) || !(metresPerUnit > 0))
        return 16;
    const double units = metres / metresPerUnit;
    if (!(units < 1e9))
        return 30;
    return std::clamp(int(std::lround(std::log2(std::max(units, 2.0)))), 1, 30);
}

// Replaces the cell's content with what a layer search of rect returns, one source after the
// other, and adds its size to m_memory. The caller must already have taken an earlier size of the
// cell out of the total.
void CArcLayerIndex::Load(TCell& cell, const TRect& rect)
{
    cell.objects.clear();
    cell.points.clear();
    cell.whole.clear();
    TMapQuery query;
    query.layers.push_back(m_layer);
    query.clip = rect;
    std::vector<std::unique_ptr<CMapObject>> objects;
    for (size_t s = 0; s < m_sources.size(); s++)
    {
        objects.clear();
        FindInDataBases({m_sources[s].database}, query, objects);
        for (std::unique_ptr<CMapObject>& object : objects)
        {
            TObject item;
            item.box = object->Bounds().Thickened(true);
            item.id = object->Id();
            item.source = uint32_t(s);
            item.integer_attribute = object->IntegerAttribute();
            item.reference = item.integer_attribute;
            if (m_reading == TReading::NodePair)
            {
                const std::array<int64_t, 2> nodes =
                    NodePair(object->StringAttributeInLanguage(CString("_p"), nullptr).ToUtf8());
                item.nodes[0] = nodes[0];
                item.nodes[1] = nodes[1];
            }
            // The source's bits go onto an integer attribute only: 5 with bits 0x700000000 gives
            // 0x700000005. A number read from the text is taken as it stands.
            if (item.reference != 0)
                item.reference |= m_sources[s].referenceBits;
            else
            {
                // The full value: a tile's coded reference includes its tile code.
                const std::string text = object->StringAttributeInLanguage(CString("_p"), nullptr).ToUtf8();
                item.reference = text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, 10);
            }
            item.first_point = uint32_t(cell.points.size());
            if (object->ContourCount() > 0)
            {
                const TContour contour = object->ContourAt(0);
                for (size_t k = 0; k < contour.PointCount(); k++)
                    cell.points.push_back(contour.XY(k));
            }
            item.point_count = uint32_t(cell.points.size() - item.first_point);
            // The move empties the pointer, so this has to follow the last read of the object.
            if (object->ContourCount() != 1)
            {
                item.whole = int32_t(cell.whole.size());
                cell.whole.push_back(std::move(object));
            }
            cell.objects.push_back(item);
        }
    }
    // Whole objects are counted at a rough kilobyte each.
    cell.memory = sizeof(TCell) + cell.objects.capacity() * sizeof(TObject) + cell.points.capacity() * sizeof(TPoint) +
                  cell.whole.size() * 1024;
    m_memory += cell.memory;
}

// Runs before a new cell is filled, so the total can still pass the budget afterwards. m_wide
// counts in m_memory but is not a candidate here.
void CArcLayerIndex::Evict()
{
    // The cells used longest ago go first; the current search's cells stay.
    while (m_memory > m_budget)
    {
        size_t oldest = SIZE_MAX;
        for (size_t i = 0; i < m_cells.size(); i++)
            if (m_cells[i] && m_cells[i]->stamp != m_stamp &&
                (oldest == SIZE_MAX || m_cells[i]->stamp < m_cells[oldest]->stamp))
                oldest = i;
        // Nothing is left but cells of the current search, whose results may point into them.
        if (oldest == SIZE_MAX)
            return;
        m_memory -= m_cells[oldest]->memory;
        m_cellIndex.erase(m_cells[oldest]->key);
        m_cells[oldest].reset();
        // The slot is kept for reuse, since erasing it would shift the indexes stored in
        // m_cellIndex.
        m_freeCells.push_back(oldest);
    }
}

TRect CArcLayerIndex::CellRect(int64_t cx, int64_t cy) const
{
    return TRect(Clamped(cx << m_shift), Clamped(cy << m_shift), Clamped((cx + 1) << m_shift),
                 Clamped((cy + 1) << m_shift));
}

// The key must not be in m_cellIndex yet, because emplace would keep the old slot.
CArcLayerIndex::TCell& CArcLayerIndex::NewCell(uint64_t key)
{
    Evict();
    size_t slot = m_cells.size();
    if (!m_freeCells.empty())
    {
        slot = m_freeCells.back();
        m_freeCells.pop_back();
    }
    else
        m_cells.emplace_back();
    auto cell = std::make_unique<TCell>();
    cell->key = key;
    cell->stamp = m_stamp;
    m_cells[slot] = std::move(cell);
    m_cellIndex.emplace(key, slot);
    return *m_cells[slot];
}

CArcLayerIndex::TCell& CArcLayerIndex::CellAt(int64_t cx, int64_t cy)
{
    const uint64_t key = CellKey(cx, cy);
    if (const auto known = m_cellIndex.find(key); known != m_cellIndex.end())
    {
        TCell& cell = *m_cells[known->second];
        // Protects the cell from evictions caused by cells loaded later in this search.
        cell.stamp = m_stamp;
        return cell;
    }
    TCell& cell = NewCell(key);
    m_cellsRead++;
    Load(cell, CellRect(cx, cy));
    return cell;
}

// Works without touching the databases. A cell that no object meets is stored as well, so that an
// empty area counts as known.
void CArcLayerIndex::FillInside(const TRect& rect, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    const TCell& from = *m_wide;
    for (int64_t cy = y0; cy <= y1; cy++)
        for (int64_t cx = x0; cx <= x1; cx++)
        {
            const TRect cellRect = CellRect(cx, cy);
            const uint64_t key = CellKey(cx, cy);
            // Every object meeting a cell inside the rectangle meets the rectangle.
            if (cellRect.minX < rect.minX || cellRect.maxX > rect.maxX || cellRect.minY < rect.minY ||
                cellRect.maxY > rect.maxY || m_cellIndex.count(key))
                continue;
            // An object kept whole is not copied: such a cell is read when needed again.
            size_t objects = 0, points = 0;
            bool whole = false;
            for (const TObject& object : from.objects)
                if (object.box.Intersects(cellRect))
                {
                    objects++;
                    points += object.point_count;
                    whole = whole || object.whole >= 0;
                }
            if (whole)
                continue;
            TCell& cell = NewCell(key);
            cell.objects.reserve(objects);
            cell.points.reserve(points);
            for (const TObject& object : from.objects)
                if (object.box.Intersects(cellRect))
                {
                    TObject& copy = cell.objects.emplace_back(object);
                    // The start is rebased from m_wide's list to the cell's own: points starting
                    // at 40 there start at 0 here for the cell's first object.
                    copy.first_point = uint32_t(cell.points.size());
                    cell.points.insert(cell.points.end(), from.points.begin() + object.first_point,
                                       from.points.begin() + object.first_point + object.point_count);
                }
            cell.memory = sizeof(TCell) + cell.objects.capacity() * sizeof(TObject) +
                          cell.points.capacity() * sizeof(TPoint);
            m_memory += cell.memory;
            m_cellsFilled++;
        }
}

void CArcLayerIndex::Find(const TRect& rect, std::vector<TFound>& found, size_t maxCells)
{
    found.clear();
    if (rect.minX >= rect.maxX || rect.minY >= rect.maxY)
        return;
    // The shift rounds down for negative coordinates too: with a shift of 14, a rectangle from -1
    // to 16384 covers columns -1, 0 and 1.
    const int64_t x0 = int64_t(rect.minX) >> m_shift, x1 = int64_t(rect.maxX) >> m_shift;
    const int64_t y0 = int64_t(rect.minY) >> m_shift, y1 = int64_t(rect.maxY) >> m_shift;
    const auto add = [&](const TCell& cell, const TObject& object) {
        found.push_back({&object, std::span<const TPoint>(cell.points.data() + object.first_point, object.point_count),
                         object.whole >= 0 ? cell.whole[size_t(object.whole)].get() : nullptr});
    };
    // A search of the rectangle itself, kept until the next.
    const auto searchRect = [&] {
        if (!m_wide)
            m_wide = std::make_unique<TCell>();
        m_memory -= m_wide->memory;
        Load(*m_wide, rect);
        for (const TObject& object : m_wide->objects)
            add(*m_wide, object);
    };
    if (uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1) > maxCells)
    {
        // Too wide for the cells.
        searchRect();
        return;
    }
    // Advanced before any cell is touched, so that cells of earlier searches become candidates for
    // Evict.
    m_stamp++;
    // Cells never needed before: the rectangle's own search, which fills those inside it.
    bool firstNeed = false;
    for (int64_t cy = y0; cy <= y1; cy++)
        for (int64_t cx = x0; cx <= x1; cx++)
            if (const uint64_t key = CellKey(cx, cy); !m_cellIndex.count(key))
            {
                if (m_needed.size() >= KNeededLimit)
                    m_needed.clear();
                // insert has to come first: the other way round, the short circuit would leave
                // further keys unrecorded once firstNeed is true.
                firstNeed = m_needed.insert(key).second || firstNeed;
            }
    if (firstNeed)
    {
        searchRect();
        FillInside(rect, x0, y0, x1, y1);
        return;
    }
    for (int64_t cy = y0; cy <= y1; cy++)
        for (int64_t cx = x0; cx <= x1; cx++)
        {
            const TCell& cell = CellAt(cx, cy);
            for (const TObject& object : cell.objects)
                if (object.box.Intersects(rect))
                    add(cell, object);
        }
    // An object spanning several cells is found in each.
    if (x0 != x1 || y0 != y1)
    {
        // Sorting brings the copies of one object together, as std::unique removes adjacent ones
        // only, and restores the order that the walk by cells broke. A single cell's list is
        // already in search order.
        const auto order = [](const TFound& a, const TFound& b) {
            return a.object->source != b.object->source ? a.object->source < b.object->source
                                                        : a.object->id < b.object->id;
        };
        std::sort(found.begin(), found.end(), order);
        found.erase(std::unique(found.begin(), found.end(),
                                [](const TFound& a, const TFound& b) {
                                    return a.object->source == b.object->source && a.object->id == b.object->id;
                                }),
                    found.end());
    }
}

} // namespace Galdrimon::Router
