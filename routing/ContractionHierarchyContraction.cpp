// Node contraction: weights, the order of contraction, witness searches and shortcuts.
#include "base/Logger.h"
#include "base/ThreadPool.h"
#include "routing/ContractionHierarchyBuilder.h"
#include "routing/ContractionHierarchy/MedianCuts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>

namespace Galdrimon
{

namespace
{

// The ways through a node that contraction keeps for a route turning round near a banned turn
// where a witness is cheaper (ContractNode): at most this long, in metres, and only while the
// node's contracted neighbours are at most this many levels up.
constexpr uint32_t KTurnRoundWayMetres = 800;
// Ways through a node this short (metres) are kept so anywhere, not only near a ban: a route
// that starts on a one-way road leading away from its end turns round by the first small ring
// of side roads it passes.
constexpr uint32_t KTurnRoundAnywhereMetres = 60;
constexpr int32_t KTurnRoundLevels = 7;
// How many nodes of two roads in a row a ban is looked for through (ContractNode).
constexpr int KPassThroughSteps = 8;
// How many standard arcs of a witness, back from its end (or on from its start), are looked at
// for a banned turn (ContractNode).
constexpr size_t KBannedBehindArcs = 3;
// A neighbour of a contracted node whose number of arcs the contraction left as it was (its
// arc to the node replaced by one shortcut) keeps its weight where that lies at least this
// far above the contracted node's (Contract).
constexpr int64_t KKeptWeightMargin = 16;
/*
Graphs of at least this many nodes have their first levels contracted region by region on the
compile's threads (ContractRegions): 2^KRegionSplits regions, a k-d split of the nodes at
their medians, the number fixed so that the order is the same on any number of threads. Each
region contracts its nodes whose arcs all stay in it while the least weight among them is at
most KRegionWeightLimit, and never the last hundredth of them. The 100 x 100 street grid then
contracts 91 % of its nodes in the regions, with 0.5 % fewer shortcuts; at 4 it contracted 60 %
and its whole run took as long as before, though the walking tables of Monaco and
north-bayreuth kept within 1.2 % of their shortcuts rather than 4 to 7 % more (a region's
searches find no witness through another, and its outer nodes wait for the rest).
*/
constexpr size_t KRegionalMinNodes = 2048;
constexpr int KRegionSplits = 3;
constexpr int64_t KRegionWeightLimit = 6;
// The memory the extra witness searches of the workers may take together, at most.
constexpr size_t KExtraSearchBytes = size_t(128) << 20;

uint32_t SaturatingAdd(uint32_t a, uint32_t b)
{
    const uint64_t sum = uint64_t(a) + b;
    return sum > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(sum);
}

// Whole seconds of a monotonic clock.
int64_t MonotonicSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CGraphNode* OtherEnd(const CArc& arc, const CGraphNode* node)
{
    return arc.start_node == node ? arc.end_node : arc.start_node;
}

} // namespace

// Walks the usable arcs of one node: forward, the arcs by which the node can be left;
// backward, those by which it can be entered.
class TArcIterator
{
public:
    TArcIterator(CGraphNode* node, bool forward) : m_node(node), m_end(node->live_arcs.size()), m_forward(forward) {}

    bool Next()
    {
        while (m_index < m_end)
        {
            const TLiveArc& live = m_node->live_arcs[m_index++];
            if (live.cost == KImpassable || !(m_forward ? live.leaves_here : live.leaves_there))
                continue;
            entry = &live;
            arc = live.arc;
            otherNode = live.other;
            otherId = live.other_id;
            cost = live.cost;
            return true;
        }
        return false;
    }

    const TLiveArc* entry = nullptr;
    CArc* arc = nullptr;
    CGraphNode* otherNode = nullptr;
    uint32_t otherId = 0;
    uint32_t cost = 0;

private:
    CGraphNode* m_node;
    size_t m_index = 0;
    size_t m_end;
    bool m_forward;
};

void CContractionHierarchyBuilder::RemoveAsideArc(CArc* arc)
{
    arc->removed = 1;
    for (CGraphNode* node : {arc->start_node, arc->end_node})
    {
        std::vector<TLiveArc>& aside = node->aside_arcs;
        for (size_t i = 0; i < aside.size(); i++)
            if (aside[i].arc == arc)
            {
                aside.erase(aside.begin() + std::ptrdiff_t(i));
                break;
            }
    }
}

void CContractionHierarchyBuilder::RemoveArc(CArc* arc)
{
    arc->removed = 1;
    RemoveLiveArc(arc->start_node, arc);
    if (arc->end_node != arc->start_node)
        RemoveLiveArc(arc->end_node, arc);
}

/*
The open set of one search (the header tells how it is kept), in locals of the search while it
runs: the arrays' pointers and the counts stay in registers, where members would be read again
after every store to the search's records, which may be any uint32_t as far as the compiler
knows. Push and Pop are inlined whatever the compiler makes of their size: called, they take
the set's address out of the search, which then keeps nothing of it in registers (the
grid's searches ran a sixth more instructions so).
*/
class CWitnessSearch::TOpenSet
{
public:
    explicit TOpenSet(CWitnessSearch& search)
        : m_search(search), m_ranks(search.m_ranks.data()), m_inserted(search.m_inserted.data()),
          m_room(search.m_inserted.size())
    {
    }

    [[gnu::always_inline]] void Push(uint32_t id, uint32_t cost)
    {
        // A search queues far fewer than 2^32 nodes: the list of insertions would not fit in
        // memory first.
        if (m_insertCount == m_room)
        {
            m_room = m_search.GrowQueue(m_room);
            m_inserted = m_search.m_inserted.data();
            m_ranks = m_search.m_ranks.data();
        }
        const uint64_t rank = (uint64_t(cost) << 32) | m_insertCount;
        m_inserted[m_insertCount++] = id;
        if (m_heap)
        {
            m_ranks[m_rankCount++] = rank;
            std::push_heap(m_ranks, m_ranks + m_rankCount, std::greater<uint64_t>());
            return;
        }
        const size_t end = m_rankCount++;
        if (end == m_head || m_ranks[end - 1] < rank)
        {
            m_ranks[end] = rank;
            return;
        }
        size_t i = end;
        while (i > m_head && m_ranks[i - 1] > rank)
        {
            m_ranks[i] = m_ranks[i - 1];
            i--;
        }
        m_ranks[i] = rank;
        m_moves += end - i;
        if (m_moves > KMovesPerInsertion * size_t(m_insertCount) + KFreeMoves)
            MakeHeap();
    }

    // The id of the queued node of least cost not settled yet, taken off the queue; KNone
    // when the queue is empty. A node queued again at a lower cost leaves its older entry
    // behind: skipped here.
    [[gnu::always_inline]] uint32_t Pop(const TSearchMark* marks, uint32_t settledMark)
    {
        while (m_head < m_rankCount)
        {
            uint64_t least;
            if (m_heap)
            {
                std::pop_heap(m_ranks, m_ranks + m_rankCount, std::greater<uint64_t>());
                least = m_ranks[--m_rankCount];
            }
            else
                least = m_ranks[m_head++];
            const uint32_t id = m_inserted[uint32_t(least)];
            const TSearchMark& mark = marks[id];
            if (mark.mark != settledMark && mark.cost == uint32_t(least >> 32))
                return id;
        }
        return KNone;
    }

private:
    void MakeHeap()
    {
        // New ranks moved many others: a heap from here on (a sorted array is one already).
        std::copy(m_ranks + m_head, m_ranks + m_rankCount, m_ranks);
        m_rankCount -= m_head;
        m_head = 0;
        m_heap = true;
    }

