// The contraction-hierarchy builder in memory: the arcs it cuts from roads (nodes, loops,
// distances, one-way rules, heights, forks) and the contraction (how many nodes, bans,
// duplicate shortcuts, levels).
#include "ContourText.h"
#include "HeightTestDataBase.h"
#include "ThrownCode.h"

#include "base/ThreadPool.h"
#include "geometry/Projection.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/ContractionHierarchyBuilder.h"
#include "routing/RouteFlags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

constexpr uint32_t KUnclassifiedRoad = 0x400;

// The "_R" attribute text of one restriction entry.
CString Restriction(uint32_t entry)
{
    CString text;
    // Each unit carries 15 bits above its lowest, which is set so that no unit is a NUL.
    text.SetAttribute("_R",
                      CString(std::u16string{char16_t(entry / 32768 * 2 + 1), char16_t(entry % 32768 * 2 + 1)}));
    return text;
}

// The "_R" attribute text of several restriction entries.
CString Restrictions(std::initializer_list<uint32_t> entries)
{
    std::u16string units;
    for (uint32_t entry : entries)
        units += std::u16string{char16_t(entry / 32768 * 2 + 1), char16_t(entry % 32768 * 2 + 1)};
    CString text;
    text.SetAttribute("_R", CString(units));
    return text;
}

class ContractionHierarchyBuilder : public testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void Reset()
    {
        m_db = std::make_unique<CMemoryMapDataBase>();
        m_db->SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    }
    void AddRoad(const std::string& points, uint32_t roadWord = KUnclassifiedRoad, const CString& attributes = CString())
    {
        uint64_t id = 0;
        m_db->InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline(points), attributes, roadWord, id,
                           false);
    }
    std::unique_ptr<CContractionHierarchyBuilder> Build(const TRouteProfile& profile = TRouteProfile(),
                                                        bool contract = true,
                                                        std::vector<CMapDataBase*> more = {})
    {
        std::vector<CMapDataBase*> databases{m_db.get()};
        databases.insert(databases.end(), more.begin(), more.end());
        m_databases = databases;
        return std::make_unique<CContractionHierarchyBuilder>(11, false, 0, m_databases, m_filter, profile, 7,
                                                              !more.empty(), std::make_shared<CString>("_route"),
                                                              contract);
    }
    // The node at a position.
    static CGraphNode* NodeAt(const CContractionHierarchyBuilder& builder, int32_t x, int32_t y)
    {
        for (const auto& node : builder.Nodes())
            if (node->x == x && node->y == y)
                return node.get();
        ADD_FAILURE() << "no node at " << x << "," << y;
        return nullptr;
    }
    // The standard arc from one position to another.
    static CStandardArc* ArcBetween(const CContractionHierarchyBuilder& builder, TPoint from, TPoint to)
    {
        for (const auto& object : builder.ArcObjects())
        {
            CStandardArc& arc = object->arc;
            if (arc.start_node->x == from.x && arc.start_node->y == from.y && arc.end_node->x == to.x &&
                arc.end_node->y == to.y)
                return &arc;
        }
        ADD_FAILURE() << "no arc from " << from.x << "," << from.y << " to " << to.x << "," << to.y;
        return nullptr;
    }

    std::unique_ptr<CMemoryMapDataBase> m_db;
    std::vector<CMapDataBase*> m_databases;
    Router::TStandardFilter m_filter;
};

TEST_F(ContractionHierarchyBuilder, ArcsComeFromRoadsBetweenNodes)
{
    const struct
    {
        const char* name;
        std::vector<std::string> roads;
        size_t nodes;
        size_t arcs;
        size_t loops;
    } cases[] = {
        {"roads crossing without a shared point", {"0,-100 0,100", "-100,0 100,0"}, 4, 2, 0},
        {"roads sharing a point", {"0,-100 0,0 0,100", "-100,0 0,0 100,0"}, 5, 4, 0},
        {"a road back to its start", {"0,0 100,0 100,100 0,0"}, 1, 1, 1},
        {"two identical consecutive points", {"0,0 100,0 100,0 200,0"}, 3, 2, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        for (const std::string& road : c.roads)
            AddRoad(road);
        const auto builder = Build(TRouteProfile(), false);
        EXPECT_EQ(builder->Nodes().size(), c.nodes);
        ASSERT_EQ(builder->ArcObjects().size(), c.arcs);
        size_t loops = 0;
        for (const auto& object : builder->ArcObjects())
        {
            const CStandardArc& arc = object->arc;
            loops += arc.start_node == arc.end_node;
            EXPECT_GE(arc.distance, 1u);
            EXPECT_EQ(arc.point_count, object->ContourAt(0).PointCount());
            EXPECT_EQ(CString(object->Layer()), "_route");
        }
        EXPECT_EQ(loops, c.loops);
    }
}

TEST_F(ContractionHierarchyBuilder, DistancesRoundHalfAwayFromZeroAndAreAtLeastOne)
{
    EXPECT_EQ(ContractionArcDistance(0.4), 1u);
    EXPECT_EQ(ContractionArcDistance(0), 1u);
    EXPECT_EQ(ContractionArcDistance(1.5), 2u);
    EXPECT_EQ(ContractionArcDistance(2.49), 2u);
    EXPECT_EQ(ContractionArcDistance(1e12), 0xFFFFFFFFu);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ContractionArcDistance(-3), testing::ExitedWithCode(46), "illegal arc distance: -3");
}

