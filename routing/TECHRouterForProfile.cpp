#include "base/Result.h"
#include "geometry/Geodesy.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/Type1MapFormat.h"
#include "geometry/NearestOnPolyline.h"
#include "routing/Junction.h"
#include "routing/MapJunctions.h"
#include "routing/RoadGraph.h"
#include "routing/RoadJoining.h"
#include "routing/RoadObjects.h"
#include "routing/Route.h"
#include "routing/RouteAssembly.h"
#include "routing/RouteFlags.h"
#include "routing/RoundedLength.h"
#include "routing/RoutingMap.h"
#include "routing/TECHRouter.h"
#include "routing/Turn.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_set>

namespace Galdrimon::Router
{

namespace
{

constexpr uint32_t KNoCost = 0xFFFFFFFF;
// The side of the road index's cells.
constexpr double KRoadIndexCellMetres = 128;

uint32_t SaturatingAdd(uint64_t a, uint64_t b)
{
    const uint64_t sum = a + b;
    return sum >= KNoCost ? KNoCost : uint32_t(sum);
}

double Distance2(const std::vector<TPoint>& points, const TPoint& p)
{
    if (points.empty())
        return std::numeric_limits<double>::max();
    const TPoint q = NearestOnPolyline(points, p).second;
    const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
    return dx * dx + dy * dy;
}

// The part of a polyline from `from` (or its start) to `to` (or its end), one of them at a
// time: a point on the road, put in after the segment nearest it. The point itself, not its
// position on the segment again: on a piece that an earlier split began at a rounded point,
// that position can lie a unit off, and the piece would end beside the split point that the
// route assembly puts into the road.
std::vector<TPoint> Cut(const std::vector<TPoint>& points, const TPoint* from, const TPoint* to)
{
    if (points.size() < 2)
        return points;
    // A cut at one of the points keeps it once.
    std::vector<TPoint> result;
    if (from)
    {
        const size_t segment = NearestOnPolyline(points, *from).first;
        result.push_back(*from);
        const size_t next = points[segment + 1] == *from ? segment + 2 : segment + 1;
        result.insert(result.end(), points.begin() + std::ptrdiff_t(std::min(next, points.size())), points.end());
    }
    else if (to)
    {
        const size_t segment = NearestOnPolyline(points, *to).first;
        result.assign(points.begin(), points.begin() + std::ptrdiff_t(segment) + 1);
        if (!(result.back() == *to))
            result.push_back(*to);
    }
    else
        result = points;
    return result;
}

// The length of a polyline in metres as the equirectangular approximation on the sphere
// gives it, segment by segment: only the ratio of a piece of a road to the whole road is
// taken from it, which over a road's short segments agrees with the geodesic ratio to a
// small fraction of a cost unit, at a fraction of the geodesic's price.
double PieceLength(const CMapDataBase& database, const std::vector<TPoint>& points)
{
    constexpr double KMetresPerRadian = 6371008.8;
    constexpr double KRadiansPerDegree = M_PI / 180;
    double length = 0;
    TPointFP previous;
    for (size_t k = 0; k < points.size(); k++)
    {
        const TPointFP degrees = database.MapPointToDegrees(points[k]);
        if (k > 0)
        {
            const double dx = (degrees.x - previous.x) * std::cos((degrees.y + previous.y) / 2 * KRadiansPerDegree);
            const double dy = degrees.y - previous.y;
            length += std::hypot(dx, dy) * KRadiansPerDegree * KMetresPerRadian;
        }
        previous = degrees;
    }
    return length;
}

} // namespace

CTECHRouterForProfile::CTECHRouterForProfile(const MRoutingMap& map, const CTECHMapEntries& entries,
                                             size_t profileIndex)
    : CRouter(map), m_entries(entries), m_database(entries.MainDataBase()), m_table(entries.MainTable()),
      m_profileIndex(profileIndex),
      m_layerName(profileIndex == 0 ? std::string("_route") : "_route" + std::to_string(profileIndex))
{
    if (profileIndex >= m_table.ProfileCount())
        throw TResult(KErrorNotFound);
    if (m_database.PointFormat() == KPointFormat32ndMapUnits)
        m_scale = 0.03125;
    if (std::unique_ptr<TMapMetaData> meta = m_database.MetaData(); meta && meta->drivingSideKnown)
        m_drivingSide = meta->driveOnLeft ? 1 : 2;
    m_gradientsPresent = m_database.HasTerrainHeightLayer();
    TRouteProfile profile = m_table.Profile(profileIndex);
    if (m_drivingSide == 0)
        profile.cross_traffic_turn_time = profile.turn_time;
    m_compiledProfile.Compile(profile, nullptr, m_gradientsPresent, nullptr);
    m_profile = std::move(profile);
}

CTECHRouterForProfile::~CTECHRouterForProfile() = default;

// --- Records ---

std::shared_ptr<const CTECHRouterForProfile::TNode> CTECHRouterForProfile::GetNode(int64_t id, bool allowMissing)
{
    m_counters[0]++;
    if (id < 0)
    {
        const uint64_t k = uint64_t(-id);
        if (k <= m_virtualNodes.size())
            return m_virtualNodes[k - 1].node;
    }
    else if (id > 0)
    {
        if (const auto* cached = m_nodeCache.Find(uint64_t(id)))
            return *cached;
        m_counters[1]++;
        try
        {
            const TTECHStoredNode stored = m_entries.Node(m_profileIndex, id);
            auto node = std::make_shared<TNode>();
            node->id = id;
            node->road_object = int64_t(stored.road_object);
            node->cost = stored.cost;
            node->flags = stored.flags & (KRestricted | KReverse | KLoop);
            for (uint64_t arc : stored.out_arcs)
                node->out_arcs.push_back(int64_t(arc));
            for (uint64_t arc : stored.in_arcs)
                node->in_arcs.push_back(int64_t(arc));
            return m_nodeCache.Insert(uint64_t(id), std::move(node));
        }
        catch (const TResult&)
        {
            if (!allowMissing && m_entries.Holds(id))
                throw TResult(KErrorCorrupt);
        }
    }
    if (allowMissing)
        return nullptr;
    throw TResult(KErrorRouteStartAndEndNotConnected);
}

std::shared_ptr<const CTECHRouterForProfile::TArc> CTECHRouterForProfile::GetArc(int64_t id, bool allowMissing)
{
    return ArcEntry(id, allowMissing);
}

const std::shared_ptr<CTECHRouterForProfile::TArc>& CTECHRouterForProfile::ArcEntry(int64_t id, bool allowMissing)
{
    static const std::shared_ptr<TArc> KNone;
    m_counters[2]++;
    if (id < 0)
    {
        const uint64_t k = uint64_t(-id);
        if (k <= m_virtualArcs.size())
            return m_virtualArcs[k - 1];
    }
    else if (id > 0)
    {
        if (const auto* cached = m_arcCache.Find(uint64_t(id)))
            return *cached;
        m_counters[3]++;
        try
        {
            const TTECHStoredArc stored = m_entries.Arc(m_profileIndex, id);
            auto arc = std::make_shared<TArc>();
            arc->id = id;
            arc->from = int64_t(stored.from);
            arc->to = int64_t(stored.to);
            arc->turn_cost = stored.turn_cost;
            if (stored.shortcut)
            {
                arc->first = int64_t(stored.first);
                arc->second = int64_t(stored.second);
            }
            return m_arcCache.Insert(uint64_t(id), std::move(arc));
        }
        catch (const TResult&)
        {
            if (!allowMissing && m_entries.Holds(id))
                throw TResult(KErrorCorrupt);
        }
    }
    if (allowMissing)
        return KNone;
    throw TResult(KErrorRouteStartAndEndNotConnected);
}

int64_t CTECHRouterForProfile::Redirect(int64_t id, bool entering) const
{
    // Most nodes are split for no route point: their bit of the split nodes' mask is clear.
    if (!((m_splitMask >> (uint64_t(id) & 63)) & 1))
        return id;
    // Each attachment splits a node at most once more, so the chain is short.
    for (size_t level = 0; level <= m_splits.size(); level++)
    {
        const auto found = std::find_if(m_splits.begin(), m_splits.end(),
                                        [&](const TSplit& split) { return split.split == id; });
        if (found == m_splits.end())
            break;
        id = entering ? found->before : found->after;
    }
    return id;
}

const CTECHRouterForProfile::TRoadObject& CTECHRouterForProfile::RoadObject(int64_t roadObject)
{
    static const TRoadObject KNone;
    if (roadObject <= 0)
        return KNone;
    if (const auto* cached = m_roadObjects.Find(uint64_t(roadObject)))
        return **cached;
    auto made = std::make_shared<TRoadObject>();
    // A road object that cannot be read has no points and adds no gradient.
    if (std::unique_ptr<CMapObject> object = m_entries.LoadRoadObject(roadObject))
    {
        if (object->ContourCount() > 0)
        {
            const TContour contour = object->ContourAt(0);
            made->points.reserve(contour.PointCount());
            for (size_t k = 0; k < contour.PointCount(); k++)
                made->points.push_back(contour.XY(k));
        }
        if (m_table.Version() >= 3)
            made->gradient = int32_t(object->IntegerAttribute() & 0xE0);
        else if (const std::string g = object->StringAttributeInLanguage(CString("_g"), nullptr).ToUtf8();
                 g.size() == 1 && g[0] >= '0' && g[0] <= '7')
            made->gradient = int32_t(g[0] - '0') << 5;
    }
    return *m_roadObjects.Insert(uint64_t(roadObject), std::move(made));
}

std::vector<TPoint> CTECHRouterForProfile::ObjectGeometry(int64_t roadObject)
{
    return RoadObject(roadObject).points;
}

std::vector<TPoint> CTECHRouterForProfile::NodeGeometry(const TNode& node)
{
    if (node.id < 0)
        return m_virtualNodes.at(size_t(-node.id - 1)).geometry;
    return ObjectGeometry(node.road_object);
}

double CTECHRouterForProfile::Length(const std::vector<TPoint>& points) const
{
    size_t k = 0;
    TPoint2<double> degrees;
    return GeodesicLength([&]() -> const TPoint2<double>* {
        if (k >= points.size())
            return nullptr;
        degrees = m_database.MapPointToDegrees(points[k++]);
        return &degrees;
    });
}

// --- Attachment ---

std::shared_ptr<CTECHRouterForProfile::TNode> CTECHRouterForProfile::MakeVirtualNode(
    int64_t id, const TPoint* from, const TPoint* to, const std::vector<TPoint>* access)
{
    TVirtualNode made;
    made.node = std::make_shared<TNode>();
    TNode& node = *made.node;
    if (id != 0)
    {
        std::shared_ptr<const TNode> source = GetNode(id, false);
        std::vector<TPoint> points = NodeGeometry(*source);
        // A stored node runs along its whole road object, whose length is kept.
        double whole = -1;
        const TRoadObject* object = id > 0 ? &RoadObject(source->road_object) : nullptr;
        if (object && object->piece_length >= 0)
            whole = object->piece_length;
        else
        {
            whole = PieceLength(m_database, points);
            if (object)
                object->piece_length = whole;
        }
        const bool reversed = source->flags & KReverse;
        if (reversed)
            std::reverse(points.begin(), points.end());
        points = Cut(points, from, to);
        if (reversed)
            std::reverse(points.begin(), points.end());
        const double part = PieceLength(m_database, points);
        node.in_arcs = source->in_arcs;
        node.out_arcs = source->out_arcs;
        node.road_object = source->road_object;
        node.flags = source->flags & (KRestricted | KReverse);
        node.cost = whole > 0 ? uint32_t(std::min(double(KNoCost), std::trunc(source->cost * part / whole))) : 1;
        made.geometry = std::move(points);
    }
    else
    {
        node.flags = KRestricted;
        made.geometry = *access;
    }
    m_virtualNodes.push_back(made);
    node.id = -int64_t(m_virtualNodes.size());
    return made.node;
}

std::shared_ptr<CTECHRouterForProfile::TArc> CTECHRouterForProfile::AddVirtualArc(int64_t from, int64_t to,
                                                                                 uint32_t turnCost)
{
    auto arc = std::make_shared<TArc>();
    m_virtualArcs.push_back(arc);
    arc->id = -int64_t(m_virtualArcs.size());
    arc->from = from;
    arc->to = to;
    arc->turn_cost = turnCost;
    // A real node (a piece leaving or reaching a junction a point is attached at) keeps its
    // own arcs: the search enters it from the virtual end.
    if (from < 0)
        m_virtualNodes.at(size_t(-from - 1)).node->out_arcs.push_back(arc->id);
    if (to < 0)
        m_virtualNodes.at(size_t(-to - 1)).node->in_arcs.push_back(arc->id);
    return arc;
}

const CTECHRouterForProfile::TSplit& CTECHRouterForProfile::SplitNode(int64_t id, const TPoint& point)
{
    for (const TSplit& split : m_splits)
        if (split.split == id)
            throw std::runtime_error("logic error in TECH router: splitting node that is already split");
    std::shared_ptr<TNode> before = MakeVirtualNode(id, nullptr, &point, nullptr);
    std::shared_ptr<TNode> after = MakeVirtualNode(id, &point, nullptr, nullptr);
    // Arcs into the split node now enter the before-piece, arcs out of it leave the after-piece.
    before->out_arcs.clear();
    after->in_arcs.clear();
    AddVirtualArc(before->id, after->id, 0);
    m_splits.push_back({before->id, after->id, id});
    m_splitMask |= uint64_t(1) << (uint64_t(id) & 63);
    return m_splits.back();
}

template <class TVisit> void CTECHRouterForProfile::ForEachRoadIn(const TRect& square, TVisit&& visit)
{
    // A road needs two points; a corrupt route layer can hold fewer, which no road search may
    // be given.
    if (m_useRoadIndex)
    {
        // The layer's objects from the index, in the order a layer search gives them.
        if (!m_roadIndex)
        {
            std::vector<CArcLayerIndex::TSource> sources;
            for (const TTECHMapEntry& entry : m_entries.Entries())
                sources.push_back({entry.database, 0});
            m_roadIndex = std::make_unique<CArcLayerIndex>(std::move(sources), m_layerName,
                                                           CArcLayerIndex::CellShiftFor(KRoadIndexCellMetres, m_scale),
                                                           size_t(32) << 20, CArcLayerIndex::TReading::NodePair);
        }
        m_roadIndex->Find(square, m_roadsFound);
        for (const CArcLayerIndex::TFound& found : m_roadsFound)
        {
            if (found.whole && found.whole->ContourCount() == 0)
                continue;
            const TContour contour = found.whole ? found.whole->ContourAt(0) : found.Contour();
            if (contour.PointCount() >= 2)
                visit(contour, found.object->integer_attribute,
                      m_entries.RoadNode(found.object->source, found.object->nodes[0]),
                      m_entries.RoadNode(found.object->source, found.object->nodes[1]));
        }
    }
    else
        for (const auto& found : m_entries.FindRoads(m_layerName, square))
            if (found.object->ContourCount() > 0 && found.object->ContourAt(0).PointCount() >= 2)
                visit(found.object->ContourAt(0), found.object->IntegerAttribute(), found.forward, found.backward);
}

std::vector<CTECHRouterForProfile::TNearestRoad> CTECHRouterForProfile::RoadsIn(const TRect& square)
{
    std::vector<TNearestRoad> roads;
    ForEachRoadIn(square, [&](const TContour& contour, uint32_t word, int64_t forward, int64_t backward) {
        TNearestRoad& road = roads.emplace_back();
        road.geometry.reserve(contour.PointCount());
        for (size_t k = 0; k < contour.PointCount(); k++)
            road.geometry.push_back(contour.XY(k));
        road.word = word;
        road.forward = forward;
        road.backward = backward;
    });
    return roads;
}

bool CTECHRouterForProfile::RoadClosed(const TNearestRoad& road)
{
    return RoadClosed(road.forward, road.backward);
}

bool CTECHRouterForProfile::RoadClosed(int64_t forward, int64_t backward)
{
    // A piece of a tile whose map is not loaded says nothing either way.
    bool known = false;
    for (const int64_t id : {forward, backward})
        if (id > 0)
            if (const std::shared_ptr<const TNode> node = GetNode(id, true))
            {
                if (!(node->flags & KRestricted))
                    return false;
                known = true;
            }
    return known;
}

bool CTECHRouterForProfile::OnSmallIsland(const TNearestRoad& road)
{
    // The roads and the table do not change under the router, so the answer for a road is
    // kept (as the road index keeps the roads): points near one another ask about the same
    // roads. The number kept is bounded.
    const TIslandKey key{road.forward, road.backward, road.geometry.front(), road.geometry.back()};
    if (const auto known = m_islands.find(key); known != m_islands.end())
        return known->second;
    if (m_islands.size() >= KIslandsKept)
        m_islands.clear();
    const bool small = FloodsSmallIsland(road);
    m_islands.emplace(key, small);
    return small;
}

bool CTECHRouterForProfile::FloodsSmallIsland(const TNearestRoad& road)
{
    // The roads reached from this one over open roads that meet at their ends (the arcs of
    // the hierarchy lead only upwards, so the roads themselves are followed). Only the ends of
    // the roads met are read, not their lines. An island is counted in junctions, the ends
    // met, as the other routers count it: a few dozen junctions of a grid of streets have
    // many more roads between them.
    constexpr size_t KIslandJunctions = KSmallIslandNodes;
    m_islandReached.assign(1, {road.forward, road.backward});
    m_islandEnds.assign(1, road.geometry.front());
    if (!(road.geometry.back() == road.geometry.front()))
        m_islandEnds.push_back(road.geometry.back());
    for (size_t k = 0; k < m_islandEnds.size(); k++)
    {
        const TPoint at = m_islandEnds[k];
        bool large = false;
        ForEachRoadIn(TRect(at.x - 1, at.y - 1, at.x + 1, at.y + 1),
                      [&](const TContour& contour, uint32_t, int64_t forward, int64_t backward) {
                          if (large)
                              return;
                          const TPoint front = contour.XY(0), back = contour.XY(contour.PointCount() - 1);
                          if ((!(front == at) && !(back == at)) || RoadClosed(forward, backward) ||
                              std::find(m_islandReached.begin(), m_islandReached.end(),
                                        std::make_pair(forward, backward)) != m_islandReached.end())
                              return;
                          m_islandReached.emplace_back(forward, backward);
                          for (const TPoint& end : {front, back})
                              if (std::find(m_islandEnds.begin(), m_islandEnds.end(), end) == m_islandEnds.end())
                                  m_islandEnds.push_back(end);
                          large = m_islandEnds.size() >= KIslandJunctions;
                      });
        if (large)
            return false;
    }
    return true;
}

bool CTECHRouterForProfile::FloodsSmallApproach(const std::vector<TPoint>& seeds,
                                                std::vector<std::pair<int64_t, int64_t>>& roads)
{
    roads.clear();
    const auto key = [](const TPoint& at) { return uint64_t(uint32_t(at.x)) << 32 | uint32_t(at.y); };
    std::vector<TPoint> ends;
    std::unordered_set<uint64_t> known;
    for (const TPoint& seed : seeds)
        if (known.insert(key(seed)).second)
            ends.push_back(seed);
    for (size_t k = 0; k < ends.size(); k++)
    {
        const TPoint at = ends[k];
        auto found = m_roadsAtEnds.find(key(at));
        if (found == m_roadsAtEnds.end())
        {
            if (m_roadsAtEnds.size() >= KIslandsKept)
                m_roadsAtEnds.clear();
            std::vector<TRoadAtEnd> met;
            ForEachRoadIn(TRect(at.x - 1, at.y - 1, at.x + 1, at.y + 1),
                          [&](const TContour& contour, uint32_t, int64_t forward, int64_t backward)
                          {
                              const TPoint front = contour.XY(0), back = contour.XY(contour.PointCount() - 1);
                              if ((front == at || back == at) && !RoadClosed(forward, backward))
                                  met.push_back({forward, backward, front, back});
                          });
            found = m_roadsAtEnds.emplace(key(at), std::move(met)).first;
        }
        for (const TRoadAtEnd& road : found->second)
        {
            roads.emplace_back(road.forward, road.backward);
            // The other end, where a piece of the road leads here.
            for (const auto& [from, leads] : {std::pair{road.front, road.back == at && road.forward > 0},
                                              std::pair{road.back, road.front == at && road.backward > 0}})
                if (leads && known.insert(key(from)).second)
                    ends.push_back(from);
            if (ends.size() >= KSmallIslandNodes)
                return false;
        }
    }
    std::sort(roads.begin(), roads.end());
    roads.erase(std::unique(roads.begin(), roads.end()), roads.end());
    return true;
}

CTECHRouterForProfile::TNearestRoad CTECHRouterForProfile::FindNearestRoad(const TRoutePoint& point, bool start)
{
    TLocationMatchParam match = point.match;
    match.Normalize();
    const int32_t d = int32_t(match.max_road_distance / m_scale);
    TWaypointLocation location = point;
    location.match = match;
    const TRect square(point.point.x - d, point.point.y - d, point.point.x + d, point.point.y + d);
    const TResult none(start ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute);
    // The scoring reads a road word's one-way bits (0x10 forward only, 0x20 backward only).
    // Tables of data version 3 give the road objects their route flags, whose one-way bits are
    // 0x100 and 0x200, and whose bits 0x10 and 0x20 mean other things.
    const bool routeFlags = m_table.Version() >= 3;
    const auto oneWayWord = [routeFlags](uint32_t o) { return routeFlags ? (o & 0x300) >> 4 : o & 0x30; };
    std::vector<TNearestRoad> roads = RoadsIn(square);
    // The routers' one joining rule (RoadJoining.h).
    std::vector<TNearestRoadPoint> matches(roads.size());
    std::vector<double> scores(roads.size(), -1);
    const auto nearestRoad = [&](bool allowClosed, const std::vector<size_t>& excluded)
    {
        double best = std::numeric_limits<double>::max();
        size_t chosen = SIZE_MAX;
        for (size_t i = 0; i < roads.size(); i++)
        {
            if ((!allowClosed && RoadClosed(roads[i])) || std::find(excluded.begin(), excluded.end(), i) != excluded.end() ||
                IsFerryRoad(routeFlags ? roads[i].word : RouteFlagsFromRoadWord(roads[i].word)))
                continue;
            if (scores[i] < 0)
                scores[i] = NearestPointOnRoad(location, TContour(roads[i].geometry.data(), roads[i].geometry.size(), false),
                                               oneWayWord(roads[i].word), m_scale, &matches[i]);
            if (scores[i] <= best && scores[i] < std::numeric_limits<double>::max())
            {
                best = scores[i];
                chosen = i;
            }
        }
        return chosen;
    };
    const size_t chosen = JoinedRoad(
        nearestRoad, [&](size_t i) { return scores[i]; }, [&](size_t i) { return RoadClosed(roads[i]); },
        [&](size_t i) { return OnSmallIsland(roads[i]); }, &m_nextRoads, start, roads.size());
    const TNearestRoad* found = chosen == SIZE_MAX ? nullptr : &roads[chosen];
    const TNearestRoadPoint nearest = chosen == SIZE_MAX ? TNearestRoadPoint() : matches[chosen];
    if (!found)
        throw none;
    TNearestRoad road = *found;
    if (road.geometry.size() < 2)
        throw none;
    const auto [segment, at] = NearestOnPolyline(road.geometry, point.point);
    road.nearest = at;
    road.segment = segment;
    road.direction = TPoint(road.geometry[segment + 1].x - road.geometry[segment].x,
                            road.geometry[segment + 1].y - road.geometry[segment].y);
    road.left = nearest.on_left;
    if (road.forward < 0 || road.backward < 0)
        throw TResult(KErrorCorrupt);
    TSplitRecord split;
    split.before = TOutlinePoint(road.geometry[segment]);
    split.split = TOutlinePoint(at);
    split.after = TOutlinePoint(road.geometry[segment + 1]);
    m_junctionSplits.push_back(split);
    return road;
}

std::optional<uint32_t> CTECHRouterForProfile::StoredTurnCost(int64_t from, int64_t to)
{
    if (from <= 0 || to <= 0)
        return std::nullopt;
    // The arc leads upwards from the lower of the two: it is among the arcs leaving `from`
    // or among those reaching `to`.
    for (const bool leaving : {true, false})
    {
        const std::shared_ptr<const TNode> node = GetNode(leaving ? from : to, true);
        if (!node)
            continue;
        for (const int64_t id : leaving ? node->out_arcs : node->in_arcs)
            if (const std::shared_ptr<const TArc> arc = GetArc(id, true);
                arc && arc->from == from && arc->to == to && arc->first == 0 && arc->second == 0)
                return arc->turn_cost;
    }
    return std::nullopt;
}

std::optional<uint32_t> CTECHRouterForProfile::JudgedTurnCost(const TPoint& junction,
                                                              const std::vector<TPoint>& arriving,
                                                              const std::vector<TPoint>& leaving)
{
    const std::vector<TOutlinePoint> in(arriving.begin(), arriving.end()), out(leaving.begin(), leaving.end());
    const std::vector<TOutlinePoint> back(in.rbegin(), in.rend());
    const TContour inPoints(in.data(), in.size(), false), outPoints(out.data(), out.size(), false);
    const TContour backPoints(back.data(), back.size(), false);
    const TStandardFilter filter;
    TTurn turn;
    TJunction record, unused;
    std::unique_ptr<CMapObject> inRoad, outRoad;
    AnalyseJunction(turn, record, filter, junction, &inPoints, outPoints, &outRoad, nullptr);
    AnalyseJunction(turn, unused, filter, junction, nullptr, backPoints, &inRoad, nullptr);
    // Turn restrictions as the road graph reads them: a prohibited turn from the arriving road
    // onto the leaving one, or mandatory turns from the arriving road onto other roads here
    // (several name together the exits allowed).
    const auto values = [](const std::unique_ptr<CMapObject>& road)
    {
        return road ? ParseTurnRestrictions(road->StringAttributes().Attribute(CString("_R")))
                    : std::vector<uint32_t>();
    };
    const std::vector<uint32_t> from = values(inRoad), to = values(outRoad);
    // They bind vehicles of a motor or bicycle type only, as at any junction.
    const bool bound = (m_compiledProfile.vehicle.access_flags & 0x5FE00000) != 0;
    if (bound && inRoad && outRoad && inRoad->Id() != outRoad->Id())
    {
        const auto holds = [&](const std::vector<uint32_t>& list, uint32_t value)
        { return std::find(list.begin(), list.end(), value) != list.end(); };
        std::vector<std::vector<uint32_t>> others;
        bool mandatory = false, allowed = false;
        for (const uint32_t c : from)
        {
            const auto bans = [&](uint32_t d) { return (d & 3) != 0 && (d >> 3) == (c >> 3); };
            if ((c & 7) == 0 && std::any_of(to.begin(), to.end(), bans))
                return std::nullopt;
            if ((c & 7) != 4 || allowed)
                continue;
            // The leaving road is one of the exits allowed.
            if (holds(to, c + 2))
            {
                allowed = true;
                continue;
            }
            if (others.empty())
            {
                std::vector<Galdrimon::TRoadObject> roads;
                size_t count = 0;
                FindRoadObjectsInRect({&m_database}, filter, roads,
                                      TRect(junction.x - 1, junction.y - 1, junction.x + 1, junction.y + 1), count,
                                      nullptr, true, true);
                for (const Galdrimon::TRoadObject& road : roads)
                    if (road.object->Id() != inRoad->Id() && road.object->Id() != outRoad->Id())
                        others.push_back(values(road.object));
                if (others.empty())
                    others.emplace_back();
            }
            mandatory = mandatory || std::any_of(others.begin(), others.end(),
                                                 [&](const std::vector<uint32_t>& list) { return holds(list, c + 2); });
        }
        if (mandatory && !allowed)
            return std::nullopt;
    }
    uint32_t cost = 0, time = 0;
    TurnCostAndTime(record.TurnFlags(), m_compiledProfile, cost, time);
    return cost;
}

std::vector<CTECHRouterForProfile::TJunctionWay> CTECHRouterForProfile::JunctionWays(const TPoint& junction,
                                                                                     bool closedRoad, bool start,
                                                                                     const TNearestRoad* alongRoad)
{
    // The pieces leaving the junction (a start) or reaching it (an end): a road's forward
    // piece runs in its points' order, its backward piece the other way.
    struct TWay
    {
        int64_t id;
        bool closed;
        // The road's points in the way's direction of travel.
        std::vector<TPoint> line;
        TNearestRoad road;
    };
    std::vector<TWay> ways;
    for (const TNearestRoad& road : RoadsIn(TRect(junction.x - 1, junction.y - 1, junction.x + 1, junction.y + 1)))
    {
        const bool first = road.geometry.front() == junction, last = road.geometry.back() == junction;
        const bool closed = RoadClosed(road);
        for (const auto& [wayId, at] : {std::pair{road.forward, start ? first : last}, std::pair{road.backward, start ? last : first}})
        {
            const auto id = wayId; // a structured binding cannot be captured by every compiler
            if (id > 0 && at && std::none_of(ways.begin(), ways.end(), [&](const TWay& way) { return way.id == id; }))
            {
                ways.push_back({id, closed, road.geometry, road});
                if (id == road.backward)
                    std::reverse(ways.back().line.begin(), ways.back().line.end());
            }
        }
    }
    // Roads closed to the vehicle join a point that joined an open road only where another
    // point's closed roads lead to them: they are marked for the caller to judge.
    if (closedRoad)
        for (TWay& way : ways)
            way.closed = false;
    // A point along a road from the junction reaches it (a start) or leaves it along that
    // road's piece: the turns between that piece and the others cost what the table's turns
    // cost (a turn the table does not hold is not taken), and the way back along the road
    // none.
    std::vector<std::optional<uint32_t>> turns(ways.size(), uint32_t(0));
    if (alongRoad)
    {
        const bool atFirst = alongRoad->geometry.front() == junction;
        // The road's piece leaving the junction, and the one reaching it.
        const int64_t away = atFirst ? alongRoad->forward : alongRoad->backward;
        const int64_t towards = atFirst ? alongRoad->backward : alongRoad->forward;
        const int64_t own = start ? away : towards;
        // A road closed that way has no piece in the table, and so no turn from (onto) it
        // there: the turn is judged from the roads.
        std::vector<TPoint> awayLine = alongRoad->geometry;
        if (!atFirst)
            std::reverse(awayLine.begin(), awayLine.end());
        const std::vector<TPoint> towardsLine(awayLine.rbegin(), awayLine.rend());
        const bool inTable = (start ? towards : away) > 0;
        for (size_t i = 0; i < ways.size(); i++)
            if (ways[i].id != own)
            {
                if (inTable)
                    turns[i] = start ? StoredTurnCost(towards, ways[i].id) : StoredTurnCost(ways[i].id, away);
                else
                    turns[i] = start ? JudgedTurnCost(junction, towardsLine, ways[i].line)
                                     : JudgedTurnCost(junction, ways[i].line, awayLine);
            }
    }
    std::vector<TJunctionWay> joined;
    for (size_t i = 0; i < ways.size(); i++)
        if (turns[i])
            joined.push_back({ways[i].id, *turns[i], std::move(ways[i].road), ways[i].closed});
    return joined;
}

int64_t CTECHRouterForProfile::AttachAtJunction(const TRoutePoint& point, const TPoint& junction, bool closedRoad,
                                                bool start, const TNearestRoad* alongRoad)
{
    const std::vector<TJunctionWay> ways = JunctionWays(junction, closedRoad, start, alongRoad);
    const double metres = std::hypot(double(point.point.x) - junction.x, double(point.point.y) - junction.y) * m_scale;
    const std::vector<TPoint> line = metres <= 10 ? std::vector<TPoint>{junction, junction}
                                     : start      ? std::vector<TPoint>{point.point, junction}
                                                  : std::vector<TPoint>{junction, point.point};
    const std::shared_ptr<TNode> access = MakeVirtualNode(0, nullptr, nullptr, &line);
    for (const TJunctionWay& way : ways)
    {
        if (way.closed)
            m_closedJunctionWays.push_back({access->id, way.id, way.turn, start});
        else if (start)
            AddVirtualArc(access->id, way.id, way.turn);
        else
            AddVirtualArc(way.id, access->id, way.turn);
    }
    if (start)
        m_junctionStart = {junction, access->id};
    else if (m_junctionStart.second != 0 && m_junctionStart.first == junction)
        AddVirtualArc(m_junctionStart.second, access->id, 0);
    TSearchRecord& record = m_records[start ? 0 : 1][access->id];
    record.node = access;
    record.cost = 0;
    return access->id;
}

CTECHRouterForProfile::TStanding CTECHRouterForProfile::Standing(const TRoutePoint& point, const TNearestRoad& road)
{
    if (point.heading.x != 0 || point.heading.y != 0)
        return {};
    const size_t last = road.geometry.size() - 1;
    if (road.nearest == road.geometry.front() || road.nearest == road.geometry.back())
        return {road.nearest == road.geometry.front() ? 0 : int(last), true};
    // The junctions are the map's: the road's ends but for a dead end, and points between them
    // where other roads meet it.
    if (m_stayOnRoad)
        return {};
    return {m_mapJunctions.StandsAt(Map().MapDataBases(), point.point, road.geometry, road.segment, m_scale), false};
}

int64_t CTECHRouterForProfile::AttachRoutePoint(const TRoutePoint& point, bool start)
{
    m_stood = {TPoint(), {0, 0}};
    m_stoodSide = 0;
    const TNearestRoad road = FindNearestRoad(point, start);
    // A line from a point off the road runs at the road's speed, either way along it (as A*'s
    // connector to a road).
    const uint32_t roadFlags = m_table.Version() >= 3 ? road.word : RouteFlagsFromRoadWord(road.word);
    m_accessFlags[start ? 0 : 1] =
        roadFlags & ~(KRouteFlagOneWayForward | KRouteFlagOneWayBackward | KRouteFlagWrongWay);
    // A point at a junction stands there: on none of its roads where its nearest road point
    // is the junction, the route free to leave (reach) it by any of them; coming from (going
    // to) its road where it lies a few metres along it. Between the road's ends (where roads
    // the table does not hold, a footway across a service road for a car, meet it) the road
    // is split at the junction, since no other way there is open to the profile.
    TPoint p = road.nearest;
    if (const TStanding stands = Standing(point, road); stands.index >= 0)
    {
        const TPoint at = road.geometry[size_t(stands.index)];
        m_junctionSplits.pop_back();
        if (stands.atEnd)
            return AttachAtJunction(point, at, RoadClosed(road), start);
        m_stood = {at, {road.forward, road.backward}};
        if (stands.index == 0 || size_t(stands.index) == road.geometry.size() - 1)
            return AttachAtJunction(point, at, RoadClosed(road), start, &road);
        m_stoodSide = road.segment < size_t(stands.index) ? -1 : 1;
        // The route assembly finds the roads through a point of the road as at any junction:
        // no split record.
        p = at;
    }
    int64_t pieces[2] = {road.forward, road.backward};
    if (pieces[0] == 0 && pieces[1] == 0)
        throw TResult(KErrorCorrupt);
    for (int64_t& id : pieces)
    {
        if (id == 0)
            continue;
        // A road split for the other end already: the piece nearer the point is split again.
        for (size_t level = 0; level <= m_splits.size(); level++)
        {
            const auto found = std::find_if(m_splits.begin(), m_splits.end(),
                                            [&](const TSplit& split) { return split.split == id; });
            if (found == m_splits.end())
                break;
            const double before = Distance2(m_virtualNodes[size_t(-found->before - 1)].geometry, p);
            const double after = Distance2(m_virtualNodes[size_t(-found->after - 1)].geometry, p);
            id = before < after ? found->before : found->after;
        }
        if (!GetNode(id, true))
            throw TResult(KErrorCorrupt);
        const TSplit split = SplitNode(id, p);
        id = start ? split.after : split.before;
    }

    // The access line from the point to the road (start) or back (end); near the road the
    // point's own heading gives the direction.
    std::vector<TPoint> line = start ? std::vector<TPoint>{point.point, p} : std::vector<TPoint>{p, point.point};
    double ax = double(line[1].x) - line[0].x, ay = double(line[1].y) - line[0].y;
    if (std::hypot(double(point.point.x) - p.x, double(point.point.y) - p.y) * m_scale <= 10.0)
    {
        line = {p, p};
        ax = point.heading.x;
        ay = point.heading.y;
    }
    const std::shared_ptr<TNode> access = MakeVirtualNode(0, nullptr, nullptr, &line);

    // Joining a piece turns round when the way of travel onto the road (or off it at the end)
    // and the piece's direction at the point differ by a U-turn's angle, measured as at any
    // junction: the piece's direction over 10 metres from the point, and a heading within 45
    // degrees of the road taken as the road's own direction. A vehicle on a winding road thus
    // turns round at the cost the other routers give it, not at a U-turn's for any heading
    // more than 135 degrees off the piece.
    const double dx = road.direction.x, dy = road.direction.y;
    bool uTurns[2] = {false, false};
    if (ax != 0 || ay != 0)
    {
        double tx = ax, ty = ay;
        if (line[0] == line[1])
            TravelAlongRoad(ax, ay, dx, dy, tx, ty);
        const double a = std::atan2(ty, tx);
        const double reach = 10.0 / m_scale;
        for (int k = 0; k < 2; k++)
        {
            // A start leaves the point along its piece; an end arrives along it, from the
            // other side of the point.
            const double direction = DirectionAlongLine(road.geometry, road.segment, p, (k == 0) == start, reach);
            uTurns[k] = start ? TurnsRound(a, direction) : TurnsRound(direction + M_PI, a);
        }
    }
    // From the road's route flags, whichever the table stores: a road up to tertiary is a
    // major one, as at junctions (TJunction::TurnFlags), so that a table with hub labels (route
    // flags) and one without (road words) join a point alike.
    const uint32_t oneWayBits = roadFlags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
    const bool major = (roadFlags & KRouteFlagRoadTypeMask) <= 8;
    const bool oneWay = oneWayBits != 0;
    const bool openBothWays = oneWayBits != (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
    const bool side = road.left;
    for (int k = 0; k < 2; k++)
    {
        if (pieces[k] == 0)
            continue;
        // Joining the road costs what turning round (against the point's heading) and crossing
        // the traffic of a major road cost; moving off or onto the road at the point is no turn
        // at a junction, and shortest routes count no turn. A point on or beside the road
        // without a heading comes from no side: neither applies.
        uint64_t turn = 0;
        if (uTurns[k])
            turn += uint64_t(std::max(m_compiledProfile.u_turn_cost, 0));
        const bool approached = ax != 0 || ay != 0;
        if (approached && m_drivingSide != 0 && major && ((!oneWay && side) || (!openBothWays && !side)))
            turn += uint64_t(std::max(m_compiledProfile.cross_traffic_turn_cost, 0));
        if (m_compiledProfile.mode == TCompiledProfile::KModeShortest)
            turn = 0;
        const uint32_t cost = SaturatingAdd(turn, 0);
        if (start)
            AddVirtualArc(access->id, pieces[k], cost);
        else
            AddVirtualArc(pieces[k], access->id, cost);
    }
    TSearchRecord& record = m_records[start ? 0 : 1][access->id];
    record.node = access;
    record.cost = 0;
    return access->id;
}

void CTECHRouterForProfile::OpenRestrictedAreas()
{
    if (m_closedJunctionWays.empty())
    {
        OpenRestrictedArea(m_roots[0]);
        OpenRestrictedArea(m_roots[1]);
        return;
    }
    // A piece closed to the vehicle at the junction of a point that joined an open road is
    // joined where the other point's area takes it in: a route that left that point over
    // closed roads arrives here over them (or leaves here over those that lead to it), as at
    // a junction inside the roads. Each area is opened alone to judge the other point's
    // pieces; the two together are the search's.
    OpenRestrictedArea(m_roots[0]);
    std::set<int64_t> startArea;
    std::swap(startArea, m_opened);
    OpenRestrictedArea(m_roots[1]);
    std::vector<TClosedJunctionWay> joined;
    for (const TClosedJunctionWay& way : m_closedJunctionWays)
        if ((way.start ? m_opened : startArea).count(way.piece))
            joined.push_back(way);
    m_closedJunctionWays.clear();
    m_opened.merge(startArea);
    for (const TClosedJunctionWay& way : joined)
    {
        if (way.start)
            AddVirtualArc(way.access, way.piece, way.turn);
        else
            AddVirtualArc(way.piece, way.access, way.turn);
    }
}

void CTECHRouterForProfile::OpenRestrictedArea(int64_t id)
{
    std::vector<int64_t> stack{id};
    while (!stack.empty())
    {
        const int64_t next = stack.back();
        stack.pop_back();
        std::shared_ptr<const TNode> node = GetNode(next, true);
        if (!node || !Restricted(*node))
            continue;
        m_opened.insert(next);
        if (EndLeadsOut(*node))
            continue;
        for (int64_t arcId : node->in_arcs)
            if (auto arc = GetArc(arcId, true))
                stack.push_back(arc->from);
        for (int64_t arcId : node->out_arcs)
            if (auto arc = GetArc(arcId, true))
                stack.push_back(arc->to);
        for (const auto& arc : m_virtualArcs)
            if (arc->from == next || arc->to == next)
                stack.push_back(arc->from == next ? arc->to : arc->from);
    }
}

bool CTECHRouterForProfile::EndLeadsOut(const TNode& node)
{
    // Restricted nodes take no part in shortcuts: their arcs join them to the pieces at their
    // road's ends, so the area passes from piece to piece at junctions, found from the roads.
    const std::vector<TPoint> points = NodeGeometry(node);
    if (points.size() < 2)
        return false;
    for (const TPoint at : {points.front(), points.back()})
    {
        std::vector<TNearestRoad> open;
        ForEachRoadIn(TRect(at.x - 1, at.y - 1, at.x + 1, at.y + 1),
                      [&](const TContour& contour, uint32_t, int64_t forward, int64_t backward) {
                          const TPoint front = contour.XY(0), back = contour.XY(contour.PointCount() - 1);
                          if ((!(front == at) && !(back == at)) || RoadClosed(forward, backward))
                              return;
                          TNearestRoad& road = open.emplace_back();
                          road.geometry = {front, back};
                          road.forward = forward;
                          road.backward = backward;
                      });
        for (const TNearestRoad& road : open)
            if (!OnSmallIsland(road))
                return true;
    }
    return false;
}

// --- Search ---

CTECHRouterForProfile::TSearchRecord* CTECHRouterForProfile::TSearchRecords::Find(int64_t id)
{
    if (m_keys.empty())
        return nullptr;
    const size_t mask = m_keys.size() - 1;
    for (size_t k = Slot(id);; k = (k + 1) & mask)
    {
        if (m_stamps[k] != m_stamp)
            return nullptr;
        if (m_keys[k] == id)
            return &m_values[k];
    }
}

CTECHRouterForProfile::TSearchRecord& CTECHRouterForProfile::TSearchRecords::operator[](int64_t id)
{
    // At most half the slots in use.
    if (2 * (m_count + 1) > m_keys.size())
        Grow();
    const size_t mask = m_keys.size() - 1;
    size_t k = Slot(id);
    for (; m_stamps[k] == m_stamp; k = (k + 1) & mask)
        if (m_keys[k] == id)
            return m_values[k];
    m_stamps[k] = m_stamp;
    m_keys[k] = id;
    m_values[k] = TSearchRecord();
    m_count++;
    return m_values[k];
}

void CTECHRouterForProfile::TSearchRecords::clear()
{
    m_count = 0;
    if (++m_stamp == 0)
    {
        std::fill(m_stamps.begin(), m_stamps.end(), 0u);
        m_stamp = 1;
    }
}

size_t CTECHRouterForProfile::TSearchRecords::Slot(int64_t id) const
{
    const uint64_t h = uint64_t(id) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> 32) & (m_keys.size() - 1);
}

void CTECHRouterForProfile::TSearchRecords::Grow()
{
    std::vector<int64_t> keys(std::max<size_t>(256, 2 * m_keys.size()));
    std::vector<uint32_t> stamps(keys.size(), 0);
    std::vector<TSearchRecord> values(keys.size());
    keys.swap(m_keys);
    stamps.swap(m_stamps);
    values.swap(m_values);
    const uint32_t stamp = m_stamp;
    m_stamp = 1;
    m_count = 0;
    for (size_t k = 0; k < keys.size(); k++)
        if (stamps[k] == stamp)
            (*this)[keys[k]] = std::move(values[k]);
}

bool CTECHRouterForProfile::OpenHead(int d)
{
    auto& open = m_open[d];
    while (!open.empty())
    {
        const auto& [cost, sequence, id] = open.front();
        const TSearchRecord* record = m_records[d].Find(id);
        if (record && !record->settled && record->sequence == sequence)
            return true;
        std::pop_heap(open.begin(), open.end(), std::greater<>());
        open.pop_back();
    }
    return false;
}

void CTECHRouterForProfile::Settle(int d)
{
    auto& open = m_open[d];
    auto& records = m_records[d];
    const int64_t id = std::get<2>(open.front());
    std::pop_heap(open.begin(), open.end(), std::greater<>());
    open.pop_back();
    TSearchRecord* settled = records.Find(id);
    settled->settled = true;
    // The record keeps the node alive (records are not dropped during a search).
    const TNode* const node = settled->node.get();
    const uint32_t base = settled->cost;
    const bool forward = d == 0;
    // A loop leads anywhere new only from a piece of a split node (which has no loop flag):
    // round it from the piece after a start to the piece before an end behind it on the same
    // road. A stored node's loop is its last out arc, not read at all.
    const std::vector<int64_t>& arcs = forward ? node->out_arcs : node->in_arcs;
    const auto last = arcs.end() - (forward && (node->flags & KLoop) && !arcs.empty() ? 1 : 0);
    for (auto next = arcs.begin(); next != last; ++next)
    {
        const int64_t arcId = *next;
        const TArc* arc = ArcEntry(arcId, true).get();
        if (!arc)
            continue;
        const int64_t target = Redirect(forward ? arc->to : arc->from, forward);
        TSearchRecord* found = records.Find(target);
        if (found && found->settled)
            continue;
        if (!found)
        {
            std::shared_ptr<const TNode> next = GetNode(target, true);
            if (!next || Restricted(*next))
                continue;
            found = &records[target];
            found->node = std::move(next);
        }
        TSearchRecord& record = *found;
        const uint32_t cost = SaturatingAdd(base, SaturatingAdd(arc->turn_cost, forward ? record.node->cost : node->cost));
        if (record.parent == 0 || cost < record.cost)
        {
            // The entry before is left in the open set, where it no longer matches.
            record.cost = cost;
            record.parent = arcId;
            record.sequence = m_inserted++;
            open.emplace_back(record.cost, record.sequence, target);
            std::push_heap(open.begin(), open.end(), std::greater<>());
        }
    }
    const TSearchRecord* other = m_records[1 - d].Find(id);
    if (other && other->settled)
    {
        const uint64_t total = uint64_t(base) + other->cost;
        if (total < m_best)
        {
            m_best = total;
            m_meeting = id;
        }
    }
}

bool CTECHRouterForProfile::Search()
{
    m_best = std::numeric_limits<uint64_t>::max();
    m_meeting = 0;
    bool active[2] = {true, true};
    for (;;)
    {
        const bool left[2] = {OpenHead(0), OpenHead(1)};
        if (!left[0] && !left[1])
            break;
        uint64_t minimum[2];
        for (int d = 0; d < 2; d++)
        {
            minimum[d] = active[d] && left[d] ? std::get<0>(m_open[d].front()) : KNoCost;
            if (minimum[d] >= m_best)
                active[d] = false;
        }
        if (!active[0] && !active[1])
            break;
        const int d = minimum[0] < minimum[1] ? 0 : 1;
        if (!left[d])
            break;
        Settle(d);
    }
    return m_meeting != 0;
}

void CTECHRouterForProfile::ExtractPath()
{
    m_path.clear();
    std::vector<int64_t> arcs;
    // Each step goes from a record to the node its parent arc leaves (forward) or enters
    // (backward). In a sound table that is the node settled before it, so a chain has at most
    // as many steps as its direction has records; a table whose arcs name other ends than the
    // nodes that list them could lead off the records or round in a circle.
    for (int d = 0; d < 2; d++)
    {
        auto& records = m_records[d];
        const size_t first = arcs.size();
        size_t steps = 0;
        for (int64_t id = m_meeting;;)
        {
            const TSearchRecord* found = records.Find(id);
            if (!found || ++steps > records.size())
                throw TResult(KErrorCorrupt);
            const int64_t parent = found->parent;
            if (parent == 0)
                break;
            arcs.push_back(parent);
            const TArc* arc = ArcEntry(parent, false).get();
            id = d == 0 ? Redirect(arc->from, false) : Redirect(arc->to, true);
        }
        if (d == 0)
            std::reverse(arcs.begin() + std::ptrdiff_t(first), arcs.end());
    }
    m_expanded.clear();
    m_passed.clear();
    for (int64_t arc : arcs)
        UnpackArc(arc, m_expanded, m_passed);
}

void CTECHRouterForProfile::UnpackArc(int64_t id, std::unordered_set<int64_t>& expanded,
                                      std::unordered_set<int64_t>& passed)
{
    // No shortcut of a cheapest path is expanded twice: a table whose shortcuts contain
    // themselves is corrupt. That bounds the work and the path by the records of the table.
    // A cheapest path may still come back to a node over a loop that costs nothing (pieces
    // of road a few centimetres long, where a profile charges no turn): the two halves of the
    // search, or two shortcuts, tie over it. The loop is cut out, leaving the node once.
    const auto append = [&](int64_t node) {
        if (!passed.insert(node).second)
        {
            size_t i = m_path.size();
            while (i > 0 && m_path[i - 1]->id != node)
                passed.erase(m_path[--i]->id);
            if (i == 0)
                throw TResult(KErrorCorrupt);
            m_path.resize(i);
            return;
        }
        m_path.push_back(GetNode(node, false));
    };
    // Depth first, the first half before the second, without recursion. The search saw the
    // ends of the arc as the pieces of a split node; a node inside a shortcut is passed
    // whole, also where it is the road a route point was split from (a route that comes
    // back along the road of its start after a missed turn).
    std::vector<int64_t>& stack = m_unpackStack;
    stack.assign(1, id);
    const int64_t wholeTo = ArcEntry(id, false)->to;
    while (!stack.empty())
    {
        // Valid until the next arc is read, after its use.
        const TArc* arc = ArcEntry(stack.back(), false).get();
        stack.pop_back();
        if (arc->first != 0)
        {
            if (!expanded.insert(arc->id).second)
                throw TResult(KErrorCorrupt);
            stack.push_back(arc->second);
            stack.push_back(arc->first);
            continue;
        }
        if (m_path.empty())
            append(Redirect(arc->from, false));
        append(stack.empty() && arc->to == wholeTo ? Redirect(arc->to, true) : arc->to);
    }
}

void CTECHRouterForProfile::ResetSearch(const TRoutePoint&, const TRoutePoint&, uint32_t)
{
    for (int d = 0; d < 2; d++)
    {
        m_records[d].clear();
        m_open[d].clear();
        m_roots[d] = 0;
        m_accessFlags[d] = 9;
    }
    m_inserted = 0;
    m_meeting = 0;
    m_best = 0;
    m_path.clear();
    m_virtualArcs.clear();
    m_virtualNodes.clear();
    m_splits.clear();
    m_splitMask = 0;
    m_junctionSplits.clear();
    m_junctionStart = {TPoint(), 0};
    m_opened.clear();
    m_closedJunctionWays.clear();
    m_counters = {0, 0, 0, 0};
    m_lastSearch.reset();
}

int64_t CTECHRouterForProfile::SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags,
                                          uint64_t* cost, std::array<uint8_t, 32>* record)
{
    return SearchJoiningNextRoads([&] { return FindPathJoined(start, end, flags, cost, record); }, m_nextRoads);
}

