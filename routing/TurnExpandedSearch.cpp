// The turn-expanded route search: joining route points to the graph, restricted zones, the
// label-setting search, undoing a search, and handing the path to routes and geometry.
#include "routing/TurnExpandedRouter.h"

#include "base/Result.h"
#include "geometry/Geodesy.h"
#include "geometry/Path.h"
#include "geometry/Projection.h"
#include "geometry/Segment.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "routing/CompiledProfile.h"
#include "routing/DynamicRoutingInfo.h"
#include "routing/RangeOutline.h"
#include "routing/RoadJoining.h"
#include "routing/RoadObjects.h"
#include "routing/Route.h"
#include "routing/RouteAssembly.h"
#include "routing/RouteFlags.h"
#include "routing/RoundedLength.h"
#include "routing/Turn.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

namespace Galdrimon
{

namespace
{

constexpr double KRadiansPerDegree = 0.017453292519943295;
// The road word of a segment without a road object.
constexpr uint32_t KNoRoadWord = 0x400;

// The point at a fractional position of a contour (point index plus fraction), unrounded.
TPointFP PositionPoint(const std::vector<TOutlinePoint>& contour, double position)
{
    if (contour.empty())
        return TPointFP(0, 0);
    const double last = double(contour.size() - 1);
    position = std::clamp(position, 0.0, last);
    const size_t k = size_t(std::floor(position));
    const double f = position - double(k);
    if (f == 0 || k + 1 >= contour.size())
        return TPointFP(contour[k].x, contour[k].y);
    return TPointFP(contour[k].x + (double(contour[k + 1].x) - contour[k].x) * f,
                    contour[k].y + (double(contour[k + 1].y) - contour[k].y) * f);
}

TPoint Rounded(const TPointFP& p)
{
    return TPoint(int32_t(std::round(p.x)), int32_t(std::round(p.y)));
}

// The point at a position as a contour point: the contour's own at a whole position (with its
// kind), else the interpolated point rounded half away from zero.
TOutlinePoint PositionOutlinePoint(const std::vector<TOutlinePoint>& contour, double position)
{
    const double f = position - std::floor(position);
    if (f == 0 && position >= 0 && size_t(position) < contour.size())
        return contour[size_t(position)];
    return TOutlinePoint(Rounded(PositionPoint(contour, position)));
}

// Calls visit with each position of a stretch of a contour: first, every whole position
// between, last.
template <class TVisit> void VisitStretchPositions(double first, double last, TVisit&& visit)
{
    visit(first);
    for (double k = std::floor(first) + 1; k < last; k++)
        visit(k);
    if (last > first)
        visit(last);
}

// The positions of a stretch of a contour: first, every whole position between, last.
std::vector<double> StretchPositions(double first, double last)
{
    std::vector<double> positions;
    VisitStretchPositions(first, last, [&](double position) { positions.push_back(position); });
    return positions;
}

bool SameOnCurvePoint(const TOutlinePoint& point, const TPoint& position)
{
    return point.x == position.x && point.y == position.y && point.type == KOnCurvePoint;
}

double Wrapped(double a)
{
    while (a > std::numbers::pi)
        a -= 2 * std::numbers::pi;
    while (a < -std::numbers::pi)
        a += 2 * std::numbers::pi;
    return a;
}

} // namespace

// --- The open set ---

// Children of a parent in the open set's heap: four make it half as deep as a binary heap
// (taking the minimum is most of its work), and the order labels come out in is the same for
// any shape, every rank being distinct.
constexpr size_t KOpenSetArity = 4;

void CTurnExpandedRouter::TOpenSet::Place(std::vector<CRoadNodeLabel>& labels, size_t i, const THeapEntry& entry)
{
    m_entries[i] = entry;
    labels[entry.label].heap_index = int32_t(i);
}

void CTurnExpandedRouter::TOpenSet::SiftUp(std::vector<CRoadNodeLabel>& labels, size_t i)
{
    const THeapEntry entry = m_entries[i];
    while (i > 0)
    {
        const size_t parent = (i - 1) / KOpenSetArity;
        if (entry.rank >= m_entries[parent].rank)
            break;
        Place(labels, i, m_entries[parent]);
        i = parent;
    }
    Place(labels, i, entry);
}

void CTurnExpandedRouter::TOpenSet::SiftDown(std::vector<CRoadNodeLabel>& labels, size_t i)
{
    const THeapEntry entry = m_entries[i];
    const size_t n = m_entries.size();
    for (;;)
    {
        const size_t first = KOpenSetArity * i + 1;
        if (first >= n)
            break;
        size_t child = first;
        const size_t end = std::min(first + KOpenSetArity, n);
        for (size_t c = first + 1; c < end; c++)
            if (m_entries[c].rank < m_entries[child].rank)
                child = c;
        if (m_entries[child].rank >= entry.rank)
            break;
        Place(labels, i, m_entries[child]);
        i = child;
    }
    Place(labels, i, entry);
}

uint64_t CTurnExpandedRouter::TOpenSet::NextRank(std::vector<CRoadNodeLabel>& labels, uint32_t key)
{
    if (m_order > 0xFFFFFFFFu)
    {
        // Sorted by rank the entries are a heap too; numbered again from 0 they keep their order.
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const THeapEntry& a, const THeapEntry& b) { return a.rank < b.rank; });
        m_order = 0;
        for (size_t i = 0; i < m_entries.size(); i++)
        {
            m_entries[i].rank = (m_entries[i].rank & 0xFFFFFFFF00000000u) | m_order++;
            labels[m_entries[i].label].heap_index = int32_t(i);
        }
    }
    return (uint64_t(key) << 32) | m_order++;
}

void CTurnExpandedRouter::TOpenSet::Insert(std::vector<CRoadNodeLabel>& labels, uint32_t label, uint32_t key)
{
    const uint64_t rank = NextRank(labels, key);
    m_entries.push_back({rank, label});
    SiftUp(labels, m_entries.size() - 1);
}

void CTurnExpandedRouter::TOpenSet::Remove(std::vector<CRoadNodeLabel>& labels, uint32_t label)
{
    const int32_t at = labels[label].heap_index;
    if (at < 0 || size_t(at) >= m_entries.size() || m_entries[size_t(at)].label != label)
        return;
    labels[label].heap_index = -1;
    const THeapEntry last = m_entries.back();
    m_entries.pop_back();
    if (size_t(at) == m_entries.size())
        return;
    Place(labels, size_t(at), last);
    SiftUp(labels, size_t(at));
    SiftDown(labels, size_t(labels[last.label].heap_index));
}

uint32_t CTurnExpandedRouter::TOpenSet::TakeMinimum(std::vector<CRoadNodeLabel>& labels)
{
    const uint32_t label = m_entries.front().label;
    labels[label].heap_index = -1;
    const THeapEntry last = m_entries.back();
    m_entries.pop_back();
    if (!m_entries.empty())
    {
        m_entries.front() = last;
        SiftDown(labels, 0);
    }
    return label;
}

void CTurnExpandedRouter::TOpenSet::Lower(std::vector<CRoadNodeLabel>& labels, uint32_t label, uint32_t key)
{
    const int32_t at = labels[label].heap_index;
    if (at < 0 || size_t(at) >= m_entries.size() || m_entries[size_t(at)].label != label)
    {
        Insert(labels, label, key);
        return;
    }
    // A lower key with a later insertion number still ranks lower: the entry only rises.
    const uint64_t rank = NextRank(labels, key);
    const size_t i = size_t(labels[label].heap_index);
    m_entries[i].rank = rank;
    SiftUp(labels, i);
}

void CTurnExpandedRouter::TOpenSet::Clear(std::vector<CRoadNodeLabel>& labels)
{
    for (const THeapEntry& entry : m_entries)
        if (entry.label < labels.size())
            labels[entry.label].heap_index = -1;
    m_entries.clear();
    m_order = 0;
}

bool CTurnExpandedRouter::TPathOpenSet::TakeMinimum(const std::vector<CRoadNodeLabel>& labels, uint32_t serial,
                                                    uint32_t& label)
{
    uint32_t key = 0;
    while (m_heap.Pop(label, key))
    {
        const CRoadNodeLabel& taken = labels[label];
        if (!(taken.serial == serial && taken.settled))
            return true;
    }
    return false;
}

// --- Nodes and turns of a search ---

uint32_t CTurnExpandedRouter::NewNode()
{
    m_nodes->emplace_back();
    m_labels.emplace_back();
    m_temporaryNodeCount++;
    return uint32_t(m_nodes->size() - 1);
}

uint32_t CTurnExpandedRouter::NewNodeAt(const TPoint& position)
{
    const uint32_t index = NewNode();
    CRoadNode& node = (*m_nodes)[index];
    node.position = position;
    const TPointFP degrees = m_databases.front()->MapPointToDegrees(position);
    node.longitude = float(degrees.x);
    node.latitude = float(degrees.y);
    return index;
}

uint32_t CTurnExpandedRouter::NewTurn(uint32_t from, uint32_t to)
{
    const uint32_t index = uint32_t(m_turns.size());
    TRoadNodeTurn turn;
    turn.from = from;
    turn.to = to;
    m_turns.push_back(turn);
    m_temporaryTurnCount++;
    (*m_nodes)[from].turns.Add(index);
    return index;
}