    CWitnessSearch& m_search;
    uint64_t* m_ranks;
    uint32_t* m_inserted;
    size_t m_room;
    size_t m_rankCount = 0;
    size_t m_head = 0;
    size_t m_moves = 0;
    uint32_t m_insertCount = 0;
    bool m_heap = false;
};

size_t CWitnessSearch::GrowQueue(size_t room)
{
    room = std::max<size_t>(64, room * 2);
    m_inserted.resize(room);
    m_ranks.resize(room);
    return room;
}

void CWitnessSearch::Resize(size_t nodeCount)
{
    if (nodeCount == 0)
    {
        m_marks = std::vector<TSearchMark>();
        m_states = std::vector<TSearchState>();
    }
    else
    {
        m_marks.assign(nodeCount, TSearchMark());
        m_states.assign(nodeCount, TSearchState());
    }
    m_stamp = 0;
    m_ranks = std::vector<uint64_t>();
    m_inserted = std::vector<uint32_t>();
}

void CWitnessSearch::Search(CGraphNode* start, uint32_t settleLimit, const std::vector<TTarget>& targets,
                            const CGraphNode* avoid)
{
    // Without turn costs and restriction lists (most maps' walking profiles, and maps without
    // turn restrictions) a step has only the arc's cost and the road it arrives by to look
    // at: that loop is compiled apart.
    if (regions)
        SearchFrom<false, true>(start, settleLimit, targets, avoid);
    else if (m_builder.m_searchTurns.empty() && m_builder.m_restrictionLists->empty())
        SearchFrom<false>(start, settleLimit, targets, avoid);
    else
        SearchFrom<true>(start, settleLimit, targets, avoid);
}

template <bool Restricted, bool Regional>
void CWitnessSearch::SearchFrom(CGraphNode* start, uint32_t settleLimit, const std::vector<TTarget>& targets,
                                const CGraphNode* avoid)
{
    if (m_stamp == KLastStamp)
    {
        // The numbers went round: no record may look touched by a search to come.
        for (TSearchMark& mark : m_marks)
            mark.mark = 0;
        for (TSearchState& state : m_states)
            state.target_stamp = 0;
        m_stamp = 0;
    }
    const uint32_t stamp = ++m_stamp;
    const uint32_t reachedMark = 2 * stamp;
    const uint32_t settledMark = reachedMark + 1;
    TOpenSet open(*this);
    uint32_t settledCount = 0;
    TSearchMark* const marks = m_marks.data();
    TSearchState* const states = m_states.data();
    /*
    The targets still open (target_stamp the search's number): once none is, nothing the search
    could find later changes what is known of them. A target closes when it is settled; in a
    graph without restriction lists, also when it is reached within the least of its limits,
    as a witness there needs nothing but its cost, and a cost found never rises. Nothing
    dearer than the greatest limit among the open targets (bound) can bring one of them within
    its limit: the search ends when the cheapest queued cost passes it, and queues nothing
    dearer. A node at costLimit itself would end the search when taken: it gets its cost but
    is not queued.
    */
    size_t targetsLeft = 0;
    uint32_t costLimit = 0;
    for (const TTarget& target : targets)
    {
        costLimit = std::max(costLimit, target.limit);
        TSearchState& state = states[target.id];
        if (state.target_stamp != stamp)
        {
            state.target_stamp = stamp;
            state.target_limit = target.limit;
            targetsLeft++;
        }
        else
            state.target_limit = std::min(state.target_limit, target.limit);
    }
    const auto openBound = [&]() {
        uint32_t greatest = 0;
        for (const TTarget& target : targets)
            if (states[target.id].target_stamp == stamp)
                greatest = std::max(greatest, target.limit);
        return greatest;
    };
    uint32_t bound = costLimit;
    // The node to avoid counts as settled from the start: no step enters it.
    if (avoid)
        marks[avoid->id].mark = settledMark;
    const uint32_t startId = start->id;
    marks[startId] = {reachedMark, 0};
    TSearchState& first = states[startId];
    first.edge = 0;
    first.first_edge = 0;
    first.parent = startId;
    open.Push(startId, 0);
    const TSearchArc* const arcs = m_builder.m_searchArcs.data();
    const TSearchTurn* const turns =
        !Restricted || m_builder.m_searchTurns.empty() ? nullptr : m_builder.m_searchTurns.data();
    const CContractionHierarchyBuilder::TSearchBlock* const blocks = m_builder.m_searchBlocks.data();
    // The road by which a path leaves its start matters only where turns may be banned
    // (ContractNode says why).
    const bool endsMatter = Restricted && m_builder.m_obeysOneWay && !m_builder.m_restrictionLists->empty();
    const uint32_t avoidFirst = Restricted ? avoid_first_edge : 0;
    const uint8_t* const regionOf = regions;
    const uint8_t searched = region;
    for (uint32_t id = open.Pop(marks, settledMark); id != KNone; id = open.Pop(marks, settledMark))
    {
        const uint32_t cost = marks[id].cost;
        marks[id].mark = settledMark;
        if (settledCount >= settleLimit || cost >= costLimit || cost > bound)
        {
            m_settledCount = settledCount;
            return;
        }
        settledCount++;
        TSearchState& state = states[id];
        if (state.target_stamp == stamp)
        {
            state.target_stamp = 0;
            if (--targetsLeft == 0)
            {
                m_settledCount = settledCount;
                return;
            }
            bound = openBound();
        }
        /*
        The last node the search may settle still lowers the costs of its neighbours, which may
        be witnesses; but nothing queued now would be taken (the search ends with that node),
        and neither would a node at the cost limit, where the search stops: such nodes are not
        queued.
        */
        const bool queueing = settledCount < settleLimit;
        const bool atStart = id == startId;
        const uint32_t firstList = state.first_list;
        const uint32_t firstEdge = state.first_edge;
        // The arcs by which the node may be left, to nodes not settled yet, with the cost of
        // each step: the arc and the turn onto it. Turning back along the road the node was
        // reached by, and banned turns, are passed over. The start was reached by no road.
        const uint32_t arrivalEdge = state.edge;
        const uint32_t arrivalList = Restricted && arrivalEdge ? state.restriction_list : 0;
        const uint32_t* turnCosts = nullptr;
        const uint32_t in = turns ? state.arrival : KNoStandardArc;
        if (turns && arrivalEdge && in != KNoStandardArc)
        {
            const CGraphNode& node = *m_builder.m_nodesById[id];
            if (!node.turn_costs.empty())
                turnCosts = node.turn_costs.data() + size_t(in) * node.standard_count;
        }
        const uint32_t blockFirst = blocks[id].first;
        const uint32_t blockEnd = blockFirst + blocks[id].count;
        for (uint32_t k = blockFirst; k < blockEnd; k++)
        {
            const TSearchArc& arc = arcs[k];
            if (arc.edge_here == arrivalEdge)
                continue;
            if (Regional && regionOf[arc.other] != searched)
                continue;
            TSearchMark& m = marks[arc.other];
            if (m.mark == settledMark)
                continue;
            const bool touched = m.mark == reachedMark;
            if (Restricted && atStart && arc.edge_here == avoidFirst)
                continue;
            uint32_t stepCost = arc.cost;
            if (Restricted && arrivalList && arc.restriction_list &&
                m_builder.TurnBanned(arrivalList, arc.restriction_list))
                continue;
            if (Restricted && turnCosts)
            {
                const uint32_t out =
                    turns[k].departure_first != in ? turns[k].departure_first : turns[k].departure_second;
                if (out != KNoStandardArc)
                    stepCost = SaturatingAdd(stepCost, turnCosts[out]);
            }
            const uint32_t c = SaturatingAdd(cost, stepCost);
            // Nothing beyond the bound is settled or serves as a witness: such a node need not be
            // recorded.
            if (c > bound || (touched && c >= m.cost))
                continue;
            m = {reachedMark, c};
            TSearchState& s = states[arc.other];
            s.edge = arc.edge_there;
            if (!Restricted)
            {
                // Every restriction list is 0, as every record's are from the start.
                if (s.target_stamp == stamp && c <= s.target_limit)
                {
                    s.target_stamp = 0;
                    if (--targetsLeft == 0)
                    {
                        m_settledCount = settledCount;
                        return;
                    }
                    bound = openBound();
                }
                if (queueing && c < costLimit)
                {
                    open.Push(arc.other, c);
                    // Its arcs are read when it is settled, often soon: they are fetched
                    // now, while the search goes on (the grid's contraction took 5 % less
                    // time so).
                    __builtin_prefetch(arcs + blocks[arc.other].first);
                }
                continue;
            }
            if (turns)
                s.arrival = turns[k].arrival_there;
            s.restriction_list = arc.restriction_list;
            s.first_list = atStart ? arc.restriction_list : firstList;
            if (endsMatter)
            {
                s.first_edge = atStart ? arc.edge_here : firstEdge;
                s.parent = id;
            }
            if (queueing && c < costLimit)
            {
                open.Push(arc.other, c);
                __builtin_prefetch(arcs + blocks[arc.other].first);
            }
        }
        if (!queueing)
        {
            m_settledCount = settledCount;
            return;
        }
    }
    m_settledCount = settledCount;
}

std::unique_ptr<CShortCutArc> CContractionHierarchyBuilder::MakeShortCut(CArc* a1, CArc* a2, uint32_t cost,
                                                                         CGraphNode* shared)
{
    // The node the two arcs share.
    CGraphNode* v = shared ? shared
                           : (a1->end_node == a2->start_node || a1->end_node == a2->end_node) ? a1->end_node
                                                                                              : a1->start_node;
    auto s = std::make_unique<CShortCutArc>();
    s->first_arc = a1;
    s->second_arc = a2;
    s->start_node = OtherEnd(*a1, v);
    s->end_node = OtherEnd(*a2, v);
    s->start_angle = s->start_node == a1->start_node ? a1->start_angle : a1->end_angle;
    s->end_angle = s->end_node == a2->start_node ? a2->start_angle : a2->end_angle;
    s->distance = SaturatingAdd(a1->distance, a2->distance);
    s->cost = cost;
    const auto oneWay = [](const CArc* a) {
        const uint32_t bits = a->route_flags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
        return bits == KRouteFlagOneWayForward || bits == KRouteFlagOneWayBackward;
    };
    // Two-way only when the way back through v is as good: not banned and turning at the
    // same cost. Else the shortcut would let a router make a banned turn, or charge a turn
    // at the cost of another.
    const bool backAsGood =
        !TurnBanned(*a2, *a1) && (TurnCost(*v, *a1, *a2) == TurnCost(*v, *a2, *a1));
    s->route_flags = oneWay(a1) || oneWay(a2) || !backAsGood
                         ? KRouteFlagOneWayForward
                         : a1->route_flags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);

