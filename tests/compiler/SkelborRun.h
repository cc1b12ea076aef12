// Running the skelbor program as a child process on files in a folder of its own, and
// reading back the map it wrote.
#pragma once

#include "TemporaryFolder.h"

#include "base/FileInputStream.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace Galdrimon::SkelborRun
{


struct TRun
{
    int status = -1;
    std::string log;
};

// Runs skelbor in `folder` with the arguments (relative names), its log in a file there.
inline TRun RunSkelbor(const std::string& folder, const std::string& arguments)
{
    const std::string command = "cd '" + folder + "' && '" + GALDRIMON_SKELBOR + "' " + arguments + " 2> log.txt";
    TRun run;
    int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(folder + "/log.txt");
    std::stringstream text;
    text << in.rdbuf();
    run.log = text.str();
    return run;
}

// A new folder in the temporary folder of the test process, which goes when the process ends.
inline std::string MakeFolder()
{
    static const Galdrimon::Test::CTemporaryFolder root("skelbor-run");
    std::string pattern = root / "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

inline void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The objects of each layer as "type/integer", then for a label "|label", then for each
// attribute "|key=value", in the stored order.
inline std::map<std::string, std::vector<std::string>> ReadMap(const std::string& path)
{
    CFileInputStream stream(path, 65536, 8);
    CType1MapDataBase database(stream, 6);
    std::map<std::string, std::vector<std::string>> layers;
    for (size_t i = 0; i < database.LayerCount(); i++)
    {
        const CString& layer = *database.LayerName(i);
        auto& objects = layers[layer.ToUtf8()];
        database.FindInLayer(layer, TRect::Unbounded(), [&](std::unique_ptr<CMapObject> object) {
            std::string text = std::to_string(object->Type()) + "/" + std::to_string(object->IntegerAttribute());
            const std::string attributes = object->StringAttributes().ToUtf8();
            if (!attributes.empty() && attributes[0] != '\0')
                text += "|";
            for (char c : attributes)
                text += c == '\0' ? '|' : c;
            objects.push_back(text);
            return true;
        });
    }
    return layers;
}

} // namespace Galdrimon::SkelborRun
