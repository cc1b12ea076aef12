// The rules of nodes and ways run in batches on the thread pool; the objects, messages and
// failures must be those of a run on one thread.
#include "import/OsmDataBase.h"

#include "base/MemoryStream.h"
#include "base/ThreadPool.h"
#include "import/GeneratedObjectId.h"
#include "import/ImportRulesXml.h"
#include "import/OsmRulePipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace Galdrimon;

namespace
{

// "large" needs the size of a way; "wide" divides by the width, which fails on 0.
const char* const KRules = R"(<GaldrimonImportRules><file_type name="*.osm">
<copy name="name"/>
<if test="@node"><commit test="amenity" layer="poi" type="point"/></if>
<if test="@way">
<commit test="@size gt 2000" layer="large" type="line"/>
<commit test="highway" layer="road" type="line"/>
</if>
<if test="width"><commit test="100 / width gt 1" layer="wide" type="line"/></if>
<if test="@relation"><commit test="type eq 'multipolygon'" layer="area" type="polygon"/></if>
</file_type></GaldrimonImportRules>)";

std::string Node(int64_t id, double lon, double lat, bool amenity)
{
    std::string s = "<node id=\"" + std::to_string(id) + "\" lon=\"" + std::to_string(lon) + "\" lat=\"" +
                    std::to_string(lat) + "\">";
    if (amenity)
        s += "<tag k=\"amenity\" v=\"cafe\"/><tag k=\"name\" v=\"n" + std::to_string(id) + "\"/>";
    return s + "</node>\n";
}

std::string Way(int64_t id, int64_t first, int64_t step, const char* width = nullptr)
{
    std::string s = "<way id=\"" + std::to_string(id) + "\">";
    for (int64_t i = 0; i < 3; i++)
        s += "<nd ref=\"" + std::to_string(first + i * step) + "\"/>";
    s += "<tag k=\"highway\" v=\"residential\"/><tag k=\"name\" v=\"w" + std::to_string(id) + "\"/>";
    if (width)
        s += std::string("<tag k=\"width\" v=\"") + width + "\"/>";
    return s + "</way>\n";
}

// Nodes in ascending order with ways between them (so ways are queued before more nodes
// come), then nodes in descending order (the node store must be sorted again when a size
// is asked for) and ways over them. Way 2500 has the given width.
std::string Document(const char* width)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n";
    int64_t way = 1;
    for (int64_t id = 1; id <= 12000; id++)
    {
        xml += Node(id, 1 + id * 0.0001, 1 + (id % 7) * 0.001, id % 3 == 0);
        if (id % 1500 == 0)
            for (int64_t k = 0; k < 400; k++, way++)
                xml += Way(way, id - 1400 + k, k % 2 ? 1 : 300, way == 2500 ? width : nullptr);
    }
    for (int64_t id = 30000; id > 20000; id--)
        xml += Node(id, 5 + id * 0.00001, 5, id % 5 == 0);
    for (int64_t k = 0; k < 3000; k++, way++)
        xml += Way(way, 20001 + k, k % 3 ? 1 : 2000);
    return xml + "</osm>\n";
}

struct TRun
{
    std::string objects;
    // The string table's entries in the order they were made.
    std::string strings;
    std::string log;
    uint32_t code = 0;
    std::string message;
};

