// A small OpenStreetMap file compiled by skelbor with every route-table kind (RouterKinds.h)
// into a temporary folder of its own: "<kind's -route value>.qvf1" for each kind.
#pragma once

#include "RouterKinds.h"
#include "TemporaryFolder.h"
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "routing/Route.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Galdrimon::Test
{

class CEveryKindMaps
{
public:
    // Compiles osm once per kind; the folder's name begins with stem.
    CEveryKindMaps(const std::string& stem, const std::string& osm) : m_folder(stem)
    {
        for (const TRouterKind& kind : RouterKinds())
            m_status.push_back(
                RunSkelborIn(m_folder, "-route=" + std::string(kind.route) + " '" + osm + "' " + kind.route + ".qvf1"));
    }

    // The path of the map of kind (an index into RouterKinds()); a failed compilation fails
    // the calling test with skelbor's messages.
    std::string Map(size_t kind) const
    {
        EXPECT_EQ(m_status[kind], 0) << FileContents(m_folder / "log.txt");
        return m_folder / (std::string(RouterKinds()[kind].route) + ".qvf1");
    }

    // The route between two points (degrees) by the router of the kind's map; null with the
    // code the search threw.
    std::unique_ptr<CRoute> Route(size_t kind, double lon1, double lat1, double lon2, double lat2,
                                  uint32_t& code) const
    {
        TOpenMaps maps({Map(kind)});
        std::unique_ptr<Router::CRouter> router = MakeRouterForTable(*maps.map, maps.list);
        TRoutePoint start, end;
        start.point = maps.list[0]->DegreesToMapPointInt(lon1, lat1);
        end.point = maps.list[0]->DegreesToMapPointInt(lon2, lat2);
        std::unique_ptr<CRoute> route;
        code = ThrownCode([&] {
            router->FindPath(start, end, 0, nullptr, nullptr);
            route = router->CreateRoute();
        });
        return route;
    }

private:
    CTemporaryFolder m_folder;
    std::vector<int> m_status;
};

} // namespace Galdrimon::Test
