// Helpers of the island step of the layer builder (CLayerBuilder::JoinIslands).
#pragma once

#include "geometry/Contour.h"
#include "geometry/Rect.h"

#include <cstdint>

namespace Galdrimon
{

// The size rank of an island, 0 (largest) to 9 (smallest), from the great-circle distance
// across its bounding rectangle (2^-21 degree): below 2 km 9, doubling per rank, 512 km or
// more 0. An empty rectangle is 9.
int32_t IslandSizeRank(const TRect& rect);

// True when the contour has a straight north-south or east-west run of more than 18893
// units (about a kilometre): the trace of a polygon cut along a meridian or a parallel.
bool HasStraightRun(const TContour& contour);

} // namespace Galdrimon