// With parseAhead the XML is parsed on a thread of its own however small the document; with
// split, in pieces on the pool.
TRun Import(const std::string& xml, uint32_t threads, bool parseAhead = false, bool split = false,
           const char* rulesText = KRules)
{
    CThreadPool::Shared().SetSize(threads);
    const int64_t aheadBytes = OsmParseAheadBytes();
    const int64_t splitBytes = OsmSplitParseBytes();
    if (parseAhead)
        SetOsmParseAheadBytes(0);
    if (split)
        SetOsmSplitParseBytes(0);
    TRun run;
    // The codes of turn restrictions count from here in every run.
    SetGeneratedObjectIdCounter(0);
    CMemoryArena arena;
    CStringTable table;
    ImportRules::CRuleSet rules;
    TResult result;
    ImportRules::LoadImportRules(result, rules, rulesText, strlen(rulesText));
    EXPECT_FALSE(result);
    COsmDataBase database(*rules.FindRulesForFile(CString("a.osm")), false, arena, table, false);
    TMemoryInputStream stream(xml.data(), xml.size());
    testing::internal::CaptureStderr();
    TOsmReadFailure failure = database.Read(stream);
    run.log = testing::internal::GetCapturedStderr();
    CThreadPool::Shared().SetSize(0);
    SetOsmParseAheadBytes(aheadBytes);
    SetOsmSplitParseBytes(splitBytes);
    run.code = failure.code;
    run.message = failure.message;
    for (size_t i = 0; i < table.EntryCount(); i++)
        run.strings += std::string(table.Entry(uint32_t(i)).View()) + "\n";
    for (const char* layer : {"poi", "road", "large", "wide", "area", "bare", "land", "route", "turn", "other"})
    {
        std::unique_ptr<CMapDataContext> context = database.NewContext();
        const CString name(layer);
        TLayerQuery query;
        query.layer = &name;
        if (!context->Start(query))
            continue;
        while (std::unique_ptr<CMapObject> object = context->NextObject())
        {
            const TPoint first = object->ContourAt(0).XY(0);
            run.objects += std::string(layer) + " " + std::to_string(object->Id()) + " " +
                           object->StringAttributes().ToUtf8() + " " + std::to_string(first.x) + "," +
                           std::to_string(first.y) + "\n";
        }
    }
    return run;
}

TEST(OsmRulePipeline, SameObjectsAndMessagesOnOneThreadAndOnMany)
{
    const std::string xml = Document("12");
    const TRun one = Import(xml, 1);
    const TRun many = Import(xml, 8);
    const TRun ahead = Import(xml, 8, true);
    const TRun split = Import(xml, 8, false, true);
    ASSERT_EQ(one.code, 0u) << one.message;
    EXPECT_NE(one.objects.find("large "), std::string::npos);
    EXPECT_NE(one.objects.find("wide 2500 "), std::string::npos);
    EXPECT_NE(one.log.find("sorting"), std::string::npos) << one.log;
    EXPECT_EQ(many.code, 0u) << many.message;
    EXPECT_TRUE(one.objects == many.objects);
    EXPECT_EQ(one.log, many.log);
    EXPECT_EQ(ahead.code, 0u) << ahead.message;
    EXPECT_TRUE(one.objects == ahead.objects);
    EXPECT_EQ(one.log, ahead.log);
    EXPECT_EQ(split.code, 0u) << split.message;
    EXPECT_TRUE(one.objects == split.objects);
    EXPECT_EQ(one.log, split.log);
}

TEST(OsmRulePipeline, RuleFailureReportedAtItsElement)
{
    const std::string xml = Document("0");
    const TRun one = Import(xml, 1);
    const TRun many = Import(xml, 8);
    const TRun ahead = Import(xml, 8, true);
    const TRun split = Import(xml, 8, false, true);
    EXPECT_EQ(one.code, uint32_t(KErrorDivideByZero));
    EXPECT_EQ(many.code, one.code);
    EXPECT_NE(one.message.find("line"), std::string::npos) << one.message;
    EXPECT_EQ(many.message, one.message);
    EXPECT_EQ(ahead.code, one.code);
    EXPECT_EQ(ahead.message, one.message);
    EXPECT_EQ(split.code, one.code);
    EXPECT_EQ(split.message, one.message);
}

