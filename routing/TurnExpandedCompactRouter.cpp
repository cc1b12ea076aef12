/*
 * Finds the cheapest path between two points over the turn-expanded table, and the lines reachable
 * within a cost limit, by a best-first search whose labels are directed roads, a label's cost
 * running to the end of its road. A path search attaches both points to roads, marks the
 * restricted zones around them, pushes the start label and then settles labels until the target
 * comes out; the chain of predecessors becomes the path. The append methods then turn that path
 * into points, arcs or described route segments, reading the attachments the search left in the
 * members. Beside the table's nodes there are extra labels for the two connectors and for roads
 * entered a second time, and TableNode leads from those back to the table. Costs that depend on
 * the compiled profile alone outlive a search and are dropped when the profile's serial number
 * changes.
 */
#include "routing/TurnExpandedCompactRouter.h"

#include "base/Result.h"
#include "geometry/Geodesy.h"
#include "geometry/Path.h"
#include "geometry/Projection.h"
#include "geometry/Segment.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/MapObject.h"
#include "routing/CompiledProfile.h"
#include "routing/DynamicRoutingInfo.h"
#include "routing/Junction.h"
#include "routing/RangeOutline.h"
#include "routing/RoadJoining.h"
#include "routing/RoadObjects.h"
#include "routing/Route.h"
#include "routing/RouteAssembly.h"
#include "routing/RouteFlags.h"
#include "routing/Turn.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <tuple>