std::vector<TOutlinePoint> CTurnExpandedRouter::NodeGeometry(uint32_t index) const
{
    const CRoadNode& node = (*m_nodes)[index];
    if (node.object_id == 0)
    {
        if (node.turns.Size() == 0)
            throw TResult(KErrorCorrupt);
        const CRoadNode& to = (*m_nodes)[m_turns[node.turns[0]].to];
        return {TOutlinePoint(node.position), TOutlinePoint(to.position)};
    }
    std::vector<TOutlinePoint> points;
    if (!node.map_database)
        return points;
    const CRoadContourCache::TPoints contour = m_contourCache.Contour(*node.map_database, node.object_id);
    if (!contour)
        return points;
    const double first = node.first_position, last = node.last_position;
    points.reserve(size_t(std::max(0.0, last - first)) + 3);
    VisitStretchPositions(first, last,
                          [&](double position) { points.push_back(PositionOutlinePoint(*contour, position)); });
    return points;
}

std::vector<TOutlinePoint> CTurnExpandedRouter::DirectedGeometry(uint32_t index) const
{
    std::vector<TOutlinePoint> points = NodeGeometry(index);
    const CRoadNode& node = (*m_nodes)[index];
    if (node.object_id != 0 ? node.backward : !points.empty() && !SameOnCurvePoint(points.front(), node.position))
        std::reverse(points.begin(), points.end());
    return points;
}

void CTurnExpandedRouter::TurnDirections(uint32_t index, double& arriving, double& leaving) const
{
    const TRoadNodeTurn& turn = m_turns[index];
    const std::vector<TOutlinePoint> from = DirectedGeometry(turn.from);
    const std::vector<TOutlinePoint> to = DirectedGeometry(turn.to);
    double start = 0, end = 0;
    arriving = leaving = 0;
    if (from.size() >= 2)
        EndDirections(TContour(from.data(), from.size(), false), 0, from.size(), m_headingThreshold, false, start,
                      arriving);
    if (to.size() >= 2)
        EndDirections(TContour(to.data(), to.size(), false), 0, to.size(), m_headingThreshold, false, leaving, end);
}

void CTurnExpandedRouter::SetTurnFlagsFromGeometry(uint32_t index)
{
    double b1 = 0, b2 = 0;
    TurnDirections(index, b1, b2);
    const double alpha = std::fabs(Wrapped(b2 - b1));
    uint8_t flags = 0;
    if (alpha >= 2.945243112740431)
        flags |= KTurnUTurn;
    if (alpha < 1.1780972450961724)
        flags |= KTurnGentle;
    m_turns[index].flags = m_turns[index].time_flags = flags;
    m_turns[index].serial = 0;
}

void CTurnExpandedRouter::SetHeadedStartTurnFlags(uint32_t index, uint32_t s0, uint32_t s1)
{
    // A vehicle on a two-way road that sets off along its heading meets the road's two ways as
    // at a junction, arriving along the heading: leaving against it is a U-turn when the
    // two directions (the road's measured over 10 m) meet at 168.75 degrees or more. A
    // one-way road leaves no choice there. A* has the same junction at its heading connector.
    if (s1 == KNoNode)
        return;
    const auto& types = *m_extendedRoadTypes;
    const std::vector<CRoadNode>& nodes = *m_nodes;
    if (nodes[s0].road_type_index >= types.size() || nodes[s1].road_type_index >= types.size())
        return;
    const uint32_t roadFlags = types[nodes[s0].road_type_index].flags;
    const uint32_t oneWay = roadFlags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
    if (oneWay == KRouteFlagOneWayForward || oneWay == KRouteFlagOneWayBackward)
        return;
    double arriving = 0, leaving = 0;
    TurnDirections(index, arriving, leaving);
    // The ways leaving the split point: back along the heading, and along either part.
    std::vector<TJunctionWay> ways(3);
    ways[0].direction = arriving >= 0 ? arriving - std::numbers::pi : arriving + std::numbers::pi;
    ways[0].flags = roadFlags & ~(KRouteFlagOneWayForward | KRouteFlagOneWayBackward | KRouteFlagWrongWay);
    const uint32_t to = m_turns[index].to;
    for (size_t k = 1; k < 3; k++)
    {
        const uint32_t part = k == 1 ? s0 : s1;
        ways[k].flags = types[nodes[part].road_type_index].flags;
        if (part == to)
            ways[k].direction = leaving;
        else
        {
            double unused = 0, direction = 0;
            const std::vector<TOutlinePoint> line = DirectedGeometry(part);
            if (line.size() >= 2)
                EndDirections(TContour(line.data(), line.size(), false), 0, line.size(), m_headingThreshold, false,
                              direction, unused);
            ways[k].direction = direction;
        }
    }
    TJunction record;
    record.Build(ways, 0, to == s0 ? 1 : 2, m_compiledProfile, nullptr, false);
    m_turns[index].flags = record.TurnFlags();
    m_turns[index].serial = 0;
}

void CTurnExpandedRouter::SetAccessTurnTime(uint32_t index)
{
    uint8_t flags = 0;
    if (!AssembledTimeFlags(index, flags))
        return;
    m_turns[index].time_flags = flags;
    m_turns[index].serial = 0;
}

bool CTurnExpandedRouter::AssembledTimeFlags(uint32_t index, uint8_t& flags)
{
    const TRoadNodeTurn& turn = m_turns[index];
    const std::vector<TOutlinePoint> previous = DirectedGeometry(turn.from);
    std::vector<TOutlinePoint> arc = DirectedGeometry(turn.to);
    // As the route assembly has a point's own line: from where the path reached the road.
    if ((*m_nodes)[turn.to].object_id == 0)
    {
        std::reverse(arc.begin(), arc.end());
        if (!previous.empty() && !arc.empty())
            arc.front() = previous.back();
    }
    if (previous.size() < 2 || arc.size() < 2)
        return false;
    const TContour previousPoints(previous.data(), previous.size(), false);
    const TContour arcPoints(arc.data(), arc.size(), false);
    TTurn description;
    TJunction junction;
    AnalyseJunction(description, junction, m_filter, TPoint(arc.front().x, arc.front().y), &previousPoints, arcPoints,
                    nullptr, &m_splitPoints);
    flags = junction.TurnFlags();
    return true;
}

bool CTurnExpandedRouter::OnSmallIsland(const TNearestArc& nearest)
{
    // The nodes reached from the arc's over open nodes, by turns either way (a node's reverse
    // stands for the turns into it). An island is measured in junctions, as by the other
    // routers, not in this graph's nodes: each way along each road counts once here, and a
    // few dozen roads among a few dozen junctions are still an island. A node's junction is
    // where travel along it starts; its reverse's is where it ends. A node is marked reached
    // by this walk's stamp, so that the walk over a few hundred nodes stays linear.
    constexpr size_t KIslandNodes = KSmallIslandNodes;
    // Without traffic information the answer for a stored road depends on the compiled
    // profile alone, and is that of every stored road the walk reached (one island, or part of
    // a larger network): kept per pair of stored nodes. Not so for a walk that passed a
    // temporary node: a route point's split of a road leads the walk into its own nodes, which
    // have no way back (a walk from a route point on a one-way road reaches only the few
    // junctions ahead of it), and the roads reached would keep that route's answer.
    const size_t stored = StoredNodeCount();
    const uint32_t serial = m_compiledProfile.serial_number;
    const bool keep = serial != 0 && !m_compiledProfile.dynamic_routing_info;
    if (keep && (m_islandKnownSerial != serial || m_islandKnown.size() != stored / 2))
    {
        m_islandKnown.assign(stored / 2, 0);
        m_islandKnownSerial = serial;
    }
    const uint32_t key = nearest.i0 < stored ? nearest.i0 : nearest.i1 < stored ? nearest.i1 : KNoNode;
    if (keep && key != KNoNode && m_islandKnown[key / 2] != 0)
        return m_islandKnown[key / 2] == 2;
    std::vector<uint32_t>& reached = m_islandReached;
    std::vector<TPoint>& junctions = m_islandJunctions;
    const auto answer = [&](bool small)
    {
        if (keep && std::all_of(reached.begin(), reached.end(), [&](uint32_t node) { return node < stored; }))
            for (const uint32_t node : reached)
                if (node < stored)
                    m_islandKnown[node / 2] = small ? 2 : 1;
        return small;
    };
    reached.clear();
    junctions.clear();
    m_islandStamps.Begin(m_nodes->size());
    // A temporary node starts at a route point or its split point, which is no junction.
    const auto reach = [&](uint32_t node)
    {
        m_islandStamps.Mark(node);
        reached.push_back(node);
        const TPoint at = (*m_nodes)[node].position;
        if (node < stored && std::find(junctions.begin(), junctions.end(), at) == junctions.end())
            junctions.push_back(at);
    };
    const auto open = [&](uint32_t node)
    {
        (*m_nodes)[node].Cost(m_compiledProfile);
        return !(*m_nodes)[node].restricted;
    };
    for (const uint32_t i : {nearest.i0, nearest.i1})
        if (i != KNoNode && !m_islandStamps.Marked(i))
            reach(i);
    std::vector<uint32_t> next;
    for (size_t k = 0; k < reached.size(); k++)
    {
        const CRoadNode& node = (*m_nodes)[reached[k]];
        next.clear();
        for (size_t t = 0; t < node.turns.Size(); t++)
            next.push_back(m_turns[node.turns[t]].to);
        if (reached[k] < StoredNodeCount())
            next.push_back(reached[k] ^ 1);
        for (const uint32_t to : next)
        {
            if (m_islandStamps.Marked(to) || (!open(to) && !(to < StoredNodeCount() && open(to ^ 1))))
                continue;
            reach(to);
            if (junctions.size() >= KIslandNodes)
                return answer(false);
        }
    }
    return answer(true);
}

