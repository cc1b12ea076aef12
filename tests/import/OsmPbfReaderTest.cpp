#include "import/OsmDataBase.h"
#include "LayersAsText.h"
#include "PbfFile.h"

#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "base/ThreadPool.h"
#include "import/DecompressingInputStream.h"
#include "import/ImportRulesXml.h"
#include "import/OsmFileHandler.h"
#include "import/OsmNodeStore.h"
#include "import/OsmPbfReader.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <osmium/io/detail/pbf_decoder.hpp>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// Points with amenity in "poi", highways as lines in "road", buildings as polygons, landuse
// relations as polygons, routes as lines; names go to the label.
const char* const KRules = R"(<GaldrimonImportRules><file_type name="*.osm">
<copy name="name"/>
<if test="@node"><commit test="amenity" layer="poi" type="point"/></if>
<if test="@way">
<set_one_way test="oneway eq 'yes'"/>
<commit test="highway" layer="road" type="line"/>
<commit test="building" layer="building" type="polygon"/>
</if>
<if test="@relation"><commit test="landuse" layer="land" type="polygon"/><commit test="route" layer="route" type="line"/></if>
</file_type></GaldrimonImportRules>)";

ImportRules::CRuleArrayForFile* LoadRules(ImportRules::CRuleSet& set, const char* text)
{
    TResult result;
    ImportRules::LoadImportRules(result, set, text, strlen(text));
    EXPECT_FALSE(result);
    return set.FindRulesForFile(CString("a.osm"));
}

ImportRules::CRuleArrayForFile& Rules()
{
    static ImportRules::CRuleSet set;
    static ImportRules::CRuleArrayForFile* rules = LoadRules(set, KRules);
    return *rules;
}

// As KRules, with every node without an amenity a point of its own in "bare": nodes without
// tags then go through the rules one by one.
ImportRules::CRuleArrayForFile& BareNodeRules()
{
    static const char* const text = R"(<GaldrimonImportRules><file_type name="*.osm">
<copy name="name"/>
<if test="@node"><commit test="amenity" layer="poi" type="point"/><commit test="!amenity" layer="bare" type="point"/></if>
<if test="@way"><commit test="highway" layer="road" type="line"/></if>
</file_type></GaldrimonImportRules>)";
    static ImportRules::CRuleSet set;
    static ImportRules::CRuleArrayForFile* rules = LoadRules(set, text);
    return *rules;
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '"' ? "&quot;" : c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    return out;
}

std::string TagsXml(const TPbfTags& tags)
{
    std::string out;
    for (const auto& [k, v] : tags)
        out += "<tag k=\"" + Escaped(k) + "\" v=\"" + Escaped(v) + "\"/>";
    return out;
}

std::string Degrees(int64_t units)
{
    char text[40];
    std::snprintf(text, sizeof text, "%s%lld.%07lld", units < 0 ? "-" : "", (long long)(std::llabs(units) / 10000000),
                  (long long)(std::llabs(units) % 10000000));
    return text;
}

// The same data written as XML, as osmium writes it.
std::string Xml(const TPbfData& data)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n";
    for (const TPbfNode& node : data.nodes)
        xml += "<node id=\"" + std::to_string(node.id) + "\" lat=\"" + Degrees(node.lat) + "\" lon=\"" +
               Degrees(node.lon) + "\">" + TagsXml(node.tags) + "</node>\n";
    for (const TPbfWay& way : data.ways)
    {
        xml += "<way id=\"" + std::to_string(way.id) + "\">";
        for (int64_t ref : way.refs)
            xml += "<nd ref=\"" + std::to_string(ref) + "\"/>";
        xml += TagsXml(way.tags) + "</way>\n";
    }
    for (const TPbfRelation& relation : data.relations)
    {
        xml += "<relation id=\"" + std::to_string(relation.id) + "\">";
        for (const TPbfMember& member : relation.members)
            xml += std::string("<member type=\"") + (member.type == 0 ? "node" : member.type == 1 ? "way" : "relation") +
                   "\" ref=\"" + std::to_string(member.ref) + "\" role=\"" + Escaped(member.role) + "\"/>";
        xml += TagsXml(relation.tags) + "</relation>\n";
    }
    return xml + "</osm>\n";
}

