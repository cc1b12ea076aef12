// The stored turn-expanded tables: the graph written and read back into a router, the
// compact table written and read into the compact graph, their bytes, and corrupt tables.
#include "ContourText.h"
#include "CompactTableDataBase.h"
#include "SkelborMonaco.h"
#include "ThrownCode.h"

#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "mapdata/MapObject.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/Junction.h"
#include "routing/RouteProfile.h"
#include "routing/TurnExpandedCompactGraph.h"
#include "routing/TurnExpandedRouter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

using Galdrimon::Test::ThrownCode;

// The type number sits from bit 6 up, giving 640, so the low six bits stay free for the 0x8 and
// 0x10 flags that AddNetwork ors in.
constexpr uint32_t KResidential = 10 << 6;

TRoutePoint Point(int32_t x, int32_t y)
{
    TRoutePoint p;
    p.point = TPoint(x, y);
    return p;
}

// Packs a number into the two UTF-16 units of a `_R` attribute. The first unit is odd, so it is
// never zero, and the second is twice the low 15 bits, at most 65534. For 7 << 3 | 2, which is 58,
// the units are 1 and 116. Values must stay below 2^30 or the first unit is cut to 16 bits.
CString Restriction(uint32_t value)
{
    CString text;
    text.SetAttribute("_R", CString(std::u16string{char16_t(1 + value / 32768 * 2), char16_t(value % 32768 * 2)}));
    return text;
}

// Table bytes written by hand.
struct TBytes
{
    // Big-endian: the highest byte goes first, so 0xDEADBEEF becomes DE AD BE EF.
    TBytes& U32(uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(char(v >> shift));
        return *this;
    }
    // Seven bits a byte, lowest group first, with the top bit set on all bytes but the last. 300
    // leaves 0x2C in its low seven bits, written as 0xAC, and then 2. Zero still gives one byte,
    // because the last push is outside the loop.
    TBytes& Varint(uint64_t v)
    {
        for (; v > 127; v >>= 7)
            bytes.push_back(char(0x80 | (v & 0x7F)));
        bytes.push_back(char(v));
        return *this;
    }
    // Signed values alternate: 0, -1, 1, -2 become 0, 1, 2, 3. One is added before the negation so
    // that the lowest int64_t does not overflow.
    TBytes& Svarint(int64_t v) { return Varint(v < 0 ? uint64_t(-(v + 1)) * 2 + 1 : uint64_t(v) * 2); }
    TBytes& Byte(uint8_t v)
    {
        bytes.push_back(char(v));
        return *this;
    }
    TBytes& Raw(const std::string& raw)
    {
        bytes += raw;
        return *this;
    }
    // A road type record: flags, the reverse index when asked for, seven zero limits, no hazmat.
    TBytes& Type(uint32_t flags, int64_t reverse = -1)
    {
        Varint(flags);
        // The default of -1 leaves the field out altogether, as the stored graph (table 13) needs;
        // the compact table (18) needs it, so its tests pass 0 or more.
        if (reverse >= 0)
            Varint(uint64_t(reverse));
        return Raw(std::string(29, '\0'));
    }
    std::string bytes;
};

using Galdrimon::Test::CTableDataBase;

