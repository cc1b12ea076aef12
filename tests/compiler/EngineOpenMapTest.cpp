#include "base/Result.h"
#include "draw/Engine.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace Galdrimon
{
namespace
{

// A map compiled by the program opens through the engine's accessors.
TEST(EngineOpenMap, CompiledMonacoOpens)
{
    const std::string monaco = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(monaco))
        GTEST_SKIP() << "sample data not found: " << monaco;
    const auto folder = std::filesystem::path(::testing::TempDir()) / ("engine_open_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string output = (folder / "monaco.qvf1").string();
    const std::string command = "'" GALDRIMON_SKELBOR "' '" + monaco + "' '" + output + "' 2>'" +
                                (folder / "log.txt").string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto engine = CEngine::CreateShared();
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    auto database = engine->OpenMapDataBase(CString(output));
    ASSERT_TRUE(database);
    database.reset();
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Galdrimon