// The failure, the counts and every object of every layer, as the compiler takes them.
std::string Outcome(COsmDataBase& database, const TOsmReadFailure& failure)
{
    const TOsmReadCounts& c = database.Counts();
    std::string outcome = std::to_string(failure.code) + " " + failure.message + "\n" + std::to_string(c.nodes) + " " +
                          std::to_string(c.ways) + " " + std::to_string(c.relations) + " " +
                          std::to_string(c.missingNodes) + " " + std::to_string(c.invalidNodes) + " " +
                          std::to_string(c.shortWays) + " " + std::to_string(c.notMultipolygon) + "\n";
    outcome += Test::LayersAsText(database);
    return outcome;
}

std::string FromXml(const TPbfData& data, ImportRules::CRuleArrayForFile& rules = Rules())
{
    CMemoryArena arena;
    CStringTable table;
    COsmDataBase database(rules, false, arena, table, false);
    const std::string xml = Xml(data);
    TMemoryInputStream stream(xml.data(), xml.size());
    const TOsmReadFailure failure = database.Read(stream);
    return Outcome(database, failure);
}

TOsmReadFailure ReadPbf(const std::string& bytes, int threads, std::string* outcome = nullptr,
                        ImportRules::CRuleArrayForFile& rules = Rules())
{
    CMemoryArena arena;
    CStringTable table;
    COsmDataBase database(rules, false, arena, table, false);
    const TOsmReadFailure failure = database.ReadPbf(bytes.data(), bytes.size(), "test.osm.pbf", threads);
    if (outcome)
        *outcome = Outcome(database, failure);
    return failure;
}

std::string FromPbf(const std::string& bytes, int threads = 1, ImportRules::CRuleArrayForFile& rules = Rules())
{
    std::string outcome;
    ReadPbf(bytes, threads, &outcome, rules);
    return outcome;
}

// Nodes 1 to 8: a square around (10, 50) and a smaller one inside it; a café.
TPbfData Squares()
{
    TPbfData data;
    data.nodes = {{1, 100000000, 500000000, {}},        {2, 100100000, 500000000, {}},
                  {3, 100100000, 500100000, {}},        {4, 100000000, 500100000, {}},
                  {5, 100020000, 500020000, {}},        {6, 100080000, 500020000, {}},
                  {7, 100080000, 500080000, {}},        {8, 100020000, 500080000, {}},
                  {9, -1234567, -899999999, {{"amenity", "cafe"}, {"name", "Caf\xc3\xa9 \xe6\x9d\xb1"}}}};
    return data;
}

struct TSameCase
{
    const char* name;
    TPbfData data;
};