// Holds one in-memory database and a routing map over it. Tests add roads first, then build
// routers, which read the network in their constructor.
class TurnExpandedTable : public testing::Test
{
protected:
    TurnExpandedTable()
    {
        m_db.SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    }
    void AddRoad(const std::string& points, uint32_t roadWord = KResidential, const CString& attributes = CString())
    {
        uint64_t id = 0;
        m_db.InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline(points), attributes,
                          roadWord, id, false);
    }
    // A network with a one-way road, a banned turn, a loop and a dead end.
    void AddNetwork()
    {
        // Roads join where they share a point. The first, second, fifth and sixth enclose a loop
        // through 100,0, 200,0 and 100,100, the last being an inner point of the fifth road. The
        // 0x10 flag makes this first road the one-way one.
        AddRoad("0,0 100,0", KResidential | 0x10);
        AddRoad("100,0 200,0");
        // This road and the next carry the same number 7 above the low three bits, with 0 here and
        // 2 there. That pairs them as the two sides of the banned turn at 0,0.
        AddRoad("-100,0 0,0", KResidential | 0x8, Restriction(7 << 3 | 0));
        AddRoad("0,0 0,100", KResidential | 0x8, Restriction(7 << 3 | 2));
        AddRoad("0,100 100,100 100,0");
        AddRoad("200,0 200,100 150,150 100,100");
        // Nothing else touches 300,-50, so this is a dead end.
        AddRoad("200,0 300,-50");
    }
    // With `useStoredGraph` the constructor reads table 13 from `m_db`, so SetTable has to be
    // called before this. Each call gives an independent router over the same roads.
    std::unique_ptr<CTurnExpandedRouter> Router(bool useStoredGraph = false)
    {
        return std::make_unique<CTurnExpandedRouter>(m_map, std::vector<CMapDataBase*>{&m_db},
                                                     std::vector<CString>{}, nullptr, useStoredGraph);
    }
    // Type 13 is the full graph that a router can load again, type 18 the compact table for
    // CTurnExpandedCompactGraph. The offset shows up in the compact header.
    static std::string Written(CTurnExpandedRouter& router, int32_t type, uint32_t offset = 0)
    {
        CMemoryOutputStream out;
        TDataOutputStream stream(out);
        router.WriteRouteTable(stream, type, offset);
        return std::string(out.Data().begin(), out.Data().end());
    }
    // Reads a compact table from bytes that start at `start` of the stream.
    static void ReadCompact(CTurnExpandedCompactGraph& graph, const std::string& bytes, int64_t start = 0)
    {
        TMemoryInputStream source(bytes.data(), int64_t(bytes.size()));
        TDataInputStream stream(source);
        // Read starts from the current stream position, and that position matters beyond finding
        // the data: stored object positions are relative to it.
        stream.Seek(start);
        graph.Read(stream, nullptr);
    }

    // Declared before `m_map`, which is given its address: members are built in this order and
    // destroyed in reverse.
    CTableDataBase m_db;
    Galdrimon::Test::TDataBaseRoutingMap m_map{{&m_db}};
};