CTurnExpandedRouter::TNearestArc CTurnExpandedRouter::FindNearestArc(const TRoutePoint& point, bool isStart,
                                                                     bool useStreetName)
{
    // The roads near the point, closed ones included, are read and scored once for both
    // searches below, and the street at the point is looked up once at most.
    TWaypointLocation location = point;
    location.match.Normalize();
    const double reach = location.match.max_road_distance / m_scale;
    const TRect square(int32_t(std::clamp(std::floor(point.point.x - reach), -2147483648.0, 2147483647.0)),
                       int32_t(std::clamp(std::floor(point.point.y - reach), -2147483648.0, 2147483647.0)),
                       int32_t(std::clamp(std::ceil(point.point.x + reach), -2147483648.0, 2147483647.0)),
                       int32_t(std::clamp(std::ceil(point.point.y + reach), -2147483648.0, 2147483647.0)));
    std::vector<TRoadObject> read;
    std::vector<const TRoadObject*> roads;
    if (!m_roadIndex.Find(m_databases, m_filter, m_compiledProfile, square, roads))
    {
        size_t pointCount = 0;
        FindRoadObjectsInRect(m_databases, m_filter, read, square, pointCount, &m_compiledProfile, false, true);
        for (const TRoadObject& road : read)
            roads.push_back(&road);
    }
    const double unit = m_databases.front()->PointUnitSize();
    std::vector<TRoadCandidate> candidates(roads.size());
    for (size_t i = 0; i < roads.size(); i++)
        ScoreNearestRoad(location, *roads[i]->object, roads[i]->object.get(), unit, candidates[i]);
    CStreetAtPoint street(useStreetName ? m_map : nullptr, point.point);

    // The routers' one joining rule (RoadJoining.h). A road whose arc cannot be found counts
    // as an island, so that another is tried.
    const auto onSmallIsland = [&](size_t i)
    { return OnSmallIslandOrUnjoinable([&] { return OnSmallIsland(ArcOfRoad(point, isStart, roads, i)); }, isStart); };
    const size_t winner =
        JoinedRoad([&](bool allowClosed, const std::vector<size_t>& excluded)
                   { return ChooseNearestRoad(roads, candidates, allowClosed, &street, excluded); },
                   [&](size_t i) { return candidates[i].none; }, [&](size_t i) { return roads[i]->restricted; },
                   onSmallIsland, &m_nextRoads, isStart, candidates.size());
    return ArcOfRoad(point, isStart, roads, winner);
}

CTurnExpandedRouter::TNearestArc CTurnExpandedRouter::ArcOfRoad(const TRoutePoint& point, bool isStart,
                                                                const std::vector<const TRoadObject*>& roads,
                                                                size_t winner)
{
    const TResult notFound(isStart ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute);
    if (winner == SIZE_MAX)
        throw notFound;

    CMapDataBase* database = roads[winner]->database;
    const uint64_t id = roads[winner]->object->Id();
    const CRoadContourCache::TPoints loaded = m_contourCache.Contour(*database, id);
    TNearestArc result;
    result.contour = loaded ? *loaded : RoadContourPoints(*roads[winner]->object);
    if (result.contour.size() < 2)
        throw notFound;
    double nearest = DBL_MAX;
    double w = 0;
    const TPointFP p(point.point.x, point.point.y);
    for (size_t k = 1; k < result.contour.size(); k++)
    {
        const TPointFP a(result.contour[k - 1].x, result.contour[k - 1].y);
        const TPointFP b(result.contour[k].x, result.contour[k].y);
        TPointFP at;
        const double d = SquaredDistanceToSegment(a, b, p, &at);
        if (d < nearest)
        {
            nearest = d;
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            const double f = length > 0 ? std::clamp(std::hypot(at.x - a.x, at.y - a.y) / length, 0.0, 1.0) : 0;
            w = double(k - 1) + f;
            result.segment = k - 1;
            result.position = w;
        }
    }
    result.distance = std::sqrt(nearest) * m_scale;

    const std::vector<CRoadNode>& nodes = *m_nodes;
    const auto covers = [&](const CRoadNode& node)
    {
        return node.object_id == id && node.map_database == database && double(node.first_position) <= w &&
               w <= double(node.last_position);
    };
    const size_t stored = StoredNodeCount();
    const auto take = [&](size_t index)
    {
        if (result.i0 == KNoNode)
            result.i0 = uint32_t(index);
        else if (result.i1 == KNoNode)
            result.i1 = uint32_t(index);
    };
    const std::pair<size_t, size_t> own = StoredNodesOfObject(id);
    for (size_t index = own.first; index < own.second; index++)
        if (covers(nodes[index]))
        {
            take(index);
            if (result.i1 != KNoNode)
                break;
        }
    for (size_t index = stored; index < nodes.size() && result.i1 == KNoNode; index++)
        if (covers(nodes[index]))
            take(index);
    if (result.i0 == KNoNode)
        throw notFound;
    return result;
}

uint32_t CTurnExpandedRouter::SplitNode(uint32_t a, const TPoint& q)
{
    std::vector<CRoadNode>& nodes = *m_nodes;
    const CRoadNode original = nodes[a];
    const CRoadContourCache::TPoints points =
        original.map_database ? m_contourCache.Contour(*original.map_database, original.object_id) : nullptr;
    if (!points || points->size() < 2)
        throw TResult(KErrorCorrupt);
    const std::vector<TOutlinePoint>& contour = *points;

    // The nearest point of the node's own stretch: on each segment the nearest point, its
    // position held within the stretch.
    const double first = original.first_position, last = original.last_position;
    const TPointFP target(q.x, q.y);
    double best = DBL_MAX;
    double t = first;
    const size_t from = size_t(std::floor(first));
    const size_t to = std::min(contour.size() - 1, size_t(std::ceil(last)));
    for (size_t k = from + 1; k <= to; k++)
    {
        const TPointFP s0(contour[k - 1].x, contour[k - 1].y);
        const TPointFP s1(contour[k].x, contour[k].y);
        TPointFP at;
        SquaredDistanceToSegment(s0, s1, target, &at);
        const double length = std::hypot(s1.x - s0.x, s1.y - s0.y);
        double position = double(k - 1) + (length > 0 ? std::hypot(at.x - s0.x, at.y - s0.y) / length : 0);
        position = std::clamp(position, first, last);
        const TPointFP p = PositionPoint(contour, position);
        const double d = (p.x - target.x) * (p.x - target.x) + (p.y - target.y) * (p.y - target.y);
        if (d < best)
        {
            best = d;
            t = position;
        }
    }
    const TPoint split = Rounded(PositionPoint(contour, t));
    const bool forward = !original.backward;

    m_savedNodes.emplace_back(original, a);

    // The split point inserted into the stretch, with its neighbours for the route assembly.
    const std::vector<double> positions = StretchPositions(first, last);
    for (size_t k = 1; k < positions.size(); k++)
        if (positions[k - 1] < t && t < positions[k])
        {
            const TOutlinePoint before = PositionOutlinePoint(contour, positions[k - 1]);
            const TOutlinePoint after = PositionOutlinePoint(contour, positions[k]);
            const TOutlinePoint at(split);
            if (!(TPoint(before.x, before.y) == split) && !(TPoint(after.x, after.y) == split))
                m_splitPoints.push_back({before, at, after});
            break;
        }

    // The first part, from the node's start to the split point, and the second, from the
    // split point on: each measured along its own points (so that each is as long as the
    // same stretch of a split arc of the road graph).
    const double partFirst = forward ? first : t;
    const double partLast = forward ? t : last;
    const auto measure = [&](double from, double to)
    {
        const std::vector<double> partPositions = StretchPositions(from, to);
        if (partPositions.size() < 2)
            return 0.0;
        std::vector<TPoint> points;
        points.reserve(partPositions.size());
        for (const double position : partPositions)
        {
            const TOutlinePoint p = PositionOutlinePoint(contour, position);
            points.emplace_back(p.x, p.y);
        }
        return RoundedGeodesicLength(*original.map_database, points);
    };
    const uint32_t partLength = uint32_t(std::min(std::round(measure(partFirst, partLast)), 4294967295.0));
    const uint32_t secondLength =
        uint32_t(std::min(std::round(forward ? measure(t, last) : measure(first, t)), 4294967295.0));

    const uint32_t o = NewNode();
    {
        CRoadNode& second = (*m_nodes)[o];
        second.id = original.id;
        second.road_type_index = original.road_type_index;
        second.map_database = original.map_database;
        second.object_id = original.object_id;
        second.position = split;
        second.backward = original.backward;
        const TPointFP degrees = m_databases.front()->MapPointToDegrees(split);
        second.longitude = float(degrees.x);
        second.latitude = float(degrees.y);
        second.length = secondLength;
        second.first_position = float(forward ? t : first);
        second.last_position = float(forward ? last : t);
    }
    for (size_t i = 0; i < original.turns.Size(); i++)
    {
        const TRoadNodeTurn copy = m_turns[original.turns[i]];
        const uint32_t turn = NewTurn(o, copy.to);
        m_turns[turn] = copy;
        m_turns[turn].from = o;
    }
    {
        CRoadNode& part = (*m_nodes)[a];
        part.length = partLength;
        part.first_position = float(partFirst);
        part.last_position = float(partLast);
        part.turns.Clear();
        part.cost_serial = part.time_serial = 0;
        part.restricted = part.marked = false;
        if (a < m_zoneMarked.size())
            m_zoneMarked[a] = 0;
    }
    const uint32_t link = NewTurn(a, o);
    const auto& types = *m_extendedRoadTypes;
    if (original.road_type_index < types.size())
        m_turns[link].access = types[original.road_type_index].flags & KRouteFlagWrongWay;
    // The two pieces, each of whole metres, may cost a little less than the node did.
    const uint32_t whole = original.UncachedCost(m_compiledProfile);
    const uint64_t pieces = uint64_t((*m_nodes)[a].UncachedCost(m_compiledProfile)) +
                            (*m_nodes)[o].UncachedCost(m_compiledProfile);
    if (whole != KImpassable && pieces < whole)
        m_splitSlack += whole - uint32_t(pieces);
    return o;
}

