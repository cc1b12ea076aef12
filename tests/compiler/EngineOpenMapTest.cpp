#include "SkelborMonaco.h"

#include "base/Result.h"
#include "draw/Engine.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

// A map compiled by the program opens through the engine's accessors.
TEST(EngineOpenMap, CompiledMonacoOpens)
{
    const std::string output = Galdrimon::Test::CompiledMonacoMap();
    if (output.empty())
        GTEST_SKIP() << "the Monaco extract is not available";

    auto engine = CEngine::CreateShared();
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    auto database = engine->OpenMapDataBase(CString(output));
    ASSERT_TRUE(database);
}

} // namespace
} // namespace Galdrimon