    // The restriction entries that still matter at the shortcut's ends.
    const auto& lists = *m_restrictionLists;
    const auto entries = [&](const CArc* a) -> const std::vector<uint32_t>* {
        return a->restriction_list && a->restriction_list <= lists.size() ? &lists[a->restriction_list - 1] : nullptr;
    };
    const std::vector<uint32_t>* list1 = entries(a1);
    const std::vector<uint32_t>* list2 = entries(a2);
    if (!list1 && !list2)
        return s;
    // Whether restriction id occurs at node on another arc than except (or makes a ban with
    // except itself there).
    const auto occursAt = [&](uint32_t id, const CGraphNode* node, const CArc* except) {
        for (const CArc* other : node->arcs)
            if (other != except)
                if (const std::vector<uint32_t>* list = entries(other))
                    for (uint32_t e : *list)
                        if ((e >> 3) == id)
                            return true;
        // A restriction from the arc into itself bans turning back onto it at this end:
        // a route may arrive by the arc and leave by the shortcut, which begins with it.
        if (const std::vector<uint32_t>* own = entries(except))
        {
            bool from = false, to = false;
            for (uint32_t e : *own)
                if ((e >> 3) == id)
                {
                    from = from || (!(e & 4) && (e & 3) != 2);
                    to = to || (e & 3) != 0;
                }
            if (from && to)
                return true;
        }
        return false;
    };
    const auto occursElsewhere = [&](uint32_t id) {
        return occursAt(id, s->start_node, a1) || occursAt(id, s->end_node, a2);
    };
    if (s->start_node == s->end_node)
    {
        /*
        A loop leaves its node by its first arc and comes back by its second, and one list
        holds the entries of both ends: a turn onto the loop is judged by the entries that name
        an exit (kind other than 0), the turn off it by those that name an arrival (kind 0, or
        1 for both). The first arc's entries keep only the exit they name and the second's
        only the arrival, or the road the loop comes back by banned leaving by the loop: a
        route whose start road's only turn leads away round the block could not come back
        through its first junction along the road that passes it.
        */
        std::vector<uint32_t> kept;
        const auto keep = [&](uint32_t id, uint32_t role) {
            for (uint32_t& e : kept)
                if ((e >> 3) == id)
                {
                    if ((e & 7) != role)
                        e = (id << 3) | 1;
                    return;
                }
            kept.push_back((id << 3) | role);
        };
        if (list1)
            for (uint32_t e : *list1)
                if ((e & 3) != 0 && occursElsewhere(e >> 3))
                    keep(e >> 3, 2);
        if (list2)
            for (uint32_t e : *list2)
                if (!(e & 4) && (e & 3) != 2 && occursElsewhere(e >> 3))
                    keep(e >> 3, 0);
        if (!kept.empty())
            s->restriction_list = AddRestrictionList(std::move(kept));
        return s;
    }
    /*
    One list serves both ends, but each arc lies at one of them: an entry of the first arc is
    kept only where its restriction occurs at the start, one of the second only where it
    occurs at the end. Lists belong to roads: an entry of the first arc whose junction is v is
    held as well by the arcs of the restriction's other road wherever that road goes on, and
    kept for the far end it banned there the turn onto that road, a ban that holds at v alone.
    No kind of entry needs the far end: a route leaves the shortcut there along the second arc,
    whatever the restriction names (a via road, or the bans a mandatory turn is written as).
    */
    std::vector<uint32_t> kept;
    bool allOf1 = true, allOf2 = true;
    size_t from1 = 0, from2 = 0;
    if (list1)
        for (uint32_t e : *list1)
        {
            if (occursAt(e >> 3, s->start_node, a1))
            {
                kept.push_back(e);
                from1++;
            }
            else
                allOf1 = false;
        }
    if (list2)
        for (uint32_t e : *list2)
        {
            if (std::find(kept.begin(), kept.end(), e) != kept.end())
            {
                // Collected already from the first arc: kept, though not added by the second.
                continue;
            }
            if (occursAt(e >> 3, s->end_node, a2))
            {
                kept.push_back(e);
                from2++;
            }
            else
                allOf2 = false;
        }
    if (allOf1 && from2 == 0)
        s->restriction_list = a1->restriction_list;
    else if (allOf2 && from1 == 0)
        s->restriction_list = a2->restriction_list;
    else if (!kept.empty())
        s->restriction_list = AddRestrictionList(std::move(kept));
    return s;
}

CArc* CContractionHierarchyBuilder::LoopArrivalAt(CArc* arc, const CGraphNode* node)
{
    // A loop's second arc holds the end by which travel comes back; another shortcut's second
    // arc its end node.
    while (arc->IsShortCut())
    {
        const auto* shortcut = static_cast<const CShortCutArc*>(arc);
        arc = shortcut->start_node == shortcut->end_node || shortcut->start_node != node ? shortcut->second_arc
                                                                                          : shortcut->first_arc;
    }
    return arc;
}

bool CContractionHierarchyBuilder::UnpackInto(CArc* arc, const CGraphNode* from,
                                              std::vector<std::pair<CArc*, const CGraphNode*>>& out)
{
    if (!arc->IsShortCut())
    {
        out.emplace_back(arc, from);
        return true;
    }
    const auto* shortcut = static_cast<const CShortCutArc*>(arc);
    // A way round a loop is not followed.
    if (shortcut->start_node == shortcut->end_node || (from != shortcut->start_node && from != shortcut->end_node))
        return false;
    const bool forward = from == shortcut->start_node;
    CArc* first = forward ? shortcut->first_arc : shortcut->second_arc;
    CArc* second = forward ? shortcut->second_arc : shortcut->first_arc;
    if (first->start_node == first->end_node || second->start_node == second->end_node)
        return false;
    return UnpackInto(first, from, out) && UnpackInto(second, OtherEnd(*first, from), out);
}

bool CContractionHierarchyBuilder::AddShortCut(std::unique_ptr<CShortCutArc> s, bool byEndRoads, bool aside)
{
    return AddShortCut(std::move(s), byEndRoads, aside, nullptr);
}

bool CContractionHierarchyBuilder::AddShortCut(std::unique_ptr<CShortCutArc> s, bool byEndRoads, bool aside,
                                               TRegionWork* work)
{
    std::vector<std::unique_ptr<CShortCutArc>>& made = work ? work->shortcuts : m_shortCuts;
    const CArc* startRoad = byEndRoads || aside ? StandardArcAt(s.get(), s->start_node) : nullptr;
    const CArc* endRoad = byEndRoads || aside ? LoopArrivalAt(s.get(), s->end_node) : nullptr;
    const uint32_t bits = KRouteFlagOneWayForward | KRouteFlagOneWayBackward;
    // Whether p joins the shortcut's nodes as the same kind of arc (and, with endRoads, by the
    // same roads at its ends), so that the dearer of the two goes.
    const auto alike = [&](CArc* p, bool endRoads) {
        return p->restriction_list == s->restriction_list && p->start_node == s->start_node &&
               p->end_node == s->end_node && (p->route_flags & bits) == (s->route_flags & bits) &&
               (!endRoads ||
                (StandardArcAt(p, s->start_node) == startRoad && LoopArrivalAt(p, s->end_node) == endRoad));
    };
    if (aside)
    {
        // Compared only with the arcs set aside, by the roads at their ends.
        std::vector<TLiveArc>& others = s->start_node->aside_arcs;
        for (size_t i = 0; i < others.size();)
        {
            CArc* p = others[i].arc;
            if (!alike(p, true))
            {
                i++;
                continue;
            }
            if (p->cost < s->cost)
                return false;
            RemoveAsideArc(p);
            p->superseded = 1;
        }
        s->aside = 1;
        s->start_node->arcs.push_back(s.get());
        s->start_node->aside_arcs.push_back(LiveArc(s.get(), s->start_node));
        if (s->end_node != s->start_node)
        {
            s->end_node->arcs.push_back(s.get());
            s->end_node->aside_arcs.push_back(LiveArc(s.get(), s->end_node));
        }
        made.push_back(std::move(s));
        return true;
    }
    // Arcs already removed have a cheaper live replacement of the same kind: only the live
    // ones need comparing.
    auto& live = s->start_node->live_arcs;
    for (size_t i = 0; i < live.size();)
    {
        CArc* p = live[i].arc;
        if (!alike(p, byEndRoads))
        {
            i++;
            continue;
        }
        if (p->cost < s->cost)
            return false;
        // The new shortcut is at least as cheap: the old arc leaves the graph still being
        // contracted (and this list). It keeps its own cost, which is what it unpacks to.
        RemoveArc(p);
        p->superseded = 1;
    }
    s->start_node->arcs.push_back(s.get());
    AddLiveArc(s->start_node, s.get(), work);
    if (s->end_node != s->start_node)
    {
        s->end_node->arcs.push_back(s.get());
        AddLiveArc(s->end_node, s.get(), work);
    }
    made.push_back(std::move(s));
    return true;
}

void CContractionHierarchyBuilder::MarkTurnRoundNodes()
{
    m_turnRoundNodes.clear();
    if (!m_obeysOneWay || m_restrictionLists->empty())
        return;
    std::vector<uint8_t> marked(m_nodes.size(), 0);
    for (const auto& node : m_nodes)
    {
        const std::vector<CArc*>& arcs = node->arcs;
        for (size_t i = 0; i < node->standard_count && !marked[node->id]; i++)
            for (size_t j = 0; j < node->standard_count; j++)
                if (i != j && arcs[i]->restriction_list && arcs[j]->restriction_list && TurnBanned(*arcs[i], *arcs[j]))
                {
                    marked[node->id] = 1;
                    break;
                }
    }
    // Two steps out from those junctions, along the standard arcs.
    for (int step = 0; step < 2; step++)
    {
        std::vector<uint8_t> next = marked;
        for (const auto& node : m_nodes)
            for (size_t i = 0; i < node->standard_count && !next[node->id]; i++)
                next[node->id] = marked[OtherEnd(*node->arcs[i], node.get())->id];
        marked = std::move(next);
    }
    m_turnRoundNodes = std::move(marked);
}

