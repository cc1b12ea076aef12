// The latitude beyond which a map projection holds no point. A Mercator projection sends
// the poles to infinity; its maps stop where the world becomes a square, at about 85.0511
// degrees north and south, and the importers move or cut what lies beyond.
#pragma once

#include <cstdint>
#include <string_view>

namespace Galdrimon
{

// About 85.0511 degrees in 2^-21 degree (rounded down, so that the limit itself projects):
// the latitude at which a Mercator world is as high as it is wide.
inline constexpr int32_t KMercatorLatitudeLimit = 178365147;

// The limit in 2^-21 degree for a map projection given by its PROJ parameters: that of a
// Mercator ("+proj=merc"), else 0 for none.
int32_t ProjectionLatitudeLimit(std::string_view projParameters);

} // namespace Galdrimon