// Nodes, ways and relations whose numbers the workers of a split parse cannot take for the
// handler (negative, missing or malformed identifiers, coordinates that are no numbers,
// member references of every kind), then, in a second document, an identifier that stops
// the parse: split and one-thread reads give the same objects, messages and failure.
TEST(OsmRulePipeline, QuirksOfStartTagsReadAlikeWhenSplit)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n";
    for (int64_t id = 1; id <= 6000; id++)
        xml += Node(id, 1 + (id % 60) * 0.001, 1 + (id / 60) * 0.001, id % 7 == 0);
    xml += "<node id=\"-5\" lon=\"1.5\" lat=\"1.5\"/>\n<node lon=\"1\" lat=\"1\"/>\n"
           "<node id=\"6001\" lon=\"abc\" lat=\"1\"/>\n<node id=\"6002\" lon=\"1\" lat=\"95\"/>\n"
           "<node id=\"6003\" lon=\" 1.25 \" lat=\"1e0\"/>\n<node id=\"6004\" lat=\"1\"/>\n";
    for (int64_t k = 0; k < 500; k++)
        xml += Way(k + 1, 1 + k * 11, 61);
    xml += "<way id=\"-7\"><nd ref=\"1\"/><nd ref=\"-5\"/><nd ref=\"62\"/><tag k=\"highway\" v=\"x\"/></way>\n"
           "<way><nd ref=\"2\"/><nd/><nd ref=\"63\"/><tag k=\"highway\" v=\"y\"/></way>\n";
    // Rings of four ways around squares of the node grid.
    for (int64_t r = 0; r < 40; r++)
    {
        const int64_t a = 1 + r * 121, b = a + 2, c = b + 120, d = a + 120;
        const int64_t w = 1000 + r * 4;
        const auto side = [](int64_t id, int64_t from, int64_t to) {
            return "<way id=\"" + std::to_string(id) + "\"><nd ref=\"" + std::to_string(from) + "\"/><nd ref=\"" +
                   std::to_string(to) + "\"/></way>\n";
        };
        xml += side(w, a, b) + side(w + 1, b, c) + side(w + 2, c, d) + side(w + 3, d, a);
    }
    for (int64_t r = 0; r < 40; r++)
    {
        const int64_t w = 1000 + r * 4;
        xml += "<relation id=\"" + std::to_string(r + 1) + "\">";
        xml += "<member type=\"way\" ref=\"" + std::to_string(w) + "\" role=\"outer\"/>";
        xml += "<member type=\"node\" ref=\"xyz\" role=\"label\"/>";
        xml += "<member type=\"way\" ref=\"" + std::to_string(w + 1) + "\"/>";
        xml += "<member type=\"way\" ref=\"\" role=\"outer\"/>";
        xml += "<member type=\"way\" ref=\"-" + std::to_string(w) + "\" role=\"inner\"/>";
        xml += "<member ref=\"" + std::to_string(w + 2) + "\" type=\"way\" role=\"outer\"/>";
        xml += "<member role=\"outer\" type=\"way\" ref=\"" + std::to_string(w + 3) + "\"/>";
        xml += "<tag k=\"type\" v=\"multipolygon\"/><tag k=\"name\" v=\"r" + std::to_string(r) + "\"/></relation>\n";
    }
    const std::string good = xml + "</osm>\n";
    const TRun one = Import(good, 1);
    ASSERT_EQ(one.code, 0u) << one.message;
    EXPECT_NE(one.objects.find("area "), std::string::npos);
    EXPECT_NE(one.log.find("negative OSM ID '-5'"), std::string::npos) << one.log;
    EXPECT_NE(one.log.find("illegal node"), std::string::npos) << one.log;
    for (const bool split : {false, true})
    {
        const TRun many = Import(good, 8, false, split);
        EXPECT_EQ(many.code, 0u) << many.message;
        EXPECT_TRUE(one.objects == many.objects);
        EXPECT_EQ(one.log, many.log) << "split " << split;
    }

    for (const char* stop : {"<way id=\"12x\"/>", "<way id=\"9\"><nd ref=\"0\"/></way>",
                             "<relation id=\"9\"><member type=\"way\" ref=\"1.5\"/></relation>"})
    {
        const std::string bad = xml + stop + "\n</osm>\n";
        const TRun badOne = Import(bad, 1);
        const TRun badSplit = Import(bad, 8, false, true);
        EXPECT_NE(badOne.code, 0u) << stop;
        EXPECT_NE(badOne.message.find("illegal OSM ID"), std::string::npos) << badOne.message;
        EXPECT_EQ(badSplit.code, badOne.code) << stop;
        EXPECT_EQ(badSplit.message, badOne.message);
    }
}

// A rule fails at the last way or relation, still queued when what follows it (a nesting
// error, an XML error, the end of the file) ends the parse: that must not change what is
// reported.
TEST(OsmRulePipeline, EarlierRuleFailureWinsOverLaterErrors)
{
    const std::string xml = Document("12");
    const std::string start = xml.substr(0, xml.rfind("</osm>"));
    // A failing node followed by batches more of nodes with tags: its batch is committed
    // while the reader reads on, and the later error must not come first.
    std::string node = "<node id=\"40000\" lon=\"3\" lat=\"3\"><tag k=\"width\" v=\"0\"/></node>\n";
    for (int64_t id = 40001; id <= 43000; id++)
        node += Node(id, 3 + (id % 100) * 0.001, 3, true);
    const std::string failing[] = {
        Way(99999, 20001, 1, "0"),
        "<relation id=\"99999\"><member type=\"way\" ref=\"5\" role=\"outer\"/><tag k=\"type\" "
        "v=\"multipolygon\"/><tag k=\"width\" v=\"0\"/></relation>\n",
        node};
    for (const std::string& body : failing)
    {
        for (const std::string& tail : {std::string("<way id=\"1\"><way/></way>\n</osm>\n"),
                                         std::string("<node id=\"1\" <\n</osm>\n"), std::string()})
        {
            const std::string bad = start + body + tail;
            const TRun one = Import(bad, 1);
            EXPECT_EQ(one.code, uint32_t(KErrorDivideByZero)) << tail;
            for (const bool split : {false, true})
            {
                const TRun many = Import(bad, 8, false, split);
                EXPECT_EQ(many.code, one.code) << tail << " split " << split;
                EXPECT_EQ(many.message, one.message);
                EXPECT_EQ(many.log, one.log);
            }
        }
    }
}

