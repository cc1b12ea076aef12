// The road filter over a real compiled map: every road line of Monaco gets route flags whose
// road type agrees with the OpenStreetMap highway value it was imported from.
#include "CompiledMapFixture.h"

#include "base/FileInputStream.h"
#include "base/MemoryArena.h"
#include "base/Result.h"
#include "import/ImportRulesXml.h"
#include "import/OsmDataBase.h"
#include "import/StandardImportRules.h"
#include "mapdata/StringTable.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/RouteFlags.h"
#include "routing/RouteProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

using namespace Galdrimon;

namespace
{

// The route road type of each highway value the built-in rules send to a road layer.
const std::map<std::string, int32_t> KRoadTypeOfHighway = {
    {"motorway", KRouteMotorway},          {"motorway_link", KRouteMotorwayLink},
    {"trunk", KRouteTrunk},                {"trunk_link", KRouteTrunkLink},
    {"primary", KRoutePrimary},            {"primary_link", KRoutePrimaryLink},
    {"secondary", KRouteSecondary},        {"secondary_link", KRouteSecondaryLink},
    {"tertiary", KRouteTertiary},          {"tertiary_link", KRouteTertiary},
    {"residential", KRouteResidential},    {"unclassified", KRouteUnclassified},
    {"road", KRouteUnclassified},          {"living_street", KRouteUnclassified},
    {"mini_roundabout", KRouteUnclassified}, {"turning_circle", KRouteUnclassified},
    {"track", KRouteTrack},                {"path", KRouteTrack},
    {"service", KRouteServiceRoad},        {"pedestrian", KRoutePedestrianRoad},
    {"footway", KRouteFootway},            {"bridleway", KRouteBridleway},
    {"cycleway", KRouteCycleway},          {"steps", KRouteSteps}};

// Compared with an object's "_su" attribute. A match changes the expected road type only off the
// path layers and only for types numbered from KRouteResidential up.
const std::set<std::string> KUnpaved = {"unpaved", "gravel", "ground", "dirt", "grass"};

} // namespace

// The expected type comes from the highway text carried through the compiled map, the actual one
// from the filter's flags for the same object, so each object is checked against its own source
// value.
TEST(MonacoRouteFlags, RoadTypesFollowTheHighwayValues)
{
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << osm << " is not available";

    // The built-in rules, keeping the highway value on every object.
    std::string rulesText(ImportRules::StandardImportRulesText());
    const std::string keepName = "<copy name=\"name\"/>";
    const size_t at = rulesText.find(keepName);
    // The insertion below depends on this check: npos plus the 19 characters of keepName wraps
    // round to 18, which would put the new element in the middle of unrelated rules text.
    ASSERT_NE(at, std::string::npos);
    rulesText.insert(at + keepName.size(), "<copy name=\"highway\"/>");
    ImportRules::CRuleSet rules;
    TResult result;
    ImportRules::LoadImportRules(result, rules, rulesText.data(), rulesText.size());
    ASSERT_EQ(result, TResult());

    // The string table and arena are declared before the database built with them, so they are
    // destroyed after it.
    CStringTable strings;
    CMemoryArena arena;
    std::unique_ptr<COsmDataBase> input =
        CreateOsmDataBase(osm, *rules.FindRulesForFile(CString(osm.c_str())), false, arena, strings, false);
    std::unique_ptr<CLayerBuilder> builder;
    const std::string path = WriteBuilderMap(*input, strings, "monaco_routes.qvf1", builder);

    {
        // The stream and database live in this inner block so that both are gone before the file
        // is removed at the end.
        CFileInputStream stream(path, 65536, 32);
        CType1MapDataBase database(stream, 6);
        Router::TStandardFilter filter;
        std::map<int32_t, size_t> byType;
        size_t unpaved = 0;
        for (size_t i = 0; i < database.LayerCount(); i++)
        {
            const CString layer = *database.LayerName(i);
            if (!filter.AcceptLayer(layer))
                continue;
            for (const auto& object : Search(database, layer, TRect()))
            {
                uint32_t flags = 0;
                if (!filter.GetRouteFlags(*object, flags))
                    continue;
                const std::string highway = object->StringAttributes().Attribute("highway").ToUtf8();
                if (highway.empty())
                    continue; // a piste or another path that is no highway
                SCOPED_TRACE(layer.ToUtf8() + " " + highway + " " + std::to_string(object->Id()));
                const auto expected = KRoadTypeOfHighway.find(highway);
                // Stops the test before the end iterator is dereferenced. A highway value newly
                // sent to a road layer needs its own row in the table.
                ASSERT_NE(expected, KRoadTypeOfHighway.end());
                int32_t type = expected->second;
                const bool onPathLayer = LayerNameMatch(layer, "path/");
                // Relies on the numeric order of the road type constants. A residential road with
                // "_su" of gravel is expected as KRouteUnpavedRoad, while a type numbered below
                // KRouteResidential keeps its own value whatever the surface.
                if (!onPathLayer && type >= KRouteResidential &&
                    KUnpaved.count(object->StringAttributes().Attribute("_su").ToUtf8()))
                {
                    type = KRouteUnpavedRoad;
                    unpaved++;
                }
                EXPECT_EQ(int32_t(flags & KRouteFlagRoadTypeMask), type);
                // Paths are closed to motor vehicles.
                if (onPathLayer)
                {
                    // The mask covers bits 22 to 28 and bit 30. Comparing with the mask itself
                    // requires all eight; a test for nonzero would pass with just one.
                    EXPECT_EQ(flags & 0x5FC00000, 0x5FC00000u);
                }
                byType[type]++;
            }
        }
        // These minimums make the test fail if the skips above leave too little to check. Unpaved
        // residential roads were counted under KRouteUnpavedRoad, so they don't help reach this
        // one.
        EXPECT_GT(byType[KRouteResidential], 100u);
        EXPECT_GT(byType[KRouteFootway], 100u);
        EXPECT_GT(byType[KRoutePrimary], 10u);
        EXPECT_GT(byType[KRouteServiceRoad], 100u);
        EXPECT_GT(byType[KRouteSteps], 10u);
        // Only reported with the test result; no count of unpaved roads is required.
        RecordProperty("unpaved", int(unpaved));
    }
    std::filesystem::remove(path);
}
