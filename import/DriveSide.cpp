#include "import/DriveSide.h"

namespace Galdrimon
{

int32_t FindDrivingSideOfRect(const TRect&)
{
    return 0;
}

} // namespace Galdrimon
