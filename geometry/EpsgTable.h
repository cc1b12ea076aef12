// PROJ definitions of coordinate reference systems by EPSG code: the geographic and
// projected systems of the EPSG data set from code 2000 up, and the ESRI-numbered
// geographic systems up to 104305, as PROJ.4 parameter strings such as
// "+proj=utm +zone=31 +datum=WGS84 +units=m +no_defs".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Galdrimon
{

// The PROJ parameter text of an EPSG code, or nothing when the table has no row for it.
// Binary search over the sorted table; thread-safe.
std::optional<std::string> FindEpsgDefinition(uint32_t code);

} // namespace Galdrimon
