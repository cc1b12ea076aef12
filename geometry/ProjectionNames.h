// Process-wide data of the projections: the display names of PROJ projection identifiers
// (the word after "+proj="), by which a map stored with a PROJ string gets a readable
// projection name, and the British national grid projection shared by every conversion to
// and from Ordnance Survey grid references.
#pragma once

#include "geometry/Projection.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace Galdrimon
{

// The table of identifiers and display names (123 entries), ordered byte-wise by
// identifier. Built before main runs; read-only afterwards.
const std::map<std::string, std::string, std::less<>>& ProjectionNameTable();
// The display name of an identifier (exact, case-sensitive); null when it is not listed.
const char* ProjectionDisplayName(std::string_view identifier);
// The display name of the identifier after "+proj=" in a PROJ parameter text; null when
// there is none or it is not listed.
const char* ProjectionDisplayNameOfString(std::string_view parameters);

// The shared British national grid projection (metres: degree shift 0, unit shift 0),
// created on first use under a lock and never replaced. Any thread may call it.
std::shared_ptr<CProjection> CreateBritishGridProjection();

} // namespace Galdrimon
