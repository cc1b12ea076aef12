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
    if (any == SIZE_MAX || any != open)
        return any;
    // The island's open road is the nearest of all: a closed road as near takes its place.
    const size_t other = nearest(true, {open});
    return other != SIZE_MAX && closed(other) && score(other) <= score(open) ? other : open;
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