std::pair<size_t, size_t> CTurnExpandedRouter::StoredNodesOfObject(uint64_t id) const
{
    const std::vector<CRoadNode>& nodes = *m_nodes;
    const auto end = nodes.begin() + ptrdiff_t(StoredNodeCount());
    const auto first = std::lower_bound(nodes.begin(), end, id,
                                        [](const CRoadNode& node, uint64_t value) { return node.object_id < value; });
    const auto last = std::upper_bound(first, end, id,
                                       [](uint64_t value, const CRoadNode& node) { return value < node.object_id; });
    return {size_t(first - nodes.begin()), size_t(last - nodes.begin())};
}

uint32_t CTurnExpandedRouter::JunctionLeftBy(const TNearestArc& nearest, const TPoint& at) const
{
    const size_t stored = StoredNodeCount();
    for (const uint32_t i : {nearest.i0, nearest.i1})
        if (i != KNoNode && i < stored)
        {
            if ((*m_nodes)[i].position == at)
                return i;
            if ((*m_nodes)[i ^ 1].position == at)
                return i ^ 1;
        }
    return KNoNode;
}

uint32_t CTurnExpandedRouter::NearJunctionLeftBy(const TNearestArc& nearest, const TPoint& point) const
{
    const uint32_t i = nearest.i0;
    if (i == KNoNode || i >= StoredNodeCount())
        return KNoNode;
    // Node i starts at one junction of its stretch and its partner at the other; the point's
    // nearest point of the road says whether it lies at or beyond a dead end.
    const std::vector<TPoint> line{(*m_nodes)[i].position, (*m_nodes)[i ^ 1].position};
    const TPoint onRoad = Rounded(PositionPoint(nearest.contour, nearest.position));
    const int end = m_mapJunctions.StandsAt(m_databases, point, line, 0, m_scale, onRoad);
    if (end < 0)
        return KNoNode;
    return end == 0 ? i : i ^ 1;
}

std::vector<uint32_t> CTurnExpandedRouter::WaysLeavingJunction(uint32_t leaving)
{
    const TPoint junction = (*m_nodes)[leaving].position;
    const size_t stored = StoredNodeCount();
    std::vector<uint32_t> out{leaving};
    const auto add = [&](uint32_t node)
    {
        if (node < stored && std::find(out.begin(), out.end(), node) == out.end())
            out.push_back(node);
    };
    for (size_t i = 0; i < (*m_nodes)[leaving ^ 1].turns.Size(); i++)
        add(m_turns[(*m_nodes)[leaving ^ 1].turns[i]].to);
    // A road may be travelled towards the junction against a one-way rule, so that its node
    // arriving there leads nowhere: the roads at the junction give every way.
    std::vector<TRoadObject> roads;
    size_t pointCount = 0;
    FindRoadObjectsInRect(m_databases, m_filter, roads,
                          TRect(junction.x - 1, junction.y - 1, junction.x + 1, junction.y + 1), pointCount,
                          &m_compiledProfile, true, true);
    const std::vector<CRoadNode>& nodes = *m_nodes;
    for (const TRoadObject& road : roads)
    {
        const std::pair<size_t, size_t> own = StoredNodesOfObject(road.object->Id());
        for (size_t n = own.first; n < own.second; n++)
            if (nodes[n].map_database == road.database && nodes[n].position == junction)
                add(uint32_t(n));
    }
    return out;
}

uint32_t CTurnExpandedRouter::CostJoiningLine(CRoadNode& line, uint32_t a, uint32_t b)
{
    line.Cost(m_compiledProfile);
    for (const uint32_t n : {a, b})
        if (n != KNoNode && n < m_nodes->size())
        {
            const uint32_t cost =
                m_compiledProfile.ExtendedArcCost(-1, (*m_nodes)[n].road_type_index, line.length, true, true);
            if (cost != KImpassable)
            {
                line.cost = cost;
                return n;
            }
        }
    return KNoNode;
}

uint32_t CTurnExpandedRouter::AttachAtJunction(uint32_t leaving, const TPoint& point, double distance, bool isStart,
                                               bool accessTurnTimes, bool alongRoad)
{
    const TPoint junction = (*m_nodes)[leaving].position;
    // The ways leaving the junction: this one, and every other one there. The ways reaching
    // it are their reverses, or, where this search split one (both ends of a route on one
    // road), its part that ends at the junction.
    const std::vector<uint32_t> out = WaysLeavingJunction(leaving);
    const auto lastPart = [&](uint32_t node)
    {
        // A split node leads on to its second part by a link of the same arc.
        for (size_t guard = 0; guard < m_temporaryNodeCount; guard++)
        {
            const CRoadNode& part = (*m_nodes)[node];
            uint32_t next = KNoNode;
            for (size_t i = 0; i < part.turns.Size() && part.id != 0; i++)
            {
                const uint32_t to = m_turns[part.turns[i]].to;
                if (to >= StoredNodeCount() && (*m_nodes)[to].id == part.id)
                    next = to;
            }
            if (next == KNoNode)
                break;
            node = next;
        }
        return node;
    };
    // A point along the road of `leaving`: the junction's turn from (onto) that road. None
    // when the node arriving along it turns nowhere (a road closed that way): the point is
    // then taken as at the junction itself.
    const auto junctionTurn = [&](uint32_t from, uint32_t to) -> uint32_t
    {
        const TRoadNodeArcs& turns = (*m_nodes)[from].turns;
        for (size_t i = 0; i < turns.Size(); i++)
            if (m_turns[turns[i]].to == to)
                return turns[i];
        return KNoNode;
    };
    const auto ownTurn = [&](uint32_t way)
    { return isStart ? junctionTurn(lastPart(leaving ^ 1), way) : junctionTurn(lastPart(way ^ 1), leaving); };
    if (alongRoad && std::none_of(out.begin(), out.end(),
                                  [&](uint32_t way) { return way != leaving && ownTurn(way) != KNoNode; }))
        alongRoad = false;
    const bool offRoad = !(point == junction) && distance >= 10;
    const TPoint q = offRoad ? point : junction;
    const uint32_t t = NewNodeAt(q);
    {
        CRoadNode& node = (*m_nodes)[t];
        // The line from the point to the junction, on the ground (distance is in map metres,
        // which the projection stretches away from the equator).
        const double rounded = offRoad ? RoundedGeodesicLength(*m_databases.front(), {point, junction}) : 0;
        node.length = rounded < 2 ? 1 : uint32_t(std::min(rounded, 4294967295.0));
        if (isStart)
            m_startLineEmpty = rounded == 0;
        node.road_type_index = m_temporaryRoadType;
        const uint32_t back = leaving < StoredNodeCount() ? leaving ^ 1 : KNoNode;
        m_lineRoads.emplace_back(t, CostJoiningLine(node, leaving, back));
        node.restricted = true;
    }
    // Roads closed to the vehicle join a point that joined an open road only where the other
    // point's closed roads lead to them (JoinClosedWaysOfOtherZones).
    const auto closed = [&](uint32_t node)
    {
        (*m_nodes)[node].Cost(m_compiledProfile);
        return (*m_nodes)[node].restricted;
    };
    const bool anyOpen = !closed(leaving) || !closed(leaving ^ 1);
    for (const uint32_t way : out)
    {
        // The junction's own turns, for a point along the road of `leaving`: from its arriving
        // node onto this way (the point as a start) and from this way's arriving node onto it
        // (as an end). A matrix's point is both, on one node.
        TJunctionJoin join;
        join.line = t;
        join.way = way;
        join.arriving = lastPart(way ^ 1);
        join.junctionTurns = alongRoad && way != leaving;
        join.ownOut = join.junctionTurns ? junctionTurn(lastPart(leaving ^ 1), way) : KNoNode;
        join.ownIn = join.junctionTurns ? junctionTurn(lastPart(way ^ 1), leaving) : KNoNode;
        join.accessTurnTimes = offRoad && accessTurnTimes;
        if (join.junctionTurns && (isStart ? join.ownOut : join.ownIn) == KNoNode)
            continue;
        // A closed way waits for the zones: the other point's closed roads may lead here.
        if (anyOpen && closed(way) && closed(way ^ 1))
            m_closedJunctionJoins.push_back(join);
        else
            JoinJunctionWay(join, true, true);
    }
    if (isStart)
        m_junctionStarts.emplace_back(junction, t);
    else
        for (const auto& [at, start] : m_junctionStarts)
            if (at == junction)
                NewTurn(start, t);
    return t;
}

void CTurnExpandedRouter::JoinJunctionWay(const TJunctionJoin& join, bool outward, bool inward)
{
    const uint32_t t = join.line;
    // The stored node gets a turn of this search: it is put back as it was by the reset.
    if (inward && join.arriving < StoredNodeCount())
        m_savedNodes.emplace_back((*m_nodes)[join.arriving], join.arriving);
    for (const auto& [from, to] : {std::pair{t, join.way}, std::pair{join.arriving, t}})
    {
        if (!(from == t ? outward : inward))
            continue;
        const uint32_t own = from == t ? join.ownOut : join.ownIn;
        if (join.junctionTurns && own == KNoNode)
            continue;
        const uint32_t turn = NewTurn(from, to);
        if (join.junctionTurns)
        {
            // The flags as the junction's turn has them for the profile, counted there.
            const TRoadNodeTurn junctionTurnCopy = m_turns[own];
            TRoadNodeTurn& made = m_turns[turn];
            made.flags = ProfileTurnFlags(own, junctionTurnCopy.flags);
            made.time_flags = ProfileTurnFlags(own, junctionTurnCopy.time_flags);
            made.access = junctionTurnCopy.access & ~KRouteFlagWrongWay;
            made.junction = 0;
            made.serial = 0;
            continue;
        }
        SetTurnFlagsFromGeometry(turn);
        if (join.accessTurnTimes)
            SetAccessTurnTime(turn);
    }
}

