// The Monaco extract compiled by the skelbor program once per test process, for the tests
// that work on a real compiled map (the SQLite copy of its objects, addresses).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace Galdrimon
{

inline std::string MonacoOsmFile()
{
    return std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
}

// The compiled map's path; "" when the extract is absent or the program failed (the reason
// in `why`). The map stays in the test's temporary folder until the process ends.
inline std::string CompiledMonacoMap(std::string& why)
{
    static std::string path;
    static std::string failure;
    static bool done = false;
    if (!done)
    {
        done = true;
        const std::string osm = MonacoOsmFile();
        if (!std::filesystem::exists(osm))
            failure = "sample data not found: " + osm;
        else
        {
            const auto folder =
                std::filesystem::path(::testing::TempDir()) / ("compiled_monaco_" + std::to_string(getpid()));
            std::filesystem::create_directories(folder);
            const std::string output = (folder / "monaco.qvf1").string();
            const std::string command = "'" GALDRIMON_SKELBOR "' '" + osm + "' '" + output + "' 2>'" +
                                        (folder / "log.txt").string() + "'";
            const int status = std::system(command.c_str());
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                path = output;
            else
                failure = "skelbor failed on " + osm;
            std::atexit([] {
                if (!path.empty())
                    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
            });
        }
    }
    why = failure;
    return path;
}

} // namespace Galdrimon