// Relations of every kind, with several outputs each (a restriction keeps its first), come
// among the ways in runs longer than a batch and, at the end, before nodes and ways again;
// relation 2222 divides by its width. On many threads the relations' rules run on the pool:
// their records, the strings of their attributes (in the order the table makes them) and a
// failure among them must be those of one thread. Multipolygons measure their member ways
// (the large ones go to "large"), which are looked up among the ways committed before them.
const char* const KRelationRules = R"(<GaldrimonImportRules><file_type name="*.osm">
<copy name="name"/>
<copy name="ref"/>
<copy name="addr:street"/>
<if test="@node"><commit test="amenity" layer="poi" type="point"/></if>
<if test="@way"><commit test="highway" layer="road" type="line"/></if>
<if test="width"><commit test="100 / width gt 1" layer="wide" type="line"/></if>
<if test="@relation">
<commit test="type eq 'multipolygon'" layer="area" type="polygon"/>
<commit test="type eq 'multipolygon' and landuse" layer="land" type="polygon"/>
<commit test="@size gt 200" layer="large" type="polygon"/>
<commit test="type eq 'route'" layer="route" type="line"/>
<commit test="type eq 'restriction'" layer="turn" type="line"/>
<commit test="type eq 'restriction' or type eq 'street'" layer="other" type="line"/>
<commit test="type eq 'site'" layer="other" type="point"/>
</if>
</file_type></GaldrimonImportRules>)";

// way is the first of the relation's member ways, ring a closed way.
std::string Relation(int64_t id, int64_t way, int64_t ring, const char* width)
{
    const std::string ref = "<tag k=\"ref\" v=\"R" + std::to_string(id) + "\"/>";
    const auto member = [](int64_t ref, const char* role) {
        return "<member type=\"way\" ref=\"" + std::to_string(ref) + "\" role=\"" + role + "\"/>";
    };
    std::string s = "<relation id=\"" + std::to_string(id) + "\">";
    switch (id % 6)
    {
    case 0:
        s += member(ring, "outer") + member(way + 2, "inner") +
             "<tag k=\"type\" v=\"multipolygon\"/><tag k=\"landuse\" v=\"grass\"/>";
        break;
    case 1:
        s += member(way, "") + member(way + 1, "forward") + "<tag k=\"type\" v=\"route\"/>";
        break;
    case 2:
        s += member(way, "from") + "<member type=\"node\" ref=\"5\" role=\"via\"/>" + member(way + 1, "to") +
             "<tag k=\"type\" v=\"restriction\"/><tag k=\"restriction\" v=\"no_left_turn\"/>";
        break;
    case 3:
        s += member(way, "street") + member(way + 1, "house") +
             "<tag k=\"type\" v=\"street\"/><tag k=\"addr:street\" v=\"S" + std::to_string(id % 50) + "\"/>";
        break;
    case 4:
        s += member(way, "outer") + "<tag k=\"type\" v=\"site\"/>";
        break;
    default:
        s += member(ring, "outer") + "<tag k=\"type\" v=\"multipolygon\"/>";
        break;
    }
    if (width)
        s += std::string("<tag k=\"width\" v=\"") + width + "\"/>";
    return s + ref + "<tag k=\"name\" v=\"r" + std::to_string(id) + "\"/></relation>\n";
}