std::vector<CTurnExpandedRouter::TTakenJoin> CTurnExpandedRouter::ClosedJoinsInZoneOf(uint32_t point)
{
    // A closed way set aside at another point's junction is taken in where this point's zone
    // holds it: outward where the zone holds the way (a route from that point leaves over it
    // into this zone), inward where it holds the way's arriving node (a route from this point
    // arrives over it).
    std::vector<TTakenJoin> taken;
    if (std::none_of(m_closedJunctionJoins.begin(), m_closedJunctionJoins.end(),
                     [&](const TJunctionJoin& join) { return join.line != point; }))
        return taken;
    MarkRestrictedZone(point);
    for (const TJunctionJoin& join : m_closedJunctionJoins)
    {
        if (join.line == point)
            continue;
        const bool outward = InMarkedZone(join.way);
        const bool inward = InMarkedZone(join.arriving);
        if (outward || inward)
            taken.push_back({join, outward, inward});
    }
    ClearZoneMarks();
    return taken;
}

void CTurnExpandedRouter::JoinClosedWaysOfOtherZones()
{
    // A point that joined an open road joins the closed ways at its junction only where the
    // other point's zone takes them in (its own zone may pass through them: a one-way road's
    // way against its rule is closed, and leads on to them): a route that left the other
    // point over closed roads arrives here over them, or leaves here over those that lead to
    // it, as at a junction inside the roads.
    std::vector<TTakenJoin> joins;
    for (const uint32_t point : {m_destinationNode, m_startNode})
    {
        const std::vector<TTakenJoin> taken = ClosedJoinsInZoneOf(point);
        joins.insert(joins.end(), taken.begin(), taken.end());
    }
    m_closedJunctionJoins.clear();
    for (const TTakenJoin& taken : joins)
        JoinJunctionWay(taken.join, taken.outward, taken.inward);
}

void CTurnExpandedRouter::ClearZoneMarks()
{
    std::vector<CRoadNode>& nodes = *m_nodes;
    for (uint32_t index : m_markedNodes)
    {
        if (index < nodes.size())
            nodes[index].marked = false;
        if (index < m_zoneMarked.size())
            m_zoneMarked[index] = 0;
    }
    m_markedNodes.clear();
}

uint32_t CTurnExpandedRouter::AttachPoint(const TRoutePoint& point, bool snapToJunction, bool isStart,
                                          bool accessTurnTimes)
{
    m_stoodLeaving = KNoNode;
    const TNearestArc r = FindNearestArc(point, isStart, !snapToJunction);
    const auto squared = [&](const TPoint& a)
    {
        const double dx = double(a.x) - point.point.x, dy = double(a.y) - point.point.y;
        return dx * dx + dy * dy;
    };
    TPoint q = point.point;
    if (snapToJunction)
    {
        q = (*m_nodes)[r.i0].position;
        if (r.i1 != KNoNode && squared((*m_nodes)[r.i1].position) <= squared(q))
            q = (*m_nodes)[r.i1].position;
    }
    if (point.heading.x == 0 && point.heading.y == 0)
    {
        const TPoint nearest = snapToJunction ? q : Rounded(PositionPoint(r.contour, r.position));
        if (const uint32_t leaving = JunctionLeftBy(r, nearest); leaving != KNoNode)
            return AttachAtJunction(leaving, point.point, snapToJunction ? 0 : r.distance, isStart,
                                    accessTurnTimes);
        // A point a few metres from a junction of its road stands at that junction.
        if (const uint32_t leaving = snapToJunction || m_stayOnRoad ? KNoNode : NearJunctionLeftBy(r, point.point);
            leaving != KNoNode)
        {
            m_stoodLeaving = leaving;
            return AttachAtJunction(leaving, point.point, r.distance, isStart, accessTurnTimes, true);
        }
    }
    const uint32_t s0 = SplitNode(r.i0, q);
    const uint32_t s1 = r.i1 != KNoNode ? SplitNode(r.i1, q) : KNoNode;
    double distance = r.distance;
    bool headed = false;
    if (!snapToJunction && r.distance < 10)
    {
        const TPoint split = (*m_nodes)[s0].position;
        if (point.heading.x != 0 || point.heading.y != 0)
        {
            const TOutlinePoint& a = r.contour[r.segment];
            const TOutlinePoint& b = r.contour[std::min(r.segment + 1, r.contour.size() - 1)];
            const double vx = double(b.x) - a.x, vy = double(b.y) - a.y;
            const double hx = point.heading.x, hy = point.heading.y;
            const double va = vx == 0 && vy == 0 ? 0 : std::atan2(vy, vx);
            const double ha = std::atan2(hy, hx);
            const double alpha = std::fabs(Wrapped(ha - va));
            double ux = hx, uy = hy;
            if (alpha <= std::numbers::pi / 4)
                ux = vx, uy = vy;
            else if (alpha >= 3 * std::numbers::pi / 4)
                ux = -vx, uy = -vy;
            double length = std::hypot(ux, uy);
            if (length == 0)
                length = 1;
            const double step = 5 / m_scale / length;
            q = TPoint(int32_t(std::round(split.x - ux * step)), int32_t(std::round(split.y - uy * step)));
            distance = 5;
            (isStart ? m_startMoved : m_endMoved) = true;
            headed = true;
        }
        else
            q = split;
    }
    // The line from the point to its road, on the ground (r.distance is in map metres, which
    // the projection stretches away from the equator); a heading's stub is 5 m.
    if (!headed)
        distance = RoundedGeodesicLength(*m_databases.front(), {point.point, (*m_nodes)[s0].position});
    const uint32_t t = NewNodeAt(q);
    {
        CRoadNode& node = (*m_nodes)[t];
        const double rounded = std::round(distance);
        node.length = rounded < 2 ? 1 : uint32_t(std::min(rounded, 4294967295.0));
        if (isStart)
            m_startLineEmpty = rounded == 0;
        node.road_type_index = m_temporaryRoadType;
        m_lineRoads.emplace_back(t, CostJoiningLine(node, r.i0, r.i1));
        node.restricted = true;
    }
    const bool offRoad = !(q == (*m_nodes)[s0].position);
    for (const auto& [from, to] : {std::pair{t, s0}, std::pair{t, s1}, std::pair{r.i0, t}, std::pair{r.i1, t}})
        if (from != KNoNode && to != KNoNode)
        {
            const uint32_t turn = NewTurn(from, to);
            SetTurnFlagsFromGeometry(turn);
            if (headed && isStart && from == t)
                SetHeadedStartTurnFlags(turn, s0, s1);
            // A point off its road joins it by a line of its own; a route turns between
            // that line and the road as at any junction of the roads there, and the time
            // of that turn is the route's.
            if (offRoad && accessTurnTimes)
                SetAccessTurnTime(turn);
        }
    return t;
}

void CTurnExpandedRouter::PrepareZoneGraph()
{
    const size_t stored = StoredNodeCount();
    if (m_zoneGraph.serial == m_compiledProfile.serial_number && m_zoneGraph.serial != 0 &&
        m_zoneGraph.restricted.size() == stored)
        return;
    // The stored nodes as they were built: a node this search changed is in its first saved copy.
    std::vector<const CRoadNode*> built(stored);
    for (size_t b = 0; b < stored; b++)
        built[b] = &(*m_nodes)[b];
    std::vector<uint8_t> seen(stored, 0);
    for (const auto& [copy, index] : m_savedNodes)
        if (index < stored && !seen[index])
        {
            seen[index] = 1;
            built[index] = &copy;
        }
    m_zoneGraph.serial = m_compiledProfile.serial_number;
    m_zoneGraph.restricted.assign(stored, 0);
    for (size_t b = 0; b < stored; b++)
    {
        CRoadNode node = *built[b];
        node.Cost(m_compiledProfile);
        m_zoneGraph.restricted[b] = node.restricted;
    }
    const size_t storedTurns = StoredTurnCount();
    // Which open stored nodes lie on a small island of open roads, over the stored turns as
    // built (0 not known yet, 1 small, 2 not): the nodes reached over open nodes, by turns
    // either way (a node's reverse stands for the turns into it), reaching fewer junctions
    // than an island may have (as OnSmallIsland counts them). The answer is that of every
    // node the walk reached.
    std::vector<uint8_t> island(stored, 0);
    std::vector<uint32_t> reached;
    std::vector<TPoint> junctions;
    std::vector<uint8_t> inWalk(stored, 0);
    const auto open = [&](uint32_t n) { return !m_zoneGraph.restricted[n]; };
    const auto onSmallIsland = [&](uint32_t e)
    {
        if (island[e] == 0)
        {
            reached.clear();
            junctions.clear();
            const auto reach = [&](uint32_t n)
            {
                inWalk[n] = 1;
                reached.push_back(n);
                if (std::find(junctions.begin(), junctions.end(), built[n]->position) == junctions.end())
                    junctions.push_back(built[n]->position);
            };
            reach(e);
            bool small = true;
            for (size_t k = 0; k < reached.size() && small; k++)
            {
                const TRoadNodeArcs& turns = built[reached[k]]->turns;
                for (size_t i = 0; i <= turns.Size() && small; i++)
                {
                    uint32_t to = reached[k] ^ 1;
                    if (i < turns.Size())
                    {
                        if (turns[i] >= storedTurns)
                            continue;
                        to = m_turns[turns[i]].to;
                    }
                    if (to >= stored || inWalk[to] || (!open(to) && !open(to ^ 1)))
                        continue;
                    reach(to);
                    small = junctions.size() < KSmallIslandNodes;
                }
            }
            for (const uint32_t n : reached)
            {
                island[n] = small ? 1 : 2;
                inWalk[n] = 0;
            }
        }
        return island[e] == 1;
    };
    m_zoneGraph.leadsOut.assign(stored, 0);
    for (size_t b = 0; b < stored; b++)
    {
        if (!m_zoneGraph.restricted[b])
            continue;
        const TRoadNodeArcs& turns = built[b]->turns;
        for (size_t i = 0; i < turns.Size() && !m_zoneGraph.leadsOut[b]; i++)
        {
            if (turns[i] >= storedTurns)
                continue;
            const uint32_t e = m_turns[turns[i]].to;
            m_zoneGraph.leadsOut[b] = e < stored && open(e) && !onSmallIsland(e);
        }
    }
    m_zoneGraph.first.assign(stored + 1, 0);
    m_zoneGraph.next.clear();
    for (size_t b = 0; b < stored; b++)
    {
        m_zoneGraph.first[b] = uint32_t(m_zoneGraph.next.size());
        if (!m_zoneGraph.restricted[b] || m_zoneGraph.leadsOut[b])
            continue;
        const TRoadNodeArcs& turns = built[b]->turns;
        for (size_t i = 0; i < turns.Size(); i++)
        {
            if (turns[i] >= storedTurns)
                continue;
            // Stored turns lead to stored nodes, which come in pairs of directions.
            const uint32_t e = m_turns[turns[i]].to;
            for (const uint32_t f : {e, e ^ 1})
                if (f < stored)
                    m_zoneGraph.next.push_back(f);
        }
    }
    m_zoneGraph.first[stored] = uint32_t(m_zoneGraph.next.size());
    GroupZoneGraph();
}

