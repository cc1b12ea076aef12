// The cells of a time and distance matrix that only a single route reaches.
#pragma once

#include "routing/Router.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Galdrimon
{

// How a time and distance matrix joined one of its points to the roads.
enum class TMatrixPointJoin : uint8_t
{
    // No road near it: its row or column is unreached, as a route to or from it is refused.
    None,
    Joined,
    // Joined, with another road as near (JoinedRoad's asNear).
    RoadAsNear
};

// Whether a route's failure code says only that there is no route between its points (no
// route, no road near the start or the end, start and end not connected): a cell it leaves
// unreached. Any other code is a failure of the router or its data.
bool RouteRefused(uint32_t code);

/*
Fills the cells of a router's time and distance matrix (laid out as TimeDistanceMatrix lays them
out) left unreached between a start and an end both joined, of which one has another road as
near (as the matrix's own joining of each point noted it), with the time and length of the
route that the router's FindPath, which then tries the next road, and CreateRoute make between
the two; a cell stays unreached where that route is refused too (RouteRefused), and any other
failure of the route is thrown. Cells reached are kept, and a pair of positions is searched
once. The cells listed in routedCells (start index, end index; a router's matrix knows where its
searches cannot follow the route) are the single routes' whatever the matrix found, or
unreached where the route is refused. A cell between a start and an end both joined that lie
at one position (the router's OnePosition) is the empty route's, 0 and 0, whatever the matrix
found. Returns whether a route was searched: the router's search is then the last one made here.
*/
bool FillCellsFromSingleRoutes(Router::CRouter& router, std::vector<uint32_t>& matrix,
                               const std::vector<TPoint>& starts, const std::vector<TPoint>& ends,
                               const TLocationMatchParam& match, const std::vector<TMatrixPointJoin>& startJoins,
                               const std::vector<TMatrixPointJoin>& endJoins,
                               const std::vector<std::pair<size_t, size_t>>& routedCells = {});

} // namespace Galdrimon
