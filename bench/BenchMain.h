// The main of a benchmark program that runs a function of its own: a failure of the library
// or of the standard library is printed as one line on standard error and ends the program
// with 1.
#pragma once

#include "base/Result.h"

#include <cstdio>
#include <exception>

namespace Galdrimon
{

inline int RunReportingFailures(int (*run)(int, char**), int argc, char** argv)
{
    try
    {
        return run(argc, argv);
    }
    catch (const TResult& result)
    {
        std::fprintf(stderr, "error: %s (code %u)\n", ErrorText(result.Code()).c_str(), result.Code());
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
    return 1;
}

} // namespace Galdrimon
