// The objects of a route table's arc layer held in memory, for joining route points to the
// arcs near them without searching the layer each time. The map is cut into square cells
// (about 128 metres), whose objects are kept, with their points, until the cells kept would
// take more memory than the budget, when the cells used longest ago are dropped.
//
// A search over cells of which some have never been needed before is one layer search of
// its own rectangle, as without the index (a first search reads no more than that); its
// objects fill the cells lying wholly inside the rectangle. A cell needed again is read
// whole by one layer search of the cell.
//
// Find gives what a layer search over the same rectangle gives, in the same order: every
// object whose record box (thickened as the map's searches thicken it) meets the rectangle,
// database by database, by file position within each.
#pragma once

#include "base/String.h"
#include "geometry/Path.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CMapObject;

namespace Router
{

class CArcLayerIndex
{
public:
    // A database whose layer is indexed, with the bits added to the arc references of its
    // objects (a tile's code, shifted).
    struct TSource
    {
        CMapDataBase* database = nullptr;
        uint64_t referenceBits = 0;
    };

    // One object of the layer.
    struct TObject
    {
        // The box the layer search tests: the points' bounds, a flat axis made one unit wide.
        TRect box;
        // The object's identifier (its file position in a compiled map) and the index of its
        // source: the layer search's order.
        uint64_t id = 0;
        uint32_t source = 0;
        uint32_t integer_attribute = 0;
        // The arc it stands for: its integer attribute with the source's bits, or when that
        // is 0 its "_p" attribute; 0 when neither gives one.
        uint64_t reference = 0;
        // The two numbers of its "_p" attribute ("forward,backward": a road's nodes), read
        // only by an index made to read them: NodePair.
        int64_t nodes[2] = {0, 0};
        // Its first contour: the range of the cell's points.
        uint32_t first_point = 0;
        uint32_t point_count = 0;
        // An object without exactly one contour is kept whole (index into the cell's list).
        int32_t whole = -1;
    };

    // An object found, with its points.
    struct TFound
    {
        const TObject* object = nullptr;
        // The first contour's points.
        std::span<const TPoint> points;
        // The object itself when it has not exactly one contour, else null.
        const CMapObject* whole = nullptr;
        TContour Contour() const { return TContour(points.data(), points.size(), false); }
    };

    // What the index reads of each object besides its points: the arc it stands for
    // (reference), or also the node pair of its "_p" attribute (nodes).
    enum class TReading
    {
        Arc,
        NodePair
    };

    // Cells of 2^cellShift map units; the memory kept stays near memoryBudget bytes (one
    // search may need more for a while).
    CArcLayerIndex(std::vector<TSource> sources, CString layer, int cellShift,
                   size_t memoryBudget = size_t(32) << 20, TReading reading = TReading::Arc);

    // The node pair of a "_p" text: decimal numbers up to the end or a comma, the second 0
    // without a comma, -1 for a negative number.
    static std::array<int64_t, 2> NodePair(const std::string& text);
    ~CArcLayerIndex();
    CArcLayerIndex(const CArcLayerIndex&) = delete;
    CArcLayerIndex& operator=(const CArcLayerIndex&) = delete;

    // The cell shift for cells of about `metres`, with metresPerUnit map units.
    static int CellShiftFor(double metres, double metresPerUnit);

    /*
    Puts into `found` the objects whose box meets rect, in the layer search's order (nothing
    for an empty rectangle). A rectangle covering more than maxCells cells is searched in the
    layer directly. The objects stay valid until the next call. Database failures are thrown.
    */
    void Find(const TRect& rect, std::vector<TFound>& found, size_t maxCells = 16);

    // Memory held now (an estimate) and the number of cells read since the index was made.
    size_t MemoryUsed() const { return m_memory; }
    size_t CellsRead() const { return m_cellsRead; }
    // The number of cells filled from the objects of a search of a rectangle around them.
    size_t CellsFilled() const { return m_cellsFilled; }

private:
    struct TCell;
    TCell& CellAt(int64_t cx, int64_t cy);
    // A new empty cell for the key, in the slot of a dropped one or a new slot.
    TCell& NewCell(uint64_t key);
    // Fills the missing cells inside rect (which m_wide holds the objects of) from m_wide.
    void FillInside(const TRect& rect, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
    TRect CellRect(int64_t cx, int64_t cy) const;
    void Load(TCell& cell, const TRect& rect);
    void Evict();

    std::vector<TSource> m_sources;
    CString m_layer;
    int m_shift;
    size_t m_budget;
    TReading m_reading;
    size_t m_memory = 0;
    size_t m_cellsRead = 0;
    size_t m_cellsFilled = 0;
    uint64_t m_stamp = 0;
    std::vector<std::unique_ptr<TCell>> m_cells;
    // The objects of the last rectangle too wide for the cells.
    std::unique_ptr<TCell> m_wide;
    std::vector<size_t> m_freeCells;
    std::unordered_map<uint64_t, size_t> m_cellIndex;
    // The cells some search has needed (forgotten all at once when there are very many).
    std::unordered_set<uint64_t> m_needed;
};

} // namespace Router
} // namespace Galdrimon
