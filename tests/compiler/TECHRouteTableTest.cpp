// The bytes of the turn-expanded contraction hierarchy table: section header, block chain,
// arc, shortcut and node records, and the "_p" attribute of the road objects; and the table
// read back record by record.
#include "ContourText.h"
#include "SkelborMonaco.h"
#include "TemporaryFolder.h"
#include "ThrownCode.h"

#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "compiler/OutputFile.h"
#include "compiler/TECHRouteTable.h"
#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/RouteProfile.h"
#include "routing/TECHBuilder.h"
#include "routing/TECHTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>

using namespace Galdrimon;

namespace
{

// Reads the raw bytes without skipping whitespace. A file that cannot be opened gives an empty
// string.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads `width` bytes, the most significant first: 00 00 01 02 gives 258. at() throws past the
// end, so a wrong offset fails the test instead of reading outside the string.
uint64_t BigEndian(const std::string& bytes, size_t at, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; i++)
        v = v << 8 | uint8_t(bytes.at(at + i));
    return v;
}

// Reads a number stored in groups of seven bits, lowest group first, where a set high bit
// announces another byte: AC 02 gives 44 + 2 * 128 = 300. `at` is left behind the last byte read,
// so consecutive calls walk through a record.
uint64_t Varint(const std::string& bytes, size_t& at)
{
    uint64_t v = 0;
    for (int shift = 0;; shift += 7)
    {
        const uint8_t b = uint8_t(bytes.at(at++));
        v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return v;
    }
}

// A chain a -> b -> c whose middle node is contracted, giving the shortcut a -> c.
void AddChain(CTECHBuilder& builder)
{
    TTECHNode* a = builder.NewNode(10, 1, 1);
    TTECHNode* b = builder.NewNode(1, 2, 2);
    TTECHNode* c = builder.NewNode(20, 4, 4);
    builder.NewArc(a, b, 3, 0);
    builder.NewArc(b, c, 5, 0);
    // This arc closes the chain into a ring, so each node has one arc out and one in when Finish
    // builds the hierarchy.
    builder.NewArc(c, a, 7, 0);
    builder.Finish();
}

// Writes all builders of the list into one file and returns its bytes. The tests take node keys,
// arc positions and table positions from the builders after this call, since they are compared
// with the file just written.
std::string WriteList(CTECHBuilderList& list, const std::string& path, unsigned width = 4)
{
    {
        // The scope closes the file before Contents reads it.
        COutputFile file(CString(path), width, false, false, nullptr);
        WriteTECHTables(list, file);
    }
    return Contents(path);
}

} // namespace

