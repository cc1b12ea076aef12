#include "graphics/Icon.h"

#include <algorithm>

namespace Galdrimon
{

double CIcon::Radius() const
{
    const TRect b = Bounds();
    int64_t m = 0;
    for (int64_t v : {int64_t(b.minX), int64_t(b.minY), int64_t(b.maxX), int64_t(b.maxY)})
        m = std::max<int64_t>(m, v < 0 ? -v : v);
    return double((m * 142 + 99) / 100);
}

} // namespace Galdrimon
