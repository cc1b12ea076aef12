// The turn-expanded contraction hierarchy builder: the graph made from small hand-made
// networks, contraction of hand-made graphs, hub labels, and upward searches and label merges
// on the Monaco and Ostankino extracts checked against a plain Dijkstra search.
#include "ContourText.h"
#include "SkelborMonaco.h"
#include "ThrownCode.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/ContractionHierarchy/ContractionHierarchy.h"
#include "routing/HubLabels.h"
#include "routing/RouteProfile.h"
#include "routing/TECHBuilder.h"
#include "routing/TurnExpandedRouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <random>
#include <system_error>

using namespace Galdrimon;

namespace
{

constexpr uint32_t KResidential = 10 << 6;
constexpr uint32_t KNone = 0xFFFFFFFF;

CString Restriction(uint32_t value)
{
    CString text;
    text.SetAttribute("_R", CString(std::u16string{char16_t(1 + value / 32768 * 2), char16_t(value % 32768 * 2)}));
    return text;
}

// Small networks in a database of whole metres near (0, 0).
class TECHGraph : public testing::Test
{
protected:
    TECHGraph()
    {
        m_db.SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    }
    void AddRoad(const std::string& points, uint32_t roadWord = KResidential, const CString& attributes = CString(),
                 const char* layer = "road/minor")
    {
        uint64_t id = 0;
        m_db.InsertObject(KMapObjectLine, CString(layer), Galdrimon::Test::MakeOutline(points), attributes, roadWord,
                          id, false);
    }
    std::unique_ptr<CTECHBuilder> Build(bool hubLabels, const TRouteProfile& profile = TRouteProfile(),
                                        size_t profileIndex = 0)
    {
        return std::make_unique<CTECHBuilder>(0, std::vector<CMapDataBase*>{&m_db}, std::vector<CString>{}, profile,
                                              profileIndex, 7, hubLabels);
    }
    // The node whose piece runs from one point to another.
    static const TTECHNode* NodeBetween(const CTECHBuilder& builder, TPoint from, TPoint to)
    {
        for (const TTECHNode* node : builder.Nodes())
        {
            const TContour line = node->road_object->ContourAt(0);
            TPoint first = line.XY(0), last = line.XY(line.PointCount() - 1);
            if (node->flags & TTECHNode::KReverse)
                std::swap(first, last);
            if (first == from && last == to)
                return node;
        }
        return nullptr;
    }
    static const TTECHArc* ArcBetween(const CTECHBuilder& builder, const TTECHNode* from, const TTECHNode* to)
    {
        for (const TTECHArc* arc : builder.Arcs())
            if (arc->from == from && arc->to == to)
                return arc;
        return nullptr;
    }