TEST(TECHRouteTable, SectionHeaderAndBlockChain)
{
    const Galdrimon::Test::CTemporaryFolder folder("tech-table");
    for (bool labels : {false, true})
    {
        SCOPED_TRACE(labels ? "with hub labels" : "without hub labels");
        CTECHBuilderList list;
        // The list and its builders each have their own label setting, and the test gives both the
        // same value.
        list.hub_labels = labels;
        for (int i = 0; i < 2; i++)
        {
            list.builders.push_back(std::make_unique<CTECHBuilder>(labels));
            AddChain(*list.builders.back());
        }
        const std::string bytes = WriteList(list, folder / "table");
        // The lengths are given because the header holds NULs, at which a plain literal would end.
        // The first byte is the version, 3 with labels and 2 without. The profile count 2 is byte
        // 6 with labels and the second byte without.
        const std::string header = labels ? std::string("\x03\x00\x00\x00\x08\x00\x02\x00\x01", 9)
                                          : std::string("\x02\x02", 2);
        ASSERT_EQ(bytes.substr(0, header.size()), header);
        // The first block ends where the second starts: its next-block field is its length,
        // and the second's is 0.
        const size_t first = header.size();
        // The second table position of a builder is where its block ends, which for the first
        // block is where the next one starts.
        const size_t second = size_t(list.builders[0]->TablePositions()[0].second);
        ASSERT_GT(second, first);
        EXPECT_EQ(BigEndian(bytes, first + 4, 4), second - first);
        EXPECT_EQ(BigEndian(bytes, second + 4, 4), 0u);
        // The last block reaches to the end of the file, so nothing is written after the chain.
        EXPECT_EQ(list.builders[1]->TablePositions()[0].second, bytes.size());

        // Node records: object 0 (no road objects), the cost, flags and arc references; with
        // labels, a label position that points at the node's label record.
        for (size_t b = 0; b < 2; b++)
        {
            const size_t s = b == 0 ? first : second;
            const CTECHBuilder& builder = *list.builders[b];
            for (const TTECHNode* node : builder.Nodes())
            {
                // A node's key is the offset of its record from the start of its block, not of the
                // file. From here `at` moves through the record field by field, so the checks have
                // to keep the stored order.
                size_t at = s + size_t(node->key);
                EXPECT_EQ(BigEndian(bytes, at, 4), 0u);
                at += 4;
                EXPECT_EQ(Varint(bytes, at), node->cost);
                // One byte holds the low four bits of the flags; higher bits exist in memory
                // alone.
                EXPECT_EQ(uint8_t(bytes.at(at++)), node->flags & 15);
                // The outgoing arcs are stored before the incoming ones, each list with its count
                // in front.
                for (const auto* arcs : {&node->out_arcs, &node->in_arcs})
                {
                    // An assertion, because after a wrong count the following reads would start at
                    // the wrong bytes.
                    ASSERT_EQ(Varint(bytes, at), arcs->size());
                    for (const TTECHArc* arc : *arcs)
                    {
                        EXPECT_EQ(BigEndian(bytes, at, 4), arc->position);
                        at += 4;
                    }
                }
                // Without labels the record ends with the incoming arcs, so there is no position
                // to read.
                if (!labels)
                    continue;
                // The label position counts from the start of the block too.
                size_t label = s + size_t(BigEndian(bytes, at, 4));
                // Labels are found by the node's index, not its key; `first` is the forward half.
                // Its size and first hub are checked here, and whole labels are compared through
                // the reader in ReaderRefusesBadTables.
                const THubLabel& forward = builder.Labels()[node->index].first;
                ASSERT_EQ(Varint(bytes, label), forward.size());
                if (!forward.empty())
                {
                    EXPECT_EQ(Varint(bytes, label), forward[0].hub);
                }
            }
        }
    }
}

TEST(TECHRouteTable, ArcAndShortcutRecords)
{
    const Galdrimon::Test::CTemporaryFolder folder("tech-table");
    CTECHBuilderList list;
    list.builders.push_back(std::make_unique<CTECHBuilder>(false));
    AddChain(*list.builders.back());
    const std::string bytes = WriteList(list, folder / "table");
    const CTECHBuilder& builder = *list.builders[0];
    // Without a shortcut the second half of the loop below would pass without checking anything.
    ASSERT_FALSE(builder.Shortcuts().empty());
    // The block starts right after the two header bytes of a table without labels.
    const size_t s = 2;
    // Every record refers to its nodes by their final identifiers; the turn cost is the arc's
    // cost less its final node's, which for a shortcut is its halves' costs less that.
    for (const auto* arcs : {&builder.Arcs(), &builder.Shortcuts()})
        for (const TTECHArc* arc : *arcs)
        {
            // Both lists hold the same type, so the address of the list being walked tells which
            // kind the arc is.
            const bool shortcut = arcs == &builder.Shortcuts();
            // A record holds the keys of both end nodes in four bytes each, the turn cost as a
            // varint and a kind byte. A shortcut adds the positions of its two halves in four
            // bytes each.
            size_t at = s + size_t(arc->position);
            EXPECT_EQ(BigEndian(bytes, at, 4), arc->from->key);
            EXPECT_EQ(BigEndian(bytes, at + 4, 4), arc->to->key);
            at += 8;
            const uint64_t turn = Varint(bytes, at);
            EXPECT_EQ(uint8_t(bytes.at(at++)), shortcut ? 1 : 0);
            if (!shortcut)
            {
                EXPECT_EQ(turn, arc->cost - arc->to->cost);
                continue;
            }
            // Halves costing 9 and 12 that end in a node costing 4 store 9 + 12 - 4 = 17. With
            // that node's cost added again, a reader gets the full 21 without opening the halves.
            EXPECT_EQ(turn, arc->first->cost + arc->second->cost - arc->to->cost);
            EXPECT_EQ(BigEndian(bytes, at, 4), arc->first->position);
            EXPECT_EQ(BigEndian(bytes, at + 4, 4), arc->second->position);
        }
}

