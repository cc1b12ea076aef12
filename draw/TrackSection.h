// TTrackSection: a piece of a recorded line (a GPX track or route) that a computed route is
// to follow, between two points on the line's roads.
#pragma once

#include "geometry/Point.h"

#include <cstdint>

namespace Galdrimon
{

struct TTrackSection
{
    // Map units: where the piece's route starts and ends.
    TPoint start;
    TPoint end;
    // Indices into the line's points: the piece covers start index up to end index (for the
    // whole line its point count, one past the last point).
    uint64_t startIndex = 0;
    uint64_t endIndex = 0;
    // The route made for the piece follows the line.
    bool done = false;

    bool operator==(const TTrackSection&) const = default;
};

} // namespace Galdrimon