std::vector<TSameCase> SameCases()
{
    std::vector<TSameCase> cases;
    {
        TPbfData d = Squares();
        d.ways = {{20, {1, 2, 3}, {{"highway", "primary"}, {"name", "Hauptstra\xc3\x9f" "e"}, {"oneway", "yes"}}},
                  {21, {5, 6, 7, 8, 5}, {{"building", "yes"}, {"note", "FIXME check"}, {"name", "fixme"}}}};
        cases.push_back({"points, lines and polygons; FIXME notes left out", d});
    }
    {
        TPbfData d = Squares();
        d.ways = {{30, {1, 2, 3, 4, 1}, {}}, {31, {5, 6, 7, 8, 5}, {}}, {32, {3, 99, 4}, {{"highway", "track"}}}};
        d.relations = {{40,
                        {{1, 30, "outer"}, {1, 31, "inner"}, {0, 9, "label"}, {2, 41, ""}, {1, 777, "outer"}},
                        {{"type", "multipolygon"}, {"landuse", "forest"}, {"name", "Wald"}}},
                       {41, {{1, 32, "forward"}, {1, 30, ""}}, {{"type", "route"}, {"route", "bus"}}},
                       {42, {{1, 32, "from"}, {0, 3, "via"}, {1, 30, "to"}}, {{"type", "restriction"}, {"restriction", "no_left_turn"}}}};
        cases.push_back({"relations, members missing, a way with a missing node", d});
    }
    {
        TPbfData d = Squares();
        d.nodes.push_back({-5, 100050000, 500050000, {{"amenity", "bench"}}});
        d.nodes.push_back({10, 1900000000, 500050000, {{"amenity", "bench"}}});
        // Nodes without tags at the edges of the range and just beyond them.
        d.nodes.push_back({11, 1800000000, 900000000, {}});
        d.nodes.push_back({12, -1800000000, -900000000, {}});
        d.nodes.push_back({13, 1800000001, 0, {}});
        d.nodes.push_back({14, 0, -900000001, {}});
        d.ways = {{-7, {1, -5, 2}, {{"highway", "path"}}}, {22, {1}, {{"highway", "path"}}}, {23, {1, 2, 3, 1}, {}}};
        d.relations = {{43, {{1, int64_t(1) << 56, "outer"}, {1, 23, "outer"}}, {{"type", "multipolygon"}, {"landuse", "grass"}}}};
        cases.push_back({"negative identifiers, nodes out of range, a short way, a member too wide", d});
    }
    return cases;
}

// Silences the log for one test and gives the next test the level it had: the logger is the
// process's, and other tests of this program read its messages.
struct TQuietLog
{
    TQuietLog() : level(Logger.SetMaxLevel(-1)) {}
    ~TQuietLog() { Logger.SetMaxLevel(level); }
    TQuietLog(const TQuietLog&) = delete;
    TQuietLog& operator=(const TQuietLog&) = delete;
    const int level;
};

} // namespace

TEST(OsmPbfReader, Data_GivesTheObjectsOfTheSameXml)
{
    const TQuietLog quiet;
    // On one thread, and on several, where the elements are prepared on the pool and those
    // the handler reads itself (negative identifiers, wide members, ...) are fed from their
    // objects in their places.
    for (const uint32_t threads : {1u, 4u})
    {
        CThreadPool::Shared().SetSize(threads);
        for (const TSameCase& c : SameCases())
        {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            const std::string xml = FromXml(c.data);
            EXPECT_EQ(FromPbf(PbfFile(c.data), int(threads)), xml);
            TPbfData raw = c.data;
            raw.compress = false;
            EXPECT_EQ(FromPbf(PbfFile(raw), int(threads)), xml);
        }
    }
    CThreadPool::Shared().SetSize(0);
}

TEST(OsmPbfReader, RelationsInBlocksOfTheirOwnAtTheEnd_GiveTheObjectsOfTheSameXml)
{
    const TQuietLog quiet;
    // The nodes and ways in one block, then the relations one to a block (read in a pass of
    // their own), with the node store kept in memory and moved to its file before them; on
    // one thread and on several. A last block that does not decompress leaves the file to
    // one pass, whose fault is reported as ever.
    const size_t spillBefore = COsmNodeStore::SpillBytes();
    SetOsmPbfRelationPassBytes(0);
    for (const TSameCase& c : SameCases())
    {
        if (c.data.relations.empty())
            continue;
        TPbfData first = c.data;
        first.relations.clear();
        std::string file = PbfHeaderBlob(c.data.requiredFeatures) + PbfDataBlock(first);
        for (const TPbfRelation& relation : c.data.relations)
        {
            TPbfData block;
            block.relations = {relation};
            file += PbfDataBlock(block);
        }
        TPbfData broken;
        broken.relations = {c.data.relations.front()};
        broken.declaredRawSize = 5;
        const std::string brokenFile = file + PbfDataBlock(broken);
        const std::string xml = FromXml(c.data);
        for (const uint32_t threads : {1u, 4u})
            for (const size_t spillBytes : {size_t(0), SIZE_MAX})
            {
                SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) + ", spill " +
                             std::to_string(spillBytes));
                CThreadPool::Shared().SetSize(threads);
                COsmNodeStore::SetSpillBytes(spillBytes);
                EXPECT_EQ(FromPbf(file, int(threads)), xml);
                const TOsmReadFailure failure = ReadPbf(brokenFile, int(threads));
                EXPECT_EQ(failure.code, 10u);
                EXPECT_NE(failure.message.find("test.osm.pbf"), std::string::npos) << failure.message;
            }
    }
    COsmNodeStore::SetSpillBytes(spillBefore);
    SetOsmPbfRelationPassBytes(-1);
    CThreadPool::Shared().SetSize(0);
}

