// The serve subcommand: the maps over HTTP to a web page.
#pragma once

#include <string>
#include <vector>

namespace Galdrimon
{

// Serves the maps named in args (the arguments after "serve") until SIGINT or SIGTERM.
// Returns the exit status; faults may also be thrown as Program::CCommandError
// (galdrimon/CommandLine.h), which main reports.
int RunServe(const std::vector<std::string>& args);

} // namespace Galdrimon