void CContractionHierarchyBuilder::ContractNode(CGraphNode* v, bool simulate)
{
    ContractNode(*m_witnessSearch, v, simulate);
}

void CContractionHierarchyBuilder::ContractNode(CWitnessSearch& search, CGraphNode* v, bool simulate)
{
    const int64_t degree = int64_t(v->live_arcs.size());
    const int32_t level = v->neighbour_level;
    /*
    The witness searches stop after a few settled nodes: a weight needs only an estimate, and
    a contraction whose search stops short adds a shortcut that a longer search might have
    found needless, which costs a little room and never a route. Searches without a limit
    grew with the hierarchy's upper levels, where arcs are long and every search covered much
    of the graph.
    */
    const uint32_t settleLimit = simulate ? 10 : 500;
    int64_t shortcuts = 0;
    int pairs = 0;
    bool stop = false;
    std::vector<CWitnessSearch::TTarget>& targets = search.targets;
    /*
    Ways round that leave v and come back to it (a closed way meeting the rest only at v, or
    a shortcut made of such a way): a route may go round one to leave v by a turn it may not
    make at once, or to turn back along the road it came by. Only those that can be travelled
    from their start node to their end node serve, as that is how their points are stored.
    */
    std::vector<const TLiveArc*>& loops = search.loops;
    loops.clear();
    for (const TLiveArc& live : v->live_arcs)
        if (live.other == v && live.cost != KImpassable && live.leaves_here &&
            (live.arc->route_flags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward)) != KRouteFlagOneWayBackward)
            loops.push_back(&live);
    /*
    Coming back to the node a way through v began at (a loop there) matters only where turns
    may be banned: a route barred from the way on may have to turn round further along. Such
    a way needs no witness, which a search from its start cannot find.
    */
    const bool turnsRound = m_obeysOneWay && !m_restrictionLists->empty();
    const bool turnRoundNear = !m_turnRoundNodes.empty() && level <= KTurnRoundLevels;
    /*
    Whether a route may leave a node along a road (a standard arc at it), or arrive there along
    it: an arc the searches may take, or one of the shortcuts that begin (end) with the road.
    A route may also leave along a road whose far node is contracted already, to end on it or
    beyond: the other end's search comes up to the node by that road, whatever became of the
    shortcuts over it.
    */
    const auto leavesAlong = [this](const CGraphNode& node, uint32_t edge) {
        for (const TLiveArc& live : node.live_arcs)
            if (live.cost != KImpassable && live.leaves_here && live.edge_here->edge == edge)
                return true;
        for (size_t i = 0; i < node.standard_count; i++)
            if (node.arcs[i]->edge == edge && node.arcs[i]->cost != KImpassable && CanLeave(*node.arcs[i], node))
                return true;
        return false;
    };
    // Whether some turn at a node, from an arc arriving there into one leaving, is banned.
    const auto restrictedAt = [this](const CGraphNode& node) {
        for (const TLiveArc& in : node.live_arcs)
            if (in.restriction_list != 0 && in.leaves_there && in.cost != KImpassable)
                for (const TLiveArc& out : node.live_arcs)
                    if (out.restriction_list != 0 && out.leaves_here && out.cost != KImpassable &&
                        TurnBanned(in.restriction_list, out.restriction_list))
                        return true;
        return false;
    };
    /*
    A node of two roads only (where the compiler cut a road at a line of the tile grid, or two
    roads meet end to end) offers no turn: a route through it goes on to the next junction. A
    ban there is as near as one at the node itself; without this, a cut between a banned turn
    and the end of a way through v hid the ban, and a route that had to turn round by the ring
    beyond it was lost (a mandatory turn near a corner of the grid).
    */
    const auto restrictedNear = [&](const CGraphNode& node) {
        if (restrictedAt(node))
            return true;
        if (node.standard_count != 2)
            return false;
        for (size_t side = 0; side < 2; side++)
        {
            const CGraphNode* at = &node;
            const CArc* by = node.arcs[side];
            for (int step = 0; step < KPassThroughSteps; step++)
            {
                const CGraphNode* next = OtherEnd(*by, at);
                if (next == &node || next == at)
                    break;
                if (restrictedAt(*next))
                    return true;
                if (next->standard_count != 2)
                    break;
                by = next->arcs[0] == by ? next->arcs[1] : next->arcs[0];
                at = next;
            }
        }
        return false;
    };
    const auto arrivesAlong = [](const CGraphNode& node, uint32_t edge) {
        for (const TLiveArc& live : node.live_arcs)
            if (live.cost != KImpassable && live.leaves_there &&
                (live.other == &node ? live.edge_there : live.edge_here)->edge == edge)
                return true;
        return false;
    };
    /*
    Whether a route that leaves w back along the road by which the witness search reached it,
    and drives on back along the witness's roads, may come to a junction where the witness
    arrives by a road from which some turn there is banned (the junctions inside its shortcuts
    too): such a route may leave the witness's roads there by a turn the witness cannot make,
    and need the way through v. Where no such turn is banned, the witness to that junction and
    on by the route's turn is cheaper than going through v and back.
    */
    std::vector<std::pair<CArc*, const CGraphNode*>>& unpacked = search.unpacked;
    std::vector<std::pair<CArc*, const CGraphNode*>>& steps = search.steps;
    // The witness's last step into `to`: the cheapest live arc by which its search reached it,
    // with the node it leaves; no arc where `to` is where the search began or none matches.
    const auto witnessStep = [&](const CWitnessSearch& found,
                                 const CGraphNode* to) -> std::pair<const TLiveArc*, const CGraphNode*> {
        const TSearchState& state = found.State(to->id);
        if (state.parent == to->id)
            return {nullptr, nullptr};
        const CGraphNode* from = m_nodesById[state.parent];
        const TLiveArc* by = nullptr;
        for (const TLiveArc& live : from->live_arcs)
            if (live.other == to && live.leaves_here && live.cost != KImpassable &&
                live.edge_there->edge == state.edge && (!by || live.cost < by->cost))
                by = &live;
        return {by, from};
    };
    const auto bannedBehind = [&](const CWitnessSearch& found, const CGraphNode* u, const CGraphNode* w) {
        // The witness's standard arcs, each with the node it leaves, from w back towards u.
        unpacked.clear();
        const CGraphNode* to = w;
        while (to != u && unpacked.size() <= KBannedBehindArcs)
        {
            const auto [by, from] = witnessStep(found, to);
            if (!by)
                return false;
            const size_t first = unpacked.size();
            if (!UnpackInto(by->arc, from, unpacked))
                return false;
            std::reverse(unpacked.begin() + first, unpacked.end());
            to = from;
        }
        // Back along them while a route may drive them the other way.
        for (size_t k = 0; k + 1 < unpacked.size() && k < KBannedBehindArcs; k++)
        {
            const auto [arc, from] = unpacked[k];
            if (!CanLeave(*arc, *OtherEnd(*arc, from)))
                return false;
            CArc* arrival = unpacked[k + 1].first;
            if (!arrival->restriction_list)
                continue;
            for (size_t i = 0; i < from->standard_count; i++)
            {
                const CArc* out = from->arcs[i];
                if (out != arc && out != arrival && out->restriction_list && CanLeave(*out, *from) &&
                    TurnBanned(*arrival, *out) && !TurnBanned(*arc, *out))
                    return true;
            }
        }
        return false;
    };
    /*
    The same at the witness's start: whether a route that arrives at u along the road by which
    the witness leaves it, having driven the witness's roads the other way, may have come onto
    them at a junction by a road from which the witness's way on there is banned. Such a route
    may not turn back at u onto the witness, nor take the witness's way on where it came onto
    its roads: it needs the way through v.
    */
    const auto bannedAhead = [&](const CWitnessSearch& found, const CGraphNode* u, const CGraphNode* w) {
        // The witness's steps, each the node it leaves and the live arc, from w back to u.
        steps.clear();
        for (const CGraphNode* to = w; to != u;)
        {
            const auto [by, from] = witnessStep(found, to);
            if (!by)
                return false;
            steps.emplace_back(by->arc, from);
            to = from;
        }
        // Its standard arcs from u on, each with the node it leaves.
        unpacked.clear();
        for (auto step = steps.rbegin(); step != steps.rend() && unpacked.size() <= KBannedBehindArcs; ++step)
            if (!UnpackInto(step->first, step->second, unpacked))
                return false;
        for (size_t k = 0; k + 1 < unpacked.size() && k < KBannedBehindArcs; k++)
        {
            const auto [arc, from] = unpacked[k];
            const CGraphNode* at = OtherEnd(*arc, from);
            if (!CanLeave(*arc, *at))
                return false;
            CArc* on = unpacked[k + 1].first;
            if (!on->restriction_list)
                continue;
            for (size_t i = 0; i < at->standard_count; i++)
            {
                const CArc* in = at->arcs[i];
                if (in != arc && in != on && in->restriction_list && CanLeave(*in, *OtherEnd(*in, at)) &&
                    TurnBanned(*in, *on) && !TurnBanned(*in, *arc))
                    return true;
            }
        }
        return false;
    };
    /*
    Whether a shortcut from u to w for which the search found no witness cheap enough is compared
    with the other arcs between them by the roads at its ends (AddShortCut): near a banned turn a
    route may arrive at w only to turn round, back along the road a cheaper arc beside the
    shortcut reaches w by, which that arc's routes cannot do (and likewise at u). Asked also
    where a witness was cheap enough but refused, it kept both ways round a ring where one
    serves, and north-bayreuth's car searches took 30 % more instructions.
    */
    const auto turnRoundEnds = [&](const CGraphNode& u, const CGraphNode& w) {
        return turnsRound && !m_turnRoundNodes.empty() && (m_turnRoundNodes[u.id] || m_turnRoundNodes[w.id]);
    };
    // The ways on from u through v: each outgoing arc, directly or round one of v's loops,
    // with the cost of the way through v (turns at v included).
    /*
    Where turns cost nothing and none is banned, a way through v over two arcs that may both
    be travelled either way costs the same as the way back, and a witness for the one,
    reversed, mostly serves the other (unless it takes a one-way road). A weight needs only
    an estimate: its simulated contraction looks for a witness of the first of the two ways
    that the order of v's arcs meets and counts the answer for both. Where no road is one-way
    either, every witness reversed is one, and the shortcut of the first way, two-way too,
    serves the way back: the contraction itself then looks at the first way only too.
    */
    const bool mirroredWays = search.work ? search.work->mirrored : m_mirroredWays;
    const bool mirrored = (simulate || mirroredWays) && m_searchTurns.empty() && m_restrictionLists->empty() &&
                          v->turn_costs.empty();
    const auto twoWay = [](const TLiveArc& e) { return e.leaves_here && e.leaves_there && e.cost != KImpassable; };
    using TWayThrough = CWitnessSearch::TWayThrough;
    std::vector<TWayThrough>& ways = search.ways;
    // The arcs by which v may be left for another node, the same for every arc in.
    std::vector<const TLiveArc*>& outs = search.outs;
    outs.clear();
    for (const TLiveArc& live : v->live_arcs)
        if (live.cost != KImpassable && live.leaves_here && live.other != v)
            outs.push_back(&live);
    /*
    Whether a shortcut set aside that leaves v is needless after an arc in: it serves only
    where a route may not leave v by the road of the cheaper arc beside it, and a route that
    arrives along another road than that one may take the cheaper arc.
    */
    const auto outDominated = [&](const TLiveArc& in, const TLiveArc& out) {
        for (const TLiveArc* other : outs)
            if (other->other == out.other && other->cost <= out.cost && other->edge_here != in.edge_here &&
                (other->restriction_list == 0 || other->restriction_list == out.restriction_list) &&
                !(in.restriction_list && other->restriction_list && TurnBanned(*in.edge_here, *other->edge_here)))
                return true;
        return false;
    };
    /*
    The ways through v from one arc in, to the arcs out in the list: in the aside pass (aside),
    only those that take an arc set aside (CArc::aside).
    */
    const auto throughFrom = [&](const TLiveArc& entry, const std::vector<const TLiveArc*>& outList, bool aside) {
        const struct
        {
            const TLiveArc* entry;
            CArc* arc;
            CGraphNode* otherNode;
            uint32_t cost;
        } incoming{&entry, entry.arc, entry.other, entry.cost};
        CArc* a1 = incoming.arc;
        CGraphNode* u = incoming.otherNode;
        // A loop at the node only comes back to it.
        if (u == v)
            return;
        ways.clear();
        // The ways back of those already looked at from an earlier arc are left out.
        const bool mirroredIn = mirrored && twoWay(*incoming.entry);
        for (const TLiveArc* const leaving : outList)
        {
            const TLiveArc& out = *leaving;
            if (aside && !a1->aside && !out.arc->aside)
                continue;
            if (aside && out.arc->aside && !a1->aside && outDominated(*incoming.entry, out))
                continue;
            const bool backToU = out.other == u;
            if (backToU && !turnsRound)
                continue;
            // No shortcut turns back at v along the road it arrived by. The turn at v is that
            // between the standard arcs there: a shortcut's list holds the entries of both its
            // ends, and one of them may name a restriction at its other end that the arc out
            // holds too (a road meeting both ends), banning a turn that v allows.
            if (!(incoming.entry->restriction_list && out.restriction_list &&
                  TurnBanned(*incoming.entry->edge_here, *out.edge_here)) &&
                out.edge_here != incoming.entry->edge_here)
            {
                if (mirroredIn && leaving < incoming.entry && twoWay(out))
                    continue;
                const uint32_t turn = v->turn_costs.empty() ? 0 : TurnCost(*v, *incoming.entry, out);
                ways.push_back({&out, nullptr, SaturatingAdd(SaturatingAdd(incoming.cost, turn), out.cost)});
                continue;
            }
            // Else round the cheapest of v's loops that turns allow.
            TWayThrough best{&out, nullptr, 0xFFFFFFFF};
            for (const TLiveArc* loop : loops)
            {
                // Never onto the loop along the road the way came by, nor off it along the road
                // the loop comes back by: a way round at a banned turn may go out and back
                // along one road.
                const CArc* loopArrival = LoopArrivalAt(loop->arc, v);
                if (loop->edge_here == incoming.entry->edge_here || loopArrival == out.edge_here ||
                    TurnBanned(*incoming.entry->edge_here, *loop->edge_here) ||
                    TurnBanned(*loopArrival, *out.edge_here))
                    continue;
                const uint32_t cost = SaturatingAdd(
                    SaturatingAdd(SaturatingAdd(a1->cost, TurnCost(*v, *incoming.entry, *loop)), loop->cost),
                    SaturatingAdd(TurnCost(*v, *loop, out), out.cost));
                if (cost < best.cost)
                    best = {&out, loop, cost};
            }
            if (best.loop && best.cost != 0xFFFFFFFF)
                ways.push_back(best);
        }
        // The search needs to go no further than the dearest way through v to a node it has
        // not settled, and can stop once it has settled every node such a way leads to.
        targets.clear();
        for (const TWayThrough& way : ways)
            if (way.out->other != u)
                targets.push_back({way.out->other_id, way.cost});
        // A way on from a shortcut set aside serves the routes that arrive at its start along
        // one road: its witness may not leave by that road.
        const uint32_t arrival = aside && a1->aside && a1->start_node == u ? a1->aside_arrival : 0;
        search.avoid_first_edge = arrival;
        if (!targets.empty())
            search.Search(u, settleLimit, targets, v);
        search.avoid_first_edge = 0;
        const bool restrictedU = turnsRound && restrictedNear(*u);
        for (const TWayThrough& way : ways)
        {
            CArc* a2 = way.out->arc;
            CGraphNode* w = way.out->other;
            // Counted for the way back too, where that is not looked at.
            const bool mirroredPair = mirroredIn && !way.loop && twoWay(*way.out);
            if (simulate && (pairs += mirroredPair ? 2 : 1) >= 100)
            {
                stop = true;
                break;
            }
            /*
            A witness is a path from u to w that avoids v (the search never enters it) and
            costs no more than the way through v. It stands for that way only where the turns
            around it are as free: its first arc banned after no arrival at u that a1 is
            allowed after, its last arc banning no departure from w that a2 allows. Same or no
            restriction lists make sure of that; any other witness adds the shortcut.

            A route may also have to turn round where a turn is banned: it goes on past the
            junction and comes back to it along another road, as no route turns back along the
            road it came by. Where a turn at u is banned, a witness that reaches w along another
            road than a2 does cannot stand for the way through v when a route may leave w back
            along the witness's road, which is how such a route comes back to u; likewise,
            where a turn at w is banned, a witness that leaves u along another road than a1
            does, when a route may arrive at u along it.

            The same holds where u (w) lies within two roads of a banned turn: a route barred
            from that turn may come to u (w) only to turn round, out by the way through v and
            back by the witness's road (in the other order at w), round a ring of two streets,
            say. Nothing else marks such a ring: the ban lies at neither end of the way, and
            the ring's far node is contracted long before u. This is asked only of short ways
            (up to 800 m, a ring of some 1.6 km) low in the hierarchy (v's contracted
            neighbours at most 7 levels up; at 6, the far node of a ring two junctions beyond
            an only_straight_on on north-bayreuth, contracted with neighbours 7 levels up, lost
            the ring and a route went 12.5 km round), whose own roads carry no restrictions
            (where they do, a ban at u or w is the rule above): asking it of every way near a ban made the
            Ostankino download's tables a quarter to a half larger and the searches on Monaco a
            fifth to a third slower, and keeping the shortcut wherever a witness ends along
            another road or passes a ban made north-bayreuth's car table 47 % larger and its
            searches 2.4 times slower. Ways up to 60 m are asked it at every node: a route
            from a one-way road that leads away from its end turns round by the first small
            ring it passes, ban or none (a ring of two service ways and 15 m of an avenue on
            Monaco). Longer ways further from a ban are passed over. (A way round that comes
            back to a node inside the witness is not looked for.)

            Wherever the witness reaches w along another road than a2 does, a route may leave w
            back along the witness's road and drive on back along the witness's roads to where
            it turns off them. That costs more than the witness to there, and the turn off is
            the witness's to make, unless the witness arrives there by a road from which that
            turn is banned (bannedBehind): then the way through v is kept. On Monaco a route
            came down the Avenue de la Costa, turned right at its end and, 157 m on, off the
            Avenue d'Ostende at the junction where the witness had come onto it from the road
            of an only_straight_on: the hierarchies went round (1.51 times the reference's
            cost). The witness's first three roads back from w are looked at (that junction
            lay at the third), and only while contracting, not for the weights: looking
            further, or for the weights too, changed the order of contraction and made
            north-bayreuth's car table 15 to 19 % larger and its searches twice as slow. The
            witness is often a single arc from u to w, cheaper than the way through v, which
            must not make that way's shortcut needless either (AddShortCut by end roads).
            Nor where a witness costs no more but its restriction lists keep it from standing
            for the way (refusedByLists): the arc that makes the shortcut needless is mostly
            that witness, and it may leave u along the road by which the routes that need the
            way through v arrive there. On north-bayreuth a route from a slip road whose only
            turn leads into a car park crosses it by the first aisle and leaves by its far
            gate; the shortcut over that aisle to the road beyond lost to the arc back past the
            near gate, 1 m shorter, and the hierarchies drove round both aisles and back (1.07
            times the reference's cost). Such a shortcut, once dropped, is set aside as below,
            for the routes that arrive at u along the witness's first road. Kept in the graph
            instead (compared by end roads), it moved the order of contraction and two Monaco
            shortest-car routes went 1.17 and 1.41 times the reference's cost.

            The same at u (bannedAhead): where the witness leaves u along another road than a1
            does and a route may arrive at u along it, that route has driven the witness's first
            roads the other way and may have come onto them at a junction by a road from which
            the witness's way on there is banned; then it can take neither the witness nor its
            way on from there, and the way through v is kept. On Monaco a route barred from the
            U-turn at the end of the Avenue des Guelfes goes through the tunnel beside it and on
            along the avenue; the witness from the tunnel's far end went back through the
            tunnel and made that U-turn, and the hierarchies went round (1.10 and 1.14 times
            the reference's cost). Such a shortcut is set aside (CArc::aside): kept beside the
            cheaper arcs between the same nodes that leave or reach them by other roads (there,
            the way back through the tunnel became a shortcut of its own when the junction at
            the avenue's end was contracted), and out of the witness searches and the weights,
            which go on as without it. Made part of the graph, it moved the order of
            contraction, and on north-bayreuth the tiled car table lost the ways round by which
            routes from the one-way Kulmbacher Straße turn (1.15 to 1.5 times the reference's
            cost): those rings lie far from any ban and are kept or lost by the order alone.
            */
            const TSearchState& ws = search.State(w->id);
            bool turnRoundU = false;
            bool turnRoundW = false;
            if (turnRoundNear && !a1->restriction_list && !a2->restriction_list)
            {
                const uint32_t wayMetres =
                    SaturatingAdd(SaturatingAdd(a1->distance, a2->distance), way.loop ? way.loop->arc->distance : 0);
                const bool anywhere = wayMetres <= KTurnRoundAnywhereMetres;
                turnRoundU = wayMetres <= KTurnRoundWayMetres && (anywhere || m_turnRoundNodes[u->id]);
                turnRoundW = wayMetres <= KTurnRoundWayMetres && (anywhere || m_turnRoundNodes[w->id]);
            }
            const bool cheaper = w != u && search.Reached(w->id) && search.Cost(w->id) <= way.cost &&
                                 (ws.first_list == 0 || ws.first_list == incoming.entry->restriction_list) &&
                                 (ws.restriction_list == 0 || ws.restriction_list == way.out->restriction_list);
            // A witness cheap enough that may not stand for the way by the turns at its ends.
            const bool refusedByLists =
                !cheaper && w != u && search.Reached(w->id) && search.Cost(w->id) <= way.cost;
            const bool leavesBack = cheaper && ws.edge != way.out->edge_there->edge && leavesAlong(*w, ws.edge);
            const bool bannedOnWayBack =
                !simulate && leavesBack && !(restrictedU || turnRoundU) && turnsRound && bannedBehind(search, u, w);
            const bool witnessed = cheaper && (!leavesBack || (!(restrictedU || turnRoundU) && !bannedOnWayBack)) &&
                (!turnsRound || ws.first_edge == incoming.entry->edge_there->edge ||
                 !(turnRoundW || restrictedNear(*w)) || !arrivesAlong(*u, ws.first_edge));
            const bool bannedOnWayIn = witnessed && !simulate && turnsRound &&
                                       ws.first_edge != incoming.entry->edge_there->edge &&
                                       arrivesAlong(*u, ws.first_edge) && bannedAhead(search, u, w);
            if (witnessed && !bannedOnWayIn)
                continue;
            shortcuts += mirroredPair ? 4 : 2;
            if (simulate)
                continue;
            if (!way.loop)
            {
                // The cost of the way through v, the turn at v included.
                std::unique_ptr<CShortCutArc> through = MakeShortCut(a1, a2, way.cost, v);
                through->aside_arrival = bannedOnWayIn ? ws.first_edge : arrival;
                if (AddShortCut(std::move(through),
                                bannedOnWayBack || bannedOnWayIn || (!cheaper && turnRoundEnds(*u, *w)),
                                aside || bannedOnWayIn, search.work) ||
                    !refusedByLists || aside || bannedOnWayIn || ws.first_edge == incoming.entry->edge_there->edge ||
                    !arrivesAlong(*u, ws.first_edge))
                    continue;
                // Dropped beside a cheaper arc (refusedByLists above): set aside for the routes
                // that arrive at u along the road by which the witness leaves it.
                std::unique_ptr<CShortCutArc> kept = MakeShortCut(a1, a2, way.cost, v);
                kept->aside_arrival = ws.first_edge;
                AddShortCut(std::move(kept), true, true, search.work);
                continue;
            }
            // Round the loop: a1 and the loop, then that and a2, each only in the direction
            // travelled (the loop's points run one way).
            const uint32_t firstCost = SaturatingAdd(SaturatingAdd(a1->cost, TurnCost(*v, *incoming.entry, *way.loop)),
                                                     way.loop->cost);
            std::unique_ptr<CShortCutArc> first = MakeShortCut(a1, way.loop->arc, firstCost, v);
            first->route_flags = KRouteFlagOneWayForward;
            std::unique_ptr<CShortCutArc> whole = MakeShortCut(first.get(), a2, way.cost, v);
            whole->route_flags = KRouteFlagOneWayForward;
            // The first part joins no node's arcs (v leaves the graph now); it is stored for
            // the whole to unpack into.
            std::vector<std::unique_ptr<CShortCutArc>>& made = search.work ? search.work->shortcuts : m_shortCuts;
            made.push_back(std::move(first));
            whole->aside_arrival = bannedOnWayIn ? ws.first_edge : arrival;
            if (!AddShortCut(std::move(whole), bannedOnWayBack || bannedOnWayIn, aside || bannedOnWayIn, search.work))
                made.pop_back();
        }
    };
    TArcIterator incoming(v, false);
    while (!stop && incoming.Next())
        throughFrom(*incoming.entry, outs, false);
    if (!simulate && !v->aside_arcs.empty())
    {
        /*
        The arcs set aside take part in the contraction of their nodes, apart from the rest: a
        way through v that takes one is judged as any other, and its shortcut is set aside in
        its turn. Two kinds of such ways serve no route and are left out: one out by an arc set
        aside where a cheaper arc beside it serves the way in (outDominated), and one in by an
        arc set aside that a witness stands for without leaving its start by the road along
        which the routes it serves arrive there (aside_arrival). Kept, on north-bayreuth, where
        they change no route, the shortcuts they make slowed the searches by 6 to 12 %; left
        out, by 1 to 4 %.
        */
        std::vector<const TLiveArc*> asideOuts = outs;
        for (const TLiveArc& entry : v->aside_arcs)
            if (entry.cost != KImpassable && entry.leaves_here && entry.other != v)
                asideOuts.push_back(&entry);
        for (const std::vector<TLiveArc>* list : {&v->live_arcs, &v->aside_arcs})
            for (const TLiveArc& entry : *list)
                if (entry.cost != KImpassable && entry.leaves_there)
                    throughFrom(entry, asideOuts, true);
    }
    // The level takes no part: with the neighbours' weights refreshed after every contraction,
    // the edge difference alone spreads the contraction evenly, and a level term only made
    // more shortcuts.
    const int64_t weight = degree * degree / 8 + shortcuts - degree;
    if (simulate)
    {
        v->order = weight;
        return;
    }
    v->level = level + 1;
    for (CArc* arc : v->arcs)
    {
        arc->removed = 1;
        if (arc->aside)
            continue;
        CGraphNode* other = OtherEnd(*arc, v);
        other->neighbour_level = std::max(other->neighbour_level, v->level);
    }
    const std::vector<TLiveArc> live = std::move(v->live_arcs);
    v->live_arcs.clear();
    m_searchBlocks[v->id].count = 0;
    for (const TLiveArc& entry : live)
        RemoveArc(entry.arc);
    while (!v->aside_arcs.empty())
        RemoveAsideArc(v->aside_arcs.back().arc);
    v->order = INT32_MIN;
}