void CTurnExpandedRouter::GroupZoneGraph()
{
    // Tarjan's strongly connected components over the restricted nodes and the edges between
    // them, with an explicit stack of (node, next edge) for the depth-first search.
    TZoneGraph& z = m_zoneGraph;
    const size_t stored = z.restricted.size();
    z.group.assign(stored, KNoNode);
    z.memberFirst.assign(1, 0);
    z.members.clear();
    std::vector<uint32_t> index(stored, KNoNode), low(stored, 0);
    std::vector<uint8_t> onStack(stored, 0);
    std::vector<uint32_t> stack;
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    uint32_t counter = 0;
    for (uint32_t root = 0; root < stored; root++)
    {
        if (!z.restricted[root] || index[root] != KNoNode)
            continue;
        calls.emplace_back(root, z.first[root]);
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = 1;
        while (!calls.empty())
        {
            auto& [v, k] = calls.back();
            if (k < z.first[v + 1])
            {
                const uint32_t w = z.next[k++];
                if (!z.restricted[w])
                    continue;
                if (index[w] == KNoNode)
                {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = 1;
                    calls.emplace_back(w, z.first[w]);
                }
                else if (onStack[w])
                    low[v] = std::min(low[v], index[w]);
                continue;
            }
            const uint32_t done = v;
            calls.pop_back();
            if (!calls.empty())
                low[calls.back().first] = std::min(low[calls.back().first], low[done]);
            if (low[done] != index[done])
                continue;
            const uint32_t g = uint32_t(z.memberFirst.size() - 1);
            uint32_t w = KNoNode;
            do
            {
                w = stack.back();
                stack.pop_back();
                onStack[w] = 0;
                z.group[w] = g;
                z.members.push_back(w);
            } while (w != done);
            z.memberFirst.push_back(uint32_t(z.members.size()));
        }
    }
    // Each group's exits: every node outside it that a member's edges lead to.
    const size_t groups = z.memberFirst.size() - 1;
    z.exitFirst.assign(groups + 1, 0);
    z.exits.clear();
    for (size_t g = 0; g < groups; g++)
    {
        z.exitFirst[g] = uint32_t(z.exits.size());
        for (uint32_t m = z.memberFirst[g]; m < z.memberFirst[g + 1]; m++)
        {
            const uint32_t b = z.members[m];
            for (uint32_t k = z.first[b]; k < z.first[b + 1]; k++)
                if (z.group[z.next[k]] != g)
                    z.exits.push_back(z.next[k]);
        }
    }
    z.exitFirst[groups] = uint32_t(z.exits.size());
}

void CTurnExpandedRouter::MarkRestrictedZone(uint32_t s)
{
    // Nodes this search changed (its own and the saved stored ones) are read as they are
    // now; every other stored node as the zone graph has it, which is the same.
    PrepareZoneGraph();
    std::vector<CRoadNode>& nodes = *m_nodes;
    const size_t stored = StoredNodeCount();
    m_zoneChanged.resize(stored, 0);
    for (const auto& saved : m_savedNodes)
        if (saved.second < stored)
            m_zoneChanged[saved.second] = 1;
    m_zoneMarked.resize(stored, 0);
    std::vector<uint32_t>& stack = m_zoneStack;
    stack.assign(1, s);
    while (!stack.empty())
    {
        const uint32_t b = stack.back();
        stack.pop_back();
        if (b < stored && !m_zoneChanged[b])
        {
            if (!m_zoneGraph.restricted[b] || m_zoneMarked[b])
                continue;
            // The walk reaches the whole group of b: every member is marked, and it goes on
            // from the group's exits. A member this search changed is walked as it is now,
            // which reaches at least where it led before (a split node leads on through its
            // second part, which has its turns; a node given a turn to a point keeps its own).
            const uint32_t g = m_zoneGraph.group[b];
            for (uint32_t k = m_zoneGraph.memberFirst[g]; k < m_zoneGraph.memberFirst[g + 1]; k++)
            {
                const uint32_t member = m_zoneGraph.members[k];
                if (m_zoneChanged[member])
                    stack.push_back(member);
                else if (!m_zoneMarked[member])
                {
                    nodes[member].marked = true;
                    m_zoneMarked[member] = 1;
                    m_markedNodes.push_back(member);
                }
            }
            // Only the nodes the walk would not pass over at once: changed ones, and unmarked
            // restricted ones (read from the dense tables rather than the nodes).
            for (uint32_t k = m_zoneGraph.exitFirst[g]; k < m_zoneGraph.exitFirst[g + 1]; k++)
            {
                const uint32_t f = m_zoneGraph.exits[k];
                if (m_zoneChanged[f] || (m_zoneGraph.restricted[f] && !m_zoneMarked[f]))
                    stack.push_back(f);
            }
            continue;
        }
        CRoadNode& node = nodes[b];
        if (node.marked)
            continue;
        node.Cost(m_compiledProfile);
        if (!node.restricted)
            continue;
        node.marked = true;
        if (b < stored)
            m_zoneMarked[b] = 1;
        m_markedNodes.push_back(b);
        if (LeadsOut(b))
            continue;
        for (size_t i = 0; i < node.turns.Size(); i++)
        {
            const uint32_t e = m_turns[node.turns[i]].to;
            stack.push_back(e);
            if (e < stored)
                stack.push_back(e ^ 1);
        }
    }
    for (const auto& saved : m_savedNodes)
        if (saved.second < stored)
            m_zoneChanged[saved.second] = 0;
}

bool CTurnExpandedRouter::LeadsOut(uint32_t node)
{
    const TRoadNodeArcs& turns = (*m_nodes)[node].turns;
    for (size_t i = 0; i < turns.Size(); i++)
    {
        const uint32_t e = m_turns[turns[i]].to;
        (*m_nodes)[e].Cost(m_compiledProfile);
        if (!(*m_nodes)[e].restricted)
        {
            TNearestArc arc;
            arc.i0 = e;
            if (!OnSmallIsland(arc))
                return true;
        }
    }
    return false;
}

bool CTurnExpandedRouter::InMarkedZone(uint32_t node) const
{
    return node < m_zoneMarked.size() ? m_zoneMarked[node] != 0 : (*m_nodes)[node].marked;
}

void CTurnExpandedRouter::MarkTemporaryAndSavedZones()
{
    for (size_t index = StoredNodeCount(); index < m_nodes->size(); index++)
        MarkRestrictedZone(uint32_t(index));
    for (size_t i = 0; i < m_savedNodes.size(); i++)
        MarkRestrictedZone(m_savedNodes[i].second);
}

// --- Searches ---

void CTurnExpandedRouter::NewSerial()
{
    m_open.Clear();
    m_path.clear();
    m_found = false;
    if (++m_serial == 0)
    {
        // The serial wrapped round: no label may look reached by the new search.
        for (CRoadNodeLabel& label : m_labels)
            label.serial = 0;
        m_serial = 1;
    }
}

void CTurnExpandedRouter::ResetSearch(const TRoutePoint&, const TRoutePoint&, uint32_t)
{
    ResetSearch();
}

void CTurnExpandedRouter::ResetSearch()
{
    m_startNode = m_destinationNode = KNoNode;
    m_startMoved = m_endMoved = false;
    m_startLineEmpty = false;
    m_useLandmarks = false;
    m_splitSlack = 0;
    NewSerial();
    m_settledCount = 0;
    m_searchSteps = 0;
    ClearZoneMarks();
    std::vector<CRoadNode>& nodes = *m_nodes;
    for (auto saved = m_savedNodes.rbegin(); saved != m_savedNodes.rend(); ++saved)
        nodes[saved->second] = saved->first;
    m_savedNodes.clear();
    nodes.resize(nodes.size() - m_temporaryNodeCount);
    m_labels.resize(m_labels.size() - m_temporaryNodeCount);
    m_turns.resize(m_turns.size() - m_temporaryTurnCount);
    m_temporaryNodeCount = m_temporaryTurnCount = 0;
    m_splitPoints.clear();
    m_junctionStarts.clear();
    m_closedJunctionJoins.clear();
    m_lineRoads.clear();
}

