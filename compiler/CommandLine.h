// The command line of Skelbor.
#pragma once

#include "compiler/ProjectionNames.h"

namespace Galdrimon
{

class TCompileParameters;

/*
Reads the process arguments into the parameter block, left to right, each taking effect at
its position. An argument beginning with '+' is a PROJ parameter. The first of '-' or '/'
that begins an argument becomes the option prefix ("-." names standard input and is no
option); an option is written prefix, name, '=', value. Every other argument is a file or
directory, optionally followed by a comma and an extent. After the last argument the output
list is completed (margin, default name, extension) and checked.

Ends the program itself: with status 0 after the usage texts and the writerules and
writeprojections listings, and through the logger after every error-level message (status
46 unless the message names its code). Throws a TResult for an unknown option name (15), a
res value it does not accept (15), and any code thrown by a service it calls; main reports
those as a command-line error.
*/
void ParseCommandLine(int argc, const char* const* argv, TCompileParameters& parameters,
                      const TProjectionNameTable& projectionTable);

} // namespace Galdrimon