// Round trip of table 13: build from the roads, write, load into a second router, then compare
// nodes, turns, road types, rewritten bytes and route costs.
TEST_F(TurnExpandedTable, StoredGraphReadsBackAsBuilt)
{
    AddNetwork();
    auto built = Router();
    const std::string bytes = Written(*built, 13);
    m_db.SetTable(13, bytes);
    auto stored = Router(true);

    // This has to stop the test on a mismatch, since the loop below indexes the stored nodes by
    // the built count.
    ASSERT_EQ(stored->StoredNodeCount(), built->StoredNodeCount());
    // Without this an empty graph would pass the whole comparison loop.
    ASSERT_GT(built->StoredNodeCount(), 0u);
    for (size_t i = 0; i < built->StoredNodeCount(); i++)
    {
        SCOPED_TRACE(i);
        const CRoadNode& a = built->Nodes()[i];
        const CRoadNode& b = stored->Nodes()[i];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.position, a.position);
        EXPECT_EQ(b.longitude, a.longitude);
        EXPECT_EQ(b.latitude, a.latitude);
        EXPECT_EQ(b.length, a.length);
        EXPECT_EQ(b.road_type_index, a.road_type_index);
        EXPECT_EQ(b.object_id, a.object_id);
        EXPECT_EQ(b.first_position, a.first_position);
        EXPECT_EQ(b.last_position, a.last_position);
        EXPECT_EQ(b.backward, a.backward);
        EXPECT_EQ(b.map_database, a.map_database);
        ASSERT_EQ(b.turns.Size(), a.turns.Size());
        for (size_t t = 0; t < a.turns.Size(); t++)
        {
            // A node's `turns` holds indexes into the router's turn array, so the turns are
            // compared through each router's own array and not by index.
            const TRoadNodeTurn& x = built->Turns()[a.turns[t]];
            const TRoadNodeTurn& y = stored->Turns()[b.turns[t]];
            EXPECT_EQ(y.from, x.from);
            EXPECT_EQ(y.to, x.to);
            EXPECT_EQ(y.access, x.access);
            EXPECT_EQ(y.flags, x.flags);
        }
    }
    const auto& typesBuilt = *built->ExtendedRoadTypes();
    const auto& typesStored = *stored->ExtendedRoadTypes();
    ASSERT_EQ(typesStored.size(), typesBuilt.size());
    for (size_t i = 0; i < typesBuilt.size(); i++)
    {
        EXPECT_EQ(typesStored[i].flags, typesBuilt[i].flags) << i;
        EXPECT_EQ(typesStored[i].height, typesBuilt[i].height) << i;
    }
    // The banned turn and the one-way rule came along.
    bool banned = false, wrongWay = false;
    for (const TRoadNodeTurn& turn : stored->Turns())
    {
        // The banned turn is matched as a whole value, the wrong way as a single bit. 0x5FE00000
        // does not contain 0x100000, so the banned turn cannot satisfy both checks.
        banned = banned || turn.access == 0x5FE00000u;
        wrongWay = wrongWay || (turn.access & 0x100000);
    }
    EXPECT_TRUE(banned);
    EXPECT_TRUE(wrongWay);

    // Written again the stored graph gives the same bytes; routes cost the same.
    EXPECT_TRUE(Written(*stored, 13) == bytes);
    for (const TRouteProfile& profile : {TRouteProfile(), TRouteProfile(TRouteProfile::KWalk)})
    {
        ASSERT_EQ(built->SetProfile(profile, true), TResult());
        ASSERT_EQ(stored->SetProfile(profile, true), TResult());
        // The first pair would take the banned turn at 0,0 on its direct way. The third runs back
        // along the one-way road against its drawn order, the fifth starts on the dead end, and
        // the last starts and ends at one point.
        const std::pair<TPoint, TPoint> pairs[] = {{{-90, 2}, {0, 90}},   {{-90, 2}, {290, -45}}, {{150, 2}, {50, 2}},
                                                  {{50, 98}, {180, 130}}, {{290, -45}, {-50, 0}}, {{150, 0}, {150, 0}}};
        for (const auto& [from, to] : pairs)
        {
            SCOPED_TRACE(std::to_string(from.x) + "," + std::to_string(from.y) + " to " + std::to_string(to.x) + "," +
                         std::to_string(to.y));
            uint64_t a = 0, b = 0;
            // ThrownCode gives 0 when nothing is thrown. The explicit `from = from` captures are
            // there because C++17 does not let a lambda capture structured bindings by default.
            const uint32_t codeA = ThrownCode([&, from = from, to = to] { built->FindPath(Point(from.x, from.y), Point(to.x, to.y), 0, &a, nullptr); });
            const uint32_t codeB = ThrownCode([&, from = from, to = to] { stored->FindPath(Point(from.x, from.y), Point(to.x, to.y), 0, &b, nullptr); });
            // A pair without a route is not a failure in itself: both routers only have to end
            // with the same code. The path lengths are compared just when a route was found.
            EXPECT_EQ(codeB, codeA);
            EXPECT_EQ(b, a);
            if (codeA == 0)
            {
                EXPECT_EQ(stored->PathNodes().size(), built->PathNodes().size());
            }
        }
    }

    // A router told not to use the stored graph builds its own.
    auto rebuilt = Router(false);
    EXPECT_EQ(rebuilt->StoredNodeCount(), built->StoredNodeCount());
}