namespace Galdrimon
{

namespace
{

constexpr double KRadiansPerDegree = 0.017453292519943295;
// The road word given to a route segment for which the junction analysis finds no road.
constexpr uint32_t KNoRoadWord = 0x400;
// The straight line between a given point and its road is costed and timed as a road with these
// flags, so the profile's entry for them decides whether a point off the roads can be joined at
// all.
constexpr uint32_t KConnectorFlags = 22;
// Stands for a time that cannot be given, for a road without a speed or one closed by traffic
// information; FlagsTime also caps long times at it.
constexpr int32_t KNoTime = 2147483647;
const CString KRouteLayer("_route");

// Sums of costs are made in 64 bits and brought back here, so that a large sum becomes KImpassable
// and does not wrap round to a small, attractive cost.
uint32_t Saturated(uint64_t v)
{
    return v >= KImpassable ? KImpassable : uint32_t(v);
}

// The position of a point on a line as (segment, fraction of the segment).
struct TLinePosition
{
    // Segment k runs from point k of the line to point k + 1, so the last usable value is the
    // point count less 2.
    size_t segment = 0;
    double t = 0;
    bool operator<=(const TLinePosition& o) const { return segment < o.segment || (segment == o.segment && t <= o.t); }
};

// Projects the point on each segment and keeps the nearest; of equally near segments the first
// stays, the comparison being strict. On the line (0,0), (10,0), (10,10) the point (10,4) is 4
// from the first segment and 0 from the second, which gives segment 1 and t 0.4. A line of fewer
// than two points gives segment 0 and t 0.
TLinePosition PositionOnLine(const std::vector<TOutlinePoint>& line, double x, double y)
{
    TLinePosition best;
    double nearest = DBL_MAX;
    const TPointFP p(x, y);
    for (size_t k = 1; k < line.size(); k++)
    {
        const TPointFP a(line[k - 1].x, line[k - 1].y), b(line[k].x, line[k].y);
        TPointFP at;
        const double d = SquaredDistanceToSegment(a, b, p, &at);
        if (d < nearest)
        {
            nearest = d;
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            best.segment = k - 1;
            // A segment of two equal points has no length to divide by and takes 0; the clamp
            // takes up what rounding puts outside the segment.
            best.t = length > 0 ? std::clamp(std::hypot(at.x - a.x, at.y - a.y) / length, 0.0, 1.0) : 0;
        }
    }
    return best;
}

// Needs at.segment + 1 to be an index of the line. The differences are taken in double, since two
// int32 coordinates may lie further apart than an int32 holds. Between x 100 and 107 at t 0.5 the
// result is 103.5, rounded to 104.
TOutlinePoint PointAt(const std::vector<TOutlinePoint>& line, const TLinePosition& at)
{
    const TOutlinePoint& a = line[at.segment];
    const TOutlinePoint& b = line[at.segment + 1];
    return TOutlinePoint(int32_t(std::lround(a.x + (double(b.x) - a.x) * at.t)),
                         int32_t(std::lround(a.y + (double(b.y) - a.y) * at.t)));
}

// A road's point as a corner of the route's lines: its position, taken as on the curve.
TOutlinePoint Position(const TOutlinePoint& p)
{
    return TOutlinePoint(p.x, p.y);
}

} // namespace

// Keeps a pointer to the database, which must outlive the router. The table is read first, because
// the index by file position is built from its pairs.
CTurnExpandedCompactRouter::CTurnExpandedCompactRouter(const Router::MRoutingMap& map, CMapDataBase& database)
    : Router::CRouter(map), m_database(&database)
{
    m_graph.Read(database, KRouteLayer);
    // 1 stands for driving on the left, 2 for the right; a map that does not say leaves the member
    // at its initial value.
    if (std::unique_ptr<TMapMetaData> meta = database.MetaData(); meta && meta->drivingSideKnown)
        m_drivingSide = meta->driveOnLeft ? 1 : 2;
    m_gradientsPresent = database.HasTerrainHeightLayer();
    m_scale = database.PointUnitSize();
    const auto& pairs = m_graph.Pairs();
    // The last pair record belongs to no road, so the index takes one entry fewer than there are
    // records.
    m_pairByPosition.reserve(pairs.size() - 1);
    for (size_t k = 0; k + 1 < pairs.size(); k++)
        m_pairByPosition.emplace_back(pairs[k].object_position, uint32_t(k));
    // AttachLocation and JunctionWays search this by halves with the key (object position, 0); 0
    // being the least pair index, lower_bound then lands on the object's own entry.
    std::sort(m_pairByPosition.begin(), m_pairByPosition.end());
    SetProfile(m_profile, true);
}

CTurnExpandedCompactRouter::~CTurnExpandedCompactRouter() = default;

// Leads from a label to the table node whose road it travels. With 100 table nodes, labels 103 and
// 104 are the end pair's two nodes entered again, 105 and 106 the start pair's. The connector
// labels 101 and 102 come back unchanged and are no index into the table.
uint32_t CTurnExpandedCompactRouter::TableNode(uint32_t node) const
{
    const uint32_t n = uint32_t(m_graph.NodeCount());
    if (node == n + 3)
        return m_end.node;
    if (node == n + 4)
        return m_end.node + 1;
    if (node == n + 5)
        return m_start.node;
    if (node == n + 6)
        return m_start.node + 1;
    return node;
}

// Accepts the labels of roads entered again, which share the flags of their table node. A road
// type index beyond the type list gives 0 and not a read past its end.
uint32_t CTurnExpandedCompactRouter::NodeFlags(uint32_t node) const
{
    const auto& types = *m_graph.ExtendedRoadTypes();
    const uint32_t type = m_graph.NodeRoadType(TableNode(node));
    return type < types.size() ? types[type].flags : 0;
}

// Measures over the earth's surface between the two points rounded to whole map units, so that the
// same pair of units gives the same length wherever it is asked for. With remember set, the result
// is looked up in, and added to, a small ring of recent measurements.
double CTurnExpandedCompactRouter::MapLength(const TPointFP& a, const TPointFP& b, bool remember) const
{
    const TPoint ends[2] = {TPoint(int32_t(std::lround(a.x)), int32_t(std::lround(a.y))),
                            TPoint(int32_t(std::lround(b.x)), int32_t(std::lround(b.y)))};
    // A point's connector is measured when it is attached and again when its route is built.
    if (remember)
        for (const TMeasured& m : m_measured)
            if (m.known && m.a == ends[0] && m.b == ends[1])
                return m.metres;
    const TPointFP points[2] = {m_database->MapPointToDegrees(ends[0]), m_database->MapPointToDegrees(ends[1])};
    size_t k = 0;
    TPoint2<double> p;
    // GeodesicLength draws its points one at a time from this function until it returns null; p
    // lives outside it so that the returned pointer stays valid between calls.
    const double metres = GeodesicLength([&]() -> const TPoint2<double>* {
        if (k >= 2)
            return nullptr;
        p = TPoint2<double>(points[k].x, points[k].y);
        k++;
        return &p;
    });
    if (remember)
    {
        // The ring overwrites its oldest entry. Callers that measure a road's many segments pass
        // remember as false, as they would push the connectors out.
        m_measured[m_nextMeasured] = {ends[0], ends[1], metres, true};
        m_nextMeasured = (m_nextMeasured + 1) % m_measured.size();
    }
    return metres;
}

// Counts whole metres, cut and not rounded: 12.7 metres at a cost of 5 a metre give 60, and 12 in
// the shortest mode, where the cost is the length. An entry cost of -1 closes the connector
// altogether.
uint32_t CTurnExpandedCompactRouter::ConnectorCost(double metres) const
{
    const TRoadTypeCost& e = m_compiledProfile.Entry(KConnectorFlags);
    if (e.cost == -1)
        return KImpassable;
    const uint64_t whole = uint64_t(std::max(0.0, metres));
    if (m_compiledProfile.mode == TCompiledProfile::KModeShortest)
        return Saturated(whole);
    // The biased cost goes first, and -1 there means that there is none; a negative cost per metre
    // counts as 0, so that a connector never makes a path cheaper.
    const int32_t perMetre = e.biased_cost != -1 ? e.biased_cost : e.cost;
    return Saturated(whole * uint64_t(std::max(perMetre, 0)));
}

// The metres travelled under a label, which for the roads of the start and the end is only a part.
// With a length of 1000 and the start at fraction 0.25, the start's even node has 750 and its odd
// one 250. If the end lies on the same road at 0.75, the even node has 500.
uint32_t CTurnExpandedCompactRouter::NodeLength(uint32_t node) const
{
    const uint32_t n = uint32_t(m_graph.NodeCount());
    const uint32_t table = TableNode(node);
    const double length = m_graph.Pairs()[table / 2].length;
    // A node entered again from its start junction ends at the end point.
    if (node == n + 3 || node == n + 4)
        return uint32_t(length * (node == n + 3 ? m_end.fraction : 1 - m_end.fraction));
    // The start's pair entered again from a junction is travelled whole.
    if (node == n + 5 || node == n + 6)
        return uint32_t(length);
    // d is the fraction of the road, in the node's own direction, already behind the point where
    // travel begins; e is the fraction at which it stops. The odd node runs against the line,
    // hence 1 less the stored fraction.
    double d = 0, e = 1;
    if (StartCutsPair() && node == m_start.node)
        d = m_start.fraction;
    else if (StartCutsPair() && node == m_start.node + 1)
        d = 1 - m_start.fraction;
    if (EndCutsPair() && node == m_end.node)
        e = m_end.fraction;
    else if (EndCutsPair() && node == m_end.node + 1)
        e = 1 - m_end.fraction;
    // With d above e the end lies behind the start in this direction, so the node is travelled on
    // to its own end junction. For the start at 0.25 and the end at 0.75 the odd node has d 0.75
    // and e 0.25, and its length is 1 - 0.75 of the road.
    return uint32_t(length * ((d > e ? 1 : e) - d));
}

// The cost of travelling the label's road, without the turn onto it; for the target label it is
// the end connector's cost. FindEndGates relies on this for the end pair too, so the attachments
// and zones must be set before it runs.
uint32_t CTurnExpandedCompactRouter::NodeCost(uint32_t node) const
{
    if (node == m_t)
        return m_endConnectorCost;
    // A table node travelled whole, outside restricted zones and without traffic information,
    // costs the same in every search of the compiled profile: kept.
    const uint32_t serial = m_compiledProfile.serial_number;
    // Nodes cut by the start or the end point cost a different amount in each search and must stay
    // out of the kept costs, as must the labels beyond the table.
    const bool whole = node < m_graph.NodeCount() &&
                       !(StartCutsPair() && (node == m_start.node || node == m_start.node + 1)) &&
                       !(EndCutsPair() && (node == m_end.node || node == m_end.node + 1));
    if (whole && serial != 0 && !m_compiledProfile.dynamic_routing_info && !AllowRestricted(node))
    {
        // Another profile or another table size makes the kept costs useless: they are all set
        // back to unknown before one is read.
        if (m_nodeCostSerial != serial || m_nodeCosts.size() != m_graph.NodeCount())
        {
            m_nodeCosts.assign(m_graph.NodeCount(), KUnknownTurnCost);
            m_nodeCostSerial = serial;
        }
        uint32_t& kept = m_nodeCosts[node];
        // Arc numbers handed to the profile begin at 1, so node 0 is arc 1. ArcIsInArea takes the
        // 1 off again.
        if (kept == KUnknownTurnCost)
            kept = m_compiledProfile.ExtendedArcCost(int64_t(node) + 1, m_graph.NodeRoadType(node), NodeLength(node),
                                                     false, true);
        return kept;
    }
    // Type and arc number come from the table node, the length from the label itself: a road
    // entered again has the same properties but may be travelled over another part.
    const uint32_t table = TableNode(node);
    return m_compiledProfile.ExtendedArcCost(int64_t(table) + 1, m_graph.NodeRoadType(table), NodeLength(node),
                                             AllowRestricted(node), true);
}

// Takes a table node. Traffic information is asked first: a road it closes is restricted, and if
// it changes the flags the profile's entry for the new flags decides. Where it changes nothing the
// answer worked out for the road type holds.
bool CTurnExpandedCompactRouter::NodeIsRestricted(uint32_t node) const
{
    const uint32_t type = m_graph.NodeRoadType(node);
    if (m_compiledProfile.dynamic_routing_info)
    {
        uint32_t flags = NodeFlags(node);
        const uint32_t before = flags;
        if (!m_compiledProfile.dynamic_routing_info->ApplyDynamicRoutingInfo(int64_t(node) + 1, true,
                                                                            m_compiledProfile.vehicle.access_flags,
                                                                            flags))
            return true;
        if (flags != before)
        {
            const TRoadTypeCost& e = m_compiledProfile.Entry(flags);
            return e.cost == -1 || (flags & e.access_mask & m_compiledProfile.vehicle.access_flags) != 0;
        }
    }
    return type < m_compiledProfile.extended_type_costs.size() && m_compiledProfile.extended_type_costs[type].restricted;
}

// A road type without a cost fails here even though it need not be restricted, so this is the
// stricter test of the two.
bool CTurnExpandedCompactRouter::NodeIsUsable(uint32_t node) const
{
    const uint32_t type = m_graph.NodeRoadType(node);
    return type < m_compiledProfile.extended_type_costs.size() &&
           m_compiledProfile.extended_type_costs[type].cost != -1 && !NodeIsRestricted(node);
}

// Spreads from a node over the restricted roads joined to it and allows their use in this search;
// an open road as the starting node marks nothing. When marked is given, it receives just the
// nodes newly marked by this call, so that the caller can take exactly those back.
void CTurnExpandedCompactRouter::MarkRestrictedZone(uint32_t node, std::vector<uint32_t>* marked)
{
    const uint32_t n = uint32_t(m_graph.NodeCount());
    // An explicit stack in place of recursion, as a large zone could nest very deeply.
    std::vector<uint32_t> stack{node};
    while (!stack.empty())
    {
        const uint32_t i = stack.back();
        stack.pop_back();
        // The way against a restricted one-way road is closed to travel, but its turns lead
        // back to the roads that lead onto the road: the area reaches them through it.
        if (i >= n || AllowRestricted(i) || (!NodeIsRestricted(i) && !NodeIsRestricted(i ^ 1)))
            continue;
        // The mark is also what ends the walk: a node already allowed is passed over when it comes
        // off the stack again, so rings of restricted roads do not keep it going.
        SetAllowRestricted(i, true);
        if (marked)
            marked->push_back(i);
        const auto& nodes = m_graph.Nodes();
        // The area ends at a junction where an open road begins that leads off a small
        // island: from there the route goes on over open roads.
        bool leadsOut = false;
        for (uint32_t t = nodes[i].first_turn; t < nodes[i + 1].first_turn && !leadsOut; t++)
        {
            const uint32_t to = m_graph.Turns()[t].to;
            const uint32_t type = m_graph.NodeRoadType(to);
            leadsOut = to < n && !NodeIsRestricted(to) && type < m_compiledProfile.extended_type_costs.size() &&
                       m_compiledProfile.extended_type_costs[type].cost != -1 && !OnSmallIsland(to / 2);
        }
        // The node itself stays allowed, but nothing beyond its end junction is added through it.
        if (leadsOut)
            continue;
        for (uint32_t t = nodes[i].first_turn; t < nodes[i + 1].first_turn; t++)
        {
            // The reverse of the target is added as well, so the zone covers both directions of a
            // road even where the table has a turn onto one of them only.
            stack.push_back(m_graph.Turns()[t].to);
            stack.push_back(m_graph.Turns()[t].to ^ 1);
        }
    }
}

void CTurnExpandedCompactRouter::PushRank(uint32_t node, uint32_t key)
{
    m_heap.Push(node, key);
}

// Writes a fresh label and queues it. The heap is ordered by cost plus lower bound, while
// state.cost keeps the true cost; the bound is stored so that a later, cheaper way to the node can
// be queued without working it out again.
void CTurnExpandedCompactRouter::Push(uint32_t node, uint32_t predecessor, uint32_t cost)
{
    TNodeState& state = State(node);
    state.predecessor = predecessor;
    state.cost = cost;
    state.estimate = 0;
    // The lower bound runs from the node's end junction; nodes that end at the end point, and
    // the target, have none.
    const uint32_t n = uint32_t(m_graph.NodeCount());
    // A range search has no target to aim at, and a label that stops at the end point needs no
    // bound from its junction. A bound of 0 costs extra work at worst, but never a wrong path.
    const bool endsAtEnd = m_rangeMode || node >= n || node == m_end.node || node == m_end.node + 1;
    if (!endsAtEnd)
        state.estimate = Estimate(node);
    PushRank(node, Saturated(uint64_t(cost) + state.estimate));
}

// A lower bound on the cost from the node's end junction to the target, the larger of two: the
// profile's least cost per metre times the straight chord, which is no longer than the way over
// the surface, and the landmarks' bound.
uint32_t CTurnExpandedCompactRouter::Estimate(uint32_t node)
{
    uint32_t estimate = 0;
    if (m_useEstimate)
    {
        const uint32_t n = uint32_t(m_graph.NodeCount());
        // Junction vectors depend on the table alone and are kept from search to search. Each is
        // computed on first use; not-a-number in x marks one still to be done.
        if (m_nodeVectors.size() != n)
            m_nodeVectors.assign(n, {std::numeric_limits<double>::quiet_NaN(), 0, 0});
        TUnitVector& at = m_nodeVectors[node];
        if (std::isnan(at.x))
        {
            const auto& record = m_graph.Nodes()[node];
            at = UnitVectorOf(double(record.longitude) * KRadiansPerDegree, double(record.latitude) * KRadiansPerDegree);
        }
        estimate = Saturated(uint64_t(double(m_compiledProfile.minimum_cost) * ChordMetres(at, m_targetVector)));
    }
    if (m_useLandmarks)
    {
        // The landmarks count from the start of the node, the label's cost already includes the
        // node, so its own cost is taken off. A bound of 900 at a node that costs 250 leaves 650,
        // and 650 replaces a chord estimate of 400. Where nothing would be left, the test before
        // the subtraction keeps the unsigned value from wrapping.
        const uint32_t bound = m_landmarks.Bound(node, m_endTarget);
        if (bound > m_landmarkNodeCosts[node])
            estimate = std::max(estimate, bound - m_landmarkNodeCosts[node]);
    }
    return estimate;
}

// Takes labels off the heap until one is not yet settled, settles it and returns it; KNone means
// the heap has run out. The key, when asked for, is the cost plus the bound and not the bare cost.
uint32_t CTurnExpandedCompactRouter::PopMinimum(uint32_t* key)
{
    uint32_t node = 0;
    uint32_t least = 0;
    while (m_heap.Pop(node, least))
    {
        // An entry whose node came out before under a lower key is passed over.
        if (Settled(node))
            continue;
        // m_state is read directly here: a node in the heap has been through State() in this
        // search, so its record belongs to it.
        m_state[node].mark |= KSettledMark;
        if (key)
            *key = least;
        // FindPathJoined returns this count as the measure of the search's work.
        m_taken++;
        return node;
    }
    return KNone;
}

// Recounts the choices at the junction as this vehicle meets them, from the flags of the other
// turns leaving the same node. Labels of the start's road entered again are counted from their
// table node; the start connector and the end's roads entered again have no turns of their own to
// count and keep the stored byte.
uint8_t CTurnExpandedCompactRouter::ProfileTurnFlags(uint32_t from, uint32_t to, uint8_t stored) const
{
    // The stored byte counts as choices every way at the junction; the profile's vehicle may
    // take fewer. The other ways are the other turns of the node.
    const uint32_t n = uint32_t(m_graph.NodeCount());
    if (from == n + 5 || from == n + 6)
        from = TableNode(from);
    if (from >= n)
        return stored;
    const auto& nodes = m_graph.Nodes();
    const uint32_t table = TableNode(to);
    TProfileJunctionChoices choices;
    for (uint32_t t = nodes[from].first_turn; t < nodes[from + 1].first_turn; t++)
    {
        const uint32_t other = m_graph.Turns()[t].to;
        // The way actually taken is no alternative to itself. The target label matches no stored
        // turn, so all turns count when the path stops on this node.
        if (other == table)
            continue;
        choices.Add(NodeFlags(other), m_compiledProfile);
    }
    return choices.Flags(stored, stored & KTurnMotorwayUTurn);
}

// The cost of one turn, or KImpassable when one of its access bits applies to the vehicle. The
// access bits are looked at only while m_obeyOneWay is set. The turn's time is worked out along
// with the cost and dropped.
uint32_t CTurnExpandedCompactRouter::TurnCost(uint32_t from, uint32_t to, uint32_t access, uint8_t flags) const
{
    // One-way rules and turn restrictions for this vehicle.
    if (m_obeyOneWay && (access & m_compiledProfile.vehicle.access_flags))
        return KImpassable;
    uint32_t cost = 0, unused = 0;
    TurnCostAndTime(ProfileTurnFlags(from, to, flags), m_compiledProfile, cost, unused);
    return cost;
}

// For each way of leaving the start, its node and the cost up to that node's end: connector, turn
// onto the road, and the road. Closed ways stay in the list with KImpassable; without an attached
// start the list is empty.
std::vector<std::pair<uint32_t, uint32_t>> CTurnExpandedCompactRouter::StartCosts() const
{
    std::vector<std::pair<uint32_t, uint32_t>> costs;
    if (m_start.node == KNone)
        return costs;
    const uint32_t c = ConnectorCost(m_start.connector_length);
    const auto add = [&](uint32_t node, uint32_t junction)
    {
        const uint32_t turn = junction == KImpassable ? KImpassable : TurnCost(m_s, node, 0, 0);
        costs.emplace_back(node, turn == KImpassable ? KImpassable
                                                     : Saturated(uint64_t(Saturated(uint64_t(junction) + c)) +
                                                                 NodeCost(node) + turn));
    };
    if (StartCutsPair())
        for (int k = 0; k < 2; k++)
            add(m_start.node + k, AttachmentJunction(m_start, true, k == 0).turn_cost);
    else
        for (size_t i = 0; i < m_start.ways.size(); i++)
            add(m_start.ways[i], WayCost(m_start, i));
    return costs;
}

// The counterpart for the end, but without the road itself: just the last turn and the end
// connector, to be added to a cost that already runs to the node's end.
std::vector<std::pair<uint32_t, uint32_t>> CTurnExpandedCompactRouter::EndCosts() const
{
    std::vector<std::pair<uint32_t, uint32_t>> costs;
    if (m_end.node == KNone)
        return costs;
    const auto add = [&](uint32_t node, uint32_t turn)
    {
        costs.emplace_back(node, turn == KImpassable ? KImpassable : Saturated(uint64_t(m_endConnectorCost) + turn));
    };
    if (EndCutsPair())
        for (int k = 0; k < 2; k++)
            add(m_end.node + k, TurnCost(m_end.node + k, m_t, 0, AttachmentJunction(m_end, false, k == 0).TurnFlags()));
    else
        for (size_t i = 0; i < m_end.ways.size(); i++)
            add(m_end.ways[i], WayCost(m_end, i));
    return costs;
}

// The target is replaced first, since the settled test must look at the label that will really be
// used. Leaving early spares the turn cost; with landmarks a settled label may still be improved
// and has to go on.
void CTurnExpandedCompactRouter::RelaxTurn(uint32_t from, uint32_t fromCost, uint32_t to, uint32_t access,
                                           uint8_t flags)
{
    to = TurnTarget(from, to);
    if (Settled(to) && !m_useLandmarks)
        return;
    RelaxTurnWithCost(from, fromCost, to, TurnCost(from, to, access, flags));
}

// Chooses the label that a turn enters. A road cut by the start has a label for the part beyond
// the point, and one label cannot also hold the cost of entering the road from its junction. With
// 100 table nodes and start and end both on nodes 14 and 15, a later turn onto 14 uses label 103;
// with the start alone there it uses 105. From the start label itself the plain node is kept.
uint32_t CTurnExpandedCompactRouter::TurnTarget(uint32_t from, uint32_t to) const
{
    const uint32_t n = uint32_t(m_graph.NodeCount());
    // A turn back onto the pair of the start and the end enters it from a junction; a turn
    // back onto the start's pair (after a missed turn, say) travels it whole.
    if (m_samePair && from != m_s && to < n && to / 2 == m_end.node / 2)
        return to == m_end.node ? n + 3 : n + 4;
    if (!m_samePair && StartCutsPair() && from != m_s && to < n && to / 2 == m_start.node / 2)
        return to == m_start.node ? n + 5 : n + 6;
    return to;
}

// Does what RelaxTurn does for turn t of the table, but keeps the turn's cost for the profile's
// later searches. Without a serial number, or from a label with no table node to count choices at,
// it falls back to RelaxTurn.
void CTurnExpandedCompactRouter::RelaxStoredTurn(uint32_t from, uint32_t fromCost, uint32_t t)
{
    const uint32_t n = uint32_t(m_graph.NodeCount());
    const auto& turn = m_graph.Turns()[t];
    // The turn leaves this table node, whose choices ProfileTurnFlags counts.
    const uint32_t table = from == n + 5 || from == n + 6 ? TableNode(from) : from;
    const uint32_t serial = m_compiledProfile.serial_number;
    if (table >= n || serial == 0)
    {
        RelaxTurn(from, fromCost, turn.to, turn.access, turn.flags);
        return;
    }
    const uint32_t to = TurnTarget(from, turn.to);
    if (Settled(to) && !m_useLandmarks)
        return;
    // The vehicle's access is judged here, outside the kept value, which is why the cost below is
    // asked for with access 0.
    if (m_obeyOneWay && (turn.access & m_compiledProfile.vehicle.access_flags))
        return;
    // The costs are indexed by turn, so another profile or another number of turns starts them all
    // again from unknown.
    if (m_storedTurnCostSerial != serial || m_storedTurnCosts.size() != m_graph.Turns().size())
    {
        m_storedTurnCosts.assign(m_graph.Turns().size(), KUnknownTurnCost);
        m_storedTurnCostSerial = serial;
    }
    uint32_t& cost = m_storedTurnCosts[t];
    if (cost == KUnknownTurnCost)
        cost = TurnCost(table, turn.to, 0, turn.flags);
    RelaxTurnWithCost(from, fromCost, to, cost);
}

// The one place where a label is created or improved. The new cost is the cost before the turn,
// the turn and the road entered, so a label's cost runs to the end of its road.
void CTurnExpandedCompactRouter::RelaxTurnWithCost(uint32_t from, uint32_t fromCost, uint32_t to, uint32_t turnCost)
{
    // The landmark bounds fall by more than a step costs where they give up on a node's own
    // cost or on the distance: a settled node reached more cheaply is opened again.
    if (turnCost == KImpassable || (Settled(to) && !m_useLandmarks))
        return;
    const uint32_t nodeCost = NodeCost(to);
    // Recorded before the label is written and even when the road ends beyond the limit, because
    // its first part may still lie within reach.
    if (m_rangeMode)
        RecordRange(to, Saturated(uint64_t(fromCost) + turnCost), nodeCost);
    const uint64_t v = uint64_t(fromCost) + nodeCost + turnCost;
    if (v >= KImpassable)
        return;
    // No predecessor means that this search has not reached the node yet. The start label has none
    // either, but no turn leads to it.
    TNodeState& state = State(to);
    if (state.predecessor == KNone)
        Push(to, from, uint32_t(v));
    else if (!m_rangeMode && v < state.cost)
    {
        // A new entry under the lower key; the node's older entry is passed over.
        state.cost = uint32_t(v);
        state.predecessor = from;
        // Without this PopMinimum would pass over the new entry of a label that had been settled,
        // and the cheaper cost would not spread to the roads behind it.
        state.mark &= ~KSettledMark;
        // The bound depends on the node and not on the way to it, so the stored one still holds
        // for the new key.
        PushRank(to, Saturated(uint64_t(v) + state.estimate));
    }
}

// Settles one label and relaxes what follows from it; true means that the target is settled and
// the path stored. Called again after that it changes nothing. An exhausted heap means that no
// path exists, which is thrown as an error.
bool CTurnExpandedCompactRouter::SearchStep()
{
    if (m_done)
        return true;
    const uint32_t node = PopMinimum();
    if (node == KNone)
        throw TResult(KErrorRouteStartAndEndNotConnected);
    const uint32_t n = uint32_t(m_graph.NodeCount());
    if (node == m_t)
    {
        m_pathCost = m_state[m_t].cost;
        m_path.clear();
        // Walks the predecessors back from the target to the start and then turns the list round.
        for (uint32_t at = m_t; at != m_s;)
        {
            // A sound chain visits a label at most once, so one that breaks off or grows longer
            // than the number of labels is corrupt; without the test a ring would run for ever.
            if (at == KNone || m_path.size() > m_state.size())
                throw TResult(KErrorCorrupt);
            m_path.push_back(at);
            at = m_state[at].predecessor;
        }
        m_path.push_back(m_s);
        std::reverse(m_path.begin(), m_path.end());
        m_done = true;
        return true;
    }
    if (!EndCutsPair())
    {
        // An end at a junction: any way reaching it arrives, with no turn between (or, for a
        // point a few metres along one of its roads, the turn onto that road).
        const auto way = std::find(m_end.ways.begin(), m_end.ways.end(), node);
        // The node's own turns are still relaxed afterwards, as the arrival here need not be the
        // cheapest: the target competes in the heap like any other label.
        if (way != m_end.ways.end())
            RelaxTurnWithCost(node, m_state[node].cost, m_t, WayCost(m_end, size_t(way - m_end.ways.begin())));
    }
    else
    {
        // Says whether this label stops at the end point. With start and end on one road at 0.25
        // and 0.75, the even node runs from one to the other and stops; the odd node moves away
        // from the end and goes on through its turns, and may come back as one of the labels n + 3
        // and n + 4.
        bool toTarget = node == n + 3 || node == n + 4;
        if (node == m_end.node)
            toTarget = !m_samePair || node != m_start.node || m_start.fraction <= m_end.fraction;
        else if (node == m_end.node + 1)
            toTarget = !m_samePair || m_start.fraction >= m_end.fraction;
        if (toTarget)
        {
            // Both the plain node and the label entered again arrive in the same direction, and
            // the angle and side at the end point depend on that direction only.
            const bool forward = TableNode(node) == m_end.node;
            RelaxTurn(node, m_state[node].cost, m_t, 0, AttachmentJunction(m_end, false, forward).TurnFlags());
            // No turns are relaxed: the cost of this label covers the road only as far as the end
            // point, so going on from its junction would leave out the rest of the road.
            return false;
        }
    }
    const auto& nodes = m_graph.Nodes();
    const uint32_t table = TableNode(node);
    // The states, costs and landmark bounds of the nodes the turns lead to lie anywhere in
    // memory: asked for together before they are read, their cache misses overlap.
    const auto& turns = m_graph.Turns();
    // Changes no result. The size tests are there because the kept costs and vectors are filled on
    // first use and may still be empty.
    for (uint32_t t = nodes[table].first_turn; t < nodes[table + 1].first_turn; t++)
    {
        const uint32_t to = turns[t].to;
        __builtin_prefetch(&m_state[to]);
        if (to < m_nodeCosts.size())
            __builtin_prefetch(&m_nodeCosts[to]);
        if (to < m_nodeVectors.size())
            __builtin_prefetch(&m_nodeVectors[to]);
        if (m_useLandmarks)
            m_landmarks.Prefetch(to);
    }
    for (uint32_t t = nodes[table].first_turn; t < nodes[table + 1].first_turn; t++)
        RelaxStoredTurn(node, m_state[node].cost, t);
    return false;
}

// Gives the points of the pair's route object as held by the contour cache, without a copy. At
// least two points are guaranteed, so callers may count on a first segment.
const std::vector<TOutlinePoint>& CTurnExpandedCompactRouter::RouteObjectPoints(uint32_t pair) const
{
    // Routes come back to the same roads, so their points are kept decoded.
    const std::vector<TOutlinePoint>* points = m_contourCache.Points(*m_database, m_graph.Pairs()[pair].object_position);
    if (!points || points->size() < 2)
        throw TResult(KErrorCorrupt);
    return *points;
}

// Joins a point to a road: gathers the route objects in a square around it, keeps those the
// vehicle may use, lets the joining rule choose, and then works out where on the road the point
// lies and how a vehicle turns onto it. When nothing can be chosen it throws the error for the
// start or for the end.
TCompactAttachment CTurnExpandedCompactRouter::AttachLocation(const TRoutePoint& point, bool isStart)
{
    const TResult notFound(isStart ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute);
    TWaypointLocation location = point;
    location.match.Normalize();
    const double unit = m_database->PointUnitSize();
    // The search distance in map units: a distance of 500 with a unit size of 2 gives 250.
    const double r = std::floor(location.match.max_road_distance / unit);
    // Near the edge of the coordinate range the square would leave the int32 values, and a
    // conversion from outside them is undefined.
    const auto clamp = [](double v) { return int32_t(std::clamp(v, -2147483648.0, 2147483647.0)); };
    const TRect square(clamp(point.point.x - r), clamp(point.point.y - r), clamp(point.point.x + r),
                       clamp(point.point.y + r));
    std::vector<std::unique_ptr<CMapObject>> objects;
    m_database->FindInLayer(KRouteLayer, square, objects);

    const auto& types = *m_graph.ExtendedRoadTypes();
    // Each object's pair of nodes, and whether the vehicle may use it at all and whether
    // openly; objects it may not use are left out.
    struct TFound
    {
        uint32_t pair;
        bool open;
        const CMapObject* object;
    };
    std::vector<TFound> found;
    for (const auto& object : objects)
    {
        // Objects are matched to pairs by file position. One that the table does not know means
        // that layer and table do not belong together.
        const auto at = std::lower_bound(m_pairByPosition.begin(), m_pairByPosition.end(),
                                         std::make_pair(object->Id(), uint32_t(0)));
        if (at == m_pairByPosition.end() || at->first != object->Id())
            throw TResult(KErrorCorrupt);
        const uint32_t pair = at->second;
        bool usable = true, open = false;
        // Both directions are looked at: if either has road type 14 or 15 or no cost the object is
        // dropped, while one open direction is enough to call it open.
        for (uint32_t node : {2 * pair, 2 * pair + 1})
        {
            const uint32_t type = m_graph.NodeRoadType(node);
            const uint32_t flags = type < types.size() ? types[type].flags : 0;
            const uint32_t roadType = flags & 0x1F;
            const TRoadTypeCost& entry = m_compiledProfile.Entry(flags);
            if (roadType == 14 || roadType == 15 || entry.cost == -1)
                usable = false;
            // The wrong-way bit is masked out, so that a one-way road counts as open although one
            // of its directions is barred.
            open = open || (entry.biased_cost != -1 &&
                            (entry.access_mask & m_compiledProfile.vehicle.access_flags & flags &
                             ~KRouteFlagWrongWay) == 0);
        }
        if (usable && object->ContourCount() != 0)
            found.push_back({pair, open, object.get()});
    }
    // The routers' one joining rule (RoadJoining.h).
    std::vector<TNearestRoadPoint> matches(found.size());
    // -1 marks a road not measured yet. The joining rule may ask for the nearest road several
    // times with other exclusions, and each road is measured at most once.
    std::vector<double> scores(found.size(), -1);
    const auto nearest = [&](bool allowClosed, const std::vector<size_t>& excluded)
    {
        double best = DBL_MAX;
        size_t chosen = SIZE_MAX;
        for (size_t i = 0; i < found.size(); i++)
        {
            if ((!found[i].open && !allowClosed) || std::find(excluded.begin(), excluded.end(), i) != excluded.end())
                continue;
            if (scores[i] < 0)
                scores[i] = NearestPointOnRoad(location, *found[i].object, nullptr, unit, nullptr, &matches[i]);
            // Of equal scores the later road wins. A score of DBL_MAX means that the road does not
            // match and is never chosen.
            if (scores[i] <= best && scores[i] < DBL_MAX)
            {
                best = scores[i];
                chosen = i;
            }
        }
        return chosen;
    };
    const size_t chosen = JoinedRoad(
        nearest, [&](size_t i) { return scores[i]; }, [&](size_t i) { return !found[i].open; },
        [&](size_t i) { return OnSmallIsland(found[i].pair); }, &m_nextRoads, isStart, found.size());
    const uint32_t winner = chosen == SIZE_MAX ? KNone : found[chosen].pair;
    const TNearestRoadPoint match = chosen == SIZE_MAX ? TNearestRoadPoint() : matches[chosen];
    const CMapObject* winnerObject = chosen == SIZE_MAX ? nullptr : found[chosen].object;
    if (winner == KNone)
        throw notFound;

    TCompactAttachment a;
    a.node = 2 * winner;
    a.x = match.x;
    a.y = match.y;
    a.on_left = match.on_left;
    const TPointFP routePoint(point.point.x, point.point.y), matched(match.x, match.y);
    // Whole metres; the limit of 10 that decides below between connector and heading is compared
    // with this rounded value.
    a.connector_length = std::round(MapLength(routePoint, matched));
    const TContour contour = winnerObject->ContourAt(0);
    std::vector<TOutlinePoint> line;
    for (size_t i = 0; i < contour.PointCount(); i++)
        line.push_back(TOutlinePoint(contour.XY(i)));
    const TLinePosition at = PositionOnLine(line, match.x, match.y);
    // w adds up the whole road and b the part before the attachment point.
    double w = 0, b = 0;
    const std::vector<double>& parts = SegmentLengths(winner, line);
    for (size_t k = 1; k < line.size(); k++)
    {
        const double part = parts[k - 1];
        w += part;
        if (k - 1 < at.segment)
            b += part;
    }
    b += MapLength(TPointFP(line[at.segment].x, line[at.segment].y), matched);
    // Segments of 100 and 300 metres with the point 60 metres into the second give b 160, w 400
    // and a fraction of 0.4. As b ends in a separately measured piece it can come out slightly
    // above w, and then counts as 1; a road without length gives 0.
    a.fraction = w > b ? b / w : w > 0 ? 1 : 0;
    a.road_azimuth = PointAzimuth(*m_database, match.x, match.y, match.x + match.direction.x,
                                  match.y + match.direction.y, 2);
    bool approach = false;
    // From 10 metres on, the connector's own direction is the approach. A shorter one is too short
    // to tell a direction, so the point's heading is used if it has one; without either the angles
    // keep their initial values.
    if (a.connector_length >= 10)
    {
        a.approach_azimuth = PointAzimuth(*m_database, point.point.x, point.point.y, match.x, match.y, 2);
        approach = true;
    }
    else if (point.heading.x != 0 || point.heading.y != 0)
    {
        a.approach_azimuth = PointAzimuth(*m_database, point.point.x, point.point.y,
                                          double(point.point.x) + point.heading.x,
                                          double(point.point.y) + point.heading.y, 2);
        approach = true;
        // Turning onto the road (off it at an end) is judged as at a junction: a vehicle
        // heading along a winding road turns round where it bends back, not at a U-turn's
        // cost for any turn far off its heading.
        std::vector<TPoint> points;
        points.reserve(line.size());
        for (const TOutlinePoint& q : line)
            points.emplace_back(q.x, q.y);
        const TPoint p(int32_t(std::lround(match.x)), int32_t(std::lround(match.y)));
        const TOutlinePoint& s0 = line[at.segment];
        const TOutlinePoint& s1 = line[at.segment + 1];
        double tx = 0, ty = 0;
        TravelAlongRoad(point.heading.x, point.heading.y, double(s1.x) - s0.x, double(s1.y) - s0.y, tx, ty);
        const double travel = std::atan2(ty, tx);
        for (int k = 0; k < 2; k++)
        {
            // A start leaves the point along node 2k (k 0) or 2k+1; an end arrives along it
            // from the other side of the point.
            const double direction = DirectionAlongLine(points, at.segment, p, (k == 0) == isStart, 10 / unit);
            // For an end the direction leads from the point back along the road just travelled, so
            // half a turn is added to make it the direction of arrival. The remainder folds the
            // difference into half a turn either way: 170 degrees against -170 gives 340, folded
            // to -20 and stored as 20, in radians.
            const double turn = isStart ? direction - travel : travel - (direction + std::numbers::pi);
            a.turn_angles[k] = std::fabs(std::remainder(turn, 2 * std::numbers::pi));
        }
    }
    if (approach)
    {
        // The same folding in degrees: 350 less 10 is 340, corrected to -20, and the angle is 20.
        // It lies between 0 and 180.
        double d = a.road_azimuth - a.approach_azimuth;
        if (d > 180)
            d -= 360;
        else if (d < -180)
            d += 360;
        a.angle = std::fabs(d);
    }
    return a;
}

// The lengths in metres of the segments of a pair's line, one fewer than its points. The result
// refers to a buffer that a later call may refill, so it has to be used before the next one.
const std::vector<double>& CTurnExpandedCompactRouter::SegmentLengths(uint32_t pair,
                                                                      const std::vector<TOutlinePoint>& line) const
{
    const auto measure = [&](std::vector<double>& parts) {
        parts.clear();
        for (size_t k = 1; k < line.size(); k++)
            parts.push_back(
                MapLength(TPointFP(line[k - 1].x, line[k - 1].y), TPointFP(line[k].x, line[k].y), false));
    };
    // Roads of a database that can change are measured afresh.
    if (m_database->Writable())
    {
        measure(m_uncachedLengths);
        return m_uncachedLengths;
    }
    if (m_segmentLengths.empty())
        m_segmentLengths.resize(KSegmentLengthSlots);
    // A pair has just one slot, shared with the pairs whose index leaves the same remainder; the
    // newcomer replaces the one before it.
    TSegmentLengths& slot = m_segmentLengths[pair % KSegmentLengthSlots];
    // The count is compared too, which also refuses a slot that holds no lengths yet.
    if (slot.pair != pair || slot.parts.size() + 1 != line.size())
    {
        slot.pair = pair;
        measure(slot.parts);
    }
    return slot.parts;
}

bool CTurnExpandedCompactRouter::OnSmallIsland(uint32_t pair) const
{
    // Without traffic information the answer depends on the compiled profile alone: kept.
    const uint32_t serial = m_compiledProfile.serial_number;
    if (serial == 0 || m_compiledProfile.dynamic_routing_info)
        return SearchSmallIsland(pair);
    const size_t pairs = m_graph.Pairs().size();
    // One byte for each pair: 0 not asked yet, 1 not on an island, 2 on one. Another profile sets
    // them all back to 0.
    if (m_islandSerial != serial || m_islands.size() != pairs)
    {
        m_islands.assign(pairs, 0);
        m_islandSerial = serial;
    }
    uint8_t& kept = m_islands[pair];
    if (kept == 0)
        kept = SearchSmallIsland(pair) ? 2 : 1;
    return kept == 2;
}

// Walks out from the road over open roads, through turns and reversals, until no more are found,
// which makes it an island, or until KSmallIslandNodes junctions are reached, which does not. The
// turns' access bits are not looked at. The working lists are members reused by each walk, so one
// walk must end before another begins.
bool CTurnExpandedCompactRouter::SearchSmallIsland(uint32_t pair) const
{
    constexpr size_t KIslandNodes = KSmallIslandNodes;
    const auto& nodes = m_graph.Nodes();
    const auto open = [&](uint32_t node) { return !RoadIsClosed(node); };
    // An island is measured in junctions, as by the other routers, not in this graph's
    // nodes: each way along each road counts once here, and a few dozen roads among a few
    // dozen junctions are still an island. A node's junction is where it ends. A node is
    // marked reached by this walk's stamp, so that the walk over a few hundred nodes stays
    // linear.
    std::vector<uint32_t>& reached = m_islandReached;
    std::vector<TPoint>& junctions = m_islandJunctions;
    reached.clear();
    junctions.clear();
    m_islandStamps.Begin(nodes.size());
    const auto reach = [&](uint32_t node)
    {
        m_islandStamps.Mark(node);
        reached.push_back(node);
        const TPoint at(nodes[node].x, nodes[node].y);
        if (std::find(junctions.begin(), junctions.end(), at) == junctions.end())
            junctions.push_back(at);
    };
    // The road itself is entered unconditionally; only the roads reached from it must be open.
    reach(2 * pair);
    reach(2 * pair + 1);
    std::vector<uint32_t> next;
    // The list serves as the queue and grows during the loop, hence the index: an iterator or
    // reference would not survive the growth.
    for (size_t k = 0; k < reached.size(); k++)
    {
        next.assign(1, reached[k] ^ 1);
        for (uint32_t t = nodes[reached[k]].first_turn; t < nodes[reached[k] + 1].first_turn; t++)
            next.push_back(m_graph.Turns()[t].to);
        for (const uint32_t to : next)
        {
            if (to >= m_islandStamps.Size() || m_islandStamps.Marked(to) || !open(to))
                continue;
            reach(to);
            if (junctions.size() >= KIslandNodes)
                return false;
        }
    }
    return true;
}

// The table nodes that leave the junction on which the attachment lies, or that arrive at it, and
// nothing when the attachment is not exactly at an end of its road. For a junction where node 14
// ends, leaving gives 15 and arriving gives 14.
std::vector<uint32_t> CTurnExpandedCompactRouter::JunctionWays(const TCompactAttachment& attachment,
                                                                bool leaving) const
{
    std::vector<uint32_t> ways;
    const TPoint at(int32_t(std::lround(attachment.x)), int32_t(std::lround(attachment.y)));
    const auto& nodes = m_graph.Nodes();
    // Node 2k starts where node 2k+1 ends.
    const auto endOf = [&](uint32_t node) { return TPoint(nodes[node].x, nodes[node].y); };
    if (!(endOf(attachment.node) == at) && !(endOf(attachment.node + 1) == at))
        return ways;
    std::vector<std::unique_ptr<CMapObject>> objects;
    // A margin of one unit finds the candidates; the exact comparison of junctions below decides.
    m_database->FindInLayer(KRouteLayer, TRect(at.x - 1, at.y - 1, at.x + 1, at.y + 1), objects);
    for (const auto& object : objects)
    {
        const auto found = std::lower_bound(m_pairByPosition.begin(), m_pairByPosition.end(),
                                            std::make_pair(object->Id(), uint32_t(0)));
        if (found == m_pairByPosition.end() || found->first != object->Id())
            continue;
        const uint32_t pair = found->second;
        // Node 2k leaves its start junction and reaches its end junction; 2k+1 the reverse.
        for (const uint32_t node : {2 * pair, 2 * pair + 1})
            if (endOf(leaving ? node ^ 1 : node) == at &&
                std::find(ways.begin(), ways.end(), node) == ways.end())
                ways.push_back(node);
    }
    // Roads closed to the vehicle are kept: they join a point that joined an open road where
    // another point's zone takes them in (DropClosedWaysOutsideZones, once the zones are marked).
    return ways;
}

// The attachment's road is judged by its even node alone.
bool CTurnExpandedCompactRouter::ClosedWayOfOpenRoad(const TCompactAttachment& attachment, uint32_t way) const
{
    return RoadIsClosed(way) && !RoadIsClosed(attachment.node);
}

void CTurnExpandedCompactRouter::DropClosedWaysOutsideZones(TCompactAttachment& attachment) const
{
    // From the back, so that an erased entry does not move those still to be looked at. The costs
    // run parallel to the ways but may be an empty list, hence the bounds test.
    for (size_t i = attachment.ways.size(); i-- > 0;)
        if (ClosedWayOfOpenRoad(attachment, attachment.ways[i]) && !AllowRestricted(attachment.ways[i]))
        {
            attachment.ways.erase(attachment.ways.begin() + ptrdiff_t(i));
            if (i < attachment.way_costs.size())
                attachment.way_costs.erase(attachment.way_costs.begin() + ptrdiff_t(i));
        }
}

// Moves a point standing close to an end of its road onto that junction, so that a route may leave
// or reach it by the other roads there. The work is done on a copy: when the answer is false the
// attachment is unchanged.
bool CTurnExpandedCompactRouter::MoveToNearJunction(TCompactAttachment& attachment, const TPoint& point,
                                                    bool isStart) const
{
    const auto& nodes = m_graph.Nodes();
    const uint32_t k2 = attachment.node;
    // Node 2k leaves the junction where node 2k+1 ends, and ends at the other.
    const TPoint first(nodes[k2 + 1].x, nodes[k2 + 1].y), last(nodes[k2].x, nodes[k2].y);
    // The attachment point, the point's nearest point of the road, says whether it lies at or
    // beyond a dead end.
    const TPoint onRoad(int32_t(std::lround(attachment.x)), int32_t(std::lround(attachment.y)));
    const int end =
        m_mapJunctions.StandsAt(Map().MapDataBases(), point, {first, last}, 0, m_database->PointUnitSize(), onRoad);
    if (end < 0)
        return false;
    const bool atFirst = end == 0;
    TCompactAttachment moved = attachment;
    moved.x = atFirst ? first.x : last.x;
    moved.y = atFirst ? first.y : last.y;
    // The attachment now lies exactly on the junction: no connector to pay, and -1 for the angles
    // because no approach direction applies any more.
    moved.fraction = atFirst ? 0 : 1;
    moved.connector_length = 0;
    moved.angle = -1;
    moved.turn_angles[0] = moved.turn_angles[1] = -1;
    moved.ways = JunctionWays(moved, isStart);
    if (moved.ways.empty())
        return false;
    // The pair's node by which the point reaches the junction (a start) or leaves it (an end).
    const uint32_t along = (atFirst == isStart) ? k2 + 1 : k2;
    // Finds the stored turn between two nodes and its cost; no value means that the table has no
    // such turn, which is not the same as a turn closed to the vehicle.
    const auto turnFrom = [&](uint32_t from, uint32_t to) -> std::optional<uint32_t>
    {
        for (uint32_t t = nodes[from].first_turn; t < nodes[from + 1].first_turn; t++)
        {
            const auto& turn = m_graph.Turns()[t];
            // Coming off a road against its one-way rule is no fault here: the point only
            // counts as on it.
            if (turn.to == to)
                return TurnCost(from, to, turn.access & ~KRouteFlagWrongWay, turn.flags);
        }
        return std::nullopt;
    };
    bool anyTurn = false;
    // The cost of passing from the point's own road to each way, parallel to the ways; the 0
    // remains for going back along that road.
    moved.way_costs.assign(moved.ways.size(), 0);
    for (size_t i = 0; i < moved.ways.size(); i++)
    {
        const uint32_t way = moved.ways[i];
        // Back along the point's own road: no turn.
        if (way == (along ^ 1))
            continue;
        const std::optional<uint32_t> cost = isStart ? turnFrom(along, way) : turnFrom(way, along);
        // Closed ways of a point on an open road do not count, because DropClosedWaysOutsideZones
        // may still remove them.
        anyTurn = anyTurn || (cost.has_value() && !ClosedWayOfOpenRoad(moved, way));
        moved.way_costs[i] = cost.value_or(KImpassable);
    }
    // No turn of the table joins the point's road there (one closed to travel that way):
    // the junction's ways are taken as the point itself at the junction takes them.
    if (!anyTurn)
        moved.way_costs.clear();
    attachment = std::move(moved);
    return true;
}

// Describes the place where connector and road meet as if it were a junction, so that the turn
// there is judged and costed by the common rules. forward stands for the pair's even node.
TJunction CTurnExpandedCompactRouter::AttachmentJunction(const TCompactAttachment& attachment, bool isStart,
                                                         bool forward) const
{
    TJunction j;
    const uint32_t f = NodeFlags(forward ? attachment.node : attachment.node + 1);
    if (isStart)
    {
        j.out_flags = f;
        j.in_flags = KConnectorFlags;
    }
    else
    {
        j.in_flags = f;
        j.out_flags = KConnectorFlags;
    }
    // One more than the largest road type that the five type bits can hold.
    j.lowest_other_type = 32;
    const uint32_t oneWay = f & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
    // A road with neither one-way bit, or with both, offers 2 choices; with just one of them, 0.
    j.choices = oneWay == 0 || oneWay == (KRouteFlagOneWayForward | KRouteFlagOneWayBackward) ? 2 : 0;
    // For road types above 8 the side of the road counts. Without one-way bits, a point on the
    // left has a way to cross against the line's direction and none along it; with both bits set
    // it is the other way round.
    if ((f & 0x1F) > 8)
    {
        if (oneWay == (KRouteFlagOneWayForward | KRouteFlagOneWayBackward))
            j.crossing_ways = forward == attachment.on_left ? 1 : 0;
        else if (oneWay == 0)
            j.crossing_ways = forward != attachment.on_left ? 1 : 0;
    }
    // A connector of 10 metres or more meets the road at a right angle in both directions.
    // Otherwise an angle of 30 degrees along the line is 150 against it, and without an angle it
    // is 0.
    double degrees = 0;
    if (attachment.connector_length >= 10)
        degrees = 90;
    else if (attachment.angle >= 0)
        degrees = forward ? attachment.angle : 180 - attachment.angle;
    j.angle = degrees * KRadiansPerDegree;
    // The angles measured along the road's bends replace the plain one where they exist; they are
    // in radians already.
    if (attachment.connector_length < 10 && attachment.turn_angles[forward ? 0 : 1] >= 0)
        j.angle = attachment.turn_angles[forward ? 0 : 1];
    TurnCostAndTime(j.TurnFlags(), m_compiledProfile, j.turn_cost, j.turn_time);
    return j;
}

// Leaves the router without a path: CheckFound throws from here until a search has finished.
void CTurnExpandedCompactRouter::ResetSearch()
{
    m_searching = false;
    m_done = false;
    m_path.clear();
    ClearHeap();
}

// The search is handed over as a function and sets up its whole state itself, so it can be run
// again. m_nextRoads links the two sides: AttachLocation gives it to the joining rule, and the
// repeating helper reads it.
int64_t CTurnExpandedCompactRouter::SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags,
                                               uint64_t* cost, std::array<uint8_t, 32>* record)
{
    return SearchJoiningNextRoads([&] { return FindPathJoined(start, end, flags, cost, record); }, m_nextRoads);
}

