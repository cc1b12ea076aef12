// Console set-up. The terminal here already takes UTF-8, so setting the output code
// page has nothing to do; the call stays so the program's start reads the same
// wherever it runs.
#pragma once

namespace Galdrimon::Platform
{

void SetConsoleOutputUtf8();

} // namespace Galdrimon::Platform