TEST(TECHRouteTable, RoadObjectsNameTheirNodes)
{
    const Galdrimon::Test::CTemporaryFolder folder("tech-table");
    CMemoryMapDataBase db;
    db.SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    // Gives 640. The first road below also sets bit 0x10 (656), and it is the one expected to have
    // a node in one direction alone.
    const uint32_t residential = 10 << 6;
    // The three lines form a closed triangle, so each road continues into the next.
    for (const auto& [points, word] : {std::pair{"0,0 100,0", residential | 0x10}, std::pair{"100,0 100,100", residential},
                                       std::pair{"100,100 0,0", residential}})
    {
        uint64_t id = 0;
        db.InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline(points), CString(), word,
                        id, false);
    }
    for (unsigned width : {4u, 5u})
    {
        SCOPED_TRACE(width);
        // The graph is built again for each width, because writing leaves positions of that
        // width's file in the builder and its road objects.
        auto list = BuildTECHGraphs(0, {&db}, {}, {TRouteProfile()}, 7, false);
        const std::string bytes = WriteList(*list, folder / "table", width);
        CTECHBuilder& builder = *list->builders[0];
        const size_t s = 2;
        ASSERT_EQ(builder.RoadObjects().size(), 3u);
        size_t oneWay = 0;
        for (const auto& object : builder.RoadObjects())
        {
            // A missing direction is written as 0, which cannot be mistaken for a node: the reader
            // refuses identifier 0.
            const auto text = [](const TTECHNode* node) { return node ? std::to_string(node->key) : std::string("0"); };
            EXPECT_EQ(object->StringAttributeMap()[CString("_p")].ToUtf8(),
                      text(object->forward_node) + "," + text(object->backward_node));
            oneWay += object->backward_node == nullptr;
            // The node records give the object's position in the block.
            for (const TTECHNode* node : {object->forward_node, object->backward_node})
                if (node)
                {
                    // After writing, the object's Id is its position in the file. It has to lie
                    // beyond the block's start, or the unsigned subtraction below would wrap
                    // around.
                    ASSERT_GT(object->Id(), s);
                    EXPECT_EQ(BigEndian(bytes, s + size_t(node->key), width), object->Id() - s);
                }
        }
        EXPECT_EQ(oneWay, 1u);
        // The layer data offset points at the layer, after every record.
        EXPECT_EQ(BigEndian(bytes, s, width), builder.TablePositions().at(0).first);
        // The next-block field follows the layer offset, which takes `width` bytes. This is the
        // sole block, so the field is 0.
        EXPECT_EQ(BigEndian(bytes, s + width, width), 0u);
    }
}