// Runs one search from attachment to finished path and returns the number of labels settled. The
// order matters: attachments are final before the zones are marked, the zones before costs are
// asked for, and the landmark gates before the first label that needs a bound is pushed.
int64_t CTurnExpandedCompactRouter::FindPathJoined(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags,
                                                   uint64_t* cost, std::array<uint8_t, 32>* record)
{
    if (cost)
        *cost = 0;
    if (record)
        record->fill(0);
    ResetSearch();
    // Must precede the attachments, as it empties both of them.
    NewSearch();
    PrepareLandmarks();
    const uint32_t n = uint32_t(m_graph.NodeCount());
    m_start = AttachLocation(start, true);
    m_end = AttachLocation(end, false);
    m_startPoint = start.point;
    m_endPoint = end.point;
    // With flags set both points are moved to the nearer end of their roads: a fraction of 0.3
    // goes to the junction where the odd node ends and becomes 0, one of 0.5 goes to the even
    // node's and becomes 1.
    if (flags != 0)
    {
        for (TCompactAttachment* a : {&m_start, &m_end})
        {
            const auto& record = m_graph.Nodes()[a->fraction < 0.5 ? a->node + 1 : a->node];
            a->fraction = a->fraction < 0.5 ? 0 : 1;
            a->x = record.x;
            a->y = record.y;
            a->connector_length = 0;
            a->angle = -1;
            a->turn_angles[0] = a->turn_angles[1] = -1;
        }
        // The given points move along, so that the connector lines have no length.
        m_startPoint = TPoint(int32_t(m_start.x), int32_t(m_start.y));
        m_endPoint = TPoint(int32_t(m_end.x), int32_t(m_end.y));
    }
    // A point whose attachment is a junction stands at the junction, on none of its roads:
    // without a heading the route may leave it (reach it) by any way.
    if (flags != 0 || (start.heading.x == 0 && start.heading.y == 0))
        m_start.ways = JunctionWays(m_start, true);
    if (flags != 0 || (end.heading.x == 0 && end.heading.y == 0))
        m_end.ways = JunctionWays(m_end, false);
    // Tried on copies, because whether both moves are kept is decided only when both results are
    // known. A heading rules a move out, since it ties the point to its road.
    TCompactAttachment nearStart = m_start, nearEnd = m_end;
    const bool startMoves = flags == 0 && start.heading.x == 0 && start.heading.y == 0 && m_start.ways.empty() &&
                            MoveToNearJunction(nearStart, start.point, true);
    const bool endMoves = flags == 0 && end.heading.x == 0 && end.heading.y == 0 && m_end.ways.empty() &&
                          MoveToNearJunction(nearEnd, end.point, false);
    // Of two points standing at one junction, each a few metres along another of its ways, the
    // farther stays on its road, so that the route turns from the one road onto the other there.
    const bool oneJunction =
        startMoves && endMoves && nearStart.x == nearEnd.x && nearStart.y == nearEnd.y && m_start.node != m_end.node;
    const bool startOnRoad =
        oneJunction &&
        CMapJunctions::StartStaysOnRoad(start.point, end.point, TPoint(int32_t(nearStart.x), int32_t(nearStart.y)));
    if (startMoves && !startOnRoad)
    {
        m_start = nearStart;
        m_startPoint = TPoint(int32_t(m_start.x), int32_t(m_start.y));
    }
    if (endMoves && !(oneJunction && !startOnRoad))
    {
        m_end = nearEnd;
        m_endPoint = TPoint(int32_t(m_end.x), int32_t(m_end.y));
    }
    // Set once the attachments no longer change: NodeLength reads the cuts and TurnTarget this
    // flag to tell a road entered from its junction from one entered at the point.
    m_samePair = m_start.node == m_end.node && StartCutsPair() && EndCutsPair();
    const TPointFP target = m_database->MapPointToDegrees(m_endPoint);
    m_targetVector = UnitVectorOf(target.x * KRadiansPerDegree, target.y * KRadiansPerDegree);
    m_searching = true;

    // Both directions of the arcs of the start and the end may use restricted roads that
    // connect to them. A point standing at a junction reaches the closed roads there only
    // where its own road is closed too: from an open road the route goes on over open roads.
    const auto markZone = [&](const TCompactAttachment& a, std::vector<uint32_t>* marked)
    {
        MarkRestrictedZone(a.node, marked);
        MarkRestrictedZone(a.node + 1, marked);
        if (a.node < n && RoadIsClosed(a.node))
            for (uint32_t node : a.ways)
                MarkRestrictedZone(node, marked);
    };
    // But a closed way at the junction of a point that joined an open road joins it where the
    // other point's zone takes the way in: a route that left that point over closed roads
    // arrives here over them (or leaves here over those that lead to it), as at a junction
    // inside the roads. Each zone is marked alone to judge the other point's ways.
    const auto hasClosedWays = [&](const TCompactAttachment& a)
    { return std::any_of(a.ways.begin(), a.ways.end(), [&](uint32_t way) { return ClosedWayOfOpenRoad(a, way); }); };
    if (hasClosedWays(m_start) || hasClosedWays(m_end))
    {
        std::vector<uint32_t> marked;
        markZone(m_end, &marked);
        DropClosedWaysOutsideZones(m_start);
        // Takes the end's zone back, so that the start's zone alone decides about the end's closed
        // ways; the end's zone is marked again below.
        for (uint32_t node : marked)
            SetAllowRestricted(node, false);
        markZone(m_start, nullptr);
        DropClosedWaysOutsideZones(m_end);
    }
    else
        markZone(m_start, nullptr);
    markZone(m_end, nullptr);
    SetAllowRestricted(m_s, true);
    SetAllowRestricted(m_t, true);
    // Nodes entered again share their table node's zone.
    SetAllowRestricted(n + 3, AllowRestricted(m_end.node));
    // These copies must follow the marking, and they are needed because the extra labels carry a
    // mark of their own that MarkRestrictedZone does not reach.
    SetAllowRestricted(n + 4, AllowRestricted(m_end.node + 1));
    SetAllowRestricted(n + 5, AllowRestricted(m_start.node));
    SetAllowRestricted(n + 6, AllowRestricted(m_start.node + 1));
    // FindEndGates and the cost of the target label both read this, so it is set before either is
    // used.
    m_endConnectorCost = ConnectorCost(m_end.connector_length);
    const uint32_t c = ConnectorCost(m_start.connector_length);
    const uint32_t a = AttachmentJunction(m_start, true, true).turn_cost;
    const uint32_t b = AttachmentJunction(m_start, true, false).turn_cost;
    FindEndGates();
    // The start label is pushed and settled at once. The first roads are then relaxed by hand,
    // because it has no turns in the table.
    Push(m_s, KNone, 0);
    PopMinimum();
    if (StartCutsPair())
    {
        // The connector and the turn onto the road are passed as the cost before the road;
        // RelaxTurnWithCost adds the part of the road beyond the point.
        RelaxTurn(m_s, Saturated(uint64_t(a) + c), m_start.node, 0, 0);
        RelaxTurn(m_s, Saturated(uint64_t(b) + c), m_start.node + 1, 0, 0);
    }
    else
        for (size_t i = 0; i < m_start.ways.size(); i++)
            if (const uint32_t turn = WayCost(m_start, i); turn != KImpassable)
                RelaxTurn(m_s, Saturated(uint64_t(c) + turn), m_start.ways[i], 0, 0);
    // Both ends at one junction: the route leaves it by no road.
    if (!StartCutsPair() && !EndCutsPair() && std::lround(m_start.x) == std::lround(m_end.x) &&
        std::lround(m_start.y) == std::lround(m_end.y))
        Push(m_t, m_s, Saturated(uint64_t(c) + m_endConnectorCost));
    while (!SearchStep())
    {
    }
    if (cost)
        *cost = m_pathCost;
    return m_taken;
}

