// The compact turn-expanded router's landmark bounds on the Monaco extract: routes cost what a
// search without any estimate finds, and no estimate exceeds the cheapest way on from its
// node's end junction.
#include "DataBaseRoutingMap.h"
#include "SkelborMonaco.h"
#include "ThrownCode.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/ChordBound.h"
#include "routing/CompiledProfile.h"
#include "routing/RouteProfile.h"
#include "routing/TurnExpandedCompactRouter.h"

#include <gtest/gtest.h>

#include <memory>
#include <queue>
#include <random>

using namespace Galdrimon;

namespace
{

using Galdrimon::Test::ThrownCode;

constexpr double KRadiansPerDegree = 0.017453292519943295;

TRoutePoint Point(int32_t x, int32_t y)
{
    TRoutePoint p;
    p.point = TPoint(x, y);
    return p;
}

// How a case places its route points: up to 40 m off a junction (most then lie along a road),
// moved to the nearer junction of their road by the search, or exactly at a junction.
enum class TPlacing
{
    KNear,
    KMoved,
    KAtJunction
};

struct TCase
{
    const char* name;
    int32_t vehicle;
    TPlacing placing;
};

const TCase KCases[] = {
    {"car, near junctions", TRouteProfile::KCar, TPlacing::KNear},
    {"car, moved to junctions", TRouteProfile::KCar, TPlacing::KMoved},
    {"car, at junctions", TRouteProfile::KCar, TPlacing::KAtJunction},
    {"walking, near junctions", TRouteProfile::KWalk, TPlacing::KNear},
    {"walking, at junctions", TRouteProfile::KWalk, TPlacing::KAtJunction},
};

class TurnExpandedCompactLandmarks : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string path = Galdrimon::Test::CompiledMonacoMap("-route=tc");
        if (path.empty())
            GTEST_SKIP() << "the Monaco extract is not available";
        m_stream = std::make_unique<CFileInputStream>(path, 65536, 32);
        m_database = std::make_unique<CType1MapDataBase>(*m_stream, 6);
        m_map = std::make_unique<Galdrimon::Test::TDataBaseRoutingMap>(std::vector<CMapDataBase*>{m_database.get()});
    }
    std::unique_ptr<CTurnExpandedCompactRouter> Router(int32_t vehicle)
    {
        auto router = std::make_unique<CTurnExpandedCompactRouter>(*m_map, *m_database);
        EXPECT_EQ(router->SetProfile(TRouteProfile(vehicle), true), TResult());
        return router;
    }
    // Random pairs of route points placed as the case says, with the search's flags.
    struct TPairs
    {
        TPairs(const CTurnExpandedCompactRouter& router, const CMapDataBase& database, TPlacing placing, uint32_t seed) :
            nodes(router.Graph().Nodes()), placing(placing), random(seed),
            pick(0, uint32_t(router.Graph().NodeCount() - 1)),
            shift(placing == TPlacing::KAtJunction ? 0 : -int32_t(40 / database.PointUnitSize()),
                  placing == TPlacing::KAtJunction ? 0 : int32_t(40 / database.PointUnitSize()))
        {
        }
        TRoutePoint Next()
        {
            const auto& a = nodes[pick(random)];
            return Point(a.x + shift(random), a.y + shift(random));
        }
        uint32_t Flags() const { return placing == TPlacing::KMoved ? 1 : 0; }
        const std::vector<CTurnExpandedCompactGraph::TNode>& nodes;
        TPlacing placing;
        std::mt19937 random;
        std::uniform_int_distribution<uint32_t> pick;
        std::uniform_int_distribution<int32_t> shift;
    };

    std::unique_ptr<CFileInputStream> m_stream;
    std::unique_ptr<CType1MapDataBase> m_database;
    std::unique_ptr<Galdrimon::Test::TDataBaseRoutingMap> m_map;
};

TEST_F(TurnExpandedCompactLandmarks, RoutesCostWhatASearchWithoutEstimateFinds)
{
    // The router makes its landmarks after its first few searches; its costs stay those of a
    // router that searches without any estimate, and it takes far fewer nodes from its heap.
    for (const TCase& c : KCases)
    {
        SCOPED_TRACE(c.name);
        const auto router = Router(c.vehicle);
        const auto plain = Router(c.vehicle);
        plain->SetUseEstimate(false);
        TPairs pairs(*router, *m_database, c.placing, 17);
        int found = 0, bounded = 0;
        uint64_t taken = 0, plainTaken = 0;
        for (int k = 0; k < 80; k++)
        {
            const TRoutePoint start = pairs.Next(), end = pairs.Next();
            SCOPED_TRACE(testing::Message() << "pair " << k << ": " << start.point.x << "," << start.point.y << " to "
                                            << end.point.x << "," << end.point.y);
            uint64_t cost = 0, plainCost = 0;
            int64_t steps = 0, plainSteps = 0;
            const uint32_t code = ThrownCode([&] { steps = router->FindPath(start, end, pairs.Flags(), &cost, nullptr); });
            ASSERT_EQ(code, ThrownCode([&] { plainSteps = plain->FindPath(start, end, pairs.Flags(), &plainCost, nullptr); }));
            if (code != 0)
                continue;
            found++;
            EXPECT_EQ(cost, plainCost);
            if (router->SearchUsedLandmarks())
            {
                bounded++;
                taken += uint64_t(steps);
                plainTaken += uint64_t(plainSteps);
            }
        }
        EXPECT_GT(found, 50);
        EXPECT_GT(bounded, found - 12);
        EXPECT_LT(taken * 2, plainTaken) << taken << " against " << plainTaken;
    }
}