std::string RelationDocument(const char* width)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n";
    for (int64_t id = 1; id <= 8000; id++)
        xml += Node(id, 1 + (id % 80) * 0.001, 1 + (id / 80) * 0.001, id % 9 == 0);
    int64_t way = 1;
    int64_t relation = 1;
    // Closed ways (triangles of the node grid) for the polygons.
    const auto ring = [](int64_t id, int64_t a) {
        const std::string nd = "<nd ref=\"" + std::to_string(a) + "\"/>";
        return "<way id=\"" + std::to_string(id) + "\">" + nd + "<nd ref=\"" + std::to_string(a + 1) +
               "\"/><nd ref=\"" + std::to_string(a + 81) + "\"/>" + nd + "</way>\n";
    };
    for (int group = 0; group < 12; group++)
    {
        for (int k = 0; k < 100; k++, way++)
            xml += k % 10 ? Way(way, 1 + (way * 7) % 7000, k % 2 ? 1 : 80) : ring(way, 1 + (way * 7) % 7000);
        for (int k = 0; k < 330; k++, relation++)
            xml += Relation(relation, 1 + (relation * 13) % (way - 3), way - 100 + (k % 10) * 10,
                            relation == 2222 ? width : nullptr);
    }
    // Unsorted: nodes and ways after the relations, then relations again.
    for (int64_t id = 8001; id <= 8400; id++)
        xml += Node(id, 2 + (id % 20) * 0.001, 2, id % 4 == 0);
    for (int k = 0; k < 150; k++, way++)
        xml += Way(way, 8001 + k, 1);
    for (int k = 0; k < 600; k++, relation++)
        xml += Relation(relation, way - 150 + (k % 140), way - 1200 + (k % 10) * 10, nullptr);
    return xml + "</osm>\n";
}

TEST(OsmRulePipeline, RelationsAmongWaysReadAsOnOneThread)
{
    const TRun one = Import(RelationDocument("12"), 1, false, false, KRelationRules);
    ASSERT_EQ(one.code, 0u) << one.message;
    for (const char* layer : {"area ", "land ", "route ", "large "})
        EXPECT_NE(one.objects.find(layer), std::string::npos) << layer;
    EXPECT_NE(one.strings.find("R4001"), std::string::npos);
    EXPECT_NE(one.strings.find("_R="), std::string::npos);
    for (const bool split : {false, true})
    {
        const TRun many = Import(RelationDocument("12"), 8, false, split, KRelationRules);
        EXPECT_EQ(many.code, 0u) << many.message;
        EXPECT_TRUE(one.objects == many.objects) << "split " << split;
        EXPECT_TRUE(one.strings == many.strings) << "split " << split;
        EXPECT_EQ(one.log, many.log) << "split " << split;
    }

    const TRun failed = Import(RelationDocument("0"), 1, false, false, KRelationRules);
    EXPECT_EQ(failed.code, uint32_t(KErrorDivideByZero));
    EXPECT_NE(failed.message.find("line"), std::string::npos) << failed.message;
    for (const bool split : {false, true})
    {
        const TRun many = Import(RelationDocument("0"), 8, false, split, KRelationRules);
        EXPECT_EQ(many.code, failed.code) << "split " << split;
        EXPECT_EQ(many.message, failed.message);
        EXPECT_EQ(many.log, failed.log);
    }
}

// Nodes without tags skip the rules only when the rules make nothing of such a node: rules
// that commit them keep every one, in order, on one thread and on many.
TEST(OsmRulePipeline, NodesWithoutTagsKeptWhenTheRulesCommitThem)
{
    const char* const rules = R"(<GaldrimonImportRules><file_type name="*.osm">
<if test="@node"><commit test="!amenity" layer="bare" type="point"/></if>
</file_type></GaldrimonImportRules>)";
    const std::string xml = Document("12");
    const TRun one = Import(xml, 1, false, false, rules);
    ASSERT_EQ(one.code, 0u) << one.message;
    // Nodes 1 to 12000 and 20001 to 30000, a third and a fifth of them with an amenity.
    size_t bare = 0;
    for (size_t at = one.objects.find("bare "); at != std::string::npos; at = one.objects.find("bare ", at + 1))
        bare++;
    EXPECT_EQ(bare, 12000u - 4000u + 10000u - 2000u);
    for (const bool split : {false, true})
    {
        const TRun many = Import(xml, 8, false, split, rules);
        EXPECT_TRUE(one.objects == many.objects) << "split " << split;
        EXPECT_EQ(one.log, many.log);
    }
}

