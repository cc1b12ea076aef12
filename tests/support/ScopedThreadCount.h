// The compile's thread count set for the life of an object, and the hardware thread count
// restored when the object goes (also when a test fails part way).
#pragma once

#include "compiler/ParallelSlices.h"

#include <cstdint>

namespace Galdrimon::Test
{

struct TScopedThreadCount
{
    explicit TScopedThreadCount(uint32_t count) { SetParallelThreadCount(count); }
    ~TScopedThreadCount() { SetParallelThreadCount(0); }
    TScopedThreadCount(const TScopedThreadCount&) = delete;
    TScopedThreadCount& operator=(const TScopedThreadCount&) = delete;
};

} // namespace Galdrimon::Test
