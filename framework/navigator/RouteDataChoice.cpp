#include "framework/navigator/RouteDataChoice.h"

#include "draw/Map.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/WritableMapDataBase.h"
#include "routing/RouteFlags.h"
#include "routing/StoredRouteProfiles.h"

#include <array>
#include <map>

namespace Galdrimon
{

namespace
{

// The route-table kinds a navigator can route with, in the order databases are listed.
constexpr std::array<int32_t, 8> KKnownKinds = {10, 11, 13, 18, 14, 16, 15, 17};
// The order in which the lists are tried when the preferred one does not serve.
constexpr std::array<int32_t, 8> KFallbackOrder = {17, 15, 18, 13, 16, 14, 11, 10};

bool IsTiled(int32_t kind)
{
    return kind == 16 || kind == 17;
}

// A list serves a router when it names one database, or any number of tiled ones.
bool Serves(int32_t kind, const std::vector<CMapDataBase*>& list)
{
    return list.size() == 1 || (IsTiled(kind) && !list.empty());
}

bool HasRoadLayer(CMapDataBase& database, const Router::TStandardFilter& filter)
{
    if (MWritableMapDataBase* writable = database.Writable())
        writable->RefreshLayers();
    bool found = false;
    database.ForEachLayer([&](const TLayerName& layer) {
        if (layer && filter.AcceptLayer(*layer))
            found = true;
        return !found;
    });
    return found;
}

} // namespace

TRouteDataChoice ChooseRouteData(const CMap& map, TRouterType routerType, bool useStoredRouteData)
{
    const Router::TStandardFilter filter;
    std::vector<CMapDataBase*> routable;
    std::map<int32_t, std::vector<CMapDataBase*>> lists;
    for (CMapDataBase* database : map.MapDataBases())
    {
        if (!database || !HasRoadLayer(*database, filter))
            continue;
        routable.push_back(database);
        for (int32_t kind : KKnownKinds)
            if (database->RouteTableReader(kind))
                lists[kind].push_back(database);
    }

    TRouteDataChoice choice;
    if (routable.empty())
        return choice;

    const int32_t builtKind = routerType == ERouterTurnExpanded ? 13 : 10;
    if (!useStoredRouteData)
    {
        choice.DataBases = routable;
        choice.RouteTableType = builtKind;
        return choice;
    }

    int32_t preferred = 15;
    if (routerType == ERouterAStar)
        preferred = 10;
    else if (routerType == ERouterTurnExpanded)
        preferred = lists[18].empty() ? 13 : 18;
    else if (routerType == ERouterContractionHierarchy)
        preferred = 11;

    int32_t taken = Serves(preferred, lists[preferred]) ? preferred : 0;
    for (size_t i = 0; taken == 0 && i < KFallbackOrder.size(); i++)
        if (Serves(KFallbackOrder[i], lists[KFallbackOrder[i]]))
            taken = KFallbackOrder[i];

    if (taken == 0)
    {
        // No stored table serves: the router builds its graph from the roads, of the
        // databases with an A* table when there are any, else of every routable one.
        choice.DataBases = lists[10].empty() ? routable : lists[10];
        choice.RouteTableType = builtKind;
        return choice;
    }
    choice.DataBases = lists[taken];
    choice.RouteTableType = taken;
    choice.UsesStoredRouteTable = true;
    return choice;
}

std::vector<TRouteProfile> StoredRouteProfiles(const CMap& map, TRouterType routerType, bool useStoredRouteData)
{
    const TRouteDataChoice choice = ChooseRouteData(map, routerType, useStoredRouteData);
    if (!choice.UsesStoredRouteTable || choice.DataBases.empty())
        return {};
    return ReadStoredRouteProfiles(*choice.DataBases.front());
}

} // namespace Galdrimon
