/*
 * Defines an empty function; calling it leaves the console unchanged.
 */
#include "platform/Console.h"

namespace Galdrimon::Platform
{

void SetConsoleOutputUtf8() {}

} // namespace Galdrimon::Platform
