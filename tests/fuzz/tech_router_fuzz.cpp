// fuzz-library: routing
// Reads arbitrary bytes as turn-expanded contraction-hierarchy tables through the TECH router
// and walks their records as the router's searches read them, and the hub labels of their
// nodes; a bad table must end in a
// thrown code or in records taken as missing, never a crash, a hang or a read beyond the
// section.
//
// Input: one byte, then the tables (4-byte positions). 17: the rest is the section 17 of one
// tile map; 18: a big-endian u16 n, then the section 17 of a first tile map in n bytes and that
// of a second in the rest; anything else: the rest is a section 15. The seeds are untiled
// tables with 4-byte positions among the table reader's seeds, and the tiled tables of the two
// tile maps skelbor writes with -route=tt1 for tests/data/route/tiles.osm, alone and together.
#include "FindlessRoutingMap.h"
#include "RouteTableDataBase.h"

#include "base/Result.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/TECHRouter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace Galdrimon;

namespace
{

// Reads every record an offset of the first bytes of the table of a tile (0 untiled) could
// start, following node arcs, arc ends and shortcut halves one level. The first 2048 offsets
// and 16 arcs a list: with more, a seed took over ten seconds under the sanitizers, every
// unreadable record costing a thrown code.
void Walk(Router::CTECHRouterForProfile& r, size_t size, uint64_t tileBits)
{
    for (uint64_t at = 0; at < size && at < 2048; at++)
    {
        const auto node = r.GetNode(int64_t(at | tileBits), true);
        if (!node)
            continue;
        try
        {
            r.ReadHubLabels(int64_t(at | tileBits));
        }
        catch (const TResult&)
        {
        }
        for (const auto* list : {&node->out_arcs, &node->in_arcs})
            for (size_t i = 0; i < list->size() && i < 16; i++)
                if (const auto arc = r.GetArc((*list)[i], true))
                {
                    r.GetArc(arc->first, true);
                    r.GetArc(arc->second, true);
                    r.GetNode(arc->from, true);
                    r.GetNode(arc->to, true);
                }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool tiled = data[0] == 17 || data[0] == 18;
    const int32_t kind =
        tiled ? KSectionRouteTiledTurnExpandedContractionHierarchy : KSectionRouteTurnExpandedContractionHierarchy;
    std::vector<std::vector<uint8_t>> sections;
    if (data[0] == 18)
    {
        if (size < 3)
            return 0;
        const size_t first = std::min<size_t>(size_t(data[1]) << 8 | data[2], size - 3);
        sections.emplace_back(data + 3, data + 3 + first);
        sections.emplace_back(data + 3 + first, data + size);
    }
    else
        sections.emplace_back(data + 1, data + size);
    std::vector<std::unique_ptr<Test::CRouteTableDataBase>> dbs;
    std::vector<CMapDataBase*> list;
    for (auto& bytes : sections)
    {
        dbs.push_back(std::make_unique<Test::CRouteTableDataBase>(kind, std::move(bytes)));
        list.push_back(dbs.back().get());
    }
    Galdrimon::Test::CFindlessRoutingMap map(list.front());
    try
    {
        Router::CTECHRouter router(map, list, kind);
        for (int32_t p = 0; p < router.StoredProfileCount() && p < 4; p++)
        {
            router.SelectStoredProfile(p);
            for (const Router::TTECHMapEntry& entry : router.Entries().Entries())
                Walk(router.Current(), size, uint64_t(entry.tile_code) << 32);
            // No road layer: no route point can be attached, and a matrix has no route.
            std::vector<uint32_t> matrix;
            router.TimeDistanceMatrix(matrix, {TPoint()}, {TPoint(), TPoint(1, 1)}, TLocationMatchParam());
            router.FindPath(TRoutePoint(), TRoutePoint(), 0, nullptr, nullptr);
        }
    }
    catch (const TResult&)
    {
    }
    return 0;
}
