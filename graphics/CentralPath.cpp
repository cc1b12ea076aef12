/*
 * Finds an open line through the middle of a closed contour. CentralPath clips the contour and
 * first tries a straight chord through the centroid; when that fails, it fills the polygon into a
 * small bitmap for TCentralPathTracer. The tracer thins the shape to a skeleton in place, turns
 * that into a forest of nodes and edges, and walks its longest branch. The order of its steps
 * matters: BuildGraph erases the pixels it follows, and ExtractPath needs the lengths from
 * ComputeBranchLengths.
 */
#include "graphics/CentralPath.h"

#include "base/Result.h"
#include "geometry/ContourClip.h"
#include "geometry/Outline.h"
#include "graphics/Bitmap.h"
#include "graphics/MonoBitmapGraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// The raster is at most this size whatever the polygon's size.
constexpr int32_t KMaxRasterWidth = 200;
constexpr int32_t KMaxRasterHeight = 150;
constexpr size_t KMaxBranches = 8;

// Converts between 64ths and whole units. The right shift rounds down, so 130 becomes 2 and goes
// back as 128, not 130. The left shift runs on uint32_t, since shifting negative or overflowing
// signed values is not portable.
TPoint Shifted(const TPoint& p, bool left)
{
    return left ? TPoint(int32_t(uint32_t(p.x) << 6), int32_t(uint32_t(p.y) << 6)) : TPoint(p.x >> 6, p.y >> 6);
}

void ShiftPoints(CContour& contour, bool left)
{
    for (TOutlinePoint& p : contour.Points())
    {
        const TPoint q = Shifted(p, left);
        p.x = q.x;
        p.y = q.y;
    }
}

double ContourLength(const CContour& contour)
{
    double length = 0;
    const auto& points = contour.Points();
    for (size_t i = 1; i < points.size(); ++i)
        length += std::hypot(double(points[i].x) - points[i - 1].x, double(points[i].y) - points[i - 1].y);
    return length;
}

} // namespace

