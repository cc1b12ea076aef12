// Readers of the projection section of compiled map files.
//
// The section starts with a 32-bit type code (read by the caller), then a 32-byte precision
// header, big-endian:
//   offset 0, 24 bytes: six 32-bit integers 65536, 0, 0, 65536, 0, 0 (skipped when read)
//   offset 24, 4 bytes: the 32-bit integer 111319 (skipped when read)
//   offset 28, 4 bytes: the precision value; only its low byte (the last of the four) counts:
//     bits 5 to 7 the degree shift, bits 2 to 4 the unit shift, bit 0 set when the unit
//     shift is not 0. A value with bit 0 alone (older files) means a unit shift of 6.
#pragma once

#include "geometry/Projection.h"

namespace Galdrimon
{

class TDataInputStream;

// Reads the 32-byte precision header. Throws the stream's codes (3 when truncated).
TCoordPrecision ReadProjectionPrecision(TDataInputStream& stream);

} // namespace Galdrimon