// Prepares the labels for one search: n + 1 is the start connector, n + 2 the target, n + 3 to n +
// 6 the roads entered again, which makes n + 7 states.
void CTurnExpandedCompactRouter::NewSearch()
{
    const uint32_t n = uint32_t(m_graph.NodeCount());
    m_s = n + 1;
    m_t = n + 2;
    // Each node's state belongs to the search of its stamp: a new stamp clears them all.
    if (m_state.size() != n + 7 || ++m_search > KLastSearch)
    {
        // Needed when the table size has changed or the stamp has run through its range, for old
        // states would then look like those of the new search.
        m_state.assign(n + 7, TNodeState());
        m_search = 1;
    }
    ClearHeap();
    // A vehicle without the wrong-way bit passes over the access bits of turns altogether, see
    // TurnCost.
    m_obeyOneWay = (m_compiledProfile.vehicle.access_flags & KRouteFlagWrongWay) != 0;
    m_pathCost = KNone;
    m_taken = 0;
    m_samePair = false;
    m_rangeMode = false;
    m_useLandmarks = false;
    m_start = TCompactAttachment();
    m_end = TCompactAttachment();
}

// Adds the part of a road that lies within the limit to the range's lines. With a limit of 1000, a
// cost of 800 at its beginning and 500 for the road, the first 200 of 500 are drawn. The points
// come in the direction of travel, so the prefix begins where the road was entered.
void CTurnExpandedCompactRouter::RecordRange(uint32_t node, uint32_t costBefore, uint32_t cost)
{
    if (costBefore >= m_rangeLimit)
        return;
    const std::vector<TOutlinePoint> points = PathNodeGeometry(node, false).points;
    if (points.size() < 2)
        return;
    CContour& line = m_rangeLines.AppendContour();
    if (uint64_t(costBefore) + cost <= m_rangeLimit)
    {
        for (const TOutlinePoint& p : points)
            line.AppendPoint(p);
        return;
    }
    AppendPathPrefix(line, TContour(points.data(), points.size(), false), double(cost),
                     double(m_rangeLimit - costBefore));
}

