// The result code a piece of work throws, for tests of failures.
#pragma once

#include "base/Result.h"

#include <cstdint>
#include <functional>

namespace Galdrimon::Test
{

// The code of the TResult that f throws; 0 when it throws none.
inline uint32_t ThrownCode(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const TResult& r)
    {
        return r.Code();
    }
    return 0;
}

} // namespace Galdrimon::Test
