#include "geometry/ProjectionSection.h"

#include "base/DataInputStream.h"
#include "base/Result.h"

namespace Galdrimon
{

TCoordPrecision ReadProjectionPrecision(TDataInputStream& stream)
{
    uint8_t header[32];
    size_t copied = 0;
    stream.Read(header, sizeof header, copied);
    if (copied != sizeof header)
        throw TResult(KErrorEndOfData);
    const uint8_t value = header[31];
    TCoordPrecision precision;
    precision.degreeShift = uint8_t(value >> 5);
    const uint8_t unitShift = (value >> 2) & 7;
    precision.unitShift = unitShift != 0 ? unitShift : (value & 1) ? 6 : 0;
    return precision;
}

} // namespace Galdrimon