TEST(OsmPbfReader, ThreadCount_DoesNotChangeTheObjects)
{
    const TQuietLog quiet;
    // Several data blocks, decoded on one thread and on four, with the rules on one thread
    // and on four.
    std::string file = PbfHeaderBlob({"OsmSchema-V0.6", "DenseNodes"});
    int64_t id = 1;
    for (int block = 0; block < 6; block++)
    {
        TPbfData data;
        for (int i = 0; i < 400; i++, id++)
            data.nodes.push_back({id, 100000000 + id * 1000, 500000000 + (id % 37) * 1000,
                                  i % 9 == 0 ? TPbfTags{{"amenity", "cafe"}, {"name", "n" + std::to_string(id)}} : TPbfTags{}});
        for (int w = 0; w < 50; w++)
        {
            const int64_t first = id - 400 + w * 8;
            data.ways.push_back({id * 10 + w, {first, first + 1, first + 2, first}, {{w % 2 ? "highway" : "building", "yes"}}});
        }
        data.relations.push_back({id, {{1, id * 10, "outer"}, {1, id * 10 + 2, "inner"}}, {{"type", "multipolygon"}, {"landuse", "meadow"}}});
        file += PbfDataBlock(data);
    }
    CThreadPool::Shared().SetSize(1);
    const std::string one = FromPbf(file, 1);
    CThreadPool::Shared().SetSize(4);
    const std::string four = FromPbf(file, 4);
    CThreadPool::Shared().SetSize(0);
    EXPECT_EQ(one, four);
    EXPECT_NE(one.find("poi:"), std::string::npos);
}

TEST(OsmPbfReader, NodesWithoutTags_GoThroughRulesThatCommitThemInOrder)
{
    const TQuietLog quiet;
    // Runs of nodes without tags between tagged ones, in several blocks, one of them ending in
    // such a run: with rules that commit them, each goes through the rules, in its place,
    // on one thread and on four; with rules that make nothing of them, they are stored all
    // the same (the ways find them).
    std::string file = PbfHeaderBlob({"OsmSchema-V0.6", "DenseNodes"});
    TPbfData all;
    int64_t id = 1;
    for (int block = 0; block < 3; block++)
    {
        TPbfData data;
        for (int i = 0; i < 300; i++, id++)
            data.nodes.push_back({id, 100000000 + id * 1000, 500000000 + (id % 29) * 1000,
                                  i % 7 == 3 ? TPbfTags{{"amenity", "cafe"}, {"name", "n" + std::to_string(id)}} : TPbfTags{}});
        data.ways.push_back({id, {id - 300, id - 200, id - 1}, {{"highway", "path"}}});
        file += PbfDataBlock(data);
        all.nodes.insert(all.nodes.end(), data.nodes.begin(), data.nodes.end());
        all.ways.insert(all.ways.end(), data.ways.begin(), data.ways.end());
    }
    for (ImportRules::CRuleArrayForFile* rules : {&BareNodeRules(), &Rules()})
    {
        const std::string xml = FromXml(all, *rules);
        for (const uint32_t threads : {1u, 4u})
        {
            SCOPED_TRACE("threads " + std::to_string(threads));
            CThreadPool::Shared().SetSize(threads);
            EXPECT_EQ(FromPbf(file, int(threads), *rules), xml);
        }
    }
    CThreadPool::Shared().SetSize(0);
    EXPECT_NE(FromXml(all, BareNodeRules()).find("bare"), std::string::npos);
}