namespace
{

// The least costs from one node to all over a plain graph of arcs (from, to, cost).
std::vector<uint64_t> PlainDijkstra(size_t n, const std::vector<std::vector<std::pair<size_t, uint32_t>>>& out,
                                    size_t source)
{
    // UINT64_MAX marks a node that has not been reached, and it stays for nodes with no path from
    // the source.
    std::vector<uint64_t> cost(n, UINT64_MAX);
    std::priority_queue<std::pair<uint64_t, size_t>, std::vector<std::pair<uint64_t, size_t>>, std::greater<>> queue;
    cost[source] = 0;
    queue.push({0, source});
    while (!queue.empty())
    {
        const auto [c, u] = queue.top();
        queue.pop();
        // A node is queued again whenever its cost drops. Older entries still come out later with
        // a higher cost and are skipped here.
        if (c != cost[u])
            continue;
        // A node taken from the queue has a finite cost, so this sum never starts from the
        // UINT64_MAX of an unreached node.
        for (const auto& [v, w] : out[u])
            if (c + w < cost[v])
            {
                cost[v] = c + w;
                queue.push({cost[v], v});
            }
    }
    return cost;
}

// A search upwards over the stored records from a node: out arcs forward, in arcs backward.
std::map<uint64_t, uint64_t> StoredUpwardSearch(CTECHTable& table, size_t profile, uint64_t source, bool forward,
                                                std::map<uint64_t, TTECHStoredNode>& nodes,
                                                std::map<uint64_t, TTECHStoredArc>& arcs)
{
    // Loads a record on first use and keeps it in the caller's map, so repeated searches do not
    // read the same record again.
    const auto node = [&](uint64_t id) -> const TTECHStoredNode& {
        auto found = nodes.find(id);
        if (found == nodes.end())
            found = nodes.emplace(id, table.Node(profile, id)).first;
        return found->second;
    };
    const auto arc = [&](uint64_t id) -> const TTECHStoredArc& {
        auto found = arcs.find(id);
        if (found == arcs.end())
            found = arcs.emplace(id, table.Arc(profile, id)).first;
        return found->second;
    };
    // Holds just the nodes reached so far; a node absent from the result was not reached.
    std::map<uint64_t, uint64_t> cost{{source, 0}};
    std::priority_queue<std::pair<uint64_t, uint64_t>, std::vector<std::pair<uint64_t, uint64_t>>, std::greater<>> queue;
    queue.push({0, source});
    while (!queue.empty())
    {
        const auto [c, u] = queue.top();
        queue.pop();
        if (c != cost[u])
            continue;
        // This reference stays valid while the loop loads further nodes, because inserting into a
        // std::map does not move its elements.
        const TTECHStoredNode& record = node(u);
        for (uint64_t id : forward ? record.out_arcs : record.in_arcs)
        {
            const TTECHStoredArc& a = arc(id);
            // Backward, the search goes against the arc from u to v, so the piece the arc enters
            // is u itself. The forward half thus counts the meeting node and the backward half
            // does not, and their sum counts each piece after the source once.
            const uint64_t v = forward ? a.to : a.from;
            // Pieces kept out of the hierarchy (private roads) are never passed through.
            if (node(v).flags & TTECHNode::KExcluded)
                continue;
            // An arc costs its turn and the whole piece it enters.
            const uint64_t w = a.turn_cost + (forward ? node(v).cost : record.cost);
            // emplace leaves a known node's cost alone, so a cheaper way is stored separately
            // below. A way that is no better is not queued.
            auto [found, added] = cost.emplace(v, c + w);
            if (added || c + w < found->second)
            {
                found->second = c + w;
                queue.push({c + w, v});
            }
        }
    }
    return cost;
}

} // namespace