// For an accepted chord, end1 and end2 receive its ends in the caller's units. For a traced path
// both are reset to (0, 0) and only the returned contour holds the line. An open contour, or one
// with nothing left inside clipRect, gives an empty result.
CContour CentralPath(const MContour& contour, const TRect& clipRect, bool unitsIn64ths, TPoint& end1, TPoint& end2,
                     bool horizontalOnly, std::shared_ptr<CDrawingResources> resources)
{
    end1 = end2 = TPoint(0, 0);
    CContour result;
    if (!contour.IsClosed())
        return result;
    const COutline clipped = ClipContourToRect(contour, clipRect);
    if (clipped.ContourCount() == 0 || clipped.Contour(0).PointCount() <= 2)
        return result;
    CContour polygon = clipped.Contour(0);
    polygon.SetClosed(true);
    TRect clip = clipRect;
    if (unitsIn64ths)
    {
        // The chord and the raster both work in whole units, so polygon and clip must be reduced
        // together.
        ShiftPoints(polygon, false);
        clip = TRect(clip.minX >> 6, clip.minY >> 6, clip.maxX >> 6, clip.maxY >> 6);
    }
    const TRect bounds = polygon.Bounds();
    const TPoint centre = polygon.CentroidPoint();

    // A straight chord through the centroid, along the principal axis or across it.
    if (polygon.Contains(double(centre.x), double(centre.y)) && clip.minX <= centre.x && centre.x < clip.maxX &&
        clip.minY <= centre.y && centre.y < clip.maxY)
    {
        const TPoint direction = horizontalOnly ? TPoint(100, 0) : polygon.PrincipalAxisDirection(centre);
        TRect chordClip = clip;
        // INT32_MAX can stand as an unlimited side and cannot be raised without overflow.
        if (chordClip.maxX != INT32_MAX)
            ++chordClip.maxX;
        if (chordClip.maxY != INT32_MAX)
            ++chordClip.maxY;
        TPoint a1, a2, b1 = centre, b2 = centre;
        polygon.LongestInteriorChord(centre, TPoint(centre.x + direction.x, centre.y + direction.y), &chordClip, a1, a2);
        // Turning (x, y) into (-y, x) gives the direction at right angles. With horizontalOnly, b1
        // and b2 both stay at the centre, so this chord has length 0 and wins only against another
        // of length 0.
        if (!horizontalOnly)
            polygon.LongestInteriorChord(centre, TPoint(centre.x - direction.y, centre.y + direction.x), &chordClip, b1,
                                         b2);
        const double lengthA = std::hypot(double(a2.x) - a1.x, double(a2.y) - a1.y);
        const double lengthB = std::hypot(double(b2.x) - b1.x, double(b2.y) - b1.y);
        const bool second = lengthB >= lengthA;
        end1 = second ? b1 : a1;
        end2 = second ? b2 : a2;
        result.AppendPoint(TOutlinePoint(end1));
        if (!(end2 == end1))
            result.AppendPoint(TOutlinePoint(end2));
        if (unitsIn64ths)
        {
            end1 = Shifted(end1, true);
            end2 = Shifted(end2, true);
        }
        // The points in result are still in whole units here, like bounds, although end1 and end2
        // are already shifted. With bounds of 90 by 30 a chord must be at least 30 long to be
        // accepted.
        const double size = std::max(double(bounds.maxX) - bounds.minX, double(bounds.maxY) - bounds.minY);
        if (ContourLength(result) >= size / 3)
        {
            if (unitsIn64ths)
                ShiftPoints(result, true);
            return result;
        }
        result = CContour();
    }

    // The raster method.
    const double w = double(bounds.maxX) - bounds.minX;
    const double h = double(bounds.maxY) - bounds.minY;
    // A polygon without width or height has no inside to trace.
    if (w <= 0 || h <= 0)
        return result;
    const double sx = w + 2 > KMaxRasterWidth ? (KMaxRasterWidth - 2) / w : 1;
    const double sy = h + 2 > KMaxRasterHeight ? (KMaxRasterHeight - 2) / h : 1;
    // Puts the left and top of the bounds at pixel 2. A width of 50 keeps scale 1 and spans 2 to
    // 52; a width of 396 is halved and spans 2 to 200. The axes are scaled separately, so the
    // raster can be distorted until the inverse undoes it.
    TTransform transform(sx, 0, 0, sy, 2 - sx * bounds.minX, 2 - sy * bounds.minY);
    const int32_t width = int32_t(std::min(w + 2, double(KMaxRasterWidth)));
    const int32_t height = int32_t(std::min(h + 2, double(KMaxRasterHeight)));
    C8BitMonoBitmapGraphicsContext context(std::move(resources), width, height);
    context.SetColor(TColor(0xFFFFFFFF));
    CContour raster;
    raster.SetClosed(true);
    for (const TOutlinePoint& p : polygon.Points())
    {
        TPoint q = p;
        transform.TransformPoint(q);
        raster.Points().push_back(TOutlinePoint(int32_t(uint32_t(q.x) << 6), int32_t(uint32_t(q.y) << 6), p.type));
    }
    context.FillPath(raster);
    TTransform inverse = transform;
    inverse.Invert();
    // The tracer edits the context's bitmap directly, so the filled shape is gone afterwards.
    TCentralPathTracer tracer(*context.Bitmap(), inverse);
    result = tracer.Trace();
    if (unitsIn64ths)
        ShiftPoints(result, true);
    result.SetClosed(false);
    end1 = end2 = TPoint(0, 0);
    return result;
}

TCentralPathTracer::TCentralPathTracer(CBitmap& bitmap, const TTransform& inverse) :
    m_bitmap(bitmap), m_inverse(inverse), m_width(bitmap.Width()), m_height(bitmap.Height())
{
}

uint8_t& TCentralPathTracer::Pixel(int32_t x, int32_t y)
{
    return m_bitmap.Row(y)[x];
}

// Adds 1 to each index before undoing the raster transform: at scale 1, pixel 1 becomes 2, the
// place where bounds.minX was put.
TPoint TCentralPathTracer::MapBack(int32_t x, int32_t y) const
{
    TPoint p(x + 1, y + 1);
    m_inverse.TransformPoint(p);
    return p;
}

CContour TCentralPathTracer::Trace()
{
    m_result = CContour();
    if (m_width < 3 || m_height < 3 || m_bitmap.IsEmpty())
        return m_result;
    // The later steps visit inner pixels only, so a set pixel left in the outermost rows or
    // columns would never be thinned or traced.
    for (int32_t x = 0; x < m_width; ++x)
        Pixel(x, 0) = Pixel(x, m_height - 1) = 0;
    for (int32_t y = 0; y < m_height; ++y)
        Pixel(0, y) = Pixel(m_width - 1, y) = 0;
    if (TryStraightLine(80))
        return m_result;
    // A pass returning true has cleared at least one pixel, so the loop ends.
    while (ThinningPass())
    {
    }
    RemoveStaircases();
    BuildGraph();
    ComputeBranchLengths();
    ExtractPath();
    m_edges.clear();
    CheckLength();
    Smooth();
    return m_result;
}

