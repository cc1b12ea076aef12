// bench-library: geometry
// Clips every polygon and line of a real OpenStreetMap extract to a grid of rectangles,
// once with the rectangle clipping of MContour::ClipToRect and once with ClipperLib's
// intersection on the same input, and prints both times and their ratio.
//
// Usage: clip_bench [file.osm] [grid size] [repetitions]
// Without a file it reads the Monaco extract of the shared data, and skips when absent.
// Ways become contours of integer coordinates (degrees times 10^7); a way whose first and
// last node are the same is a closed polygon, any other an open line.
#include "BenchTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <expat.h>
#include <polyclipping/clipper.hpp>

#include "geometry/Outline.h"

namespace
{

using namespace Galdrimon;

// A deliberately tiny reader: node positions and the node lists of ways, nothing else.
struct TOsmReader
{
    // Filled as node elements arrive and looked up when a way ends, so a way finds just the nodes
    // that stand before its end tag in the file.
    std::unordered_map<int64_t, TPoint> nodes;
    std::vector<int64_t> wayNodes;
    bool inWay = false;
    COutline contours;

    // Expat passes the attributes as one null-terminated array in which names and values
    // alternate, hence the loops in steps of two.
    void Start(const char* name, const char** attributes)
    {
        if (!std::strcmp(name, "node"))
        {
            int64_t id = 0;
            double lat = 0, lon = 0;
            for (int i = 0; attributes[i]; i += 2)
            {
                if (!std::strcmp(attributes[i], "id"))
                    id = std::strtoll(attributes[i + 1], nullptr, 10);
                else if (!std::strcmp(attributes[i], "lat"))
                    lat = std::strtod(attributes[i + 1], nullptr);
                else if (!std::strcmp(attributes[i], "lon"))
                    lon = std::strtod(attributes[i + 1], nullptr);
            }
            // Longitude becomes x and latitude y. The largest longitude, 180 degrees, gives
            // 1,800,000,000, which still fits in 32 bits. A repeated id overwrites the earlier
            // position.
            nodes[id] = TPoint(RoundToInt32(lon * 1e7), RoundToInt32(lat * 1e7));
        }
        else if (!std::strcmp(name, "way"))
        {
            inWay = true;
            wayNodes.clear();
        }
        else if (inWay && !std::strcmp(name, "nd"))
        {
            for (int i = 0; attributes[i]; i += 2)
                if (!std::strcmp(attributes[i], "ref"))
                    wayNodes.push_back(std::strtoll(attributes[i + 1], nullptr, 10));
        }
    }

    void End(const char* name)
    {
        // strcmp returns non-zero for different names, so the end of anything but an open way
        // leaves here.
        if (std::strcmp(name, "way") || !inWay)
            return;
        inWay = false;
        // A triangle is listed as A B C A, four references, so it is the shortest way taken as
        // closed. A B A has three and stays an open line.
        const bool closed = wayNodes.size() > 3 && wayNodes.front() == wayNodes.back();
        // The closed flag already implies the edge back to the start, so the repeated last node
        // would add an edge of zero length.
        if (closed)
            wayNodes.pop_back();
        CContour contour;
        contour.SetClosed(closed);
        for (const int64_t id : wayNodes)
        {
            const auto found = nodes.find(id);
            if (found != nodes.end())
                contour.AppendPoint(TOutlinePoint(found->second));
        }
        // Checked after the lookups, because references to unknown nodes have been dropped by
        // then: a closed way of four nodes with two of them unknown has two points left and is
        // discarded.
        if (contour.PointCount() >= (closed ? 3u : 2u))
            contours.AppendContour(std::move(contour));
    }
};

bool ReadOsm(const char* path, TOsmReader& reader)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &reader);
    // The lambdas capture nothing, so they convert to the plain function pointers expat takes; the
    // reader reaches them through the user data.
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            static_cast<TOsmReader*>(data)->Start(name, attributes);
        },
        [](void* data, const XML_Char* name) { static_cast<TOsmReader*>(data)->End(name); });
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;)
    {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        // A short read marks the end. When the file size is an exact multiple of the buffer, one
        // more read returns 0 bytes and an empty final chunk closes the parse.
        const bool last = n < buffer.size();
        if (XML_Parse(parser, buffer.data(), int(n), last) == XML_STATUS_ERROR)
        {
            std::fprintf(stderr, "XML error at line %lu\n", XML_GetCurrentLineNumber(parser));
            ok = false;
            break;
        }
        if (last)
            break;
    }
    XML_ParserFree(parser);
    std::fclose(file);
    return ok;
}