uint8_t CTurnExpandedRouter::ZoneAfter(uint32_t turn, bool restricted) const
{
    if (turn == KNoNode)
        return restricted ? 0 : 1;
    const uint32_t s = m_labels[m_turns[turn].from].zone;
    return uint8_t((s + ((uint32_t(restricted) ^ (s & 1)) ^ 1)) & 3);
}

void CTurnExpandedRouter::InsertLabel(uint32_t index, uint32_t turn, uint32_t cost)
{
    CRoadNode& node = (*m_nodes)[index];
    // A stored node never moves: its point on the unit sphere is worked out once.
    TUnitVector at;
    const size_t stored = StoredNodeCount();
    if (index < stored)
    {
        if (m_nodeVectors.size() != stored)
            m_nodeVectors.assign(stored, {std::numeric_limits<double>::quiet_NaN(), 0, 0});
        TUnitVector& kept = m_nodeVectors[index];
        if (std::isnan(kept.x))
            kept = UnitVectorOf(double(node.longitude) * KRadiansPerDegree, double(node.latitude) * KRadiansPerDegree);
        at = kept;
    }
    else
        at = UnitVectorOf(double(node.longitude) * KRadiansPerDegree, double(node.latitude) * KRadiansPerDegree);
    const double d = ChordMetres(at, m_destinationVector);
    double h = m_useEstimate ? double(m_compiledProfile.minimum_cost) * d : 0;
    if (m_useLandmarks && index < stored)
    {
        const uint32_t bound = m_landmarks.Bound(index, m_endTarget);
        if (bound > m_splitSlack)
            h = std::max(h, double(bound - m_splitSlack));
    }
    if (!(h < 4294967295.0) || uint64_t(h) + cost >= KImpassable)
        return;
    node.Cost(m_compiledProfile);
    CRoadNodeLabel& label = m_labels[index];
    label.zone = ZoneAfter(turn, node.restricted);
    label.settled = false;
    label.reached = true;
    label.serial = m_serial;
    label.predecessor = turn;
    label.cost = cost;
    label.key = uint32_t(uint64_t(h) + cost);
    m_open.Insert(index, label.key);
}

void CTurnExpandedRouter::StartLabel(uint32_t index, uint32_t cost, uint32_t turn)
{
    CRoadNodeLabel& label = m_labels[index];
    if (label.serial != m_serial)
    {
        CRoadNode& node = (*m_nodes)[index];
        node.Cost(m_compiledProfile);
        label.zone = ZoneAfter(turn, node.restricted);
    }
    label.settled = false;
    label.reached = true;
    label.cost = label.key = cost;
    label.serial = m_serial;
    label.predecessor = turn;
}

bool CTurnExpandedRouter::SettleNext()
{
    if (m_found)
        return false;
    m_settledCount++;
    uint32_t p = 0;
    if (!m_open.TakeMinimum(m_labels, m_serial, p))
        return false;
    m_labels[p].settled = true;
    m_labels[p].serial = m_serial;
    if (p == m_destinationNode)
    {
        m_found = true;
        return false;
    }
    std::vector<CRoadNode>& nodes = *m_nodes;
    const uint32_t a = nodes[p].Cost(m_compiledProfile);
    if (a == KImpassable)
        return true;
    const TRoadNodeArcs& turns = nodes[p].turns;
    // The labels and nodes the turns lead to lie anywhere in memory: asked for together
    // before they are read, their cache misses overlap.
    for (size_t i = 0; i < turns.Size(); i++)
    {
        const uint32_t m = m_turns[turns[i]].to;
        __builtin_prefetch(&m_labels[m]);
        __builtin_prefetch(&nodes[m].cost_serial);
    }
    for (size_t i = 0; i < turns.Size(); i++)
    {
        const uint32_t t = turns[i];
        const uint32_t m = m_turns[t].to;
        CRoadNodeLabel& label = m_labels[m];
        const bool current = label.serial == m_serial;
        // The landmark bounds give up the splits' slack and the distance where they tell less:
        // the estimate may fall by more than a step costs, and a settled label reached more
        // cheaply is opened again.
        if (current && label.settled && !m_useLandmarks)
            continue;
        CRoadNode& next = nodes[m];
        // A node that cannot be travelled (against a one-way rule, say) leads nowhere: unless
        // it is the destination it is not worth a place in the open set.
        if (next.Cost(m_compiledProfile) == KImpassable && m != m_destinationNode)
            continue;
        if ((next.restricted && !InMarkedZone(m)) || (!next.restricted && m_labels[p].zone == 2))
            continue;
        const uint32_t c = TurnCost(t);
        if (uint64_t(a) + c >= KImpassable)
            continue;
        const uint64_t sum = uint64_t(m_labels[p].cost) + a + c;
        const uint32_t e = sum >= (uint64_t(1) << 32) ? KImpassable : uint32_t(sum);
        if (!current)
            InsertLabel(m, t, e);
        else if (e < label.cost)
        {
            label.key += e - label.cost;
            label.cost = e;
            label.predecessor = t;
            label.settled = false;
            m_open.Lower(m, label.key);
        }
    }
    return true;
}

void CTurnExpandedRouter::SettleAndRelax(TOpenSet& open, uint32_t p)
{
    open.Remove(m_labels, p);
    m_labels[p].settled = true;
    m_labels[p].serial = m_serial;
    std::vector<CRoadNode>& nodes = *m_nodes;
    const uint32_t a = nodes[p].Cost(m_compiledProfile);
    if (a == KImpassable)
        return;
    const TRoadNodeArcs& turns = nodes[p].turns;
    for (size_t i = 0; i < turns.Size(); i++)
    {
        const uint32_t t = turns[i];
        const uint32_t m = m_turns[t].to;
        CRoadNodeLabel& label = m_labels[m];
        const bool current = label.serial == m_serial;
        if (current && label.settled)
            continue;
        CRoadNode& next = nodes[m];
        next.Cost(m_compiledProfile);
        if ((next.restricted && !InMarkedZone(m)) || (!next.restricted && m_labels[p].zone == 2))
            continue;
        const uint32_t c = TurnCost(t);
        if (uint64_t(a) + c >= KImpassable)
            continue;
        const uint64_t sum = uint64_t(m_labels[p].cost) + a + c;
        const uint32_t e = sum >= (uint64_t(1) << 32) ? KImpassable : uint32_t(sum);
        if (!current || label.heap_index < 0)
        {
            if (current)
                continue;
            StartLabel(m, e, t);
            open.Insert(m_labels, m, e);
        }
        else if (e < label.cost)
        {
            StartLabel(m, e, t);
            open.Lower(m_labels, m, e);
        }
    }
}

int64_t CTurnExpandedRouter::SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags,
                                        uint64_t* cost, std::array<uint8_t, 32>* record)
{
    return SearchJoiningNextRoads([&] { return FindPathJoined(start, end, flags, cost, record); }, m_nextRoads);
}

int64_t CTurnExpandedRouter::FindPathJoined(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags,
                                            uint64_t* cost, std::array<uint8_t, 32>* record)
{
    if (cost)
        *cost = 0;
    if (record)
        record->fill(0);
    ResetSearch();
    PrepareLandmarks();
    // A route takes its turn times from the route assembly, not from the turns.
    m_startNode = AttachPoint(start, flags != 0, true, false);
    const uint32_t startLeaving = m_stoodLeaving;
    m_destinationNode = AttachPoint(end, flags != 0, false, false);
    if (startLeaving != KNoNode && m_stoodLeaving != KNoNode && startLeaving != m_stoodLeaving &&
        (*m_nodes)[startLeaving].position == (*m_nodes)[m_stoodLeaving].position)
    {
        // Both points stand at one junction, each a few metres along another of its ways: the
        // farther stays on its road, so that the route turns from the one road onto the other
        // there.
        const bool startOnRoad =
            CMapJunctions::StartStaysOnRoad(start.point, end.point, (*m_nodes)[startLeaving].position);
        ResetSearch();
        m_stayOnRoad = startOnRoad;
        m_startNode = AttachPoint(start, false, true, false);
        m_stayOnRoad = !startOnRoad;
        m_destinationNode = AttachPoint(end, false, false, false);
        m_stayOnRoad = false;
    }
    const CRoadNode& destination = (*m_nodes)[m_destinationNode];
    m_destinationVector = UnitVectorOf(double(destination.longitude) * KRadiansPerDegree,
                                       double(destination.latitude) * KRadiansPerDegree);
    JoinClosedWaysOfOtherZones();
    MarkTemporaryAndSavedZones();
    FindEndGates();
    InsertLabel(m_startNode, KNoNode, 0);
    m_found = false;
    while (SettleNext())
    {
    }
    m_searchSteps = m_settledCount;
    if (!m_found)
        throw TResult(KErrorRouteStartAndEndNotConnected);
    std::vector<uint32_t> reversed{m_destinationNode};
    for (uint32_t n = m_destinationNode; n != m_startNode;)
    {
        const uint32_t turn = m_labels[n].predecessor;
        if (turn == KNoNode || reversed.size() > m_nodes->size())
            throw TResult(KErrorGeneral);
        n = m_turns[turn].from;
        reversed.push_back(n);
    }
    m_path.assign(reversed.rbegin(), reversed.rend());
    if (cost)
    {
        // Every path leaves the start's node, whose metre the search charged: a line of no
        // length costs nothing (both points standing at one junction make the empty route).
        uint64_t pathCost = m_labels[m_destinationNode].cost;
        if (m_startLineEmpty && m_path.size() > 1)
            pathCost -= std::min<uint64_t>(pathCost, (*m_nodes)[m_startNode].Cost(m_compiledProfile));
        *cost = pathCost;
    }
    return m_settledCount;
}