TEST_F(TurnExpandedCompactLandmarks, EstimatesNeverExceedTheCostLeft)
{
    // Each node's estimate must not exceed the cheapest way on from its end junction to the
    // end point, worked out backwards over the table with the search's own costs: a node of the
    // start's pair entered again is travelled whole, the nodes the end is reached from go on to
    // it at their cost.
    for (const TCase& c : KCases)
    {
        SCOPED_TRACE(c.name);
        const auto router = Router(c.vehicle);
        const auto& graph = router->Graph();
        const uint32_t n = uint32_t(graph.NodeCount());
        const TCompiledProfile& profile = router->CompiledProfile();
        TPairs pairs(*router, *m_database, c.placing, 31);
        size_t bounded = 0;
        for (int k = 0; k < 30; k++)
        {
            const TRoutePoint start = pairs.Next(), end = pairs.Next();
            SCOPED_TRACE(testing::Message() << "pair " << k);
            if (ThrownCode([&] { router->FindPath(start, end, pairs.Flags(), nullptr, nullptr); }) != 0 ||
                !router->SearchUsedLandmarks() || router->StartAttachment().node == router->EndAttachment().node)
                continue;
            const uint32_t startPair = router->StartAttachment().node / 2;
            const bool startCuts = router->StartAttachment().ways.empty();
            const uint32_t endPair = router->EndAttachment().node / 2;
            const bool endCuts = router->EndAttachment().ways.empty();
            const auto entering = [&](uint32_t node)
            { return router->SearchNodeCost(startCuts && node / 2 == startPair ? n + 5 + (node & 1) : node); };
            std::vector<std::vector<std::pair<uint32_t, uint64_t>>> reaching(n);
            for (uint32_t i = 0; i < n; i++)
            {
                if (endCuts && i / 2 == endPair)
                    continue;
                for (uint32_t t = graph.Nodes()[i].first_turn; t < graph.Nodes()[i + 1].first_turn; t++)
                {
                    const auto& turn = graph.Turns()[t];
                    const uint32_t turnCost = router->SearchTurnCost(i, turn.to, turn.access, turn.flags);
                    const uint32_t nodeCost = entering(turn.to);
                    if (turn.to < n && turnCost != KImpassable && nodeCost != KImpassable)
                        reaching[turn.to].emplace_back(i, uint64_t(turnCost) + nodeCost);
                }
            }
            std::vector<uint64_t> left(n, UINT64_MAX);
            using TEntry = std::pair<uint64_t, uint32_t>;
            std::priority_queue<TEntry, std::vector<TEntry>, std::greater<TEntry>> open;
            for (const auto& [node, cost] : router->EndCosts())
                if (cost != KImpassable && cost < left[node])
                    open.push({left[node] = cost, node});
            while (!open.empty())
            {
                const auto [cost, node] = open.top();
                open.pop();
                if (cost == left[node])
                    for (const auto& [from, step] : reaching[node])
                        if (cost + step < left[from])
                            open.push({left[from] = cost + step, from});
            }
            const TPointFP degrees = m_database->MapPointToDegrees(TPoint(int32_t(router->EndAttachment().x),
                                                                          int32_t(router->EndAttachment().y)));
            const TUnitVector target = UnitVectorOf(degrees.x * KRadiansPerDegree, degrees.y * KRadiansPerDegree);
            for (uint32_t i = 0; i < n; i++)
            {
                // Where the estimate is above the distance estimate, it is the landmarks' bound.
                const uint32_t estimate = router->SearchEstimate(i);
                const auto& record = graph.Nodes()[i];
                const double distance =
                    double(profile.minimum_cost) *
                    ChordMetres(UnitVectorOf(double(record.longitude) * KRadiansPerDegree,
                                             double(record.latitude) * KRadiansPerDegree),
                                target);
                if (double(estimate) <= distance + 1)
                    continue;
                bounded++;
                EXPECT_LE(estimate, left[i]) << "node " << i;
            }
        }
        EXPECT_GT(bounded, 1000u);
    }
}

} // namespace