// The heap memory in use, in the allocator's heaps and in blocks mapped on their own.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The bytes of the buffers that libosmium decodes a data block (as PbfDataBlock writes it) into.
size_t DecodedBytes(const std::string& framed)
{
    const uint32_t n = uint32_t(uint8_t(framed[0])) << 24 | uint32_t(uint8_t(framed[1])) << 16 |
                       uint32_t(uint8_t(framed[2])) << 8 | uint8_t(framed[3]);
    osmium::memory::Buffer chain = osmium::io::detail::PBFDataBlobDecoder(
        framed.substr(4 + n), osmium::osm_entity_bits::nwr, osmium::io::read_meta::no)();
    size_t bytes = 0;
    while (chain)
    {
        osmium::memory::Buffer buffer;
        if (chain.has_nested_buffers())
            buffer = std::move(*chain.get_last_nested());
        else
            buffer = std::exchange(chain, osmium::memory::Buffer());
        bytes += buffer.capacity();
    }
    return bytes;
}

// A handler that stops a while at the first element of a kind ("way", "relation"), as a
// slow one would, and notes the heap memory in use when it goes on.
class CHeldAtFirst final : public COsmFileHandler
{
public:
    template <typename... TArgs>
    explicit CHeldAtFirst(std::u16string_view element, TArgs&&... args) :
        COsmFileHandler(std::forward<TArgs>(args)...), m_element(element)
    {
    }
    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override
    {
        if (!m_held && qualifiedName.View() == m_element)
        {
            m_held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            m_heapInUse = HeapInUse();
        }
        COsmFileHandler::StartElement(uri, localName, qualifiedName, attributes);
    }

    size_t m_heapInUse = 0;

private:
    std::u16string_view m_element;
    bool m_held = false;
};

// What the heap holds beyond its start while a handler reading the file waits at the first
// element of a kind.
int64_t HeapHeldAtFirst(std::u16string_view element, const std::string& bytes)
{
    CMemoryArena arena;
    CStringTable table;
    TOsmObjectList rawObjects;
    const size_t start = HeapInUse();
    CHeldAtFirst handler(element, rawObjects, arena, Rules(), table, false, false);
    EXPECT_EQ(ReadOsmPbf(bytes.data(), bytes.size(), "test.osm.pbf", handler, 4).code, 0u);
    return int64_t(handler.m_heapInUse) - int64_t(start);
}

TEST(OsmPbfReader, SlowHandler_HasOneBlockDecodedAhead)
{
    const TQuietLog quiet;
    // Blocks of ways that decode far faster than the handler takes them: while it waits at
    // the first way, the block after the one being fed may be decoded, but no more.
    const std::string header = PbfHeaderBlob({"OsmSchema-V0.6", "DenseNodes"});
    std::vector<std::string> blocks;
    int64_t id = 1;
    for (int block = 0; block < 6; block++)
    {
        TPbfData data;
        for (int w = 0; w < 400; w++, id++)
        {
            TPbfWay& way = data.ways.emplace_back(TPbfWay{id, {}, {{"highway", "residential"}}});
            for (int64_t r = 0; r < 250; r++)
                way.refs.push_back(id * 1000 + r);
        }
        blocks.push_back(PbfDataBlock(data));
    }
    std::string file = header;
    for (const std::string& block : blocks)
        file += block;
    const auto heldHeap = [](const std::string& bytes) { return HeapHeldAtFirst(u"way", bytes); };
    CThreadPool::Shared().SetSize(4);
    heldHeap(header + blocks[0]);
    const int64_t oneBlock = heldHeap(header + blocks[0]);
    const int64_t sixBlocks = heldHeap(file);
    CThreadPool::Shared().SetSize(0);
    const int64_t blockBytes = int64_t(DecodedBytes(blocks[0]));
    EXPECT_LT(sixBlocks - oneBlock, 2 * blockBytes) << "one block " << oneBlock << ", six " << sixBlocks
                                                    << ", a block decoded " << blockBytes;
}

