// fuzz-library: routing
// Reads arbitrary bytes as a turn-expanded contraction-hierarchy table (section 15, 4-byte
// positions) through the TECH router and walks its records as the router's searches read
// them, and the hub labels of its nodes; a bad table must end in a thrown code or in
// records taken as missing, never a crash, a hang or a read beyond the section. The seeds
// are the untiled tables with 4-byte positions among the table reader's seeds, without
// their leading option byte.
#include "FindlessRoutingMap.h"
#include "RouteTableDataBase.h"

#include "base/Result.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/TECHRouter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int32_t kind = KSectionRouteTurnExpandedContractionHierarchy;
    Test::CRouteTableDataBase db(kind, std::vector<uint8_t>(data, data + size));
    Galdrimon::Test::CFindlessRoutingMap map(&db);
    try
    {
        Router::CTECHRouter router(map, {&db}, kind);
        for (int32_t p = 0; p < router.StoredProfileCount() && p < 4; p++)
        {
            router.SelectStoredProfile(p);
            Router::CTECHRouterForProfile& r = router.Current();
            for (int64_t at = 0; at < int64_t(size) && at < 2048; at++)
            {
                const auto node = r.GetNode(at, true);
                if (!node)
                    continue;
                try
                {
                    r.ReadHubLabels(at);
                }
                catch (const TResult&)
                {
                }
                for (const auto* list : {&node->out_arcs, &node->in_arcs})
                    for (size_t i = 0; i < list->size() && i < 64; i++)
                        if (const auto arc = r.GetArc((*list)[i], true))
                        {
                            r.GetArc(arc->first, true);
                            r.GetArc(arc->second, true);
                            r.GetNode(arc->from, true);
                            r.GetNode(arc->to, true);
                        }
            }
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