// Collects the lines reachable from a point within a cost and builds the outline from them. The
// members describing the last path are put back afterwards, also when an error is thrown, so that
// path can still be appended; the states of the nodes are not, as the stored path no longer needs
// them.
COutline CTurnExpandedCompactRouter::RangeOutline(const TPoint& start, uint32_t costLimit)
{
    // The last path's search is kept aside and put back.
    const auto saved = std::make_tuple(m_start, m_end, m_s, m_t, m_endConnectorCost, m_startPoint, m_endPoint,
                                       m_targetVector, m_pathCost, m_done, m_searching,
                                       m_samePair, m_obeyOneWay, m_path, m_taken);
    auto restore = [&] {
        std::tie(m_start, m_end, m_s, m_t, m_endConnectorCost, m_startPoint, m_endPoint, m_targetVector,
                 m_pathCost, m_done, m_searching, m_samePair, m_obeyOneWay, m_path, m_taken) = saved;
        m_rangeMode = false;
        ClearHeap();
    };
    COutline lines;
    try
    {
        NewSearch();
        m_rangeMode = true;
        m_rangeLimit = costLimit;
        m_rangeLines = COutline();
        TRoutePoint point;
        point.point = start;
        m_start = AttachLocation(point, true);
        // No end: node indices of the end pair lie beyond the table.
        m_end.node = KNone - 1;
        m_startPoint = start;
        m_searching = true;
        MarkRestrictedZone(m_start.node);
        MarkRestrictedZone(m_start.node + 1);
        SetAllowRestricted(m_s, true);
        const uint32_t n = uint32_t(m_graph.NodeCount());
        SetAllowRestricted(n + 5, AllowRestricted(m_start.node));
        SetAllowRestricted(n + 6, AllowRestricted(m_start.node + 1));
        const uint32_t c = ConnectorCost(m_start.connector_length);
        Push(m_s, KNone, 0);
        // The connector is recorded by hand, for no turn leads to the start label.
        RecordRange(m_s, 0, c);
        PopMinimum();
        RelaxTurn(m_s, Saturated(uint64_t(AttachmentJunction(m_start, true, true).turn_cost) + c), m_start.node, 0, 0);
        RelaxTurn(m_s, Saturated(uint64_t(AttachmentJunction(m_start, true, false).turn_cost) + c), m_start.node + 1,
                  0, 0);
        const auto& nodes = m_graph.Nodes();
        for (;;)
        {
            uint32_t key = 0;
            const uint32_t node = PopMinimum(&key);
            if (node == KNone)
                break;
            // The key is the plain cost here, since a range search has no bounds. A road ending at
            // or beyond the limit has been drawn as far as it goes and is not followed further.
            if (key >= costLimit)
                continue;
            const uint32_t table = TableNode(node);
            for (uint32_t t = nodes[table].first_turn; t < nodes[table + 1].first_turn; t++)
            {
                const auto& turn = m_graph.Turns()[t];
                RelaxTurn(node, m_state[node].cost, turn.to, turn.access, turn.flags);
            }
        }
        lines = std::move(m_rangeLines);
        m_rangeLines = COutline();
    }
    catch (...)
    {
        restore();
        throw;
    }
    restore();
    return MakeRangeOutline(lines, m_database->PointUnitSize());
}

