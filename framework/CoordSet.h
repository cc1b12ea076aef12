// TCoordSet: a read-only view of caller-owned coordinates, the measuring counterpart of
// TWritableCoordSet (mapdata/Geometry.h).
#pragma once

#include "mapdata/Geometry.h"

#include <cstddef>

namespace Galdrimon
{

// Point i is (*(x + i strides), *(y + i strides)), the stride counted in bytes and applied
// to both pointers.
struct TCoordSet
{
    TCoordSet() = default;
    TCoordSet(const double* aX, const double* aY, size_t aStride, size_t aCount) :
        x(aX), y(aY), stride(aStride), count(aCount)
    {
    }
    TCoordSet(const TWritableCoordSet& set) : x(set.x), y(set.y), stride(set.stride), count(set.count) {}

    double X(size_t i) const { return *reinterpret_cast<const double*>(reinterpret_cast<const char*>(x) + i * stride); }
    double Y(size_t i) const { return *reinterpret_cast<const double*>(reinterpret_cast<const char*>(y) + i * stride); }

    const double* x = nullptr;
    const double* y = nullptr;
    size_t stride = sizeof(TGeometryPoint);
    size_t count = 0;
};

} // namespace Galdrimon
