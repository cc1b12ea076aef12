#include "routing/RoadJoining.h"

#include "base/Result.h"

#include <cstdint>

namespace Galdrimon
{

namespace
{

size_t JoiningRule(const std::function<size_t(bool allowClosed, const std::vector<size_t>& excluded)>& nearest,
                   const std::function<double(size_t)>& score, const std::function<bool(size_t)>& closed,
                   const std::function<bool(size_t)>& onSmallIsland)
{
    const size_t open = nearest(false, {});
    if (open != SIZE_MAX && !onSmallIsland(open))
        return open;
    const size_t any = nearest(true, {});
    if (any == SIZE_MAX || any != open)
        return any;
    // The island's open road is the nearest of all: a closed road as near takes its place.
    const size_t other = nearest(true, {open});
    return other != SIZE_MAX && closed(other) && score(other) <= score(open) ? other : open;
}

} // namespace

size_t JoinedRoad(const std::function<size_t(bool allowClosed, const std::vector<size_t>& excluded)>& nearest,
                  const std::function<double(size_t)>& score, const std::function<bool(size_t)>& closed,
                  const std::function<bool(size_t)>& onSmallIsland, bool next)
{
    const size_t first = JoiningRule(nearest, score, closed, onSmallIsland);
    if (!next || first == SIZE_MAX)
        return first;
    const auto without = [&](bool allowClosed, std::vector<size_t> excluded)
    {
        excluded.push_back(first);
        return nearest(allowClosed, excluded);
    };
    // A point by an open road tries open roads only: closed ones are left for a point no open
    // road serves.
    const size_t other = JoiningRule(without, score, closed, onSmallIsland);
    return other != SIZE_MAX && score(other) <= score(first) + KAsNearRoad && (closed(first) || !closed(other))
               ? other
               : SIZE_MAX;
}

int64_t SearchJoiningNextRoads(const std::function<int64_t()>& search, TNextRoads& next)
{
    // The points join their own roads again once the search is over, however it ends.
    struct TRestore
    {
        TNextRoads& next;
        ~TRestore() { next = TNextRoads(); }
    } restore{next};
    next = TNextRoads();
    try
    {
        return search();
    }
    catch (const TResult& result)
    {
        if (result.Code() != uint32_t(KErrorRouteStartAndEndNotConnected))
            throw;
        for (const TNextRoads tried : {TNextRoads{false, true}, TNextRoads{true, false}, TNextRoads{true, true}})
        {
            next = tried;
            try
            {
                return search();
            }
            catch (const TResult&)
            {
                // No road near enough, or no route from it either.
            }
        }
        throw;
    }
}

bool OnSmallIslandOrUnjoinable(const std::function<bool()>& test, bool isStart)
{
    try
    {
        return test();
    }
    catch (const TResult& result)
    {
        if (result.Code() != uint32_t(isStart ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute))
            throw;
        return true;
    }
}

} // namespace Galdrimon