// Expects a bitmap that is already thinned. Set pixels in the outermost rows and columns are
// ignored, and the path is not smoothed.
CContour TCentralPathTracer::TraceSkeleton()
{
    m_result = CContour();
    if (m_width < 3 || m_height < 3 || m_bitmap.IsEmpty())
        return m_result;
    BuildGraph();
    ComputeBranchLengths();
    ExtractPath();
    m_edges.clear();
    CheckLength();
    return m_result;
}

// Looks for a horizontal band of set pixels. The longest run of the middle row is narrowed by the
// longest run of each row from 40 to 70 percent of the height, rows 60 to 105 for a height of 150.
// What remains must cover percent of the width: at 80, 160 of 200 columns.
bool TCentralPathTracer::TryStraightLine(int32_t percent)
{
    if (2 * m_width < m_height || m_width < 3 || m_height < 3)
        return false;
    // The longest run of set pixels in row y within columns [from, to).
    const auto longestRun = [this](int32_t y, int32_t from, int32_t to, int32_t& start, int32_t& length) {
        start = from;
        length = 0;
        int32_t runStart = from;
        // The loop goes one step past the last column to close a run that touches the end. Runs at
        // 3 to 5 and 8 to 12 give start 8 and length 5; of equal runs the leftmost wins.
        for (int32_t x = from; x <= to; ++x)
        {
            if (x < to && IsSet(x, y))
                continue;
            if (x - runStart > length)
            {
                start = runStart;
                length = x - runStart;
            }
            runStart = x + 1;
        }
    };
    const int32_t middle = m_height / 2 - 1;
    int32_t d = 0, e = 0;
    longestRun(middle, 1, m_width - 1, d, e);
    for (int32_t y = m_height * 40 / 100; y <= m_height * 70 / 100 && e > 0; ++y)
    {
        if (y == middle || y < 0 || y >= m_height)
            continue;
        int32_t start = 0, length = 0;
        longestRun(y, d, d + e, start, length);
        const int32_t low = std::max(d, start), high = std::min(d + e, start + length);
        d = low;
        e = std::max(0, high - low);
    }
    if (int64_t(e) * 100 < int64_t(percent) * m_width)
        return false;
    m_result.AppendPoint(TOutlinePoint(MapBack(d + 1, m_height / 2)));
    m_result.AppendPoint(TOutlinePoint(MapBack(d + e, m_height / 2 + 1)));
    m_result.SetClosed(false);
    return true;
}

bool TCentralPathTracer::ThinningPass()
{
    // Both halves must run in each pass; joining the calls directly with || would skip the second
    // whenever the first removed something.
    const bool first = ThinningSubPass(true);
    const bool second = ThinningSubPass(false);
    return first || second;
}

// One half of a Zhang-Suen thinning step. The first half takes pixels open to the east or south,
// or to both north and west; the second takes the opposite sides. Doing all sides at once could
// erase a line two pixels wide.
bool TCentralPathTracer::ThinningSubPass(bool first)
{
    bool marked = false;
    for (int32_t y = 1; y < m_height - 1; ++y)
        for (int32_t x = 1; x < m_width - 1; ++x)
        {
            if (!IsSet(x, y))
                continue;
            // N, NE, E, SE, S, SW, W, NW.
            const bool n[8] = {IsSet(x, y - 1),     IsSet(x + 1, y - 1), IsSet(x + 1, y), IsSet(x + 1, y + 1),
                               IsSet(x, y + 1),     IsSet(x - 1, y + 1), IsSet(x - 1, y), IsSet(x - 1, y - 1)};
            int count = 0, changes = 0;
            for (int i = 0; i < 8; ++i)
            {
                count += n[i];
                // Counts the changes from clear to set around the ring, which closes from
                // northwest to north. Exactly one means the set neighbours form a single group
                // that removal cannot split: N with NE gives 1, N with S gives 2.
                changes += !n[i] && n[(i + 1) % 8];
            }
            // A pixel with fewer than two neighbours ends a line and must stay, or lines would
            // shrink away; one with more than six lies inside the shape.
            if (count < 2 || count > 6 || changes != 1)
                continue;
            const bool north = n[0], east = n[2], south = n[4], west = n[6];
            const bool remove = first ? !(north && east && south) && !(east && south && west)
                                      : !(north && east && west) && !(north && south && west);
            if (remove)
            {
                // Clearing waits for the end of the scan, because a 0 written here would change
                // the neighbours of pixels still to be tested.
                Pixel(x, y) = 254;
                marked = true;
            }
        }
    if (marked)
        for (int32_t y = 1; y < m_height - 1; ++y)
            for (int32_t x = 1; x < m_width - 1; ++x)
                if (Pixel(x, y) == 254)
                    Pixel(x, y) = 0;
    return marked;
}