TEST(TECHRouteTable, MonacoUpwardSearchesOverTheStoredTableEqualPlainDijkstra)
{
    const std::string map = Galdrimon::Test::CompiledMonacoMap("-route=no");
    if (map.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";
    const Galdrimon::Test::CTemporaryFolder folder("tech-table");
    CFileInputStream input(map, 65536, 8);
    CType1MapDataBase db(input, 6);
    // A second profile with different costs gives the file two blocks, so the searches also test
    // that the reader picks the right one.
    TRouteProfile walk(TRouteProfile::KWalk);
    walk.shortest = true;
    for (unsigned width : {4u, 5u})
    {
        SCOPED_TRACE(width);
        auto list = BuildTECHGraphs(0, {&db}, {}, {TRouteProfile(), walk}, 7, false);
        const std::string path = folder / "table";
        const std::string bytes = WriteList(*list, path, width);
        CFileInputStream stream(path, 65536, 8);
        CTECHTable table(stream, 0, int64_t(bytes.size()), width);
        ASSERT_EQ(table.ProfileCount(), 2u);
        EXPECT_EQ(table.Profile(1).name, walk.name);
        EXPECT_FALSE(table.HubLabels());
        for (size_t p = 0; p < 2; p++)
        {
            SCOPED_TRACE(p);
            const CTECHBuilder& builder = *list->builders[p];
            const auto& nodes = builder.Nodes();
            // Translates node pointers into the dense numbers PlainDijkstra works with.
            std::unordered_map<const TTECHNode*, size_t> index;
            // Sources and targets are drawn from nodes that are not excluded, since the upward
            // search never enters an excluded one.
            std::vector<size_t> usable;
            for (size_t i = 0; i < nodes.size(); i++)
            {
                index[nodes[i]] = i;
                if (!(nodes[i]->flags & TTECHNode::KExcluded))
                    usable.push_back(i);
            }
            std::vector<std::vector<std::pair<size_t, uint32_t>>> out(nodes.size());
            // The baseline is built from the original arcs without the shortcuts, so a fault in
            // the contraction cannot appear on both sides.
            for (const TTECHArc* arc : builder.Arcs())
                if (!(arc->flags & TTECHArc::KExcluded))
                    out[index[arc->from]].push_back({index[arc->to], arc->cost});
            // Shared by all searches of one profile but new for the next, because identifiers are
            // offsets within a profile's own block.
            std::map<uint64_t, TTECHStoredNode> storedNodes;
            std::map<uint64_t, TTECHStoredArc> storedArcs;
            std::mt19937 random(53);
            // Gives 50 * 20 = 1000 pairs per profile at width 4 and 100 at width 5.
            const size_t sources = width == 4 ? 50 : 5;
            for (size_t k = 0; k < sources; k++)
            {
                const size_t s = usable[random() % usable.size()];
                const std::vector<uint64_t> expected = PlainDijkstra(nodes.size(), out, s);
                const auto forward = StoredUpwardSearch(table, p, nodes[s]->key, true, storedNodes, storedArcs);
                for (size_t j = 0; j < 20; j++)
                {
                    const size_t t = usable[random() % usable.size()];
                    const auto backward = StoredUpwardSearch(table, p, nodes[t]->key, false, storedNodes, storedArcs);
                    // A path is the cheapest meeting of both searches at a common node. Without
                    // one, this value stays and equals what PlainDijkstra reports for an
                    // unreachable target. A node paired with itself meets at cost 0.
                    uint64_t best = UINT64_MAX;
                    for (const auto& [id, c] : forward)
                        if (auto found = backward.find(id); found != backward.end())
                            best = std::min(best, c + found->second);
                    ASSERT_EQ(best, expected[t]) << "from node " << s << " to node " << t;
                }
            }
        }
    }
}

TEST(TECHRouteTable, ReaderRefusesBadTables)
{
    const Galdrimon::Test::CTemporaryFolder folder("tech-table");
    CTECHBuilderList list;
    list.hub_labels = true;
    list.builders.push_back(std::make_unique<CTECHBuilder>(true));
    AddChain(*list.builders.back());
    const std::string good = WriteList(list, folder / "table");
    const CTECHBuilder& builder = *list.builders[0];
    // Returns the code thrown while the table is opened or used, or 0 when nothing is thrown.
    // `use` does not run if opening already failed.
    const auto code = [&](const std::string& bytes, const std::function<void(CTECHTable&)>& use) {
        TMemoryInputStream stream(bytes.data(), int64_t(bytes.size()));
        return Galdrimon::Test::ThrownCode([&] {
            CTECHTable table(stream, 0, int64_t(bytes.size()), 4);
            use(table);
        });
    };
    // The good table reads back with its labels.
    EXPECT_EQ(code(good,
                   [&](CTECHTable& table) {
                       // An assertion inside the lambda leaves just the lambda, so the outer check
                       // of the code still runs.
                       ASSERT_TRUE(table.HubLabels());
                       const TTECHNode& node = *builder.Nodes()[0];
                       const TTECHStoredNode stored = table.Node(0, node.key);
                       EXPECT_EQ(stored.cost, node.cost);
                       EXPECT_EQ(table.Label(0, stored), builder.Labels()[node.index]);
                   }),
              0u);
    std::string version4 = good;
    version4[0] = 4;
    // Byte 6 is the low byte of the profile count. Raised from 1 to 2, it promises a block that
    // the chain does not hold.
    std::string twoProfiles = good;
    twoProfiles[6] = 2;
    const struct
    {
        const char* what;
        std::string bytes;
        // An empty function means that opening alone must fail. The cut-short case keeps the nine
        // header bytes and two bytes of the node's record, so it ends inside the four-byte object
        // position.
        std::function<void(CTECHTable&)> use;
        uint32_t code;
    } cases[] = {
        {"version above 3", version4, [](CTECHTable&) {}, KErrorUnknownVersion},
        {"chain shorter than the profile count", twoProfiles, [](CTECHTable&) {}, KErrorCorrupt},
        {"profile index out of range", good, [&](CTECHTable& t) { t.Node(1, builder.Nodes()[0]->key); }, KErrorNotFound},
        {"identifier 0", good, [](CTECHTable& t) { t.Arc(0, 0); }, KErrorCorrupt},
        {"identifier past the end", good, [&](CTECHTable& t) { t.Node(0, good.size()); }, KErrorCorrupt},
        {"record cut short", good.substr(0, size_t(9 + builder.Nodes()[0]->key + 2)),
         [&](CTECHTable& t) { t.Node(0, builder.Nodes()[0]->key); }, KErrorCorrupt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(code(c.bytes, c.use), c.code);
    }
    // Tiled tables: version, and a tile header of 12 bytes at least within the section.
    const std::string tileHeader("\x00\x00\x00\x0C\x01\x02\x03\x04\xC6\x4B\x01\x01", 12);
    // The short header claims 8 bytes instead of 12, and the next case has 11 of its 12 bytes. A
    // complete header with no profile behind it is valid and expects code 0.
    const struct
    {
        const char* what;
        std::string bytes;
        uint32_t code;
    } tiled[] = {
        {"version above 2", "\x03\x00" + tileHeader, KErrorUnknownVersion},
        {"short tile header", std::string("\x01\x00\x00\x00\x00\x08", 6) + tileHeader.substr(4), KErrorCorrupt},
        {"tile header past the end", std::string("\x01\x00", 2) + tileHeader.substr(0, 11), KErrorCorrupt},
        {"no profiles", std::string("\x01\x00", 2) + tileHeader, 0},
    };
    for (const auto& c : tiled)
    {
        SCOPED_TRACE(c.what);
        TMemoryInputStream stream(c.bytes.data(), int64_t(c.bytes.size()));
        EXPECT_EQ(Galdrimon::Test::ThrownCode([&] {
                      // The tag argument selects the constructor for tiled tables. The two checks
                      // after it are reached when that constructor does not throw.
                      CTECHTable table(stream, 0, int64_t(c.bytes.size()), 4, CTECHTable::TTiled{});
                      EXPECT_EQ(table.MapSetId(), 0x01020304u);
                      EXPECT_EQ(table.TileCode(), 0xC64B);
                  }),
                  c.code);
    }
}

TEST(TECHRouteTable, MonacoStoredHubLabelsMergeToPlainDijkstra)
{
    const std::string map = Galdrimon::Test::CompiledMonacoMap("-route=no");
    if (map.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";
    const Galdrimon::Test::CTemporaryFolder folder("tech-table");
    CFileInputStream input(map, 65536, 8);
    CType1MapDataBase db(input, 6);
    // The last argument asks for hub labels, which the stored table must then report.
    auto list = BuildTECHGraphs(0, {&db}, {}, {TRouteProfile()}, 7, true);
    const std::string path = folder / "table";
    const std::string bytes = WriteList(*list, path);
    CFileInputStream stream(path, 65536, 8);
    CTECHTable table(stream, 0, int64_t(bytes.size()), 4);
    ASSERT_TRUE(table.HubLabels());
    const CTECHBuilder& builder = *list->builders[0];
    const auto& nodes = builder.Nodes();
    std::unordered_map<const TTECHNode*, size_t> index;
    for (size_t i = 0; i < nodes.size(); i++)
        index[nodes[i]] = i;
    std::vector<std::vector<std::pair<size_t, uint32_t>>> out(nodes.size());
    for (const TTECHArc* arc : builder.Arcs())
        out[index[arc->from]].push_back({index[arc->to], arc->cost});
    // Reads a node's label pair back from the file rather than taking it from the builder, so the
    // stored form is what gets tested.
    const auto labels = [&](size_t i) { return table.Label(0, table.Node(0, nodes[i]->key)); };
    std::mt19937 random(53);
    for (size_t k = 0; k < 50; k++)
    {
        const size_t s = random() % nodes.size();
        const std::vector<uint64_t> expected = PlainDijkstra(nodes.size(), out, s);
        const THubLabel forward = labels(s).first;
        for (size_t j = 0; j < 20; j++)
        {
            const size_t t = random() % nodes.size();
            const THubLabel backward = labels(t).second;
            uint64_t best = UINT64_MAX;
            size_t a = 0, b = 0;
            // Merges the two labels, which must both be sorted by hub. The smaller hub cannot
            // occur in the rest of the other list, so it is skipped: 2, 5, 9 against 5, 7 skips 2,
            // meets at 5 and ends after passing 7.
            while (a < forward.size() && b < backward.size())
            {
                if (forward[a].hub < backward[b].hub)
                    a++;
                else if (forward[a].hub > backward[b].hub)
                    b++;
                else
                    best = std::min(best, uint64_t(forward[a++].cost) + backward[b++].cost);
            }
            // With no common hub `best` is still UINT64_MAX, the same value PlainDijkstra gives
            // for an unreachable node.
            ASSERT_EQ(best, expected[t]) << "from node " << s << " to node " << t;
        }
    }
}

TEST(TECHRouteTable, MovedRoadObjectsAreReported)
{
    const Galdrimon::Test::CTemporaryFolder folder("tech-table");
    CMemoryMapDataBase db;
    db.SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    uint64_t id = 0;
    db.InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline("0,0 100,0"), CString(), 10 << 6,
                    id, false);
    auto list = BuildTECHGraphs(0, {&db}, {}, {TRouteProfile()}, 7, false);
    CTECHBuilder& builder = *list->builders[0];
    // One file stays open through all passes, and each pass writes over the one before.
    COutputFile file(CString(folder / "table"), 4, false, false, nullptr);
    int64_t next = 0;
    EXPECT_TRUE(WriteTECHTable(builder, file, 0, 0, TRect(), next).first);
    // Each pass must start at the same offset, or the road object would move merely because the
    // table did.
    file.Seek(0);
    // The pass argument counts from 0, so this is the second pass. It finds the road object where
    // the first put it and reports no move.
    EXPECT_FALSE(WriteTECHTable(builder, file, 1, 0, TRect(), next).second);
    // An object found elsewhere than in the pass before is reported, and ends the program in
    // the third pass.
    builder.RoadObjects()[0]->SetId(1);
    file.Seek(0);
    EXPECT_TRUE(WriteTECHTable(builder, file, 1, 0, TRect(), next).second);
    // The wrong position is set again, because the pass just run has given the object its proper
    // one.
    builder.RoadObjects()[0]->SetId(1);
    file.Seek(0);
    // The death test runs the call in a child process, so the test itself survives. The message
    // counts passes from 1, hence 3 for the argument 2.
    EXPECT_DEATH(WriteTECHTable(builder, file, 2, 0, TRect(), next), "object position changed on pass 3");
}
