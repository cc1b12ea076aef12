#include "compiler/SkelborProgram.h"

#include "base/Logger.h"
#include "base/ThreadPool.h"
#include "compiler/CommandLine.h"
#include "compiler/CompileParameters.h"
#include "compiler/MapCompiler.h"
#include "compiler/ProjectionNames.h"
#include "platform/Console.h"
#include "platform/FileReplacement.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

namespace Galdrimon
{

std::string ElapsedTimeText(int32_t s)
{
    char text[128];
    std::snprintf(text, sizeof(text), "generated file in %dd, %02dh:%02dm:%02ds (%d seconds in total)", s / 86400,
                  (s % 86400) / 3600, (s % 3600) / 60, s % 60, s);
    return text;
}

uint64_t LargeHeapPagesInput(int argc, const char* const* argv)
{
    bool turnExpanded = false;
    for (int i = 1; i < argc; i++)
    {
        const std::string_view argument = argv[i] ? argv[i] : "";
        if (argument.size() < 7 || (argument[0] != '-' && argument[0] != '/') || argument.substr(1, 6) != "route=")
            continue;
        const std::string_view value = argument.substr(7);
        turnExpanded = value == "tech" || value.starts_with("tt");
    }
    return turnExpanded ? 512 << 10 : 4 << 20;
}

int SkelborMain(int argc, const char* const* argv, bool keepMemoryAtExit)
{
    Platform::SetConsoleOutputUtf8();
    // A map being written lives in a temporary file until it is complete; an interrupted
    // run removes it and leaves the map that was there before.
    Platform::RemoveTemporaryFilesOnSignals();
    std::time_t start = std::time(nullptr);
    // The compile uses every worker of the pool from its first file on: they start while the
    // command line, the style sheet and the inputs are being read.
    CThreadPool::Shared().StartWorkers();
    TCompileParameters parameters;
    TProjectionNameTable projectionTable;
    BuildProjectionTable(projectionTable);

    try
    {
        ParseCommandLine(argc, argv, parameters, projectionTable);
    }
    catch (...)
    {
        // A thrown TResult gives its code; running out of memory gives 2.
        Logger.Error(CurrentExceptionCode(), "Error in the command line. Type 'Skelbor -h' for help.");
    }

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    parameters.keepMemoryAtExit = keepMemoryAtExit;
#endif
    uint32_t failure = 0;
    try
    {
        auto compiler = std::make_unique<CMapCompiler>(std::move(parameters), std::move(projectionTable));
        compiler->Run();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // The maps are written and the process is about to end, which gives all its memory
        // back at once: freeing the compiler's data piece by piece first (a few percent of a
        // small run) is left out. Kept reachable, so that leak checkers see no leak; builds
        // with sanitizers free everything, so that their checks cover the destructors.
        if (keepMemoryAtExit)
        {
            // volatile: a store never read back could otherwise be left out.
            [[maybe_unused]] static CMapCompiler* volatile kept = nullptr;
            kept = compiler.release();
        }
#else
        (void)keepMemoryAtExit;
#endif
    }
    catch (...)
    {
        failure = CurrentExceptionCode();
    }
    if (failure != 0)
        Logger.Error(failure, "error during QVF1 generation");

    int32_t seconds = int32_t(std::time(nullptr) - start);
    Logger.Info(ElapsedTimeText(seconds).c_str());
    return 0;
}

} // namespace Galdrimon
