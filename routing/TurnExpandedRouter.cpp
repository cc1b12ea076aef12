// The turn-expanded graph: construction from the road graph, copies, and the costs and
// times of nodes and turns.
#include "routing/TurnExpandedRouter.h"

#include "base/Result.h"
#include "geometry/Contour.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/MapObject.h"
#include "routing/CompiledProfile.h"
#include "routing/Junction.h"
#include "routing/RouteFlags.h"
#include "routing/RouteProfile.h"

#include <cmath>
#include <string>

namespace Galdrimon
{

namespace
{

// The largest int32_t, which a double also holds exactly, so Seconds and Time can compare against
// it and return the same mark for a node that cannot be travelled.
constexpr int32_t KNoTime = 2147483647;
// Its lowest set bit is 0x200000, so the wrong-way bit 0x100000 can be ORed in and still be read
// apart.
constexpr uint32_t KBannedTurnAccess = 0x5FE00000;

// Called from the initializer list, so an empty list has thrown before the constructor body takes
// m_databases.front(). Only the first entry is checked for null.
std::vector<CMapDataBase*> CheckedDataBases(const std::vector<CMapDataBase*>& databases)
{
    if (databases.empty() || !databases.front())
        throw TResult(KErrorGeneral);
    return databases;
}

} // namespace

// Asks first with restricted roads closed, and only if that is impassable with them open. When
// both fail, the cost stays KImpassable and restricted is still true, so restricted alone does not
// mean the node can be travelled.
uint32_t CRoadNode::ComputeCost(const TCompiledProfile& profile)
{
    // Ids are node index plus 1: the node at index 6 asks as arc 7, and a temporary node, with id
    // 0, asks as -1.
    const int64_t arc = id == 0 ? -1 : int64_t(id);
    uint32_t c = profile.ExtendedArcCost(arc, road_type_index, length, false, true);
    if (c != KImpassable)
        restricted = false;
    else
    {
        c = profile.ExtendedArcCost(arc, road_type_index, length, true, true);
        restricted = true;
    }
    cost = c;
    // Cost trusts the cache only for a serial that is equal and not 0, so a profile of serial 0 is
    // worked out at each call.
    cost_serial = profile.serial_number;
    return c;
}

// Must keep to the same two steps as ComputeCost, or the two would disagree. It writes no field,
// so the restricted bit is not updated for the caller.
uint32_t CRoadNode::UncachedCost(const TCompiledProfile& profile) const
{
    const int64_t arc = id == 0 ? -1 : int64_t(id);
    const uint32_t c = profile.ExtendedArcCost(arc, road_type_index, length, false, true);
    return c != KImpassable ? c : profile.ExtendedArcCost(arc, road_type_index, length, true, true);
}

double CRoadNode::Seconds(const TCompiledProfile& profile) const
{
    // Tested before the road type, so an empty node takes no time even where its type is unknown
    // or closed.
    if (length == 0)
        return 0;
    if (!profile.extended_road_types || road_type_index >= profile.extended_road_types->size())
        return double(KNoTime);
    // A copy of the type's flags: a change that traffic information makes to them holds for this
    // call and leaves the shared table alone. Temporary nodes have id 0 and skip the lookup.
    uint32_t f = (*profile.extended_road_types)[road_type_index].flags;
    if (id != 0 && profile.dynamic_routing_info &&
        !profile.dynamic_routing_info->ApplyDynamicRoutingInfo(id, true, profile.vehicle.access_flags, f))
        return double(KNoTime);
    double speed = profile.Entry(f).speed;
    if (speed <= 0)
        return double(KNoTime);
    // The limit is read after the traffic step and can only lower the speed. With a profile speed
    // of 90 km/h and a limit of 50, 1000 m take 1000 / (50 / 3.6) = 72 seconds.
    const uint32_t limit = (f & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift;
    if (limit != 0 && limit < speed)
        speed = limit;
    return std::min(double(length) / (speed / 3.6), double(KNoTime));
}

int32_t CRoadNode::Time(const TCompiledProfile& profile)
{
    if (time_serial == profile.serial_number && profile.serial_number != 0)
        return time;
    const double seconds = std::round(Seconds(profile));
    // The comparison comes before the cast because converting a double outside the range of
    // int32_t is undefined. Rounding makes 72.5 seconds 73, and anything under half a second 0.
    time = seconds >= double(KNoTime) ? KNoTime : int32_t(seconds);
    time_serial = profile.serial_number;
    return time;
}

CTurnExpandedRouter::CTurnExpandedRouter(const Router::MRoutingMap& map, const std::vector<CMapDataBase*>& databases,
                                         const std::vector<CString>& routeLayerNames,
                                         const TCompiledProfile* graphProfile, bool useStoredGraph,
                                         std::function<void(int32_t, int32_t, const std::string&)> progress)
    : Router::CRouter(map), m_databases(CheckedDataBases(databases)),
      m_nodes(std::make_shared<std::vector<CRoadNode>>()), m_progress(std::move(progress))
{
    // Set before either way of getting the graph, since the road graph is read through this
    // filter.
    m_filter.layers = routeLayerNames;
    CMapDataBase& first = *m_databases.front();
    // The threshold is a squared distance, so it grows by the square of the unit: 10 map units are
    // 320 units of 1/32, and 320 x 320 = 102400 replaces the default 100.
    if (first.PointFormat() == KPointFormat32ndMapUnits)
    {
        m_scale = 0.03125;
        m_headingThreshold = 102400.0;
    }
    // 1 is left and 2 is right; 0 stays where the map does not say.
    if (std::unique_ptr<TMapMetaData> meta = first.MetaData(); meta && meta->drivingSideKnown)
        m_drivingSide = meta->driveOnLeft ? 1 : 2;
    if (useStoredGraph && ReadStoredGraph())
        m_gradientsPresent = first.HasTerrainHeightLayer();
    else
    {
        // The road graph lives only to the end of this block. BuildGraph therefore copies what it
        // needs, and nodes refer to their road by database and object id.
        CRoadGraph graph(m_databases, false, &m_filter, true, nullptr, graphProfile);
        m_gradientsPresent = graph.HasHeights();
        BuildGraph(graph);
    }
    // The turns' flag bytes were made before this call, which is why ProfileTurnFlags counts the
    // choices at a junction again for the profile in use.
    SetProfile(m_profile, true);
}

// Members not listed here, such as the open sets, the path, the landmarks and the zone graph,
// start at their defaults. A new member that a copy needs must be added to the list. m_serial goes
// along with the labels because LabelCurrent compares the two.
CTurnExpandedRouter::CTurnExpandedRouter(const CTurnExpandedRouter& other)
    : Router::CRouter(other), m_databases(other.m_databases), m_nodes(other.m_nodes), m_labels(other.m_labels),
      m_temporaryNodeCount(other.m_temporaryNodeCount), m_turns(other.m_turns),
      m_temporaryTurnCount(other.m_temporaryTurnCount), m_extendedRoadTypes(other.m_extendedRoadTypes),
      m_temporaryRoadType(other.m_temporaryRoadType), m_savedNodes(other.m_savedNodes),
      m_zoneMarked(other.m_zoneMarked), m_headingThreshold(other.m_headingThreshold), m_filter(other.m_filter),
      m_drivingSide(other.m_drivingSide),
      m_progress(other.m_progress), m_destinationVector(other.m_destinationVector), m_lineRoads(other.m_lineRoads),
      m_serial(other.m_serial)
{
    // The copy's open set is empty, so a position taken over from the other router would point at
    // nothing.
    for (CRoadNodeLabel& label : m_labels)
        label.heap_index = -1;
}

CTurnExpandedRouter::~CTurnExpandedRouter() = default;

// Arc k becomes node 2k, from its start to its end, and node 2k + 1, the way back, so the reverse
// of a stored node is its index ^ 1. Arc 3 gives nodes 6 and 7 with ids 7 and 8. Headings are
// worked out for all arcs first, because the turns at a junction need those of every arc meeting
// there.
void CTurnExpandedRouter::BuildGraph(const CRoadGraph& graph)
{
    // The road types of the graph, and one more for the temporary nodes of route points: an
    // unclassified road usable both ways by every vehicle.
    auto types = graph.ExtendedRoadTypes()
                     ? std::make_shared<std::vector<Router::TExtendedRoadType>>(*graph.ExtendedRoadTypes())
                     : std::make_shared<std::vector<Router::TExtendedRoadType>>();
    Router::TExtendedRoadType temporary;
    temporary.flags = uint32_t(KRouteUnclassified);
    // The size before push_back is the index the new type gets, so it is its own reverse: after 12
    // types it is number 12 and reverses to 12.
    temporary.reverse_index = uint32_t(types->size());
    m_temporaryRoadType = temporary.reverse_index;
    types->push_back(temporary);
    // Has to be set before the turns are made, since AddJunctionTurns reads the types from the
    // member.
    m_extendedRoadTypes = types;

    const auto& arcs = graph.Arcs();
    const auto& junctions = graph.Nodes();
    const size_t n = 2 * arcs.size();
    std::vector<CRoadNode>& nodes = *m_nodes;
    // Nodes and labels share their indices. The spare room lets temporary nodes be appended
    // without moving the stored ones.
    nodes.reserve(n + 10000);
    m_labels.reserve(n + 10000);
    nodes.resize(n);
    m_labels.resize(n);
    // The directions leaving each arc's two junctions as the route assembly measures them:
    // along the whole road, not only the arc, which differs for arcs whose far end lies
    // closer than the heading distance.
    std::vector<std::pair<float, float>> roadHeadings(arcs.size());
    for (size_t k = 0; k < arcs.size(); k++)
    {
        const TRoadArc& arc = arcs[k];
        roadHeadings[k] = {arc.start_heading, TurnedHeading(arc.end_heading)};
        const TRoadNode& a = junctions[arc.start_node];
        const TRoadNode& b = junctions[arc.end_node];
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        // Compares squared distances: with a threshold of 100, ends 6 and 7 units apart give 85
        // and the road is read, while 8 and 7 give 113 and the arc's own headings stand.
        if (dx * dx + dy * dy >= m_headingThreshold || !arc.database)
            continue;
        const std::unique_ptr<CMapObject> object = arc.database->LoadObject(arc.object_id);
        if (!object || object->ContourCount() == 0)
            continue;
        const TContour contour = object->ContourAt(0);
        const size_t last = arc.first_point + arc.point_count - 1;
        // The ranges below reach the point last, so an arc that does not fit the loaded contour
        // keeps its own headings.
        if (arc.point_count < 2 || last >= contour.PointCount())
            continue;
        double start = 0, unused = 0;
        // The range runs on past the arc's end to the end of the road, and the one below starts at
        // the road's first point. For arc points 4 to 6 of a road of 10 points, the calls cover
        // points 4 to 9 and 0 to 6.
        EndDirections(contour, arc.first_point, contour.PointCount() - arc.first_point, m_headingThreshold, false,
                      start, unused);
        double end = 0;
        EndDirections(contour, 0, last + 1, m_headingThreshold, true, end, unused);
        roadHeadings[k] = {float(start), float(end)};
    }
    std::vector<TJunctionWay> ways, roadWays;
    std::vector<uint32_t> wayNodes;
    for (size_t k = 0; k < arcs.size(); k++)
    {
        const TRoadArc& arc = arcs[k];
        for (uint32_t direction = 0; direction < 2; direction++)
        {
            CRoadNode& node = nodes[2 * k + direction];
            const TRoadNode& from = junctions[direction == 0 ? arc.start_node : arc.end_node];
            node.id = uint32_t(2 * k + direction + 1);
            node.position = TPoint(from.x, from.y);
            node.longitude = from.longitude;
            node.latitude = from.latitude;
            node.length = arc.length;
            // arc.flags serves as an index into the road types here, not as a word of flags.
            node.road_type_index = direction == 0 ? arc.flags : (*types)[arc.flags].reverse_index;
            node.map_database = arc.database;
            node.object_id = arc.object_id;
            node.first_position = float(arc.first_point);
            node.last_position = float(arc.first_point + arc.point_count - 1);
            node.backward = direction == 1;
            // Comes after the node's road type is set, which the call reads. The nodes turned onto
            // may still be blank, as a turn takes only their indices.
            AddJunctionTurns(graph, uint32_t(2 * k + direction), direction == 0 ? arc.end_node : arc.start_node,
                             roadHeadings, ways, roadWays, wayNodes);
        }
        if ((k + 1) % 10000 == 0 && m_progress)
            m_progress(6, 49,
                       "creating the turn-expanded router: " + std::to_string(k + 1) + " arcs processed out of " +
                           std::to_string(arcs.size()));
    }
}

// ways, roadWays and wayNodes are parallel: entry i of each is the same way out of the junction.
// They are the caller's buffers, cleared here and reused from call to call.
void CTurnExpandedRouter::AddJunctionTurns(const CRoadGraph& graph, uint32_t fromNode, uint32_t junction,
                                           const std::vector<std::pair<float, float>>& roadHeadings,
                                           std::vector<TJunctionWay>& ways, std::vector<TJunctionWay>& roadWays,
                                           std::vector<uint32_t>& wayNodes)
{
    // The arriving node's own direction of travel along its arc.
    const uint32_t arrivalWrongWay =
        (*m_extendedRoadTypes)[(*m_nodes)[fromNode].road_type_index].flags & 0x1FFFFF & KRouteFlagWrongWay;
    const TRoadNode& j = graph.Nodes()[junction];
    ways.clear();
    roadWays.clear();
    wayNodes.clear();
    const auto& types = *m_extendedRoadTypes;
    size_t arrival = SIZE_MAX;
    for (size_t i = 0; i < j.arcs.Size(); i++)
    {
        const uint32_t x = j.arcs[i];
        const TRoadArc& a = graph.Arcs()[x];
        TJunctionWay way;
        way.restriction_list = a.restriction_list;
        // The route assembly reads a road's flags in its own point order, marking only the
        // way that leaves against a one-way rule.
        const uint32_t roadFlags = (a.flags < types.size() ? types[a.flags].flags : a.flags) & ~KRouteFlagWrongWay;
        const uint32_t oneWay = roadFlags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
        TJunctionWay roadWay = way;
        if (a.start_node == junction)
        {
            way.direction = a.start_heading;
            way.flags = graph.DirectedArcFlags(x, junction);
            ways.push_back(way);
            roadWay.direction = roadHeadings[x].first;
            // oneWay equals a single bit only when exactly one direction is allowed, so a road
            // with both bits or neither is marked wrong-way in neither direction.
            roadWay.flags = roadFlags | (oneWay == KRouteFlagOneWayBackward ? KRouteFlagWrongWay : 0);
            roadWays.push_back(roadWay);
            wayNodes.push_back(2 * x);
        }
        // The end of the arc: also for a road that comes back to the junction it left, which
        // leaves the junction both ways.
        if (a.end_node == junction)
        {
            way.direction = TurnedHeading(a.end_heading);
            // For a road that returns to its junction, the junction cannot tell DirectedArcFlags
            // which of the two ways is meant, so the way from the end takes the flags of the
            // reverse type, or turns the raw flags round where there is no such type.
            way.flags = a.start_node != junction ? graph.DirectedArcFlags(x, junction)
                        : a.flags < types.size() && types[a.flags].reverse_index < types.size()
                            ? types[types[a.flags].reverse_index].flags
                            : BackwardRouteFlags(a.flags);
            ways.push_back(way);
            roadWay.direction = roadHeadings[x].second;
            roadWay.flags = roadFlags | (oneWay == KRouteFlagOneWayForward ? KRouteFlagWrongWay : 0);
            roadWays.push_back(roadWay);
            wayNodes.push_back(2 * x + 1);
        }
    }
    // The way back along the arriving arc is the arrival.
    for (size_t i = 0; i < wayNodes.size() && arrival == SIZE_MAX; i++)
        if (wayNodes[i] == (fromNode ^ 1))
            arrival = i;
    if (arrival == SIZE_MAX)
        return;
    const bool trafficLight = (j.flags & TRoadNode::KTrafficLight) != 0;
    // A junction of four ways gives each arriving node three turns; a dead end, whose one way is
    // the arrival, gives none.
    for (size_t e = 0; e < ways.size(); e++)
    {
        if (e == arrival)
            continue;
        // The index the turn gets at the push_back below. The node's list stores it, so nothing
        // else may be appended to m_turns in between.
        const uint32_t t = uint32_t(m_turns.size());
        TRoadNodeTurn turn;
        turn.from = fromNode;
        turn.to = wayNodes[e];
        TJunction record;
        // The same movement is recorded twice, from the arcs for the flags that give the turn's
        // cost and from the roads for those that give its time; ComputeTurnCost keeps the two
        // apart.
        record.Build(ways, arrival, e, m_compiledProfile, &graph.RestrictionLists(), trafficLight);
        turn.flags = record.TurnFlags();
        TJunction seen;
        seen.Build(roadWays, arrival, e, m_compiledProfile, &graph.RestrictionLists(), trafficLight);
        turn.time_flags = seen.TurnFlags();
        turn.junction = TRoadNodeTurn::KAtJunction;
        // A copy with the two-way choice forced on shows whether that choice alone decides the
        // motorway U-turn. Which ways count depends on the vehicle, so ProfileTurnFlags settles it
        // later.
        TJunction shape = record;
        shape.two_way_other = true;
        if (shape.TurnFlags() & KTurnMotorwayUTurn)
            turn.junction |= TRoadNodeTurn::KMotorwayUTurnShape;
        if (turn.flags & KTurnRestricted)
            turn.access = KBannedTurnAccess | arrivalWrongWay;
        // Adds the bit for a departure against a one-way rule where the arrival obeyed it:
        // 0x100000 alone, or 0x5FF00000 together with a ban.
        if (arrivalWrongWay == 0 && (ways[e].flags & KRouteFlagWrongWay))
            turn.access |= KRouteFlagWrongWay;
        m_turns.push_back(turn);
        (*m_nodes)[fromNode].turns.Add(t);
    }
}

uint32_t CTurnExpandedRouter::NodeCostAndRestricted(uint32_t node, bool& restricted)
{
    CRoadNode& n = (*m_nodes)[node];
    // Cost has to run before restricted is read, because it is ComputeCost that brings the bit up
    // to date with the profile.
    const uint32_t cost = n.Cost(m_compiledProfile);
    restricted = n.restricted;
    return cost;
}

uint8_t CTurnExpandedRouter::ProfileTurnFlags(uint32_t index, uint8_t stored) const
{
    const TRoadNodeTurn& turn = m_turns[index];
    if (!(turn.junction & TRoadNodeTurn::KAtJunction))
        return stored;
    // The other ways at the junction are the other turns of the same node.
    const std::vector<CRoadNode>& nodes = *m_nodes;
    const auto& types = *m_extendedRoadTypes;
    const TRoadNodeArcs& siblings = nodes[turn.from].turns;
    TProfileJunctionChoices choices;
    for (size_t i = 0; i < siblings.Size(); i++)
    {
        const TRoadNodeTurn& other = m_turns[siblings[i]];
        // Leaves out the turn itself and others onto the same node, and turns joining a route
        // point. With three turns at a four-way junction, two other choices remain to be counted.
        if (siblings[i] == index || !(other.junction & TRoadNodeTurn::KAtJunction) || other.to == turn.to)
            continue;
        // The type belongs to the direction that leaves the junction, so one-way rules are seen as
        // the vehicle would meet them on that way.
        const uint32_t type = nodes[other.to].road_type_index;
        if (type >= types.size())
            continue;
        const uint32_t flags = types[type].flags;
        choices.Add(flags, m_compiledProfile);
    }
    return choices.Flags(stored, turn.junction & TRoadNodeTurn::KMotorwayUTurnShape);
}

uint32_t CTurnExpandedRouter::ComputeTurnCost(uint32_t index)
{
    TRoadNodeTurn& turn = m_turns[index];
    uint32_t unused = 0;
    // Each call yields a cost and a time, and one of them is dropped: the cost comes from flags,
    // the time from time_flags.
    TurnCostAndTime(ProfileTurnFlags(index, turn.flags), m_compiledProfile, turn.cost, unused);
    TurnCostAndTime(ProfileTurnFlags(index, turn.time_flags), m_compiledProfile, unused, turn.time);
    // One serial covers both values, so turn.time is current only once the cost has been asked for
    // under the same profile.
    turn.serial = m_compiledProfile.serial_number;
    return turn.cost;
}

} // namespace Galdrimon
