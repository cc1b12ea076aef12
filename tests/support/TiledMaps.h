// Tile maps made by skelbor for the tests of the routers over tiled route data: an
// OpenStreetMap file moved across a line of the degree grid, skelbor run in a temporary
// folder, and the maps it writes opened for routing.
#pragma once

#include "SkelborMonaco.h"
#include "TemporaryFolder.h"

#include "base/FileInputStream.h"
#include "mapdata/Type1MapDataBase.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace Galdrimon::Test
{

inline std::string FileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The OpenStreetMap file with every longitude (and the bounds) moved east, or with the
// attribute "lat" every latitude moved north.
inline void WriteShiftedOsm(const std::string& source, const std::string& target, double degrees,
                            const std::string& attribute = "lon")
{
    const std::string text = FileContents(source);
    const std::string key = attribute + "=\"";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t at = 0;
    for (;;)
    {
        const size_t found = text.find(key, at);
        if (found == std::string::npos)
            break;
        const size_t value = found + key.size();
        const size_t end = text.find('"', value);
        out.append(text, at, value - at);
        char number[32];
        std::snprintf(number, sizeof number, "%.7f", std::strtod(text.c_str() + value, nullptr) + degrees);
        out += number;
        at = end;
    }
    out.append(text, at, std::string::npos);
    std::ofstream(target, std::ios::binary) << out;
}

// Runs skelbor with the arguments in the folder, its messages going to log.txt there; the exit
// status, or -1 when it did not exit.
inline int RunSkelborIn(const CTemporaryFolder& folder, const std::string& arguments)
{
    const std::string command = "cd '" + folder.Path() + "' && '" + std::string(GALDRIMON_SKELBOR) + "' " +
                                arguments + " 2> log.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Compiled maps opened for routing, in order, with a routing map over all of them.
struct TOpenMaps
{
    explicit TOpenMaps(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths)
        {
            streams.push_back(std::make_unique<CFileInputStream>(path, 65536, 64));
            dbs.push_back(std::make_unique<CType1MapDataBase>(*streams.back(), 6));
            list.push_back(dbs.back().get());
        }
        map = std::make_unique<TDataBaseRoutingMap>(list);
    }
    std::vector<std::unique_ptr<CFileInputStream>> streams;
    std::vector<std::unique_ptr<CType1MapDataBase>> dbs;
    std::vector<CMapDataBase*> list;
    std::unique_ptr<TDataBaseRoutingMap> map;
};

} // namespace Galdrimon::Test