void CContractionHierarchyBuilder::SimulateContractions(const std::vector<CGraphNode*>& nodes,
                                                        const std::function<void()>& meanwhile)
{
    // A simulation reads the graph and writes only its node's weight, so that the nodes can
    // be shared out among threads, each with a witness search of its own: every weight is
    // the same whatever the number of threads. Tasks of some dozens of nodes, as one
    // simulation takes only microseconds.
    constexpr size_t KNodesPerTask = 64;
    CThreadPool& pool = CThreadPool::Shared();
    const size_t tasks = (nodes.size() + KNodesPerTask - 1) / KNodesPerTask;
    // Each worker but this thread's makes a search with a record for every node of the
    // graph: on a large graph their number is held so that together they take at most
    // KExtraSearchBytes. The workers take the tasks in turn as each is done with the last, so
    // that a worker the system holds up leaves its share to the others: which worker works
    // out a weight changes nothing.
    const size_t searchBytes = std::max<size_t>(1, m_nodes.size() * sizeof(TSearchState));
    const size_t workers = std::min({tasks, size_t(pool.Size()), 1 + KExtraSearchBytes / searchBytes});
    if (workers <= 1)
    {
        if (meanwhile)
            meanwhile();
        for (CGraphNode* node : nodes)
            ContractNode(*m_witnessSearch, node, true);
        return;
    }
    std::atomic<size_t> next{0};
    KeepWorkerSearches(workers);
    std::shared_ptr<CThreadPool::TJob> job;
    // A failure of meanwhile leaves the tasks nothing they read freed.
    const CThreadPool::TJobsWaitedOnExit waited(pool, {&job});
    job = pool.Start(workers, [&](size_t worker) {
        size_t task = next++;
        if (task >= tasks)
            return;
        CWitnessSearch& search = SearchOfWorker(worker);
        for (; task < tasks; task = next++)
        {
            const size_t end = std::min(nodes.size(), (task + 1) * KNodesPerTask);
            for (size_t i = task * KNodesPerTask; i < end; i++)
                ContractNode(search, nodes[i], true);
        }
    });
    if (meanwhile)
        meanwhile();
    pool.Wait(*job);
}

