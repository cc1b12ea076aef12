// Which side of the road traffic keeps to in the countries a rectangle covers.
#pragma once

#include "geometry/Rect.h"

#include <cstdint>

namespace Galdrimon
{

// The driving side of the countries under a rectangle in 2^-21 degree: 1 drive on left,
// 2 drive on right, 0 when no country's side is known for it (the country table is not
// part of this build yet, so this is 0 for now).
int32_t FindDrivingSideOfRect(const TRect& rect);

} // namespace Galdrimon
