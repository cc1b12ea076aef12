// galdrimon: draws, routes, finds and serves compiled maps from the command line.
//
//   galdrimon draw|tile|route|find|address|serve MAP... [arguments] [--help]
//
// The exit status is 0 on success, else the result code of the failure (15 for a bad command
// line, 2 when memory runs out), with one line on standard error.
#include "galdrimon/Commands.h"
#include "galdrimon/CommandLine.h"
#include "galdrimon/Serve.h"
#include "platform/Console.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

struct TSubcommand
{
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    const char* summary;
};

const TSubcommand KSubcommands[] = {
    {"draw", Program::RunDraw, "draw a map picture as PNG"},
    {"tile", Program::RunTile, "draw a web tile as PNG"},
    {"route", Program::RunRoute, "a route through points with its instructions"},
    {"find", Program::RunFind, "search addresses and names"},
    {"address", Program::RunAddress, "the address at a point"},
    {"serve", RunServe, "serve the maps over HTTP to a web page"},
};

void PrintUsage()
{
    std::printf("usage: galdrimon SUBCOMMAND MAP... [arguments]\n\nsubcommands:\n");
    for (const auto& subcommand : KSubcommands)
        std::printf("  %-8s %s\n", subcommand.name, subcommand.summary);
    std::printf("\n'galdrimon SUBCOMMAND --help' describes a subcommand's arguments.\n");
}

// Exit statuses are 8 bits: a code whose low 8 bits are 0 would read as success, and exits
// with 46 (an error message's code) instead, as the library's logger does.
int ExitStatus(uint32_t code)
{
    return (code & 0xFF) != 0 ? int(code & 0xFF) : int(KErrorErrorMessage);
}

} // namespace

int main(int argc, char** argv)
{
    Platform::SetConsoleOutputUtf8();
    if (argc < 2)
    {
        std::fprintf(stderr, "galdrimon: no subcommand (see 'galdrimon --help')\n");
        return KErrorInvalidArgument;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help")
    {
        PrintUsage();
        return 0;
    }
    for (const auto& subcommand : KSubcommands)
    {
        if (name != subcommand.name)
            continue;
        const std::vector<std::string> args(argv + 2, argv + argc);
        try
        {
            return subcommand.run(args);
        }
        catch (const Program::CCommandError& error)
        {
            if (error.Code() == KErrorInvalidArgument)
                std::fprintf(stderr, "galdrimon %s: %s (see 'galdrimon %s --help')\n", subcommand.name, error.what(),
                             subcommand.name);
            else
                std::fprintf(stderr, "galdrimon %s: %s\n", subcommand.name, error.what());
            return ExitStatus(error.Code());
        }
        catch (...)
        {
            const uint32_t code = CurrentExceptionCode();
            std::fprintf(stderr, "galdrimon %s: %s\n", subcommand.name, ErrorText(code).c_str());
            return ExitStatus(code);
        }
    }
    std::fprintf(stderr, "galdrimon: unknown subcommand '%s' (see 'galdrimon --help')\n", name.c_str());
    return KErrorInvalidArgument;
}