// Hand-written versions of table 13, each with one thing wrong, must make the router's constructor
// throw the matching code.
TEST_F(TurnExpandedTable, CorruptStoredGraphsGiveCodes)
{
    AddRoad("0,0 100,0");
    // Two nodes, each with one turn onto the other, one road type, no layer names.
    const auto table = [](uint64_t version, uint64_t count, uint64_t to, uint64_t type, uint64_t types,
                          const std::string& tail = std::string()) {
        // `to` goes into both nodes, while `type` goes only into the second, so a bad type is met
        // after a node with a good one.
        TBytes b;
        b.Varint(version).Varint(count);
        for (int i = 0; i < 2; i++)
            b.Svarint(i * 100).Svarint(0).Varint(100).Varint(i == 0 ? 0 : type).Varint(1).Varint(0).Varint(1).Varint(1)
                .Varint(0).Varint(to).Byte(0);
        b.Varint(types);
        // At most four records are written whatever count is declared, so a declared 2^28 types
        // makes a short table with a huge count instead of a huge string.
        for (uint64_t i = 0; i < types && i < 4; i++)
            b.Type(9);
        return b.Varint(0).Raw(tail).bytes;
    };
    // The overlong varint has eleven bytes, where 64 bits need at most ten; its length is given
    // because the leading zero would otherwise end the literal. The early end falls at byte 20,
    // inside the second node, which spans bytes 13 to 24.
    const struct
    {
        const char* name;
        std::string bytes;
        uint32_t code;
    } cases[] = {
        {"valid", table(0, 2, 1, 0, 1), 0},
        {"version 1", table(1, 2, 1, 0, 1), KErrorUnknownVersion},
        {"odd node count", table(0, 1, 1, 0, 1), KErrorCorrupt},
        {"node count beyond the data", table(0, 1u << 30, 1, 0, 1), KErrorCorrupt},
        {"turn target out of range", table(0, 2, 2, 0, 1), KErrorCorrupt},
        {"road type out of range", table(0, 2, 1, 1, 1), KErrorCorrupt},
        {"type count beyond the data", table(0, 2, 1, 0, 1u << 28), KErrorCorrupt},
        {"overlong varint", std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 12), KErrorCorrupt},
        {"ends early", table(0, 2, 1, 0, 1).substr(0, 20), KErrorEndOfData},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_db.SetTable(13, c.bytes);
        // The table is read while the router is constructed, so building it is enough to see the
        // code.
        EXPECT_EQ(ThrownCode([&] { Router(true); }), c.code);
    }
}

// Nodes come in pairs, 2k and 2k + 1, for the two directions of one road section. The test checks
// that what the directions share is held once per pair and that each node's turns stay in order.
TEST_F(TurnExpandedTable, CompactTableHoldsTheGraphByPairs)
{
    AddNetwork();
    auto router = Router();
    const size_t n = router->StoredNodeCount();
    // Both nodes of a pair get the same id, so nodes 6 and 7 both get 1003 and the single pair
    // record can hold it.
    for (uint32_t i = 0; i < n; i++)
        router->SetObjectId(i, 1000 + i / 2);
    // The header is three big-endian words: the count of header bytes after the first word, here
    // 8, then version 0, then the offset, 77 or 0x4D.
    const std::string bytes = Written(*router, 18, 77);
    // The header, then the node count.
    EXPECT_EQ(bytes.substr(0, 12), std::string("\0\0\0\x08\0\0\0\0\0\0\0\x4D", 12));
    // Written twice, the same bytes.
    EXPECT_TRUE(Written(*router, 18, 77) == bytes);

    CTurnExpandedCompactGraph graph;
    ReadCompact(graph, bytes);
    ASSERT_EQ(graph.NodeCount(), n);
    // Two more node records than nodes, and one more pair. Record n ends the turn range of the
    // last node; record n + 1 stays zero.
    ASSERT_EQ(graph.Nodes().size(), n + 2);
    ASSERT_EQ(graph.Pairs().size(), n / 2 + 1);
    for (uint32_t i = 0; i < n; i++)
    {
        SCOPED_TRACE(i);
        const CRoadNode& node = router->Nodes()[i];
        // Each node holds the junction at which it ends.
        EXPECT_EQ(TPoint(graph.Nodes()[i].x, graph.Nodes()[i].y), router->Nodes()[i ^ 1].position);
        // In the table only the even node of a pair is followed by a road type, so for odd nodes
        // this checks a type worked out on reading.
        EXPECT_EQ(graph.NodeRoadType(i), node.road_type_index);
        const auto& pair = graph.Pairs()[i / 2];
        EXPECT_EQ(pair.length, node.length);
        EXPECT_EQ(pair.object_position, 1000 + i / 2);
        const uint32_t first = graph.Nodes()[i].first_turn;
        // A node has no turn count of its own: it is the next record's `first_turn` less its own.
        // For the last node this reads the extra record n.
        ASSERT_EQ(graph.Nodes()[i + 1].first_turn - first, node.turns.Size());
        for (size_t t = 0; t < node.turns.Size(); t++)
        {
            const TRoadNodeTurn& turn = router->Turns()[node.turns[t]];
            EXPECT_EQ(graph.Turns()[first + t].to, turn.to);
            EXPECT_EQ(graph.Turns()[first + t].access, turn.access);
            EXPECT_EQ(graph.Turns()[first + t].flags, turn.flags);
        }
    }
    EXPECT_EQ(graph.Turns().size(), router->StoredTurnCount());
    EXPECT_EQ(graph.Nodes()[n + 1].first_turn, 0u);
    ASSERT_EQ(graph.ExtendedRoadTypes()->size(), router->ExtendedRoadTypes()->size());
    for (size_t i = 0; i < graph.ExtendedRoadTypes()->size(); i++)
        EXPECT_EQ((*graph.ExtendedRoadTypes())[i].reverse_index, (*router->ExtendedRoadTypes())[i].reverse_index);
}

