// The number of hardware threads this process may run on.
#pragma once

#include <cstdint>

namespace Galdrimon::Platform
{

// The processors in the process's affinity mask (so a run under "taskset -c 0" counts
// one), or the online processors when the mask cannot be read; at least 1. The mask is read
// once, at the first call: a later change of the process's affinity is not seen.
uint32_t HardwareThreadCount();

} // namespace Galdrimon::Platform