// A document just over the size from which the split parse is on by default, mixing tags whose
// numbers the workers read ahead (and whose attributes they then drop) with tags the handler
// reads itself: empty and non-empty nodes, a bounds element, multipolygon members, and
// nodes, ways and members that give messages with their positions. With the default sizes
// (the piece size among them), many threads give the objects and messages of one.
TEST(OsmRulePipeline, MidSizedDocumentSplitByDefaultReadsAsOnOneThread)
{
    const std::string header = "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n"
                               " <bounds minlat=\"1\" minlon=\"1\" maxlat=\"2\" maxlon=\"3\"/>\n";
    std::string xml = header;
    int64_t id = 1;
    for (int64_t block = 0; xml.size() <= size_t(OsmSplitParseBytes()) + 4096; block++)
    {
        const int64_t first = id;
        for (int i = 0; i < 40; i++, id++)
        {
            const std::string coordinates = "lon=\"" + std::to_string(1 + id * 0.00002) + "\" lat=\"" +
                                            std::to_string(1 + (id % 11) * 0.001) + "\"";
            if (i % 3)
                xml += " <node id=\"" + std::to_string(id) + "\" version=\"2\" " + coordinates + "/>\n";
            else
                xml += Node(id, 1 + id * 0.00002, 1 + (id % 11) * 0.001, true);
        }
        if (block % 50 == 7)
        {
            xml += " <node id=\"" + std::to_string(id) + "\" lon=\"2\"/>\n <node id=\"-" + std::to_string(id + 1) +
                   "\" lon=\"2\" lat=\"1.5\"/>\n";
            id += 2;
        }
        xml += Way(block + 1, first, 1);
        xml += " <way id=\"" + std::to_string(block + 1000001) + "\">\n  <nd ref=\"" + std::to_string(first + 3) +
               "\"/>\n  <nd ref=\"" + std::to_string(first + 9) + "\"/>\n  <nd ref=\"" + std::to_string(first + 20) +
               "\"/>\n  <nd ref=\"" + std::to_string(first + 3) + "\"/>\n  <tag k=\"x\" v=\"&amp;&#x263A;\"/>\n </way>\n";
        if (block % 40 == 3)
            xml += " <way id=\"" + std::to_string(block + 2000001) + "\"><nd ref=\"" + std::to_string(first) +
                   "\"/></way>\n";
        xml += " <relation id=\"" + std::to_string(block + 1) + "\">\n  <member type=\"way\" ref=\"" +
               std::to_string(block + 1000001) + "\" role=\"outer\"/>\n  <member type=\"node\" ref=\"" +
               std::to_string(first) + "\" role=\"\"/>\n  <member type=\"way\" ref=\"\"/>\n"
               "  <tag k=\"type\" v=\"multipolygon\"/>\n  <tag k=\"name\" v=\"r" + std::to_string(block) +
               "\"/>\n </relation>\n";
    }
    xml += "</osm>\n";
    ASSERT_GE(xml.size(), size_t(OsmSplitParseBytes()));
    const TRun one = Import(xml, 1);
    const TRun many = Import(xml, 8);
    ASSERT_EQ(one.code, 0u) << one.message;
    EXPECT_NE(one.objects.find("poi "), std::string::npos);
    EXPECT_NE(one.objects.find("road "), std::string::npos);
    EXPECT_NE(one.objects.find("area "), std::string::npos);
    EXPECT_NE(one.log.find("illegal node"), std::string::npos) << one.log;
    EXPECT_NE(one.log.find("negative OSM ID"), std::string::npos) << one.log;
    EXPECT_EQ(many.code, 0u) << many.message;
    EXPECT_TRUE(one.objects == many.objects);
    EXPECT_EQ(one.log, many.log);
}

} // namespace

