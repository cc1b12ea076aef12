#include "import/OsmDataBase.h"
#include "TemporaryFolder.h"
#include "DeepXml.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "base/ThreadPool.h"
#include "import/GeneratedObjectId.h"
#include "import/ImportRulesXml.h"
#include "import/OsmContourAssembly.h"
#include "import/OsmNodeStore.h"
#include "import/OsmPackedRawObjects.h"
#include "import/StandardImportRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace Galdrimon;

namespace
{

// Rules for the small documents below: nodes with amenity are points in "poi"; ways with
// highway lines in "road", ways with building polygons in "building"; relations with landuse
// polygons in "land" and routes in "route". Names go to the label.
const char* const KTestRules = R"(<GaldrimonImportRules><file_type name="*.osm">
<copy name="name"/>
<copy name="_R"/>
<if test="@node"><commit test="amenity" layer="poi" type="point"/></if>
<if test="@way">
<commit test="highway" layer="road" type="line" int="lanes"/>
<commit test="building" layer="building" type="polygon"/>
<commit test="@size gt 100000" layer="large" type="line"/>
</if>
<if test="@relation">
<commit test="landuse" layer="land" type="polygon"/>
<commit test="route" layer="route" type="line"/>
</if>
</file_type></GaldrimonImportRules>)";

const int32_t KDegree = 1 << 21;

// A database read from an XML text, with its rules, arena and string table.
struct TOsmFixture
{
    CMemoryArena arena;
    CStringTable table;
    ImportRules::CRuleSet rules;
    std::unique_ptr<COsmDataBase> database;
    TOsmReadFailure failure;

    explicit TOsmFixture(const std::string& xml, bool useStandardRules = false)
    {
        ImportRules::CRuleArrayForFile* array = nullptr;
        std::unique_ptr<ImportRules::CRuleSet> standard;
        if (useStandardRules)
        {
            TResult result;
            ImportRules::LoadStandardImportRules(standard, result, 7, 1);
            EXPECT_FALSE(result);
            array = standard->FindRulesForFile(CString("a.osm"));
            m_standard = std::move(standard);
        }
        else
        {
            TResult result;
            ImportRules::LoadImportRules(result, rules, KTestRules, strlen(KTestRules));
            EXPECT_FALSE(result);
            array = rules.FindRulesForFile(CString("a.osm"));
        }
        database = std::make_unique<COsmDataBase>(*array, false, arena, table, false);
        TMemoryInputStream stream(xml.data(), xml.size());
        failure = database->Read(stream);
    }
    explicit TOsmFixture(MInputStream& stream)
    {
        TResult result;
        ImportRules::LoadStandardImportRules(m_standard, result, 7, 1);
        EXPECT_FALSE(result);
        database = std::make_unique<COsmDataBase>(*m_standard->FindRulesForFile(CString("a.osm")), false, arena, table, false);
        failure = database->Read(stream);
    }

    // Every object of a layer that meets the rectangle (owned copies when KeepObjects is set).
    std::vector<std::unique_ptr<CMapObject>> Find(const char* layer, TRect rect = TRect::Unbounded())
    {
        std::vector<std::unique_ptr<CMapObject>> found;
        std::unique_ptr<CMapDataContext> context = database->NewContext();
        const CString name(layer);
        TLayerQuery query;
        query.layer = &name;
        query.clipRegion = TClipRegion(rect);
        if (context->Start(query))
            while (std::unique_ptr<CMapObject> object = context->NextObject())
                found.push_back(std::move(object));
        return found;
    }

    std::string Value(CMapObject& object, const char* key)
    {
        TCodeList** set = object.CodeList();
        const char* value = set && *set ? table.FindValue(*set, key) : nullptr;
        return value ? value : "";
    }

private:
    std::unique_ptr<ImportRules::CRuleSet> m_standard;
};

std::string Node(int64_t id, double lon, double lat, const std::string& tags = "")
{
    return "<node id=\"" + std::to_string(id) + "\" lon=\"" + std::to_string(lon) + "\" lat=\"" + std::to_string(lat) +
           "\">" + tags + "</node>\n";
}

std::string Way(int64_t id, std::vector<int64_t> refs, const std::string& tags = "")
{
    std::string s = "<way id=\"" + std::to_string(id) + "\">";
    for (int64_t ref : refs)
        s += "<nd ref=\"" + std::to_string(ref) + "\"/>";
    return s + tags + "</way>\n";
}

std::string Tag(const char* k, const char* v)
{
    return std::string("<tag k=\"") + k + "\" v=\"" + v + "\"/>";
}

std::string Member(int64_t ref, const char* role, const char* type = "way")
{
    return std::string("<member type=\"") + type + "\" ref=\"" + std::to_string(ref) + "\" role=\"" + role + "\"/>";
}

std::string Osm(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n" + body + "</osm>\n";
}

// A square of nodes 1 to 4 (0.001 degree apart) around (1, 1) and nodes 5 to 8 inside it.
std::string SquareNodes()
{
    return Node(1, 1.0, 1.0) + Node(2, 1.01, 1.0) + Node(3, 1.01, 1.01) + Node(4, 1.0, 1.01) + Node(5, 1.002, 1.002) +
           Node(6, 1.008, 1.002) + Node(7, 1.008, 1.008) + Node(8, 1.002, 1.008);
}

double RingSum(const TContour& contour)
{
    return OsmRingSum(contour.Points(), contour.PointCount());
}

} // namespace

TEST(OsmDataBase, Elements_BecomeObjectsOfTheirLayers)
{
    TOsmFixture f(Osm(SquareNodes() + Node(9, 2.5, -3.25, Tag("amenity", "cafe") + Tag("name", "Kaffee")) +
                      Way(20, {1, 2, 3}, Tag("highway", "primary") + Tag("name", "Hauptstrasse")) +
                      // Anticlockwise as given: stored with S >= 0.
                      Way(21, {5, 6, 7, 8, 5}, Tag("building", "yes"))));
    ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
    EXPECT_EQ(f.database->Counts().nodes, 9u);
    EXPECT_EQ(f.database->Counts().ways, 2u);

    auto pois = f.Find("poi");
    ASSERT_EQ(pois.size(), 1u);
    EXPECT_EQ(pois[0]->Type(), 0);
    EXPECT_EQ(pois[0]->Id(), 9u);
    EXPECT_EQ(pois[0]->ContourAt(0).XY(0), TPoint(int32_t(2.5 * KDegree), int32_t(-3.25 * KDegree)));
    EXPECT_EQ(f.table.Label(*pois[0]->CodeList()), std::string("Kaffee"));

    auto roads = f.Find("road");
    ASSERT_EQ(roads.size(), 1u);
    EXPECT_EQ(roads[0]->Type(), 1);
    EXPECT_EQ(roads[0]->Id(), 20u);
    ASSERT_EQ(roads[0]->ContourAt(0).PointCount(), 3u);
    EXPECT_EQ(roads[0]->ContourAt(0).XY(1), TPoint(int32_t(1.01 * KDegree + 0.5), KDegree));

    auto buildings = f.Find("building");
    ASSERT_EQ(buildings.size(), 1u);
    EXPECT_EQ(buildings[0]->Type(), 2);
    EXPECT_TRUE(buildings[0]->ContourAt(0).IsClosed());
    EXPECT_GE(RingSum(buildings[0]->ContourAt(0)), 0);
    EXPECT_EQ(f.database->Copyright().ToUtf8(),
              "Copyright (C) OpenStreetMap contributors. Data licensed under the Open Data Commons Open Database License.");
}