TEST_F(TurnExpandedTable, CompactTableBytes)
{
    // A road ending at (-1, 1): the first node stores that junction as the svarints 1 and 2.
    {
        // Bytes 0 to 11 are the header, so the three bytes checked below are the node count 2,
        // then -1 as 1 and 1 as 2.
        AddRoad("5,5 -1,1");
        auto router = Router();
        const std::string bytes = Written(*router, 18);
        EXPECT_EQ(bytes.substr(12, 3), std::string("\x02\x01\x02", 3));
    }
    // 150 separate roads: 300 nodes, a count of two bytes.
    {
        // A database of its own, since `m_db` already holds the road from the block above and
        // would add two nodes to the count.
        CTableDataBase db;
        db.SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
        for (int i = 0; i < 150; i++)
        {
            uint64_t id = 0;
            // The roads lie 1000 apart and are 100 long, so none meet and each gives exactly two
            // nodes.
            const std::string points = std::to_string(i * 1000) + ",0 " + std::to_string(i * 1000) + ",100";
            db.InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline(points), CString(),
                            KResidential, id, false);
        }
        Galdrimon::Test::TDataBaseRoutingMap map{{&db}};
        CTurnExpandedRouter router(map, {&db}, {}, nullptr);
        const std::string bytes = Written(router, 18);
        EXPECT_EQ(bytes.substr(12, 2), "\xAC\x02");
        CTurnExpandedCompactGraph graph;
        ReadCompact(graph, bytes);
        EXPECT_EQ(graph.NodeCount(), 300u);
    }
    // An empty graph: the reader keeps two zero node records and one pair record.
    {
        CTurnExpandedCompactGraph graph;
        // Header, no nodes, then one road type with reverse index 0 and a closing zero count. The
        // sizes below are n + 2 and n / 2 + 1 for n = 0.
        ReadCompact(graph, TBytes().U32(8).U32(0).U32(0).Varint(0).Varint(1).Type(9, 0).Varint(0).bytes);
        EXPECT_EQ(graph.NodeCount(), 0u);
        ASSERT_EQ(graph.Nodes().size(), 2u);
        EXPECT_EQ(graph.Nodes()[0].first_turn, 0u);
        EXPECT_EQ(graph.Nodes()[1].x, 0);
        ASSERT_EQ(graph.Pairs().size(), 1u);
        EXPECT_EQ(graph.ExtendedRoadTypes()->size(), 1u);
    }
    // A longer header is skipped; a section at byte 1000 storing position 17 loads the object at 1017.
    {
        // A header length of 12 covers version, offset and one extra word, 0xDEADBEEF, which the
        // reader must step over to find the node count 2.
        const std::string table = TBytes()
                                      .U32(12)
                                      .U32(0)
                                      .U32(0)
                                      .U32(0xDEADBEEF)
                                      .Varint(2)
                                      .Svarint(-1)
                                      .Svarint(1)
                                      .Varint(50)
                                      .Varint(0)
                                      .Varint(17)
                                      .Varint(0)
                                      .Svarint(3)
                                      .Svarint(4)
                                      .Varint(0)
                                      .Varint(1)
                                      .Type(9, 0)
                                      .bytes;
        CTurnExpandedCompactGraph graph;
        // The header's own offset is 0, so the 1000 in the expected 1017 can only come from the
        // stream position where Read began.
        ReadCompact(graph, std::string(1000, '\0') + table, 1000);
        ASSERT_EQ(graph.NodeCount(), 2u);
        EXPECT_EQ(graph.Pairs()[0].object_position, 1017u);
        EXPECT_EQ(graph.Pairs()[0].length, 50u);
        EXPECT_EQ(TPoint(graph.Nodes()[0].x, graph.Nodes()[0].y), TPoint(-1, 1));
        EXPECT_EQ(TPoint(graph.Nodes()[1].x, graph.Nodes()[1].y), TPoint(3, 4));
    }
}