void CContractionHierarchyBuilder::KeepWorkerSearches(size_t workers)
{
    if (m_workerSearches.size() < workers)
        m_workerSearches.resize(workers);
}

CWitnessSearch& CContractionHierarchyBuilder::SearchOfWorker(size_t worker)
{
    if (worker == 0)
        return *m_witnessSearch;
    std::unique_ptr<CWitnessSearch>& search = m_workerSearches.at(worker);
    if (!search)
    {
        search = std::make_unique<CWitnessSearch>(*this);
        search->Resize(m_nodesById.size());
    }
    return *search;
}

void CContractionHierarchyBuilder::CalculateWeights(const std::function<void()>& meanwhile)
{
    // By id, which follows the nodes' places more closely than the random order does, so
    // that the searches of consecutive simulations find more of what they read in the caches
    // (the grid's weights took 0.6 times the time so). A weight does not depend on the order.
    SimulateContractions(m_nodesById, meanwhile);
    if (m_nodesById.size() >= 10000)
        Logger.Info("    calculated %ld weights", long(m_nodesById.size()));
}

void CContractionHierarchyBuilder::ContractRegions(std::vector<CGraphNode*>& order, const std::vector<uint32_t>& rank,
                                                   const std::vector<CGraphNode*>& byRank, size_t count)
{
    const size_t n = m_nodesById.size();
    // Regions contracted apart must not see each other's changes: every way through a node
    // and back is a witness of the other (m_mirroredWays), and no turn is charged or banned.
    if (n < KRegionalMinNodes || !m_mirroredWays || !m_searchTurns.empty() || !m_restrictionLists->empty() ||
        !m_turnRoundNodes.empty())
        return;
    // The regions: the nodes split at their median x, then each half at its median y, and so
    // on (ties by id).
    std::vector<CGraphNode*> sorted = m_nodesById;
    const std::vector<std::pair<size_t, size_t>> cells = ContractionHierarchy::CutAtMedians(
        sorted, KRegionSplits, [](size_t, size_t, int split) { return split % 2 == 0; },
        [](const CGraphNode* a, const CGraphNode* b, bool byX) {
            const int32_t ka = byX ? a->x : a->y;
            const int32_t kb = byX ? b->x : b->y;
            return ka != kb ? ka < kb : a->id < b->id;
        });
    const size_t regionCount = cells.size();
    std::vector<uint8_t> regionOf(n, 0);
    for (size_t r = 0; r < regionCount; r++)
        for (size_t i = cells[r].first; i < cells[r].second; i++)
            regionOf[sorted[i]->id] = uint8_t(r);
    /*
    A region contracts only its inner nodes: those whose arcs all lead to other nodes of the
    region. A shortcut then joins two nodes of the region, and a contraction changes the arc
    lists and search blocks of the region's nodes alone.
    */
    std::vector<uint8_t> inner(n, 0);
    std::vector<std::vector<CGraphNode*>> inners(regionCount);
    std::vector<size_t> room(regionCount, 0);
    for (CGraphNode* node : m_nodesById)
    {
        const uint8_t r = regionOf[node->id];
        room[r] += m_searchBlocks[node->id].room;
        bool own = node->aside_arcs.empty() && node->turn_costs.empty() && !node->live_arcs.empty();
        for (const TLiveArc& live : node->live_arcs)
            own = own && regionOf[live.other_id] == r;
        if (!own)
            continue;
        inner[node->id] = 1;
        inners[r].push_back(node);
    }
    std::vector<size_t> limits(regionCount);
    size_t total = 0;
    for (size_t r = 0; r < regionCount; r++)
        total += limits[r] = inners[r].size() * 99 / 100;
    if (total == 0 || total > count)
        return;
    // Each region's blocks grow in a stretch of the search arcs of its own, as large as its
    // blocks' room (the 100 x 100 street grid's regions took three quarters of it, those of 16
    // copies of Monaco's walking graph a third); a region that runs out stops there.
    std::vector<TRegionWork> works(regionCount);
    size_t arcs = m_searchArcs.size();
    for (size_t r = 0; r < regionCount; r++)
    {
        works[r].next = arcs;
        arcs += room[r] + 1024;
        works[r].end = arcs;
    }
    if (arcs > 0xFFFFFFFF)
        return;
    /*
    With the room the array had left for the blocks that move as shortcuts come (it grows once
    here, as it must): else the first block to move after the regions grew it again, copying
    every arc (on the 100 x 100 grid 1.6 MB, about 400 fresh pages written on the contracting
    thread).
    */
    m_searchArcs.reserve(arcs + (m_searchArcs.capacity() - m_searchArcs.size()));
    m_searchArcs.resize(arcs);
    std::vector<std::vector<CGraphNode*>> orders(regionCount);
    const auto entry = [&](const CGraphNode* node) {
        const int64_t weight = std::clamp<int64_t>(node->order, INT32_MIN + 1, INT32_MAX);
        return uint64_t(weight - int64_t(INT32_MIN)) << 32 | rank[node->id];
    };
    const auto contractRegion = [&](CWitnessSearch& search, size_t r) {
        TRegionWork& work = works[r];
        search.regions = regionOf.data();
        search.region = uint8_t(r);
        search.work = &work;
        // The inner nodes' first weights, by id (CalculateWeights says why), with the region's
        // searches.
        for (CGraphNode* node : inners[r])
            ContractNode(search, node, true);
        std::vector<uint64_t> heap;
        heap.reserve(inners[r].size() * 2);
        for (CGraphNode* node : inners[r])
            heap.push_back(entry(node));
        std::make_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
        std::vector<CGraphNode*> neighbours;
        std::vector<size_t> arcCounts;
        std::vector<CGraphNode*>& done = orders[r];
        while (done.size() < limits[r] && !heap.empty())
        {
            std::pop_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
            const uint64_t top = heap.back();
            heap.pop_back();
            CGraphNode* v = byRank[uint32_t(top)];
            if (v->order == INT32_MIN || entry(v) != top)
                continue;
            if (v->order > KRegionWeightLimit)
                break;
            neighbours.clear();
            for (const TLiveArc& live : v->live_arcs)
                if (live.other != v)
                    neighbours.push_back(live.other);
            std::sort(neighbours.begin(), neighbours.end(),
                      [](const CGraphNode* a, const CGraphNode* b) { return a->id < b->id; });
            neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
            // Room for every neighbour's block to grow by two arcs to each of the others, moving
            // as often as it must: else the region stops here.
            size_t need = 0;
            for (const CGraphNode* u : neighbours)
                need += 4 * (m_searchBlocks[u->id].count + 2 * v->live_arcs.size()) + 8;
            if (work.end - work.next < need)
                break;
            arcCounts.clear();
            for (const CGraphNode* u : neighbours)
                arcCounts.push_back(u->live_arcs.size());
            const int64_t contractedWeight = v->order;
            ContractNode(search, v, false);
            done.push_back(v);
            // As Contract refreshes them; the region's outer nodes get theirs when all
            // regions are done.
            for (size_t i = 0; i < neighbours.size(); i++)
            {
                CGraphNode* u = neighbours[i];
                if (!inner[u->id] || u->order == INT32_MIN ||
                    (u->live_arcs.size() == arcCounts[i] && u->order >= contractedWeight + KKeptWeightMargin))
                    continue;
                ContractNode(search, u, true);
                heap.push_back(entry(u));
                std::push_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
            }
        }
        search.regions = nullptr;
        search.work = nullptr;
    };
    // The regions are taken in turn by the workers, each with a witness search of its own
    // (the first worker's the builder's): which worker contracts a region changes nothing.
    CThreadPool& pool = CThreadPool::Shared();
    const size_t searchBytes = std::max<size_t>(1, n * (sizeof(TSearchState) + sizeof(TSearchMark)));
    const size_t workers = std::min({regionCount, size_t(pool.Size()), 1 + KExtraSearchBytes / searchBytes});
    if (workers <= 1)
    {
        for (size_t r = 0; r < regionCount; r++)
            contractRegion(*m_witnessSearch, r);
    }
    else
    {
        std::atomic<size_t> next{0};
        KeepWorkerSearches(workers);
        std::shared_ptr<CThreadPool::TJob> job = pool.Start(workers, [&](size_t worker) {
            size_t r = next++;
            if (r >= regionCount)
                return;
            CWitnessSearch& search = SearchOfWorker(worker);
            for (; r < regionCount; r = next++)
                contractRegion(search, r);
        });
        pool.Wait(*job);
    }
    size_t shortcuts = 0;
    for (size_t r = 0; r < regionCount; r++)
    {
        order.insert(order.end(), orders[r].begin(), orders[r].end());
        shortcuts += works[r].shortcuts.size();
        m_mirroredWays = m_mirroredWays && works[r].mirrored;
        for (auto& s : works[r].shortcuts)
            m_shortCuts.push_back(std::move(s));
    }
    m_regionalCount = order.size();
    Logger.Info("    contracted %d nodes in %d regions: %d shortcuts", int(order.size()), int(regionCount),
                int(shortcuts));
}

