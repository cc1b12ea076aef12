/*
 * Packs the low 30 bits of a code into a two-unit text.
 */
#include "import/OsmRestrictionCode.h"

#include "base/String.h"

namespace Galdrimon
{

std::string OsmRestrictionCodeText(uint32_t code)
{
    // Bit 14, overwritten by the first unit's forced 1, survives as the second's bit 15.
    const char16_t units[2] = {char16_t(((code >> 14) | 1) & 0xFFFF), char16_t(((code << 1) | 1) & 0xFFFF)};
    return TText(units, 2).ToUtf8();
}

} // namespace Galdrimon