TEST_F(TurnExpandedTable, CorruptCompactTablesGiveCodes)
{
    // One pair whose even node turns onto `to`; `types` road types with reverse index `reverse`.
    const auto table = [](uint32_t headerLength, uint32_t version, uint64_t count, uint64_t to, uint64_t typeIndex,
                          uint64_t types, uint64_t reverse) {
        TBytes b;
        b.U32(headerLength).U32(version).U32(0).Varint(count);
        // The even node carries junction, length, road type, object position and its one turn.
        b.Svarint(0).Svarint(0).Varint(10).Varint(typeIndex).Varint(5).Varint(1).Varint(0).Varint(to).Byte(0);
        // The odd node has just its junction and a turn count of zero; the rest belongs to the
        // pair.
        b.Svarint(0).Svarint(0).Varint(0);
        b.Varint(types);
        for (uint64_t i = 0; i < types && i < 4; i++)
            b.Type(9, reverse);
        return b.Varint(0).bytes;
    };
    std::string overlong = table(8, 0, 2, 1, 0, 1, 0);
    // Byte 12, right after the header, is the one-byte node count. It is replaced by eleven bytes,
    // one more than a 64-bit varint can take.
    overlong.replace(12, 1, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 11));
    // A target of 2^32 does not fit 32 bits and overflows, while 2 fits but lies past nodes 0 and
    // 1, so it is corrupt. With one road type only reverse index 0 is valid. The cut at 40 falls
    // in the type record, which spans bytes 26 to 56; the cut at 6 falls in the version word.
    const struct
    {
        const char* name;
        std::string bytes;
        uint32_t code;
    } cases[] = {
        {"valid", table(8, 0, 2, 1, 0, 1, 0), 0},
        {"header below 8", table(7, 0, 2, 1, 0, 1, 0), KErrorUnknownDataFormat},
        {"version 1", table(8, 1, 2, 1, 0, 1, 0), KErrorUnknownDataFormat},
        {"header longer than the data", table(0xFFFFFFF0, 0, 2, 1, 0, 1, 0), KErrorCorrupt},
        {"turn target above 32 bits", table(8, 0, 2, 0x100000000, 0, 1, 0), KErrorOverflow},
        {"turn target out of range", table(8, 0, 2, 2, 0, 1, 0), KErrorCorrupt},
        {"odd node count", table(8, 0, 1, 0, 0, 1, 0), KErrorCorrupt},
        {"node count beyond the data", table(8, 0, 1ull << 31, 1, 0, 1, 0), KErrorCorrupt},
        {"road type out of range", table(8, 0, 2, 1, 1, 1, 0), KErrorCorrupt},
        {"reverse index out of range", table(8, 0, 2, 1, 0, 1, 1), KErrorCorrupt},
        {"type count beyond the data", table(8, 0, 2, 1, 0, 1u << 30, 0), KErrorCorrupt},
        {"overlong varint", overlong, KErrorCorrupt},
        // Every count is held against the bytes left, so a table cut short fails on the count.
        {"ends inside the road types", table(8, 0, 2, 1, 0, 1, 0).substr(0, 40), KErrorCorrupt},
        {"ends inside the header", table(8, 0, 2, 1, 0, 1, 0).substr(0, 6), KErrorEndOfData},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTurnExpandedCompactGraph graph;
        EXPECT_EQ(ThrownCode([&] { ReadCompact(graph, c.bytes); }), c.code);
        // Two nodes plus the two extra records make 4. After a failed read just the two extra ones
        // are there, so no half-read nodes remain.
        EXPECT_EQ(graph.Nodes().size(), c.code == 0 ? 4u : 2u);
    }
    // A map without the table.
    CTurnExpandedCompactGraph graph;
    // This overload looks the table up in a map database. No table was set on `m_db` in this test,
    // so the code differs from those for damaged data.
    EXPECT_EQ(ThrownCode([&] { graph.Read(m_db, CString("_route")); }), KErrorUnimplemented);
}

} // namespace
