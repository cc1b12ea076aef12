// Which route data of a map a navigator routes with: the databases and the kind of route
// table, chosen from the router type the application asked for and what the map holds.
#pragma once

#include "routing/RouteProfile.h"
#include "routing/Router.h"

#include <cstdint>
#include <vector>

namespace Galdrimon
{

class CMap;
class CMapDataBase;

struct TRouteDataChoice
{
    // Not owned: they belong to the map. Empty when nothing in the map is routable.
    std::vector<CMapDataBase*> DataBases;
    // The route-table kind the router is made for: 10 A*, 11 contraction hierarchy,
    // 13 turn-expanded, 14 stand-alone contraction hierarchy, 15 turn-expanded contraction
    // hierarchy, 16 and 17 their tiled kinds, 18 compact turn-expanded.
    int32_t RouteTableType = 0;
    // The router reads the chosen table; otherwise it builds its graph from the roads.
    bool UsesStoredRouteTable = false;
};

/*
Chooses the route data of the map's databases. A database is routable when one of its layers
is a road layer of the standard filter; routable databases are listed under each route-table
kind they hold. The router type picks a preferred kind (1 A*, 2 compact turn-expanded else
turn-expanded, 3 contraction hierarchy, anything else turn-expanded contraction hierarchy);
a list serves when it holds one database, or at least one for tiled kinds; otherwise the
first serving list of 17, 15, 18, 13, 16, 14, 11, 10 is taken. Without any serving list,
the routable databases are taken and the router builds its graph from their roads (the
A* list alone may be empty even when the maps have roads, for instance two maps each with
a table of another kind). With useStoredRouteData false, or without a serving list, the
kind is 13 for router type 2 and 10 otherwise and no stored table is used. Throws what
the databases throw when their layers are read.
*/
TRouteDataChoice ChooseRouteData(const CMap& map, TRouterType routerType, bool useStoredRouteData);

/*
The route profiles stored with the table a navigator would route with: those of the first
chosen database when the choice uses a stored table, else none. Throws the codes of
ReadStoredRouteProfiles.
*/
std::vector<TRouteProfile> StoredRouteProfiles(const CMap& map, TRouterType routerType, bool useStoredRouteData);

} // namespace Galdrimon