TEST_F(ContractionHierarchyBuilder, OneWayRoadsAreTwoWayForProfilesIgnoringThem)
{
    AddRoad("0,0 100,0", KUnclassifiedRoad | KRoadOneWayForward);
    const auto car = Build(TRouteProfile(TRouteProfile::KCar), false);
    ASSERT_EQ(car->ArcObjects().size(), 1u);
    EXPECT_EQ(car->ArcObjects()[0]->arc.route_flags & 0x300, KRouteFlagOneWayForward);
    EXPECT_FALSE(car->CanLeave(car->ArcObjects()[0]->arc, *car->ArcObjects()[0]->arc.end_node));
    const auto walk = Build(TRouteProfile(TRouteProfile::KWalk), false);
    ASSERT_EQ(walk->ArcObjects().size(), 1u);
    EXPECT_EQ(walk->ArcObjects()[0]->arc.route_flags & 0x300, 0u);
    EXPECT_TRUE(walk->CanLeave(walk->ArcObjects()[0]->arc, *walk->ArcObjects()[0]->arc.end_node));
}

TEST_F(ContractionHierarchyBuilder, InteriorPointIsANodeOnlyAtAStrictHeightPeakOrTrough)
{
    // Heights count only when the map itself has the height layer; its arrays may come from
    // another database.
    uint64_t id = 0;
    m_db->InsertObject(KMapObjectPoint, CString("terrain-height-metres"), Galdrimon::Test::MakeOutline("9000,9000"),
                       CString(), 0, id, false);
    AddRoad("0,0 500,0 1000,0 1500,0 2000,0");
    const struct
    {
        std::vector<int16_t> heights;
        size_t nodes;
    } cases[] = {{{0, 100, 0}, 3}, {{100, 0, 100}, 3}, {{0, 50, 100}, 2}, {{0, 0, 0}, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.heights));
        Galdrimon::Test::CHeightDataBase heights(c.heights);
        const auto builder = Build(TRouteProfile(), false, {&heights});
        EXPECT_EQ(builder->Nodes().size(), c.nodes);
        if (c.nodes == 3)
        {
            // 100 m over a kilometre: steeper than 8 per cent, up or down.
            const uint32_t first = (builder->ArcObjects()[0]->arc.route_flags & KRouteFlagGradientMask) >> 5;
            EXPECT_EQ(first, c.heights[1] > 0 ? 3u : 7u);
        }
    }
    // Without gradients asked for, heights make no nodes.
    Galdrimon::Test::CHeightDataBase peak({0, 100, 0});
    m_databases = {m_db.get(), &peak};
    CContractionHierarchyBuilder flat(11, false, 0, m_databases, m_filter, TRouteProfile(), 7, false,
                                      std::make_shared<CString>("_route"), false);
    EXPECT_EQ(flat.Nodes().size(), 2u);
}

TEST_F(ContractionHierarchyBuilder, TwoOfThreeArcsWithin22DegreesAreBranches)
{
    AddRoad("-100,0 0,0");
    AddRoad("0,0 100,10");
    AddRoad("0,0 100,-10");
    const auto builder = Build(TRouteProfile(), false);
    const CStandardArc* left = ArcBetween(*builder, TPoint(0, 0), TPoint(100, 10));
    const CStandardArc* right = ArcBetween(*builder, TPoint(0, 0), TPoint(100, -10));
    const CStandardArc* trunk = ArcBetween(*builder, TPoint(-100, 0), TPoint(0, 0));
    ASSERT_TRUE(left && right && trunk);
    EXPECT_EQ(left->junction_flags & (KJunctionLeftBranch | KJunctionRightBranch), KJunctionLeftBranch);
    EXPECT_EQ(right->junction_flags & (KJunctionLeftBranch | KJunctionRightBranch), KJunctionRightBranch);
    // The trunk ends at the fork: flags at its end node sit one bit higher; it is no branch.
    EXPECT_EQ(trunk->junction_flags & 0xF0, 0);
    EXPECT_NE(trunk->junction_flags & (KJunctionMainRoad << 1), 0);

    // Spread wider than 22.5 degrees, they are no branches.
    Reset();
    AddRoad("-100,0 0,0");
    AddRoad("0,0 100,50");
    AddRoad("0,0 100,-50");
    const auto wide = Build(TRouteProfile(), false);
    for (const auto& object : wide->ArcObjects())
        EXPECT_EQ(object->arc.junction_flags & 0xF0, 0);
}

TEST_F(ContractionHierarchyBuilder, NinetyNinePercentOfTheNodesAreContracted)
{
    const struct
    {
        size_t nodes;
        size_t contracted;
    } cases[] = {{100, 99}, {10, 9}, {1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nodes);
        Reset();
        if (c.nodes == 1)
            AddRoad("0,0 100,0 100,100 0,0");
        for (size_t i = 0; i + 1 < c.nodes; i++)
            AddRoad(std::to_string(i * 100) + ",0 " + std::to_string(i * 100 + 100) + ",0");
        const auto builder = Build();
        ASSERT_EQ(builder->Nodes().size(), c.nodes);
        EXPECT_EQ(builder->ContractedCount(), c.contracted);
        // Each contracted node keeps only its arcs to later nodes.
        for (size_t i = 0; i < builder->Nodes().size(); i++)
        {
            const CGraphNode& node = *builder->Nodes()[i];
            EXPECT_EQ(node.order, int64_t(i));
            EXPECT_EQ(node.level, 0);
            for (const CArc* arc : node.arcs)
            {
                const CGraphNode* other = arc->start_node == &node ? arc->end_node : arc->start_node;
                EXPECT_TRUE(other->order >= int64_t(i) || other->order >= int64_t(c.contracted));
            }
        }
    }
}