void TCentralPathTracer::RemoveStaircases()
{
    for (int32_t y = 1; y < m_height - 1; ++y)
        for (int32_t x = 1; x < m_width - 1; ++x)
        {
            if (!IsSet(x, y))
                continue;
            // For pixels of 0 and 255, a sum of 255 means that exactly one of the two opposite
            // neighbours is set.
            if (Pixel(x, y - 1) + Pixel(x, y + 1) != 255 || Pixel(x + 1, y) + Pixel(x - 1, y) != 255)
                continue;
            const bool north = IsSet(x, y - 1), east = IsSet(x + 1, y), south = IsSet(x, y + 1), west = IsSet(x - 1, y);
            const bool northEast = IsSet(x + 1, y - 1), southEast = IsSet(x + 1, y + 1), southWest = IsSet(x - 1, y + 1),
                       northWest = IsSet(x - 1, y - 1);
            // With north and east set, those two touch diagonally and the line holds without this
            // corner. A set southwest pixel would lose its link, so the corner then stays.
            if ((north && ((east && !southWest) || (west && !southEast))) || (east && south && !northWest) ||
                (south && west && !northEast))
                Pixel(x, y) = 0;
        }
}

// Taking a pixel also clears it, so no pixel enters the graph twice and loops in the skeleton are
// cut open. The caller must have cleared p already, or p would be returned as its own neighbour.
std::vector<TPoint> TCentralPathTracer::TakeNeighbours(const TPoint& p)
{
    std::vector<TPoint> found;
    for (int32_t y = std::max(1, p.y - 1); y <= std::min(m_height - 2, p.y + 1); ++y)
        for (int32_t x = std::max(1, p.x - 1); x <= std::min(m_width - 2, p.x + 1); ++x)
            if (IsSet(x, y))
            {
                Pixel(x, y) = 0;
                found.emplace_back(x, y);
            }
    return found;
}

// Moves the last point to p instead of adding one when the line goes straight on. The slope test
// divides whole numbers: steps (2, 2) and (1, 1) give 2 and 2 and merge, as do (3, 2) and (2, 2)
// with 1 and 1.
void TCentralPathTracer::AppendMerged(std::vector<TPoint>& points, const TPoint& p)
{
    const size_t n = points.size();
    if (n >= 2)
    {
        const TPoint& l2 = points[n - 2];
        TPoint& l1 = points[n - 1];
        const int64_t ax = int64_t(l1.x) - l2.x, ay = int64_t(l1.y) - l2.y;
        const int64_t bx = int64_t(p.x) - l1.x, by = int64_t(p.y) - l1.y;
        const bool straight = (p.x == l1.x && l1.x == l2.x) || (p.y == l1.y && l1.y == l2.y) ||
                              (bx != 0 && by != 0 && ax / bx == ay / by);
        if (straight)
        {
            l1 = p;
            return;
        }
    }
    points.push_back(p);
}

