#include "routing/AStarRouter.h"

#include "base/Result.h"
#include "geometry/Contour.h"
#include "geometry/Path.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/MapObject.h"
#include "routing/DynamicRoutingInfo.h"
#include "routing/Junction.h"
#include "routing/RangeOutline.h"
#include "routing/RoadJoining.h"
#include "routing/Route.h"
#include "routing/RouteAssembly.h"
#include "routing/RouteFlags.h"
#include "routing/SingleRouteCells.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace Galdrimon
{
namespace AStar
{

namespace
{

constexpr double KRadiansPerDegree = 0.017453292519943295;
// Seconds of an arc that cannot be travelled.
constexpr double KNoTravelTime = 2147483647;

uint32_t SaturatedAdd(uint32_t a, uint64_t b)
{
    const uint64_t sum = uint64_t(a) + b;
    return sum >= KImpassable ? KImpassable : uint32_t(sum);
}

std::vector<CMapDataBase*> CheckedDataBases(const std::vector<CMapDataBase*>& databases)
{
    if (databases.empty() || !databases.front())
        throw TResult(KErrorGeneral);
    return databases;
}

} // namespace

CRouter::CRouter(const Router::MRoutingMap& map, const std::vector<CMapDataBase*>& databases, bool useStoredTable,
                 const Router::MFilter* filter, const TRect* area)
    : Router::CRouter(map),
      m_graph(std::make_unique<CRoadGraph>(CheckedDataBases(databases), useStoredTable, filter, false, area, nullptr))
{
    m_graph->SetMap(&map);
    if (m_graph->PointFormat() == KPointFormat32ndMapUnits)
        m_scale = 0.03125;
    m_gradientsPresent = m_graph->HasHeights();
    if (std::unique_ptr<TMapMetaData> meta = databases.front()->MetaData(); meta && meta->drivingSideKnown)
        m_drivingSide = meta->driveOnLeft ? 1 : 2;
    SetProfile(m_profile, true);
}

CRouter::~CRouter() = default;

std::shared_ptr<const std::vector<Router::TExtendedRoadType>> CRouter::ExtendedRoadTypes() const
{
    return m_graph->ExtendedRoadTypes();
}

uint32_t CRouter::OtherNode(uint32_t arc, uint32_t node) const
{
    const TRoadArc& a = m_graph->Arcs()[arc];
    return a.start_node == node ? a.end_node : a.start_node;
}

bool CRouter::Settled(uint32_t node) const
{
    const TRoadNode& n = m_graph->Nodes()[node];
    return n.search_stamp == m_serial && (n.flags & KNodeSettled);
}

uint32_t CRouter::ArcCost(uint32_t arc, uint32_t fromNode, bool allowRestricted) const
{
    uint32_t cost = 0;
    m_graph->AddArcCost(cost, m_compiledProfile, arc, fromNode, allowRestricted);
    return cost;
}

bool CRouter::ArcUsable(uint32_t* kept, uint32_t arc, uint32_t fromNode)
{
    const uint32_t state = m_graph->Arcs()[arc].start_node == fromNode ? 2 * arc : 2 * arc + 1;
    return OpenStateCost(kept, state, fromNode) != KImpassable;
}

uint32_t CRouter::WorkOutOpenStateCost(uint32_t* kept, uint32_t state, uint32_t fromNode)
{
    const uint32_t arc = state / 2;
    uint32_t cost = 0;
    m_graph->AddArcCost(cost, m_compiledProfile, arc, fromNode, false);
    if (kept && arc < m_builtArcCount)
        kept[state] = cost;
    return cost;
}

bool CRouter::BuildJunction(TJunction& junction, uint32_t node, uint32_t arcIn, uint32_t arcOut)
{
    const TRoadNode& p = m_graph->Nodes()[node];
    const auto& arcs = m_graph->Arcs();
    m_ways.clear();
    size_t inWay = SIZE_MAX, outWay = SIZE_MAX;
    // Only attaching adds lines: a built node it left alone has none.
    const bool alongRoads = AttachedAt(node) && !AnyJoiningLine(arcIn, arcOut);
    for (size_t i = 0; i < p.arcs.Size(); i++)
    {
        const uint32_t a = p.arcs[i];
        if (alongRoads && a >= m_builtArcCount && JoiningLine(a))
            continue;
        const TRoadArc& arc = arcs[a];
        TJunctionWay way;
        way.direction = arc.start_node == node ? arc.start_heading : TurnedHeading(arc.end_heading);
        way.flags = m_graph->DirectedArcFlags(a, node);
        way.restriction_list = arc.restriction_list;
        if (a == arcIn && inWay == SIZE_MAX)
            inWay = m_ways.size();
        if (a == arcOut && outWay == SIZE_MAX)
            outWay = m_ways.size();
        m_ways.push_back(way);
    }
    if (inWay == SIZE_MAX || outWay == SIZE_MAX)
        return false;
    junction.Build(m_ways, inWay, outWay, m_compiledProfile, &m_graph->RestrictionLists(),
                   (p.flags & TRoadNode::KTrafficLight) != 0);
    return true;
}

uint32_t CRouter::TurnCost(uint32_t node, uint32_t arcIn, uint32_t arcOut)
{
    if (arcIn == KNoRoadGraphIndex)
        return 0;
    // A point's line to its road is no road: going from it onto the road, or from the road
    // onto it, is no turn (the turn-expanded routers charge none either). The line a start's
    // heading makes is a road's way for the search, whose turns count.
    if ((arcIn >= m_builtArcCount && JoiningLine(arcIn)) || (arcOut >= m_builtArcCount && JoiningLine(arcOut)))
        return 0;
    // Where two roads meet end to end there is no junction and no turn to pay for, but a turn
    // restriction between the two (both arcs hold restriction values) still bans going on.
    const bool plain = PlainNode(node);
    if (plain && (arcIn == arcOut || m_graph->Arcs()[arcIn].restriction_list == 0 ||
                  m_graph->Arcs()[arcOut].restriction_list == 0))
        return 0;
    uint32_t* cached = m_turnCosts.Slot(*m_graph, m_builtNodeCount, m_builtArcCount, m_compiledProfile.serial_number,
                                        node, arcIn, arcOut);
    if (cached && *cached != CTurnCostCache::KUnknown)
        return *cached;
    const uint32_t cost = JunctionTurnCost(node, arcIn, arcOut);
    if (cached)
        *cached = cost;
    return cost;
}

bool CRouter::AttachedAt(uint32_t node) const
{
    return node >= m_builtNodeCount || (node < m_nodeChanged.size() && m_nodeChanged[node]);
}

bool CRouter::AnyJoiningLine(uint32_t arcIn, uint32_t arcOut) const
{
    return (arcIn >= m_builtArcCount && arcIn != KNoRoadGraphIndex && JoiningLine(arcIn)) ||
           (arcOut >= m_builtArcCount && arcOut != KNoRoadGraphIndex && JoiningLine(arcOut));
}

bool CRouter::PlainNode(uint32_t node) const
{
    const TRoadNodeArcs& arcs = m_graph->Nodes()[node].arcs;
    if (arcs.Size() <= 2)
        return true;
    // Only attaching adds lines: a built node it left alone keeps its roads.
    if (!AttachedAt(node))
        return false;
    size_t roads = 0;
    for (size_t i = 0; i < arcs.Size(); i++)
        if (!(arcs[i] >= m_builtArcCount && JoiningLine(arcs[i])))
            roads++;
    return roads <= 2;
}

bool CRouter::JoiningLine(uint32_t arc) const
{
    // The connectors among the arcs attaching added, as the search under way found them.
    const size_t added = arc >= m_builtArcCount ? arc - m_builtArcCount : SIZE_MAX;
    if (!(added < m_connectors.size() ? m_connectors[added] != 0 : m_graph->IsConnector(arc)))
        return false;
    if (!m_startHeadingConnector || m_startNode >= m_graph->Nodes().size())
        return true;
    const TRoadNodeArcs& start = m_graph->Nodes()[m_startNode].arcs;
    for (size_t i = 0; i < start.Size(); i++)
        if (start[i] == arc)
            return false;
    return true;
}

uint32_t CRouter::JunctionTurnCost(uint32_t node, uint32_t arcIn, uint32_t arcOut)
{
    // Where a point split a road, going on along the road is no turn: the road has no junction
    // there (a matrix's search passes the splits of its other points).
    if (node >= m_builtNodeCount && arcIn >= m_builtArcCount && arcOut >= m_builtArcCount)
    {
        const uint32_t built = m_graph->BuiltArc(arcIn);
        if (built != KNoRoadGraphIndex && built == m_graph->BuiltArc(arcOut))
            return 0;
    }
    TJunction junction;
    if (!BuildJunction(junction, node, arcIn, arcOut))
        return 0;
    if (junction.turn_cost == KImpassable)
        return KImpassable;
    const bool plain = !AttachedAt(node) || AnyJoiningLine(arcIn, arcOut) ? m_graph->Nodes()[node].arcs.Size() <= 2
                                                                          : PlainNode(node);
    return plain || m_compiledProfile.mode == TCompiledProfile::KModeShortest ? 0 : junction.turn_cost;
}

double CRouter::ArcTravelTime(uint32_t arcIndex, uint32_t fromNode) const
{
    const TRoadArc& arc = m_graph->Arcs()[arcIndex];
    if (arc.length == 0)
        return 0;
    uint32_t flags = m_graph->DirectedArcFlags(arcIndex, fromNode);
    if (const auto& info = m_compiledProfile.dynamic_routing_info)
        if (!info->ApplyDynamicRoutingInfo(arcIndex, arc.start_node == fromNode, m_compiledProfile.vehicle.access_flags,
                                           flags))
            return KNoTravelTime;
    double speed = m_compiledProfile.Entry(flags).speed;
    if (speed <= 0)
        return KNoTravelTime;
    const uint32_t limit = (flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift;
    if (limit != 0 && limit < speed)
        speed = limit;
    return arc.length / (speed * 0.2777777777777778);
}

// --- Searches ---

void CRouter::ResetSearch(const TRoutePoint&, const TRoutePoint&, uint32_t)
{
    m_startNode = KNoRoadGraphIndex;
    m_startHeadingConnector = false;
    m_endNode = KNoRoadGraphIndex;
    m_startArc = m_endArc = KNoRoadGraphIndex;
    m_connectors.clear();
    m_endGates.clear();
    m_open.Clear();
    m_stateOpen.Clear();
    m_path.clear();
    m_pathArcs.clear();
    m_found = false;
    m_bestEndCost = KImpassable;
    m_steps = 0;
    m_searchSteps = 0;
    BeginSearch();
    m_graph->RemoveTemporaryObjects();
    m_builtNodeCount = m_graph->Nodes().size();
    m_builtArcCount = m_graph->Arcs().size();
}

void CRouter::BeginSearch()
{
    m_zoneMarked = false;
    if (++m_serial == 0)
    {
        // The serial wrapped round: no node may look touched by the new search.
        for (TRoadNode& node : m_graph->Nodes())
            node.search_stamp = 0;
        m_heuristics.clear();
        m_serial = 1;
    }
}

uint32_t CRouter::Heuristic(uint32_t node) const
{
    const TRoadNode& n = m_graph->Nodes()[node];
    return Heuristic(UnitVectorOf(double(n.longitude) * KRadiansPerDegree, double(n.latitude) * KRadiansPerDegree));
}

uint32_t CRouter::Heuristic(const TUnitVector& at) const
{
    if (!m_useHeuristic)
        return 0;
    const double h = ChordMetres(at, m_endVector) * double(m_compiledProfile.minimum_cost);
    return h >= double(KImpassable) ? KImpassable : uint32_t(int64_t(h));
}

uint32_t CRouter::SearchHeuristic(uint32_t node)
{
    if (m_heuristics.size() <= node)
        m_heuristics.resize(std::max<size_t>(m_graph->Nodes().size(), size_t(node) + 1));
    THeuristicMemo& memo = m_heuristics[node];
    if (memo.serial != m_serial)
    {
        memo.serial = m_serial;
        // A built node's position never changes: its point on the unit sphere is worked out
        // once. Nodes added by attaching take other places from search to search.
        if (node >= m_builtNodeCount)
            memo.value = Heuristic(node);
        else
        {
            if (memo.at.x > 1)
            {
                const TRoadNode& n = m_graph->Nodes()[node];
                memo.at = UnitVectorOf(double(n.longitude) * KRadiansPerDegree, double(n.latitude) * KRadiansPerDegree);
            }
            memo.value = Heuristic(memo.at);
            if (!m_endGates.empty() && m_useHeuristic)
            {
                const uint32_t bound = m_landmarks.Bound(node, m_endTarget);
                // The attachments split up to two built arcs into pieces of whole metres,
                // which may cost up to a metre at the dearest rate less each than the arc.
                constexpr uint32_t KSplitSlack = 2 * 2048;
                if (bound > KSplitSlack)
                    memo.value = std::max(memo.value, bound - KSplitSlack);
            }
        }
    }
    return memo.value;
}

void CRouter::PrepareLandmarks()
{
    const uint32_t serial = m_compiledProfile.serial_number;
    if (m_landmarkSchedule.Follow(serial))
    {
        m_landmarks.Clear();
    }
    if (!m_landmarks.Empty() || serial == 0 || !m_useHeuristic || m_compiledProfile.dynamic_routing_info ||
        m_builtNodeCount > TLandmarkSchedule::KMaxNodes || m_builtNodeCount != m_graph->Nodes().size() ||
        m_builtArcCount != m_graph->Arcs().size())
        return;
    // Made once, by the search that reaches the count.
    if (m_landmarkSchedule.Due())
        m_landmarks.Build(*m_graph, m_builtNodeCount, m_builtArcCount, m_compiledProfile);
}

void CRouter::FindEndGates()
{
    m_endGates.clear();
    if (m_landmarks.Empty() || !m_useHeuristic || m_compiledProfile.dynamic_routing_info ||
        m_landmarkSchedule.serial != m_compiledProfile.serial_number || m_landmarks.NodeCount() != m_builtNodeCount ||
        m_endNode == KNoRoadGraphIndex)
        return;
    if (m_endNode < m_builtNodeCount)
    {
        m_endGates.push_back(m_endNode);
        m_endTarget = m_landmarks.Target(m_endGates);
        return;
    }
    // The end lies among the nodes and arcs attaching added: the built nodes that they meet
    // are where every path to the end leaves the built graph, each with the least cost on from
    // there (every arc at its cheapest, no turns), which may be much of the route's: a point
    // in the middle of a long track, say.
    std::vector<uint32_t> seen{m_endNode};
    for (size_t i = 0; i < seen.size(); i++)
    {
        const TRoadNodeArcs& arcs = m_graph->Nodes()[seen[i]].arcs;
        for (size_t k = 0; k < arcs.Size(); k++)
        {
            const uint32_t other = OtherNode(arcs[k], seen[i]);
            std::vector<uint32_t>& list = other < m_builtNodeCount ? m_endGates : seen;
            if (std::find(list.begin(), list.end(), other) == list.end())
                list.push_back(other);
        }
        // Not worth bounding over many gates.
        if (m_endGates.size() > 4 || seen.size() > 16)
        {
            m_endGates.clear();
            return;
        }
    }
    // The least costs onward from the nodes added (Bellman-Ford over a few nodes), then from
    // the gates.
    std::vector<uint32_t> gateOnward(m_endGates.size(), KImpassable);
    std::vector<uint32_t> onward(seen.size(), KImpassable);
    onward[0] = 0;
    for (size_t round = 0; round <= seen.size(); round++)
    {
        bool changed = false;
        for (size_t i = 0; i < seen.size(); i++)
        {
            if (onward[i] == KImpassable)
                continue;
            const TRoadNodeArcs& arcs = m_graph->Nodes()[seen[i]].arcs;
            for (size_t k = 0; k < arcs.Size(); k++)
            {
                const uint32_t other = OtherNode(arcs[k], seen[i]);
                uint32_t c = onward[i];
                m_graph->AddArcCost(c, m_compiledProfile, arcs[k], other, true);
                const bool built = other < m_builtNodeCount;
                const std::vector<uint32_t>& list = built ? m_endGates : seen;
                uint32_t& best = (built ? gateOnward : onward)[size_t(std::find(list.begin(), list.end(), other) - list.begin())];
                if (c < best)
                {
                    best = c;
                    changed = changed || !built;
                }
            }
        }
        if (!changed)
            break;
    }
    if (!m_endGates.empty())
        m_endTarget = m_landmarks.Target(m_endGates, gateOnward);
}

void CRouter::ExamineRestrictedZone(uint32_t node, std::vector<uint32_t>* zone)
{
    uint32_t* kept = KeptStateCosts();
    const TRoadNode& start = m_graph->Nodes()[node];
    // A point that joined a road closed to the vehicle (RoadJoining.h) and stands at one of
    // its nodes leaves (or reaches) the node over the closed roads there, though open ones
    // meet it too. A road open to the vehicle one way only is open: a point at the end of a
    // one-way road that leads only into a private one leaves by no road, as the other routers
    // have it.
    if (!m_graph->JoinedOverClosedRoad(node))
        for (size_t i = 0; i < start.arcs.Size(); i++)
            if (ArcUsable(kept, start.arcs[i], node) || ArcUsable(kept, start.arcs[i], OtherNode(start.arcs[i], node)))
                return;
    // Every road at the node is closed to the vehicle: mark the nodes of the closed roads
    // around it, so that the search may leave (or reach) the node through them. An arc may be
    // travelled restricted where one of its nodes is marked (ZoneArc).
    std::vector<uint32_t> stack{node};
    const auto mark = [&](uint32_t n)
    {
        TRoadNode& r = m_graph->Nodes()[n];
        if (r.search_stamp != m_serial)
            r.flags &= TRoadNode::KTrafficLight;
        r.search_stamp = m_serial;
        r.flags |= KNodeRestrictedZone;
        m_zoneMarked = true;
        r.predecessor_arc = KNoRoadGraphIndex;
        if (zone)
            zone->push_back(n);
    };
    const auto marked = [&](uint32_t n)
    {
        const TRoadNode& r = m_graph->Nodes()[n];
        return r.search_stamp == m_serial && (r.flags & KNodeRestrictedZone);
    };
    mark(node);
    // The area ends at a junction where an open road begins that leads off a small island:
    // from there the route goes on over open roads. Such a junction is left unmarked, so that
    // the closed roads beyond it stay closed (they lead from an open road, not from the point).
    std::vector<uint32_t> ends;
    const auto leadsOut = [&](uint32_t n)
    {
        const TRoadNodeArcs arcs = m_graph->Nodes()[n].arcs;
        for (size_t i = 0; i < arcs.Size(); i++)
            if (ArcUsable(kept, arcs[i], n) && !m_graph->OnSmallIsland(arcs[i], m_compiledProfile))
                return true;
        return false;
    };
    while (!stack.empty())
    {
        const uint32_t n = stack.back();
        stack.pop_back();
        const TRoadNodeArcs arcs = m_graph->Nodes()[n].arcs;
        for (size_t i = 0; i < arcs.Size(); i++)
        {
            const uint32_t a = arcs[i];
            const uint32_t other = OtherNode(a, n);
            // Roads the vehicle may not use even restricted (a footway for a car) lead nowhere
            // it may go: the area does not spread over them.
            if ((ArcUsable(kept, a, n) && ArcUsable(kept, a, other)) || marked(other) ||
                std::find(ends.begin(), ends.end(), other) != ends.end() ||
                (ArcCost(a, n, true) == KImpassable && ArcCost(a, other, true) == KImpassable))
                continue;
            if (leadsOut(other))
            {
                ends.push_back(other);
                continue;
            }
            mark(other);
            stack.push_back(other);
        }
    }
}

bool CRouter::ZoneArc(uint32_t p, uint32_t q) const
{
    if (!m_zoneMarked)
        return false;
    const auto& nodes = m_graph->Nodes();
    const auto marked = [&](uint32_t n)
    { return nodes[n].search_stamp == m_serial && (nodes[n].flags & KNodeRestrictedZone); };
    return marked(p) || marked(q);
}

uint32_t CRouter::StateEnd(uint32_t state) const
{
    const TRoadArc& arc = m_graph->Arcs()[state / 2];
    return state & 1 ? arc.start_node : arc.end_node;
}

void CRouter::BeginStateSearch()
{
    // Attaching may have added arcs since the last search.
    if (m_labels.size() < size_t(FinalState()) + 1)
        m_labels.resize(size_t(FinalState()) + 1);
    m_stateOpen.Clear();
    m_bestEndCost = KImpassable;
    m_searchCosts = KeptStateCosts();
    // The built nodes that attaching gave other arcs: the ends of the arcs it added.
    for (const uint32_t node : m_changedNodes)
        m_nodeChanged[node] = 0;
    m_changedNodes.clear();
    if (m_nodeChanged.size() != m_builtNodeCount)
        m_nodeChanged.assign(m_builtNodeCount, 0);
    const auto& arcs = m_graph->Arcs();
    m_connectors.assign(arcs.size() - std::min<size_t>(m_builtArcCount, arcs.size()), 0);
    for (size_t a = m_builtArcCount; a < arcs.size(); a++)
    {
        m_connectors[a - m_builtArcCount] = m_graph->IsConnector(uint32_t(a));
        for (const uint32_t node : {arcs[a].start_node, arcs[a].end_node})
            if (node < m_builtNodeCount)
            {
                m_nodeChanged[node] = 1;
                m_changedNodes.push_back(node);
            }
    }
}

void CRouter::ReachState(uint32_t state, uint32_t cost, uint32_t predecessor)
{
    TStateLabel& label = m_labels[state];
    const bool final = state == FinalState();
    // A settled state reached more cheaply is opened again: the landmarks bound built nodes
    // more tightly than the nodes attaching added, so that the keys along a path may fall.
    if (label.serial == m_serial && cost >= label.cost)
        return;
    uint32_t key = cost;
    if (!final)
    {
        // The key is no less than the cost: past the cheapest way to the end found so far,
        // the heuristic need not be worked out.
        if (cost > m_bestEndCost)
            return;
        const uint32_t h = SearchHeuristic(StateEnd(state));
        key = h == KImpassable ? KImpassable : SaturatedAdd(cost, h);
        // Nothing beyond the cheapest way to the end found so far can improve on it.
        if (key > m_bestEndCost)
            return;
    }
    else
        m_bestEndCost = std::min(m_bestEndCost, cost);
    if (label.serial != m_serial)
    {
        label.serial = m_serial;
        label.heap_index = -1;
    }
    label.settled = false;
    label.cost = cost;
    label.predecessor = predecessor;
    m_stateOpen.Update(state, key);
}

uint32_t CRouter::StartTurnCost(uint32_t arc)
{
    if (m_startArc == KNoRoadGraphIndex || arc == m_startArc)
        return 0;
    return TurnCost(m_startNode, m_startArc, arc);
}

uint32_t CRouter::EndTurnCost(uint32_t arc)
{
    if (m_endArc == KNoRoadGraphIndex || arc == m_endArc)
        return 0;
    return TurnCost(m_endNode, arc, m_endArc);
}

uint32_t* CRouter::KeptStateCosts()
{
    if (m_compiledProfile.serial_number == 0 || m_compiledProfile.dynamic_routing_info ||
        m_builtArcCount > KStateCostArcs || m_builtArcCount > m_graph->Arcs().size())
        return nullptr;
    if (m_stateCostSerial != m_compiledProfile.serial_number || m_stateCosts.size() != 2 * m_builtArcCount)
    {
        m_stateCosts.assign(2 * m_builtArcCount, KUnknownStateCost);
        m_stateCostSerial = m_compiledProfile.serial_number;
    }
    return m_stateCosts.data();
}

uint32_t* CRouter::TurnRow(uint32_t node, uint32_t arcIn, uint32_t arriving)
{
    const uint32_t serial = m_compiledProfile.serial_number;
    // A node whose arcs attaching changed this search is looked up in the cache, which
    // checks them; the places kept are those of unchanged nodes.
    const bool keep = serial != 0 && arriving < 2 * m_builtArcCount && m_builtArcCount <= KStateCostArcs &&
                      !(node < m_nodeChanged.size() && m_nodeChanged[node]);
    if (keep && (m_turnRowSerial != serial || m_turnRowGeneration != m_turnCosts.Generation() ||
                 m_turnRowOf.size() != 2 * m_builtArcCount))
    {
        m_turnRowOf.assign(2 * m_builtArcCount, 0);
        m_turnRowSerial = serial;
        m_turnRowGeneration = m_turnCosts.Generation();
    }
    if (keep && m_turnRowOf[arriving] != 0)
        return m_turnCosts.RowAt(m_turnRowOf[arriving] - 1);
    uint32_t* row = m_turnCosts.Row(*m_graph, m_builtNodeCount, m_builtArcCount, serial, node, arcIn);
    if (row && keep)
    {
        if (m_turnRowGeneration != m_turnCosts.Generation())
        {
            // The cache dropped its entries: so go the places kept.
            std::fill(m_turnRowOf.begin(), m_turnRowOf.end(), 0);
            m_turnRowGeneration = m_turnCosts.Generation();
        }
        m_turnRowOf[arriving] = m_turnCosts.PlaceOf(row) + 1;
    }
    return row;
}

void CRouter::ExpandNode(uint32_t p, uint32_t arcIn, uint32_t cost, uint32_t from)
{
    // Searches change no node's arcs, so the list is read in place.
    const TRoadNodeArcs& arcs = m_graph->Nodes()[p].arcs;
    const auto& graphArcs = m_graph->Arcs();
    // At a junction the cached turns from arcIn are found once for every way out; nodes of
    // two arcs or fewer take TurnCost's shortcut.
    uint32_t* turns = arcIn != KNoRoadGraphIndex && arcs.Size() > 2 ? TurnRow(p, arcIn, from) : nullptr;
    uint32_t* keptCosts = m_searchCosts;
    // The arcs lie anywhere in memory: asked for together before they are read, their cache
    // misses overlap.
    for (size_t i = 0; i < arcs.Size(); i++)
        __builtin_prefetch(&graphArcs[arcs[i]]);
    for (size_t i = 0; i < arcs.Size(); i++)
    {
        const uint32_t a = arcs[i];
        // No turn back along the arc arrived on.
        if (a == arcIn)
            continue;
        const TRoadArc& arc = graphArcs[a];
        // The arc leaves p from its start node, or from its end node (a loop only once).
        const bool forward = arc.start_node == p;
        if (!forward && arc.end_node != p)
            continue;
        const uint32_t state = forward ? 2 * a : 2 * a + 1;
        const uint32_t q = forward ? arc.end_node : arc.start_node;
        // Without restricted zones in this search the nodes need not be read.
        const bool intoZone = ZoneArc(p, q);
        uint32_t arcCost = 0;
        if (intoZone)
            m_graph->AddArcCost(arcCost, m_compiledProfile, a, p, true);
        else
            arcCost = OpenStateCost(keptCosts, state, p);
        if (arcCost == KImpassable)
            continue;
        uint32_t c = SaturatedAdd(cost, arcCost);
        if (c == KImpassable)
            continue;
        uint32_t turn = 0;
        if (turns)
        {
            if (turns[i] == CTurnCostCache::KUnknown)
                turns[i] = JunctionTurnCost(p, arcIn, a);
            turn = turns[i];
        }
        else
            turn = arcIn == KNoRoadGraphIndex ? StartTurnCost(a) : TurnCost(p, arcIn, a);
        if (turn == KImpassable)
            continue;
        c = SaturatedAdd(c, turn);
        if (c == KImpassable)
            continue;
        ReachState(state, c, from);
    }
}

void CRouter::TakePath(uint32_t state)
{
    std::vector<uint32_t> states;
    for (uint32_t s = state; s != KNoRoadGraphIndex; s = m_labels[s].predecessor)
    {
        states.push_back(s);
        if (states.size() > m_labels.size())
            throw TResult(KErrorGeneral);
    }
    m_path.assign(1, m_startNode);
    m_pathArcs.clear();
    for (auto s = states.rbegin(); s != states.rend(); ++s)
    {
        m_pathArcs.push_back(*s / 2);
        m_path.push_back(StateEnd(*s));
    }
}

int64_t CRouter::SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                            std::array<uint8_t, 32>* record)
{
    return SearchJoiningNextRoads([&] { return FindPathJoined(start, end, flags, cost, record); },
                                  m_graph->NextRoads());
}

int64_t CRouter::FindPathJoined(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                                std::array<uint8_t, 32>* record)
{
    if (cost)
        *cost = 0;
    if (record)
        record->fill(0);
    ResetSearch(start, end, flags);
    PrepareLandmarks();
    bool headingConnector = false;
    m_startNode = m_graph->Attach(start, m_compiledProfile, false, true, headingConnector, &m_startArc);
    m_startHeadingConnector = headingConnector;
    bool endConnector = false;
    m_endNode = m_graph->Attach(end, m_compiledProfile, false, false, endConnector, &m_endArc);
    if (m_startNode == m_endNode && m_startArc != KNoRoadGraphIndex && m_endArc != KNoRoadGraphIndex &&
        m_startArc != m_endArc)
    {
        // Both points stand at one junction, each beside another of its ways: the farther
        // stays on its road, so that the route turns from the one road onto the other there.
        const TRoadNode& junction = m_graph->Nodes()[m_startNode];
        const bool startOnRoad =
            CMapJunctions::StartStaysOnRoad(start.point, end.point, TPoint(junction.x, junction.y));
        m_graph->RemoveTemporaryObjects();
        m_connectors.clear();
        headingConnector = endConnector = false;
        m_startNode =
            m_graph->Attach(start, m_compiledProfile, false, true, headingConnector, &m_startArc, !startOnRoad);
        m_startHeadingConnector = headingConnector;
        m_endNode = m_graph->Attach(end, m_compiledProfile, false, false, endConnector, &m_endArc, startOnRoad);
    }

    const TRoadNode& e = m_graph->Nodes()[m_endNode];
    m_endPosition = TPoint(e.x, e.y);
    m_endVector = UnitVectorOf(double(e.longitude) * KRadiansPerDegree, double(e.latitude) * KRadiansPerDegree);
    FindEndGates();
    ExamineRestrictedZone(m_startNode);
    ExamineRestrictedZone(m_endNode);

    BeginStateSearch();
    if (m_startNode == m_endNode)
    {
        m_path.assign(1, m_startNode);
        m_bestEndCost = 0;
        m_found = true;
    }
    else
        ExpandNode(m_startNode, KNoRoadGraphIndex, 0, KNoRoadGraphIndex);
    const uint32_t final = FinalState();
    while (!m_found)
    {
        m_steps++;
        if (m_stateOpen.Empty())
            throw TResult(KErrorRouteStartAndEndNotConnected);
        const uint32_t s = m_stateOpen.TakeMinimum();
        // The next state to settle is most often the one now first in the open set: its arc
        // is fetched while this one is expanded.
        if (!m_stateOpen.Empty() && m_stateOpen.MinimumItem() / 2 < m_graph->Arcs().size())
            __builtin_prefetch(m_graph->Arcs().data() + m_stateOpen.MinimumItem() / 2);
        TStateLabel& label = m_labels[s];
        label.settled = true;
        if (s == final)
        {
            TakePath(label.predecessor);
            m_found = true;
            break;
        }
        const uint32_t p = StateEnd(s);
        if (p == m_endNode)
        {
            const uint32_t turn = EndTurnCost(s / 2);
            if (turn != KImpassable && SaturatedAdd(label.cost, turn) != KImpassable)
                ReachState(final, SaturatedAdd(label.cost, turn), s);
        }
        ExpandNode(p, s / 2, label.cost, s);
    }
    if (cost)
        *cost = m_bestEndCost;
    m_searchSteps = m_steps;
    return m_steps;
}

// --- Paths and routes ---

std::vector<TOutlinePoint> CRouter::ArcPoints(uint32_t arcIndex, uint32_t fromNode) const
{
    const TRoadArc& arc = m_graph->Arcs()[arcIndex];
    std::vector<TOutlinePoint> points;
    if (!arc.temporary_object && arc.database)
    {
        // A stored road's points, kept from route to route.
        const CRoadContourCache::TPoints contour = m_contourCache.Contour(*arc.database, arc.object_id);
        if (!contour || size_t(arc.first_point) + arc.point_count > contour->size())
            return points;
        points.assign(contour->begin() + arc.first_point, contour->begin() + arc.first_point + arc.point_count);
    }
    else
    {
        std::unique_ptr<CMapObject> holder;
        const TContour contour = m_graph->ArcContour(arc, holder);
        if (size_t(arc.first_point) + arc.point_count > contour.PointCount())
            return points;
        points.reserve(arc.point_count);
        for (size_t k = 0; k < arc.point_count; k++)
            points.push_back(contour.PointAt(arc.first_point + k));
    }
    const TRoadNode& from = m_graph->Nodes()[fromNode];
    if (!points.empty() && (points.front().x != from.x || points.front().y != from.y))
        std::reverse(points.begin(), points.end());
    return points;
}

std::unique_ptr<CMapObject> CRouter::ArcObject(uint32_t arcIndex) const
{
    const TRoadArc& arc = m_graph->Arcs()[arcIndex];
    if (!arc.database || m_graph->IsConnector(arcIndex))
        return nullptr;
    return arc.database->LoadObject(arc.object_id);
}

void CRouter::AppendSearchedGeometry(MWritableContour& points, std::vector<Router::TArcKey>* arcs)
{
    if (m_pathArcs.size() + 1 != m_path.size() && !m_path.empty())
        throw TResult(KErrorGeneral);
    for (size_t i = 1; i < m_path.size(); i++)
    {
        const uint32_t a = m_pathArcs[i - 1];
        if (a == KNoRoadGraphIndex)
            throw TResult(KErrorGeneral);
        const uint32_t from = m_path[i - 1];
        for (const TOutlinePoint& point : ArcPoints(a, from))
            points.AppendPoint(point);
        if (!arcs)
            continue;
        // The pieces of a split arc run the same way as the arc: start to split point, split
        // point to end.
        const uint32_t built = m_graph->BuiltArc(a);
        const Router::TArcKey key{int64_t(built), m_graph->Arcs()[a].start_node == from};
        if (built != KNoRoadGraphIndex && (arcs->empty() || !(arcs->back() == key)))
            arcs->push_back(key);
    }
}

void CRouter::BuildContinuation(TRoadContinuation& continuation, uint32_t node, uint32_t awayArc, bool towardsNode)
{
    continuation = TRoadContinuation();
    std::vector<TOutlinePoint> points;
    uint32_t firstWord = 0, lastWord = 0;
    bool haveWord = false;
    double length = 0;
    uint32_t at = node;
    uint32_t came = awayArc;
    for (size_t guard = 0; guard <= m_graph->Arcs().size(); guard++)
    {
        const TRoadNodeArcs& arcs = m_graph->Nodes()[at].arcs;
        uint32_t next = KNoRoadGraphIndex;
        size_t others = 0;
        for (size_t i = 0; i < arcs.Size(); i++)
            if (arcs[i] != came)
            {
                next = arcs[i];
                others++;
            }
        if (others != 1)
            break;
        std::vector<TOutlinePoint> piece = ArcPoints(next, at);
        if (piece.empty())
            break;
        for (size_t k = points.empty() ? 0 : 1; k < piece.size(); k++)
            points.push_back(piece[k]);
        length += m_graph->Arcs()[next].length;
        if (std::unique_ptr<CMapObject> object = ArcObject(next))
        {
            if (!haveWord)
                firstWord = object->IntegerAttribute();
            lastWord = object->IntegerAttribute();
            haveWord = true;
        }
        came = next;
        at = OtherNode(next, at);
        if (at == node)
            return;
    }
    if (points.empty())
        return;
    if (towardsNode)
    {
        std::reverse(points.begin(), points.end());
        std::swap(firstWord, lastWord);
    }
    for (const TOutlinePoint& point : points)
        continuation.contour.AppendPoint(point);
    continuation.first_road_word = firstWord;
    continuation.last_road_word = lastWord;
    continuation.length = length;
}

void CRouter::AppendSearchedPath(CRoute& route)
{
    if (m_path.size() < 2)
        return;
    if (route.Segments().empty())
        BuildContinuation(route.StartContinuation(), m_path.front(), m_pathArcs.front(), true);
    BuildContinuation(route.EndContinuation(), m_path.back(), m_pathArcs.back(), false);
    const int32_t section = route.Segments().empty() ? 0 : route.Segments().back()->section + 1;

    std::vector<Router::CRouter::TSplitRecord> splits;
    for (const CRoadGraph::TSplitPoint& split : m_graph->SplitPoints())
        splits.push_back({split.before, split.split, split.after});
    const Router::MFilter& filter = m_graph->Filter();
    const char* language = m_language.empty() ? nullptr : m_language.c_str();

    std::vector<TOutlinePoint> previous;
    if (!route.Segments().empty())
        for (const TPoint& point : route.Segments().back()->path.Points())
            previous.push_back(TOutlinePoint(point));
    // The heading connector of the start only points the search the right way.
    const size_t first = m_startHeadingConnector && m_path.size() >= 3 ? 2 : 1;
    for (size_t i = first; i < m_path.size(); i++)
    {
        const uint32_t a = m_pathArcs[i - 1];
        const uint32_t from = m_path[i - 1];
        const std::vector<TOutlinePoint> points = ArcPoints(a, from);
        if (points.size() < 2)
            continue;
        const TContour arcPoints(points.data(), points.size(), false);
        const TContour previousPoints(previous.data(), previous.size(), false);
        TTurn turn;
        TJunction junction;
        const Router::CJunctionCells::TRoad* cellRoad = nullptr;
        AnalyseJunctionCellRoad(turn, junction, filter, TPoint(points.front()),
                                previous.empty() ? nullptr : &previousPoints, arcPoints, &cellRoad, &splits);
        CString name, ref;
        uint32_t roadWord = 0x400;
        double speedLimit = 0;
        // The road found at the junction is described once per cell (its route flags are the
        // filter's, read with the cell); where none is found, the arc's own object.
        std::unique_ptr<CMapObject> road;
        if (cellRoad)
        {
            const Router::CJunctionCells::TRoad::TDescription& described = cellRoad->Describe(m_language);
            name = described.name;
            ref = described.ref;
            roadWord = cellRoad->object->IntegerAttribute() & 0xFC0;
            speedLimit = double((cellRoad->flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift);
        }
        else
            road = ArcObject(a);
        if (road)
        {
            name = CString(road->StringAttributeInLanguage(CString(), language));
            ref = CString(road->StringAttributeInLanguage(CString("ref"), nullptr));
            roadWord = road->IntegerAttribute() & 0xFC0;
            uint32_t flags = 0;
            if (filter.GetRouteFlags(*road, flags))
                speedLimit = double((flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift);
        }
        // An arc the vehicle may use only near a route point (a road closed to it that the
        // point joined, for want of an open one within reach) is restricted.
        uint32_t openCost = 0;
        m_graph->AddArcCost(openCost, m_compiledProfile, a, from, false);
        AddSegment(route, junction, turn.junction_name, turn.junction_ref, arcPoints, name, ref, roadWord, speedLimit,
                   double(m_graph->Arcs()[a].length), ArcTravelTime(a, from), section, openCost == KImpassable);
        previous = points;
    }
    EndLeg(route, section);
}

std::vector<Router::TArcKey> CRouter::NearestArcs(const TRoutePoint& point)
{
    size_t segment = 0;
    const uint32_t arc = m_graph->FindNearestArc(point, m_compiledProfile, true, true, segment);
    return {{int64_t(arc), true}, {int64_t(arc), false}};
}

bool CRouter::ArcIsInArea(int64_t arcIndex, const Router::TDynamicAreaEntry& entry)
{
    if (arcIndex < 0 || size_t(arcIndex) >= m_graph->Arcs().size())
        return false;
    const TRoadArc& arc = m_graph->Arcs()[size_t(arcIndex)];
    if (arc.temporary_object)
    {
        const TContour own = arc.temporary_object->ContourAt(0);
        if (!own.IntersectsRect(entry.bounds))
            return false;
    }
    const TRoadNode& a = m_graph->Nodes()[arc.start_node];
    const TRoadNode& b = m_graph->Nodes()[arc.end_node];
    uint8_t shift = 0;
    if (arc.database && arc.database->Projection())
        shift = arc.database->Projection()->UnitShift();
    if (!Router::RoadPieceMayReach(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y),
                                   int64_t(arc.length) << shift, entry.bounds))
        return false;
    const std::vector<TOutlinePoint> points = ArcPoints(size_t(arcIndex), arc.start_node);
    if (points.empty())
        return false;
    const TContour line(points.data(), points.size(), false);
    return DistanceBetweenPaths(entry.area, line) <= 0;
}

} // namespace AStar
} // namespace Galdrimon

// --- Dijkstra searches: range outlines and matrices ---

namespace Galdrimon
{
namespace AStar
{

template <class TVisit> void CRouter::Dijkstra(uint32_t limit, TVisit visit)
{
    auto& nodes = m_graph->Nodes();
    {
        TRoadNode& s = nodes[m_startNode];
        const uint8_t zone = s.search_stamp == m_serial ? (s.flags & KNodeRestrictedZone) : 0;
        s.search_stamp = m_serial;
        s.flags = uint8_t((s.flags & TRoadNode::KTrafficLight) | zone);
        s.predecessor_arc = KNoRoadGraphIndex;
        s.cost = 0;
        s.estimated_cost = 0;
        m_open.Insert(m_startNode, 0);
    }
    while (!m_open.Empty())
    {
        const uint32_t p = m_open.TakeMinimum();
        nodes[p].flags |= KNodeSettled;
        const uint32_t pCost = nodes[p].cost;
        if (pCost < limit)
        {
            const TRoadNodeArcs arcs = nodes[p].arcs;
            for (size_t i = 0; i < arcs.Size(); i++)
            {
                const uint32_t a = arcs[i];
                const uint32_t q = OtherNode(a, p);
                if (Settled(q))
                    continue;
                TRoadNode& qn = nodes[q];
                const bool touched = qn.search_stamp == m_serial;
                uint32_t c = pCost;
                m_graph->AddArcCost(c, m_compiledProfile, a, p, ZoneArc(p, q));
                if (c == KImpassable)
                    continue;
                if (!touched || qn.predecessor_arc == KNoRoadGraphIndex)
                {
                    const uint8_t zone = touched ? (qn.flags & KNodeRestrictedZone) : 0;
                    qn.search_stamp = m_serial;
                    qn.flags = uint8_t((qn.flags & (TRoadNode::KTrafficLight | KNodeTarget)) | zone);
                    if (!touched)
                        qn.flags &= uint8_t(~KNodeTarget);
                    qn.predecessor_arc = a;
                    qn.cost = c;
                    qn.estimated_cost = c;
                    qn.heap_index = -1;
                    m_open.Insert(q, c);
                }
                else if (c < qn.cost)
                {
                    qn.predecessor_arc = a;
                    qn.cost = c;
                    qn.estimated_cost = c;
                    m_open.Update(q, c);
                }
            }
        }
        if (!visit(p))
            return;
    }
}

void CRouter::TimeDistanceMatrix(std::vector<uint32_t>& matrix, const std::vector<TPoint>& starts,
                                 const std::vector<TPoint>& ends, const TLocationMatchParam& match)
{
    constexpr uint32_t KNoValue = 0xFFFFFFFF;
    const size_t f = starts.size(), t = ends.size();
    matrix.assign(2 * f * t, KNoValue);
    TRoutePoint none;
    ResetSearch(none, none, 0);

    // Every point joins the graph as the start or end of a route does (split into its road,
    // with a connector when it lies far from it); points at one position share their node.
    // The joining notes whether another road lies as near (NextRoads), and the road a point
    // taken to a junction lies on (whose turn its routes pay there, as a route's does).
    struct TAttached
    {
        uint32_t node;
        TMatrixPointJoin join;
        uint32_t arc;
    };
    std::map<std::pair<int32_t, int32_t>, TAttached> attached;
    const auto attach = [&](const TPoint& position, bool isStart)
    {
        const auto key = std::make_pair(position.x, position.y);
        if (const auto found = attached.find(key); found != attached.end())
            return found->second;
        TRoutePoint point;
        point.point = position;
        point.match = match;
        uint32_t node = KNoRoadGraphIndex, arc = KNoRoadGraphIndex;
        bool connector = false;
        m_graph->NextRoads() = TNextRoads();
        try
        {
            node = m_graph->Attach(point, m_compiledProfile, false, isStart, connector, &arc);
        }
        catch (const TResult& result)
        {
            if (result.Code() != (isStart ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute))
                throw;
        }
        const TMatrixPointJoin join = node == KNoRoadGraphIndex                      ? TMatrixPointJoin::None
                                      : m_graph->NextRoads().asNear[isStart ? 0 : 1] ? TMatrixPointJoin::RoadAsNear
                                                                                     : TMatrixPointJoin::Joined;
        m_graph->NextRoads() = TNextRoads();
        return attached.emplace(key, TAttached{node, join, node == KNoRoadGraphIndex ? KNoRoadGraphIndex : arc})
            .first->second;
    };
    std::vector<uint32_t> startNodes(f), endNodes(t), startArcs(f), endArcs(t);
    std::vector<TMatrixPointJoin> startJoins(f), endJoins(t);
    for (size_t i = 0; i < f; i++)
    {
        const TAttached made = attach(starts[i], true);
        startNodes[i] = made.node;
        startJoins[i] = made.join;
        startArcs[i] = made.arc;
    }
    for (size_t j = 0; j < t; j++)
    {
        const TAttached made = attach(ends[j], false);
        endNodes[j] = made.node;
        endJoins[j] = made.join;
        endArcs[j] = made.arc;
    }
    // A point taken to a junction beside its road keeps the arc it lay beside. A point joined
    // after it may have split that arc, which then leaves the junction no more: its part at
    // the junction stands for it.
    const auto partAt = [&](uint32_t node, uint32_t arc)
    {
        if (node == KNoRoadGraphIndex || arc == KNoRoadGraphIndex)
            return arc;
        const TRoadNodeArcs& arcs = m_graph->Nodes()[node].arcs;
        for (size_t k = 0; k < arcs.Size(); k++)
            if (arcs[k] == arc)
                return arc;
        const uint32_t built = m_graph->BuiltArc(arc);
        for (size_t k = 0; k < arcs.Size() && built != KNoRoadGraphIndex; k++)
            if (m_graph->BuiltArc(arcs[k]) == built)
                return arcs[k];
        return arc;
    };
    for (size_t i = 0; i < f; i++)
        startArcs[i] = partAt(startNodes[i], startArcs[i]);
    for (size_t j = 0; j < t; j++)
        endArcs[j] = partAt(endNodes[j], endArcs[j]);

    auto& nodes = m_graph->Nodes();
    // The ends reached at their node (isEnd 1, 2 while searched for), and those taken to a
    // junction beside their road (each node and road once), whose route pays the turn onto
    // the road: their cheapest way is known only once no open state is cheaper.
    std::vector<uint8_t> isEnd(nodes.size(), 0), turningAt(nodes.size(), 0);
    std::vector<std::pair<uint32_t, uint32_t>> turningEnds;
    std::vector<uint32_t> plainEndNodes, endTurning(t, KNoRoadGraphIndex);
    for (size_t j = 0; j < t; j++)
    {
        const uint32_t node = endNodes[j];
        if (node == KNoRoadGraphIndex)
            continue;
        if (endArcs[j] == KNoRoadGraphIndex)
        {
            isEnd[node] = 1;
            plainEndNodes.push_back(node);
            continue;
        }
        const auto known = std::find(turningEnds.begin(), turningEnds.end(), std::make_pair(node, endArcs[j]));
        endTurning[j] = uint32_t(known - turningEnds.begin());
        if (known == turningEnds.end())
            turningEnds.emplace_back(node, endArcs[j]);
        turningAt[node] = 1;
    }
    std::vector<uint32_t> turningCost(turningEnds.size()), turningArrival(turningEnds.size());
    std::vector<uint8_t> turningOpen(turningEnds.size());
    std::vector<uint32_t> allTurning(turningEnds.size());
    for (uint32_t k = 0; k < allTurning.size(); k++)
        allTurning[k] = k;
    const bool useHeuristic = m_useHeuristic;
    m_useHeuristic = false;
    std::vector<uint32_t> arcs;
    std::vector<uint32_t> arrival;
    // Each turn is timed as the route assembly times it, from the roads around the junction
    // (which may hold ways the graph leaves out, and a point's own line where the graph has
    // one more road), once per matrix.
    std::vector<Router::CRouter::TSplitRecord> splits;
    for (const CRoadGraph::TSplitPoint& split : m_graph->SplitPoints())
        splits.push_back({split.before, split.split, split.after});
    // The seconds of each turn, and whether the junction offers a choice of ways (where the
    // route begins a new stretch).
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::pair<double, bool>> turnTimes;
    const auto turnTime = [&](uint32_t previousFrom, uint32_t node, uint32_t arcIn, uint32_t arcOut)
    {
        const auto key = std::make_tuple(node, arcIn, arcOut);
        if (const auto found = turnTimes.find(key); found != turnTimes.end())
            return found->second;
        const std::vector<TOutlinePoint> previous = ArcPoints(arcIn, previousFrom);
        const std::vector<TOutlinePoint> points = ArcPoints(arcOut, node);
        std::pair<double, bool> timed(0, false);
        if (previous.size() >= 2 && points.size() >= 2)
        {
            const TContour previousPoints(previous.data(), previous.size(), false);
            const TContour arcPoints(points.data(), points.size(), false);
            TTurn turn;
            TJunction junction;
            AnalyseJunction(turn, junction, m_graph->Filter(), TPoint(points.front()), &previousPoints, arcPoints,
                            nullptr, &splits);
            timed = {double(junction.turn_time), junction.choices > 1};
        }
        turnTimes.emplace(key, timed);
        return timed;
    };
    // The restricted zone each point's node opens (ExamineRestrictedZone): most open none. A route
    // may enter the zones of its own start and end only, where the search from a start opens
    // those of every end at once: an end whose path crosses another end's zone is searched
    // again with its own zone and the start's alone.
    std::map<uint32_t, std::vector<uint32_t>> zones;
    bool endZones = false;
    for (uint32_t node : endNodes)
        if (node != KNoRoadGraphIndex && zones.find(node) == zones.end())
        {
            BeginSearch();
            std::vector<uint32_t>& zone = zones[node];
            ExamineRestrictedZone(node, &zone);
            std::sort(zone.begin(), zone.end());
            endZones = endZones || !zone.empty();
        }
    const auto inZone = [&](uint32_t point, uint32_t node)
    {
        const auto found = zones.find(point);
        return found != zones.end() && std::binary_search(found->second.begin(), found->second.end(), node);
    };
    // Whether a node lies in the zone of an end other than the start and end given, and in
    // neither of theirs.
    const auto inOtherZone = [&](uint32_t s, uint32_t e, uint32_t node)
    {
        if (inZone(s, node) || inZone(e, node))
            return false;
        for (const auto& [point, zone] : zones)
            if (point != s && point != e && std::binary_search(zone.begin(), zone.end(), node))
                return true;
        return false;
    };
    // One search from the start with the costs of the path search (turns included, the
    // start's turn off its road too) and without lower bound, until every target end is
    // settled, the zones of the start and of the targets open: targets reached at their node,
    // and turning ends (indices into turningEnds).
    const auto search = [&](uint32_t s, uint32_t startArc, const std::vector<uint32_t>& targets,
                            const std::vector<uint32_t>& turning)
    {
        BeginSearch();
        BeginStateSearch();
        m_startNode = s;
        m_startArc = startArc;
        m_endNode = KNoRoadGraphIndex;
        ExamineRestrictedZone(s);
        size_t unsettled = 0;
        for (uint32_t node : targets)
            if (node != KNoRoadGraphIndex && node != s && isEnd[node] == 1)
            {
                ExamineRestrictedZone(node);
                isEnd[node] = 2;
                unsettled++;
            }
        size_t pending = 0;
        uint32_t pendingCost = KImpassable;
        for (uint32_t k : turning)
        {
            turningCost[k] = KImpassable;
            turningArrival[k] = KNoRoadGraphIndex;
            turningOpen[k] = turningEnds[k].first != s;
            if (turningOpen[k])
            {
                ExamineRestrictedZone(turningEnds[k].first);
                pending++;
            }
        }
        // Each end's first state settled: the cheapest way there.
        std::fill(arrival.begin(), arrival.end(), KNoRoadGraphIndex);
        arrival.resize(nodes.size(), KNoRoadGraphIndex);
        ExpandNode(s, KNoRoadGraphIndex, 0, KNoRoadGraphIndex);
        while ((unsettled > 0 || pending > 0) && !m_stateOpen.Empty())
        {
            // A turning end is settled once no open state is cheaper than its way found.
            if (pending > 0 && pendingCost <= m_stateOpen.MinimumKey())
            {
                pendingCost = KImpassable;
                for (uint32_t k : turning)
                    if (turningOpen[k] && turningCost[k] <= m_stateOpen.MinimumKey())
                    {
                        turningOpen[k] = 0;
                        pending--;
                    }
                    else if (turningOpen[k])
                        pendingCost = std::min(pendingCost, turningCost[k]);
                if (unsettled == 0 && pending == 0)
                    break;
            }
            const uint32_t state = m_stateOpen.TakeMinimum();
            m_labels[state].settled = true;
            const uint32_t p = StateEnd(state);
            if (isEnd[p] == 2)
            {
                isEnd[p] = 1;
                arrival[p] = state;
                unsettled--;
            }
            if (turningAt[p])
                for (uint32_t k : turning)
                {
                    if (!turningOpen[k] || turningEnds[k].first != p)
                        continue;
                    const uint32_t arc = state / 2, end = turningEnds[k].second;
                    const uint32_t turn = arc == end ? 0 : TurnCost(p, arc, end);
                    const uint32_t c = SaturatedAdd(m_labels[state].cost, turn);
                    if (turn != KImpassable && c < turningCost[k])
                    {
                        turningCost[k] = c;
                        turningArrival[k] = state;
                        pendingCost = std::min(pendingCost, c);
                    }
                }
            ExpandNode(p, state / 2, m_labels[state].cost, state);
        }
        for (uint32_t node : targets)
            if (node != KNoRoadGraphIndex)
                isEnd[node] = 1;
    };
    // The road each arc the points added stands for (CRoadGraph::BuiltArc), looked up once.
    std::vector<uint32_t> builtArcs(m_graph->Arcs().size() - std::min<size_t>(m_builtArcCount, m_graph->Arcs().size()));
    for (size_t a = 0; a < builtArcs.size(); a++)
        builtArcs[a] = m_graph->BuiltArc(uint32_t(m_builtArcCount + a));
    const auto builtArc = [&](uint32_t a) { return a < m_builtArcCount ? a : builtArcs[a - m_builtArcCount]; };
    // An end's time and distance as its route adds them up, along the path to the state it
    // was reached by: the arcs' travel times and lengths, and the time of the turn at each
    // node after the start. False, leaving the cell, where the path crosses the zone of
    // another end that the search opened.
    const auto fillCell = [&](uint32_t s, uint32_t e, uint32_t arrived, uint32_t* cell, bool otherZonesOpen)
    {
        arcs.clear();
        for (uint32_t state = arrived; state != KNoRoadGraphIndex; state = m_labels[state].predecessor)
        {
            if (otherZonesOpen && endZones && inOtherZone(s, e, StateEnd(state)))
                return false;
            arcs.push_back(state / 2);
        }
        std::reverse(arcs.begin(), arcs.end());
        double time = 0;
        uint64_t distance = 0;
        uint32_t from = s, previousFrom = s;
        // The first and last junctions with a choice of ways, their turn times, and the length
        // before the first.
        size_t first = 0, last = 0;
        double firstTurn = 0, lastTurn = 0;
        uint64_t before = 0;
        for (size_t k = 0; k < arcs.size(); k++)
        {
            // Another point of the matrix split the road here: no junction, as on the route
            // between the two points alone, which goes along the whole road.
            if (k > 0 && !(from >= m_builtNodeCount && builtArc(arcs[k - 1]) != KNoRoadGraphIndex &&
                           builtArc(arcs[k - 1]) == builtArc(arcs[k])))
            {
                const auto [seconds, choice] = turnTime(previousFrom, from, arcs[k - 1], arcs[k]);
                time += seconds;
                if (choice)
                {
                    if (first == 0)
                    {
                        first = k;
                        firstTurn = seconds;
                        before = distance;
                    }
                    last = k;
                    lastTurn = seconds;
                }
            }
            time += ArcTravelTime(arcs[k], from);
            distance += m_graph->Arcs()[arcs[k]].length;
            previousFrom = from;
            from = OtherNode(arcs[k], from);
        }
        // As at the ends of a route's leg: a point less than 5 m before its first junction, or
        // after its last, stands at the junction, whose turn is not timed.
        if (first != 0)
        {
            uint64_t after = 0;
            for (size_t k = last; k < arcs.size(); k++)
                after += m_graph->Arcs()[arcs[k]].length;
            const bool atFirst = double(before) < KPointAtJunctionMetres;
            if (atFirst)
                time -= firstTurn;
            if (double(after) < KPointAtJunctionMetres && !(last == first && atFirst))
                time -= lastTurn;
        }
        cell[0] = uint32_t(std::min(std::floor(time + 0.5), double(KNoValue)));
        cell[1] = uint32_t(std::min<uint64_t>(distance, KNoValue));
        return true;
    };
    std::vector<uint32_t> again;
    try
    {
        for (size_t i = 0; i < f; i++)
        {
            const uint32_t s = startNodes[i];
            if (s == KNoRoadGraphIndex)
                continue;
            search(s, startArcs[i], plainEndNodes, allTurning);
            const auto reached = [&](size_t j)
            { return endTurning[j] == KNoRoadGraphIndex ? arrival[endNodes[j]] : turningArrival[endTurning[j]]; };
            again.clear();
            for (size_t j = 0; j < t; j++)
            {
                const uint32_t e = endNodes[j];
                if (e == KNoRoadGraphIndex)
                    continue;
                uint32_t* cell = &matrix[2 * (i * t + j)];
                if (e == s)
                {
                    cell[0] = cell[1] = 0;
                    continue;
                }
                if (reached(j) != KNoRoadGraphIndex && !fillCell(s, e, reached(j), cell, true))
                    again.push_back(uint32_t(j));
            }
            for (const uint32_t j : again)
            {
                const uint32_t e = endNodes[j];
                uint32_t* cell = &matrix[2 * (i * t + j)];
                if (endTurning[j] == KNoRoadGraphIndex)
                    search(s, startArcs[i], {e}, {});
                else
                    search(s, startArcs[i], {}, {endTurning[j]});
                if (reached(j) != KNoRoadGraphIndex)
                    fillCell(s, e, reached(j), cell, false);
            }
        }
    }
    catch (...)
    {
        m_useHeuristic = useHeuristic;
        ResetSearch(none, none, 0);
        throw;
    }
    m_useHeuristic = useHeuristic;
    ResetSearch(none, none, 0);
    // A cell left unreached where a point has another road as near is the single route's.
    if (FillCellsFromSingleRoutes(*this, matrix, starts, ends, match, startJoins, endJoins))
        ResetSearch(none, none, 0);
}

void CRouter::CollectReached(uint32_t node, uint32_t limit, COutline& lines)
{
    const auto& nodes = m_graph->Nodes();
    const TRoadNode& n = nodes[node];
    if (n.cost >= limit)
        return;
    if (n.predecessor_arc != KNoRoadGraphIndex)
    {
        const std::vector<TOutlinePoint> points = ArcPoints(n.predecessor_arc, OtherNode(n.predecessor_arc, node));
        if (points.size() >= 2)
        {
            CContour& line = lines.AppendContour();
            for (const TOutlinePoint& point : points)
                line.AppendPoint(point);
        }
    }
    // The roads leaving the node towards nodes reached otherwise, or beyond the limit: as
    // far as the budget left at the node goes.
    const uint32_t budget = limit - n.cost;
    const TRoadNodeArcs& arcs = n.arcs;
    for (size_t i = 0; i < arcs.Size(); i++)
    {
        const uint32_t a = arcs[i];
        if (a == n.predecessor_arc)
            continue;
        const uint32_t m = OtherNode(a, node);
        const TRoadNode& other = nodes[m];
        if (other.search_stamp != m_serial)
            continue;
        if (other.predecessor_arc == a && other.cost < limit)
            continue;
        const uint32_t cost = ArcCost(a, node, ZoneArc(node, m));
        if (cost == KImpassable)
            continue;
        const std::vector<TOutlinePoint> points = ArcPoints(a, node);
        if (points.size() < 2)
            continue;
        CContour& line = lines.AppendContour();
        if (cost <= budget)
            for (const TOutlinePoint& point : points)
                line.AppendPoint(point);
        else
            AppendPathPrefix(line, TContour(points.data(), points.size(), false), cost, budget);
    }
}

COutline CRouter::RangeOutline(const TPoint& start, uint32_t costLimit)
{
    TRoutePoint point;
    point.point = start;
    ResetSearch(point, point, 0);
    bool connector = false;
    m_startNode = m_graph->Attach(point, m_compiledProfile, false, true, connector);
    ExamineRestrictedZone(m_startNode);
    COutline lines;
    Dijkstra(costLimit,
             [&](uint32_t node)
             {
                 CollectReached(node, costLimit, lines);
                 return true;
             });
    return MakeRangeOutline(lines, m_scale);
}

} // namespace AStar
} // namespace Galdrimon