void CContractionHierarchyBuilder::Contract(size_t count)
{
    const auto started = std::chrono::steady_clock::now();
    const size_t n = m_nodes.size();
    // The nodes in a random order, sorted by their numbers beside them rather than through
    // the nodes, which lie all over the heap. Among nodes of equal weight the one earlier in
    // this order goes first, so that ties do not sweep the map in the order the nodes were
    // made. A weight does not depend on the order: the order is drawn on this thread while
    // the threads work out the first weights (on the 100 x 100 grid about 1 ms, a third of
    // the weights' time), reading only the nodes' ids and live arcs, which a simulation
    // does not change; the nodes take their places once the weights are done.
    std::vector<std::pair<int64_t, CGraphNode*>> shuffled(n);
    std::vector<uint32_t> rank(n);
    std::vector<CGraphNode*> byRank(n);
    bool mirrored = m_searchTurns.empty() && m_restrictionLists->empty();
    const auto draw = [&] {
        for (size_t i = 0; i < n; i++)
            shuffled[i] = {std::rand(), m_nodes[i].get()};
        std::sort(shuffled.begin(), shuffled.end(),
                  [](const std::pair<int64_t, CGraphNode*>& a, const std::pair<int64_t, CGraphNode*>& b) {
                      return a.first < b.first;
                  });
        for (size_t i = 0; i < n; i++)
        {
            rank[shuffled[i].second->id] = uint32_t(i);
            byRank[i] = shuffled[i].second;
        }
        for (size_t i = 0; i < n && mirrored; i++)
            for (const TLiveArc& live : byRank[i]->live_arcs)
                if (!live.leaves_here || !live.leaves_there)
                {
                    mirrored = false;
                    break;
                }
    };
    // A graph that may be contracted region by region gets the first weights of the regions'
    // inner nodes there, and those of the rest after the regions (ContractRegions).
    const auto allTwoWay = [&] {
        for (const auto& node : m_nodes)
            for (const TLiveArc& live : node->live_arcs)
                if (!live.leaves_here || !live.leaves_there)
                    return false;
        return true;
    };
    const bool regional = n >= KRegionalMinNodes && mirrored && m_turnRoundNodes.empty() && allTwoWay();
    if (regional)
        draw();
    else
        CalculateWeights(draw);
    for (auto& node : m_nodes)
        node.release();
    for (size_t i = 0; i < n; i++)
        m_nodes[i].reset(shuffled[i].second);
    m_mirroredWays = mirrored;

    // The nodes waiting, by weight: a node's entry is current while its weight is the one
    // recorded in it; older entries are passed over. Contracting a node changes the weights of
    // its neighbours most, and they are refreshed at once; the least node is then contracted
    // without looking at its weight again (a fresh look changed the order little and cost a
    // simulation per node).
    // Each entry is one number: the weight, made unsigned, above the node's rank, so that the
    // least entry holds the least weight and among equal weights the least rank. A weight
    // keeps to 32 bits: it is at least -2, and one past 2^31 would take a node of some 130,000
    // arcs (such weights would go by rank among themselves).
    const auto entry = [&](const CGraphNode* node) {
        const int64_t weight = std::clamp<int64_t>(node->order, INT32_MIN + 1, INT32_MAX);
        return uint64_t(weight - int64_t(INT32_MIN)) << 32 | rank[node->id];
    };
    std::vector<CGraphNode*> order;
    order.reserve(n);
    if (regional)
        ContractRegions(order, rank, byRank, count);
    if (regional && order.empty())
        CalculateWeights();
    else if (regional)
    {
        // The weights of the nodes left, worked out again over the whole graph.
        std::vector<CGraphNode*> left;
        left.reserve(n - order.size());
        for (CGraphNode* node : m_nodesById)
            if (node->order != INT32_MIN)
                left.push_back(node);
        SimulateContractions(left);
    }
    m_workerSearches = std::vector<std::unique_ptr<CWitnessSearch>>();
    std::vector<uint64_t> heap;
    heap.reserve(n + n / 2);
    for (const auto& node : m_nodes)
        if (node->order != INT32_MIN)
            heap.push_back(entry(node.get()));
    std::make_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
    const auto push = [&](CGraphNode* node) {
        heap.push_back(entry(node));
        std::push_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
    };
    const auto pop = [&]() -> CGraphNode* {
        while (!heap.empty())
        {
            std::pop_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
            const uint64_t top = heap.back();
            heap.pop_back();
            CGraphNode* node = byRank[uint32_t(top)];
            if (node->order != INT32_MIN && entry(node) == top)
                return node;
        }
        return nullptr;
    };
    std::vector<CGraphNode*> neighbours;
    std::vector<size_t> arcCounts;
    int64_t lastMessage = MonotonicSeconds();
    while (order.size() < count)
    {
        CGraphNode* v = pop();
        if (!v)
            break;
        const size_t c = order.size();
        // The clock is read every 256 contractions (a contraction takes some microseconds; a
        // read of the clock each time was about half a percent of the loop).
        if (c > 0 && (c % 10000 == 0 || (c % 256 == 0 && MonotonicSeconds() - lastMessage >= 10)))
        {
            Logger.Info("contracted %d nodes out of %d", int(c), int(n));
            lastMessage = MonotonicSeconds();
        }
        neighbours.clear();
        for (const TLiveArc& entry : v->live_arcs)
            if (entry.other != v)
                neighbours.push_back(entry.other);
        std::sort(neighbours.begin(), neighbours.end());
        neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
        arcCounts.clear();
        for (const CGraphNode* u : neighbours)
            arcCounts.push_back(u->live_arcs.size());
        const int64_t contractedWeight = v->order;
        ContractNode(v, false);
        order.push_back(v);
        /*
        The weights of the neighbours change most: they are refreshed at once, but for a
        neighbour that has as many arcs as before (its arc to v replaced by a shortcut, as
        along the straight streets of a grid) and whose weight lies well above v's, where the
        queue's least are: its weight changes by little, if at all, and it comes near the top
        of the queue only later, by when a contraction next to it will mostly have refreshed
        it. On the 100 x 100 grid half the refreshes kept the number of arcs; skipping those
        far from the top saves 28 % of the refreshes and nearly a fifth of the contraction's
        instructions, for no more shortcuts there. Skipping every refresh that kept the number
        of arcs, or refreshing a node only when it came to the top, made more shortcuts.
        */
        for (size_t i = 0; i < neighbours.size(); i++)
        {
            CGraphNode* u = neighbours[i];
            if (u->order == INT32_MIN ||
                (u->live_arcs.size() == arcCounts[i] && u->order >= contractedWeight + KKeptWeightMargin))
                continue;
            ContractNode(u, true);
            push(u);
        }
    }
    // The core follows the contracted nodes, by weight.
    std::vector<CGraphNode*> core;
    for (const auto& node : m_nodes)
        if (node->order != INT32_MIN)
            core.push_back(node.get());
    std::sort(core.begin(), core.end(),
              [&](const CGraphNode* a, const CGraphNode* b) {
                  return a->order != b->order ? a->order < b->order : rank[a->id] < rank[b->id];
              });
    order.insert(order.end(), core.begin(), core.end());
    m_mirroredWays = false;
    for (auto& node : m_nodes)
        node.release();
    for (size_t i = 0; i < n; i++)
        m_nodes[i].reset(order[i]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Logger.Info("contracted all %d nodes in %g seconds: %d shortcuts added", int(n), seconds, int(m_shortCuts.size()));
}

} // namespace Galdrimon