void CTurnExpandedCompactRouter::CheckFound() const
{
    if (!m_done || m_path.empty())
        throw TResult(KErrorNoRoute);
}

// The points of one label in the direction of travel, cut where the path starts or ends within the
// road. The connector labels give two points, between the given point and the road. While no
// search is in force the roads are drawn whole.
CTurnExpandedCompactRouter::TNodeGeometry CTurnExpandedCompactRouter::PathNodeGeometry(uint32_t node,
                                                                                      bool endsAtTarget) const
{
    TNodeGeometry g;
    const auto rounded = [](double x, double y) { return TOutlinePoint(int32_t(std::lround(x)), int32_t(std::lround(y))); };
    if (m_searching && node == m_s)
    {
        g.points = {TOutlinePoint(m_startPoint), rounded(m_start.x, m_start.y)};
        return g;
    }
    if (m_searching && node == m_t)
    {
        g.points = {rounded(m_end.x, m_end.y), TOutlinePoint(m_endPoint)};
        return g;
    }
    const uint32_t n = uint32_t(m_graph.NodeCount());
    const uint32_t table = TableNode(node);
    const std::vector<TOutlinePoint>& line = RouteObjectPoints(table / 2);
    const bool forward = (table & 1) == 0;
    TLinePosition from, to;
    // Starts from the whole line; the cuts below then move one end or both.
    to.segment = line.size() - 2;
    to.t = 1;
    bool cutFrom = false, cutTo = false;
    const auto cut = [&](const TCompactAttachment& a, bool atEnd) {
        const TLinePosition p = PositionOnLine(line, a.x, a.y);
        // In the line's order: node 2k ends at its cut, node 2k+1 starts at it, and the
        // other way round for the start.
        if (forward == atEnd)
        {
            to = p;
            cutTo = true;
        }
        else
        {
            from = p;
            cutFrom = true;
        }
    };
    // A road entered again from its junction is not cut at the start, though it may still be cut
    // at the end.
    const bool entered = node == n + 3 || node == n + 4 || node == n + 5 || node == n + 6;
    if (m_searching && !entered && StartCutsPair() && table / 2 == m_start.node / 2)
        cut(m_start, false);
    if (m_searching && endsAtTarget && EndCutsPair() && table / 2 == m_end.node / 2)
        cut(m_end, true);
    // The loop and the unsigned subtraction below rely on this order.
    if (!(from <= to))
        std::swap(from, to);
    std::vector<TOutlinePoint> points;
    points.reserve(to.segment - from.segment + 2);
    const TOutlinePoint first = PointAt(line, from);
    points.push_back(first);
    // Corners that coincide with the point before them are left out, as one would be after a cut
    // exactly on a corner.
    for (size_t k = from.segment + 1; k <= to.segment; k++)
        if (!(line[k].x == points.back().x && line[k].y == points.back().y))
            points.push_back(Position(line[k]));
    const TOutlinePoint last = PointAt(line, to);
    // The last point is added even when it coincides if it is the second one, so that a road of no
    // length still gives a line of two points.
    if (!(last.x == points.back().x && last.y == points.back().y) || points.size() == 1)
        points.push_back(last);
    const auto split = [&](const TLinePosition& at, const TOutlinePoint& p) {
        // A cut at a corner divides no segment. One within a segment is noted with the segment's
        // two ends, for the junction analysis to match the cut line with the whole road.
        if (at.t > 0 && at.t < 1)
            g.splits.push_back({Position(line[at.segment]), p, Position(line[at.segment + 1])});
    };
    if (cutFrom)
        split(from, first);
    if (cutTo)
        split(to, last);
    // Reversed only now: the cuts were worked out in the line's own order.
    if (!forward)
        std::reverse(points.begin(), points.end());
    g.points = std::move(points);
    return g;
}