int64_t CTECHRouterForProfile::FindPathJoined(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags,
                                              uint64_t* cost, std::array<uint8_t, 32>* record)
{
    if (cost)
        *cost = 0;
    if (record)
        record->fill(0);
    if (flags & 0xFF)
        throw TResult(KErrorUnimplemented);
    ResetSearch(start, end, flags);
    m_roots[0] = AttachRoutePoint(start, true);
    const auto startStood = m_stood;
    const int startSide = m_stoodSide;
    m_roots[1] = AttachRoutePoint(end, false);
    const auto none = std::make_pair(int64_t(0), int64_t(0));
    if (startStood.second != none && m_stood.second != none && startStood.first == m_stood.first &&
        (startStood.second != m_stood.second || startSide * m_stoodSide < 0))
    {
        // Both points stand at one junction, each a few metres along another of its roads (or
        // on either side of a junction inside one road): the farther stays on its road, so
        // that the route turns from the one road onto the other there.
        const bool startOnRoad = CMapJunctions::StartStaysOnRoad(start.point, end.point, startStood.first);
        ResetSearch(start, end, flags);
        m_stayOnRoad = startOnRoad;
        m_roots[0] = AttachRoutePoint(start, true);
        m_stayOnRoad = !startOnRoad;
        m_roots[1] = AttachRoutePoint(end, false);
        m_stayOnRoad = false;
    }
    OpenRestrictedAreas();
    for (int d = 0; d < 2; d++)
    {
        TSearchRecord& root = m_records[d][m_roots[d]];
        root.sequence = m_inserted++;
        m_open[d].emplace_back(0, root.sequence, m_roots[d]);
    }
    m_searchSteps = 0;
    if (!Search())
        throw TResult(KErrorRouteStartAndEndNotConnected);
    m_searchSteps = int64_t(m_records[0].size() + m_records[1].size());
    if (cost)
        *cost = m_best;
    ExtractPath();
    m_lastSearch.emplace(start, end, flags);
    if (record)
        for (int i = 0; i < 4; i++)
            for (int b = 0; b < 4; b++)
                (*record)[size_t(16 + 4 * i + b)] = uint8_t(m_counters[size_t(i)] >> (8 * b));
    return m_searchSteps;
}

