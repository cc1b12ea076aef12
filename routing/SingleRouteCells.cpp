/*
 * Completes a matrix of travel times and distances with values from routes made for one start and
 * one end alone. Pairs at one position first get 0 and 0; then listed cells, and unreached ones
 * with a point joined as RoadAsNear, are routed through FindPath and CreateRoute. Points that
 * joined no road are skipped in both passes. The searches replace the path the router found last.
 */
#include "routing/SingleRouteCells.h"

#include "base/Result.h"
#include "routing/Route.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace Galdrimon
{

// Codes that mean a pair has no route, which leaves a cell unreached; FillCellsFromSingleRoutes
// passes other codes on to its caller.
bool RouteRefused(uint32_t code)
{
    return code == KErrorNoRoute || code == KErrorNoRoadsNearStartOfRoute || code == KErrorNoRoadsNearEndOfRoute ||
           code == KErrorRouteStartAndEndNotConnected;
}

bool FillCellsFromSingleRoutes(Router::CRouter& router, std::vector<uint32_t>& matrix,
                               const std::vector<TPoint>& starts, const std::vector<TPoint>& ends,
                               const TLocationMatchParam& match, const std::vector<TMatrixPointJoin>& startJoins,
                               const std::vector<TMatrixPointJoin>& endJoins,
                               const std::vector<std::pair<size_t, size_t>>& routedCells)
{
    constexpr uint32_t KNoValue = 0xFFFFFFFF;
    const size_t t = ends.size();
    // A start and an end of one position (a few centimetres apart) make the empty route, as
    // FindPath makes it, where both joined a road: no way out along the point's line and back.
    for (size_t i = 0; i < starts.size(); i++)
    {
        if (startJoins[i] == TMatrixPointJoin::None)
            continue;
        TRoutePoint from;
        from.point = starts[i];
        from.match = match;
        for (size_t j = 0; j < t; j++)
        {
            TRoutePoint to;
            to.point = ends[j];
            to.match = match;
            if (endJoins[j] != TMatrixPointJoin::None && router.OnePosition(from, to))
            {
                // With 3 ends, start 1 and end 2 have their time at 2 * (1 * 3 + 2) = 10 and their
                // distance at 11.
                matrix[2 * (i * t + j)] = 0;
                matrix[2 * (i * t + j) + 1] = 0;
            }
        }
    }
    const auto asNear = [](TMatrixPointJoin join) { return join == TMatrixPointJoin::RoadAsNear; };
    // Without a listed cell or a RoadAsNear join, no cell could pass the test in the loop below.
    // Zeros written above stay, though the result is false.
    if (routedCells.empty() && std::none_of(startJoins.begin(), startJoins.end(), asNear) &&
        std::none_of(endJoins.begin(), endJoins.end(), asNear))
        return false;
    // Sorted in a copy because binary_search needs ascending order and the caller's list is const.
    std::vector<std::pair<size_t, size_t>> listed = routedCells;
    std::sort(listed.begin(), listed.end());
    // Whole seconds and metres, held below the no-route marker.
    const auto whole = [](double value)
    { return !(value > 0) ? 0u : uint32_t(std::min(std::round(value), double(KNoValue - 1))); };
    using TKey = std::pair<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>>;
    // Keyed by coordinates, so repeated points share one search. An empty value records a refused
    // pair, which is not searched again.
    std::map<TKey, std::optional<std::pair<uint32_t, uint32_t>>> routes;
    for (size_t i = 0; i < starts.size(); i++)
        for (size_t j = 0; j < t; j++)
        {
            uint32_t* cell = &matrix[2 * (i * t + j)];
            if (startJoins[i] == TMatrixPointJoin::None || endJoins[j] == TMatrixPointJoin::None)
                continue;
            const bool routed = std::binary_search(listed.begin(), listed.end(), std::make_pair(i, j));
            // A listed cell is routed whatever it holds; an unlisted one only while unreached, so
            // the zeros of the first pass survive there.
            if (!routed && (cell[0] != KNoValue || (!asNear(startJoins[i]) && !asNear(endJoins[j]))))
                continue;
            const auto [found, added] = routes.try_emplace(TKey({starts[i].x, starts[i].y}, {ends[j].x, ends[j].y}));
            if (added)
            {
                TRoutePoint from, to;
                from.point = starts[i];
                from.match = match;
                to.point = ends[j];
                to.match = match;
                try
                {
                    router.FindPath(from, to, 0, nullptr, nullptr);
                    const std::unique_ptr<CRoute> route = router.CreateRoute();
                    // A time of 89.5 becomes 90; zero, negative and NaN values become 0.
                    found->second.emplace(whole(route->Time()), whole(route->Distance()));
                }
                catch (const TResult& result)
                {
                    // Refused too (no road near a point, or none joining them): the cell stays
                    // unreached. Any other failure, such as a corrupt table, is the matrix's.
                    if (!RouteRefused(result.Code()))
                        throw;
                }
            }
            if (found->second)
            {
                cell[0] = found->second->first;
                cell[1] = found->second->second;
            }
            else
                cell[0] = cell[1] = KNoValue;
        }
    // True once any cell came up for routing, even if every route was refused.
    return !routes.empty();
}

} // namespace Galdrimon