// Follows the skeleton depth first with its own stack. Start pixels, line ends and forks become
// nodes, the pixels between them edges, and each separate piece gets its own tree.
void TCentralPathTracer::BuildGraph()
{
    m_nodes.clear();
    m_edges.clear();
    struct TPending
    {
        int32_t node;
        std::vector<TPoint> pixels;
    };
    std::vector<TPending> stack;
    int32_t scanY = 1, scanX = 1;
    while (true)
    {
        // The first set inner pixel, rows then columns; the scan resumes where it stopped,
        // since everything before it is cleared.
        bool found = false;
        while (!found && scanY < m_height - 1)
        {
            if (scanX >= m_width - 1)
            {
                scanX = 1;
                ++scanY;
            }
            else if (IsSet(scanX, scanY))
                found = true;
            else
                ++scanX;
        }
        if (!found)
            break;
        const TPoint start(scanX, scanY);
        Pixel(start.x, start.y) = 0;
        m_nodes.push_back({start, {}});
        stack.push_back({int32_t(m_nodes.size() - 1), TakeNeighbours(start)});
        while (!stack.empty())
        {
            TPending pending = std::move(stack.back());
            stack.pop_back();
            for (const TPoint& first : pending.pixels)
            {
                if (m_nodes[size_t(pending.node)].edges.size() >= KMaxBranches)
                    throw TResult(KErrorCorrupt);
                TEdge edge;
                edge.from = pending.node;
                TPoint current = first;
                std::vector<TPoint> next = TakeNeighbours(current);
                // A single neighbour continues the line, none ends it, and two or more make a
                // fork. Lengths rest on count, which includes each pixel passed, because merging
                // may keep fewer points.
                while (next.size() == 1)
                {
                    AppendMerged(edge.points, MapBack(current.x, current.y));
                    ++edge.count;
                    current = next[0];
                    next = TakeNeighbours(current);
                }
                const int32_t farNode = int32_t(m_nodes.size());
                m_nodes.push_back({current, {}});
                edge.to = farNode;
                const int32_t edgeIndex = int32_t(m_edges.size());
                m_edges.push_back(std::move(edge));
                m_nodes[size_t(pending.node)].edges.push_back(edgeIndex);
                m_nodes[size_t(farNode)].edges.push_back(edgeIndex);
                if (!next.empty())
                    stack.push_back({farNode, std::move(next)});
            }
        }
    }
}

// Gives each edge, for both directions, the longest way in pixels that starts through it. Take A
// joined to B with count 2, and B joined to C with 4 and to D with 0. From A the value is 3 + 5 =
// 8, from C 5 + 3 = 8, and from D 1 + 5 = 6.
void TCentralPathTracer::ComputeBranchLengths()
{
    // The graph is a forest (every traced branch ends in a new node). Each tree is rooted at
    // its first node: lengths toward the leaves are found children first, then the lengths
    // toward the root parents first.
    const size_t count = m_nodes.size();
    std::vector<int32_t> parentEdge(count, -1);
    std::vector<char> seen(count, 0);
    std::vector<int32_t> order;
    order.reserve(count);
    for (size_t root = 0; root < count; ++root)
    {
        if (seen[root])
            continue;
        seen[root] = 1;
        const size_t begin = order.size();
        order.push_back(int32_t(root));
        for (size_t i = begin; i < order.size(); ++i)
            for (const int32_t e : m_nodes[size_t(order[i])].edges)
            {
                const TEdge& edge = m_edges[size_t(e)];
                const int32_t other = edge.from == order[i] ? edge.to : edge.from;
                if (seen[size_t(other)])
                    continue;
                seen[size_t(other)] = 1;
                parentEdge[size_t(other)] = e;
                order.push_back(other);
            }
    }
    // The length leaving node n through edge e.
    const auto away = [this](int32_t n, int32_t e) -> int64_t& {
        TEdge& edge = m_edges[size_t(e)];
        return edge.from == n ? edge.forward : edge.backward;
    };
    const auto farNode = [this](int32_t n, int32_t e) {
        const TEdge& edge = m_edges[size_t(e)];
        return edge.from == n ? edge.to : edge.from;
    };
    // Toward the leaves.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
    {
        const int32_t child = *it;
        const int32_t e = parentEdge[size_t(child)];
        if (e < 0)
            continue;
        const int32_t parent = farNode(child, e);
        int64_t longest = 0;
        for (const int32_t other : m_nodes[size_t(child)].edges)
            if (other != e)
                longest = std::max(longest, away(child, other));
        away(parent, e) = m_edges[size_t(e)].count + 1 + longest;
    }
    // Toward the root.
    for (const int32_t node : order)
    {
        const std::vector<int32_t>& edges = m_nodes[size_t(node)].edges;
        for (const int32_t e : edges)
        {
            const int32_t child = farNode(node, e);
            // Skips the edge to the node's own parent. The inner loop still uses that edge, whose
            // value is ready because the parent came earlier in order.
            if (parentEdge[size_t(child)] != e)
                continue;
            int64_t longest = 0;
            for (const int32_t other : edges)
                if (other != e)
                    longest = std::max(longest, away(node, other));
            away(child, e) = m_edges[size_t(e)].count + 1 + longest;
        }
    }
}