// --- Routes ---

void CTECHRouterForProfile::AppendSearchedGeometry(MWritableContour&, std::vector<TArcKey>*)
{
    throw TResult(KErrorUnimplemented);
}

void CTECHRouterForProfile::AppendSearchedPath(CRoute& route)
{
    if (m_path.empty())
        return;
    const int32_t section = route.Segments().empty() ? 0 : route.Segments().back()->section + 1;
    const TStandardFilter filter;
    std::vector<TOutlinePoint> previous;
    if (!route.Segments().empty())
        for (const TPoint& point : route.Segments().back()->path.Points())
            previous.push_back(TOutlinePoint(point));
    std::vector<TPoint> geometry;
    std::vector<TOutlinePoint> points;
    // The points of a node in its road object's order; a node split for a route point (and
    // passed whole, as by a route that comes back along the road of its start) with the
    // split points in, as the junctions along the route see its road.
    const std::function<std::vector<TPoint>(int64_t, const TNode&)> pointsOf = [&](int64_t id, const TNode& node)
    {
        const auto split = std::find_if(m_splits.begin(), m_splits.end(), [&](const TSplit& s) { return s.split == id; });
        if (split == m_splits.end())
            return id < 0 ? m_virtualNodes.at(size_t(-id - 1)).geometry : RoadObject(node.road_object).points;
        const bool reversed = node.flags & KReverse;
        std::vector<TPoint> first = pointsOf(reversed ? split->after : split->before, node);
        const std::vector<TPoint> second = pointsOf(reversed ? split->before : split->after, node);
        first.insert(first.end(), second.begin() + (second.empty() ? 0 : 1), second.end());
        return first;
    };
    for (const auto& node : m_path)
    {
        geometry = pointsOf(node->id, *node);
        if (node->flags & KReverse)
            std::reverse(geometry.begin(), geometry.end());
        // A piece whose points all coincide has no length.
        if (std::adjacent_find(geometry.begin(), geometry.end(), std::not_equal_to<TPoint>()) == geometry.end())
            continue;
        // A node along a whole road object is as long as the object, every time.
        const bool whole = node->id > 0 && std::none_of(m_splits.begin(), m_splits.end(),
                                                        [&](const TSplit& s) { return s.split == node->id; });
        double distance = -1;
        double* kept = whole ? &RoadObject(node->road_object).lengths[(node->flags & KReverse) ? 1 : 0] : nullptr;
        if (kept && *kept >= 0)
            distance = *kept;
        else
        {
            distance = RoundedGeodesicLength(m_database, geometry);
            if (kept)
                *kept = distance;
        }
        points.assign(geometry.begin(), geometry.end());
        const TContour arcPoints(points.data(), points.size(), false);
        const TContour previousPoints(previous.data(), previous.size(), false);
        TTurn turn;
        TJunction junction;
        // The road is the junction cells' own, described once per cell (its route flags are
        // the filter's, read with the cell).
        const CJunctionCells::TRoad* road = nullptr;
        AnalyseJunctionCellRoad(turn, junction, filter, geometry.front(),
                                previous.empty() ? nullptr : &previousPoints, arcPoints, &road, &m_junctionSplits);
        CString name, ref;
        uint32_t roadWord = 1024;
        double speedLimit = 0;
        uint32_t flags = 9;
        if (road)
        {
            const CJunctionCells::TRoad::TDescription& described = road->Describe(m_language);
            name = described.name;
            ref = described.ref;
            roadWord = road->object->IntegerAttribute();
            speedLimit = described.speed_limit;
            if (road->routable)
                flags = road->flags;
        }
        // The line from a point off the road to it runs at the speed of the road it joins.
        else if (node->id == m_roots[0] || node->id == m_roots[1])
            flags = m_accessFlags[node->id == m_roots[0] ? 0 : 1];
        // Gradient classes of the stored road, when the table keeps them.
        if (node->id > 0)
        {
            const int32_t gradient = RoadObject(node->road_object).gradient;
            if (gradient >= 0)
                flags = m_table.Version() >= 3 ? flags | uint32_t(gradient) : (flags & ~0xE0u) | uint32_t(gradient);
        }
        double time = 0;
        const TRoadTypeCost& entry = m_compiledProfile.Entry(flags);
        if (distance > 0)
        {
            double speed = entry.speed;
            const uint32_t limit = (flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift;
            if (speed <= 0)
                time = 2147483647.0;
            else
            {
                if (limit != 0 && limit < speed)
                    speed = limit;
                time = distance / (speed / 3.6);
            }
        }
        const bool restricted =
            entry.cost == -1 || (entry.access_mask & m_compiledProfile.vehicle.access_flags & flags) != 0;
        AddSegment(route, junction, turn.junction_name, turn.junction_ref, arcPoints, name, ref, roadWord,
                   speedLimit, distance, time, section, restricted);
        previous.swap(points);
    }
    EndLeg(route, section);
}

} // namespace Galdrimon::Router
