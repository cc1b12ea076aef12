// Contraction-hierarchy route tables: what skelbor appends with -route=c and -route=cs, read
// back byte by byte; searches over the stored tables against plain Dijkstra searches over
// their standard arcs; the writer's failures.
#include "ContourText.h"
#include "SkelborMonaco.h"
#include "ThrownCode.h"

#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "compiler/ContractionHierarchyTable.h"
#include "compiler/MapFileHeader.h"
#include "compiler/OutputFile.h"
#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/ContractionHierarchyBuilder.h"
#include "routing/RouteFlags.h"
#include "routing/StoredRouteProfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace Galdrimon;

namespace
{

// The first attribute of an object that a text index takes (a value under a key not beginning
// with '_', or a label); empty when there is none.
std::string IndexedText(const CMapObject& object)
{
    // `place` is the cursor that each NextAttribute call moves on, so it has to live outside the
    // loop. A label has an empty key and comes back as "=Blue", which still differs from the empty
    // result the tests compare with.
    const TText attributes = object.StringAttributes();
    size_t place = 0;
    TText key, value;
    // The key's first character is looked at only after the key is known not to be empty.
    // Attributes with empty values are passed over, and the first match ends the search.
    while (attributes.NextAttribute(place, key, value))
        if (!value.IsEmpty() && (key.IsEmpty() || key[0] != u'_'))
            return key.ToUtf8() + "=" + value.ToUtf8();
    return std::string();
}

// Reads the whole file in binary, so zero bytes and line ends survive and string positions equal
// file offsets. A file that cannot be opened gives an empty string, not an error.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own in the temporary folder, removed with the object.
struct TFolder
{
    // The process id in the name keeps test processes that run side by side out of each other's
    // folders.
    explicit TFolder(const char* name) :
        path((std::filesystem::path(testing::TempDir()) / (std::string(name) + "-" + std::to_string(getpid())))
                 .string())
    {
        // Clears what an earlier process with the same id may have left, since Names() has to list
        // this test's files alone.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TFolder() { std::filesystem::remove_all(path); }
    // Directory iteration has no defined order, so the names are sorted to be comparable with a
    // literal list.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string path;
};

// Runs the program inside `folder`, so relative names in `arguments` are read and written there.
// Its error output goes to log.txt in the same folder, which is why that name turns up in Names().
// Returns the exit code, or -1 when the process did not end by exiting, for instance after a
// signal.
int RunSkelbor(const std::string& folder, const std::string& arguments, std::string& log)
{
    const std::string command = "cd '" + folder + "' && '" + GALDRIMON_SKELBOR + "' " + arguments + " 2> log.txt";
    const int status = std::system(command.c_str());
    log = Contents(folder + "/log.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Parses the header straight from the string's memory; the stream lives only for this call.
TMapFileHeader HeaderOf(const std::string& bytes)
{
    TMemoryInputStream stream(bytes.data(), int64_t(bytes.size()));
    return ReadMapFileHeader(stream);
}

// One table of a contraction-hierarchy section as stored.
struct TStoredTable
{
    // A node as stored: its two coordinates and the offsets of the arcs listed at it. These
    // offsets are keys of TStoredTable::arcs.
    struct TNode
    {
        int64_t x = 0;
        int64_t y = 0;
        std::vector<uint64_t> arcs;
    };
    // An arc of either kind; fields that do not apply stay 0. `first`, `second` and `cost` are
    // read for shortcuts only, `firstPoint` and `pointCount` only for standard arcs of tables
    // without their own geometry. `list` is a 1-based index into the table's lists, with 0 for
    // none.
    struct TArc
    {
        bool shortcut = false;
        uint64_t start = 0;
        uint64_t end = 0;
        uint64_t distance = 0;
        uint64_t list = 0;
        uint64_t flags = 0;
        uint64_t object = 0;
        uint64_t firstPoint = 0;
        uint64_t pointCount = 0;
        uint64_t first = 0;
        uint64_t second = 0;
        uint64_t cost = 0;
    };

    // `start` is a position in the bytes given to the reader. The other offsets, and the keys of
    // `nodes` and `arcs`, count from `start`.
    uint64_t start = 0;
    uint64_t restrictionOffset = 0;
    uint64_t layerOffset = 0;
    std::string profile;
    // The offsets of the standard arcs listed as lying on small islands.
    std::vector<uint64_t> islandArcs;
    // The distance from this table's start to the next one's, 0 in the last table.
    uint64_t next = 0;
    std::vector<std::vector<uint64_t>> lists;
    std::map<uint64_t, TNode> nodes;
    std::map<uint64_t, TArc> arcs;
};

// Reads the tables of a section starting at `start` of the bytes, following the chain.
class TTableReader
{
public:
    // `width` is the byte count of a stored offset and `ownGeometry` selects the stand-alone arc
    // layout; a wrong value for either shifts everything read after it. The bytes are held by
    // reference, so the string must outlive the reader.
    TTableReader(const std::string& bytes, int width, bool ownGeometry) :
        m_bytes(bytes), m_width(width), m_ownGeometry(ownGeometry)
    {
    }

    // Each `next` is relative to the table that holds it, so it is added to the current position.
    // The size limit ends the walk after 17 tables if damaged data makes the chain run on.
    std::vector<TStoredTable> ReadSection(uint64_t start)
    {
        std::vector<TStoredTable> tables;
        for (uint64_t t = start;;)
        {
            tables.push_back(Read(t));
            if (tables.back().next == 0 || tables.size() > 16)
                return tables;
            t += tables.back().next;
        }
    }

    // Reads one table front to back: the fixed head, the profile, the island arcs, the lists, the
    // nodes, then the arcs. Nothing is skipped by its offset; instead the stored offsets are
    // compared with where the reading arrived, so a misread field shows as a failed expectation.
    TStoredTable Read(uint64_t t)
    {
        TStoredTable table;
        table.start = t;
        m_at = t;
        // This offset takes 4 bytes whatever the width, while the next one takes `m_width` bytes.
        table.restrictionOffset = Fixed(4);
        table.layerOffset = Fixed(m_width);
        EXPECT_EQ(Varint(), 2u);
        // A length below 255 fits in one byte; 255 announces a 4-byte length. A profile of 300
        // bytes is thus preceded by FF 00 00 01 2C.
        size_t length = Byte();
        if (length == 255)
            length = Fixed(4);
        table.profile = m_bytes.substr(m_at, length);
        m_at += length;
        table.islandArcs.resize(Varint());
        for (auto& arc : table.islandArcs)
            arc = Fixed(m_width);
        // The restriction offset points just past the `next` field, which is not read yet, so the
        // position has to be one offset width short of it.
        EXPECT_EQ(m_at - t, table.restrictionOffset - uint64_t(m_width));
        table.next = Fixed(m_width);
        // A count of lists, then for each list its own count and entries. Banned() takes the
        // entries apart.
        table.lists.resize(Varint());
        for (auto& list : table.lists)
        {
            list.resize(Varint());
            for (auto& entry : list)
                entry = Varint();
        }
        // No node count is read. The nodes end where the arcs begin, and that is the smallest arc
        // offset met in the nodes so far. It starts at the maximum so that the first node is
        // always tried, and it relies on the first arc being listed at some node.
        uint64_t firstArc = UINT64_MAX;
        while (m_at - t < firstArc && m_at < m_bytes.size())
        {
            TStoredTable::TNode& node = table.nodes[m_at - t];
            node.x = SignedVarint();
            node.y = SignedVarint();
            node.arcs.resize(Varint());
            for (auto& arc : node.arcs)
            {
                arc = Fixed(m_width);
                firstArc = std::min(firstArc, arc);
            }
        }
        // The arcs run up to the layer offset; the second condition stops the loop when the bytes
        // end early.
        while (m_at - t < table.layerOffset && m_at < m_bytes.size())
        {
            TStoredTable::TArc& arc = table.arcs[m_at - t];
            arc.start = Fixed(m_width);
            arc.end = Fixed(m_width);
            arc.distance = Varint();
            arc.list = Varint();
            arc.flags = Varint();
            // With its own geometry an arc holds a fixed-width offset counted from the section,
            // otherwise a varint with the id of the road object.
            arc.object = m_ownGeometry ? Fixed(m_width) : Varint();
            // No object means the arc is a shortcut, and this decides which fields follow.
            arc.shortcut = arc.object == 0;
            if (arc.shortcut)
            {
                // The two arcs the shortcut replaces, as table offsets in the order of travel from
                // `start` to `end`. Each may be a shortcut itself.
                arc.first = Fixed(m_width);
                arc.second = Fixed(m_width);
                arc.cost = Varint();
            }
            else
            {
                // The stretch of the road object's points that the arc covers; a stand-alone arc
                // has its own object and stores no such range.
                if (!m_ownGeometry)
                {
                    arc.firstPoint = Varint();
                    arc.pointCount = Varint();
                }
                // A standard arc ends with one more byte, read without being kept so that the next
                // arc's key comes out right.
                Byte();
            }
        }
        // The last arc must end exactly at the layer; running past it means that some arc was read
        // with the wrong layout.
        EXPECT_EQ(m_at - t, table.layerOffset);
        return table;
    }

private:
    // Past the end this gives 0 and stays put. Truncated data therefore yields zeros, which also
    // end a varint, instead of a read outside the string.
    uint64_t Byte() { return m_at < m_bytes.size() ? uint8_t(m_bytes[m_at++]) : 0; }
    // Most significant byte first: 01 2C gives 1 * 256 + 44 = 300.
    uint64_t Fixed(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; i++)
            v = v << 8 | Byte();
        return v;
    }
    // Seven bits per byte, lowest group first, with the top bit set while more follow: AC 02 gives
    // 44 + (2 << 7) = 300. The shift limit stops after ten bytes even if the top bit never clears.
    uint64_t Varint()
    {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7)
        {
            const uint64_t b = Byte();
            v |= (b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        return v;
    }
    // The lowest bit carries the sign, so small values of either sign stay short: 0, 1, 2, 3 stand
    // for 0, -1, 1, -2. Halving before the cast keeps the value within the signed range.
    int64_t SignedVarint()
    {
        const uint64_t v = Varint();
        return (v & 1) ? -int64_t(v >> 1) - 1 : int64_t(v >> 1);
    }

    const std::string& m_bytes;
    int m_width;
    bool m_ownGeometry;
    uint64_t m_at = 0;
};

// The text the program should have stored for this profile; the tests compare it with the table's
// bytes as they are.
std::string ProfileXml(const TRouteProfile& profile)
{
    CMemoryOutputStream stream;
    EXPECT_EQ(profile.WriteAsXml(stream).Code(), 0u);
    return std::string(stream.Data().begin(), stream.Data().end());
}

// Whether arc a may be travelled from node offset `from`.
bool Leaves(const TStoredTable::TArc& a, uint64_t from)
{
    // Only the two one-way bits count. Any pattern other than the forward or backward flag alone
    // leaves the arc open from both ends.
    const uint64_t oneWay = a.flags & 0x300;
    if (oneWay == KRouteFlagOneWayForward)
        return a.start == from;
    if (oneWay == KRouteFlagOneWayBackward)
        return a.end == from;
    return true;
}

// `from` must be one of the arc's ends, since any other node gives `start`. For an arc that
// returns to its own node the result is that node.
uint64_t Far(const TStoredTable::TArc& a, uint64_t from) { return a.start == from ? a.end : a.start; }

// The cost of a stored arc in shortest mode: standard arcs cost their distance.
uint64_t CostOf(const TStoredTable::TArc& a) { return a.shortcut ? a.cost : a.distance; }

// Dijkstra from s: over `next(node, visit)` giving the steps of a node.
std::map<uint64_t, uint64_t> Dijkstra(uint64_t s,
                                      const std::function<void(uint64_t, const std::function<void(uint64_t, uint64_t)>&)>& steps,
                                      uint64_t target = UINT64_MAX)
{
    // Holds the final cost of each node reached. A node missing from the result is unreachable, or
    // was not settled before the search stopped at `target`.
    std::map<uint64_t, uint64_t> settled;
    // Pairs compare by cost first, and std::greater puts the cheapest on top.
    std::priority_queue<std::pair<uint64_t, uint64_t>, std::vector<std::pair<uint64_t, uint64_t>>, std::greater<>> queue;
    queue.emplace(0, s);
    while (!queue.empty())
    {
        const auto [cost, node] = queue.top();
        queue.pop();
        // A node can be queued several times at different costs. The first one taken out is the
        // cheapest, so later ones are dropped here rather than lowered in the queue.
        if (settled.count(node))
            continue;
        settled[node] = cost;
        // The target's cost is final once it is settled. With the default target the search goes
        // on until the queue is empty.
        if (node == target)
            break;
        // `cost` is copied into a capture of its own because a structured binding cannot portably
        // be captured by reference in C++17.
        steps(node, [&, cost = cost](uint64_t m, uint64_t c) {
            if (!settled.count(m))
                queue.emplace(cost + c, m);
        });
    }
    return settled;
}

bool Banned(const TStoredTable& table, const TStoredTable::TArc& from, const TStoredTable::TArc& to)
{
    // An arc without a list takes part in no restriction; the check also keeps the 1-based index
    // from wrapping below 0.
    if (from.list == 0 || to.list == 0)
        return false;
    // An entry is a number shifted left by three, with flags in the low bits; a turn is banned
    // when both arcs carry the same number in fitting roles. Entry 41 (5 * 8 + 1) on the first arc
    // and 42 (5 * 8 + 2) on the second ban the turn. The other way round 42 is passed over, as its
    // low two bits are 2, so direction matters.
    for (uint64_t c : table.lists.at(from.list - 1))
        if (!(c & 4) && (c & 3) != 2)
            for (uint64_t d : table.lists.at(to.list - 1))
                if ((d & 3) != 0 && (d >> 3) == (c >> 3))
                    return true;
    return false;
}

// Upward searches from both ends over the stored table against a Dijkstra search over its
// standard arcs, between random pairs of nodes; and every shortcut unpacked. The Dijkstra
// search knows no turn restrictions: where the hierarchy was built honouring them, the
// search over it is never cheaper (it finds no path that does not exist) but may be dearer,
// since witness searches that honour bans leave out paths through banned turns and, with
// them, some stretches that only a path through a banned turn at an earlier node reached.
void CheckTableAgainstDijkstra(const TStoredTable& table, size_t pairs, unsigned seed, bool withBans)
{
    // Standard arcs by both their ends, built from the arcs themselves. The plain search thus does
    // not depend on the arc lists of the nodes, which are part of what is being tested.
    std::map<uint64_t, std::vector<uint64_t>> standardAt;
    for (const auto& [offset, arc] : table.arcs)
        if (!arc.shortcut)
        {
            standardAt[arc.start].push_back(offset);
            // An arc that returns to its own node is entered once, not twice.
            if (arc.end != arc.start)
                standardAt[arc.end].push_back(offset);
        }
    // Unpacking: contiguous standard arcs whose distances and costs sum to the shortcut's.
    std::function<void(uint64_t, uint64_t, uint64_t&, uint64_t&, uint64_t&)> unpack =
        [&](uint64_t offset, uint64_t from, uint64_t& to, uint64_t& distance, uint64_t& cost) {
            // `distance` and `cost` add up over the whole recursion, while `to` ends as the node
            // the last standard arc reached. A failed assertion leaves only this level of the
            // recursion; the test is marked failed but the callers carry on.
            const TStoredTable::TArc& a = table.arcs.at(offset);
            ASSERT_TRUE(a.start == from || a.end == from) << offset;
            if (!a.shortcut)
            {
                // In shortest mode a standard arc's cost is its distance, so the same number goes
                // into both sums.
                to = Far(a, from);
                distance += a.distance;
                cost += a.distance;
                return;
            }
            // A two-way shortcut travelled from its end node unpacks backwards.
            const bool forward = a.start == from;
            // The node where the first half ends is where the second must begin, so the two calls
            // depend on this order.
            uint64_t middle = 0;
            unpack(forward ? a.first : a.second, from, middle, distance, cost);
            unpack(forward ? a.second : a.first, middle, to, distance, cost);
        };
    // Starting at the shortcut's own start, the unpacked path has to finish at its end with the
    // same totals.
    for (const auto& [offset, arc] : table.arcs)
        if (arc.shortcut)
        {
            uint64_t to = 0, distance = 0, cost = 0;
            unpack(offset, arc.start, to, distance, cost);
            ASSERT_EQ(to, arc.end) << offset;
            ASSERT_EQ(distance, arc.distance) << offset;
            ASSERT_EQ(cost, arc.cost) << offset;
        }

    std::vector<uint64_t> nodes;
    for (const auto& [offset, node] : table.nodes)
        nodes.push_back(offset);
    // A fixed seed repeats the same pairs in each run, so a failure can be reproduced.
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> pick(0, nodes.size() - 1);
    size_t reachable = 0;
    size_t dearer = 0;
    for (size_t i = 0; i < pairs; i++)
    {
        // Both ends may be the same node; every search then gives 0 for it.
        const uint64_t s = nodes[pick(random)];
        const uint64_t t = nodes[pick(random)];
        // The reference search may stop at `t`, as only that cost is used.
        const auto plain = Dijkstra(
            s,
            [&](uint64_t n, const std::function<void(uint64_t, uint64_t)>& visit) {
                for (uint64_t offset : standardAt[n])
                {
                    const auto& a = table.arcs.at(offset);
                    if (Leaves(a, n))
                        visit(Far(a, n), a.distance);
                }
            },
            t);
        // This search has no target: the best meeting node need not be `t`, nor the first one
        // reached from both sides.
        const auto forward = Dijkstra(s, [&](uint64_t n, const std::function<void(uint64_t, uint64_t)>& visit) {
            for (uint64_t offset : table.nodes.at(n).arcs)
            {
                const auto& a = table.arcs.at(offset);
                if (Leaves(a, n))
                    visit(Far(a, n), CostOf(a));
            }
        });
        // This search runs against the direction of travel, so an arc counts when it can be left
        // from its far end towards `n`.
        const auto backward = Dijkstra(t, [&](uint64_t n, const std::function<void(uint64_t, uint64_t)>& visit) {
            for (uint64_t offset : table.nodes.at(n).arcs)
            {
                const auto& a = table.arcs.at(offset);
                if (Leaves(a, Far(a, n)))
                    visit(Far(a, n), CostOf(a));
            }
        });
        // The best route is the cheapest sum over the nodes both searches settled: costs 3 + 9 at
        // one and 5 + 4 at another give 9. If they share none, the maximum remains.
        uint64_t best = UINT64_MAX;
        for (const auto& [node, cost] : forward)
            if (const auto found = backward.find(node); found != backward.end())
                best = std::min(best, cost + found->second);
        const auto direct = plain.find(t);
        // Unreachable is the same maximum as in `best`, so the comparison below also checks that
        // both methods agree on there being no path.
        const uint64_t expected = direct == plain.end() ? UINT64_MAX : direct->second;
        reachable += direct != plain.end();
        // Only a dearer result is let through, and only with bans. A cheaper one still fails
        // below.
        if (withBans && best > expected)
        {
            dearer++;
            continue;
        }
        ASSERT_EQ(best, expected) << "from " << s << " to " << t;
    }
    // Without this the test could pass on pairs that mostly have no path. For 1000 pairs more than
    // 250 must be connected.
    EXPECT_GT(reachable, pairs / 4);
    if (dearer)
        std::printf("%zu of %zu searches dearer than without turn restrictions\n", dearer, pairs);
}

// Builds the hierarchies of the profiles over a compiled map and reads back the tables.
std::vector<TStoredTable> BuildAndRead(const std::string& map, const std::vector<TRouteProfile>& profiles,
                                       const std::string& folder,
                                       std::vector<std::unique_ptr<CContractionHierarchyBuilder>>* keep = nullptr)
{
    // The hierarchies are built here in the test process, not by the program, so the map needs no
    // route table of its own.
    CFileInputStream stream(map, 65536, 32);
    CType1MapDataBase database(stream, 6);
    Router::TStandardFilter filter;
    // One builder per profile comes back, and the tables are read in the same order, so table i
    // belongs to profile i.
    auto builders = BuildContractionHierarchies(KSectionRouteContractionHierarchy, 0, 0, {&database}, filter, profiles,
                                                7, false);
    const std::string route = folder + "/tables.route";
    {
        // The inner block ends the file object before the bytes are read back. Its offset width of
        // 4 must match the one given to the reader below.
        COutputFile file(CString(route), 4, false, false, nullptr);
        WriteContractionHierarchyTables(builders, file);
    }
    const std::string bytes = Contents(route);
    std::filesystem::remove(route);
    if (keep)
        *keep = std::move(builders);
    // The file holds nothing but the tables, so the first begins at position 0.
    return TTableReader(bytes, 4, false).ReadSection(0);
}

// Makes costs equal distances, which CostOf() and CheckTableAgainstDijkstra() take for granted.
// Tables of other profiles cannot go through that check.
TRouteProfile Shortest(int32_t type)
{
    TRouteProfile profile(type);
    profile.shortest = true;
    return profile;
}

} // namespace

// Compiles the extract with four profiles at once and compares each table with the profile's own
// XML, with the arc layer as the database returns it, and with islands worked out anew from the
// arcs.
TEST(ContractionHierarchyTable, MonacoWithFourProfiles)
{
    const std::string osm = Galdrimon::Test::MonacoOsmFile();
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << osm << " is not available";
    TFolder folder("ch-table-monaco");
    std::string log;
    ASSERT_EQ(RunSkelbor(folder.path, "-route=c -routeprofile=car,walk,bike,hike '" + osm + "' monaco.qvf1", log), 0)
        << log;
    // The route table goes into the map itself, so no second file may appear beside the log.
    EXPECT_EQ(folder.Names(), std::vector<std::string>({"log.txt", "monaco.qvf1"}));
    const std::string map = folder.path + "/monaco.qvf1";
    const std::string bytes = Contents(map);
    const TMapFileHeader header = HeaderOf(bytes);
    EXPECT_FALSE(header.HasSection(KSectionRouteAStar));
    const uint64_t section = header.SectionPosition(KSectionRouteContractionHierarchy);
    ASSERT_NE(section, 0u);
    const std::vector<TStoredTable> tables = TTableReader(bytes, header.positionWidth, false).ReadSection(section);
    ASSERT_EQ(tables.size(), 4u);
    // The distance stored in the first table must lead to the place where the second was read.
    EXPECT_EQ(tables[0].next, tables[1].start - tables[0].start);
    EXPECT_EQ(tables[3].next, 0u);

    CFileInputStream stream(map, 65536, 32);
    CType1MapDataBase database(stream, 6);
    ASSERT_EQ(database.StoredRouteProfileTexts().size(), 4u);
    // The profiles were named in the order of their type numbers, so table i must hold the profile
    // of type i.
    for (int32_t i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        const TStoredTable& table = tables[size_t(i)];
        EXPECT_EQ(table.profile, ProfileXml(TRouteProfile(i)));
        EXPECT_EQ(database.StoredRouteProfileTexts()[size_t(i)], table.profile);
        // One arc object per standard arc, with the arc's points and its record's offset.
        std::map<uint64_t, const TStoredTable::TArc*> standard;
        // Keyed by offset, because each layer object names its arc by that number.
        for (const auto& [offset, arc] : table.arcs)
            if (!arc.shortcut)
                standard[offset] = &arc;
        std::vector<std::unique_ptr<CMapObject>> objects;
        database.FindInLayer(ContractionHierarchyLayerName(size_t(i)), database.Extent(), objects);
        // Equal counts here, each object finding an arc, and as many distinct arcs seen as there
        // are in the table together give one object per arc and one arc per object.
        ASSERT_EQ(objects.size(), standard.size());
        std::set<uint64_t> seen;
        for (const auto& object : objects)
        {
            const auto found = standard.find(object->IntegerAttribute());
            ASSERT_NE(found, standard.end()) << object->IntegerAttribute();
            seen.insert(found->first);
            // The map's text index leaves the arc layers unread: they must hold no text.
            EXPECT_EQ(IndexedText(*object), "");
            const TStoredTable::TArc& arc = *found->second;
            // The arc's object id must lead to a real road in the same map.
            const std::unique_ptr<CMapObject> road = database.LoadObject(arc.object);
            ASSERT_TRUE(road);
            const TContour points = object->ContourAt(0);
            ASSERT_EQ(points.PointCount(), arc.pointCount);
            // With `firstPoint` 3 and `pointCount` 2, points 0 and 1 of the arc object must equal
            // points 3 and 4 of the road.
            for (size_t k = 0; k < arc.pointCount; k++)
                ASSERT_EQ(points.XY(k), road->ContourAt(0).XY(arc.firstPoint + k));
        }
        EXPECT_EQ(seen.size(), standard.size());
        // The arcs listed on small islands: those of the groups of fewer than 64 nodes that
        // the standard arcs join, whatever their one-way rules.
        std::map<uint64_t, uint64_t> group;
        // Finds the representative of a node's group. A node seen for the first time becomes a
        // group of its own, while emplace leaves a known node alone. Each step links the node to
        // its grandparent, which keeps the chains short.
        const auto root = [&](uint64_t node) {
            group.emplace(node, node);
            while (group[node] != node)
                node = group[node] = group[group[node]];
            return node;
        };
        // Joins the groups of both ends. The one-way flags are ignored, so a one-way road joins
        // its ends like any other.
        for (const auto& [offset, arc] : standard)
            group[root(arc->start)] = root(arc->end);
        std::map<uint64_t, size_t> sizes;
        // root() may relink entries during this loop but adds none, since each key is present by
        // now.
        for (const auto& [node, parent] : group)
            sizes[root(node)]++;
        // Filled in ascending order of offset because `standard` is sorted, so the comparison also
        // requires the stored list to be ascending. A group of 63 nodes is listed, one of 64 is
        // not.
        std::vector<uint64_t> island;
        for (const auto& [offset, arc] : standard)
            if (sizes[root(arc->start)] < 64)
                island.push_back(offset);
        EXPECT_EQ(table.islandArcs, island);
        // Makes sure that the first profile has islands at all, so the comparison is not just
        // between two empty lists.
        if (i == 0)
        {
            EXPECT_FALSE(island.empty());
        }
    }
}

// Checks the stand-alone kind, whose arcs have geometry of their own, and that the separate file
// carries the same table as the map.
TEST(ContractionHierarchyTable, MonacoStandAloneTableAndSideFile)
{
    const std::string osm = Galdrimon::Test::MonacoOsmFile();
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << osm << " is not available";
    TFolder folder("ch-table-monaco-cs");
    std::string log;
    ASSERT_EQ(RunSkelbor(folder.path, "-route=cs '" + osm + "' monaco.qvf1", log), 0) << log;
    EXPECT_EQ(folder.Names(), std::vector<std::string>({"log.txt", "monaco.qvf1", "monaco.qvf1.cs"}));
    const std::string bytes = Contents(folder.path + "/monaco.qvf1");
    const TMapFileHeader header = HeaderOf(bytes);
    const uint64_t section = header.SectionPosition(KSectionRouteContractionHierarchyStandAlone);
    ASSERT_NE(section, 0u);
    const std::vector<TStoredTable> tables = TTableReader(bytes, header.positionWidth, true).ReadSection(section);
    ASSERT_EQ(tables.size(), 1u);

    // Standard arcs refer to their own objects in the arc layer, never to road objects.
    CFileInputStream stream(folder.path + "/monaco.qvf1", 65536, 32);
    CType1MapDataBase database(stream, 6);
    std::vector<std::unique_ptr<CMapObject>> objects;
    database.FindInLayer(CString("_route"), database.Extent(), objects);
    std::set<uint64_t> layerObjects;
    for (const auto& object : objects)
    {
        // An object's id is compared further down with a position in the file.
        layerObjects.insert(object->Id());
        EXPECT_EQ(IndexedText(*object), "");
    }
    size_t standard = 0;
    for (const auto& [offset, arc] : tables[0].arcs)
        if (!arc.shortcut)
        {
            standard++;
            // The stored offset counts from the section, so adding the section's position gives
            // the id of the object in the layer.
            EXPECT_TRUE(layerObjects.count(section + arc.object)) << offset;
        }
    EXPECT_EQ(standard, objects.size());

    // The side file: global information, projection, an empty text index, the same table and
    // the mark of the set, the same as the map's.
    const std::string side = Contents(folder.path + "/monaco.qvf1.cs");
    const TMapFileHeader sideHeader = HeaderOf(side);
    std::vector<uint16_t> types;
    for (const auto& entry : sideHeader.directory)
        types.push_back(entry.type);
    EXPECT_EQ(types, std::vector<uint16_t>({0, 4, 8, 14, KSectionMapSet}));
    // The directory gives no lengths here, so the section is taken to end at the nearest later
    // section, or at the end of the file. With sections at 100, 500 and 900, the one at 500 ends
    // at 900.
    uint64_t sectionEnd = bytes.size();
    for (const auto& entry : header.directory)
        if (entry.position > section && entry.position < sectionEnd)
            sectionEnd = entry.position;
    const uint64_t sideSection = sideHeader.SectionPosition(KSectionRouteContractionHierarchyStandAlone);
    const uint64_t sideMark = sideHeader.SectionPosition(KSectionMapSet);
    // The subtraction below needs the mark to come after the table; otherwise the unsigned
    // difference would wrap.
    ASSERT_GT(sideMark, sideSection);
    // The section stands at different positions in the two files, yet its bytes must agree, so its
    // offsets cannot depend on where the file puts it.
    EXPECT_EQ(side.substr(sideSection, sideMark - sideSection), bytes.substr(section, sectionEnd - section));
    // Both texts run to the end of their file, so nothing may differ after the mark either.
    EXPECT_EQ(side.substr(sideMark), bytes.substr(header.SectionPosition(KSectionMapSet)));
}

// Runs both kinds of table on a map with a single café and on one with two connected ways, and
// checks the notice, the directory entry and the files left behind.
TEST(ContractionHierarchyTable, MapsWithoutRoadsGetNoTable)
{
    TFolder folder("ch-table-kinds");
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the program reads it.
    std::ofstream(folder.path + "/cafe.osm") << "<osm><node id=\"1\" lat=\"52.5\" lon=\"13.4\"><tag k=\"amenity\" "
                                                "v=\"cafe\"/><tag k=\"name\" v=\"Blue\"/></node></osm>";
    std::ofstream(folder.path + "/lane.osm")
        << "<osm><node id=\"1\" lat=\"52.5\" lon=\"13.4\"/><node id=\"2\" lat=\"52.501\" lon=\"13.402\"/>"
           "<node id=\"3\" lat=\"52.502\" lon=\"13.401\"/><way id=\"5\"><nd ref=\"1\"/><nd ref=\"2\"/>"
           "<tag k=\"highway\" v=\"residential\"/></way><way id=\"6\"><nd ref=\"2\"/><nd ref=\"3\"/>"
           "<tag k=\"highway\" v=\"footway\"/></way></osm>";
    const char* const notice = "route table not created because there are no roads or other routable objects";
    const struct
    {
        const char* arguments;
        uint16_t section;
        bool table;
    } cases[] = {
        {"-route=c cafe.osm map.qvf1", 11, false},
        {"-route=cs cafe.osm map.qvf1", 14, false},
        {"-route=c lane.osm map.qvf1", 11, true},
        {"-route=cs lane.osm map.qvf1", 14, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        // The cases share output names; a file left by the case before could otherwise pass for
        // this one's result.
        std::filesystem::remove(folder.path + "/map.qvf1");
        std::filesystem::remove(folder.path + "/map.qvf1.cs");
        std::string log;
        ASSERT_EQ(RunSkelbor(folder.path, c.arguments, log), 0) << log;
        // The notice must appear exactly when no table is expected.
        EXPECT_EQ(log.find(notice) != std::string::npos, !c.table) << log;
        const TMapFileHeader header = HeaderOf(Contents(folder.path + "/map.qvf1"));
        // The section is listed in the directory in either case. A missing table shows as position
        // 0, so HasSection() alone does not tell whether there is one.
        EXPECT_TRUE(header.HasSection(c.section));
        EXPECT_EQ(header.SectionPosition(c.section) != 0, c.table);
        std::vector<std::string> names{"cafe.osm", "lane.osm", "log.txt", "map.qvf1"};
        // The second file is written only when there is a table to put in it. Its name sorts last,
        // as Names() returns it.
        if (c.table && c.section == 14)
            names.push_back("map.qvf1.cs");
        EXPECT_EQ(folder.Names(), names);
    }
}

TEST(ContractionHierarchyTable, UpwardSearchesEqualDijkstraOnMonacoAndMoscow)
{
    // Compiled without a route table, since BuildAndRead() makes the tables itself.
    const std::string monaco = Galdrimon::Test::CompiledMonacoMap("-route=no");
    const std::string moscowOsm = std::string(GALDRIMON_SHARED_DATA) + "/osm/moscow-ostankino-api-unordered.osm";
    if (monaco.empty() || !std::filesystem::exists(moscowOsm))
        GTEST_SKIP() << "the Monaco or Moscow extract is not available";
    TFolder folder("ch-table-dijkstra");
    std::string log;
    ASSERT_EQ(RunSkelbor(folder.path, "-route=no '" + moscowOsm + "' moscow.qvf1", log), 0) << log;
    const std::string moscow = folder.path + "/moscow.qvf1";
    unsigned seed = 1;
    for (const std::string& map : {monaco, moscow})
    {
        SCOPED_TRACE(map);
        // Walking comes first and is therefore table 0, driving table 1; the ban flags below
        // depend on this order.
        const auto tables = BuildAndRead(map, {Shortest(TRouteProfile::KWalk), Shortest(TRouteProfile::KCar)},
                                         folder.path);
        ASSERT_EQ(tables.size(), 2u);
        // Walking knows no turn restrictions; driving does.
        CheckTableAgainstDijkstra(tables[0], 1000, seed++, false);
        CheckTableAgainstDijkstra(tables[1], 1000, seed++, true);
    }
}

// Unpacks each shortcut of the driving table into its standard arcs and tests every turn between
// neighbouring arcs against the stored restriction lists.
TEST(ContractionHierarchyTable, NoUnpackedPathMakesABannedMoscowTurn)
{
    const std::string moscowOsm = std::string(GALDRIMON_SHARED_DATA) + "/osm/moscow-ostankino-api-unordered.osm";
    if (!std::filesystem::exists(moscowOsm))
        GTEST_SKIP() << "the Moscow extract is not available";
    TFolder folder("ch-table-bans");
    std::string log;
    ASSERT_EQ(RunSkelbor(folder.path, "-route=no '" + moscowOsm + "' moscow.qvf1", log), 0) << log;
    std::vector<std::unique_ptr<CContractionHierarchyBuilder>> builders;
    const auto tables = BuildAndRead(folder.path + "/moscow.qvf1", {TRouteProfile(TRouteProfile::KCar)}, folder.path,
                                     &builders);
    ASSERT_EQ(tables.size(), 1u);
    const TStoredTable& table = tables[0];
    size_t banningLists = 0;
    // Counts lists with entries; were there none, Banned() could never be true and the test would
    // prove nothing.
    for (const auto& list : table.lists)
        banningLists += !list.empty();
    EXPECT_GT(banningLists, 0u) << "the extract has turn restrictions";
    size_t turns = 0;
    for (const auto& [offset, arc] : table.arcs)
    {
        if (!arc.shortcut)
            continue;
        std::vector<const TStoredTable::TArc*> path;
        // Appends the standard arcs in the order of travel and returns the node reached. The inner
        // call is evaluated first as an argument, so the half next to `from` is in `path` before
        // the other begins.
        std::function<uint64_t(uint64_t, uint64_t)> unpack = [&](uint64_t o, uint64_t from) {
            const auto& a = table.arcs.at(o);
            if (!a.shortcut)
            {
                path.push_back(&a);
                return Far(a, from);
            }
            const bool forward = a.start == from;
            return unpack(forward ? a.second : a.first, unpack(forward ? a.first : a.second, from));
        };
        unpack(offset, arc.start);
        // A path of three arcs has two turns. The comparison starts at the second arc, and `turns`
        // adds up over all shortcuts.
        for (size_t k = 1; k < path.size(); k++, turns++)
            ASSERT_FALSE(Banned(table, *path[k - 1], *path[k])) << "shortcut " << offset;
    }
    EXPECT_GT(turns, 0u);
}

namespace
{

// A few roads in a memory database.
class ContractionHierarchyWriter : public testing::Test
{
protected:
    // Four straight roads that meet at (1000, 0) and (2000, 0). The last, from 2000 to 5000, lies
    // apart from the others beyond x = 2000, which the test with a narrowed extent uses.
    void SetUp() override
    {
        m_db.SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
        for (const char* road : {"0,0 1000,0", "1000,0 2000,0", "1000,0 1000,1000", "2000,0 5000,0"})
        {
            uint64_t id = 0;
            m_db.InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline(road), CString(),
                              0x400, id, false);
        }
        m_databases = {&m_db};
    }
    // The default kind refers to the road objects; 14 asks for the stand-alone table.
    std::vector<std::unique_ptr<CContractionHierarchyBuilder>> Build(const std::vector<TRouteProfile>& profiles,
                                                                     int32_t kind = 11)
    {
        return BuildContractionHierarchies(kind, 0, 0, m_databases, m_filter, profiles, 7, false);
    }

    // Declared before `m_databases`, which holds a pointer to it, so it is destroyed after that
    // list.
    CMemoryMapDataBase m_db;
    std::vector<CMapDataBase*> m_databases;
    Router::TStandardFilter m_filter;
};

} // namespace

TEST_F(ContractionHierarchyWriter, StoredProfilesAreEscapedXmlThatReadsBackEqual)
{
    TRouteProfile profile(TRouteProfile::KCar);
    // Holds an apostrophe, angle brackets and an ampersand, characters that XML text or attributes
    // may need escaped.
    profile.name = "Tom's <fast> & car";
    auto builders = Build({profile, TRouteProfile(TRouteProfile::KWalk)});
    TFolder folder("ch-table-profiles");
    const std::string path = folder.path + "/profiles.route";
    {
        COutputFile file(CString(path), 4, false, false, nullptr);
        WriteContractionHierarchyTables(builders, file);
    }
    const auto tables = TTableReader(Contents(path), 4, false).ReadSection(0);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_NE(tables[0].profile.find("&lt;fast&gt; &amp; car"), std::string::npos) << tables[0].profile;
    TMemoryInputStream stream(tables[0].profile.data(), int64_t(tables[0].profile.size()));
    // The map does not know its driving side: turns across traffic cost what other turns do.
    TRouteProfile stored = profile;
    stored.cross_traffic_turn_time = stored.turn_time;
    EXPECT_EQ(TRouteProfile::ReadFromXml(stream), stored);
    // The first table starts at 0, so the distance to the second equals its position.
    EXPECT_EQ(tables[0].next, tables[1].start);
    EXPECT_EQ(tables[1].next, 0u);
}

// A layer's tree divided while the graphs are contracted is the one the second pass divides:
// the same bytes, also where the tree ahead was divided over another extent (and the second
// pass divides afresh). A street grid of 9,660 arcs, more than one tree node holds.
TEST(ContractionHierarchyTable, AnArcLayerDividedAheadWritesTheSameBytes)
{
    CMemoryMapDataBase db;
    db.SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    constexpr int KStreets = 70;
    for (int i = 0; i < KStreets; i++)
    {
        // Street i runs across at y = i * 100 and down at x = i * 100, with a point at each
        // crossing. Each of the 140 streets has 70 points and so 69 arcs, 9,660 together.
        std::string across, down;
        for (int j = 0; j < KStreets; j++)
        {
            across += std::to_string(j * 100) + "," + std::to_string(i * 100) + " ";
            down += std::to_string(i * 100) + "," + std::to_string(j * 100) + " ";
        }
        for (const std::string& road : {across, down})
        {
            uint64_t id = 0;
            db.InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline(road), CString(), 0x400,
                            id, false);
        }
    }
    const std::vector<CMapDataBase*> databases{&db};
    const Router::TStandardFilter filter;
    const std::vector<TRouteProfile> profiles{TRouteProfile(TRouteProfile::KCar), TRouteProfile(TRouteProfile::KWalk)};
    // Builds and writes everything afresh and returns the bytes. A null extent leaves `divided`
    // empty, so the writer divides the layers itself.
    const auto write = [&](const TRect* aheadExtent) {
        // Ties in the order of contraction are broken by the C library's generator.
        std::srand(1);
        std::vector<std::unique_ptr<CContractionHierarchyBuilder>> builders;
        std::vector<std::shared_ptr<TDividedArcLayer>> divided;
        // The callback runs for each builder, so `divided` fills up in the order in which the
        // builders are handed over.
        BuildContractionHierarchies(builders, KSectionRouteContractionHierarchy, 0, 0, databases, filter, profiles, 7,
                                    false, [&](CContractionHierarchyBuilder& builder) {
                                        if (aheadExtent)
                                            divided.push_back(DivideArcLayerAhead(builder, *aheadExtent));
                                    });
        // Confirms that the grid was split at each crossing; with fewer arcs the tree might not
        // need dividing.
        EXPECT_EQ(builders.front()->ArcObjects().size(), size_t(2 * KStreets * (KStreets - 1)));
        // Without a path the output stays in memory; its bytes are copied before the file object
        // goes.
        COutputFile file(4, false, nullptr);
        WriteContractionHierarchyTables(builders, file, divided);
        return std::string(file.Bytes());
    };
    const std::string fresh = write(nullptr);
    const TRect extent = db.Extent();
    // The grid runs from 0 to 6900, so halving maxX leaves roughly its left half, an extent that
    // does not match the layer's.
    const TRect other(extent.minX, extent.minY, extent.maxX / 2, extent.maxY);
    // The strings are compared inside EXPECT_TRUE, so a mismatch prints the extent and not two
    // whole files.
    for (const TRect* ahead : {&extent, &other})
        EXPECT_TRUE(write(ahead) == fresh) << "divided ahead over " << ahead->minX << "," << ahead->minY << " "
                                           << ahead->maxX << "," << ahead->maxY;
}

// Writes to /dev/full fail for lack of space, which stands for a full disk.
TEST_F(ContractionHierarchyWriter, AFailedStreamIsAnIoError)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is not available";
    auto builders = Build({TRouteProfile()});
    // The file is opened inside the lambda, so an error thrown by opening it would be caught as
    // well as one from writing.
    EXPECT_EQ(Galdrimon::Test::ThrownCode([&] {
                  COutputFile file(CString("/dev/full"), 4, false, false, nullptr);
                  WriteContractionHierarchyTables(builders, file);
              }),
              9u);
}

TEST_F(ContractionHierarchyWriter, AnArcLeftOutOfItsLayerEndsTheRun)
{
    // Both layouts are tried, as each must notice an arc that has no object in the layer.
    for (const int32_t kind : {11, 14})
    {
        SCOPED_TRACE(kind);
        auto builders = Build({TRouteProfile()}, kind);
        // Written to /dev/null: the child of the death test, which runs the test anew, leaves
        // no file behind.
        const char* const path = "/dev/null";
        // The whole extent: every arc has its object.
        {
            // Reaches the far ends of all four roads, x = 5000 and y = 1000, and must finish
            // without ending the process. This shows that the exit below comes from the narrower
            // extent.
            COutputFile file(CString(path), 4, false, false, nullptr);
            WriteContractionHierarchyTables(builders, file, TRect(0, 0, 5000, 1000));
        }
        // An extent that leaves out the road from 2000 to 5000.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The block runs in a child process, so its exit does not end the tests. The extent stops
        // at x = 1500: the road from 1000 to 2000 still touches it, the one from 2000 does not.
        // Counted from 0 that is arc 3. The message is matched as a regular expression, hence the
        // escaped brackets.
        EXPECT_EXIT(
            {
                COutputFile file(CString(path), 4, false, false, nullptr);
                WriteContractionHierarchyTables(builders, file, TRect(0, 0, 1500, 1000));
            },
            testing::ExitedWithCode(46), "route arc 3 of layer '_route' from \\(2000, 0\\)");
    }
}