TEST(OsmPbfReader, LargeRelationBlocks_ComeASliceAtATime)
{
    const TQuietLog quiet;
    // Two blocks of 1,000 relations of 400 members each (about 10 MB decoded each), read in
    // one pass and in the relations' pass: the objects are the same, and while the handler
    // waits at the first relation, less than a block's decoded size is in memory beyond what
    // a file with one small relation block holds there.
    const TSameCase first = SameCases()[1];
    TPbfData nodesAndWays = first.data;
    nodesAndWays.relations.clear();
    const std::string head = PbfHeaderBlob(first.data.requiredFeatures) + PbfDataBlock(nodesAndWays);
    TPbfData small;
    small.relations = first.data.relations;
    std::string file = head;
    int64_t id = 1000;
    std::string largeBlock;
    for (int block = 0; block < 2; block++)
    {
        TPbfData data;
        data.relations = first.data.relations;
        for (int r = 0; r < 1000; r++, id++)
        {
            TPbfRelation& relation =
                data.relations.emplace_back(TPbfRelation{id, {}, {{"type", "multipolygon"}, {"landuse", "meadow"}}});
            for (int64_t m = 0; m < 400; m++)
                relation.members.push_back({1, id * 1000 + m, m % 2 ? "inner" : "outer"});
        }
        largeBlock = PbfDataBlock(data);
        file += largeBlock;
    }
    CThreadPool::Shared().SetSize(4);
    SetOsmPbfRelationPassBytes(int64_t(1) << 40);
    const std::string onePass = FromPbf(file, 4);
    SetOsmPbfRelationPassBytes(0);
    EXPECT_EQ(FromPbf(file, 4), onePass);
    const auto heldHeap = [](const std::string& bytes) { return HeapHeldAtFirst(u"relation", bytes); };
    const int64_t blockBytes = int64_t(DecodedBytes(largeBlock));
    for (const int64_t passBytes : {int64_t(1) << 40, int64_t(0)})
    {
        SCOPED_TRACE(passBytes ? "one pass" : "relations' pass");
        SetOsmPbfRelationPassBytes(passBytes);
        const int64_t smallBlock = heldHeap(head + PbfDataBlock(small));
        const int64_t largeBlocks = heldHeap(file);
        EXPECT_LT(largeBlocks - smallBlock, blockBytes) << "small " << smallBlock << ", large " << largeBlocks
                                                        << ", a block decoded " << blockBytes;
    }
    SetOsmPbfRelationPassBytes(-1);
    CThreadPool::Shared().SetSize(0);
}