// Traffic information may change the flags and with them the speed, or close the road, which gives
// KNoTime. A length that rounds to 0 takes no time on a closed road either.
double CTurnExpandedCompactRouter::NodeTime(uint32_t node, double metres) const
{
    if (std::round(metres) <= 0)
        return 0;
    uint32_t f = NodeFlags(node);
    if (m_compiledProfile.dynamic_routing_info &&
        !m_compiledProfile.dynamic_routing_info->ApplyDynamicRoutingInfo(int64_t(TableNode(node)) + 1, true,
                                                                        m_compiledProfile.vehicle.access_flags, f))
        return double(KNoTime);
    return FlagsTime(f, metres);
}

// The lower of the profile's speed and the road's limit counts, a limit of 0 meaning none. Speeds
// are in kilometres an hour: 100 metres at a speed of 50 under a limit of 30 take 100 / (30 /
// 3.6), which is 12 seconds.
double CTurnExpandedCompactRouter::FlagsTime(uint32_t flags, double metres) const
{
    const double m = std::round(metres);
    if (m <= 0)
        return 0;
    double speed = m_compiledProfile.Entry(flags).speed;
    if (speed <= 0)
        return double(KNoTime);
    const uint32_t limit = (flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift;
    if (limit != 0 && limit < speed)
        speed = limit;
    // Seconds with their fraction: a route of many short pieces is not cut short.
    return std::min(m / (speed / 3.6), double(KNoTime));
}

// Times a connector at the speed of the road beside it in the path: the one after the start line,
// the one before the end line.
double CTurnExpandedCompactRouter::LineTime(size_t i, double metres) const
{
    const uint32_t line = m_path[i];
    const size_t next = line == m_s ? i + 1 : i - 1;
    uint32_t road = line == m_s ? m_start.node : m_end.node;
    // For an end line at index 0 the subtraction wraps and fails this test. Where the neighbour is
    // the other connector, the road the point was attached to is used.
    if (next < m_path.size() && m_path[next] != m_s && m_path[next] != m_t)
        road = m_path[next];
    const double seconds = FlagsTime(NodeFlags(road), metres);
    // A road the profile gives no speed (one closed to the vehicle) leaves the line its own.
    return seconds < double(KNoTime) ? seconds : FlagsTime(KConnectorFlags, metres);
}

// Writes the path as bare points and, when asked, as arcs. The connectors give points but no arc,
// and a road entered again gives the arc of its table node.
void CTurnExpandedCompactRouter::AppendSearchedGeometry(MWritableContour& receiver, std::vector<Router::TArcKey>* arcs)
{
    CheckFound();
    for (size_t i = 0; i < m_path.size(); i++)
    {
        const uint32_t node = m_path[i];
        const bool endsAtTarget = i + 1 < m_path.size() && m_path[i + 1] == m_t;
        for (const TOutlinePoint& p : PathNodeGeometry(node, endsAtTarget).points)
            receiver.AppendPoint(p);
        if (arcs && node != m_s && node != m_t)
            arcs->push_back({int64_t(TableNode(node)) + 1, true});
    }
}

// Turns the path into route segments with their turns, names and times, each turn being judged
// against the line before it. When the route already has segments, the last one serves as that
// line and the new ones get the next section number.
void CTurnExpandedCompactRouter::AppendSearchedPath(CRoute& route)
{
    CheckFound();
    const int32_t section = route.Segments().empty() ? 0 : route.Segments().back()->section + 1;
    std::vector<TOutlinePoint> previous;
    if (!route.Segments().empty())
        for (const TPoint& point : route.Segments().back()->path.Points())
            previous.push_back(TOutlinePoint(point));
    std::vector<TSplitRecord> splits;
    std::vector<TNodeGeometry> geometries;
    geometries.reserve(m_path.size());
    // All lines are made in a first pass, because the analysis of a junction is given the cuts of
    // the whole path.
    for (size_t i = 0; i < m_path.size(); i++)
    {
        geometries.push_back(PathNodeGeometry(m_path[i], i + 1 < m_path.size() && m_path[i + 1] == m_t));
        splits.insert(splits.end(), geometries.back().splits.begin(), geometries.back().splits.end());
    }
    for (size_t i = 0; i < m_path.size(); i++)
    {
        const uint32_t node = m_path[i];
        const std::vector<TOutlinePoint>& g = geometries[i].points;
        double length = 0;
        if (node == m_s || node == m_t)
        {
            if (g.size() < 2)
                continue;
            length = MapLength(TPointFP(g[0].x, g[0].y), TPointFP(g[1].x, g[1].y));
            // A connector below 10 metres gets no segment, and the line before it stays the one
            // that the next turn is judged against.
            if (length < 10)
                continue;
        }
        else
            length = NodeLength(node);
        if (g.size() < 2)
            continue;
        const TContour points(g.data(), g.size(), false);
        const TContour previousPoints(previous.data(), previous.size(), false);
        TTurn turn;
        TJunction junction;
        // The road leaving the junction is the junction cells' own, described once per cell.
        const Router::CJunctionCells::TRoad* road = nullptr;
        AnalyseJunctionCellRoad(turn, junction, m_filter, TPoint(g.front().x, g.front().y),
                                previous.empty() ? nullptr : &previousPoints, points, &road, &splits);
        CString name, ref;
        // What a segment shows when no road was found: no name, this word and no speed limit.
        uint32_t roadWord = KNoRoadWord;
        double speedLimit = 0;
        if (road)
        {
            const Router::CJunctionCells::TRoad::TDescription& described = road->Describe(m_language);
            name = described.name;
            ref = described.ref;
            roadWord = road->object->IntegerAttribute();
            speedLimit = described.speed_limit;
        }
        const bool endpoint = node == m_s || node == m_t;
        uint32_t f = endpoint ? KConnectorFlags : NodeFlags(node);
        bool restricted = false;
        // f is changed by this call, so the profile entry is looked up after it, with the flags as
        // traffic has made them.
        if (!endpoint && m_compiledProfile.dynamic_routing_info &&
            !m_compiledProfile.dynamic_routing_info->ApplyDynamicRoutingInfo(int64_t(TableNode(node)) + 1, true,
                                                                            m_compiledProfile.vehicle.access_flags, f))
            restricted = true;
        const TRoadTypeCost& e = m_compiledProfile.Entry(f);
        restricted = restricted || e.biased_cost == -1 || (f & e.access_mask & m_compiledProfile.vehicle.access_flags);
        AddSegment(route, junction, turn.junction_name, turn.junction_ref, points, name, ref, roadWord, speedLimit,
                   length, endpoint ? LineTime(i, length) : NodeTime(node, length), section, restricted);
        // The line becomes the previous one by exchange and without a copy; this entry of the list
        // is not read again.
        previous.swap(geometries[i].points);
    }
    EndLeg(route, section);
}

// Both directions of the road that a start at this point would join, numbered from 1. Throws as
// AttachLocation does when there is no road near.
std::vector<Router::TArcKey> CTurnExpandedCompactRouter::NearestArcs(const TRoutePoint& point)
{
    const TCompactAttachment a = AttachLocation(point, true);
    return {{int64_t(a.node) + 1, true}, {int64_t(a.node) + 2, true}};
}

// Goes from cheap to costly: the two end junctions against the bounds, then whether a road of this
// length between them could reach the bounds at all, and only then the distance of its decoded
// line from the area itself. Arc numbers outside the table are in no area.
bool CTurnExpandedCompactRouter::ArcIsInArea(int64_t arc, const Router::TDynamicAreaEntry& entry)
{
    if (arc <= 0 || uint64_t(arc) > m_graph.NodeCount())
        return false;
    const uint32_t node = uint32_t(arc - 1);
    const auto& a = m_graph.Nodes()[node];
    // The opposite node ends where this one begins, so the two records give both ends of the road.
    const auto& b = m_graph.Nodes()[node ^ 1];
    // Minimum inclusive, maximum exclusive.
    const auto inside = [&](int32_t x, int32_t y) {
        return x >= entry.bounds.minX && x < entry.bounds.maxX && y >= entry.bounds.minY && y < entry.bounds.maxY;
    };
    if (inside(a.x, a.y) || inside(b.x, b.y))
        return true;
    // Brings the length in metres to the scale of the bounds; a map without a projection needs no
    // shift.
    const int shift = m_database->Projection() ? m_database->Projection()->UnitShift() : 0;
    if (!Router::RoadPieceMayReach(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y),
                                   int64_t(m_graph.Pairs()[node / 2].length) << shift, entry.bounds))
        return false;
    const std::vector<TOutlinePoint>& line = RouteObjectPoints(node / 2);
    std::vector<TOutlinePoint> points;
    points.reserve(line.size());
    for (const TOutlinePoint& p : line)
        points.push_back(Position(p));
    // A distance of 0 means that the line touches or crosses the area.
    return DistanceBetweenPaths(entry.area, TContour(points.data(), points.size(), false)) <= 0;
}

} // namespace Galdrimon
