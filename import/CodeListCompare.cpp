#include "import/CodeListCompare.h"

namespace Galdrimon
{

int CodeListCompare(const uint32_t* a, const uint32_t* b)
{
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    const uint32_t n = a[0] < b[0] ? a[0] : b[0];
    for (uint32_t i = 1; i <= n; i++)
    {
        if (a[i] == b[i])
            continue;
        // The first differing byte in little-endian order is the lowest one that differs.
        const uint32_t diff = a[i] ^ b[i];
        const int shift = __builtin_ctz(diff) & ~7;
        return int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF);
    }
    return (a[0] > b[0]) - (a[0] < b[0]);
}

} // namespace Galdrimon