// A road u - v - w with a side road at u and at w.
class ContractionHierarchyShortCuts : public ContractionHierarchyBuilder
{
protected:
    std::unique_ptr<CContractionHierarchyBuilder> BuildPath(uint32_t uvEntry, uint32_t vwEntry)
    {
        AddRoad("-100,100 -100,0");
        AddRoad("100,0 100,100");
        AddRoad("-100,0 0,0", KUnclassifiedRoad | (uvEntry ? 0x8 : 0), uvEntry ? Restriction(uvEntry) : CString());
        AddRoad("0,0 100,0", KUnclassifiedRoad | (vwEntry ? 0x8 : 0), vwEntry ? Restriction(vwEntry) : CString());
        return Build(TRouteProfile(TRouteProfile::KCar), false);
    }
    // The shortcuts from a to b.
    static size_t ShortCutsBetween(const CContractionHierarchyBuilder& builder, const CGraphNode* a,
                                   const CGraphNode* b)
    {
        size_t count = 0;
        for (const auto& s : builder.ShortCuts())
            count += s->start_node == a && s->end_node == b;
        return count;
    }
    // The last shortcut made from a to b, or none.
    static const CShortCutArc* ShortCutFrom(const CContractionHierarchyBuilder& builder, const CGraphNode* a,
                                            const CGraphNode* b)
    {
        const CShortCutArc* found = nullptr;
        for (const auto& s : builder.ShortCuts())
            if (s->start_node == a && s->end_node == b)
                found = s.get();
        return found;
    }
};

TEST_F(ContractionHierarchyShortCuts, ABannedTurnGivesNoShortCut)
{
    for (const bool banned : {false, true})
    {
        SCOPED_TRACE(banned ? "banned" : "allowed");
        Reset();
        const uint32_t id = 7;
        const auto builder = banned ? BuildPath(id << 3, id << 3 | 2) : BuildPath(0, 0);
        CGraphNode* u = NodeAt(*builder, -100, 0);
        CGraphNode* v = NodeAt(*builder, 0, 0);
        CGraphNode* w = NodeAt(*builder, 100, 0);
        builder->ContractNode(v, false);
        EXPECT_EQ(ShortCutsBetween(*builder, u, w), banned ? 0u : 1u);
        // Allowed, one two-way shortcut serves both ways; banned from u, the way from w is a
        // shortcut of its own that cannot be travelled back.
        EXPECT_EQ(ShortCutsBetween(*builder, w, u), banned ? 1u : 0u);
        ASSERT_EQ(builder->ShortCuts().size(), 1u);
        EXPECT_EQ(builder->ShortCuts()[0]->route_flags, banned ? KRouteFlagOneWayForward : 0u);
        EXPECT_EQ(v->level, 1);
        EXPECT_EQ(v->order, INT32_MIN);
    }
}

/*
A one-way ring Z (0,0) -> A (100,0) -> E (100,100) -> Z with a road in at Z from the west and
a road out at E to the east. Restriction 7 at Z bans the turn from Z-A onto E-Z (Z-A holds it
as "from", E-Z as "to"). With A contracted, the shortcut Z-A-E carries Z-A's entry, which still
matters at Z; at E the route turns from A-E onto E-Z, which no restriction bans. Contracting E
took the shortcut's entry for a ban at E and made no way round the ring back to Z.
*/
TEST_F(ContractionHierarchyShortCuts, ARestrictionAtAShortCutsStartBansNoTurnAtItsEnd)
{
    const uint32_t id = 7;
    AddRoad("-100,0 0,0");
    AddRoad("100,100 200,100");
    AddRoad("0,0 100,0", KUnclassifiedRoad | KRoadOneWayForward | 0x8, Restriction(id << 3));
    AddRoad("100,0 100,100", KUnclassifiedRoad | KRoadOneWayForward);
    AddRoad("100,100 0,0", KUnclassifiedRoad | KRoadOneWayForward | 0x8, Restriction(id << 3 | 2));
    const auto builder = Build(TRouteProfile(TRouteProfile::KCar), false);
    CGraphNode* z = NodeAt(*builder, 0, 0);
    builder->ContractNode(NodeAt(*builder, 100, 0), false);
    ASSERT_EQ(ShortCutsBetween(*builder, z, NodeAt(*builder, 100, 100)), 1u);
    builder->ContractNode(NodeAt(*builder, 100, 100), false);
    // Round the ring from Z back to Z, and from Z on to the east.
    EXPECT_EQ(ShortCutsBetween(*builder, z, z), 1u);
    EXPECT_EQ(ShortCutsBetween(*builder, z, NodeAt(*builder, 200, 100)), 1u);
}

/*
Restriction 7 bans the turn at V (0,0) from road A, in from the west at U (-100,0), onto road
B, which goes north from V, round and back down to W (100,0). Road C joins V to W directly.
Contracting V makes the shortcut U-V-W along A and C. B's arc holds the "to" entry at both its
ends, so at W too: the shortcut kept A's "from" entry for its far end and banned there the
turn onto B, which is banned at V alone; routes from A to the far side of B took another way.
*/
TEST_F(ContractionHierarchyShortCuts, ARestrictionAtTheContractedNodeBansNoTurnAtTheShortCutsEnd)
{
    const uint32_t id = 7;
    AddRoad("-100,0 0,0", KUnclassifiedRoad | 0x8, Restriction(id << 3));
    AddRoad("0,0 0,100 100,100 100,0", KUnclassifiedRoad | 0x8, Restriction(id << 3 | 2));
    AddRoad("0,0 100,0");
    const auto builder = Build(TRouteProfile(TRouteProfile::KCar), false);
    CGraphNode* u = NodeAt(*builder, -100, 0);
    CGraphNode* w = NodeAt(*builder, 100, 0);
    CArc* fromA = ArcBetween(*builder, TPoint(-100, 0), TPoint(0, 0));
    // B's arc is the longer of the two from V to W.
    CArc* b = nullptr;
    for (CArc* arc : w->arcs)
        if (!b || arc->distance > b->distance)
            b = arc;
    ASSERT_TRUE(fromA && b);
    builder->ContractNode(NodeAt(*builder, 0, 0), false);
    const CShortCutArc* shortCut = ShortCutFrom(*builder, u, w);
    ASSERT_TRUE(shortCut);
    EXPECT_FALSE(builder->TurnBanned(*shortCut, *b));
    // The ban itself still holds.
    EXPECT_TRUE(builder->TurnBanned(*fromA, *b));
}