TEST(OsmDataBase, BadNodes_IgnoredAndCounted)
{
    struct TCase
    {
        const char* name;
        std::string node;
        bool kept;
        const char* warning;
    } cases[] = {
        {"no latitude", "<node id=\"7\" lon=\"1\"><tag k=\"amenity\" v=\"x\"/></node>", false, nullptr},
        {"latitude 95", "<node id=\"7\" lon=\"1\" lat=\"95\"><tag k=\"amenity\" v=\"x\"/></node>", false, nullptr},
        {"longitude -180.5", "<node id=\"7\" lon=\"-180.5\" lat=\"1\"><tag k=\"amenity\" v=\"x\"/></node>", false,
         nullptr},
        {"no identifier", "<node lon=\"1\" lat=\"1\"><tag k=\"amenity\" v=\"x\"/></node>", false, nullptr},
        {"latitude NaN", "<node id=\"7\" lon=\"1\" lat=\"NaN\"><tag k=\"amenity\" v=\"x\"/></node>", false, nullptr},
        {"longitude inf", "<node id=\"7\" lon=\"inf\" lat=\"1\"><tag k=\"amenity\" v=\"x\"/></node>", false, nullptr},
        {"longitude abc", "<node id=\"7\" lon=\"abc\" lat=\"1\"><tag k=\"amenity\" v=\"x\"/></node>", false, nullptr},
        {"latitude empty", "<node id=\"7\" lon=\"1\" lat=\"\"><tag k=\"amenity\" v=\"x\"/></node>", false, nullptr},
        {"latitude 1e999", "<node id=\"7\" lon=\"1\" lat=\"1e999\"><tag k=\"amenity\" v=\"x\"/></node>", false, nullptr},
        {"longitude 1.5x", "<node id=\"7\" lon=\"1.5x\" lat=\"1\"><tag k=\"amenity\" v=\"x\"/></node>", false, nullptr},
        {"longitude 180", "<node id=\"7\" lon=\"180\" lat=\"1\"><tag k=\"amenity\" v=\"x\"/></node>", true, nullptr},
        {"spaces around", "<node id=\"7\" lon=\" 1.5 \" lat=\"1\"><tag k=\"amenity\" v=\"x\"/></node>", true, nullptr},
        {"negative identifier", "<node id=\"-5\" lon=\"1\" lat=\"1\"><tag k=\"amenity\" v=\"x\"/></node>", true,
         "warning: negative OSM ID '-5' at line 4, column 0"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The node before it has an identifier: it must not be taken for the bad node's.
        testing::internal::CaptureStderr();
        TOsmFixture f(Osm(Node(3, 0, 0) + c.node));
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
        EXPECT_EQ(f.database->Counts().nodes, 2u);
        EXPECT_EQ(f.Find("poi").size(), c.kept ? 1u : 0u);
        EXPECT_EQ(f.database->Counts().invalidNodes, c.kept ? 0u : 1u);
        const char* warning =
            c.kept ? c.warning : "warning: illegal node: missing or invalid ID, latitude or longitude at line 4, column 0";
        if (warning)
            EXPECT_NE(log.find(warning), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("warning"), std::string::npos) << log;
    }
}

TEST(OsmDataBase, MalformedDocuments_FailWithPosition)
{
    struct TCase
    {
        const char* name;
        std::string xml;
        const char* message;
    } cases[] = {
        {"nd outside a way", Osm(Node(1, 0, 0) + "<nd ref=\"1\"/>"), "XML parser error at line 4, column 0, byte "},
        {"way inside a way", Osm("<way id=\"1\"><way id=\"2\"/></way>"), "XML parser error at line 3, column 12, byte "},
        {"relation inside a node", Osm("<node id=\"1\" lat=\"0\" lon=\"0\"><relation id=\"2\"/></node>"),
         "XML parser error at line 3, column 29"},
        {"tag inside a tag", Osm("<node id=\"1\" lat=\"0\" lon=\"0\"><tag k=\"a\" v=\"b\"><tag k=\"c\" v=\"d\"/></tag></node>"),
         "XML parser error at line 3"},
        {"not XML", "<osm><node></osm>", "XML parser error at line 1, column 13"},
        {"identifier 0", Osm(Node(0, 1, 1)), "illegal OSM ID '0' at line 3, column 0"},
        {"way identifier 0", Osm("<way id=\"0\"/>"), "illegal OSM ID '0' at line 3, column 0"},
        {"nd reference 0", Osm("<way id=\"1\"><nd ref=\"0\"/></way>"), "illegal OSM ID '0' at line 3, column 12"},
        {"node identifier with trailing text", Osm("<node id=\"12abc\" lat=\"0\" lon=\"0\"/>"),
         "illegal OSM ID '12abc' at line 3, column 0"},
        {"way identifier beyond 64 bits", Osm("<way id=\"18446744073709551617\"/>"),
         "illegal OSM ID '18446744073709551617' at line 3, column 0"},
        {"nd reference with trailing text", Osm("<way id=\"1\"><nd ref=\"5 6\"/></way>"),
         "illegal OSM ID '5 6' at line 3, column 12"},
        {"member reference beyond 64 bits",
         Osm("<relation id=\"2\"><member type=\"way\" ref=\"-9223372036854775809\" role=\"\"/></relation>"),
         "illegal OSM ID '-9223372036854775809' at line 3, column 17"},
        {"relation identifier above 32 bits",
         Osm("<relation id=\"4294967296\">" + Tag("type", "multipolygon") + "</relation>"),
         "relation ID greater than UINT32_MAX: time to change CRelation::iId to a 64-bit type at line 3"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TOsmFixture f(c.xml);
        EXPECT_NE(f.failure.code, 0u);
        EXPECT_EQ(f.failure.message.rfind(c.message, 0), 0u) << f.failure.message;
        EXPECT_TRUE(f.Find("poi").empty());
    }
}

namespace
{

// Raw objects packed from the given size of those made as arena objects on, while it lives.
struct TPackRawObjectsFrom
{
    explicit TPackRawObjectsFrom(size_t bytes) : old(COsmPackedRawObjects::PackFromBytes())
    {
        COsmPackedRawObjects::SetPackFromBytes(bytes);
    }
    ~TPackRawObjectsFrom() { COsmPackedRawObjects::SetPackFromBytes(old); }
    size_t old;
};

// Every object of every layer as text (layer, identifier, type, attribute, label, points), and
// the failure.
std::string Dump(TOsmFixture& f)
{
    std::string text = std::to_string(f.failure.code) + " " + f.failure.message + "\n";
    if (f.failure.code)
        return text;
    f.database->SetMultiplePasses(true);
    for (size_t layer = 0; layer < f.database->LayerCount(); layer++)
    {
        const std::string name = f.database->LayerName(layer)->ToUtf8();
        for (auto& object : f.Find(name.c_str()))
        {
            text += name + " " + std::to_string(object->Id()) + " " + std::to_string(object->Type()) + " " +
                    std::to_string(object->IntegerAttribute()) + " " + f.Value(*object, "") + ":";
            for (size_t c = 0; c < object->ContourCount(); c++)
            {
                const TContour contour = object->ContourAt(c);
                text += " (";
                for (size_t i = 0; i < contour.PointCount(); i++)
                    text += std::to_string(contour.XY(i).x) + "," + std::to_string(contour.XY(i).y) + " ";
                text += ")";
            }
            text += "\n";
        }
    }
    return text;
}

} // namespace

// Raw objects packed while the document is read (as a large input's are) give the same
// objects as those made at once, from complete, cut-off and failing documents alike.
TEST(OsmDataBase, PackedRawObjects_SameObjectsAsUnpacked)
{
    const std::string body =
        SquareNodes() + Node(9, 1.005, 1.005, Tag("amenity", "bench") + Tag("name", "seat")) +
        Way(20, {1, 2, 3}, Tag("highway", "primary") + Tag("name", "a")) + Way(21, {3, 4}, Tag("highway", "primary")) +
        Way(22, {1, 2, 3, 4, 1}, Tag("building", "yes")) + Way(23, {5, 6, 7, 8, 5}) +
        Way(24, {4, 77, 1}, Tag("highway", "track")) + Way(25, {6, 7}, Tag("highway", "primary")) +
        "<relation id=\"40\">" + Member(22, "outer") + Member(23, "inner") + Tag("type", "multipolygon") +
        Tag("landuse", "grass") + "</relation>\n" + "<relation id=\"41\">" + Member(20, "") + Member(21, "") +
        Member(99, "") + Tag("type", "route") + Tag("route", "bus") + "</relation>\n";
    struct TCase
    {
        const char* name;
        std::string xml;
    } cases[] = {
        {"whole", Osm(body)},
        {"cut off", Osm(body).substr(0, Osm(body).rfind("</osm>"))},
        {"failing after the ways", Osm(body + "<way id=\"50\"><way id=\"51\"/></way>")},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        // Made at once; packed from the first object; packed from the first way, as after a
        // node store large enough to go to a file (which it then does at the relations, and
        // where the ways' nodes are then found a window of its entries at a time: one window,
        // and windows of two nodes).
        std::string dumps[4];
        for (int mode = 0; mode < 4; mode++)
        {
            const TPackRawObjectsFrom pack(mode == 1 ? 0 : SIZE_MAX);
            const size_t nodeStoreSpill = COsmNodeStore::SpillBytes();
            const size_t windowBytes = COsmNodeStore::WindowEntries() * 12;
            COsmNodeStore::SetSpillBytes(mode >= 2 ? 0 : SIZE_MAX);
            if (mode == 3)
                COsmNodeStore::SetWindowBytes(24);
            TOsmFixture f(c.xml);
            COsmNodeStore::SetSpillBytes(nodeStoreSpill);
            COsmNodeStore::SetWindowBytes(windowBytes);
            dumps[mode] = Dump(f);
        }
        testing::internal::GetCapturedStderr();
        EXPECT_GT(dumps[0].size(), 20u);
        EXPECT_EQ(dumps[1], dumps[0]);
        EXPECT_EQ(dumps[2], dumps[0]);
        EXPECT_EQ(dumps[3], dumps[0]);
    }
}

// A node store in its file, searched a window at a time, finds the nodes of every slice of
// the objects whichever windows they lie in: the first ways' nodes in the last windows (and
// a few ways with a node that no window holds, dropped), the next ways' in the middle ones,
// the last ways' in the first, and a run of ways with a node from each end.
TEST(OsmDataBase, NodeWindows_FindTheNodesOfEverySlice)
{
    const int ways = 10000;
    std::string body;
    for (int i = 0; i < 2 * ways; i++)
        body += Node(1000 + i, 1 + (i % 200) * 1e-4, 1 + (i / 200) * 1e-4);
    for (int i = 0; i < ways; i++)
    {
        int64_t a = 1000 + 2 * (ways - 1 - i), b = a + 1;
        if (i >= 4000 && i < 4200)
            b = 1000 + 2 * ways - 1 - (i - 4000);
        else if (i % 997 == 0 && i < 4000)
            b = 99;
        body += Way(100000 + i, {a, b}, Tag("highway", "primary"));
    }
    // The store goes to its file at the first relation.
    body += "<relation id=\"1\">" + Member(100001, "") + Tag("type", "route") + Tag("route", "bus") + "</relation>\n";
    testing::internal::CaptureStderr();
    std::string dumps[2];
    for (int mode = 0; mode < 2; mode++)
    {
        const TPackRawObjectsFrom pack(SIZE_MAX);
        const size_t nodeStoreSpill = COsmNodeStore::SpillBytes();
        const size_t windowBytes = COsmNodeStore::WindowEntries() * 12;
        COsmNodeStore::SetSpillBytes(mode == 1 ? 0 : SIZE_MAX);
        COsmNodeStore::SetWindowBytes(12 * 50);
        TOsmFixture f(Osm(body));
        COsmNodeStore::SetSpillBytes(nodeStoreSpill);
        COsmNodeStore::SetWindowBytes(windowBytes);
        EXPECT_EQ(f.Find("road").size(), size_t(ways - 5));
        dumps[mode] = Dump(f);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dumps[1], dumps[0]);
}

TEST(OsmDataBase, TruncatedDocument_KeepsWhatWasRead)
{
    const std::string whole = Osm(SquareNodes() + Way(20, {1, 2, 3}, Tag("highway", "primary")) +
                                  Way(21, {3, 4}, Tag("highway", "secondary")) + Node(30, 5, 5, Tag("amenity", "bench")));
    struct TCase
    {
        const char* name;
        size_t length;
    } cases[] = {
        {"without </osm>", whole.rfind("</osm>")},
        {"in the middle of a tag", whole.find("<node id=\"30\"") + 12},
        {"in the middle of a way", whole.find("<way id=\"21\"") + 20},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        TOsmFixture f(whole.substr(0, c.length));
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
        EXPECT_NE(log.find("</osm> not found; inserting it"), std::string::npos) << log;
        EXPECT_GE(f.Find("road").size(), 1u);
    }
}

TEST(OsmDataBase, DataAfterOsmEnd_Ignored)
{
    // The objects are final at </osm>: later nodes, ways and a second osm element change
    // nothing.
    testing::internal::CaptureStderr();
    TOsmFixture f("<data><osm>" + SquareNodes() + Way(20, {1, 2}, Tag("highway", "primary")) + "</osm>" +
                  Node(9, 5, 5, Tag("amenity", "late")) + "<osm>" + Way(21, {3, 4}, Tag("highway", "late")) +
                  "</osm></data>");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
    EXPECT_NE(log.find("warning: OSM data after </osm> ignored at line 1"), std::string::npos) << log;
    EXPECT_EQ(f.Find("road").size(), 1u);
    EXPECT_TRUE(f.Find("poi").empty());
}

TEST(OsmDataBase, FixmeTags_Dropped)
{
    TOsmFixture f(Osm(SquareNodes() + Way(20, {1, 2}, Tag("highway", "primary") + Tag("name", "FIXME")) +
                      Way(21, {3, 4}, Tag("highway", "primary") + Tag("name", "Fix me please")) +
                      Way(22, {5, 6}, Tag("highway", "primary") + Tag("name", "FIXM"))));
    ASSERT_EQ(f.failure.code, 0u);
    auto roads = f.Find("road");
    ASSERT_EQ(roads.size(), 3u);
    int labelled = 0;
    for (auto& road : roads)
    {
        TCodeList** set = road->CodeList();
        const char* label = set && *set ? f.table.Label(*set) : nullptr;
        if (label)
        {
            EXPECT_STREQ(label, "FIXM");
            labelled++;
        }
    }
    EXPECT_EQ(labelled, 1);
}

TEST(OsmDataBase, Multipolygon_OuterRingsOneWayInnerTheOther)
{
    // The outer ring is three open ways touching end to end, one of them reversed; the inner
    // ring one closed way given clockwise... each must end in the opposite orientation.
    const std::string relation = "<relation id=\"50\">" + Member(30, "outer") + Member(32, "outer") + Member(31, "outer") +
                                 Member(33, "inner") + Tag("type", "multipolygon") + Tag("landuse", "forest") +
                                 Tag("name", "Wald") + "</relation>\n";
    TOsmFixture f(Osm(SquareNodes() + Way(30, {1, 2}) + Way(31, {2, 3, 4}) + Way(32, {1, 4}) + Way(33, {5, 6, 7, 8, 5}) +
                      relation));
    ASSERT_EQ(f.failure.code, 0u);
    auto land = f.Find("land");
    ASSERT_EQ(land.size(), 1u);
    EXPECT_EQ(land[0]->Type(), 2);
    EXPECT_EQ(land[0]->Id(), 0u);
    ASSERT_EQ(land[0]->ContourCount(), 2u);
    EXPECT_EQ(land[0]->ContourAt(0).PointCount(), 5u);
    EXPECT_GT(RingSum(land[0]->ContourAt(0)), 0);
    EXPECT_LT(RingSum(land[0]->ContourAt(1)), 0);
    EXPECT_EQ(f.table.Label(*land[0]->CodeList()), std::string("Wald"));
}

TEST(OsmDataBase, RelationMembers_IdentifiersOfAnyWidthFindTheirWays)
{
    // The multipolygon above with its second outer way and its inner way renamed. Members keep
    // identifiers of up to 56 bits in themselves and wider ones aside: a wide identifier cut
    // to 56 bits would find a decoy way, which spoils the outer ring; so would a lookup key cut
    // to 63 bits. Read once as a small document and once as one large enough to be parsed in
    // pieces.
    const int64_t kMax = INT64_MAX;
    const int64_t kMin = INT64_MIN;
    const int64_t kEdge = int64_t(1) << 55;
    const std::pair<int64_t, int64_t> cases[] = {
        {31, 33},
        {kEdge - 1, -kEdge},
        {kEdge, -kEdge - 1},
        {(int64_t(1) << 56) + 31, (int64_t(5) << 60) + 33},
        {kMax, kMin},
        {kMax - 1, -(int64_t(1) << 62)},
        {(int64_t(1) << 62) - 1, -(int64_t(1) << 62) - 1},
        {int64_t(1) << 62, 33},
    };
    std::string padding;
    for (int i = 0; i < 20000; i++)
        padding += Node(100000 + i, 2 + i / 100000.0, 2);
    for (const bool large : {false, true})
        for (const auto& [second, inner] : cases)
        {
            SCOPED_TRACE(testing::Message() << second << " " << inner << (large ? " large" : ""));
            // The way a member or a lookup key cut to 56 or 63 bits would find.
            std::string decoy;
            for (const int bits : {8, 1})
            {
                const int64_t cut = int64_t(uint64_t(second) << bits) >> bits;
                if (cut != second && cut != 0 && decoy.find("\"" + std::to_string(cut) + "\"") == std::string::npos)
                    decoy += Way(cut, {5, 6});
            }
            const std::string relation = "<relation id=\"50\">" + Member(30, "outer") + Member(32, "outer") +
                                         Member(second, "outer") + Member(inner, "inner") +
                                         Tag("type", "multipolygon") + Tag("landuse", "forest") + "</relation>\n";
            TOsmFixture f(Osm((large ? padding : "") + SquareNodes() + Way(30, {1, 2}) + decoy +
                              Way(second, {2, 3, 4}) + Way(32, {1, 4}) + Way(inner, {5, 6, 7, 8, 5}) + relation));
            ASSERT_EQ(f.failure.code, 0u);
            auto land = f.Find("land");
            ASSERT_EQ(land.size(), 1u);
            ASSERT_EQ(land[0]->ContourCount(), 2u);
            EXPECT_EQ(land[0]->ContourAt(0).PointCount(), 5u);
            EXPECT_GT(RingSum(land[0]->ContourAt(0)), 0);
            EXPECT_LT(RingSum(land[0]->ContourAt(1)), 0);
        }
}

TEST(OsmDataBase, RawKeys_WideIdentifierAmongWaysReadInOrder)
{
    // Ways read in the order of their identifiers are keyed one after the other, without a
    // sort; the first whose identifier needs 64 bits turns the keys made so far to the wide
    // form. Both polygons find their ways.
    const auto forest = [](int r, int64_t way) {
        return "<relation id=\"" + std::to_string(r) + "\">" + Member(way, "outer") + Tag("type", "multipolygon") +
               Tag("landuse", "forest") + "</relation>\n";
    };
    const int64_t wide = INT64_MAX - 5;
    TOsmFixture f(Osm(SquareNodes() + Way(30, {1, 2, 3, 4, 1}) + Way(31, {5, 6}) + Way(wide, {5, 6, 7, 8, 5}) +
                      forest(50, 30) + forest(51, wide)));
    ASSERT_EQ(f.failure.code, 0u);
    auto land = f.Find("land");
    ASSERT_EQ(land.size(), 2u);
    for (auto& polygon : land)
    {
        ASSERT_EQ(polygon->ContourCount(), 1u);
        EXPECT_EQ(polygon->ContourAt(0).PointCount(), 5u);
    }
}

TEST(OsmDataBase, RawKeys_PointAfterAWayOfTheSameIdentifier)
{
    // Node and way identifiers are apart: a point read after the way of its identifier (a file
    // not sorted by element type) must not hide the way from its relation.
    const std::string relation = "<relation id=\"50\">" + Member(30, "outer") + Tag("type", "multipolygon") +
                                 Tag("landuse", "forest") + "</relation>\n";
    TOsmFixture f(Osm(SquareNodes() + Way(30, {1, 2, 3, 4, 1}) + Node(30, 1.005, 1.005, Tag("amenity", "cafe")) +
                      relation));
    ASSERT_EQ(f.failure.code, 0u);
    EXPECT_EQ(f.Find("poi").size(), 1u);
    auto land = f.Find("land");
    ASSERT_EQ(land.size(), 1u);
    ASSERT_EQ(land[0]->ContourCount(), 1u);
    EXPECT_EQ(land[0]->ContourAt(0).PointCount(), 5u);
}

TEST(OsmDataBase, RawKeys_FirstOfAWayGivenTwiceFoundAfterTheSort)
{
    // Ways not in the order of their identifiers are sorted for the lookup; of a way given
    // twice the relation finds the one read first (the square, not the triangle after it).
    const std::string relation = "<relation id=\"50\">" + Member(30, "outer") + Tag("type", "multipolygon") +
                                 Tag("landuse", "forest") + "</relation>\n";
    TOsmFixture f(Osm(SquareNodes() + Way(30, {1, 2, 3, 4, 1}) + Way(31, {5, 6}) + Way(30, {1, 2, 3, 1}) + relation));
    ASSERT_EQ(f.failure.code, 0u);
    auto land = f.Find("land");
    ASSERT_EQ(land.size(), 1u);
    ASSERT_EQ(land[0]->ContourCount(), 1u);
    EXPECT_EQ(land[0]->ContourAt(0).PointCount(), 5u);
}

TEST(OsmDataBase, MultipolygonWithoutLayer_TakesItsWaysLayer)
{
    const std::string relation = "<relation id=\"50\">" + Member(21, "outer") + Member(22, "inner") +
                                 Tag("type", "multipolygon") + "</relation>\n";
    TOsmFixture f(Osm(SquareNodes() + Way(21, {1, 2, 3, 4, 1}, Tag("building", "yes") + Tag("name", "Haus")) +
                      Way(22, {5, 6, 7, 8, 5}) + relation));
    ASSERT_EQ(f.failure.code, 0u);
    auto buildings = f.Find("building");
    // The way is replaced by the multipolygon, which takes its attributes.
    ASSERT_EQ(buildings.size(), 1u);
    EXPECT_EQ(buildings[0]->Id(), 0u);
    EXPECT_EQ(buildings[0]->ContourCount(), 2u);
    EXPECT_EQ(f.table.Label(*buildings[0]->CodeList()), std::string("Haus"));
}

TEST(OsmDataBase, DroppedObjects_Counted)
{
    const std::string missingOuter = "<relation id=\"50\">" + Member(40, "outer") + Tag("type", "multipolygon") +
                                     Tag("landuse", "meadow") + "</relation>\n";
    const std::string openOuter = "<relation id=\"51\">" + Member(41, "outer") + Tag("type", "multipolygon") +
                                  Tag("landuse", "meadow") + "</relation>\n";
    const std::string noMembers = "<relation id=\"52\">" + Member(99, "outer") + Tag("type", "multipolygon") +
                                  Tag("landuse", "meadow") + "</relation>\n";
    const std::string innerOnly = "<relation id=\"53\">" + Member(42, "inner") + Tag("type", "multipolygon") +
                                  Tag("landuse", "meadow") + "</relation>\n";
    const std::string noLayer = "<relation id=\"54\">" + Member(42, "outer") + Member(43, "outer") +
                                Tag("type", "multipolygon") + "</relation>\n";
    TOsmFixture f(Osm(SquareNodes() + Way(40, {1, 2, 77, 1}, Tag("highway", "primary")) + Way(41, {1, 2, 3}) +
                      Way(42, {5, 6, 7, 5}) + Way(43, {5, 7, 8, 5}) + Way(44, {1}, Tag("highway", "primary")) +
                      Way(45, {1, 2, 1}, Tag("building", "yes")) + missingOuter + openOuter + noMembers + innerOnly +
                      noLayer + "<relation id=\"55\">" + Member(42, "from") + Member(43, "to") +
                      Tag("type", "restriction") + Tag("restriction", "no_u_turn") + "</relation>\n" +
                      "<relation id=\"56\">" + Member(42, "") + Tag("type", "site") + "</relation>\n" +
                      "<relation id=\"57\">" + Member(42, "from") + Tag("type", "restriction") +
                      Tag("restriction:hgv", "no_left_turn") + "</relation>\n"));
    ASSERT_EQ(f.failure.code, 0u);
    const TOsmReadCounts& c = f.database->Counts();
    // Way 40 itself and relation 50 built from it.
    EXPECT_EQ(c.missingNodes, 2u);
    EXPECT_EQ(c.notMultipolygon, 2u);
    EXPECT_EQ(c.relationsWithoutMembers, 1u);
    EXPECT_EQ(c.noLayer, 1u);
    EXPECT_EQ(c.shortWays, 1u);
    EXPECT_EQ(c.invalidPolygons, 1u);
    EXPECT_EQ(c.unknownRestrictions, 1u);
    EXPECT_EQ(c.otherRelations, 1u);
    EXPECT_TRUE(f.Find("land").empty());
    EXPECT_TRUE(f.Find("road").empty());
    // A layer whose objects were all dropped is not in the layer table.
    EXPECT_EQ(f.database->LayerIndex(CString("land")), -1);
}

// The notice counts the ways that were no valid polygons; at the debug level each is named
// by its identifier, so that it can be found in the source.
TEST(OsmDataBase, InvalidPolygonsNamedAtDebugLevel)
{
    const std::string osm = Osm(SquareNodes() + Way(45, {1, 2, 1}, Tag("building", "yes")) +
                                Way(46, {1, 2, 3, 4}, Tag("building", "yes")) +
                                Way(47, {5, 6, 7, 5}, Tag("building", "yes")));
    const std::string notice = "notice: 2 objects could not be created because they were not valid polygons";
    const char* const named[] = {"the object from way 45 could not be created because it was not a valid polygon",
                                 "the object from way 46 could not be created because it was not a valid polygon"};
    for (int level : {KLogInfo, KLogDebug})
    {
        SCOPED_TRACE(level);
        const int previous = Logger.SetMaxLevel(level);
        testing::internal::CaptureStderr();
        TOsmFixture f(osm);
        const std::string log = testing::internal::GetCapturedStderr();
        Logger.SetMaxLevel(previous);
        ASSERT_EQ(f.failure.code, 0u);
        EXPECT_EQ(f.database->Counts().invalidPolygons, 2u);
        EXPECT_EQ(f.Find("building").size(), 1u);
        EXPECT_NE(log.find(notice), std::string::npos) << log;
        for (const char* line : named)
            EXPECT_EQ(log.find(line) != std::string::npos, level == KLogDebug) << log;
    }
}

namespace
{

// Multipolygons on a grid: point (x, y) is node 1000 + 100 x + y at longitude 1 + x / 1000
// and latitude 1 + y / 1000.
using TGridPoint = std::pair<int, int>;

struct TGridMember
{
    std::vector<TGridPoint> points;
    const char* role;
    // When 0 or more, the member lists the way of that earlier member again.
    int repeats = -1;
};

int64_t GridNode(const TGridPoint& p)
{
    return 1000 + 100 * p.first + p.second;
}

// The document of one multipolygon relation (identifier 90, label "Wald") whose members are
// ways 100, 101...
std::string GridDocument(const std::vector<TGridMember>& members)
{
    std::set<TGridPoint> points;
    for (const TGridMember& member : members)
        points.insert(member.points.begin(), member.points.end());
    std::string body;
    for (const TGridPoint& p : points)
        body += Node(GridNode(p), 1 + p.first / 1000.0, 1 + p.second / 1000.0);
    std::string relation = "<relation id=\"90\">";
    for (size_t i = 0; i < members.size(); i++)
    {
        if (members[i].repeats >= 0)
        {
            relation += Member(100 + members[i].repeats, members[i].role);
            continue;
        }
        std::vector<int64_t> refs;
        for (const TGridPoint& p : members[i].points)
            refs.push_back(GridNode(p));
        body += Way(int64_t(100 + i), refs);
        relation += Member(int64_t(100 + i), members[i].role);
    }
    relation += Tag("type", "multipolygon") + Tag("landuse", "forest") + Tag("name", "Wald") + "</relation>\n";
    return Osm(body + relation);
}

// Twice the winding number of the contours around a point: each edge crossing the ray to the
// right counts +2 or -2 by its direction, or 1 when it starts or ends on the ray.
int Winding(const std::vector<std::vector<TPointFP>>& rings, const TPointFP& point)
{
    int winding = 0;
    for (const std::vector<TPointFP>& ring : rings)
        for (size_t i = 0; i + 1 < ring.size(); i++)
        {
            const TPointFP& a = ring[i];
            const TPointFP& b = ring[i + 1];
            if ((a.y <= point.y) == (b.y <= point.y))
                continue;
            const double side = (b.x - a.x) * (point.y - a.y) - (point.x - a.x) * (b.y - a.y);
            if (a.y <= point.y && side > 0)
                winding++;
            else if (a.y > point.y && side < 0)
                winding--;
        }
    return winding;
}

// The area covered under the non-zero and the even-odd rule, and the area the members mean
// (even-odd over all their edges), counted in samples of 1/1000 by 1/1000 degree placed so that
// none lies on a horizontal, vertical or diagonal grid line.
struct TFilledAreas
{
    int nonZero = 0;
    int evenOdd = 0;
    int intended = 0;
};

TFilledAreas FilledAreas(const CMapObject& object, const std::vector<TGridMember>& members)
{
    std::vector<std::vector<TPointFP>> made;
    for (size_t c = 0; c < object.ContourCount(); c++)
    {
        const TContour contour = object.ContourAt(c);
        std::vector<TPointFP>& ring = made.emplace_back();
        for (size_t i = 0; i < contour.PointCount(); i++)
            ring.push_back(contour.XY(i));
        if (!ring.empty() && !(ring.front() == ring.back()))
            ring.push_back(ring.front());
    }
    std::vector<std::vector<TPointFP>> given;
    for (const TGridMember& member : members)
    {
        if (member.repeats >= 0)
            continue;
        std::vector<TPointFP>& way = given.emplace_back();
        for (const TGridPoint& p : member.points)
            way.emplace_back((1 + p.first / 1000.0) * KDegree, (1 + p.second / 1000.0) * KDegree);
    }
    TFilledAreas areas;
    for (int i = -1; i <= 16; i++)
        for (int j = -1; j <= 16; j++)
        {
            const TPointFP sample((1 + (i + 0.5) / 1000) * KDegree, (1 + (j + 0.25) / 1000) * KDegree);
            const int winding = Winding(made, sample);
            areas.nonZero += winding != 0;
            areas.evenOdd += winding % 2 != 0;
            areas.intended += Winding(given, sample) % 2 != 0;
        }
    return areas;
}

} // namespace

TEST(OsmDataBase, Multipolygon_BothFillRulesCoverTheIntendedArea)
{
    const TGridPoint p(5, 1);
    const TGridPoint q(5, 9);
    const std::vector<TGridPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    // The outline of the square in ways of one step each, then a hole, then two of them
    // listed again: a list long enough to be checked for repeats otherwise than a short one.
    std::vector<TGridMember> steps;
    for (int i = 0; i < 40; i++)
    {
        const int side = i / 10, k = i % 10;
        const TGridPoint corners[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        const TGridPoint from = corners[side], to = corners[(side + 1) % 4];
        const int dx = (to.first - from.first) / 10, dy = (to.second - from.second) / 10;
        steps.push_back({{{from.first + k * dx, from.second + k * dy}, {from.first + (k + 1) * dx, from.second + (k + 1) * dy}},
                         "outer"});
    }
    steps.push_back({{{3, 3}, {7, 3}, {7, 7}, {3, 7}, {3, 3}}, "inner"});
    steps.push_back({{}, "outer", 17});
    steps.push_back({{}, "inner", 40});
    struct TCase
    {
        const char* name;
        std::vector<TGridMember> members;
        size_t rings;
    } cases[] = {
        // The courtyards are closed ways running opposite ways round, touching the outer ring
        // and each other at one node where they start and end.
        {"courtyards touching the outer ring and each other",
         {{{{0, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}}, "outer"},
          {{{4, 5}, {2, 7}, {0, 5}, {2, 3}, {4, 5}}, "inner"},
          {{{4, 5}, {6, 7}, {8, 5}, {6, 3}, {4, 5}}, "inner"}},
         3},
        {"inner ring shaped like an 8",
         {{square, "outer"}, {{{5, 5}, {3, 7}, {1, 5}, {3, 3}, {5, 5}, {7, 7}, {9, 5}, {7, 3}, {5, 5}}, "inner"}},
         3},
        {"empty roles: outer, hole and an island in the hole",
         {{square, ""}, {{{3, 3}, {7, 3}, {7, 7}, {3, 7}, {3, 3}}, ""}, {{{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}}, ""}},
         3},
        // Two darts side by side, each made of two open ways, touching at p and q.
        {"two outers touching at two nodes",
         {{{p, {0, 5}, q}, "outer"}, {{p, {6, 5}, q}, "outer"}, {{p, {4, 5}, q}, "outer"}, {{q, {10, 5}, p}, "outer"}},
         2},
        // Two squares touching at a corner, where a triangular hole in one of them touches
        // both.
        {"closed ways touching at one node, roles missing",
         {{{{5, 5}, {0, 5}, {0, 0}, {5, 0}, {5, 5}}, ""},
          {{{5, 5}, {10, 5}, {10, 10}, {5, 10}, {5, 5}}, ""},
          {{{5, 5}, {8, 6}, {6, 8}, {5, 5}}, ""}},
         3},
        {"courtyard sharing a stretch of the outer ring",
         {{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 7}, {0, 3}, {0, 0}}, "outer"},
          {{{0, 3}, {4, 3}, {4, 7}, {0, 7}, {0, 3}}, "inner"}},
         2},
        {"ways listed twice",
         {{{{0, 0}, {10, 0}, {10, 10}}, "outer"},
          {{{10, 10}, {0, 10}, {0, 0}}, "outer"},
          {{}, "outer", 0},
          {{{3, 3}, {7, 3}, {7, 7}, {3, 7}, {3, 3}}, "inner"},
          {{}, "inner", 3}},
         2},
        {"ways listed twice in a long list", steps, 2},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        TOsmFixture f(GridDocument(c.members));
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
        EXPECT_EQ(log.find("cross"), std::string::npos) << log;
        auto land = f.Find("land");
        ASSERT_EQ(land.size(), 1u);
        EXPECT_EQ(land[0]->ContourCount(), c.rings);
        EXPECT_GE(RingSum(land[0]->ContourAt(0)), 0);
        const TFilledAreas areas = FilledAreas(*land[0], c.members);
        EXPECT_GT(areas.intended, 0);
        EXPECT_EQ(areas.nonZero, areas.intended);
        EXPECT_EQ(areas.evenOdd, areas.intended);
    }
}

TEST(OsmDataBase, Multipolygon_CrossingRingsImportedWithAWarning)
{
    // Two overlapping outer squares: the relation is still imported.
    const std::vector<TGridMember> members = {{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, "outer"},
                                              {{{5, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 5}}, "outer"}};
    testing::internal::CaptureStderr();
    TOsmFixture f(GridDocument(members));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
    EXPECT_NE(log.find("warning: rings of relation 90 Wald cross themselves or each other"), std::string::npos) << log;
    EXPECT_EQ(f.database->Counts().crossingRelations, 1u);
    auto land = f.Find("land");
    ASSERT_EQ(land.size(), 1u);
    EXPECT_EQ(land[0]->ContourCount(), 2u);
}

TEST(OsmDataBase, ManyMultipolygons_EachMadeFromItsOwnWays)
{
    // Thousands of polygon relations, as a large document has, among route relations and
    // relations whose second way is missing (a one-way outer list, which closes into no
    // ring): every polygon must come from its own relation's ways, whatever the number of
    // threads that assembles the rings.
    const int kRelations = 5000;
    const double kStep = 0.01;
    std::string nodes, ways, relations;
    for (int r = 0; r < kRelations; r++)
    {
        const double lon = 1 + (r % 100) * kStep;
        const double lat = 1 + (r / 100) * kStep;
        const int64_t n = 10 + 4 * int64_t(r);
        nodes += Node(n, lon, lat) + Node(n + 1, lon + kStep / 2, lat) + Node(n + 2, lon + kStep / 2, lat + kStep / 2) +
                 Node(n + 3, lon, lat + kStep / 2);
        const int64_t w = 100000 + 2 * int64_t(r);
        ways += Way(w, {n, n + 1, n + 2});
        if (r % 7 != 3)
            ways += Way(w + 1, {n + 2, n + 3, n});
        const std::string name = "r" + std::to_string(r);
        relations += "<relation id=\"" + std::to_string(1000 + r) + "\">" + Member(w, "outer") + Member(w + 1, "outer") +
                     Tag("type", "multipolygon") + Tag("landuse", "meadow") + Tag("name", name.c_str()) + "</relation>\n";
        if (r % 5 == 0)
            relations += "<relation id=\"" + std::to_string(900000 + r) + "\">" + Member(w, "") + Tag("type", "route") +
                         Tag("route", "bus") + "</relation>\n";
    }
    TOsmFixture f(Osm(nodes + ways + relations));
    ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
    auto land = f.Find("land");
    std::set<int> seen;
    for (auto& polygon : land)
    {
        const std::string label = f.table.Label(*polygon->CodeList());
        ASSERT_EQ(label[0], 'r');
        const int r = std::stoi(label.substr(1));
        SCOPED_TRACE(label);
        EXPECT_NE(r % 7, 3);
        EXPECT_TRUE(seen.insert(r).second);
        const TRect bounds = polygon->Bounds();
        const int32_t minX = int32_t(std::lround((1 + (r % 100) * kStep) * KDegree));
        const int32_t minY = int32_t(std::lround((1 + (r / 100) * kStep) * KDegree));
        EXPECT_NEAR(bounds.minX, minX, 2);
        EXPECT_NEAR(bounds.minY, minY, 2);
        EXPECT_NEAR(bounds.maxX - bounds.minX, kStep / 2 * KDegree, 4);
        ASSERT_EQ(polygon->ContourCount(), 1u);
        EXPECT_EQ(polygon->ContourAt(0).PointCount(), 5u);
    }
    EXPECT_EQ(seen.size(), size_t(kRelations - (kRelations + 3) / 7));
}

TEST(OsmDataBase, RouteRelation_BackwardMemberReversed)
{
    const std::string relation = "<relation id=\"60\">" + Member(30, "forward") + Member(31, "backward") +
                                 Member(32, "forward") + Tag("type", "route") + Tag("route", "bus") + "</relation>\n";
    TOsmFixture f(Osm(SquareNodes() + Way(30, {1, 2}) + Way(31, {3, 2}) + Way(32, {3, 4}) + relation));
    ASSERT_EQ(f.failure.code, 0u);
    auto routes = f.Find("route");
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0]->Type(), 1);
    ASSERT_EQ(routes[0]->ContourCount(), 1u);
    EXPECT_EQ(routes[0]->ContourAt(0).PointCount(), 4u);
    EXPECT_EQ(routes[0]->IntegerAttribute() & 0x30, 0x10u);
}