// A ClipperLib path holds only points; whether it is closed is told to AddPath in the timed loop.
ClipperLib::Path ToClipper(const TContour& contour)
{
    ClipperLib::Path path;
    path.reserve(contour.PointCount());
    for (size_t i = 0; i < contour.PointCount(); i++)
    {
        const TPoint p = contour.XY(i);
        path.emplace_back(p.x, p.y);
    }
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    // atoi gives 0 for text that is not a number; raising it to 1 keeps the divisions by the grid
    // size and by the repetitions valid.
    const int grid = argc > 2 ? std::max(1, std::atoi(argv[2])) : 16;
    const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    TOsmReader reader;
    if (!ReadOsm(path.c_str(), reader))
    {
        std::printf("skipped: cannot read %s\n", path.c_str());
        return 0;
    }
    const COutline& contours = reader.contours;
    size_t points = 0, closed = 0;
    std::vector<TRect> bounds;
    for (size_t i = 0; i < contours.ContourCount(); i++)
    {
        const TContour c = contours.ContourAt(i);
        points += c.PointCount();
        closed += c.IsClosed();
        bounds.push_back(c.Bounds());
    }
    const TRect all = contours.Bounds();
    std::vector<TRect> cells;
    // Multiplying before dividing makes neighbours share an edge: from 0 with width 100 and grid
    // 16, cell 0 ends at 100 * 1 / 16 = 6, where cell 1 starts, and the last cell ends at 100.
    for (int gy = 0; gy < grid; gy++)
        for (int gx = 0; gx < grid; gx++)
            cells.emplace_back(int32_t(all.minX + all.Width() * gx / grid), int32_t(all.minY + all.Height() * gy / grid),
                               int32_t(all.minX + all.Width() * (gx + 1) / grid),
                               int32_t(all.minY + all.Height() * (gy + 1) / grid));
    // The same pairs for both: each contour against each cell its bounds meet.
    std::vector<std::pair<size_t, size_t>> pairs;
    // The comparisons are inclusive, so bounds that merely touch a cell count. Overlapping bounds
    // don't mean that the contour itself enters the cell, so a pair may yield no piece.
    for (size_t r = 0; r < cells.size(); r++)
        for (size_t i = 0; i < bounds.size(); i++)
            if (bounds[i].minX <= cells[r].maxX && cells[r].minX <= bounds[i].maxX && bounds[i].minY <= cells[r].maxY &&
                cells[r].minY <= bounds[i].maxY)
                pairs.emplace_back(r, i);
    // Views and ClipperLib paths are prepared before the clock starts, so neither time includes
    // conversion.
    std::vector<TContour> views;
    for (size_t i = 0; i < contours.ContourCount(); i++)
        views.push_back(contours.ContourAt(i));
    std::vector<ClipperLib::Path> clipperPaths, clipperCells;
    for (const TContour& v : views)
        clipperPaths.push_back(ToClipper(v));
    for (const TRect& r : cells)
        clipperCells.push_back({{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}});

    size_t ownPieces = 0, clipperPieces = 0;
    auto start = std::chrono::steady_clock::now();
    for (int rep = 0; rep < repetitions; rep++)
    {
        COutline out;
        for (const auto& [r, i] : pairs)
        {
            // The outline is reused across pairs; without clearing it, ContourCount would count
            // the pieces of earlier pairs again.
            out.Clear();
            views[i].ClipToRect(out, cells[r]);
            ownPieces += out.ContourCount();
        }
    }
    const double ownTime = Seconds(start);

    start = std::chrono::steady_clock::now();
    for (int rep = 0; rep < repetitions; rep++)
    {
        ClipperLib::Clipper clipper;
        // ClipperLib returns clipped open paths only through a PolyTree, and the input contains
        // open lines.
        ClipperLib::PolyTree tree;
        for (const auto& [r, i] : pairs)
        {
            // Paths added earlier stay in the clipper until cleared, and would otherwise join the
            // next intersection.
            clipper.Clear();
            clipper.AddPath(clipperPaths[i], ClipperLib::ptSubject, views[i].IsClosed());
            clipper.AddPath(clipperCells[r], ClipperLib::ptClip, true);
            clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
            // Total counts the nodes at every depth of the tree, holes included.
            clipperPieces += size_t(tree.Total());
        }
    }
    const double clipperTime = Seconds(start);

    std::printf("%s: %zu contours (%zu closed), %zu points; %dx%d grid, %zu contour-cell pairs, %d repetitions\n",
                path.c_str(), contours.ContourCount(), closed, points, grid, grid, pairs.size(), repetitions);
    // The counter sums over all repetitions, so the division gives the pieces of one pass.
    std::printf("rectangle clip:   %.3f s (%zu pieces)\n", ownTime, ownPieces / repetitions);
    std::printf("ClipperLib:       %.3f s (%zu pieces)\n", clipperTime, clipperPieces / repetitions);
    std::printf("ratio ClipperLib / rectangle clip: %.2f\n", ownTime > 0 ? clipperTime / ownTime : 0.0);
    return 0;
}