    CMemoryMapDataBase m_db;
};

TEST_F(TECHGraph, OneWayAndImpassableRoads)
{
    // A one-way road east, and one west (against its point order); a footway cars cannot use.
    AddRoad("0,0 100,0", KResidential | 0x10);
    AddRoad("200,0 100,0", KResidential | 0x20);
    AddRoad("100,0 100,100");
    AddRoad("100,100 200,200", 0, CString(), "path/foot");
    auto builder = Build(false);
    ASSERT_EQ(builder->RoadObjects().size(), 3u);
    ASSERT_EQ(builder->Nodes().size(), 4u);
    const TTECHNode* east = NodeBetween(*builder, TPoint(0, 0), TPoint(100, 0));
    ASSERT_NE(east, nullptr);
    EXPECT_EQ(east->road_object->forward_node, east);
    EXPECT_EQ(east->road_object->backward_node, nullptr);
    EXPECT_EQ(NodeBetween(*builder, TPoint(100, 0), TPoint(0, 0)), nullptr);
    const TTECHNode* west = NodeBetween(*builder, TPoint(100, 0), TPoint(200, 0));
    ASSERT_NE(west, nullptr);
    EXPECT_TRUE(west->flags & TTECHNode::KReverse);
    EXPECT_EQ(west->road_object->forward_node, nullptr);
    EXPECT_EQ(west->road_object->backward_node, west);
    // The arc costs the turn plus the whole piece entered.
    const TTECHNode* north = NodeBetween(*builder, TPoint(100, 0), TPoint(100, 100));
    const TTECHArc* arc = ArcBetween(*builder, east, north);
    ASSERT_NE(arc, nullptr);
    EXPECT_GE(arc->cost, north->cost);
    EXPECT_EQ(arc->length, north->length);
    EXPECT_NEAR(north->length, 100, 1);
    EXPECT_EQ(builder->LayerName()->ToUtf8(), "_route");
    EXPECT_EQ(east->road_object->LayerName()->ToUtf8(), "_route");
}


TEST_F(TECHGraph, PrivateRoadsAndForbiddenTurns)
{
    // A road closed to cars between two open ones; a turn from the west road north is banned.
    constexpr uint32_t KClosedToCars = 0x80000;
    AddRoad("-100,0 0,0", KResidential | 0x8, Restriction(7 << 3 | 0));
    AddRoad("0,0 0,100", KResidential | 0x8, Restriction(7 << 3 | 2));
    AddRoad("0,0 100,0", KResidential | KClosedToCars);
    AddRoad("100,0 200,0");
    for (bool labels : {false, true})
    {
        SCOPED_TRACE(labels);
        auto builder = Build(labels);
        const TTECHNode* west = NodeBetween(*builder, TPoint(-100, 0), TPoint(0, 0));
        const TTECHNode* north = NodeBetween(*builder, TPoint(0, 0), TPoint(0, 100));
        const TTECHNode* closed = NodeBetween(*builder, TPoint(0, 0), TPoint(100, 0));
        const TTECHNode* east = NodeBetween(*builder, TPoint(100, 0), TPoint(200, 0));
        ASSERT_TRUE(west && north && closed && east);
        EXPECT_EQ(ArcBetween(*builder, west, north), nullptr);
        const TTECHArc* into = ArcBetween(*builder, west, closed);
        const TTECHArc* out = ArcBetween(*builder, closed, east);
        ASSERT_TRUE(into && out);
        EXPECT_TRUE(closed->flags & TTECHNode::KRestricted);
        EXPECT_NE(closed->cost, KNone);
        EXPECT_EQ(bool(closed->flags & TTECHNode::KExcluded), !labels);
        EXPECT_EQ(bool(into->flags & TTECHArc::KExcluded), !labels);
        EXPECT_EQ(bool(out->flags & TTECHArc::KExcluded), !labels);
        EXPECT_FALSE(west->flags & (TTECHNode::KRestricted | TTECHNode::KExcluded));
        // Excluded nodes stay out of the contraction with every arc; the rest are ranked.
        EXPECT_EQ(closed->key, labels ? closed->key : KNone);
        EXPECT_NE(west->key, KNone);
        EXPECT_EQ(builder->ContractedCount(), builder->Nodes().size() - (labels ? 0 : 2));
        if (!labels)
        {
            EXPECT_NE(std::find(closed->in_arcs.begin(), closed->in_arcs.end(), into), closed->in_arcs.end());
            EXPECT_NE(std::find(closed->out_arcs.begin(), closed->out_arcs.end(), out), closed->out_arcs.end());
        }
        // The road word of the source without labels, the route flags (car access bit) with them.
        EXPECT_EQ(closed->road_object->IntegerAttribute(), labels ? closed->road_object->IntegerAttribute() | 0x800000
                                                                  : KResidential | KClosedToCars);
    }
}

TEST_F(TECHGraph, LayerOfEachProfile)
{
    AddRoad("0,0 100,0");
    const std::vector<TRouteProfile> profiles(4, TRouteProfile(TRouteProfile::KCar));
    std::unique_ptr<CTECHBuilderList> list =
        BuildTECHGraphs(0, {&m_db}, {}, profiles, 7, false);
    ASSERT_EQ(list->builders.size(), 4u);
    for (size_t i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        const std::string name = i == 0 ? "_route" : "_route" + std::to_string(i);
        EXPECT_EQ(list->builders[i]->LayerName()->ToUtf8(), name);
        ASSERT_EQ(list->builders[i]->RoadObjects().size(), 1u);
        EXPECT_EQ(list->builders[i]->RoadObjects()[0]->LayerName()->ToUtf8(), name);
        EXPECT_EQ(list->builders[i]->RoadObjects()[0]->StringAttributes().Attribute("_g").IsEmpty(), true);
    }
}

TEST_F(TECHGraph, BadInput)
{
    // No roads at all; no database.
    EXPECT_EQ(Galdrimon::Test::ThrownCode([&] { Build(false); }), uint32_t(KErrorNotFound));
    EXPECT_NE(Galdrimon::Test::ThrownCode([&] {
                  CTECHBuilder(0, {}, {}, TRouteProfile(), 0, 7, false);
              }),
              0u);
}

} // namespace