TEST(OsmDataBase, RouteRelation_MissingWaysAndNodesLeftOut)
{
    // Way 33 lacks a node and ways 77 and 78 are not in the document.
    struct TCase
    {
        const char* name;
        std::vector<std::pair<int64_t, const char*>> members;
        size_t points;
        uint64_t withoutMembers;
    } cases[] = {
        {"the rest joined",
         {{30, "forward"}, {33, ""}, {77, ""}, {31, "backward"}, {32, "forward"}, {5, "stop"}},
         4,
         0},
        {"only a way without all its nodes", {{33, ""}}, 0, 0},
        {"no way found", {{77, ""}, {78, "forward"}}, 0, 1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string relation = "<relation id=\"60\">";
        for (const auto& [id, role] : c.members)
            relation += Member(id, role);
        relation += Tag("type", "route") + Tag("route", "bus") + "</relation>\n";
        TOsmFixture f(Osm(SquareNodes() + Way(30, {1, 2}) + Way(31, {3, 2}) + Way(32, {3, 4}) + Way(33, {4, 99}) +
                          relation));
        ASSERT_EQ(f.failure.code, 0u);
        auto routes = f.Find("route");
        ASSERT_EQ(routes.size(), c.points ? 1u : 0u);
        if (c.points)
        {
            ASSERT_EQ(routes[0]->ContourCount(), 1u);
            EXPECT_EQ(routes[0]->ContourAt(0).PointCount(), c.points);
        }
        EXPECT_EQ(f.database->Counts().relationsWithoutMembers, c.withoutMembers);
    }
}

TEST(OsmDataBase, TurnRestriction_MarksFromAndToWays)
{
    SetGeneratedObjectIdCounter(0);
    const std::string relation = "<relation id=\"70\">" + Member(30, "from") + Member(2, "via", "node") +
                                 Member(31, "to") + Tag("type", "restriction") + Tag("restriction", "only_left_turn") +
                                 "</relation>\n";
    TOsmFixture f(Osm(SquareNodes() + Way(30, {1, 2}, Tag("highway", "primary")) +
                      Way(31, {2, 3}, Tag("highway", "secondary")) + relation));
    ASSERT_EQ(f.failure.code, 0u);
    auto roads = f.Find("road");
    ASSERT_EQ(roads.size(), 2u);
    for (auto& road : roads)
    {
        SCOPED_TRACE(road->Id());
        const CString r(f.Value(*road, "_R"));
        ASSERT_EQ(r.Length(), 2u);
        const uint32_t code = road->Id() == 30 ? 8 + 0 + 4 : 8 + 2 + 4;
        EXPECT_EQ(r[0], char16_t((code >> 14) | 1));
        EXPECT_EQ(r[1], char16_t((code << 1) | 1));
        EXPECT_EQ(road->IntegerAttribute() & 8, 8u);
    }
}

TEST(OsmDataBase, ContinuingLines_Joined)
{
    TOsmFixture f(Osm(SquareNodes() + Way(31, {2, 3}, Tag("highway", "primary")) +
                      Way(30, {1, 2}, Tag("highway", "primary")) + Way(32, {3, 4}, Tag("highway", "primary") + Tag("name", "B"))));
    ASSERT_EQ(f.failure.code, 0u);
    auto roads = f.Find("road");
    ASSERT_EQ(roads.size(), 2u);
    size_t joined = 0;
    for (auto& road : roads)
        if (road->Id() == 0)
        {
            joined++;
            EXPECT_EQ(road->ContourAt(0).PointCount(), 3u);
        }
    EXPECT_EQ(joined, 1u);
}

TEST(OsmDataBase, Size_DiagonalOfTheNodes)
{
    // Only way 31 spans more than 100 km.
    TOsmFixture f(Osm(Node(1, 0, 0) + Node(2, 1, 1) + Node(3, 0.1, 0.1) + Way(30, {1, 3}) + Way(31, {1, 2})));
    ASSERT_EQ(f.failure.code, 0u);
    auto large = f.Find("large");
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(large[0]->Id(), 31u);
}

// A multipolygon or boundary relation measures the box of its member ways: a building given
// as a relation gets the roof and height that the same building as a way gets, and an island
// its rank by size. Members read after the relation do not count.
TEST(OsmDataBase, Size_OfARelationIsThatOfItsMemberWays)
{
    const double side = 0.00013; // about 14 by 14 metres: a diagonal of about 20
    std::string xml = Node(1, 1, 1) + Node(2, 1 + side, 1) + Node(3, 1 + side, 1 + side) + Node(4, 1, 1 + side) +
                      Node(11, 2, 1) + Node(12, 2 + side, 1) + Node(13, 2 + side, 1 + side) + Node(14, 2, 1 + side) +
                      // Islands of about 1.6 and 5 km across.
                      Node(21, 3, 1) + Node(22, 3.01, 1) + Node(23, 3.01, 1.01) + Node(24, 3.0, 1.01) +
                      Node(31, 4, 1) + Node(32, 4.03, 1) + Node(33, 4.03, 1.03) + Node(34, 4.0, 1.03);
    xml += Way(100, {1, 2, 3, 4, 1}, Tag("building", "yes") + Tag("name", "way")) + Way(101, {11, 12, 13, 14, 11}) +
           Way(102, {21, 22, 23, 24, 21}) + Way(103, {31, 32, 33, 34, 31});
    const auto relation = [](int64_t id, int64_t way, const char* type, const std::string& tags) {
        return "<relation id=\"" + std::to_string(id) + "\">" + Member(way, "outer") + Tag("type", type) + tags +
               "</relation>\n";
    };
    xml += relation(200, 101, "multipolygon", Tag("building", "yes") + Tag("name", "multipolygon"));
    // Its way comes after it.
    xml += relation(202, 104, "multipolygon", Tag("building", "yes") + Tag("name", "before its way"));
    xml += relation(203, 102, "multipolygon", Tag("place", "island") + Tag("name", "small island"));
    xml += relation(204, 103, "boundary", Tag("place", "island") + Tag("name", "large island"));
    xml += Node(41, 5, 1) + Node(42, 5 + side, 1) + Node(43, 5 + side, 1 + side) +
           Way(104, {41, 42, 43, 41});
    // The member ways are measured as arena objects and, packed, from their records.
    for (const size_t packFrom : {size_t(SIZE_MAX), size_t(0)})
    {
        SCOPED_TRACE(packFrom ? "objects" : "packed");
        const TPackRawObjectsFrom pack(packFrom);
        TOsmFixture f(Osm(xml), true);
        ASSERT_EQ(f.failure.code, 0u);

        std::map<std::string, std::unique_ptr<CMapObject>> found;
        for (const char* layer : {"building", "outline"})
            for (std::unique_ptr<CMapObject>& object : f.Find(layer))
                found[f.table.Label(*object->CodeList())] = std::move(object);
        struct TCase
        {
            const char* name;
            const char* roof;
            const char* height;
        };
        const TCase buildings[] = {
            {"way", "gabled", "10"},
            {"multipolygon", "gabled", "10"},
            {"before its way", "", "0"},
        };
        for (const TCase& c : buildings)
        {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(found.count(c.name));
            EXPECT_EQ(f.Value(*found[c.name], "_roof:shape"), c.roof);
            EXPECT_EQ(f.Value(*found[c.name], "_t"), c.height);
        }
        ASSERT_TRUE(found.count("small island") && found.count("large island"));
        EXPECT_EQ(found["small island"]->IntegerAttribute() & 0xF, 9u);
        EXPECT_EQ(found["large island"]->IntegerAttribute() & 0xF, 7u);
    }
}

TEST(OsmDataBase, Search_ExtentLayersAndKeepObjects)
{
    // A file of points only: the extent counts each as one unit wide and high.
    TOsmFixture f(Osm(Node(1, 1, 1, Tag("amenity", "a")) + Node(2, 2, 2, Tag("amenity", "b"))));
    ASSERT_EQ(f.failure.code, 0u);
    EXPECT_EQ(f.database->Extent(), TRect(KDegree, KDegree, 2 * KDegree + 1, 2 * KDegree + 1));
    EXPECT_EQ(f.Find("poi", TRect(0, 0, 3 * KDegree, 3 * KDegree)).size(), 0u + 2);
    EXPECT_TRUE(f.Find("poi", TRect(3 * KDegree, 3 * KDegree, 4 * KDegree, 4 * KDegree)).empty());
    EXPECT_TRUE(f.Find("road").empty());

    TOsmFixture g(Osm(Node(1, 1, 1, Tag("amenity", "a")) + Node(2, 2, 2, Tag("amenity", "b"))));
    g.database->SetMultiplePasses(true);
    EXPECT_EQ(g.Find("poi").size(), 2u);
    // Only the object whose box meets the rectangle.
    EXPECT_EQ(g.Find("poi", TRect(0, 0, KDegree * 3 / 2, KDegree * 3 / 2)).size(), 1u);
    EXPECT_EQ(g.Find("poi").size(), 2u);
    g.database->SetMultiplePasses(false);
    EXPECT_EQ(g.Find("poi").size(), 2u);
    // The objects were handed over: a second search skips the emptied places.
    EXPECT_TRUE(g.Find("poi").empty());
}

TEST(OsmDataBase, ObjectList_FreedOnceEveryLayerIsTaken)
{
    // Two points, two roads joined into one (the other piece is left in no layer) and a road
    // with a missing node (in no layer either).
    const std::string xml = Osm(SquareNodes() + Node(20, 1, 1, Tag("amenity", "a")) + Node(21, 2, 2, Tag("amenity", "b")) +
                                Way(30, {1, 2}, Tag("highway", "primary")) + Way(31, {2, 3}, Tag("highway", "primary")) +
                                Way(32, {3, 99}, Tag("highway", "primary")));
    struct TCase
    {
        const char* what;
        bool keep;
        // The searches' rectangles for "poi" (the roads are searched whole).
        TRect poiRect;
        bool freed;
    };
    const TRect half(0, 0, KDegree * 3 / 2, KDegree * 3 / 2);
    const TCase cases[] = {
        {"every object taken", false, TRect::Unbounded(), true},
        {"a point left outside the search", false, half, false},
        {"copies handed out", true, TRect::Unbounded(), false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TOsmFixture f(xml);
        ASSERT_EQ(f.failure.code, 0u);
        ASSERT_GT(f.database->HeldListEntries(), 4u);
        f.database->SetMultiplePasses(c.keep);
        EXPECT_EQ(f.Find("road").size(), 1u);
        EXPECT_GE(f.Find("poi", c.poiRect).size(), 1u);
        EXPECT_EQ(f.database->HeldListEntries() == 0, c.freed);
        // A later search finds what is left, or nothing once all is taken.
        f.database->SetMultiplePasses(false);
        EXPECT_EQ(f.Find("poi").size(), c.freed ? 0u : c.keep ? 2u : 1u);
        EXPECT_EQ(f.Find("road").size(), c.keep ? 1u : 0u);
        EXPECT_EQ(f.database->HeldListEntries(), 0u);
    }
}

TEST(OsmDataBase, ObjectList_PagesOfATakenLayerGivenBackLeaveTheOthersWhole)
{
    // Layers of thousands of objects each, whose runs of the list share pages at their ends:
    // taking one layer whole gives its pages back, and every object of the others is found.
    std::string body;
    const int points = 3000, roads = 1500;
    for (int i = 0; i < points; i++)
        body += Node(1000 + i, 1 + i * 1e-4, 1, Tag("amenity", "a"));
    for (int i = 0; i < roads; i++)
        body += Node(10000 + 2 * i, 2 + i * 1e-4, 2) + Node(10001 + 2 * i, 2 + i * 1e-4, 2.001);
    for (int i = 0; i < roads; i++)
        body += Way(50000 + i, {10000 + 2 * i, 10001 + 2 * i}, Tag("highway", "primary"));
    const std::string xml = Osm(body);
    const std::vector<std::pair<const char*, size_t>> layers{{"poi", size_t(points)}, {"road", size_t(roads)}};
    for (const bool reversed : {false, true})
    {
        SCOPED_TRACE(reversed ? "roads first" : "points first");
        TOsmFixture f(xml);
        ASSERT_EQ(f.failure.code, 0u);
        for (size_t k = 0; k < layers.size(); k++)
        {
            const auto& [layer, count] = layers[reversed ? layers.size() - 1 - k : k];
            const auto found = f.Find(layer);
            EXPECT_EQ(found.size(), count) << layer;
            std::set<int64_t> ids;
            for (const auto& object : found)
                ids.insert(object->Id());
            EXPECT_EQ(ids.size(), count) << layer;
        }
        EXPECT_EQ(f.database->HeldListEntries(), 0u);
    }
}

TEST(OsmDataBase, ObjectsOfManySlices_EachInItsLayerOnce)
{
    // More objects than the resolution groups by layer in one piece, of several layers and
    // of none (roads with a missing node), taking turns in the read, so that pieces hold
    // several layers' runs and runs cross from one piece into the next.
    const int points = 20000, ways = 24000;
    std::string body;
    for (int i = 0; i < points; i++)
        body += Node(100000 + i, 1 + i * 1e-5, 1, Tag("amenity", "a"));
    for (int i = 0; i < ways; i++)
        body += Node(200000 + 3 * i, 2 + i * 1e-4, 2) + Node(200001 + 3 * i, 2 + i * 1e-4 + 5e-5, 2) +
                Node(200002 + 3 * i, 2 + i * 1e-4, 2 + 5e-5);
    std::map<std::string, std::set<int64_t>> expected;
    for (int i = 0; i < ways; i++)
    {
        const int64_t id = 400000 + i, n = 200000 + 3 * i;
        switch (i % 6)
        {
        case 2:
            body += Way(id, {n, n + 1, n + 2, n}, Tag("building", "yes"));
            expected["building"].insert(id);
            break;
        case 4:
            body += Way(id, {n, 99}, Tag("highway", "primary"));
            break;
        default:
            body += Way(id, {n, n + 2}, Tag("highway", "primary"));
            expected["road"].insert(id);
        }
    }
    for (int i = 0; i < points; i++)
        expected["poi"].insert(100000 + i);
    TOsmFixture f(Osm(body));
    ASSERT_EQ(f.failure.code, 0u);
    for (const auto& [layer, ids] : expected)
    {
        SCOPED_TRACE(layer);
        std::vector<int64_t> found;
        for (const auto& object : f.Find(layer.c_str()))
            found.push_back(object->Id());
        EXPECT_EQ(found.size(), ids.size());
        EXPECT_EQ(std::set<int64_t>(found.begin(), found.end()), ids);
    }
}

TEST(OsmDataBase, ManyJoinGroups_SameObjectsOnAnyNumberOfThreads)
{
    // Roads of one large group and of many small ones (a group: the roads of one number of
    // lanes), each group's roads in chains of three that join, read in a shuffled order: the
    // small groups are sorted side by side in the room made for the large one, and the
    // objects and their order must be those of one thread.
    std::vector<int> sizes{9000};
    for (int k = 1; k <= 40; k++)
        sizes.push_back(7 * k);
    std::string nodes, ways;
    std::vector<std::string> roads;
    int64_t node = 1;
    for (size_t group = 0; group < sizes.size(); group++)
    {
        const std::string lanes = Tag("lanes", std::to_string(group).c_str());
        for (int i = 0; i < sizes[group]; i++)
        {
            // Chains of three roads, each starting where the one before ends.
            const double x = 1 + (i / 3) * 1e-4, y = 1 + group * 1e-3 + (i % 3) * 2e-5;
            if (i % 3 == 0)
                nodes += Node(node++, x, y);
            nodes += Node(node, x, y + 2e-5);
            roads.push_back(Way(0, {node - 1, node}, Tag("highway", "primary") + lanes));
            node++;
        }
    }
    for (size_t i = 0; i < roads.size(); i++)
    {
        const size_t shuffled = i * 7919 % roads.size();
        ways += "<way id=\"" + std::to_string(100000 + i) + roads[shuffled].substr(std::strlen("<way id=\"0"));
    }
    const std::string xml = Osm(nodes + ways);
    const auto objects = [&xml](uint32_t threads) {
        CThreadPool::Shared().SetSize(threads);
        TOsmFixture f(xml);
        CThreadPool::Shared().SetSize(0);
        EXPECT_EQ(f.failure.code, 0u);
        std::vector<std::tuple<int64_t, uint32_t, std::vector<TPoint>>> found;
        for (const auto& object : f.Find("road"))
        {
            const TContour contour = object->ContourAt(0);
            found.emplace_back(object->Id(), object->IntegerAttribute(),
                               std::vector<TPoint>(contour.Points(), contour.Points() + contour.PointCount()));
        }
        return found;
    };
    size_t chains = 0;
    for (const int size : sizes)
        chains += size_t(size + 2) / 3;
    const auto one = objects(1);
    ASSERT_EQ(one.size(), chains);
    EXPECT_EQ(objects(8), one);
}

namespace
{

struct TRealFile
{
    const char* name;
    uint64_t nodes, ways, relations;
};

} // namespace

TEST(OsmDataBase, RealExtracts_ReadCompletely)
{
    const TRealFile files[] = {{"moscow-ostankino-small.osm", 1256, 370, 37},
                               {"moscow-ostankino-api-unordered.osm", 8402, 1652, 272},
                               {"monaco-2021-04-21.osm", 25423, 4106, 243}};
    for (const TRealFile& file : files)
    {
        SCOPED_TRACE(file.name);
        const std::string path = std::string(GALDRIMON_SHARED_DATA) + "/osm/" + file.name;
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "sample data not found: " << path;
        CFileInputStream stream(path, 65536, 4);
        testing::internal::CaptureStderr();
        TOsmFixture f(stream);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
        const TOsmReadCounts& c = f.database->Counts();
        EXPECT_EQ(c.nodes, file.nodes);
        EXPECT_EQ(c.ways, file.ways);
        EXPECT_EQ(c.relations, file.relations);
        EXPECT_EQ(c.invalidNodes, 0u);
        EXPECT_EQ(c.missingNodes, 0u);

        // Polygons start with an outer ring (S >= 0); roads of turn restrictions carry "_R".
        f.database->SetMultiplePasses(true);
        size_t multi = 0;
        size_t restricted = 0;
        for (size_t layer = 0; layer < f.database->LayerCount(); layer++)
        {
            const std::string name = f.database->LayerName(layer)->ToUtf8();
            for (auto& object : f.Find(name.c_str()))
            {
                if (object->Type() == 2)
                {
                    EXPECT_GE(RingSum(object->ContourAt(0)), 0);
                    if (object->ContourCount() > 1)
                        multi++;
                }
                if (!f.Value(*object, "_R").empty())
                {
                    restricted++;
                    EXPECT_EQ(object->IntegerAttribute() & 8, 8u);
                }
            }
        }
        EXPECT_GT(multi, 0u);
        EXPECT_GT(restricted, 0u);
    }
}

TEST(OsmDataBase, CreateFromFile_ReadsOrEndsTheProgram)
{
    const Galdrimon::Test::CTemporaryFolder folder("osm-database");
    const std::filesystem::path dir = folder.Path();
    const std::string good = (dir / "good.osm").string();
    const std::string bad = (dir / "bad.osm").string();
    {
        std::ofstream(good) << Osm(Node(1, 1, 1, Tag("amenity", "a")));
        std::ofstream(bad) << "<osm>\n<way id=\"1\"><way id=\"2\"/></way></osm>";
    }
    CMemoryArena arena;
    CStringTable table;
    ImportRules::CRuleSet rules;
    TResult result;
    ImportRules::LoadImportRules(result, rules, KTestRules, strlen(KTestRules));
    ASSERT_FALSE(result);
    ImportRules::CRuleArrayForFile& array = *rules.FindRulesForFile(CString("a.osm"));

    std::unique_ptr<COsmDataBase> database = CreateOsmDataBase(good, array, false, arena, table, false);
    EXPECT_EQ(database->LayerCount(), 1u);
    EXPECT_EQ(database->PointFormat(), 7u);

    // A malformed document ends the program with the parser's position and the file name.
    // The child starts the reader's XML thread: it re-runs the test program instead of
    // going on from a fork of this one, whose pool threads it would not have.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(CreateOsmDataBase(bad, array, false, arena, table, false), testing::ExitedWithCode(46),
                "XML parser error in file '.*bad.osm' at line 2, column 12, byte 18");
    // The accessor cannot open OpenStreetMap files on its own.
    COsmMapDataAccessor accessor;
    CFileInputStream stream(good, 65536, 1);
    EXPECT_THROW(accessor.Open(stream), TResult);
    try
    {
        CreateOsmDataBase((dir / "missing.osm").string(), array, false, arena, table, false);
        ADD_FAILURE() << "a missing file was read";
    }
    catch (TResult code)
    {
        EXPECT_EQ(code.Code(), KErrorNotFound);
    }
}

TEST(OsmDataBase, DeepNestingIsRefusedWhereItGoesTooDeep)
{
    Galdrimon::Test::ExpectDeepXmlRefused([](const std::string& text) { return TOsmFixture(text).failure.code; },
                                          "<osm>", "</osm>");
}