/*
A road W from the west into Z (0,0) whose only turn there is straight on, east along the one-way
S to A (100,0); back by the one-way R from A to B (0,-100) and the one-way road P, which passes
Z from B north to C (0,100). Restriction 7 bans W onto P at Z, so both pieces of P hold it as
"to" (the whole way is the exit banned), W as "from". Contracting A and B leaves a way round
from Z back to Z (S, R, then P's piece into Z), which a route from W takes to go on north along
P. The loop's list held P's entry as its own, so a turn from W onto the loop was taken for a
turn onto P and banned: the hierarchies went round a dearer block (a named pair of the
cross-check on the Ostankino download, 1.12 times the reference's cost).
*/
TEST_F(ContractionHierarchyShortCuts, ALoopIsJudgedByTheEndItLeavesAndTheEndItReturnsBy)
{
    const uint32_t id = 7;
    AddRoad("-100,0 0,0", KUnclassifiedRoad | KRoadOneWayForward | 0x8, Restriction(id << 3));
    AddRoad("0,0 100,0", KUnclassifiedRoad | KRoadOneWayForward);
    AddRoad("100,0 0,-100", KUnclassifiedRoad | KRoadOneWayForward);
    AddRoad("0,-100 0,0", KUnclassifiedRoad | KRoadOneWayForward | 0x8, Restriction(id << 3 | 2));
    AddRoad("0,0 0,100", KUnclassifiedRoad | KRoadOneWayForward | 0x8, Restriction(id << 3 | 2));
    const auto builder = Build(TRouteProfile(TRouteProfile::KCar), false);
    CGraphNode* z = NodeAt(*builder, 0, 0);
    CArc* w = ArcBetween(*builder, TPoint(-100, 0), TPoint(0, 0));
    CArc* p = ArcBetween(*builder, TPoint(0, 0), TPoint(0, 100));
    ASSERT_TRUE(w && p);
    builder->ContractNode(NodeAt(*builder, 100, 0), false);
    builder->ContractNode(NodeAt(*builder, 0, -100), false);
    const CShortCutArc* loop = ShortCutFrom(*builder, z, z);
    ASSERT_TRUE(loop);
    EXPECT_FALSE(builder->TurnBanned(*w, *loop));
    EXPECT_FALSE(builder->TurnBanned(*loop, *p));
    // The ban itself still holds.
    EXPECT_TRUE(builder->TurnBanned(*w, *p));
}

/*
A witness that a route cannot take where the way on leaves it. U (0,0) - V (500,400) - W (1000,0)
is the one-way road B, with a road in at U from the west. The one-way road Z leads from U to
P (0,-100), the one-way road S from P
east to K (1000,-100), the two-way road Q from K north to W, and the one-way road E from K on
east; restriction 7 bans the turn from S onto E at K. With P and K contracted, the shortcut U - W
by Z, S and Q is cheaper than B, but a route that goes on from W south along Q to E at K must
come by B: the way by S may not turn onto E. Contracting V took that shortcut for a witness
and made no way along B; then, judged a witness no more, the way along B was dropped beside the
cheaper shortcut between the same nodes, which reaches W by another road.
*/
TEST_F(ContractionHierarchyShortCuts, AWitnessThatCannotTurnWhereTheWayOnLeavesItKeepsTheWay)
{
    const uint32_t id = 7;
    AddRoad("-100,0 0,0");
    AddRoad("0,0 500,400", KUnclassifiedRoad | KRoadOneWayForward);
    AddRoad("500,400 1000,0", KUnclassifiedRoad | KRoadOneWayForward);
    AddRoad("0,0 0,-100", KUnclassifiedRoad | KRoadOneWayForward);
    AddRoad("0,-100 1000,-100", KUnclassifiedRoad | KRoadOneWayForward | 0x8, Restriction(id << 3));
    AddRoad("1000,-100 1000,0");
    AddRoad("1000,-100 1100,-100", KUnclassifiedRoad | KRoadOneWayForward | 0x8, Restriction(id << 3 | 2));
    const auto builder = Build(TRouteProfile(TRouteProfile::KCar), false);
    CGraphNode* u = NodeAt(*builder, 0, 0);
    CGraphNode* w = NodeAt(*builder, 1000, 0);
    CArc* alongB = ArcBetween(*builder, TPoint(500, 400), TPoint(1000, 0));
    ASSERT_TRUE(u && w && alongB);
    builder->ContractNode(NodeAt(*builder, 0, -100), false);
    builder->ContractNode(NodeAt(*builder, 1000, -100), false);
    ASSERT_EQ(ShortCutsBetween(*builder, u, w), 1u);
    builder->ContractNode(NodeAt(*builder, 500, 400), false);
    size_t alongBToW = 0;
    for (const auto& s : builder->ShortCuts())
        alongBToW += s->start_node == u && s->end_node == w && s->second_arc == alongB && !s->removed;
    EXPECT_EQ(alongBToW, 1u);
    // The cheaper shortcut stays beside it.
    EXPECT_EQ(ShortCutsBetween(*builder, u, w), 2u);
}

