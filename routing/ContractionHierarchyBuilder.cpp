#include "routing/ContractionHierarchyBuilder.h"
#include "routing/TileCode.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "base/ThreadPool.h"
#include "geometry/Contour.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/TerrainHeightLookup.h"
#include "routing/AStarRouteTable.h"
#include "routing/GreatCircleLength.h"
#include "routing/Junction.h"
#include "routing/RoadGraph.h"
#include "routing/RoadJoining.h"
#include "routing/RoadObjects.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <numeric>
#include <string>
#include <unordered_map>

namespace Galdrimon
{

namespace
{

// One point of a collected road, in object order: the points before and after a point
// along its road are its neighbours in the array.
struct TContractionPoint
{
    uint32_t object = 0;
    uint32_t point = 0;
    int32_t x = 0;
    int32_t y = 0;
    CGraphNode* node = nullptr;
    uint32_t flags = 0;
    int16_t height = -32768;
};

constexpr int16_t KNoHeight = -32768;
static_assert(KNoHeight == KUnknownHeight, "an unknown height must read as the lookup's");

// An angle brought into (-pi, pi].
double Normalized(double a)
{
    while (a > std::numbers::pi)
        a -= 2 * std::numbers::pi;
    while (a <= -std::numbers::pi)
        a += 2 * std::numbers::pi;
    return a;
}

// An angle brought into [0, 2 pi).
double Positive(double a)
{
    a = std::fmod(a, 2 * std::numbers::pi);
    return a < 0 ? a + 2 * std::numbers::pi : a;
}

} // namespace

uint32_t ContractionArcDistance(double metres)
{
    const double rounded = std::round(metres);
    if (!(rounded >= 0))
        Logger.Error("illegal arc distance: %d", std::isnan(rounded) ? 0 : int(std::max(rounded, -2147483648.0)));
    return rounded < 1 ? 1 : rounded > 4294967295.0 ? 0xFFFFFFFF : uint32_t(rounded);
}

CString ContractionHierarchyLayerName(size_t profileIndex)
{
    return CString(profileIndex == 0 ? std::string("_route") : "_route" + std::to_string(profileIndex));
}

CContractionHierarchyBuilder::CContractionHierarchyBuilder(int32_t routeTableKind, bool tiled, int32_t tileSize,
                                                           const std::vector<CMapDataBase*>& databases,
                                                           const Router::MFilter& filter, const TRouteProfile& profile,
                                                           int32_t formatVersion, bool useGradients,
                                                           std::shared_ptr<CString> layerName, bool contract) :
    m_routeTableKind(routeTableKind),
    m_tiled(tiled),
    m_tileSize(tileSize),
    m_databases(databases),
    m_filter(filter),
    m_restrictionLists(std::make_shared<std::vector<std::vector<uint32_t>>>()),
    m_layerName(std::move(layerName)),
    m_profile(profile),
    m_witnessSearch(std::make_unique<CWitnessSearch>(*this)),
    m_formatVersion(formatVersion),
    m_obeysOneWay((profile.vehicle.access_flags & KRouteFlagWrongWay) != 0)
{
    if (m_databases.empty())
        throw TResult(KErrorInvalidArgument);
    CMapDataBase& first = *m_databases.front();
    if (first.PointFormat() == KPointFormat32ndMapUnits)
        m_directionDistance = 102400.0;
    if (!first.DrivingSideKnown())
        m_profile.cross_traffic_turn_time = m_profile.turn_time;
    m_compiledProfile.Compile(m_profile, nullptr, useGradients, nullptr);

    std::vector<TRoadObject> roads;
    size_t pointCount = 0;
    FindRoadObjectsInRect({&first}, m_filter, roads, WholeRoadRect(first), pointCount, &m_compiledProfile, true, true);
    if (pointCount == 0)
        throw TResult(KErrorNotFound);
    const bool heights = useGradients && first.LayerIndex(CString("terrain-height-metres")) >= 0;
    std::vector<TContractionPoint> points;
    points.reserve(pointCount);
    std::vector<uint32_t> objectFlags(roads.size(), 0);
    for (size_t i = 0; i < roads.size(); i++)
    {
        const CMapObject& object = *roads[i].object;
        uint32_t flags = 0;
        if (!m_filter.GetRouteFlags(object, flags))
            continue;
        const uint32_t oneWay = flags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
        if (!m_obeysOneWay && (oneWay == KRouteFlagOneWayForward || oneWay == KRouteFlagOneWayBackward))
            flags &= ~(KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
        objectFlags[i] = flags;
        const TContour contour = object.ContourAt(0);
        if (contour.PointCount() > 0xFFFFFFFE || roads.size() > 0xFFFFFFFE)
            throw TResult(KErrorInvalidArgument);
        for (size_t k = 0; k < contour.PointCount(); k++)
        {
            const TPoint p = contour.XY(k);
            points.push_back({uint32_t(i), uint32_t(k), p.x, p.y, nullptr, flags, KNoHeight});
        }
    }
    if (points.empty())
        throw TResult(KErrorNotFound);
    if (heights)
    {
        CTerrainHeightLookup lookup(m_databases);
        for (TContractionPoint& point : points)
        {
            const int32_t h = lookup.HeightAt(TPoint(point.x, point.y));
            point.height = h == KUnknownHeight ? KNoHeight : int16_t(std::clamp(h, -32767, 32767));
        }
    }

    // Roads that alone meet end to end with the same restriction values are pieces of one road
    // (a road the compiler cut at the lines of the tile grid of tiled route data) and share its
    // restriction list: with a list each, the point where they meet was taken for the junction
    // of their restrictions, and a mandatory turn held by both banned going on from one piece to
    // the other. The first road of each group owns the list.
    std::vector<uint32_t> roadOwner(roads.size());
    std::iota(roadOwner.begin(), roadOwner.end(), 0u);
    const auto owner = [&](uint32_t road) {
        while (roadOwner[road] != road)
            road = roadOwner[road] = roadOwner[roadOwner[road]];
        return road;
    };
    // Nodes: runs of equal positions in the sorted points.
    {
        std::vector<TContractionPoint*> sorted(points.size());
        for (size_t i = 0; i < points.size(); i++)
            sorted[i] = &points[i];
        std::stable_sort(sorted.begin(), sorted.end(), [](const TContractionPoint* a, const TContractionPoint* b) {
            if (a->x != b->x)
                return a->x < b->x;
            if (a->y != b->y)
                return a->y < b->y;
            return a->flags < b->flags;
        });
        for (size_t run = 0; run < sorted.size();)
        {
            size_t end = run + 1;
            while (end < sorted.size() && sorted[end]->x == sorted[run]->x && sorted[end]->y == sorted[run]->y)
                end++;
            bool node = end - run > 1;
            if (!node)
            {
                const TContractionPoint* p = sorted[run];
                const size_t count = roads[p->object].object->ContourAt(0).PointCount();
                if (p->point == 0 || p->point + 1 == count)
                    node = true;
                else if (heights)
                {
                    const int32_t h = p->height;
                    const int32_t before = p[-1].height;
                    const int32_t after = p[1].height;
                    if (h != KNoHeight && before != KNoHeight && after != KNoHeight)
                        node = (h > before && h > after) || (h < before && h < after);
                }
            }
            if (node && end - run == 2 && m_obeysOneWay)
            {
                const TContractionPoint* a = sorted[run];
                const TContractionPoint* b = sorted[run + 1];
                const auto atEnd = [&](const TContractionPoint* p) {
                    return p->point == 0 || p->point + 1 == roads[p->object].object->ContourAt(0).PointCount();
                };
                const CMapObject& roadA = *roads[a->object].object;
                const CMapObject& roadB = *roads[b->object].object;
                if (a->object != b->object && atEnd(a) && atEnd(b) && (roadA.IntegerAttribute() & 0x8) &&
                    (roadB.IntegerAttribute() & 0x8) &&
                    ParseTurnRestrictions(roadA.StringAttributes().Attribute("_R")) ==
                        ParseTurnRestrictions(roadB.StringAttributes().Attribute("_R")))
                {
                    const uint32_t ra = owner(a->object), rb = owner(b->object);
                    roadOwner[std::max(ra, rb)] = std::min(ra, rb);
                }
            }
            if (node)
            {
                auto n = std::make_unique<CGraphNode>();
                // Its place in the node vector, as PrepareTurnCosts numbers the nodes.
                n->id = uint32_t(m_nodes.size());
                n->x = sorted[run]->x;
                n->y = sorted[run]->y;
                for (size_t i = run; i < end; i++)
                    sorted[i]->node = n.get();
                m_nodes.push_back(std::move(n));
            }
            run = end;
        }
    }

    // Arcs: from node point to node point along each road. They are cut on the compile's
    // threads, a run of whole roads to a task, and joined to their nodes in road order.
    {
        // One name for all the arc objects: the name never changes, so they can share it.
        const TLayerName arcLayer = MakeLayerName(*m_layerName);
        constexpr size_t KPointsPerTask = 4096;
        std::vector<size_t> bounds{0};
        for (size_t i = KPointsPerTask; i < points.size(); i += KPointsPerTask)
        {
            while (i < points.size() && points[i].object == points[i - 1].object)
                i++;
            if (i < points.size())
                bounds.push_back(i);
        }
        bounds.push_back(points.size());
        // An arc as cut, with the restriction entries of its road when it is the first arc
        // of the road to be kept.
        struct TCutArc
        {
            std::unique_ptr<CArcMapObject> object;
            bool first;
            std::vector<uint32_t> restrictions;
            uint32_t road = 0;
        };
        std::vector<std::vector<TCutArc>> cut(bounds.size() - 1);
        ForEachInRuns(cut.size(), 1, [&](size_t task) {
            CGreatCircleLengths lengths(first);
            const TContractionPoint* previous = nullptr;
            uint32_t listObject = 0xFFFFFFFF;
            for (size_t i = bounds[task]; i < bounds[task + 1]; i++)
            {
                const TContractionPoint& p = points[i];
                if (!p.node)
                    continue;
                const TContractionPoint* from = previous;
                previous = &p;
                if (!from || from->object != p.object)
                    continue;
                if (from->node == p.node && p.point - from->point <= 1)
                    continue;
                const CMapObject& object = *roads[p.object].object;
                const TContour contour = object.ContourAt(0);
                const uint32_t count = p.point - from->point + 1;
                auto arcObject = std::make_unique<CArcMapObject>(arcLayer);
                COnCurveContour& copy = arcObject->AppendContour();
                copy.Points().reserve(count);
                for (uint32_t k = from->point; k <= p.point; k++)
                    copy.Points().push_back(contour.XY(k));
                const double length = lengths.Stretch(contour, p.object, from->point, p.point);
                const uint32_t distance = ContractionArcDistance(length);
                uint32_t flags = p.flags & ~KRouteFlagGradientMask;
                // Unknown heights (KNoHeight, the lookup's KUnknownHeight) give class 0.
                if (heights)
                    flags |= GradientClass(from->height, p.height, distance) << KRouteFlagGradientShift;
                const uint32_t cost = m_compiledProfile.ArcCost(-1, flags, distance, false, true);
                if (cost == KImpassable)
                    continue;
                TCutArc arc{nullptr, listObject != p.object, {}, p.object};
                if (arc.first)
                {
                    listObject = p.object;
                    if (m_obeysOneWay && (object.IntegerAttribute() & 0x8))
                        arc.restrictions = ParseTurnRestrictions(object.StringAttributes().Attribute("_R"));
                }
                CStandardArc& standard = arcObject->arc;
                if (m_routeTableKind != 14)
                {
                    standard.object_reference = object.Id();
                    standard.first_point = from->point;
                    standard.point_count = count;
                }
                double start = 0, end = 0;
                EndDirections(copy, 0, count, m_directionDistance, false, start, end);
                standard.start_angle = float(start);
                standard.end_angle = float(end);
                standard.start_node = from->node;
                standard.end_node = p.node;
                standard.distance = distance;
                standard.route_flags = flags;
                standard.cost = cost;
                arc.object = std::move(arcObject);
                cut[task].push_back(std::move(arc));
            }
        });
        size_t arcCount = 0;
        // Each node's arc list gets its room at once rather than growing arc by arc (three
        // allocations a node, and copies).
        std::vector<uint32_t> nodeArcs(m_nodes.size(), 0);
        for (const auto& arcs : cut)
        {
            arcCount += arcs.size();
            for (const TCutArc& cutArc : arcs)
            {
                const CStandardArc& arc = cutArc.object->arc;
                nodeArcs[arc.start_node->id]++;
                if (arc.end_node != arc.start_node)
                    nodeArcs[arc.end_node->id]++;
            }
        }
        for (size_t i = 0; i < m_nodes.size(); i++)
            m_nodes[i]->arcs.reserve(nodeArcs[i]);
        m_arcObjects.reserve(arcCount);
        uint32_t list = 0;
        // The list of each group of pieces, once made.
        std::unordered_map<uint32_t, uint32_t> groupList;
        for (auto& arcs : cut)
        {
            for (TCutArc& cutArc : arcs)
            {
                if (cutArc.first && m_obeysOneWay)
                {
                    list = 0;
                    const uint32_t group = owner(cutArc.road);
                    const auto made = groupList.find(group);
                    if (made != groupList.end())
                        list = made->second;
                    else if (!cutArc.restrictions.empty())
                    {
                        for (uint32_t entry : cutArc.restrictions)
                            m_highestRestrictionId = std::max(m_highestRestrictionId, entry >> 3);
                        list = AddRestrictionList(std::move(cutArc.restrictions));
                        groupList[group] = list;
                    }
                }
                CStandardArc& arc = cutArc.object->arc;
                arc.restriction_list = m_obeysOneWay ? list : 0;
                arc.start_node->arcs.push_back(&arc);
                if (arc.end_node != arc.start_node)
                    arc.end_node->arcs.push_back(&arc);
                m_arcObjects.push_back(std::move(cutArc.object));
            }
            arcs = std::vector<TCutArc>();
        }
    }
    points = std::vector<TContractionPoint>();
    roads.clear();

    RewriteRestrictionsAndSetJunctionFlags();
    KeepRestrictionsAtTheirJunctions();
    MarkTrafficLights();
    PrepareTurnCosts();
    MarkSmallIslands();
    MarkTurnRoundNodes();
    AddTurnRoundLoops();
    if (contract)
        ContractAll();
}

void CContractionHierarchyBuilder::ContractAll()
{
    m_contractedCount = m_nodes.size() * 99 / 100;
    Contract(m_contractedCount);
    FreeTurnCosts();
    FinishOrder();
}

CContractionHierarchyBuilder::~CContractionHierarchyBuilder() = default;

uint32_t CContractionHierarchyBuilder::AddRestrictionList(std::vector<uint32_t> list)
{
    m_restrictionLists->push_back(std::move(list));
    return uint32_t(m_restrictionLists->size());
}

size_t CContractionHierarchyBuilder::SetNodeTiles(const std::set<uint16_t>& written)
{
    const CMapDataBase& database = *m_databases.front();
    size_t unwritten = 0;
    for (const auto& node : m_nodes)
    {
        const TPoint2<double> degrees = database.MapPointToDegrees(TPoint(node->x, node->y));
        node->tile = WrittenTileCode(degrees.x, degrees.y, m_tileSize, written);
        unwritten += !written.count(node->tile);
    }
    return unwritten;
}

bool CContractionHierarchyBuilder::TurnBanned(const CArc& from, const CArc& to) const
{
    return TurnBanned(from.restriction_list, to.restriction_list);
}

bool CContractionHierarchyBuilder::TurnBanned(uint32_t fromList, uint32_t toList) const
{
    const auto& lists = *m_restrictionLists;
    if (fromList == 0 || toList == 0 || fromList > lists.size() || toList > lists.size())
        return false;
    for (uint32_t c : lists[fromList - 1])
    {
        if ((c & 4) || (c & 3) == 2)
            continue;
        for (uint32_t d : lists[toList - 1])
            if ((d & 3) != 0 && (d >> 3) == (c >> 3))
                return true;
    }
    return false;
}

bool CContractionHierarchyBuilder::CanLeave(const CArc& arc, const CGraphNode& node) const
{
    if (!m_obeysOneWay)
        return true;
    const uint32_t oneWay = arc.route_flags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
    if (oneWay == KRouteFlagOneWayForward)
        return arc.start_node == &node;
    if (oneWay == KRouteFlagOneWayBackward)
        return arc.end_node == &node;
    return true;
}

namespace
{

/*
Whether contraction charges the junction rule's turn costs: never. A search over the hierarchy
settles a node once per arrival restriction list and charges no turn at a node it settles, so
that turn costs carried inside shortcuts ranked routes by neither cost model: a route with its
turns inside shortcuts paid for them, one with its turns at settled nodes did not. Routes over
the hierarchy cost their roads alone (turn bans bind them, and a route that turns back where
its two searches meet pays a U-turn); the turn-expanded tables charge turns exactly.
*/
bool ChargesTurns(const TCompiledProfile&)
{
    return false;
}

// The direction in which an arc leaves the node, and the one in which it arrives there.
double Departure(const CArc& arc, const CGraphNode& node)
{
    return arc.start_node == &node ? arc.start_angle : Normalized(double(arc.end_angle) + std::numbers::pi);
}
double Arrival(const CArc& arc, const CGraphNode& node)
{
    return arc.end_node == &node ? arc.end_angle : Normalized(double(arc.start_angle) + std::numbers::pi);
}

} // namespace

uint32_t CContractionHierarchyBuilder::TurnCost(const CGraphNode& node, const CArc& arriving,
                                                const CArc& leaving) const
{
    if (!ChargesTurns(m_compiledProfile))
        return 0;
    const size_t standard = node.standard_count;
    if (standard <= 2)
        return 0;
    // The incoming standard arc is the first arriving in the direction of `arriving`; the
    // outgoing one the first other arc leaving in the direction of `leaving`.
    const double a = Arrival(arriving, node);
    const double b = Departure(leaving, node);
    size_t in = SIZE_MAX, out = SIZE_MAX;
    for (size_t i = 0; i < standard && (in == SIZE_MAX || out == SIZE_MAX); i++)
    {
        const CArc& arc = *node.arcs[i];
        if (in == SIZE_MAX && Arrival(arc, node) == a)
            in = i;
        else if (out == SIZE_MAX && Departure(arc, node) == b)
            out = i;
    }
    if (in == SIZE_MAX || out == SIZE_MAX || in == out)
        return 0;
    if (node.turn_costs.size() == standard * standard)
        return node.turn_costs[in * standard + out];
    return JunctionTurnCost(node, in, out);
}

uint32_t CContractionHierarchyBuilder::TurnCost(const CGraphNode& node, const TLiveArc& arriving,
                                                const TLiveArc& leaving) const
{
    if (node.turn_costs.empty() || arriving.arrival_here == KNoStandardArc)
        return 0;
    const uint32_t in = arriving.arrival_here;
    const uint32_t out = leaving.departure_first != in ? leaving.departure_first : leaving.departure_second;
    return out == KNoStandardArc ? 0 : node.turn_costs[size_t(in) * node.standard_count + out];
}

CArc* CContractionHierarchyBuilder::StandardArcAt(CArc* arc, const CGraphNode* node)
{
    // A shortcut's first arc holds its start node, its second arc its end node.
    while (arc->IsShortCut())
    {
        const auto* shortcut = static_cast<const CShortCutArc*>(arc);
        arc = shortcut->start_node == node ? shortcut->first_arc : shortcut->second_arc;
    }
    return arc;
}

TLiveArc CContractionHierarchyBuilder::LiveArc(CArc* arc, CGraphNode* node) const
{
    TLiveArc live;
    live.arc = arc;
    live.other = arc->start_node == node ? arc->end_node : arc->start_node;
    live.other_id = live.other->id;
    live.cost = arc->cost;
    live.restriction_list = arc->restriction_list;
    live.leaves_here = CanLeave(*arc, *node);
    live.leaves_there = CanLeave(*arc, *live.other);
    live.edge_here = StandardArcAt(arc, node);
    live.edge_there = StandardArcAt(arc, live.other);
    // Turn costs are only looked up at nodes of more than two standard arcs.
    if (!ChargesTurns(m_compiledProfile))
        return live;
    if (node->standard_count > 2)
    {
        const double a = Arrival(*arc, *node);
        for (uint32_t i = 0; i < node->standard_count; i++)
            if (Arrival(*node->arcs[i], *node) == a)
            {
                live.arrival_here = i;
                break;
            }
        const double b = Departure(*arc, *node);
        for (uint32_t i = 0; i < node->standard_count && live.departure_second == KNoStandardArc; i++)
            if (Departure(*node->arcs[i], *node) == b)
                (live.departure_first == KNoStandardArc ? live.departure_first : live.departure_second) = i;
    }
    const CGraphNode& there = *live.other;
    if (there.standard_count > 2)
    {
        const double a = Arrival(*arc, there);
        for (uint32_t i = 0; i < there.standard_count; i++)
            if (Arrival(*there.arcs[i], there) == a)
            {
                live.arrival_there = i;
                break;
            }
    }
    return live;
}

uint32_t CContractionHierarchyBuilder::JunctionTurnCost(const CGraphNode& node, size_t in, size_t out) const
{
    return JunctionTurnCost(node, JunctionWays(node), in, out);
}

uint32_t CContractionHierarchyBuilder::JunctionTurnCost(const CGraphNode& node, const std::vector<TJunctionWay>& ways,
                                                        size_t in, size_t out) const
{
    TJunction junction;
    junction.Build(ways, in, out, m_compiledProfile, m_restrictionLists.get(), node.traffic_light != 0);
    return junction.turn_cost;
}

std::vector<TJunctionWay> CContractionHierarchyBuilder::JunctionWays(const CGraphNode& node) const
{
    const size_t standard = node.standard_count;
    std::vector<TJunctionWay> ways;
    ways.reserve(standard);
    for (size_t i = 0; i < standard; i++)
    {
        const CArc& arc = *node.arcs[i];
        TJunctionWay way;
        way.direction = Departure(arc, node);
        way.flags = arc.route_flags;
        const uint32_t oneWay = arc.route_flags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
        if (oneWay == KRouteFlagOneWayForward || oneWay == KRouteFlagOneWayBackward)
        {
            way.flags &= ~(KRouteFlagOneWayForward | KRouteFlagOneWayBackward | KRouteFlagWrongWay);
            way.flags |= CanLeave(arc, node) ? KRouteFlagOneWayForward : KRouteFlagOneWayBackward | KRouteFlagWrongWay;
        }
        way.restriction_list = arc.restriction_list;
        ways.push_back(way);
    }
    return ways;
}

void CContractionHierarchyBuilder::PrepareTurnCosts()
{
    // The standard arcs of a node and their restriction lists no longer change: the costs of
    // the turns between them are worked out once.
    m_witnessSearch->Resize(m_nodes.size());
    m_workerSearches.clear();
    m_nodesById.resize(m_nodes.size());
    for (size_t i = 0; i < m_nodes.size(); i++)
    {
        m_nodes[i]->id = uint32_t(i);
        m_nodesById[i] = m_nodes[i].get();
        m_nodes[i]->standard_count = uint32_t(m_nodes[i]->arcs.size());
    }
    if (m_arcObjects.size() >= 0xFFFFFFFF)
        throw TResult(KErrorInvalidArgument);
    for (size_t i = 0; i < m_arcObjects.size(); i++)
        m_arcObjects[i]->arc.edge = uint32_t(i + 1);
    m_searchArcs.clear();
    m_searchTurns.clear();
    m_searchBlocks.assign(m_nodes.size(), TSearchBlock());
    // The blocks AddLiveArc gives the nodes' arcs now (at most one entry an arc, from 4 by
    // doubling), twice over for the shortcuts to come: the array then seldom moves whole.
    size_t room = 0;
    for (const auto& node : m_nodes)
        for (size_t block = 4, count = node->arcs.size(); count > 0; block *= 2)
        {
            room += block;
            if (block >= count)
                break;
        }
    m_searchArcs.reserve(2 * room);
    for (const auto& node : m_nodes)
    {
        node->live_arcs.clear();
        node->live_arcs.reserve(node->arcs.size());
        for (CArc* arc : node->arcs)
            AddLiveArc(node.get(), arc);
        const size_t k = node->standard_count;
        if (!ChargesTurns(m_compiledProfile) || k <= 2)
            continue;
        node->turn_costs.assign(k * k, 0);
        const std::vector<TJunctionWay> ways = JunctionWays(*node);
        for (size_t in = 0; in < k; in++)
            for (size_t out = 0; out < k; out++)
                if (in != out)
                    node->turn_costs[in * k + out] = JunctionTurnCost(*node, ways, in, out);
    }
}

void CContractionHierarchyBuilder::MarkSmallIslands()
{
    // Each group of nodes the standard arcs join, whatever their one-way rules, as the road
    // graph's island test counts them.
    std::vector<uint8_t> seen(m_nodes.size(), 0);
    std::vector<CGraphNode*> group;
    for (const auto& first : m_nodes)
    {
        if (seen[first->id] || first->standard_count == 0)
            continue;
        seen[first->id] = 1;
        group.assign(1, first.get());
        for (size_t k = 0; k < group.size(); k++)
            for (uint32_t a = 0; a < group[k]->standard_count; a++)
            {
                const CArc* arc = group[k]->arcs[a];
                for (CGraphNode* end : {arc->start_node, arc->end_node})
                    if (!seen[end->id])
                    {
                        seen[end->id] = 1;
                        group.push_back(end);
                    }
            }
        if (group.size() >= KSmallIslandNodes)
            continue;
        for (CGraphNode* node : group)
            for (uint32_t a = 0; a < node->standard_count; a++)
                static_cast<CStandardArc*>(node->arcs[a])->small_island = true;
    }
}

void CContractionHierarchyBuilder::FreeTurnCosts()
{
    for (const auto& node : m_nodes)
    {
        node->turn_costs = std::vector<uint32_t>();
        node->live_arcs = std::vector<TLiveArc>();
    }
    m_witnessSearch->Resize(0);
    m_workerSearches = std::vector<std::unique_ptr<CWitnessSearch>>();
    m_nodesById = std::vector<CGraphNode*>();
    m_searchArcs = std::vector<TSearchArc>();
    m_searchTurns = std::vector<TSearchTurn>();
    m_searchBlocks = std::vector<TSearchBlock>();
}

void CContractionHierarchyBuilder::AddLiveArc(CGraphNode* node, CArc* arc, TRegionWork* work)
{
    const TLiveArc live = LiveArc(arc, node);
    node->live_arcs.push_back(live);
    // A shortcut round a loop runs one way only: a witness reversed may no longer be one (in
    // a region's contraction, in that region).
    if (!live.leaves_here || !live.leaves_there)
        (work ? work->mirrored : m_mirroredWays) = false;
    if (live.cost == KImpassable || !live.leaves_here)
        return;
    const bool turns = ChargesTurns(m_compiledProfile);
    TSearchBlock& block = m_searchBlocks[node->id];
    if (block.count == block.room)
    {
        const uint32_t room = std::max<uint32_t>(4, block.room * 2);
        size_t first = m_searchArcs.size();
        if (work)
        {
            // The region's contraction makes sure of the room before each contraction.
            first = work->next;
            work->next += room;
        }
        else if (first + room > 0xFFFFFFFF)
            throw TResult(KErrorNoMemory);
        else
            m_searchArcs.resize(first + room);
        std::copy_n(m_searchArcs.begin() + block.first, block.count, m_searchArcs.begin() + std::ptrdiff_t(first));
        if (turns)
        {
            m_searchTurns.resize(first + room);
            std::copy_n(m_searchTurns.begin() + block.first, block.count,
                        m_searchTurns.begin() + std::ptrdiff_t(first));
        }
        block.first = uint32_t(first);
        block.room = room;
    }
    const size_t at = size_t(block.first) + block.count++;
    m_searchArcs[at] = {live.other_id, live.cost, live.restriction_list, live.edge_here->edge, live.edge_there->edge};
    if (turns)
        m_searchTurns[at] = {live.departure_first, live.departure_second, live.arrival_there};
}

void CContractionHierarchyBuilder::RemoveLiveArc(CGraphNode* node, CArc* arc)
{
    auto& live = node->live_arcs;
    // The arc's place among the node's search arcs: the live arcs before it that are ones.
    uint32_t position = 0;
    for (size_t i = 0; i < live.size(); i++)
    {
        const bool searched = live[i].cost != KImpassable && live[i].leaves_here;
        if (live[i].arc != arc)
        {
            position += searched;
            continue;
        }
        if (searched)
        {
            TSearchBlock& block = m_searchBlocks[node->id];
            const auto first = m_searchArcs.begin() + block.first;
            std::copy(first + position + 1, first + block.count, first + position);
            if (!m_searchTurns.empty())
            {
                const auto turns = m_searchTurns.begin() + block.first;
                std::copy(turns + position + 1, turns + block.count, turns + position);
            }
            block.count--;
        }
        live.erase(live.begin() + std::ptrdiff_t(i));
        return;
    }
}

void CContractionHierarchyBuilder::RewriteRestrictionsAndSetJunctionFlags()
{
    auto& lists = *m_restrictionLists;
    const auto listOf = [&](const CArc* arc) -> std::vector<uint32_t>* {
        return arc->restriction_list && arc->restriction_list <= lists.size() ? &lists[arc->restriction_list - 1]
                                                                                : nullptr;
    };
    std::vector<double> leaving;
    std::vector<uint8_t> fork;
    std::vector<uint8_t> leaves;
    for (const auto& node : m_nodes)
    {
        std::vector<CArc*>& arcs = node->arcs;
        for (CArc* a : arcs)
        {
            std::vector<uint32_t>* listA = listOf(a);
            if (!listA)
                continue;
            // Several "only" restrictions of one arriving arc at one node name together the
            // exits it may take: each bans the exits that none of them leads to.
            std::vector<uint32_t> rewritten;
            std::vector<const CArc*> partners;
            for (size_t position = 0; position < listA->size(); position++)
            {
                const uint32_t t = (*listA)[position];
                if ((t & 7) != 4)
                    continue;
                CArc* partner = nullptr;
                for (CArc* b : arcs)
                {
                    std::vector<uint32_t>* listB = b != a ? listOf(b) : nullptr;
                    if (listB && std::find(listB->begin(), listB->end(), t | 2) != listB->end())
                    {
                        partner = b;
                        break;
                    }
                }
                if (!partner || partner->start_node == partner->end_node)
                    continue;
                const uint32_t partnerList = partner->restriction_list;
                (*listA)[position] = t & ~4u;
                std::vector<uint32_t>* listB = listOf(partner);
                listB->erase(std::find(listB->begin(), listB->end(), t | 2));
                if (listB->empty())
                {
                    listB->push_back(0);
                    partner->restriction_list = 0;
                }
                rewritten.push_back(t);
                partners.push_back(partner);
                // The partner's road going on through the node shares its list: it is the same
                // exit road, and a ban there would ban the partner.
                for (CArc* sibling : arcs)
                    if (sibling != partner && sibling != a && sibling->restriction_list == partnerList)
                        partners.push_back(sibling);
            }
            for (const uint32_t t : rewritten)
                for (CArc* other : arcs)
                {
                    if (other == a || std::find(partners.begin(), partners.end(), other) != partners.end())
                        continue;
                    std::vector<uint32_t>* listO = listOf(other);
                    if (!listO)
                    {
                        other->restriction_list = AddRestrictionList({});
                        listO = listOf(other);
                    }
                    listO->push_back((t & ~4u) | 2);
                }
        }

        // Junction flags.
        const size_t n = arcs.size();
        leaving.resize(n);
        for (size_t k = 0; k < n; k++)
            leaving[k] = Departure(*arcs[k], *node);
        fork.assign(n, 0);
        if (n == 3)
        {
            const size_t pairs[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
            for (const auto& pair : pairs)
            {
                const size_t p = pair[0], q = pair[1], r = pair[2];
                if (std::abs(Normalized(leaving[p] - leaving[q])) >= std::numbers::pi / 8)
                    continue;
                const bool pLeft = Positive(leaving[r] - leaving[q]) >= Positive(leaving[p] - leaving[q]);
                fork[p] |= pLeft ? KJunctionLeftBranch : KJunctionRightBranch;
                fork[q] |= pLeft ? KJunctionRightBranch : KJunctionLeftBranch;
            }
        }
        uint32_t lowestType = 0xFFFFFFFF;
        leaves.resize(n);
        size_t exitCount = 0;
        for (size_t k = 0; k < n; k++)
        {
            lowestType = std::min(lowestType, arcs[k]->route_flags & KRouteFlagRoadTypeMask);
            leaves[k] = CanLeave(*arcs[k], *node) ? 1 : 0;
            exitCount += leaves[k];
        }
        for (size_t k = 0; k < n; k++)
        {
            auto* arc = static_cast<CStandardArc*>(arcs[k]);
            uint8_t flags = fork[k];
            // The exits other than by this arc.
            const size_t exits = exitCount - leaves[k];
            if (n <= 2 || exits < 2)
                flags |= KJunctionNoChoice;
            if ((arc->route_flags & KRouteFlagRoadTypeMask) == lowestType)
                flags |= KJunctionMainRoad;
            arc->junction_flags |= arc->end_node == node.get() ? uint8_t(flags << 1) : flags;
        }
    }
}

/*
A road's restriction entries come with the road, and every arc cut from it shared them: a
restriction from a road onto itself (no U-turn), or an exit banned by the rewriting above on a
road that goes on through its junction, banned going straight on along the road at each of
its nodes, and the hierarchy's routes went round. A restriction belongs to the junction where
another road holds it too, as the other routers judge it: each arc keeps only the entries
whose restriction some other road at one of its ends holds, in a list of its own where that
leaves out any (the table's format is unchanged).
*/
void CContractionHierarchyBuilder::KeepRestrictionsAtTheirJunctions()
{
    const auto& lists = *m_restrictionLists;
    const size_t count = lists.size();
    const auto holds = [&](const CArc& arc, uint32_t id) {
        if (arc.restriction_list == 0 || arc.restriction_list > count)
            return false;
        for (uint32_t e : lists[arc.restriction_list - 1])
            if ((e >> 3) == id)
                return true;
        return false;
    };
    // Decided on the lists as they are, then applied.
    std::vector<std::pair<CStandardArc*, std::vector<uint32_t>>> changes;
    for (const auto& object : m_arcObjects)
    {
        CStandardArc& arc = object->arc;
        if (arc.restriction_list == 0 || arc.restriction_list > count)
            continue;
        const std::vector<uint32_t>& list = lists[arc.restriction_list - 1];
        std::vector<uint32_t> kept;
        for (uint32_t e : list)
        {
            bool elsewhere = false;
            for (const CGraphNode* node : {arc.start_node, arc.end_node})
                for (const CArc* other : node->arcs)
                    if (other != &arc && other->restriction_list != arc.restriction_list && holds(*other, e >> 3))
                        elsewhere = true;
            if (elsewhere)
                kept.push_back(e);
        }
        if (kept.size() != list.size())
            changes.push_back({&arc, std::move(kept)});
    }
    std::map<std::vector<uint32_t>, uint32_t> made;
    for (auto& [arc, kept] : changes)
    {
        if (kept.empty())
        {
            arc->restriction_list = 0;
            continue;
        }
        const auto found = made.find(kept);
        arc->restriction_list = found != made.end() ? found->second : made[kept] = AddRestrictionList(kept);
    }
}

void CContractionHierarchyBuilder::MarkTrafficLights()
{
    CMapDataBase& first = *m_databases.front();
    const CString layer("amenity/minor");
    if (first.LayerIndex(layer) < 0)
        return;
    const CString condition("(Type bitand 0xFFFE0000)=='trf'");
    std::vector<TPoint> lights;
    first.FindInLayer(
        layer, WholeRoadRect(first),
        [&](std::unique_ptr<CMapObject> object) {
            if (object->ContourCount() == 1 && object->ContourAt(0).PointCount() == 1)
                lights.push_back(object->ContourAt(0).XY(0));
            return true;
        },
        &condition);
    if (lights.empty())
        return;
    const auto before = [](const TPoint& a, const TPoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
    std::sort(lights.begin(), lights.end(), before);
    std::vector<CGraphNode*> nodes;
    nodes.reserve(m_nodes.size());
    for (const auto& node : m_nodes)
        nodes.push_back(node.get());
    std::sort(nodes.begin(), nodes.end(),
              [&](const CGraphNode* a, const CGraphNode* b) { return before(TPoint(a->x, a->y), TPoint(b->x, b->y)); });
    size_t l = 0;
    for (CGraphNode* node : nodes)
    {
        const TPoint p(node->x, node->y);
        while (l < lights.size() && before(lights[l], p))
            l++;
        if (l < lights.size() && lights[l] == p)
            node->traffic_light = 1;
    }
}

void CContractionHierarchyBuilder::FinishOrder()
{
    // Superseded arcs leave the node lists, which searches walk. A superseded shortcut stays
    // only while a shortcut that stays unpacks into it: newest first, as a shortcut is always
    // newer than its two arcs.
    std::vector<char> dropped(m_shortCuts.size(), 0);
    for (size_t i = m_shortCuts.size(); i-- > 0;)
    {
        const CShortCutArc& s = *m_shortCuts[i];
        if (s.superseded && !s.unpacked)
        {
            dropped[i] = 1;
            continue;
        }
        s.first_arc->unpacked = 1;
        s.second_arc->unpacked = 1;
    }
    for (size_t i = 0; i < m_nodes.size(); i++)
    {
        m_nodes[i]->level = 0;
        m_nodes[i]->order = int64_t(i);
    }
    // Each node keeps the arcs that are not superseded and lead to a node after it in the
    // order or in the core; before the dropped shortcuts go, as the lists still hold them. A
    // node's list is its own and the orders no longer change, so that the nodes are shared
    // out among the threads: the lists lie all over the heap, and the walk was mostly waiting
    // for memory.
    const int64_t contracted = int64_t(m_contractedCount);
    ForEachInRuns(m_nodes.size(), 1024, [&](size_t i) {
        CGraphNode* node = m_nodes[i].get();
        std::erase_if(node->arcs, [&](const CArc* arc) {
            if (arc->superseded)
                return true;
            const CGraphNode* other = arc->start_node == node ? arc->end_node : arc->start_node;
            return other->order < int64_t(i) && other->order < contracted;
        });
    });
    size_t kept = 0;
    for (size_t i = 0; i < m_shortCuts.size(); i++)
        if (!dropped[i])
            m_shortCuts[kept++] = std::move(m_shortCuts[i]);
    if (kept < m_shortCuts.size())
        Logger.Info("dropped %d superseded shortcuts, keeping %d shortcuts", int(m_shortCuts.size() - kept), int(kept));
    m_shortCuts.resize(kept);
}

void BuildContractionHierarchies(std::vector<std::unique_ptr<CContractionHierarchyBuilder>>& builders,
                                 int32_t routeTableKind, int32_t tileSize, size_t tileMapCount,
                                 const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
                                 const std::vector<TRouteProfile>& profiles, int32_t formatVersion, bool useGradients,
                                 const std::function<void(CContractionHierarchyBuilder&)>& graphBuilt)
{
    for (size_t i = 0; i < profiles.size(); i++)
    {
        builders.push_back(std::make_unique<CContractionHierarchyBuilder>(
            routeTableKind, tileMapCount > 0, tileSize, databases, filter, profiles[i], formatVersion, useGradients,
            std::make_shared<CString>(ContractionHierarchyLayerName(i)), false));
        if (graphBuilt)
            graphBuilt(*builders.back());
        builders.back()->ContractAll();
    }
}

std::vector<std::unique_ptr<CContractionHierarchyBuilder>>
BuildContractionHierarchies(int32_t routeTableKind, int32_t tileSize, size_t tileMapCount,
                            const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
                            const std::vector<TRouteProfile>& profiles, int32_t formatVersion, bool useGradients)
{
    std::vector<std::unique_ptr<CContractionHierarchyBuilder>> builders;
    BuildContractionHierarchies(builders, routeTableKind, tileSize, tileMapCount, databases, filter, profiles,
                                formatVersion, useGradients, nullptr);
    return builders;
}

} // namespace Galdrimon