// The workers of a split parse read the tags and node references of plain nodes and ways, and
// the tags and members of plain relations, for the handler (which then gets no events of
// their children); elements with anything else inside (children of tags or members, nested
// nodes, unknown elements, members outside relations, references the handler warns about or
// stops at), fix-me notes, the kinds of relations, tags without keys or values, tags outside
// any element and a root that is not the osm element must read as on one thread, in the
// messages and the failures as well.
TEST(OsmRulePipeline, ContentOfNodesAndWaysReadAlikeWhenSplit)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n";
    for (int64_t id = 1; id <= 3000; id++)
        xml += Node(id, 1 + (id % 60) * 0.001, 1 + (id / 60) * 0.001, id % 5 == 0);
    // One quirk per element, again and again, so that every piece holds some of each.
    const char* const quirks[] = {
        "<node id=\"%\" lon=\"1.1\" lat=\"1.2\"><tag k=\"amenity\" v=\"cafe\"><x/></tag><tag k=\"name\" v=\"a%\"/></node>",
        "<node id=\"%\" lon=\"1.1\" lat=\"1.2\"><x a=\"1\"/><tag k=\"amenity\" v=\"bar\"/><tag k=\"name\" v=\"b%\"/></node>",
        "<node id=\"%\" lon=\"1.1\" lat=\"1.2\"><tag k=\"name\" v=\"c%\"/><node id=\"-%\" lon=\"1\" lat=\"1\"/>"
        "<tag k=\"amenity\" v=\"pub\"/></node>",
        "<node id=\"%\" lon=\"1.1\" lat=\"1.2\"><tag k=\"amenity\" v=\"FIXME\"/><tag k=\"fixme\" v=\"fix me\"/>"
        "<tag k=\"name\" v=\"d%\"/><tag k=\"amenity\"/><tag v=\"e\"/><tag/></node>",
        "<node id=\"%\" lon=\"abc\" lat=\"1.2\"><tag k=\"amenity\" v=\"cafe\"/></node>",
        "<way id=\"%\"><tag k=\"highway\" v=\"a\"/><nd ref=\"1\"/><member type=\"way\" ref=\"5\"/><nd ref=\"2\"/>"
        "<tag k=\"name\" v=\"f%\"/><nd ref=\"62\"/></way>",
        "<way id=\"%\"><nd ref=\"1\"/><nd ref=\"-3\"/><nd ref=\"63\"/><tag k=\"highway\" v=\"b\"/></way>",
        "<way id=\"%\"><nd ref=\"1\"><x/></nd><nd/><nd ref=\"64\"/><tag k=\"highway\" v=\"c\"/></way>",
        "<way id=\"%\"><nd ref=\"2\"/><tag k=\"highway\" v=\"d\"><tag-ish/></tag><nd ref=\"65\"/></way>",
        "<way id=\"%\"><nd ref=\"4\"/><nd ref=\"66\"/><tag k=\"highway\" v=\"e\"/><tag k=\"name\" v=\"FIXME\"/>"
        "<tag k=\"width\" v=\"7\"/></way>",
        "<tag k=\"amenity\" v=\"loose\"/>",
        "<way id=\"%\"><nd ref=\"5\"/></way>",
        "<way id=\"%\"><nd ref=\"6\"><tag k=\"highway\" v=\"g\"/></nd><nd ref=\"67\"/></way>",
        "<relation id=\"%\"><member type=\"way\" ref=\"100005\" role=\"outer\"/><member type=\"node\" ref=\"3\" "
        "role=\"\"/><member type=\"way\" ref=\"\"/><tag k=\"type\" v=\"multipolygon\"/><tag k=\"type\" v=\"other\"/>"
        "<tag k=\"name\" v=\"r%\"/>"
        "<member type=\"way\" ref=\"100009\" role=\"inner\"/></relation>",
        "<relation id=\"%\"><tag k=\"type\" v=\"FIXME\"/><tag k=\"type\" v=\"restriction\"/><tag k=\"restriction\" "
        "v=\"no_left_turn\"/><member type=\"way\" ref=\"100006\" role=\"from\"/><member type=\"node\" ref=\"1\" "
        "role=\"via\"/><member type=\"way\" ref=\"100009\" role=\"to\"/></relation>",
        "<relation id=\"%\"><member type=\"way\" ref=\"100005\" role=\"outer\"><x/></member>"
        "<tag k=\"type\" v=\"multipolygon\"/></relation>",
        "<relation id=\"%\"><tag k=\"type\" v=\"multipolygon\"/><x/><member type=\"way\" ref=\"100009\"/></relation>",
        "<relation id=\"-%\"><tag k=\"type\" v=\"multipolygon\"/><member type=\"way\" ref=\"100005\"/></relation>",
        "<relation><member type=\"way\" ref=\"100006\" role=\"outer\"/><tag k=\"type\" v=\"multipolygon\"/></relation>",
        "<relation id=\"%\"><tag k=\"type\" v=\"multipolygon\"><member type=\"way\" ref=\"100005\"/></tag></relation>",
        "<relation id=\"%\"/>",
    };
    int64_t id = 100000;
    for (int round = 0; round < 300; round++)
        for (const char* quirk : quirks)
        {
            std::string element = quirk;
            for (size_t at = element.find('%'); at != std::string::npos; at = element.find('%'))
                element.replace(at, 1, std::to_string(id));
            xml += element + "\n";
            id++;
        }
    const std::string good = xml + "</osm>\n";
    const TRun one = Import(good, 1);
    ASSERT_EQ(one.code, 0u) << one.message;
    EXPECT_NE(one.objects.find("poi "), std::string::npos);
    EXPECT_NE(one.objects.find("road "), std::string::npos);
    EXPECT_NE(one.log.find("negative OSM ID"), std::string::npos) << one.log;
    const TRun split = Import(good, 8, false, true);
    EXPECT_EQ(split.code, 0u) << split.message;
    EXPECT_TRUE(one.objects == split.objects);
    EXPECT_EQ(one.log, split.log);

    // Broken nesting inside a node or a way stops the parse at the same place.
    for (const char* stop : {"<node id=\"1\" lon=\"1\" lat=\"1\"><nd ref=\"1\"/></node>",
                             "<way id=\"9\"><nd ref=\"1\"/><tag k=\"a\" v=\"b\"><nd ref=\"2\"/></tag></way>",
                             "<way id=\"9\"><nd ref=\"1\"/><tag k=\"a\" v=\"b\"/><way id=\"10\"/></way>",
                             "<way id=\"9\"><tag k=\"a\" v=\"b\"><tag k=\"c\" v=\"d\"/></tag></way>",
                             "<relation id=\"7\"><member type=\"way\" ref=\"abc\"/></relation>",
                             "<relation id=\"7\"><tag k=\"type\" v=\"multipolygon\"/><nd ref=\"1\"/></relation>",
                             "<relation id=\"7\"><tag k=\"a\" v=\"b\"><tag k=\"c\" v=\"d\"/></tag></relation>",
                             "<relation id=\"5000000000\"><tag k=\"type\" v=\"multipolygon\"/></relation>"})
    {
        const std::string bad = xml + stop + "\n</osm>\n";
        const TRun badOne = Import(bad, 1);
        const TRun badSplit = Import(bad, 8, false, true);
        EXPECT_NE(badOne.code, 0u) << stop;
        EXPECT_EQ(badSplit.code, badOne.code) << stop;
        EXPECT_EQ(badSplit.message, badOne.message) << stop;
        EXPECT_EQ(badSplit.log, badOne.log) << stop;
    }

    // Under another root the handler stops at the first child of a node, way or relation.
    std::string other = xml + "</data>\n";
    other.replace(other.find("<osm version=\"0.6\">"), std::strlen("<osm version=\"0.6\">"), "<data>");
    const TRun otherOne = Import(other, 1);
    const TRun otherSplit = Import(other, 8, false, true);
    EXPECT_NE(otherOne.code, 0u);
    EXPECT_EQ(otherSplit.code, otherOne.code);
    EXPECT_EQ(otherSplit.message, otherOne.message);
    EXPECT_EQ(otherSplit.log, otherOne.log);
}