void TCentralPathTracer::ExtractPath()
{
    m_result = CContour();
    if (m_nodes.empty())
        return;
    if (m_nodes.size() == 1)
    {
        m_result.AppendPoint(TOutlinePoint(MapBack(m_nodes[0].pixel.x, m_nodes[0].pixel.y)));
        return;
    }
    int32_t node = -1;
    int64_t best = -1;
    // A longest path in a tree starts at a leaf, so only nodes with one edge are tried. The
    // largest value across all trees wins, the first one on a tie. Several lone pixels offer no
    // leaf, and the result stays empty.
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].edges.size() == 1)
        {
            const TEdge& edge = m_edges[size_t(m_nodes[i].edges[0])];
            const int64_t value = edge.from == int32_t(i) ? edge.forward : edge.backward;
            if (value > best)
            {
                best = value;
                node = int32_t(i);
            }
        }
    if (node < 0)
        return;
    int32_t previous = -1;
    std::vector<TPoint> path;
    // Each step moves to a node not visited before (the graph is a forest), so the walk ends.
    for (size_t steps = 0; steps <= m_nodes.size(); ++steps)
    {
        path.push_back(MapBack(m_nodes[size_t(node)].pixel.x, m_nodes[size_t(node)].pixel.y));
        int32_t chosen = -1;
        int64_t longest = -1;
        for (const int32_t e : m_nodes[size_t(node)].edges)
        {
            const TEdge& edge = m_edges[size_t(e)];
            const int32_t other = edge.from == node ? edge.to : edge.from;
            if (other == previous)
                continue;
            const int64_t value = edge.from == node ? edge.forward : edge.backward;
            if (value > longest)
            {
                longest = value;
                chosen = e;
            }
        }
        if (chosen < 0)
            break;
        const TEdge& edge = m_edges[size_t(chosen)];
        // The points are stored in the direction from edge.from to edge.to, so an edge walked the
        // other way is copied in reverse.
        if (edge.from == node)
            path.insert(path.end(), edge.points.begin(), edge.points.end());
        else
            path.insert(path.end(), edge.points.rbegin(), edge.points.rend());
        previous = node;
        node = edge.from == node ? edge.to : edge.from;
        if (m_nodes[size_t(node)].edges.size() == 1)
            break;
    }
    for (const TPoint& p : path)
        m_result.AppendPoint(TOutlinePoint(p));
}

void TCentralPathTracer::CheckLength()
{
    const double scale = (m_inverse.a + m_inverse.d) / 2;
    // The limit is a tenth of width plus height in whole numbers, 35 for 200 by 150. A scale of 0
    // is caught before the division.
    const bool tooShort = m_result.PointCount() < 2 || scale == 0 ||
                          ContourLength(m_result) / scale < double((m_width + m_height) / 10);
    if (!tooShort)
        return;
    // A straight line, when there is one, replaces the traced path; the traced path is kept
    // otherwise.
    CContour traced = std::move(m_result);
    m_result = CContour();
    if (!TryStraightLine(50))
        m_result = std::move(traced);
}

// Keeps the first two points, then repeatedly picks, from the next four at most, the one that
// bends the line least, and drops those before it. If a is 2 and the choice is 4, points 2 and 3
// go and the search resumes at 5. The loop ends only once point n - 1 was chosen, so the path
// keeps its end.
void TCentralPathTracer::Smooth()
{
    const std::vector<TOutlinePoint> points = m_result.Points();
    const size_t n = points.size();
    if (n <= 2)
        return;
    std::vector<TOutlinePoint> kept{points[0], points[1]};
    const auto unit = [](const TOutlinePoint& from, const TOutlinePoint& to) {
        const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
        const double length = std::hypot(dx, dy);
        // Coinciding points have no direction; a fixed one avoids dividing by zero.
        return length == 0 ? TPointFP(1, 0) : TPointFP(dx / length, dy / length);
    };
    size_t a = 2;
    while (a < n)
    {
        const TOutlinePoint& last = kept.back();
        const TPointFP u = unit(kept[kept.size() - 2], last);
        size_t choice = a;
        double smallest = 1;
        for (size_t i = a; i < std::min(n, a + 4); ++i)
        {
            const TPointFP v = unit(last, points[i]);
            // For unit vectors this is the sine of the angle between them: 0 means straight on or
            // straight back, 1 a right angle. If no candidate is below 1, point a is taken.
            const double cross = std::fabs(u.x * v.y - u.y * v.x);
            if (cross < smallest)
            {
                smallest = cross;
                choice = i;
            }
        }
        // Repeated points are dropped. The reference last points into kept, so it must not be used
        // after push_back.
        if (!(points[choice].x == last.x && points[choice].y == last.y))
            kept.push_back(points[choice]);
        a = choice + 1;
    }
    m_result.Points() = std::move(kept);
    m_result.SetClosed(false);
}

} // namespace Galdrimon
