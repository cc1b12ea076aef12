// fuzz-library: routing
// Reads arbitrary bytes as a contraction-hierarchy route table (section 11, 14 or 16) and walks
// its records through the router's readers; a bad table must end in a thrown code or in
// records taken as missing, never a crash, a hang or a read beyond the section.
//
// Input: one byte, 11 for a section 11, 16 for a tile map's section 16 (anything else:
// section 14), then the section's bytes. The seeds are sections 11 and 14 of skelbor's map of
// tests/data/route/lane.osm with the car and walking profiles, and that section 14 behind a
// tile map's header.
#include "FindlessRoutingMap.h"
#include "RouteTableDataBase.h"

#include "base/Result.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/ContractionHierarchyRouter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace Galdrimon;

namespace
{

// Reads every record an offset of the first bytes could start, following node arcs and
// shortcut halves one level.
void Walk(Router::CContractionHierarchyRouterForProfile& router, size_t size, uint64_t tileBits)
{
    for (uint64_t at = 0; at < size && at < 2048; at++)
    {
        // In a tile map's table the offsets are coded with the tile of the first entry.
        const auto node = router.ReadNode(at | tileBits, true);
        if (!node)
            continue;
        for (size_t i = 0; i < node->arcs.size() && i < 64; i++)
            if (const auto arc = router.ReadArc(node->arcs[i], true))
            {
                if (arc->shortcut)
                {
                    router.ReadArc(arc->first_arc, true);
                    router.ReadArc(arc->second_arc, true);
                }
                router.ReadNode(arc->start_node, true);
                router.ReadNode(arc->end_node, true);
                router.TurnBanned(*arc, *arc);
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int32_t kind = data[0] == 11   ? KSectionRouteContractionHierarchy
                         : data[0] == 16 ? KSectionRouteTiledContractionHierarchy
                                         : KSectionRouteContractionHierarchyStandAlone;
    Test::CRouteTableDataBase db(kind, std::vector<uint8_t>(data + 1, data + size));
    Galdrimon::Test::CFindlessRoutingMap map(&db);
    try
    {
        Router::CContractionHierarchyRouter router(map, {&db}, kind);
        for (int32_t i = 0; i < router.StoredProfileCount() && i < 4; i++)
        {
            router.SelectStoredProfile(i);
            Walk(router.Current(), size - 1, uint64_t(router.Entries().front().tile_code) << 32);
        }
    }
    catch (const TResult&)
    {
    }
    return 0;
}