/*
The same at the witness's start. U (0,0) - V (500,400) - W (1000,0) is the one-way road B, with
a road on at W to the east and one at U to the west. The two-way road Q leads from U south to
K (0,-100), the one-way road S from K east to P (1000,-100) and the one-way road Z from P north
to W; the one-way road E comes into K from the west, and restriction 7 bans the turn from E onto
S. The way U - W by Q, S and Z is cheaper than B, but a route that came along E and up Q to U
can neither turn back down Q nor have turned onto S at K: it must go on by B. Contracting V
took the way by Q for a witness and made no way along B; kept, the way along B was then dropped
beside the cheaper shortcut by Q that contracting K made between the same nodes, though it
leaves U by another road. It is set aside from the rest of the contraction, and contracting U
carries it on for a route that comes along E.
*/
TEST_F(ContractionHierarchyShortCuts, AWitnessThatARouteCannotHaveComeByKeepsTheWay)
{
    const uint32_t id = 7;
    for (const bool ban : {true, false})
    {
        SCOPED_TRACE(ban ? "E may not turn onto S" : "no ban");
        Reset();
        AddRoad("-100,0 0,0");
        AddRoad("0,0 500,400", KUnclassifiedRoad | KRoadOneWayForward);
        AddRoad("500,400 1000,0", KUnclassifiedRoad | KRoadOneWayForward);
        AddRoad("1000,0 1100,0");
        AddRoad("0,0 0,-100");
        AddRoad("0,-100 1000,-100", KUnclassifiedRoad | KRoadOneWayForward | (ban ? 0x8 : 0),
                ban ? Restriction(id << 3 | 2) : CString());
        AddRoad("1000,-100 1000,0", KUnclassifiedRoad | KRoadOneWayForward);
        AddRoad("-100,-100 0,-100", KUnclassifiedRoad | KRoadOneWayForward | (ban ? 0x8 : 0),
                ban ? Restriction(id << 3) : CString());
        const auto builder = Build(TRouteProfile(TRouteProfile::KCar), false);
        CGraphNode* u = NodeAt(*builder, 0, 0);
        CGraphNode* w = NodeAt(*builder, 1000, 0);
        CArc* alongB = ArcBetween(*builder, TPoint(0, 0), TPoint(500, 400));
        ASSERT_TRUE(u && w && alongB);
        builder->ContractNode(NodeAt(*builder, 500, 400), false);
        builder->ContractNode(NodeAt(*builder, 1000, -100), false);
        builder->ContractNode(NodeAt(*builder, 0, -100), false);
        size_t alongBToW = 0;
        for (const auto& s : builder->ShortCuts())
            alongBToW += s->start_node == u && s->end_node == w && s->first_arc == alongB && !s->removed;
        EXPECT_EQ(alongBToW, ban ? 1u : 0u);
        // The cheaper shortcut by Q stays beside it.
        EXPECT_EQ(ShortCutsBetween(*builder, u, w), ban ? 2u : 1u);
        // Contracting U carries the way along B on for a route that comes along E.
        CGraphNode* e = NodeAt(*builder, -100, -100);
        builder->ContractNode(u, false);
        size_t fromEAlongB = 0;
        for (const auto& s : builder->ShortCuts())
            fromEAlongB += s->start_node == e && s->end_node == w && s->second_arc->IsShortCut() &&
                           static_cast<const CShortCutArc*>(s->second_arc)->first_arc == alongB;
        EXPECT_EQ(fromEAlongB, ban ? 1u : 0u);
    }
}

/*
A witness whose restriction list keeps it from standing for the way, a little cheaper than the
way and leaving its start by another road. From U (0,0) the road A leads east through P to E
(900,0), the road B a little longer through V (450,-100) to E, and the road F on from E to X
(1000,0), where restriction 7 bans the turn onto F from the one-way road N coming down from the
north. Contracting P and E makes the shortcut U - X along A and F; contracting V, that shortcut
is the witness of the way along B, refused for F's entry, which a's list lacks. The way's
shortcut was then dropped beside it as dearer, though a route that comes to U along A (round a
ring beyond U, say) cannot turn back onto it: both stay, each leaving U by its own road, the
way along B set aside.
*/
TEST_F(ContractionHierarchyShortCuts, AWayWhoseWitnessIsRefusedStaysBesideItByItsOwnRoad)
{
    const uint32_t id = 7;
    AddRoad("-100,0 0,0");
    AddRoad("0,0 450,0");
    AddRoad("450,0 900,0");
    AddRoad("0,0 450,-100");
    AddRoad("450,-100 900,0");
    AddRoad("900,0 1000,0", KUnclassifiedRoad | 0x8, Restriction(id << 3 | 2));
    AddRoad("1000,100 1000,0", KUnclassifiedRoad | KRoadOneWayForward | 0x8, Restriction(id << 3));
    AddRoad("1000,0 1100,0");
    const auto builder = Build(TRouteProfile(TRouteProfile::KCar), false);
    CGraphNode* u = NodeAt(*builder, 0, 0);
    CGraphNode* x = NodeAt(*builder, 1000, 0);
    ASSERT_TRUE(u && x);
    builder->ContractNode(NodeAt(*builder, 450, 0), false);
    builder->ContractNode(NodeAt(*builder, 900, 0), false);
    ASSERT_EQ(ShortCutsBetween(*builder, u, x), 1u);
    const CArc* alongB = ArcBetween(*builder, TPoint(0, 0), TPoint(450, -100));
    builder->ContractNode(NodeAt(*builder, 450, -100), false);
    size_t byA = 0, byB = 0;
    for (const auto& s : builder->ShortCuts())
        if (s->start_node == u && s->end_node == x && !s->removed)
            (s->first_arc == alongB ? byB : byA)++;
    EXPECT_EQ(byA, 1u);
    EXPECT_EQ(byB, 1u);
}

