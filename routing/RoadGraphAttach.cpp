// Attaching route points to the road graph, and the cost of travelling arcs.
#include "routing/RoadGraph.h"

#include "base/Result.h"
#include "geometry/Geodesy.h"
#include "geometry/Path.h"
#include "geometry/Segment.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "routing/CompiledProfile.h"
#include "routing/Junction.h"
#include "routing/RoadJoining.h"
#include "routing/RoadObjects.h"
#include "routing/RoundedLength.h"
#include "routing/RoutingMap.h"
#include "routing/VehicleType.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Galdrimon
{

namespace
{

// Compared after masking: a result equal to one flag means a one-way road, while neither bit or
// both bits set counts as usable both ways.
constexpr uint32_t KOneWayBits = KRouteFlagOneWayForward | KRouteFlagOneWayBackward;
// Bits cleared from a road's flags for a connector, which may be used both ways.
constexpr uint32_t KConnectorMask = 0xFFEFFCFF;

TPointFP ToFP(const TPoint& p)
{
    return TPointFP(p.x, p.y);
}

// Edges belong to the rectangles, so two that merely touch still meet.
bool Meets(const TRect& a, const TRect& b)
{
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// Points [first, first + count) of a contour.
TContour Part(const TContour& contour, size_t first, size_t count)
{
    // Keeps the point type of the source contour, which holds either outline points or plain ones.
    if (contour.OutlinePoints())
        return TContour(contour.OutlinePoints() + first, count, false);
    return TContour(contour.Points() + first, count, false);
}

} // namespace

// Returns the contour of the whole object, so the arc's own stretch must still be picked out with
// first_point and point_count. An object loaded from the database is owned by holder, which the
// caller must keep as long as it uses the contour. A temporary object belongs to its record in
// m_temporary and leaves holder untouched. Without a database, an object or a contour the result
// is empty.
TContour CRoadGraph::ArcContour(const TRoadArc& arc, std::unique_ptr<CMapObject>& holder) const
{
    if (arc.temporary_object)
        return arc.temporary_object->ContourAt(0);
    holder = arc.database ? arc.database->LoadObject(arc.object_id) : nullptr;
    if (!holder || holder->ContourCount() == 0)
        return TContour();
    return holder->ContourAt(0);
}

// The range must lie within the contour; a count of 2 measures a single segment. The first
// database serves for the conversion whichever one the road came from.
double CRoadGraph::LengthInMetres(const TContour& contour, size_t first, size_t count) const
{
    std::vector<TPoint> points;
    points.reserve(count);
    for (size_t k = first; k < first + count; k++)
        points.push_back(contour.XY(k));
    return RoundedGeodesicLength(*m_databases.front(), points);
}

void CRoadGraph::BeginTemporary()
{
    // The counts mark the border between built and temporary entries: an index at or above them is
    // temporary. They are taken only while nothing temporary exists, so the second call, made from
    // SplitArcAtPoint during an Attach, cannot count another point's pieces as built.
    if (m_temporary.empty() && m_savedArcLists.empty())
    {
        m_builtNodeCount = m_nodes.size();
        m_builtArcCount = m_arcs.size();
        // Room for the attachments of a search, so that attaching does not move the graph.
        m_nodes.reserve(m_builtNodeCount + 8);
        // One attachment adds at most two nodes (a split and a connector's far end) and three arcs
        // (two pieces and a connector). Eight nodes therefore last for four attachments and
        // sixteen arcs for five.
        m_arcs.reserve(m_builtArcCount + 16);
    }
}

// Must run before a node's arc list is changed, since RemoveTemporaryObjects puts back what is
// stored here. Temporary nodes are skipped because they are dropped whole.
void CRoadGraph::SaveArcList(uint32_t node)
{
    if (node >= m_builtNodeCount)
        return;
    // The first copy is the built state. A later one would already hold temporary arcs, and
    // restoring it would leave indices to arcs that are gone.
    for (const auto& saved : m_savedArcLists)
        if (saved.first == node)
            return;
    m_savedArcLists.emplace_back(node, m_nodes[node].arcs);
}

// Builds a new list without the arc, keeping the order of the rest. Every occurrence goes, so one
// call is enough for a loop listed twice at its node.
void CRoadGraph::RemoveFromArcList(uint32_t node, uint32_t arc)
{
    SaveArcList(node);
    TRoadNodeArcs kept;
    const TRoadNodeArcs& arcs = m_nodes[node].arcs;
    for (size_t i = 0; i < arcs.Size(); i++)
        if (arcs[i] != arc)
            kept.Add(arcs[i]);
    m_nodes[node].arcs = std::move(kept);
}

// The new node has no arcs yet; the caller links them. Appending may move m_nodes, so hold node
// indices across this call, not references.
uint32_t CRoadGraph::AddTemporaryNode(const TPoint& point)
{
    TRoadNode node;
    node.x = point.x;
    node.y = point.y;
    const TPoint2<double> degrees = m_databases.front()->MapPointToDegrees(point);
    node.longitude = float(degrees.x);
    node.latitude = float(degrees.y);
    m_nodes.push_back(std::move(node));
    return uint32_t(m_nodes.size() - 1);
}

// Spreads outwards from both ends of the arc and gives up as soon as enough nodes are reached,
// which bounds the work on a large network. A lone road with no other arcs at its ends stops at
// its own two nodes and counts as an island.
bool CRoadGraph::OnSmallIsland(uint32_t arc, const TCompiledProfile& compiledProfile) const
{
    // The nodes reached from the arc's over roads the vehicle may use, either way.
    constexpr size_t KIslandNodes = KSmallIslandNodes;
    std::vector<uint32_t> reached{m_arcs[arc].start_node, m_arcs[arc].end_node};
    // The list is both the queue and the record of visited nodes. It grows inside the loop, hence
    // the index instead of an iterator.
    for (size_t i = 0; i < reached.size(); i++)
    {
        const TRoadNodeArcs& arcs = m_nodes[reached[i]].arcs;
        for (size_t k = 0; k < arcs.Size(); k++)
        {
            const TRoadArc& a = m_arcs[arcs[k]];
            // For a loop this is the same node again, which the search below finds and skips.
            const uint32_t other = a.start_node == reached[i] ? a.end_node : a.start_node;
            if (std::find(reached.begin(), reached.end(), other) != reached.end())
                continue;
            // Usable one way or the other: the way back is costed only when the way there is closed.
            uint32_t there = 0, back = 0;
            AddArcCost(there, compiledProfile, arcs[k], reached[i], false);
            if (there == KImpassable)
                AddArcCost(back, compiledProfile, arcs[k], other, false);
            if (there == KImpassable && back == KImpassable)
                continue;
            reached.push_back(other);
            if (reached.size() >= KIslandNodes)
                return false;
        }
    }
    return true;
}

// Candidates share one numbering: indices below roads.size() are map roads, and those from there
// on are records of m_temporary. The winner is turned into an arc by ArcOfRoad, which throws when
// there is none. On return, segment is the index of the later end point of the nearest segment,
// counted in the contour that ArcContour gives for the arc.
uint32_t CRoadGraph::FindNearestArc(const TWaypointLocation& point, const TCompiledProfile& compiledProfile,
                                    bool isStart, bool useAddress, size_t& segment)
{
    // The roads near the point, closed ones included, are read and scored once for both
    // searches below, and the street at the point is looked up once at most.
    TWaypointLocation location = point;
    location.match.Normalize();
    // Metres to map units: 100 m at 0.5 m per unit is 200 units. Rounding the corners outwards
    // keeps the square from being smaller than the reach.
    const double reach = location.match.max_road_distance / m_metresPerUnit;
    const TRect square(int32_t(std::floor(point.point.x - reach)), int32_t(std::floor(point.point.y - reach)),
                       int32_t(std::ceil(point.point.x + reach)), int32_t(std::ceil(point.point.y + reach)));

    std::vector<TRoadObject> read;
    std::vector<const TRoadObject*> roads;
    if (!m_roadIndex.Find(m_databases, *m_filter, compiledProfile, square, roads))
    {
        size_t pointCount = 0;
        FindRoadObjectsInRect(m_databases, *m_filter, read, square, pointCount, &compiledProfile, false, true);
        // The pointers are taken only once read is complete, because a growing vector would move
        // the objects they point to.
        for (const TRoadObject& road : read)
            roads.push_back(&road);
    }

    // Each candidate's scores under every outcome of the street-name comparison: the
    // address lookup is made only when the choice depends on it.
    std::vector<TRoadCandidate> candidates(roads.size() + m_temporary.size());
    for (size_t i = 0; i < roads.size(); i++)
    {
        const CMapObject& object = *roads[i]->object;
        const TTemporaryRecord* split = nullptr;
        // Looks for a record that split a built arc of this very road. The database is compared
        // too, as the object id alone does not tell roads of different databases apart.
        for (const TTemporaryRecord& record : m_temporary)
            if (record.split_arc != KNoRoadGraphIndex && m_arcs[record.split_arc].temporary_object == nullptr &&
                m_arcs[record.split_arc].object_id == object.Id() &&
                m_arcs[record.split_arc].database == roads[i]->database)
            {
                split = &record;
                break;
            }
        if (split)
        {
            // Only the parts outside the split arc: its own stretch is covered by the record.
            const TRoadArc& arc = m_arcs[split->split_arc];
            const TContour contour = object.ContourAt(0);
            // With first_point 3 and point_count 4 the arc ends at point 6. In a contour of 10
            // points the parts scored are 0 to 3 and 6 to 9; they share their end points with the
            // arc but none of its segments. An arc spanning the whole road leaves this candidate
            // unscored.
            const size_t last = arc.first_point + arc.point_count - 1;
            if (arc.first_point >= 1)
                ScoreNearestRoad(location, Part(contour, 0, arc.first_point + 1), &object, m_metresPerUnit,
                                 candidates[i]);
            if (last + 1 < contour.PointCount())
                ScoreNearestRoad(location, Part(contour, last, contour.PointCount() - last), &object,
                                 m_metresPerUnit, candidates[i]);
        }
        else
            ScoreNearestRoad(location, object, &object, m_metresPerUnit, candidates[i]);
    }
    for (size_t r = 0; r < m_temporary.size(); r++)
    {
        const CMapObject& object = *m_temporary[r].object;
        // A point joins a road, not another point's line to its road (a connector).
        if (!Meets(object.Bounds(), square) || m_temporary[r].split_arc == KNoRoadGraphIndex)
            continue;
        ScoreNearestRoad(location, object, &object, m_metresPerUnit, candidates[roads.size() + r]);
    }
    CStreetAtPoint street(useAddress ? m_map : nullptr, point.point);

    // The routers' one joining rule (RoadJoining.h). A road whose arc cannot be found counts
    // as an island, so that another is tried.
    const auto onSmallIsland = [&](size_t i)
    {
        // The island test resolves an arc for roads that may not win, so it must not write to the
        // caller's segment.
        size_t unused = 0;
        return OnSmallIslandOrUnjoinable(
            [&] { return OnSmallIsland(ArcOfRoad(point, isStart, roads, i, unused), compiledProfile); }, isStart);
    };
    // A road another point split is closed as the road it was split from: its pieces stand
    // for it where it lies near the point.
    std::vector<uint8_t> piecesClosed(m_temporary.size(), 0);
    for (size_t r = 0; r < m_temporary.size(); r++)
    {
        if (m_temporary[r].split_arc == KNoRoadGraphIndex)
            continue;
        // Leads from a piece, perhaps of a piece, to the map arc it came from. Pieces of a
        // connector have none and are never marked closed here.
        const uint32_t built = BuiltArc(m_temporary[r].split_arc);
        if (built == KNoRoadGraphIndex)
            continue;
        for (const TRoadObject* road : roads)
            if (road->restricted && road->object->Id() == m_arcs[built].object_id &&
                road->database == m_arcs[built].database)
                piecesClosed[r] = 1;
    }
    const auto closed = [&](size_t i)
    { return i < roads.size() ? roads[i]->restricted : piecesClosed[i - roads.size()] != 0; };
    const auto nearest = [&](bool allowClosed, const std::vector<size_t>& excluded)
    {
        // The pieces have no entry in roads, so ChooseNearestRoad cannot read a restricted mark
        // for them. When closed roads are not allowed, closed pieces are therefore added to the
        // excluded indices.
        if (allowClosed || std::find(piecesClosed.begin(), piecesClosed.end(), 1) == piecesClosed.end())
            return ChooseNearestRoad(roads, candidates, allowClosed, &street, excluded);
        std::vector<size_t> open = excluded;
        for (size_t r = 0; r < piecesClosed.size(); r++)
            if (piecesClosed[r])
                open.push_back(roads.size() + r);
        return ChooseNearestRoad(roads, candidates, false, &street, open);
    };
    const size_t winner = JoinedRoad(nearest, [&](size_t i) { return candidates[i].none; }, closed, onSmallIsland,
                                     &m_nextRoads, isStart, candidates.size());
    // Attach reads this to note the node in m_closedJoins. SIZE_MAX is ruled out first because
    // closed would index with it.
    m_lastJoinClosed = winner != SIZE_MAX && closed(winner);
    return ArcOfRoad(point, isStart, roads, winner, segment);
}

// Works in two steps: find the contour segment nearest the point, then the arc whose point range
// covers that segment. If another route point has split that arc, the search goes on among its
// pieces.
uint32_t CRoadGraph::ArcOfRoad(const TWaypointLocation& point, bool isStart, const std::vector<const TRoadObject*>& roads,
                               size_t winner, size_t& segment)
{
    const TResult notFound(isStart ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute);
    if (winner == SIZE_MAX)
        throw notFound;

    const bool temporary = winner >= roads.size();
    const CMapObject* object = temporary ? m_temporary[winner - roads.size()].object.get() : nullptr;
    std::unique_ptr<CMapObject> loaded;
    if (!temporary)
    {
        // Loaded again so that segment numbers agree with ArcContour, which loads the object in
        // the same way. The object from the search stands in if loading fails.
        loaded = roads[winner]->database->LoadObject(roads[winner]->object->Id());
        object = loaded ? loaded.get() : roads[winner]->object.get();
    }
    const TContour contour = object->ContourAt(0);
    if (contour.PointCount() < 2)
        throw notFound;
    double nearest = DBL_MAX;
    size_t j = 1;
    const TPointFP p = ToFP(point.point);
    for (size_t k = 1; k < contour.PointCount(); k++)
    {
        // Segment k joins points k - 1 and k. On a tie the first is kept: if the point is nearest
        // to vertex 4, which ends segment 4 and begins segment 5, segment 4 is taken.
        const double d = SquaredDistanceToSegment(ToFP(contour.XY(k - 1)), ToFP(contour.XY(k)), p);
        if (d < nearest)
        {
            nearest = d;
            j = k;
        }
    }
    segment = j;

    // An arc with first_point 3 and point_count 4 covers segments 4, 5 and 6. The next arc starts
    // at point 6 and covers segment 7 on, so a shared junction point does not make both match.
    const auto covers = [&](const TRoadArc& arc)
    { return arc.point_count >= 2 && arc.first_point < j && arc.first_point + arc.point_count - 1 >= j; };
    // A split arc keeps its place in m_arcs although no node lists it any more, so it can still be
    // found by the searches below and must be recognised.
    const auto isSplit = [&](uint32_t a)
    {
        for (const TTemporaryRecord& record : m_temporary)
            if (record.split_arc == a)
                return true;
        return false;
    };
    // A split arc: the nearest of its replacements, however often they were split.
    const auto unsplit = [&](uint32_t index)
    {
        // Pieces are appended after the arc they replace, so index rises with each round and the
        // loop ends. Both pieces lie on the record's contour, and segment is renumbered to that
        // contour as the nearer piece is chosen.
        while (isSplit(index))
            for (const TTemporaryRecord& record : m_temporary)
                if (record.split_arc == index)
                {
                    const TContour own = record.object->ContourAt(0);
                    double d = DBL_MAX;
                    for (uint32_t half : {record.first_arc, record.second_arc})
                    {
                        const TRoadArc& h = m_arcs[half];
                        for (size_t k = h.first_point + 1; k < h.first_point + h.point_count; k++)
                        {
                            const double dk = SquaredDistanceToSegment(ToFP(own.XY(k - 1)), ToFP(own.XY(k)), p);
                            if (dk < d)
                            {
                                d = dk;
                                index = half;
                                segment = k;
                            }
                        }
                    }
                    break;
                }
        return index;
    };
    if (temporary)
    {
        // The pieces of a road another point split may have been split again by a third.
        for (size_t a = m_builtArcCount; a < m_arcs.size(); a++)
            if (m_arcs[a].temporary_object == object && covers(m_arcs[a]))
                return unsplit(uint32_t(a));
        throw notFound;
    }
    const uint64_t id = roads[winner]->object->Id();
    CMapDataBase* database = roads[winner]->database;
    // Only built arcs are ordered by object_id. Temporary pieces are appended with the id of their
    // road and would break the binary search. While nothing is temporary the stored count may be
    // out of date, so the full size is used.
    const size_t builtArcs = m_temporary.empty() && m_savedArcLists.empty() ? m_arcs.size() : m_builtArcCount;
    auto first = std::lower_bound(m_arcs.begin(), m_arcs.begin() + builtArcs, id,
                                  [](const TRoadArc& arc, uint64_t value) { return arc.object_id < value; });
    // One object may be cut into several arcs, and an id may occur in more than one database, so
    // the whole run of equal ids is tried.
    for (auto arc = first; arc != m_arcs.begin() + builtArcs && arc->object_id == id; ++arc)
        if (arc->database == database && covers(*arc))
            return unsplit(uint32_t(arc - m_arcs.begin()));
    throw notFound;
}

// With extended types, flags is an index into the type list, not a set of bits, and so is the
// result. The profile must then hold the same list as the graph, or the index would mean nothing
// to it.
uint32_t CRoadGraph::ConnectorType(uint32_t flags, TCompiledProfile& compiledProfile)
{
    if (!m_usesExtendedTypes)
        return flags & KConnectorMask;
    // The arc's type made usable both ways: a type that is its own reverse.
    const std::vector<Router::TExtendedRoadType>& types = *m_extendedRoadTypes;
    if (flags >= types.size())
        return flags;
    Router::TExtendedRoadType wanted = types[flags];
    wanted.flags &= KConnectorMask;
    const Router::TExtendedRoadTypeOrder less;
    // Two types are equal when neither orders before the other. The type must also be its own
    // reverse, so that travel either way over the connector is costed alike.
    for (size_t k = 0; k < types.size(); k++)
        if (!less(types[k], wanted) && !less(wanted, types[k]) && types[k].reverse_index == k)
        {
            if (compiledProfile.extended_road_types != m_extendedRoadTypes)
                compiledProfile.SetExtendedRoadTypes(m_extendedRoadTypes);
            return uint32_t(k);
        }
    // The list is copied and replaced, not changed in place, so other holders of the shared list
    // are unaffected. With 40 types the new one gets index 40 and names itself as its reverse.
    // After the replacement the reference types may no longer be valid, so the result comes from
    // wanted.
    auto extended = std::make_shared<std::vector<Router::TExtendedRoadType>>(types);
    wanted.reverse_index = uint32_t(extended->size());
    extended->push_back(wanted);
    m_extendedRoadTypes = extended;
    compiledProfile.SetExtendedRoadTypes(m_extendedRoadTypes);
    return wanted.reverse_index;
}

// Returns the node where the route point stands: an end of the nearest arc, a new node splitting
// that arc, or the far end of a connector leading to it. What it adds stays in the graph until
// RemoveTemporaryObjects. headingConnectorMade is only ever set to true here, so the caller must
// clear it beforehand. The profile may be given a new type list by ConnectorType.
uint32_t CRoadGraph::Attach(const TWaypointLocation& point, TCompiledProfile& compiledProfile, bool nodeOnly,
                            bool isStart, bool& headingConnectorMade, uint32_t* pointArc, bool standAtJunction)
{
    BeginTemporary();
    if (pointArc)
        *pointArc = KNoRoadGraphIndex;
    size_t j = 0;
    const uint32_t arcIndex = FindNearestArc(point, compiledProfile, isStart, true, j);
    // A copy, because splitting the arc or adding a connector appends to m_arcs and may move it.
    const TRoadArc arc = m_arcs[arcIndex];
    const TPointFP p = ToFP(point.point);
    const auto metresTo = [&](uint32_t node)
    { return std::hypot(m_nodes[node].x - p.x, m_nodes[node].y - p.y) * m_metresPerUnit; };
    const bool hasHeading = point.heading.x != 0 || point.heading.y != 0;
    std::unique_ptr<CMapObject> holder;
    const TContour contour = ArcContour(arc, holder);
    TPoint nearest(point.point);
    TPointFP s0, s1;
    const bool onSegment = j >= 1 && j < contour.PointCount();
    if (onSegment)
    {
        s0 = ToFP(contour.XY(j - 1));
        s1 = ToFP(contour.XY(j));
        TPointFP nearestFP;
        SquaredDistanceToSegment(s0, s1, p, &nearestFP);
        // Rounded to whole map units, so the result can be compared exactly with the nodes'
        // coordinates further down.
        nearest = TPoint(int32_t(std::lround(nearestFP.x)), int32_t(std::lround(nearestFP.y)));
    }
    // Near the point, a junction of the map, not the split point of another route point on
    // the same road (a point a metre from the other stands on the road between them) nor a
    // dead end (a point near it stays on its road, unless its nearest point of the arc is the
    // dead end itself).
    std::vector<size_t> junctionEnds{0, 1};
    // 0 stands for the arc's start node and 1 for its end node. An empty list gives both ends an
    // endless distance below, so the point is not drawn to a junction a few metres away.
    if (!nodeOnly && !standAtJunction)
        junctionEnds.clear();
    else if (!nodeOnly && !hasHeading)
        junctionEnds = m_mapJunctions.JunctionsNear(
            m_databases, point.point,
            {TPoint(m_nodes[arc.start_node].x, m_nodes[arc.start_node].y),
             TPoint(m_nodes[arc.end_node].x, m_nodes[arc.end_node].y)},
            m_metresPerUnit, onSegment ? std::optional<TPoint>(nearest) : std::nullopt);
    // DBL_MAX keeps an end out of the 5 metre test when it is temporary or not in junctionEnds.
    const auto junctionMetres = [&](uint32_t node, size_t end)
    {
        return node < m_builtNodeCount && std::ranges::find(junctionEnds, end) != junctionEnds.end() ? metresTo(node)
                                                                                                     : DBL_MAX;
    };
    const double ds = nodeOnly ? metresTo(arc.start_node) : junctionMetres(arc.start_node, 0);
    const double de = nodeOnly ? metresTo(arc.end_node) : junctionMetres(arc.end_node, 1);
    uint32_t candidate = ds < de ? arc.start_node : arc.end_node;

    const auto at = [&](uint32_t node) { return m_nodes[node].x == nearest.x && m_nodes[node].y == nearest.y; };
    // With no heading, a point 4 m from the start junction and 30 m from the end one takes the
    // start node, and no arc is split. With nodeOnly the nearer end is taken at whatever distance.
    if (nodeOnly || ((ds <= 5 || de <= 5) && !hasHeading))
    {
        // A point beside the arc near its node is on the arc: the way into or out of the node
        // is that arc. A point at the node itself may come from or go to any of its ways.
        if (pointArc && !at(candidate))
            *pointArc = arcIndex;
        if (m_lastJoinClosed)
            m_closedJoins.push_back(candidate);
        return candidate;
    }
    // Also catches a contour that could not be loaded; s0 and s1 were not set in that case.
    if (j == 0 || j >= contour.PointCount())
        throw TResult(isStart ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute);
    const double u = std::hypot(nearest.x - p.x, nearest.y - p.y) * m_metresPerUnit;
    // A point falling exactly on an end reuses that node, even one made by another point's split.
    // Splitting there would give a piece without length.
    if (at(arc.start_node))
        candidate = arc.start_node;
    else if (at(arc.end_node))
        candidate = arc.end_node;
    else
        candidate = SplitArcAtPoint(arcIndex, nearest, compiledProfile);

    uint32_t flags = arc.flags;
    // With extended types the arc holds a type index; the one-way bits are in the type it refers
    // to.
    if (m_usesExtendedTypes && m_extendedRoadTypes && flags < m_extendedRoadTypes->size())
        flags = (*m_extendedRoadTypes)[flags].flags;
    const uint32_t oneWay = flags & KOneWayBits;
    // Only for a start with a heading within 10 m of a road usable both ways.
    const bool headingConnector =
        oneWay != KRouteFlagOneWayForward && oneWay != KRouteFlagOneWayBackward && isStart && u <= 10 && hasHeading;
    if (m_lastJoinClosed)
        m_closedJoins.push_back(candidate);
    // Up to and including 10 m the point stands on the road itself. Farther away it gets a
    // connector from its own position.
    if (u <= 10 && !headingConnector)
        return candidate;

    TPoint farEnd = point.point;
    if (headingConnector)
    {
        // One metre back from the road against the direction of travel, so that the search
        // leaves along the heading.
        double dx = 0, dy = 0;
        TravelAlongRoad(point.heading.x, point.heading.y, s1.x - s0.x, s1.y - s0.y, dx, dy);
        // Dividing by the length leaves only the direction. At 0.1 m per unit back is 10 units, so
        // travel along +x from x = 500 puts the far end at x = 490.
        const double l = std::hypot(dx, dy);
        const double back = 1.0 / m_metresPerUnit;
        farEnd =
            TPoint(int32_t(std::lround(nearest.x - dx / l * back)), int32_t(std::lround(nearest.y - dy / l * back)));
        headingConnectorMade = true;
    }

    // split_arc is left unset, which is how IsConnector, BuiltArc and FindNearestArc tell a
    // connector from a split. second_arc stays unset too, as there is one arc.
    TTemporaryRecord record;
    record.node = AddTemporaryNode(farEnd);
    auto object = std::make_unique<CBasicMapObject>(TLayerName(), KMapObjectLine, nullptr);
    CContour& line = object->Contours().emplace_back();
    // The points run from the far end to the road, matching start_node and end_node below.
    line.AppendPoint(TOutlinePoint(farEnd));
    line.AppendPoint(TOutlinePoint(nearest));
    TRoadArc connector;
    connector.start_node = record.node;
    connector.end_node = candidate;
    connector.database = arc.database;
    connector.first_point = 0;
    connector.point_count = 2;
    connector.flags = ConnectorType(arc.flags, compiledProfile);
    // Moving the unique_ptr into the record later does not move the object, so this pointer holds
    // for as long as the record does.
    connector.temporary_object = object.get();
    const TContour own = object->ContourAt(0);
    connector.length = uint32_t(std::lround(LengthInMetres(own, 0, 2)));
    ArcHeadings(own, 0, 2, m_headingThreshold, false, connector.start_heading, connector.end_heading);
    record.object = std::move(object);
    record.first_arc = uint32_t(m_arcs.size());
    m_arcs.push_back(connector);
    // Must come before the connector is added to the node's list, or the connector would survive
    // the restoring.
    SaveArcList(candidate);
    m_nodes[record.node].arcs.Add(record.first_arc);
    m_nodes[candidate].arcs.Add(record.first_arc);
    // RemoveTemporaryObjects is given no profile, so the record keeps the info whose entries for
    // this arc have to be deleted.
    record.dynamic_routing_info = compiledProfile.dynamic_routing_info;
    m_temporary.push_back(std::move(record));
    return m_temporary.back().node;
}

// Replaces an arc by two pieces meeting at a new node on it and returns that node. The arc itself
// stays in m_arcs at its index, since pieces are traced back through it, but its nodes no longer
// list it. The argument and object checks throw before a node, an arc or a list is changed.
uint32_t CRoadGraph::SplitArcAtPoint(uint32_t arcIndex, const TPoint& point, const TCompiledProfile& compiledProfile)
{
    if (arcIndex >= m_arcs.size() || m_arcs[arcIndex].point_count < 2)
        throw TResult(KErrorInvalidArgument);
    BeginTemporary();
    const TRoadArc arc = m_arcs[arcIndex];
    std::unique_ptr<CMapObject> source;
    TResult copied;
    if (arc.temporary_object)
        source = arc.temporary_object->Copy(copied);
    else if (arc.database)
    {
        std::unique_ptr<CMapObject> loaded = arc.database->LoadObject(arc.object_id);
        if (loaded)
            source = loaded->Copy(copied);
    }
    // Either the object could not be had or Copy reported an error through copied.
    if (!source || source->ContourCount() == 0 || copied)
        throw TResult(KErrorInvalidArgument);
    const TContour contour = source->ContourAt(0);
    if (arc.first_point + arc.point_count > contour.PointCount())
        throw TResult(KErrorInvalidArgument);

    // The arc's points from its start node on.
    std::vector<TOutlinePoint> points;
    for (size_t k = 0; k < arc.point_count; k++)
        points.push_back(contour.PointAt(arc.first_point + k));
    const TRoadNode& startNode = m_nodes[arc.start_node];
    // The contour may run against the arc. Turning the points round here lets the first piece
    // begin at the start node in both cases.
    const bool reversed = points.front().x != startNode.x || points.front().y != startNode.y;
    if (reversed)
        std::reverse(points.begin(), points.end());
    const TPointFP p = ToFP(point);
    size_t a = 0;
    double best = DBL_MAX;
    for (size_t k = 0; k + 1 < points.size(); k++)
    {
        const double d = SquaredDistanceToSegment(ToFP(points[k]), ToFP(points[k + 1]), p);
        if (d < best)
        {
            best = d;
            a = k;
        }
    }
    const TOutlinePoint split(point);
    // Stored before the insertion below, after which points[a + 1] would be the split point
    // itself.
    m_splitPoints.push_back({points[a], split, points[a + 1]});
    points.insert(points.begin() + a + 1, split);

    // source is a copy, so the map's object is not altered. From here on it holds just the arc's
    // stretch with the split point added, and the pieces count their points from 0.
    TWritableContour writable = source->WritableContour(0);
    writable.Resize(points.size());
    for (size_t k = 0; k < points.size(); k++)
        writable.SetPoint(k, points[k]);

    TTemporaryRecord record;
    record.split_arc = arcIndex;
    record.node = AddTemporaryNode(point);
    const TContour own = source->ContourAt(0);
    // Each piece begins as a copy of the arc and so inherits its flags, database and object id.
    // That is what lets restrictions and closures of the road be looked up for a piece.
    const auto make = [&](uint32_t from, uint32_t to, size_t first, size_t count)
    {
        TRoadArc half = arc;
        half.start_node = from;
        half.end_node = to;
        half.first_point = uint32_t(first);
        half.point_count = uint32_t(count);
        half.temporary_object = source.get();
        half.length = uint32_t(std::lround(std::min(LengthInMetres(own, first, count), 4294967295.0)));
        ArcHeadings(own, first, count, m_headingThreshold, false, half.start_heading, half.end_heading);
        m_arcs.push_back(half);
        return uint32_t(m_arcs.size() - 1);
    };
    // Travel from the start node runs along the new contour, which starts there.
    record.first_arc = make(arc.start_node, record.node, 0, a + 2);
    // With 5 points and a = 2 the split goes in at index 3, making 6. The first piece has points 0
    // to 3 (count 4), the second 3 to 5 (count 6 - 2 - 1 = 3); both contain the split point.
    record.second_arc = make(record.node, arc.end_node, a + 1, points.size() - a - 1);
    // At the arc's own nodes the pieces leave as the arc does: a piece of a few centimetres
    // has no direction of its own, and the turns at the junctions go by the road's.
    m_arcs[record.first_arc].start_heading = arc.start_heading;
    m_arcs[record.second_arc].end_heading = arc.end_heading;
    // Both lists are saved before the pieces are added, so that the stored copies still name the
    // whole arc.
    SaveArcList(arc.start_node);
    SaveArcList(arc.end_node);
    m_nodes[arc.start_node].arcs.Add(record.first_arc);
    m_nodes[record.node].arcs.Add(record.first_arc);
    m_nodes[record.node].arcs.Add(record.second_arc);
    m_nodes[arc.end_node].arcs.Add(record.second_arc);
    // Entries for the arc are kept per direction. Both pieces take them over, otherwise what
    // applied to the road would be lost where it is split.
    if (const auto& info = compiledProfile.dynamic_routing_info)
        for (bool forward : {true, false})
        {
            info->CopyEntries({arcIndex, forward}, {record.first_arc, forward});
            info->CopyEntries({arcIndex, forward}, {record.second_arc, forward});
        }
    record.dynamic_routing_info = compiledProfile.dynamic_routing_info;
    record.object = std::move(source);
    // From here on a search can travel the stretch only through the pieces. Left in the lists, the
    // whole arc would offer a way past the new node.
    RemoveFromArcList(arc.start_node, arcIndex);
    // For a loop the first call has already removed both listings.
    if (arc.end_node != arc.start_node)
        RemoveFromArcList(arc.end_node, arcIndex);
    m_temporary.push_back(std::move(record));
    // record has been moved from, so the node is read from the stored one.
    return m_temporary.back().node;
}

// A piece is judged by the arc it was cut from. If connector 120 was split into 125 and 126,
// asking about 126 leads to 120, which a record without split_arc names as its first arc. A piece
// of a map road leads back to a built arc and gives false.
bool CRoadGraph::IsConnector(uint32_t arc) const
{
    for (const TTemporaryRecord& record : m_temporary)
    {
        if (record.split_arc == KNoRoadGraphIndex && record.first_arc == arc)
            return true;
        // A part of a connector split where another route point joined it.
        if (record.split_arc != KNoRoadGraphIndex && (record.first_arc == arc || record.second_arc == arc))
            return IsConnector(record.split_arc);
    }
    return false;
}

// With 100 built arcs, arc 40 split into 100 and 101, and 101 split into 102 and 103, arc 103
// leads to 101 and then to 40. A built arc is returned as it is. Connectors, their pieces and
// indices out of range give KNoRoadGraphIndex.
uint32_t CRoadGraph::BuiltArc(uint32_t arc) const
{
    // Each split takes an arc that existed before it, so the walk back ends.
    while (arc >= m_builtArcCount && arc < m_arcs.size())
    {
        // A piece whose length rounded to zero is given no built arc.
        if (m_arcs[arc].length == 0)
            return KNoRoadGraphIndex;
        uint32_t source = KNoRoadGraphIndex;
        for (const TTemporaryRecord& record : m_temporary)
            if (record.split_arc != KNoRoadGraphIndex && (record.first_arc == arc || record.second_arc == arc))
                source = record.split_arc;
        if (source == KNoRoadGraphIndex || source >= arc)
            return KNoRoadGraphIndex;
        arc = source;
    }
    return arc < m_arcs.size() ? arc : KNoRoadGraphIndex;
}

// Brings the graph back to its built state. Node and arc indices handed out by Attach and
// SplitArcAtPoint for temporary parts are void afterwards.
void CRoadGraph::RemoveTemporaryObjects()
{
    // Done first, while the records still name their arcs. The indices are used again by later
    // attachments, which would otherwise find old entries under them. The unset second arc of a
    // connector is passed over.
    for (auto record = m_temporary.rbegin(); record != m_temporary.rend(); ++record)
        if (record->dynamic_routing_info)
            for (uint32_t a : {record->first_arc, record->second_arc})
                if (a != KNoRoadGraphIndex)
                    for (bool forward : {true, false})
                        record->dynamic_routing_info->DeleteEntriesForArc(a, forward);
    // Only built nodes were saved, so these indices also hold after the resize below.
    for (auto& saved : m_savedArcLists)
        m_nodes[saved.first].arcs = std::move(saved.second);
    // The built counts are current only while something temporary exists. Without this test, stale
    // counts could cut off or pad the graph. It has to precede the clearing of the two lists.
    if (!m_temporary.empty() || !m_savedArcLists.empty())
    {
        m_nodes.resize(m_builtNodeCount);
        m_arcs.resize(m_builtArcCount);
    }
    m_savedArcLists.clear();
    // Destroys the objects that temporary arcs point to; those arcs were dropped by the resize
    // above.
    m_temporary.clear();
    m_splitPoints.clear();
    m_closedJoins.clear();
}

// Gives the flags as they apply when leaving fromJunction. Any node other than the start node
// counts as travel backward, while a loop counts as forward.
uint32_t CRoadGraph::DirectedArcFlags(uint32_t arcIndex, uint32_t fromJunction) const
{
    const TRoadArc& arc = m_arcs[arcIndex];
    const bool forward = arc.start_node == fromJunction;
    if (m_usesExtendedTypes && m_extendedRoadTypes && arc.flags < m_extendedRoadTypes->size())
    {
        const auto& types = *m_extendedRoadTypes;
        const uint32_t k = forward ? arc.flags : types[arc.flags].reverse_index;
        // Without a valid reverse type, the arc's own type serves for both directions.
        return k < types.size() ? types[k].flags : types[arc.flags].flags;
    }
    if (!forward)
        return BackwardRouteFlags(arc.flags);
    uint32_t flags = arc.flags;
    // Forward travel on a road that is one-way backward goes against the traffic.
    if ((flags & KOneWayBits) == KRouteFlagOneWayBackward)
        flags |= KRouteFlagWrongWay;
    return flags;
}

// Adds the cost of one arc, travelled from fromNode, to a running total. An arc that cannot be
// used replaces the total by KImpassable, so callers test the total alone.
void CRoadGraph::AddArcCost(uint32_t& cost, const TCompiledProfile& compiledProfile, uint32_t arcIndex,
                            uint32_t fromNode, bool allowRestricted) const
{
    const TRoadArc& arc = m_arcs[arcIndex];
    const bool forward = fromNode == arc.start_node;
    uint32_t arcCost = KImpassable;
    if (m_usesExtendedTypes && m_extendedRoadTypes && arc.flags < m_extendedRoadTypes->size())
    {
        // The type is chosen by direction; the arc index and length are the same both ways.
        const uint32_t k = forward ? arc.flags : (*m_extendedRoadTypes)[arc.flags].reverse_index;
        arcCost = compiledProfile.ExtendedArcCost(arcIndex, k, arc.length, allowRestricted, forward);
    }
    else
    {
        uint32_t f = arc.flags;
        // The object is looked up only if both the road and the vehicle have limits. Pieces carry
        // the id and database of their road, so they are refused like the road itself.
        if ((f & KRouteFlagLimits) && (compiledProfile.vehicle.access_flags & KVehicleHasLimits) &&
            RoadObjectIsRestricted(arc.database, arc.object_id, compiledProfile.vehicle))
            arcCost = KImpassable;
        else
        {
            if (forward)
            {
                if ((f & KOneWayBits) == KRouteFlagOneWayBackward)
                    f |= KRouteFlagWrongWay;
            }
            else if ((f & KOneWayBits) == KRouteFlagOneWayForward)
                f = (f | KRouteFlagWrongWay) ^ 0x380;
            else
            {
                // Seen from the other end, the slope is reversed. A road that is one-way backward
                // is being travelled with its traffic here, so flipping both bits turns it into a
                // forward one-way, with no wrong-way mark.
                f ^= KRouteFlagDownhill;
                if ((f & KOneWayBits) == KRouteFlagOneWayBackward)
                    f ^= KOneWayBits;
            }
            arcCost = compiledProfile.ArcCost(arcIndex, f, arc.length, allowRestricted, forward);
        }
    }
    if (arcCost == KImpassable)
    {
        cost = KImpassable;
        return;
    }
    // Summed in 64 bits so that it cannot wrap round to a small cost: 4294967000 + 400 is
    // 4294967400, above the 32-bit limit of 4294967295, and becomes KImpassable.
    const uint64_t sum = uint64_t(cost) + arcCost;
    cost = sum >= 0xFFFFFFFFull ? KImpassable : uint32_t(sum);
}

} // namespace Galdrimon
