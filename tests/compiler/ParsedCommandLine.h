// Test helper: runs the command-line parser over arguments written as strings.
#pragma once

#include "compiler/CommandLine.h"
#include "compiler/CompileParameters.h"
#include "compiler/ProjectionNames.h"

#include <string>
#include <vector>

namespace Galdrimon
{

// Parses "Skelbor" followed by the arguments into a fresh parameter block; the projection
// table used is returned in table when given.
inline TCompileParameters ParseArguments(const std::vector<std::string>& args, TProjectionNameTable* table = nullptr)
{
    std::vector<const char*> argv{"Skelbor"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    TCompileParameters parameters;
    TProjectionNameTable names;
    BuildProjectionTable(names);
    ParseCommandLine(int(argv.size()), argv.data(), parameters, names);
    if (table)
        *table = std::move(names);
    return parameters;
}

} // namespace Galdrimon
