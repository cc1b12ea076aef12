/*
 * Turns a road network into rasters of built-up land, one for each one-degree cell with enough
 * roads. MakeUrbanAreas picks the counted roads from the builder, splits the extent at longitude
 * 180 and hands the parts to MakePart, which sorts the roads into cells by bounding rectangle.
 * MakeUrbanRaster then draws a cell's roads through TUrbanGrid, where passes add up in one byte
 * per grid cell, and keeps the raster only if something exceeds the threshold. Finished rasters
 * wait in a list and join the builder after the last one is drawn.
 */
#include "compiler/UrbanAreas.h"

#include "base/Logger.h"
#include "base/StringMatch.h"
#include "compiler/LayerBuilder.h"
#include "import/ArrayMapObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Galdrimon
{

namespace
{

constexpr int64_t KDegree = int64_t(1) << 21;
constexpr int32_t KRows = 200;
constexpr int32_t KPassValue = 48;
constexpr int32_t KThreshold = 192;

// Plain division truncates towards zero, which would put negative coordinates one cell too far
// east or north. Here -1 divided by KDegree gives -1, not 0, so a point just west of Greenwich
// falls in cell -1. The divisor must be positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Draws the segments of one contour into the grid.
class TUrbanGrid
{
public:
    TUrbanGrid(int32_t west, int32_t south, int32_t width) :
        m_west(int64_t(west) * KDegree), m_south(int64_t(south) * KDegree), m_width(width),
        m_cells(size_t(width) * KRows, 0)
    {
    }

    void DrawContour(const TContour& contour)
    {
        const size_t n = contour.PointCount();
        if (n < 2)
            return;
        // Forgets the end cell of the previous contour, so a road that starts where another ended
        // still counts there.
        m_haveLast = false;
        // A closed contour whose last point is not its first starts with the closing segment.
        if (contour.IsClosed() && contour.XY(n - 1) != contour.XY(0))
            DrawSegment(contour.XY(n - 1), contour.XY(0));
        for (size_t i = 1; i < n; i++)
            DrawSegment(contour.XY(i - 1), contour.XY(i));
    }

    // The grid with the threshold applied; empty when nothing is left.
    std::vector<uint8_t> Result()
    {
        bool any = false;
        for (uint8_t& v : m_cells)
        {
            if (v <= KThreshold)
                v = 0;
            else
                any = true;
        }
        // The cells are moved out, so a grid can be asked for its result only once.
        return any ? std::move(m_cells) : std::vector<uint8_t>();
    }

private:
    void DrawSegment(const TPoint& p, const TPoint& q)
    {
        // Coordinates become grid units: with 200 columns, a point half a degree from the west
        // edge lands at 2^20 x 200 / 2^21 = 100.
        const double px = double(p.x - m_west) * m_width / double(KDegree), py = double(p.y - m_south) * KRows / double(KDegree);
        const double qx = double(q.x - m_west) * m_width / double(KDegree), qy = double(q.y - m_south) * KRows / double(KDegree);
        // Drops a segment only when both ends lie beyond the same edge; one that passes outside a
        // corner is still walked, and Visit discards its cells.
        if ((px < 0 && qx < 0) || (py < 0 && qy < 0) || (px > m_width && qx > m_width) || (py > KRows && qy > KRows))
            return;
        int64_t x = int64_t(std::floor(px + 0.5)), y = int64_t(std::floor(py + 0.5));
        const int64_t x1 = int64_t(std::floor(qx + 0.5)), y1 = int64_t(std::floor(qy + 0.5));
        const int64_t dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
        const int64_t sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
        // dy is held negative, so the error balances the two axes. From (0, 0) to (3, 1) it starts
        // at 2, and the walk visits (0, 0), (1, 0), (2, 1) and (3, 1).
        int64_t error = dx + dy;
        for (;;)
        {
            Visit(x, y);
            if (x == x1 && y == y1)
                break;
            const int64_t e2 = 2 * error;
            if (e2 >= dy)
            {
                error += dy;
                x += sx;
            }
            if (e2 <= dx)
            {
                error += dx;
                y += sy;
            }
        }
        m_lastX = x1;
        m_lastY = y1;
        m_haveLast = true;
    }

    void Visit(int64_t x, int64_t y)
    {
        // The walk is not clipped, so cells outside the grid arrive here. A point in the last half
        // cell before the east edge rounds up to m_width and is dropped too.
        if (x < 0 || y < 0 || x >= m_width || y >= KRows)
            return;
        // The end cell of the segment drawn before counts once.
        if (m_haveLast && x == m_lastX && y == m_lastY)
            return;
        // Rows run from the south edge upwards, each m_width cells long.
        uint8_t& v = m_cells[size_t(y) * size_t(m_width) + size_t(x)];
        // The sum is made in int32_t before the cap: a sixth pass gives 240 + 48 = 288, stored as
        // 255, where a byte would wrap to 32.
        v = uint8_t(std::min<int32_t>(v + KPassValue, 255));
    }

    int64_t m_west;
    int64_t m_south;
    int32_t m_width;
    std::vector<uint8_t> m_cells;
    bool m_haveLast = false;
    int64_t m_lastX = 0;
    int64_t m_lastY = 0;
};

// The candidate cells of one part of the extent (not crossing longitude 180), each with
// the roads whose bounding rectangle reaches it.
void MakePart(const TRect& part, const std::vector<const CMapObject*>& roads,
              std::vector<std::unique_ptr<CArrayMapObject>>& made)
{
    // The + 1 counts the far edge as inside: a part ending exactly at 2 degrees gets i1 = 3, so
    // the cell starting at 2 is tried as well.
    const int64_t i0 = FloorDiv(part.minX, KDegree), i1 = CeilDiv(int64_t(part.maxX) + 1, KDegree);
    const int64_t j0 = FloorDiv(part.minY, KDegree), j1 = CeilDiv(int64_t(part.maxY) + 1, KDegree);
    if (i1 <= i0 || j1 <= j0)
        return;
    const int64_t columns = i1 - i0, rows = j1 - j0;
    // Cell (i, j) is entry (i - i0) x rows + (j - j0).
    std::vector<std::vector<const CMapObject*>> cells(size_t(columns * rows));
    auto cellOf = [](int64_t v, int64_t origin, int64_t count) {
        // Truncated towards zero; negatives taken as 0, beyond the last as the last.
        const int64_t q = (v - origin * KDegree) / KDegree;
        // Clamping also puts roads that lie wholly outside the part into its border cells; the
        // rectangle test in MakeUrbanRaster passes them over, and a cell where nothing is drawn
        // yields null.
        return std::clamp<int64_t>(q, 0, count - 1);
    };
    for (const CMapObject* road : roads)
    {
        const TRect b = road->Bounds();
        const int64_t c0 = cellOf(b.minX, i0, columns), c1 = cellOf(b.maxX, i0, columns);
        const int64_t r0 = cellOf(b.minY, j0, rows), r1 = cellOf(b.maxY, j0, rows);
        for (int64_t c = c0; c <= c1; c++)
            for (int64_t r = r0; r <= r1; r++)
                cells[size_t(c * rows + r)].push_back(road);
    }
    for (int64_t c = 0; c < columns; c++)
        for (int64_t r = 0; r < rows; r++)
            if (!cells[size_t(c * rows + r)].empty())
                if (auto raster = MakeUrbanRaster(int32_t(i0 + c), int32_t(j0 + r), cells[size_t(c * rows + r)]))
                    made.push_back(std::move(raster));
}

} // namespace

int32_t UrbanGridWidth(int32_t southLatitude)
{
    constexpr double KPi = 3.14159265358979323846;
    // The width shrinks towards the poles: latitude 60 gives 98 columns and 89 gives 2. For 90 the
    // cosine is negative and the result is -1, which MakeUrbanRaster refuses.
    return int32_t(std::cos((southLatitude + 0.5) * KPi / 180) * KRows + 0.5);
}

bool IsUrbanRoadLayer(const MString& name)
{
    const std::string utf8 = name.ToUtf8();
    return LayerNameMatch(name, "road/") || utf8 == "major-road" || utf8 == "mid-road" || utf8 == "minor-road";
}

bool IsUrbanRoadType(uint32_t integerAttribute)
{
    // The low six bits are masked off before the comparison, so 261 becomes 256 and fails, while
    // 325 becomes 320 and passes.
    const uint32_t type = integerAttribute & 0xFC0;
    return type >= 257 && type <= 1279;
}

std::unique_ptr<CArrayMapObject> MakeUrbanRaster(int32_t west, int32_t south, const std::vector<const CMapObject*>& roads)
{
    const int32_t width = UrbanGridWidth(south);
    if (width <= 0)
        return nullptr;
    const TRect cell(int32_t(int64_t(west) * KDegree), int32_t(int64_t(south) * KDegree),
                     int32_t((int64_t(west) + 1) * KDegree), int32_t((int64_t(south) + 1) * KDegree));
    TUrbanGrid grid(west, south, width);
    for (const CMapObject* road : roads)
    {
        const TRect b = road->Bounds();
        // Strict on all four sides: a road that merely touches the cell's edge is not drawn.
        if (!(b.minX < cell.maxX && cell.minX < b.maxX && b.minY < cell.maxY && cell.minY < b.maxY))
            continue;
        for (size_t i = 0; i < road->ContourCount(); i++)
            grid.DrawContour(road->ContourAt(i));
    }
    std::vector<uint8_t> cells = grid.Result();
    if (cells.empty())
        return nullptr;
    Logger.Info("creating urban area for %gE, %gN, %d x %d, total bytes %d", double(west), double(south), int(width),
                int(KRows), int(width * KRows));
    return std::make_unique<CArrayMapObject>(MakeLayerName("urban-area"), cell, 1, 1, width, KRows, std::move(cells), -1,
                                             0);
}

void MakeUrbanAreas(CLayerBuilder& builder)
{
    // Fetched before the loop over Layers(), so a newly created layer cannot change that list
    // while it is walked.
    CBuilderLayer& urban = builder.FindOrCreateLayer("urban-area");
    std::vector<const CMapObject*> roads;
    for (const auto& layer : builder.Layers())
    {
        if (!IsUrbanRoadLayer(*layer->Name()))
            continue;
        for (TObjectIndex index : layer->Root().Objects())
            if (const CMapObject* object = builder.ObjectTable().Object(index))
                if (IsUrbanRoadType(object->IntegerAttribute()) && !object->IsEmpty())
                    roads.push_back(object);
    }

    // The extent split at longitude 180: the part beyond is moved west by 360 degrees.
    const TRect& extent = builder.Extent();
    const int64_t east = 180 * KDegree, turn = 360 * KDegree;
    std::vector<TRect> parts;
    auto shifted = [&](int64_t minX, int64_t maxX) {
        return TRect(int32_t(minX - turn), extent.minY, int32_t(maxX - turn), extent.maxY);
    };
    // An extent from 170 to 190 degrees gives the parts 170 to 180 and -180 to -170.
    if (extent.maxX <= east)
        parts.push_back(extent);
    else if (extent.minX <= east)
    {
        parts.push_back(TRect(extent.minX, extent.minY, int32_t(east), extent.maxY));
        parts.push_back(shifted(east, extent.maxX));
    }
    else
        parts.push_back(shifted(extent.minX, extent.maxX));

    std::vector<std::unique_ptr<CArrayMapObject>> made;
    // An extent starting exactly at 180 yields a first part of no width, which is passed over
    // here.
    for (const TRect& part : parts)
        if (part.minX < part.maxX && part.minY < part.maxY)
            MakePart(part, roads, made);
    // Nothing is added to the builder while the road pointers are still in use for drawing.
    for (auto& raster : made)
        builder.AddObject(urban, std::move(raster));
    builder.DropEmptyLayers();
}

} // namespace Galdrimon
