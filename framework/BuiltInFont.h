// The sans-serif face the library carries as data, loaded by framework engines made without
// font sources. Empty when the library was built without one.
#pragma once

#include <cstdint>
#include <span>

namespace Galdrimon
{

std::span<const uint8_t> BuiltInFontData();

} // namespace Galdrimon