TEST_F(ContractionHierarchyShortCuts, ADearerDuplicateIsDropped)
{
    const auto builder = BuildPath(0, 0);
    CGraphNode* v = NodeAt(*builder, 0, 0);
    CArc* a1 = ArcBetween(*builder, TPoint(-100, 0), TPoint(0, 0));
    CArc* a2 = ArcBetween(*builder, TPoint(0, 0), TPoint(100, 0));
    ASSERT_TRUE(a1 && a2);
    builder->AddShortCut(builder->MakeShortCut(a1, a2, 500));
    ASSERT_EQ(builder->ShortCuts().size(), 1u);
    // Dearer: dropped, the first stays as it is.
    builder->AddShortCut(builder->MakeShortCut(a1, a2, 501));
    ASSERT_EQ(builder->ShortCuts().size(), 1u);
    EXPECT_EQ(builder->ShortCuts()[0]->cost, 500u);
    EXPECT_EQ(builder->ShortCuts()[0]->removed, 0);
    // Cheaper: added, and the first leaves the graph still being contracted, keeping its cost.
    builder->AddShortCut(builder->MakeShortCut(a1, a2, 400));
    ASSERT_EQ(builder->ShortCuts().size(), 2u);
    EXPECT_EQ(builder->ShortCuts()[0]->removed, 1);
    EXPECT_EQ(builder->ShortCuts()[0]->cost, 500u);
    const CShortCutArc& s = *builder->ShortCuts()[1];
    EXPECT_EQ(s.distance, a1->distance + a2->distance);
    EXPECT_EQ(s.route_flags, 0u);
    EXPECT_EQ(s.first_arc, a1);
    EXPECT_EQ(s.second_arc, a2);
    (void)v;
}

TEST_F(ContractionHierarchyShortCuts, LevelIsOneMoreThanTheHighestNeighbour)
{
    const auto builder = BuildPath(0, 0);
    CGraphNode* u = NodeAt(*builder, -100, 0);
    CGraphNode* v = NodeAt(*builder, 0, 0);
    CGraphNode* w = NodeAt(*builder, 100, 0);
    CGraphNode* uSide = NodeAt(*builder, -100, 100);
    builder->ContractNode(uSide, false);
    builder->ContractNode(u, false);
    EXPECT_EQ(u->level, 2);
    builder->ContractNode(w, false);
    EXPECT_EQ(w->level, 1);
    // Every neighbour of v is contracted: 1 + the highest of their levels.
    builder->ContractNode(v, false);
    EXPECT_EQ(v->level, 3);
}

// A square u(0,0) v(100,0) w(100,100) x(0,100) with a spur from x to y(-100,100); every side
// is 100 m. Routes are shortest, so turns cost nothing. Contracting v, the search from u
// settles x before v and queues y before w, both at 200 m, the cost of u - v - w: it stops at
// y with w queued by way of x at the same cost, which is a witness all the same; likewise from
// w. No shortcut is needed.
TEST_F(ContractionHierarchyShortCuts, APathStillQueuedWhenTheSearchStopsIsAWitness)
{
    AddRoad("0,0 0,100");
    AddRoad("0,100 -100,100");
    AddRoad("0,100 100,100");
    AddRoad("0,0 100,0");
    AddRoad("100,0 100,100");
    TRouteProfile profile(TRouteProfile::KCar);
    profile.shortest = true;
    const auto builder = Build(profile, false);
    ASSERT_EQ(builder->Nodes().size(), 5u);
    ASSERT_EQ(ArcBetween(*builder, TPoint(0, 0), TPoint(100, 0))->distance, 100u);
    ASSERT_EQ(ArcBetween(*builder, TPoint(0, 100), TPoint(100, 100))->distance, 100u);
    builder->ContractNode(NodeAt(*builder, 100, 0), false);
    EXPECT_EQ(builder->ShortCuts().size(), 0u);
}

/*
A witness search from u(0,0), with twenty short spurs, to w(1000,0): along a straight road, or
along a bent one (about 1,900 m) beside a way over m(500,0). Without restriction lists a target
is done once it is reached within its limit, as a cheaper path found later changes no witness:
the search ends there, with the spurs still queued where w is reached first, and after settling
m (and the spurs, which are cheaper) but not w where the bent road reaches it first beyond its
limit.
*/
TEST_F(ContractionHierarchyShortCuts, ATargetReachedWithinItsLimitEndsTheSearch)
{
    const struct
    {
        const char* name;
        bool bent;
        uint32_t settled;
    } cases[] = {
        {"reached within its limit from the start", false, 1},
        {"reached beyond its limit first", true, 22},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        for (int k = 0; k < 20; k++)
            AddRoad("0,0 -10," + std::to_string(k - 10));
        AddRoad(c.bent ? "0,0 500,800 1000,0" : "0,0 1000,0");
        if (c.bent)
        {
            AddRoad("0,0 500,0");
            AddRoad("500,0 1000,0");
        }
        const auto builder = Build(TRouteProfile(TRouteProfile::KCar), false);
        CGraphNode* u = NodeAt(*builder, 0, 0);
        const CGraphNode* w = NodeAt(*builder, 1000, 0);
        ASSERT_TRUE(u && w);
        const uint32_t limit = c.bent ? ArcBetween(*builder, TPoint(0, 0), TPoint(500, 0))->cost +
                                            ArcBetween(*builder, TPoint(500, 0), TPoint(1000, 0))->cost
                                      : 1u << 30;
        CWitnessSearch search(*builder);
        search.Resize(builder->Nodes().size());
        search.Search(u, 500, {{w->id, limit}});
        ASSERT_TRUE(search.Reached(w->id));
        EXPECT_EQ(search.Cost(w->id), c.bent ? limit : ArcBetween(*builder, TPoint(0, 0), TPoint(1000, 0))->cost);
        EXPECT_EQ(search.SettledCount(), c.settled);
    }
}