// A batch's element used again for a short way keeps no room for the long way it carried
// before: neither its references (which go round between the elements and the reader) nor
// the points made from them.
TEST(OsmRulePipeline, ElementKeepsNoRoomOfALongWay)
{
    const char* const rulesText = R"(<GaldrimonImportRules><file_type name="*.osm">
<if test="@way"><commit test="highway" layer="road" type="line"/></if>
</file_type></GaldrimonImportRules>)";
    ImportRules::CRuleSet rules;
    TResult result;
    ImportRules::LoadImportRules(result, rules, rulesText, strlen(rulesText));
    ASSERT_FALSE(result);
    ImportRules::CRuleArrayForFile& fileRules = *rules.FindRulesForFile(CString("a.osm"));
    COsmRulePipeline batch;
    for (const size_t nodes : {size_t(2000), size_t(3)})
    {
        TQueuedOsmElement& element = batch.Next();
        element.kind = 1;
        element.refs.clear();
        for (size_t i = 1; i <= nodes; i++)
            element.refs.push_back(int64_t(i));
        batch.Push();
        batch.Start(fileRules, nullptr);
        batch.Wait();
        EXPECT_EQ(element.refPoints.size(), nodes);
        EXPECT_LE(element.refPoints.capacity(), std::max(nodes, COsmRulePipeline::KKeptReferences)) << nodes;
        batch.Clear();
        EXPECT_LE(element.refs.capacity(), COsmRulePipeline::KKeptReferences) << nodes;
    }
}
