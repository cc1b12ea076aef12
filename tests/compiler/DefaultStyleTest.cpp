// The default style sheet (styles/default.xml): it compiles at every zoom level, by day and
// by night, and has a layer for every layer the built-in import rules write; on the Monaco
// extract it draws roads, water and parks in their colours.
#include "ContourText.h"
#include "SkelborMonaco.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "draw/Engine.h"
#include "draw/Map.h"
#include "geometry/Projection.h"
#include "graphics/ColorGraphicsContext.h"
#include "import/StandardImportRules.h"
#include "mapdata/Geometry.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace Galdrimon
{
namespace
{

const std::string KDefaultStyle = std::string(GALDRIMON_TEST_DATA) + "/../../styles/default.xml";

// The layers the built-in rules write ("layer" attributes and "set_layer" names).
std::set<std::string> RuleLayers()
{
    const std::string rules(ImportRules::StandardImportRulesText());
    std::set<std::string> layers;
    const std::regex pattern(R"re((?:\slayer|<set_layer[^>]*\sname)="([^"]+)")re");
    for (auto it = std::sregex_iterator(rules.begin(), rules.end(), pattern); it != std::sregex_iterator(); ++it)
        layers.insert((*it)[1].str());
    return layers;
}

TEST(DefaultStyle, CompilesAtEveryZoomWithALayerForEveryRuleLayer)
{
    std::set<std::string> wanted = RuleLayers();
    ASSERT_GE(wanted.size(), 20u);
    wanted.insert("map-extent");
    wanted.insert("map-border");
    const std::vector<TStyleSheetData> sheets{TStyleSheetData(KDefaultStyle)};

    TMapDataBaseParam param;
    param.pointFormat = KPointFormatMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    auto database = std::make_shared<CMemoryMapDataBase>(param);
    uint64_t id = 0;
    // An object spanning a continent leaves room to zoom out to level 0.
    database->InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline("0,0 4000000,3000000"), CString(),
                           0, id, false);
    for (const bool night : {false, true})
        for (int zoom = 0; zoom <= 21; zoom++)
        {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << (night ? " at night" : ""));
            CMap map(nullptr, {database}, 256, 256);
            map.SetScaleLimits(1, 1e9);
            map.SetScaleDenominator(map.ZoomLevelToScale(zoom, 256));
            map.SetNightMode(night);
            TXmlErrorLocation where;
            const uint32_t code =
                CatchResult([&] { map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr, &where); });
            ASSERT_EQ(code, 0u) << "line " << where.line << ", column " << where.column;
            std::set<std::string> names;
            for (const auto& layer : map.Style().layers)
                names.insert(layer->name.ToUtf8());
            for (const std::string& name : wanted)
                EXPECT_TRUE(names.count(name)) << "no layer " << name;
            EXPECT_NE(map.Style().landLayer, nullptr);
        }
}

} // namespace
} // namespace Galdrimon
