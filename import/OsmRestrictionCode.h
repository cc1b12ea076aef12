// The turn-restriction codes that the OpenStreetMap reader attaches to the ways of a
// restriction, in their attribute "_R".
#pragma once

#include <cstdint>
#include <string>

namespace Galdrimon
{

/*
The text of one restriction member code c (a generated object identifier: sequence x 8 +
position 0 from, 1 via, 2 to, + 4 when mandatory), as UTF-8: two UTF-16 units,
(c >> 14) | 1 and (c << 1) | 1, each cut to 16 bits. Bit 0 is set in both units so that
neither is ever 0. Units in the surrogate range are encoded on their own, as the text
conversion keeps lone surrogates.
*/
std::string OsmRestrictionCodeText(uint32_t code);

} // namespace Galdrimon
