// Ways round at the junctions with banned turns: before contraction, each such junction gets
// the cheapest legal way that leaves it and comes back to it, for a route barred from a turn
// there to turn round by.
#include "base/Logger.h"
#include "routing/ContractionHierarchyBuilder.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <set>
#include <tuple>
#include <utility>

namespace Galdrimon
{

namespace
{

// The most road directions one search for a way round settles.
constexpr size_t KTurnRoundLoopSettled = 4096;
// Ways round up to this long (metres, out and back) are left to contraction, which keeps short
// ways through a node near a ban (ContractNode).
constexpr uint64_t KTurnRoundLoopMetres = 1000;

CGraphNode* OtherNode(const CArc& arc, const CGraphNode* node)
{
    return arc.start_node == node ? arc.end_node : arc.start_node;
}

} // namespace

/*
A route that may not turn from road a onto road b at a junction goes on and comes back to the
junction by another road, from which the turn onto b is allowed; no vehicle turns back along
the road it came by. Where the roads beyond are two-way, the way back is often a ring of
streets some junctions on: contraction keeps such a ring only where its rules for short ways
near a ban ask for it (a witness along one side of the ring stands for the way along the
other), and a ring beyond their reach was lost: on north-bayreuth a car bound for the road the
only_straight_on of a motorway link bans drove 18.5 km where 13.4 km round a ring of 2.3 km,
five nodes of two roads beyond the ban, would do. Each junction with a banned turn gets, for
each road arriving there with banned exits, the cheapest way round that leaves it by a turn
allowed after that road and comes back by a road from which a banned exit is allowed (a
turn-aware search over the standard arcs, never turning back along the road it came by nor
passing the junction): a loop shortcut at the junction, which contraction takes as it takes
any of the node's loops. Ways round up to 1 km are left to contraction's rules for short ways
near a ban: loops for those too (most of Monaco's, whose bans lie close together) made the
searches there run 1.4 to 1.8 times the instructions (docs/performance.md).
*/
void CContractionHierarchyBuilder::AddTurnRoundLoops()
{
    if (!m_obeysOneWay || m_restrictionLists->empty())
        return;
    // The search's states: a standard arc (its edge number) travelled forward (from its start
    // node, state 2 x edge) or backward (2 x edge + 1); their records are made when the first
    // road with banned exits is met.
    std::vector<uint32_t> cost;
    std::vector<uint32_t> parent;
    std::vector<uint8_t> settled;
    std::vector<uint32_t> touched;
    const auto arcOf = [&](uint32_t state) -> CArc* { return &m_arcObjects[state / 2 - 1]->arc; };
    const auto reachedNode = [&](uint32_t state) {
        const CArc* arc = arcOf(state);
        return state % 2 == 0 ? arc->end_node : arc->start_node;
    };
    const auto stateOf = [](const CArc& arc, const CGraphNode* from) {
        return 2 * arc.edge + (arc.start_node == from ? 0 : 1);
    };
    // Whether an arc may be taken from node at all.
    const auto usable = [&](const CArc& arc, const CGraphNode& node) {
        return arc.start_node != arc.end_node && arc.cost != KImpassable && CanLeave(arc, node);
    };
    using TQueued = std::pair<uint32_t, uint32_t>;
    std::priority_queue<TQueued, std::vector<TQueued>, std::greater<TQueued>> queue;
    std::vector<CArc*> banned;
    std::vector<CArc*> path;
    const size_t nodeCount = m_nodes.size();
    const size_t shortCutsBefore = m_shortCuts.size();
    size_t loops = 0;
    for (size_t i = 0; i < nodeCount; i++)
    {
        CGraphNode* n = m_nodes[i].get();
        const uint32_t k = n->standard_count;
        if (k < 2)
            continue;
        // The loops made here (first road, last road), so that two arrivals share one.
        std::set<std::pair<uint32_t, uint32_t>> made;
        for (uint32_t ai = 0; ai < k; ai++)
        {
            CArc* a = n->arcs[ai];
            if (!a->restriction_list || !usable(*a, *OtherNode(*a, n)))
                continue;
            banned.clear();
            for (uint32_t bi = 0; bi < k; bi++)
            {
                CArc* b = n->arcs[bi];
                if (b != a && b->restriction_list && usable(*b, *n) && TurnBanned(*a, *b))
                    banned.push_back(b);
            }
            if (banned.empty())
                continue;
            if (cost.empty())
            {
                const size_t states = 2 * (m_arcObjects.size() + 1);
                cost.assign(states, KImpassable);
                parent.assign(states, 0);
                settled.assign(states, 0);
            }
            for (uint32_t s : touched)
            {
                cost[s] = KImpassable;
                settled[s] = 0;
            }
            touched.clear();
            queue = {};
            for (uint32_t ci = 0; ci < k; ci++)
            {
                CArc* c = n->arcs[ci];
                if (c == a || !usable(*c, *n) || TurnBanned(*a, *c))
                    continue;
                const uint32_t s = stateOf(*c, n);
                if (c->cost < cost[s])
                {
                    cost[s] = c->cost;
                    parent[s] = 0;
                    touched.push_back(s);
                    queue.push({c->cost, s});
                }
            }
            size_t settledCount = 0;
            while (!queue.empty() && !banned.empty() && settledCount < KTurnRoundLoopSettled)
            {
                const auto [c, s] = queue.top();
                queue.pop();
                if (settled[s] || c != cost[s])
                    continue;
                settled[s] = 1;
                settledCount++;
                CArc* e = arcOf(s);
                CGraphNode* x = reachedNode(s);
                if (x == n)
                {
                    // Back at the junction: a way round for each banned exit the road allows.
                    const auto served = std::remove_if(banned.begin(), banned.end(), [&](CArc* b) {
                        return b != e && !TurnBanned(*e, *b);
                    });
                    if (served == banned.end())
                        continue;
                    banned.erase(served, banned.end());
                    path.clear();
                    for (uint32_t at = s; at != 0; at = parent[at])
                        path.push_back(arcOf(at));
                    std::reverse(path.begin(), path.end());
                    uint64_t metres = 0;
                    for (const CArc* arc : path)
                        metres += arc->distance;
                    if (metres > KTurnRoundLoopMetres && made.insert({path.front()->edge, path.back()->edge}).second)
                        loops += AddTurnRoundLoop(n, path, c);
                    continue;
                }
                for (uint32_t fi = 0; fi < x->standard_count; fi++)
                {
                    CArc* f = x->arcs[fi];
                    if (f == e || !usable(*f, *x) || TurnBanned(*e, *f))
                        continue;
                    const uint32_t t = stateOf(*f, x);
                    const uint32_t through = uint32_t(std::min<uint64_t>(uint64_t(c) + f->cost, KImpassable));
                    if (settled[t] || through >= cost[t])
                        continue;
                    if (cost[t] == KImpassable)
                        touched.push_back(t);
                    cost[t] = through;
                    parent[t] = s;
                    queue.push({through, t});
                }
            }
        }
    }
    if (loops > 0)
        Logger.Info("%d ways round at junctions with banned turns (%d arcs with their parts)", int(loops),
                    int(m_shortCuts.size() - shortCutsBefore));
}

bool CContractionHierarchyBuilder::AddTurnRoundLoop(CGraphNode* n, const std::vector<CArc*>& path, uint32_t cost)
{
    // The nodes the path passes: at[j] is where path[j] is left from.
    std::vector<CGraphNode*> at(path.size() + 1);
    at[0] = n;
    for (size_t j = 0; j < path.size(); j++)
        at[j + 1] = OtherNode(*path[j], at[j]);
    /*
    The way on from the first junction back to n, from its end: each part runs from the node it
    is left from to n, one way, so that it unpacks from its start whichever nodes the path
    passes twice. Its restriction list is that of the last road, which is all the loop's own
    list takes of it (MakeShortCut).
    */
    const size_t partsBefore = m_shortCuts.size();
    CArc* tail = path.back();
    const float endAngle = n == tail->start_node ? tail->start_angle : tail->end_angle;
    for (size_t j = path.size() - 1; j-- > 1;)
    {
        auto part = std::make_unique<CShortCutArc>();
        part->first_arc = path[j];
        part->second_arc = tail;
        part->start_node = at[j];
        part->end_node = n;
        part->start_angle = at[j] == path[j]->start_node ? path[j]->start_angle : path[j]->end_angle;
        part->end_angle = endAngle;
        part->distance = uint32_t(std::min<uint64_t>(uint64_t(path[j]->distance) + tail->distance, 0xFFFFFFFF));
        part->cost = uint32_t(std::min<uint64_t>(uint64_t(path[j]->cost) + tail->cost, KImpassable));
        part->route_flags = KRouteFlagOneWayForward;
        part->restriction_list = path.back()->restriction_list;
        tail = part.get();
        m_shortCuts.push_back(std::move(part));
    }
    std::unique_ptr<CShortCutArc> loop = MakeShortCut(path.front(), tail, cost, at[1]);
    loop->route_flags = KRouteFlagOneWayForward;
    if (AddShortCut(std::move(loop), true))
        return true;
    m_shortCuts.resize(partsBefore);
    return false;
}

} // namespace Galdrimon
