/*
 * Turns transparent huge pages off through prctl where the Linux headers define the setting,
 * otherwise reports false.
 */
#include "platform/SmallPagesOnly.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace Galdrimon::Platform
{

bool TakeSmallPagesOnly() noexcept
{
#if defined(__linux__) && defined(PR_SET_THP_DISABLE)
    return prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;
#else
    return false;
#endif
}

} // namespace Galdrimon::Platform
