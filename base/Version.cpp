/*
 * Gives the version and build as string literals, valid for the whole run.
 */
#include "base/Version.h"

namespace Galdrimon
{

const char* VersionText()
{
    return "7.8";
}

const char* BuildText()
{
    return "28";
}

} // namespace Galdrimon
