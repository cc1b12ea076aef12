// Every router kind over maps compiled by skelbor: the route-table option that writes each
// kind's table, and the router a map's route table calls for, made as the navigator makes it.
#pragma once

#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/AStarRouter.h"
#include "routing/ContractionHierarchyRouter.h"
#include "routing/TECHRouter.h"
#include "routing/TurnExpandedCompactRouter.h"
#include "routing/TurnExpandedRouter.h"

#include <memory>
#include <string>
#include <vector>

namespace Galdrimon::Test
{

struct TRouterKind
{
    // A short name for messages.
    const char* name;
    // skelbor's -route value that writes the table.
    const char* route;
};

// The kinds, A* first (the others are held against it).
inline const std::vector<TRouterKind>& RouterKinds()
{
    static const std::vector<TRouterKind> kinds{{"A*", "a"},       {"turn-expanded", "t"},
                                                {"compact", "tc"}, {"contraction hierarchy", "c"},
                                                {"stand-alone contraction hierarchy", "cs"},
                                                {"TECH", "tech"}};
    return kinds;
}

/*
The router of the route table the first database holds (compact turn-expanded, turn-expanded,
TECH, contraction hierarchy in any of its sections, else A* over its A* table or its roads),
with the stored profile 0 where the table stores profiles.
*/
inline std::unique_ptr<Router::CRouter> MakeRouterForTable(const Router::MRoutingMap& map,
                                                           const std::vector<CMapDataBase*>& databases)
{
    CMapDataBase& first = *databases.front();
    const auto has = [&](int32_t section) { return first.SectionLookup(uint32_t(section)).length > 0; };
    if (has(KSectionRouteTurnExpandedCompact))
        return std::make_unique<CTurnExpandedCompactRouter>(map, first);
    if (has(KSectionRouteTurnExpanded))
        return std::make_unique<CTurnExpandedRouter>(map, databases, std::vector<CString>{}, nullptr, true);
    for (int32_t section : {KSectionRouteTurnExpandedContractionHierarchy,
                            KSectionRouteTiledTurnExpandedContractionHierarchy})
        if (has(section))
            return std::make_unique<Router::CTECHRouter>(map, databases, section);
    for (int32_t section : {KSectionRouteContractionHierarchy, KSectionRouteContractionHierarchyStandAlone,
                            KSectionRouteTiledContractionHierarchy})
        if (has(section))
            return std::make_unique<Router::CContractionHierarchyRouter>(map, databases, section);
    return std::make_unique<AStar::CRouter>(map, databases, true, nullptr, nullptr);
}

} // namespace Galdrimon::Test
