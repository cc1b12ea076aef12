#include "routing/RoadJoining.h"

#include "base/Result.h"

#include <cstdint>

namespace Galdrimon
{

size_t JoinedRoad(const std::function<size_t(bool allowClosed, const std::vector<size_t>& excluded)>& nearest,
                  const std::function<double(size_t)>& score, const std::function<bool(size_t)>& closed,
                  const std::function<bool(size_t)>& onSmallIsland)
{
    const size_t open = nearest(false, {});
    if (open != SIZE_MAX && !onSmallIsland(open))
        return open;
    const size_t any = nearest(true, {});
    if (any == SIZE_MAX || open == SIZE_MAX || score(any) < score(open))
        return any;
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