/*
A fan of 1,000 ways from u(0,0) over a leaf (x,1000) each to w(0,2000), beside the way u - v - w
over v(-300,1000), which is dearer than the fan's cheapest ways (the leaves nearest the middle)
and cheaper than most. The search from u queues the leaves in the order of their roads; it
settles at most 500 nodes and must take the cheapest first to find a witness. In the order of
falling costs every leaf queued goes before all those queued already, and the search's queue
turns into a heap on the way: the witness is the same either way.
*/
TEST_F(ContractionHierarchyShortCuts, TheSearchTakesTheCheapestFirstHoweverTheQueueIsKept)
{
    for (const bool falling : {true, false})
    {
        SCOPED_TRACE(falling ? "leaves queued in the order of falling costs" : "in the order of rising costs");
        Reset();
        for (int k = 0; k < 1000; k++)
        {
            const int x = 100 + 2 * (falling ? 999 - k : k);
            AddRoad("0,0 " + std::to_string(x) + ",1000");
            AddRoad(std::to_string(x) + ",1000 0,2000");
        }
        AddRoad("0,0 -300,1000");
        AddRoad("-300,1000 0,2000");
        TRouteProfile profile(TRouteProfile::KCar);
        profile.shortest = true;
        const auto builder = Build(profile, false);
        builder->ContractNode(NodeAt(*builder, -300, 1000), false);
        EXPECT_EQ(builder->ShortCuts().size(), 0u);
    }
}

