// The subcommands of the galdrimon program. Each takes the arguments after its name, prints
// its usage on standard output for --help, and returns the exit status: 0 on success. Faults
// are thrown as CCommandError (CommandLine.h), which the program's main turns into one line
// on standard error and the error's code as exit status.
#pragma once

#include <string>
#include <vector>

namespace Galdrimon::Program
{

int RunDraw(const std::vector<std::string>& args);
int RunTile(const std::vector<std::string>& args);
int RunRoute(const std::vector<std::string>& args);
int RunFind(const std::vector<std::string>& args);
int RunAddress(const std::vector<std::string>& args);

} // namespace Galdrimon::Program
