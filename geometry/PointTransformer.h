// The interface through which MPath::TransformToOutline passes every point of a path, for
// instance to map it to a graphics context's display coordinates.
#pragma once

#include <cstdint>

#include "base/Result.h"
#include "geometry/Point.h"

namespace Galdrimon
{

class MPointTransformer
{
public:
    virtual ~MPointTransformer() = default;
    // Rewrites the point in place; returns 0 on success or a result code.
    virtual TResult Transform(TOutlinePoint& point, int32_t flags) = 0;
};

} // namespace Galdrimon
