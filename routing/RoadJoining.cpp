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
    if (any == SIZE_MAX || open == SIZE_MAX)
        return any;
    if (score(any) + KAsNearMetres < score(open))
    {
        // A closed road nearer than the island's: the point lies by that road, not on the
        // island, whose roads lead nowhere and count as none. As for a point with no island
        // near, an open road within reach comes before the closed one.
        std::vector<size_t> excluded{open};
        for (size_t other = nearest(false, excluded); other != SIZE_MAX; other = nearest(false, excluded))
        {
            if (!onSmallIsland(other))
                return other;
            excluded.push_back(other);
        }
        return any;
    }
    // The island's open road is the nearest of all: a closed road as near takes its place, and
    // so does an open road as near off the island.
    std::vector<size_t> excluded;
    for (size_t other = any; other != SIZE_MAX && score(other) <= score(open) + KAsNearMetres;
         other = nearest(true, excluded))
    {
        if (closed(other) || (other != open && !onSmallIsland(other)))
            return other;
        excluded.push_back(other);
    }
    return open;
}

} // namespace

size_t JoinedRoad(const std::function<size_t(bool allowClosed, const std::vector<size_t>& excluded)>& nearest,
                  const std::function<double(size_t)>& score, const std::function<bool(size_t)>& closed,
                  const std::function<bool(size_t)>& onSmallIsland, TNextRoads* next, bool isStart, size_t count)
{
    const size_t first = JoiningRule(nearest, score, closed, onSmallIsland);
    if (!next || first == SIZE_MAX)
        return first;
    if (!next->At(isStart))
    {
        for (size_t i = 0; i < count; i++)
            if (i != first && (closed(first) || !closed(i)) && score(i) >= 0 && score(i) <= score(first) + KAsNearMetres)
                next->asNear[isStart ? 0 : 1] = true;
        return first;
    }
    const auto without = [&](bool allowClosed, std::vector<size_t> excluded)
    {
        excluded.push_back(first);
        return nearest(allowClosed, excluded);
    };
    // A point by an open road tries open roads only: closed ones are left for a point no open
    // road serves.
    const size_t other = JoiningRule(without, score, closed, onSmallIsland);
    return other != SIZE_MAX && score(other) <= score(first) + KAsNearMetres && (closed(first) || !closed(other))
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
        const TNextRoads first = next;
        bool tried = false;
        for (const TNextRoads other : {TNextRoads{false, true}, TNextRoads{true, false}, TNextRoads{true, true}})
        {
            if ((other.start && !first.asNear[0]) || (other.end && !first.asNear[1]))
                continue;
            tried = true;
            next = other;
            try
            {
                return search();
            }
            catch (const TResult&)
            {
                // No road near enough, or no route from it either.
            }
        }
        if (tried)
        {
            next = TNextRoads();
            try
            {
                search();
            }
            catch (const TResult&)
            {
                // Not connected, as before.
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