/*
Contracting v of the detour u(0,0) - v(100,100) - w(200,0), beside the straight way u - x(100,0)
- w, with a road into u from z(-100,0) and one out of w to y(300,0). The straight way is a
witness for the detour only where it turns as freely: a ban from z - u into u - x, or from
x - w into w - y, leaves the detour the only way for a route that comes from z or goes on to
y, which needs the shortcut u - w (a witness search that set such a path against the detour
left it out, and the hierarchy's routes went round).
*/
TEST_F(ContractionHierarchyShortCuts, AWitnessThatTurnsLessFreelyIsNoWitness)
{
    const uint32_t from = 7 << 3, to = 7 << 3 | 2;
    const struct
    {
        const char* what;
        uint32_t zu, ux, xw, wy;
        bool shortcut;
    } cases[] = {
        {"no ban", 0, 0, 0, 0, false},
        {"a ban into the witness's first arc", from, to, 0, 0, true},
        {"a ban out of the witness's last arc", 0, 0, from, to, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Reset();
        const auto road = [&](const char* points, uint32_t entry)
        { AddRoad(points, KUnclassifiedRoad | (entry ? 0x8 : 0), entry ? Restriction(entry) : CString()); };
        road("-100,0 0,0", c.zu);
        road("0,0 100,0", c.ux);
        road("100,0 200,0", c.xw);
        road("200,0 300,0", c.wy);
        road("0,0 100,100", 0);
        road("100,100 200,0", 0);
        TRouteProfile profile(TRouteProfile::KCar);
        profile.shortest = true;
        const auto builder = Build(profile, false);
        CGraphNode* u = NodeAt(*builder, 0, 0);
        CGraphNode* w = NodeAt(*builder, 200, 0);
        builder->ContractNode(NodeAt(*builder, 100, 100), false);
        EXPECT_EQ(ShortCutsBetween(*builder, u, w) + ShortCutsBetween(*builder, w, u) > 0, c.shortcut);
    }
}

/*
A ring B (100,0) - X (200,100) - C (300,0) - B next to a junction A (0,0), where the one-way
road in from the west may not turn onto the road south. A car barred from that turn drives on
to B, round the ring and back to A, then south. Contracting X, the road B - C is cheaper than
the way round by X but cannot stand for it: it reaches one end along the very road such a car
leaves that end by, and no route turns back along the road it came by. The ban lies at
neither end of the way: no shortcut was kept either way round, and on a map the hierarchy
turned round by a longer way or found none (Ostankino, a ring of two streets one road beyond
such a junction).
*/
TEST_F(ContractionHierarchyShortCuts, AWitnessEndingAlongTheRoadARouteTurnsRoundByNearABanIsNoWitness)
{
    const uint32_t id = 7;
    for (const bool ban : {true, false})
    {
        SCOPED_TRACE(ban ? "a ban at A" : "no ban in the map");
        Reset();
        AddRoad("-100,0 0,0", KUnclassifiedRoad | KRoadOneWayForward | (ban ? 0x8 : 0),
                ban ? Restriction(id << 3) : CString());
        AddRoad("0,0 0,-100", KUnclassifiedRoad | (ban ? 0x8 : 0), ban ? Restriction(id << 3 | 2) : CString());
        AddRoad("0,0 100,0");
        AddRoad("100,0 300,0");
        AddRoad("100,0 200,100");
        AddRoad("200,100 300,0");
        AddRoad("300,0 400,0");
        const auto builder = Build(TRouteProfile(TRouteProfile::KCar), false);
        builder->ContractNode(NodeAt(*builder, 200, 100), false);
        CGraphNode* b = NodeAt(*builder, 100, 0);
        CGraphNode* c = NodeAt(*builder, 300, 0);
        EXPECT_EQ(ShortCutsBetween(*builder, b, c) + ShortCutsBetween(*builder, c, b), ban ? 1u : 0u);
    }
}

/*
A one-way road into J (0,0) whose only way on is straight on east (restriction 7 bans the turn
onto the road south), along a road through a node of two roads at (1000,0) to W (2000,0) and a
ring of two roads beyond it. A car barred from the turn south goes out to the ring and back:
J gets that way round as a loop before contraction, leaving and coming back along the road
east. Contracting J, the way from (1000,0) that turns back at J went round that loop: onto it
along the road it came by and off it along that road again, a way from (1000,0) back to itself
that no car may drive.
*/
TEST_F(ContractionHierarchyShortCuts, AWayThroughAJunctionTurnsBackOntoNoWayRoundThere)
{
    const uint32_t id = 7;
    AddRoad("-1000,0 0,0", KUnclassifiedRoad | KRoadOneWayForward | 0x8, Restriction(id << 3));
    AddRoad("0,0 0,-1000", KUnclassifiedRoad | 0x8, Restriction(id << 3 | 2));
    AddRoad("0,0 1000,0");
    AddRoad("1000,0 2000,0");
    AddRoad("2000,0 3000,1000");
    AddRoad("3000,1000 4000,0");
    AddRoad("2000,0 3000,-1000");
    AddRoad("3000,-1000 4000,0");
    const auto builder = Build(TRouteProfile(TRouteProfile::KCar), false);
    CGraphNode* j = NodeAt(*builder, 0, 0);
    CGraphNode* b = NodeAt(*builder, 1000, 0);
    ASSERT_EQ(ShortCutsBetween(*builder, j, j), 1u);
    builder->ContractNode(j, false);
    EXPECT_EQ(ShortCutsBetween(*builder, b, b), 0u);
}

/*
A road through a junction at (100,0) that is both the "from" and the "to" road of a restriction
(a U-turn ban). Its entries came with every arc cut from it, so that going straight on along
the road at the junction was banned, and the hierarchy's routes went round. The restriction
counts at a junction only where another road there holds it too, as the other routers judge
it: then the side road's entry makes the ban hold.
*/
TEST_F(ContractionHierarchyBuilder, ARestrictionFromARoadOntoItselfBansNoWayAlongIt)
{
    const uint32_t id = 9;
    const struct
    {
        const char* what;
        uint32_t side;
        bool banned;
    } cases[] = {
        {"no other road holds it", 0, false},
        {"the side road holds it", id << 3 | 2, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Reset();
        AddRoad("0,0 100,0 200,0", KUnclassifiedRoad | 0x8, Restrictions({id << 3, id << 3 | 2}));
        AddRoad("100,0 100,100", KUnclassifiedRoad | (c.side ? 0x8 : 0), c.side ? Restriction(c.side) : CString());
        const auto builder = Build(TRouteProfile(TRouteProfile::KCar), false);
        const CStandardArc* west = ArcBetween(*builder, TPoint(0, 0), TPoint(100, 0));
        const CStandardArc* east = ArcBetween(*builder, TPoint(100, 0), TPoint(200, 0));
        ASSERT_TRUE(west && east);
        EXPECT_EQ(builder->TurnBanned(*west, *east), c.banned);
        EXPECT_EQ(builder->TurnBanned(*east, *west), c.banned);
    }
}

TEST_F(ContractionHierarchyBuilder, NoRoutablePointsThrowsNotFound)
{
    uint64_t id = 0;
    m_db->InsertObject(KMapObjectPoint, CString("amenity/minor"), Galdrimon::Test::MakeOutline("0,0"), CString(), 0, id, false);
    EXPECT_EQ(Galdrimon::Test::ThrownCode([&] { Build(); }), 6u);
}

TEST_F(ContractionHierarchyBuilder, SameHierarchyOnOneThreadAndOnMany)
{
    // A street grid of uneven blocks, large enough that the cutting of arcs and the
    // contraction share their work out among threads: with banned turns, and without, where
    // the first levels are contracted region by region.
    const auto addGrid = [&](bool banned) {
        const int n = 48;
        const auto at = [](int i) { return std::to_string(i * 100 + (i * 37) % 60); };
        for (int i = 0; i < n; i++)
        {
            std::string row, column;
            for (int j = 0; j < n; j++)
            {
                row += at(j) + "," + at(i) + " ";
                column += at(i) + "," + at(j) + " ";
            }
            if (banned && (i == 5 || i == 40))
            {
                const uint32_t id = 7 + i;
                AddRoad(row, KUnclassifiedRoad | 0x8, Restriction(id << 3));
                AddRoad(column, KUnclassifiedRoad | 0x8, Restriction(id << 3 | 2));
            }
            else
            {
                AddRoad(row);
                AddRoad(column);
            }
        }
    };
    // What the table is made of: the nodes in their order with their arcs, and the shortcuts.
    const auto describe = [](const CContractionHierarchyBuilder& builder) {
        const auto place = [](const CGraphNode* node) {
            return std::to_string(node->x) + "," + std::to_string(node->y);
        };
        std::vector<std::string> lines;
        for (const auto& node : builder.Nodes())
        {
            std::string line = place(node.get()) + " level " + std::to_string(node->level) + ":";
            for (const CArc* arc : node->arcs)
                line += " " + place(arc->start_node) + ">" + place(arc->end_node) + "/" + std::to_string(arc->cost) +
                        "/" + std::to_string(arc->route_flags) + "/" + std::to_string(arc->restriction_list);
            lines.push_back(line);
        }
        for (const auto& s : builder.ShortCuts())
            lines.push_back(place(s->start_node) + ">" + place(s->end_node) + " " + std::to_string(s->cost) + " " +
                            std::to_string(s->restriction_list) + " " + std::to_string(s->route_flags));
        return lines;
    };
    for (const bool banned : {true, false})
    {
        SCOPED_TRACE(banned ? "banned turns" : "no banned turns");
        std::vector<std::string> tables[3];
        const uint32_t threadCounts[] = {1, 3, 8};
        for (size_t t = 0; t < 3; t++)
        {
            CThreadPool::Shared().SetSize(threadCounts[t]);
            Reset();
            addGrid(banned);
            // Ties among equal weights go by a random order, the same in every build.
            std::srand(1);
            const auto builder = Build(TRouteProfile(TRouteProfile::KCar));
            EXPECT_EQ(builder->RegionalCount() > 0, !banned);
            tables[t] = describe(*builder);
        }
        CThreadPool::Shared().SetSize(0);
        ASSERT_GT(tables[0].size(), 48u * 48u);
        EXPECT_EQ(tables[1], tables[0]);
        EXPECT_EQ(tables[2], tables[0]);
    }
}

TEST(ContractionHierarchyLayerNames, ProfileZeroHasRouteThenNumbers)
{
    EXPECT_EQ(ContractionHierarchyLayerName(0), "_route");
    EXPECT_EQ(ContractionHierarchyLayerName(1), "_route1");
    EXPECT_EQ(ContractionHierarchyLayerName(2), "_route2");
}

} // namespace