TEST(OsmPbfReader, BadInput_FailsWithOneLineNamingTheFile)
{
    const TQuietLog quiet;
    TPbfData good = Squares();
    good.ways = {{20, {1, 2, 3}, {{"highway", "primary"}}}};
    const std::string file = PbfFile(good);
    const std::string header = PbfHeaderBlob(good.requiredFeatures);
    struct TCase
    {
        const char* name;
        std::string bytes;
        const char* fault;
    };
    std::vector<TCase> cases;
    cases.push_back({"empty file", "", ""});
    cases.push_back({"cut in the first length", file.substr(0, 2), ""});
    cases.push_back({"cut in the header blob", file.substr(0, 10), ""});
    cases.push_back({"cut in the data blob's header", file.substr(0, header.size() + 6), ""});
    cases.push_back({"cut in the data blob", file.substr(0, file.size() - 5), ""});
    {
        std::string bytes = file;
        bytes[header.size()] = '\x7f';
        cases.push_back({"oversized blob header length", bytes, "BlobHeader size"});
    }
    {
        TPbfData d = good;
        d.dataType = "OSMHeader";
        cases.push_back({"a second header blob", PbfFile(d), "expected type"});
    }
    {
        TPbfData d = good;
        d.declaredRawSize = 64 << 20;
        cases.push_back({"oversized raw size", PbfFile(d), "blob size"});
    }
    {
        TPbfData d = good;
        d.declaredRawSize = 3;
        cases.push_back({"a raw size smaller than the data", PbfFile(d), ""});
    }
    {
        // The compressed bytes of the data blob scrambled after the zlib header.
        std::string bytes = file;
        for (size_t i = bytes.size() - 40; i < bytes.size() - 4; i++)
            bytes[i] = char(bytes[i] ^ 0x5a);
        cases.push_back({"a blob that does not decompress", bytes, ""});
    }
    {
        TPbfData d = good;
        d.requiredFeatures.push_back("HistoricalInformation");
        cases.push_back({"a history file", PbfFile(d), "history"});
    }
    {
        TPbfData d = good;
        d.requiredFeatures.push_back("ChangeSets");
        cases.push_back({"an unknown required feature", PbfFile(d), "ChangeSets"});
    }
    {
        // The feature's name quoted with its control characters escaped: still one line.
        TPbfData d = good;
        d.requiredFeatures.push_back("Change\nSets");
        cases.push_back({"a feature name with a line break", PbfFile(d), "Change\\x0aSets"});
    }
    {
        // A key with a zero byte inside: the tag texts' ends no longer pair up.
        TPbfData d = good;
        d.nodes[0].tags = {{std::string("a\0b", 3), "v"}};
        cases.push_back({"a tag text holding a zero byte", PbfFile(d), "zero byte"});
        // The first fault in the file's order is the one reported, though later blocks are
        // decoded (and fail) while the earlier one is fed.
        TPbfData oversized = good;
        oversized.declaredRawSize = 64 << 20;
        cases.push_back({"a zero byte, then a block too large", PbfFile(d) + PbfDataBlock(oversized), "zero byte"});
    }
    {
        // Identifiers INT64_MAX, then (wrapping) -2, then 0.
        TPbfData d = good;
        d.nodes.resize(3);
        d.rawIdDeltas = {INT64_MAX, INT64_MAX, 2};
        d.ways.clear();
        cases.push_back({"dense-node deltas that overflow to identifier 0", PbfFile(d), "illegal OSM ID '0'"});
    }
    {
        TPbfData d = good;
        d.nodes[3].id = 0;
        d.nodes.resize(4);
        cases.push_back({"node identifier 0", PbfFile(d), "illegal OSM ID '0'"});
    }
    {
        TPbfData d = good;
        d.relations = {{int64_t(1) << 33, {{1, 20, "outer"}}, {{"type", "multipolygon"}, {"landuse", "forest"}}}};
        cases.push_back({"a relation identifier beyond 32 bits", PbfFile(d), "relation ID greater than"});
    }
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int threads : {1, 3})
        {
            const TOsmReadFailure failure = ReadPbf(c.bytes, threads);
            EXPECT_EQ(failure.code, KErrorCorrupt);
            EXPECT_EQ(failure.message.rfind("PBF error in file 'test.osm.pbf': ", 0), 0u) << failure.message;
            EXPECT_NE(failure.message.find(c.fault), std::string::npos) << failure.message;
            EXPECT_EQ(failure.message.find('\n'), std::string::npos) << failure.message;
        }
    }
    EXPECT_EQ(ReadPbf(file, 2).code, 0u);
}

TEST(OsmPbfReader, MissingFile_FailsWithCode6)
{
    CMemoryArena arena;
    CStringTable table;
    COsmDataBase database(Rules(), false, arena, table, false);
    const TOsmReadFailure failure = database.ReadPbf("/nonexistent/x.osm.pbf", 2);
    EXPECT_EQ(failure.code, KErrorNotFound);
    EXPECT_EQ(failure.message, "PBF error in file '/nonexistent/x.osm.pbf': the file does not exist");
}

