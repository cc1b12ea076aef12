// A whole compile gives the same bytes whatever the size of the thread pool.
#include "compiler/MapCompiler.h"

#include "compiler/MapObjectTable.h"
#include "compiler/ParallelSlices.h"
#include "compiler/ParsedCommandLine.h"
#include "geometry/Projection.h"
#include "import/OsmDataBase.h"
#include "import/OsmNodeStore.h"
#include "import/OsmPackedMembers.h"
#include "import/OsmPackedRawObjects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Galdrimon;

namespace
{

std::string ReadAll(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

TEST(ParallelCompile, SameMapOnOneThreadAndOnMany)
{
    const std::string data = std::string(GALDRIMON_SHARED_DATA) + "/osm";
    if (!std::filesystem::exists(data))
        GTEST_SKIP() << data << " is not available";
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Relative names: an absolute one would begin with the option prefix '/'. The map holds
    // its own file name without the directory, so both runs write "<stem>.qvf1". The folder
    // is named after the test, so that the children, which run the test again from its start,
    // write their maps where this process reads them; this process removes it at the end.
    const std::filesystem::path base = std::filesystem::relative(
        testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name());
    const struct TRemoveAtEnd
    {
        std::filesystem::path folder;
        ~TRemoveAtEnd()
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removeAtEnd{base};
    for (const auto& entry : std::filesystem::directory_iterator(data))
    {
        if (entry.path().extension() != ".osm")
            continue;
        const std::string input = entry.path().string();
        SCOPED_TRACE(input);
        std::string maps[3];
        for (uint32_t threads : {1u, 8u, 9u})
        {
            const std::filesystem::path directory = base / std::to_string(threads);
            std::filesystem::create_directories(directory);
            const std::string map = (directory / entry.path().stem()).string() + ".qvf1";
            // The compiler ends the process when it fails, so it runs in a child process.
            EXPECT_EXIT(
                {
                    SetParallelThreadCount(threads);
                    // The many-thread run parses the XML ahead, as it does for large inputs.
                    if (threads > 1)
                        SetOsmParseAheadBytes(0);
                    // The nine-thread run also splits the tokenising into pieces, moves the
                    // node store to a temporary file for the relations, the relations'
                    // members to one while the ways are resolved, and the layer builder's
                    // objects to one for the layers' trees and sections; the raw objects
                    // wait for the resolution packed.
                    if (threads > 8)
                    {
                        SetOsmSplitParseBytes(0);
                        COsmNodeStore::SetSpillBytes(0);
                        CMapObjectTable::SetSpillBytes(0);
                        COsmPackedMembers::SetSpillBytes(0);
                        COsmPackedRawObjects::SetPackFromBytes(0);
                    }
                    TProjectionNameTable table;
                    TCompileParameters parameters = ParseArguments({"-route=no", map, input}, &table);
                    CMapCompiler(std::move(parameters), std::move(table)).Run();
                    std::exit(0);
                },
                testing::ExitedWithCode(0), "");
            maps[threads == 1 ? 0 : threads == 8 ? 1 : 2] = ReadAll(map);
        }
        EXPECT_GT(maps[0].size(), 1000u);
        EXPECT_TRUE(maps[0] == maps[1]) << "maps differ";
        EXPECT_TRUE(maps[0] == maps[2]) << "maps differ with the tokenising split";
    }
}

} // namespace
