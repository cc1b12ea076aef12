// The Monaco extract of the shared sample data compiled by the skelbor program, once per
// test process and set of options, into the process's own temporary folder; and a routing
// map over open map databases (DataBaseRoutingMap.h).
#pragma once

#include "DataBaseRoutingMap.h"

#include "mapdata/MapObject.h"
#include "routing/RoutingMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace Galdrimon::Test
{

inline std::string MonacoOsmFile()
{
    return std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
}

/*
The path of a map compiled by skelbor from an OpenStreetMap file of the shared sample data
(its name in the folder osm), with the given options (e.g. "-route=no"); "" when the file is
absent (the caller skips). A failed compilation fails the calling test and gives "" too. The
map stays until the process ends, which removes it.
*/
inline std::string CompiledSampleMap(const std::string& osmName, const std::string& options = std::string())
{
    // The maps by file and options, and their folders, removed when the process ends. A child forked
    // by a death test that ends through exit() runs this destructor too: only the process
    // that made the folders removes them, or the later tests of the parent would lose their
    // maps.
    static struct TCompiled
    {
        std::map<std::string, std::string> maps;
        std::vector<std::filesystem::path> folders;
        pid_t owner = getpid();
        ~TCompiled()
        {
            if (getpid() != owner)
                return;
            std::error_code ignored;
            for (const auto& folder : folders)
                std::filesystem::remove_all(folder, ignored);
        }
    } state;
    std::map<std::string, std::string>& compiled = state.maps;
    const std::string key = osmName + "\n" + options;
    if (auto found = compiled.find(key); found != compiled.end())
        return found->second;
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/" + osmName;
    if (!std::filesystem::exists(osm))
        return std::string();
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) /
                                         ("map-" + std::to_string(getpid()) + "-" + std::to_string(compiled.size()));
    std::filesystem::create_directories(folder);
    state.folders.push_back(folder);
    const std::string map = (folder / "map.qvf1").string();
    const std::string command = "'" + std::string(GALDRIMON_SKELBOR) + "' " + options + " '" + osm + "' '" + map +
                                "' 2> '" + (folder / "log.txt").string() + "'";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !std::filesystem::exists(map))
    {
        ADD_FAILURE() << "skelbor failed: " << command;
        return compiled[key] = std::string();
    }
    return compiled[key] = map;
}

// The Monaco extract compiled with the given options.
inline std::string CompiledMonacoMap(const std::string& options = std::string())
{
    return CompiledSampleMap("monaco-2021-04-21.osm", options);
}

} // namespace Galdrimon::Test