// --- Paths, routes and geometry ---

namespace
{

// The line of one path node as the route travels it.
struct TPathPiece
{
    std::vector<TOutlinePoint> points;
};

} // namespace

void CTurnExpandedRouter::AppendSearchedGeometry(MWritableContour& receiver, std::vector<Router::TArcKey>* arcs)
{
    if (m_path.empty())
        return;
    const size_t first = m_startMoved ? 1 : 0;
    const size_t end = m_path.size() - (m_endMoved ? 1 : 0);
    for (size_t i = first; i < end; i++)
    {
        const uint32_t n = m_path[i];
        const CRoadNode& node = (*m_nodes)[n];
        std::vector<TOutlinePoint> points = DirectedGeometry(n);
        // The destination's own line runs from where the path reached its road to the point.
        if (n == m_destinationNode && node.object_id == 0)
            std::reverse(points.begin(), points.end());
        for (const TOutlinePoint& point : points)
            receiver.AppendPoint(point);
        if (arcs && node.id != 0)
            arcs->push_back({int64_t(node.id), true});
    }
}

const CTurnExpandedRouter::TRoadDescription* CTurnExpandedRouter::RoadDescription(CMapDataBase& database,
                                                                                   uint64_t objectId)
{
    const auto describe = [&](TRoadDescription& road)
    {
        const std::unique_ptr<CMapObject> object = database.LoadObject(objectId);
        if (!object)
            return false;
        const char* language = m_language.empty() ? nullptr : m_language.c_str();
        road.name = CString(object->StringAttributeInLanguage(CString(), language));
        road.ref = CString(object->StringAttributeInLanguage(CString("ref"), nullptr));
        road.road_word = object->IntegerAttribute();
        road.speed_limit = object->SpeedLimitKph();
        return true;
    };
    // Roads of a database that can change are read afresh.
    if (database.Writable())
    {
        m_uncachedRoad = TRoadDescription{};
        return describe(m_uncachedRoad) ? &m_uncachedRoad : nullptr;
    }
    if (m_roadDescriptions.empty() || m_roadDescriptionLanguage != m_language)
    {
        m_roadDescriptions.assign(KRoadDescriptionSlots, TRoadDescription{});
        m_roadDescriptionLanguage = m_language;
    }
    TRoadDescription& slot = m_roadDescriptions[RoadCacheSlot(database, objectId, KRoadDescriptionSlots)];
    if (slot.database == &database && slot.object_id == objectId)
        return &slot;
    slot = TRoadDescription{};
    if (!describe(slot))
        return nullptr;
    slot.database = &database;
    slot.object_id = objectId;
    return &slot;
}

double CTurnExpandedRouter::LineOrNodeSeconds(uint32_t n, uint32_t neighbour) const
{
    const std::vector<CRoadNode>& nodes = *m_nodes;
    const CRoadNode& node = nodes[n];
    if (node.object_id != 0 || node.road_type_index != m_temporaryRoadType)
        return node.Seconds(m_compiledProfile);
    uint32_t road = neighbour;
    if (nodes[road].object_id == 0)
        for (const auto& [line, joinedRoad] : m_lineRoads)
            if (line == n && joinedRoad != KNoNode)
                road = joinedRoad;
    CRoadNode joined = nodes[road];
    if (joined.object_id == 0)
        return node.Seconds(m_compiledProfile);
    joined.length = node.length;
    joined.id = 0;
    return joined.Seconds(m_compiledProfile);
}

void CTurnExpandedRouter::AppendSearchedPath(CRoute& route)
{
    if (m_path.empty())
        return;
    const int32_t section = route.Segments().empty() ? 0 : route.Segments().back()->section + 1;
    std::vector<TOutlinePoint> previous;
    if (!route.Segments().empty())
        for (const TPoint& point : route.Segments().back()->path.Points())
            previous.push_back(TOutlinePoint(point));
    const size_t first = m_startMoved ? 1 : 0;
    const size_t end = m_path.size() - (m_endMoved ? 1 : 0);
    uint64_t objectId = 0;
    bool haveObject = false;
    CString name, ref;
    uint32_t roadWord = KNoRoadWord;
    double speedLimit = 0;
    for (size_t i = first; i < end; i++)
    {
        const uint32_t n = m_path[i];
        CRoadNode& node = (*m_nodes)[n];
        if (!haveObject || node.object_id != objectId)
        {
            haveObject = true;
            objectId = node.object_id;
            const TRoadDescription* road =
                node.object_id != 0 && node.map_database ? RoadDescription(*node.map_database, node.object_id) : nullptr;
            if (road)
            {
                name = road->name;
                ref = road->ref;
                roadWord = road->road_word;
                speedLimit = road->speed_limit;
            }
            else
            {
                name = CString();
                ref = CString();
                roadWord = KNoRoadWord;
                speedLimit = 0;
            }
        }
        std::vector<TOutlinePoint> g = DirectedGeometry(n);
        // The destination's own line starts where the path reached its road.
        if (n == m_destinationNode && node.object_id == 0)
        {
            std::reverse(g.begin(), g.end());
            if (!previous.empty())
                g.front() = previous.back();
        }
        // A line without length (a point on its road) adds nothing.
        if (g.size() < 2 || std::all_of(g.begin(), g.end(), [&](const TOutlinePoint& p)
                                        { return p.x == g.front().x && p.y == g.front().y; }))
            continue;
        const TContour points(g.data(), g.size(), false);
        const TContour previousPoints(previous.data(), previous.size(), false);
        TTurn turn;
        TJunction junction;
        AnalyseJunction(turn, junction, m_filter, TPoint(g.front().x, g.front().y),
                        previous.empty() ? nullptr : &previousPoints, points, nullptr, &m_splitPoints);
        // The line from a point off the road to it runs at the speed of the road it joins, as
        // A*'s connector does (its search counts it as an unclassified road): the road next to
        // it on the route, else (a route of the two lines alone) the road it was joined to.
        const double seconds =
            m_path.size() > 1 ? LineOrNodeSeconds(n, i + 1 < m_path.size() ? m_path[i + 1] : m_path[i - 1])
                              : node.Seconds(m_compiledProfile);
        AddSegment(route, junction, turn.junction_name, turn.junction_ref, points, name, ref, roadWord, speedLimit,
                   double(node.length), seconds, section, node.restricted);
        previous = std::move(g);
    }
    EndLeg(route, section);
}

std::vector<Router::TArcKey> CTurnExpandedRouter::NearestArcs(const TRoutePoint& point)
{
    const TNearestArc r = FindNearestArc(point, true, false);
    std::vector<Router::TArcKey> arcs;
    // Traffic information on a node is looked up forward (direction 1), whichever way the
    // node runs along its road.
    for (uint32_t index : {r.i0, r.i1})
        if (index != KNoNode)
            arcs.push_back({int64_t((*m_nodes)[index].id), true});
    return arcs;
}

bool CTurnExpandedRouter::ArcIsInArea(int64_t arcId, const Router::TDynamicAreaEntry& entry)
{
    if (arcId <= 0 || size_t(arcId) > m_nodes->size())
        return false;
    const uint32_t index = uint32_t(arcId - 1);
    const CRoadNode& node = (*m_nodes)[index];
    int64_t lo[2] = {node.position.x, node.position.y};
    int64_t hi[2] = {node.position.x, node.position.y};
    if (node.turns.Size() > 0)
    {
        const TPoint& other = (*m_nodes)[m_turns[node.turns[0]].to].position;
        lo[0] = std::min<int64_t>(lo[0], other.x);
        lo[1] = std::min<int64_t>(lo[1], other.y);
        hi[0] = std::max<int64_t>(hi[0], other.x);
        hi[1] = std::max<int64_t>(hi[1], other.y);
    }
    // Without a projection the length is not known in map units: the box is not widened.
    const int64_t length = node.map_database && node.map_database->Projection()
                               ? int64_t(node.length) << node.map_database->Projection()->UnitShift()
                               : 0;
    if (!Router::RoadPieceMayReach(lo[0], lo[1], hi[0], hi[1], length, entry.bounds))
        return false;
    const std::vector<TOutlinePoint> points = NodeGeometry(index);
    if (points.empty())
        return false;
    return DistanceBetweenPaths(entry.area, TContour(points.data(), points.size(), false)) <= 0;
}

COutline CTurnExpandedRouter::RangeOutline(const TPoint& start, uint32_t costLimit)
{
    ResetSearch();
    TRoutePoint point;
    point.point = start;
    const uint32_t t = AttachPoint(point, false, true);
    MarkRestrictedZone(t);
    TOpenSet open;
    StartLabel(t, 0, KNoNode);
    open.Insert(m_labels, t, 0);
    COutline lines;
    while (!open.Empty())
    {
        const uint32_t p = open.Minimum();
        if (m_labels[p].cost < costLimit)
        {
            SettleAndRelax(open, p);
            const std::vector<TOutlinePoint> points = NodeGeometry(p);
            CContour& line = lines.AppendContour();
            for (const TOutlinePoint& q : points)
                line.AppendPoint(q);
        }
        else
        {
            open.Remove(m_labels, p);
            m_labels[p].settled = true;
            m_labels[p].serial = m_serial;
        }
    }
    open.Clear(m_labels);
    return MakeRangeOutline(lines, m_scale);
}

} // namespace Galdrimon