TEST(OsmPbfReader, InputKind_FollowsTheEndOfTheName)
{
    const struct
    {
        const char* name;
        TOsmInputKind kind;
    } cases[] = {{"a.osm", TOsmInputKind::Xml},        {"A.OSM", TOsmInputKind::Xml},
                 {"-.osm", TOsmInputKind::Xml},        {"a.osm.gz", TOsmInputKind::XmlGzip},
                 {"a.osm.bz2", TOsmInputKind::XmlBzip2}, {"a.osm.pbf", TOsmInputKind::Pbf},
                 {"-.pbf", TOsmInputKind::Pbf},        {"a.gz", TOsmInputKind::None},
                 {"a.shp", TOsmInputKind::None},       {"osm", TOsmInputKind::None}};
    for (const auto& c : cases)
        EXPECT_EQ(OsmInputKindOf(CString(c.name)), c.kind) << c.name;
}

namespace
{

std::string Gzip(const std::string& bytes)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(bytes.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

std::string Bzip2(const std::string& bytes)
{
    std::string out(bytes.size() + bytes.size() / 100 + 700, '\0');
    unsigned int length = unsigned(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(bytes.data()), unsigned(bytes.size()), 9, 0, 0);
    out.resize(length);
    return out;
}

std::string FromCompressed(const std::string& bytes, CDecompressingInputStream::TFormat format)
{
    CMemoryArena arena;
    CStringTable table;
    COsmDataBase database(Rules(), false, arena, table, false);
    CDecompressingInputStream stream(std::make_unique<TMemoryInputStream>(bytes.data(), bytes.size()), format);
    const TOsmReadFailure failure = database.Read(stream);
    return Outcome(database, failure);
}

} // namespace

TEST(OsmPbfReader, CompressedXml_GivesTheObjectsOfTheXmlOrAClearFault)
{
    const TQuietLog quiet;
    TPbfData data = SameCases()[1].data;
    const std::string xml = Xml(data);
    const std::string plain = FromXml(data);
    using TFormat = CDecompressingInputStream::TFormat;
    const std::string gz = Gzip(xml);
    const std::string bz = Bzip2(xml);
    // Split in two members or streams, as parallel compressors write them.
    const std::string gz2 = Gzip(xml.substr(0, 100)) + Gzip(xml.substr(100));
    const std::string bz2 = Bzip2(xml.substr(0, 100)) + Bzip2(xml.substr(100));
    std::string scrambled = gz;
    for (size_t i = 20; i < 40; i++)
        scrambled[i] = char(scrambled[i] ^ 0x33);
    const struct
    {
        const char* name;
        std::string bytes;
        TFormat format;
        const char* fault;
    } cases[] = {
        {"gzip", gz, TFormat::Gzip, nullptr},
        {"bzip2", bz, TFormat::Bzip2, nullptr},
        {"two gzip members", gz2, TFormat::Gzip, nullptr},
        {"two bzip2 streams", bz2, TFormat::Bzip2, nullptr},
        {"cut gzip", gz.substr(0, gz.size() / 2), TFormat::Gzip, "the gzip data ends early"},
        {"cut bzip2", bz.substr(0, bz.size() / 2), TFormat::Bzip2, "the bzip2 data ends early"},
        {"corrupt gzip", scrambled, TFormat::Gzip, "the gzip data is corrupt"},
        {"bzip2 read as gzip", bz, TFormat::Gzip, "the gzip data is corrupt"},
        {"gzip read as bzip2", gz, TFormat::Bzip2, "the bzip2 data is corrupt"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string outcome = FromCompressed(c.bytes, c.format);
        if (!c.fault)
            EXPECT_EQ(outcome, plain);
        else
            EXPECT_NE(outcome.find(c.fault), std::string::npos) << outcome;
    }
}
