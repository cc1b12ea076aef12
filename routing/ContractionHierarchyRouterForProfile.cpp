#include "base/Result.h"
#include "geometry/Geodesy.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/Type1MapFormat.h"
#include "geometry/NearestOnPolyline.h"
#include "routing/ContractionHierarchyRouter.h"
#include "routing/Junction.h"
#include "routing/MapJunctions.h"
#include "routing/RoadObjects.h"
#include "routing/RoadJoining.h"
#include "routing/RouteAssembly.h"
#include "routing/RouteFlags.h"
#include "routing/RoundedLength.h"
#include "routing/RouteTiles.h"
#include "routing/Route.h"
#include "routing/Turn.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <optional>

namespace Galdrimon::Router
{

namespace
{

// A record kept from an earlier search, with its vectors' room, else a new one.
template <class T>
std::shared_ptr<T> TakeSpare(std::vector<std::shared_ptr<T>>& spares)
{
    if (spares.empty())
        return std::make_shared<T>();
    std::shared_ptr<T> taken = std::move(spares.back());
    spares.pop_back();
    return taken;
}

constexpr uint32_t KOneWayBits = KRouteFlagOneWayForward | KRouteFlagOneWayBackward;
constexpr uint32_t KGradientReversal = 0x80;
constexpr uint32_t KImpassableCost = 0xFFFFFFFF;
// The side of the squares in which the route layer's objects are kept.
constexpr double KIndexCellMetres = 128;

// The one-way code of a road's scoring against a route point (NearestPointOnRoad): 0x10
// travel only along its points, 0x20 only against them, 0 either way.
constexpr uint32_t KEitherWay = 0;
constexpr uint32_t KAlongPoints = 0x10;
constexpr uint32_t KAgainstPoints = 0x20;

// The scoring's one-way code of an arc with these route flags whose points run from its
// start node (fromStart) or from its end node.
uint32_t OneWayBitsAlong(uint32_t routeFlags, bool fromStart)
{
    switch (routeFlags & KOneWayBits)
    {
    case KRouteFlagOneWayForward:
        return fromStart ? KAlongPoints : KAgainstPoints;
    case KRouteFlagOneWayBackward:
        return fromStart ? KAgainstPoints : KAlongPoints;
    default:
        return KEitherWay;
    }
}

uint32_t SaturatingAdd(uint32_t a, uint32_t b)
{
    const uint64_t sum = uint64_t(a) + b;
    return sum >= KImpassableCost ? KImpassableCost : uint32_t(sum);
}

int32_t RoundHalfAway(double value)
{
    return int32_t(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5));
}

// Reads a record at its position in a route table: read gets the stream there and gives the
// record or null. Null also when the stream cannot be read or the record runs past the section.
template <class T, class TRead>
std::shared_ptr<T> ReadRecordAt(const TRouteTableEntry& entry, int64_t position, TRead read)
{
    try
    {
        TDataInputStream& stream = *entry.stream;
        stream.Seek(position);
        std::shared_ptr<T> record = read(stream);
        if (!record || stream.Position() > entry.section_end)
            return nullptr;
        return record;
    }
    catch (const TResult&)
    {
        return nullptr;
    }
}

} // namespace

CContractionHierarchyRouterForProfile::CContractionHierarchyRouterForProfile(
    const MRoutingMap& map, const std::vector<TRouteTableEntry>& entries, int32_t profileIndex,
    int32_t routeTableType)
    : CRouter(map), m_entries(entries), m_profileIndex(profileIndex), m_routeTableType(routeTableType),
      m_layerName(profileIndex == 0 ? std::string("_route") : "_route" + std::to_string(profileIndex))
{
    if (entries.empty() || profileIndex < 0 || size_t(profileIndex) >= entries.front().profiles.size())
        throw TResult(KErrorNotFound);
    CMapDataBase& first = *entries.front().database;
    if (first.PointFormat() == KPointFormat32ndMapUnits)
    {
        m_scale = 0.03125;
        m_directionDistance = 102400.0;
    }
    if (std::unique_ptr<TMapMetaData> meta = first.MetaData(); meta && meta->drivingSideKnown)
        m_drivingSide = meta->driveOnLeft ? 1 : 2;
    m_positionWidth = entries.front().stream->FilePosBytes();
    m_coded = routeTableType == KSectionRouteTiledContractionHierarchy;
    m_coding = TTileCoding(unsigned(m_positionWidth));
    m_gradientsPresent = first.HasTerrainHeightLayer();
    TRouteProfile profile = entries.front().profiles[size_t(profileIndex)].profile;
    if (m_drivingSide == 0)
        profile.cross_traffic_turn_time = profile.turn_time;
    m_compiledProfile.Compile(profile, nullptr, m_gradientsPresent, nullptr);
    m_profile = std::move(profile);
}

CContractionHierarchyRouterForProfile::~CContractionHierarchyRouterForProfile() = default;

// --- Reading records ---

bool CContractionHierarchyRouterForProfile::Locate(uint64_t reference, const TRouteTableEntry*& entry,
                                                   int64_t& position) const
{
    entry = nullptr;
    uint64_t offset = reference;
    if (m_coded)
    {
        entry = EntryForTile(m_entries, m_coding.Tile(reference));
        offset = m_coding.Offset(reference);
    }
    else
        entry = &m_entries.front();
    if (!entry || size_t(m_profileIndex) >= entry->profiles.size())
        return false;
    const int64_t start = entry->profiles[size_t(m_profileIndex)].table_start;
    if (offset >= uint64_t(entry->section_end - start))
        return false;
    position = start + int64_t(offset);
    return position >= entry->section_start;
}

std::shared_ptr<CContractionHierarchyRouterForProfile::TNode>
CContractionHierarchyRouterForProfile::ReadNodeRecord(uint64_t reference)
{
    const TRouteTableEntry* entry = nullptr;
    int64_t position = 0;
    if (!Locate(reference, entry, position))
        return nullptr;
    const auto read = [&](TDataInputStream& stream) -> std::shared_ptr<TNode>
    {
        auto node = std::make_shared<TNode>();
        node->position = reference;
        node->x = stream.ReadInt32Varint();
        node->y = stream.ReadInt32Varint();
        const uint64_t count = stream.ReadUint64Varint();
        const uint64_t width = uint64_t(m_positionWidth + (m_coded ? 2 : 0));
        if (count > uint64_t(entry->section_end - stream.Position()) / width)
            return nullptr;
        node->arcs.resize(count);
        for (uint64_t& arc : node->arcs)
            arc = ReadReference(stream);
        return node;
    };
    return ReadRecordAt<TNode>(*entry, position, read);
}

uint32_t CContractionHierarchyRouterForProfile::StandardArcCost(const TArc& arc) const
{
    // One cost serves both directions: that of travel from the start node, or from the end
    // node for an arc that may be travelled only against its direction.
    uint32_t flags = arc.route_flags;
    if ((flags & KOneWayBits) == KRouteFlagOneWayBackward)
        flags = (flags ^ KGradientReversal ^ KOneWayBits);
    return m_compiledProfile.ArcCost(-1, flags, arc.distance, false, true);
}

std::shared_ptr<CContractionHierarchyRouterForProfile::TArc>
CContractionHierarchyRouterForProfile::ReadArcRecord(uint64_t reference)
{
    const TRouteTableEntry* entry = nullptr;
    int64_t position = 0;
    if (!Locate(reference, entry, position))
        return nullptr;
    const auto read = [&](TDataInputStream& stream)
    {
        auto arc = std::make_shared<TArc>();
        arc->position = reference;
        arc->restriction_lists = &entry->profiles[size_t(m_profileIndex)].restriction_lists;
        arc->start_node = ReadReference(stream);
        arc->end_node = ReadReference(stream);
        arc->distance = stream.ReadUint32Varint();
        arc->restriction_list = stream.ReadUint32Varint();
        arc->route_flags = stream.ReadUint32Varint();
        const bool ownGeometry = m_routeTableType != KSectionRouteContractionHierarchy;
        arc->object_reference = ownGeometry ? stream.ReadFilePos() : stream.ReadUint64Varint();
        if (arc->object_reference == 0)
        {
            arc->shortcut = true;
            arc->first_arc = ReadReference(stream);
            arc->second_arc = ReadReference(stream);
            arc->cost = stream.ReadUint32Varint();
        }
        else
        {
            // Located like any reference: within the arc's own tile.
            if (m_coded)
                arc->object_reference = m_coding.Code(entry->tile_code, arc->object_reference);
            if (!ownGeometry)
            {
                arc->first_point = stream.ReadUint32Varint();
                arc->point_count = stream.ReadUint32Varint();
            }
            arc->junction_flags = stream.ReadByte();
            arc->cost = StandardArcCost(*arc);
        }
        return arc;
    };
    return ReadRecordAt<TArc>(*entry, position, read);
}

namespace
{

// Looks a record up in its cache, or reads it and puts it there; the cache's entry, or null
// when the record cannot be read.
template <class TCache, class TRead>
auto Cached(TCache& cache, uint64_t reference, TRead read, uint32_t& hits, uint32_t& reads)
    -> decltype(cache.Find(reference))
{
    if (auto* found = cache.Find(reference))
    {
        hits++;
        return found;
    }
    reads++;
    auto record = read();
    if (!record)
        return nullptr;
    return &cache.Insert(reference, std::move(record));
}

} // namespace

std::shared_ptr<const CContractionHierarchyRouterForProfile::TNode>
CContractionHierarchyRouterForProfile::ReadNode(uint64_t reference, bool allowMissing)
{
    std::shared_ptr<const TNode> node;
    if (reference < KVirtualNodes)
        node = m_virtualNodes[reference];
    else
        if (const auto* cached =
                Cached(m_nodeCache, reference, [&] { return ReadNodeRecord(reference); }, m_counters[0], m_counters[1]))
            node = *cached;
    if (!node && !allowMissing)
        throw TResult(KErrorRouteStartAndEndNotConnected);
    return node;
}

std::shared_ptr<const CContractionHierarchyRouterForProfile::TArc>
CContractionHierarchyRouterForProfile::ReadArc(uint64_t reference, bool allowMissing)
{
    std::shared_ptr<const TArc> arc;
    if (reference < KVirtualArcs)
        arc = m_virtualArcs[reference];
    else
        if (const auto* cached =
                Cached(m_arcCache, reference, [&] { return ReadArcRecord(reference); }, m_counters[2], m_counters[3]))
            arc = *cached;
    if (!arc && !allowMissing)
        throw TResult(KErrorRouteStartAndEndNotConnected);
    return arc;
}

const std::shared_ptr<CContractionHierarchyRouterForProfile::TArc>*
CContractionHierarchyRouterForProfile::ArcEntry(uint64_t reference)
{
    if (reference < KVirtualArcs)
        return m_virtualArcs[reference] ? &m_virtualArcs[reference] : nullptr;
    return Cached(m_arcCache, reference, [&] { return ReadArcRecord(reference); }, m_counters[2], m_counters[3]);
}

const CContractionHierarchyRouterForProfile::TArc* CContractionHierarchyRouterForProfile::ArcAt(uint64_t reference)
{
    const auto* entry = ArcEntry(reference);
    return entry ? entry->get() : nullptr;
}

bool CContractionHierarchyRouterForProfile::TurnBanned(const TArc& from, const TArc& to)
{
    return TurnBanned(TRestriction(from), TRestriction(to));
}

bool CContractionHierarchyRouterForProfile::TurnBanned(TRestriction from, TRestriction to)
{
    if (from.list == 0 || to.list == 0 || !from.lists || !to.lists)
        return false;
    const auto& fromLists = *from.lists;
    const auto& toLists = *to.lists;
    if (from.list > fromLists.size() || to.list > toLists.size())
        return false;
    for (uint32_t c : fromLists[from.list - 1])
    {
        if ((c & 4) || (c & 3) == 2)
            continue;
        for (uint32_t d : toLists[to.list - 1])
            if ((d & 3) != 0 && (d >> 3) == (c >> 3))
                return true;
    }
    return false;
}

std::shared_ptr<CMapObject> CContractionHierarchyRouterForProfile::ArcObject(const TArc& arc) const
{
    if (arc.shortcut || arc.object_reference == 0)
        return nullptr;
    const TRouteTableEntry* entry = &m_entries.front();
    uint64_t id = arc.object_reference;
    if (m_routeTableType != KSectionRouteContractionHierarchy)
    {
        int64_t position = 0;
        if (!Locate(arc.object_reference, entry, position))
            return nullptr;
        id = uint64_t(position);
    }
    try
    {
        return std::shared_ptr<CMapObject>(entry->database->LoadObject(id));
    }
    catch (const TResult&)
    {
        return nullptr;
    }
}

std::vector<TPoint> CContractionHierarchyRouterForProfile::ArcGeometry(const TArc& arc)
{
    if (arc.shortcut)
        throw TResult(KErrorInvalidArgument);
    if (!arc.geometry.empty())
        return arc.geometry;
    std::vector<TPoint> points;
    // The points of the arc's road object, kept across routes.
    const std::shared_ptr<std::vector<TPoint>>* cached =
        arc.object_reference != 0 ? m_objectPoints.Find(arc.object_reference) : nullptr;
    if (!cached)
    {
        auto loaded = std::make_shared<std::vector<TPoint>>();
        if (std::shared_ptr<CMapObject> object = ArcObject(arc); object && object->ContourCount() > 0)
        {
            const TContour contour = object->ContourAt(0);
            loaded->reserve(contour.PointCount());
            for (size_t k = 0; k < contour.PointCount(); k++)
                loaded->push_back(contour.XY(k));
        }
        if (arc.object_reference == 0)
            return points;
        cached = &m_objectPoints.Insert(arc.object_reference, std::move(loaded));
    }
    const std::vector<TPoint>& contour = **cached;
    if (contour.empty())
        return points;
    size_t first = 0, count = contour.size();
    if (m_routeTableType == KSectionRouteContractionHierarchy)
    {
        first = arc.first_point;
        count = arc.point_count;
        if (first >= contour.size() || count > contour.size() - first)
            return points;
    }
    points.assign(contour.begin() + std::ptrdiff_t(first), contour.begin() + std::ptrdiff_t(first + count));
    // Oriented from the start node.
    if (!points.empty())
        if (std::shared_ptr<const TNode> start = ReadNode(arc.start_node, true))
            if (points.front() != TPoint(start->x, start->y))
                std::reverse(points.begin(), points.end());
    return points;
}

// --- Searching ---

void CContractionHierarchyRouterForProfile::ResetSearch(const TRoutePoint&, const TRoutePoint&, uint32_t)
{
    for (int d = 0; d < 2; d++)
    {
        m_trees[d].Clear();
        m_queues[d].clear();
        m_active[d] = false;
    }
    m_path.clear();
    m_startNode = m_endNode = m_meetingNode = 0;
    m_meeting[0] = m_meeting[1] = KNoRecord;
    m_met = false;
    m_best = 0;
    m_excludedArcs.clear();
    m_pointArcs[0] = m_pointArcs[1] = UINT64_MAX;
    m_splits.clear();
    m_counters = {0, 0, 0, 0};
    // Virtual records no one else holds are kept for the next attachments.
    for (auto& arc : m_virtualArcs)
        if (arc && arc.use_count() == 1)
            m_spareArcs.push_back(std::move(arc));
        else
            arc.reset();
    for (auto& node : m_virtualNodes)
        if (node && node.use_count() == 1)
            m_spareNodes.push_back(std::move(node));
        else
            node.reset();
    m_nextVirtualArc = 0;
    m_nextVirtualNode = 0;
}

void CContractionHierarchyRouterForProfile::FindArcsIn(const TRect& square)
{
    if (!m_useArcIndex)
    {
        TMapQuery query;
        query.layers.push_back(m_layerName);
        query.clip = square;
        m_searched.clear();
        m_searchedRecords.clear();
        m_found.clear();
        for (const TRouteTableEntry& entry : m_entries)
        {
            FindInDataBases({entry.database}, query, m_searched);
            m_searchedRecords.resize(m_searched.size());
            for (size_t i = m_found.size(); i < m_searched.size(); i++)
            {
                CArcLayerIndex::TObject& record = m_searchedRecords[i];
                record.box = m_searched[i]->Bounds().Thickened(true);
                record.integer_attribute = m_searched[i]->IntegerAttribute();
                record.reference = record.integer_attribute;
                if (record.reference != 0)
                {
                    if (m_coded)
                        record.reference = m_coding.Code(entry.tile_code, record.reference);
                }
                else
                {
                    // The full value: a tile's coded reference includes its tile code.
                    const std::string text = m_searched[i]->StringAttributeInLanguage(CString("_p"), nullptr).ToUtf8();
                    record.reference = text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, 10);
                }
                m_found.push_back({nullptr, {}, m_searched[i].get()});
            }
        }
        for (size_t i = 0; i < m_found.size(); i++)
            m_found[i].object = &m_searchedRecords[i];
    }
    else if (!m_arcIndex)
    {
        std::vector<CArcLayerIndex::TSource> sources;
        for (const TRouteTableEntry& entry : m_entries)
            sources.push_back({entry.database, m_coded ? m_coding.Code(entry.tile_code, 0) : 0});
        m_arcIndex = std::make_unique<CArcLayerIndex>(std::move(sources), m_layerName,
                                                      CArcLayerIndex::CellShiftFor(KIndexCellMetres, m_scale));
    }
    if (m_useArcIndex)
        m_arcIndex->Find(square, m_found);
}

TRect CContractionHierarchyRouterForProfile::RoadSquare(const TRoutePoint& point,
                                                        const TLocationMatchParam& match) const
{
    const int32_t r = int32_t(match.max_road_distance / m_scale);
    return TRect(point.point.x - r, point.point.y - r, point.point.x + r, point.point.y + r);
}

void CContractionHierarchyRouterForProfile::Attach(const TRoutePoint& point, bool forward)
{
    m_stood[forward ? 0 : 1] = {TPoint(), UINT64_MAX};
    m_stoodInner[forward ? 0 : 1] = TInnerStand();
    TLocationMatchParam match = point.match;
    match.Normalize();
    TWaypointLocation location = point;
    location.match = match;

    // The nearest arc of the route layer, or of the virtual arcs made so far. The layer's
    // objects come from the index, in the order a layer search gives them.
    const TRect square = RoadSquare(point, match);
    FindArcsIn(square);
    // The arc the point would join, set aside where it joins the next road near it.
    uint64_t setAside = std::numeric_limits<uint64_t>::max();
    // A piece of an island's arc that the other point's split made counts as the arc.
    const std::vector<uint64_t>& islandArcs = m_islandArcs[forward ? 0 : 1];
    const auto excluded = [&](uint64_t reference)
    {
        const uint64_t stored = reference < KVirtualArcs ? m_virtualOrigin[reference] : reference;
        return reference == setAside ||
               std::find(m_excludedArcs.begin(), m_excludedArcs.end(), reference) != m_excludedArcs.end() ||
               std::find(islandArcs.begin(), islandArcs.end(), stored) != islandArcs.end();
    };
    // The layer objects' integer attributes hold arc positions, not road words: the one-way
    // rule of the scoring comes from the arc records. It counts only with a heading, and
    // then only for an object that could win when the rule allows it either way (the score
    // it cannot go below).
    const bool headed = point.heading.x != 0 || point.heading.y != 0;
    // The score of a candidate: its distance, or with a heading the distance lowered for a
    // road running the heading's way (never below a twentieth of the distance).
    const auto scoreOf = [&](const CArcLayerIndex::TFound& candidate, double best) {
        const TContour contour = candidate.whole ? (candidate.whole->ContourCount() ? candidate.whole->ContourAt(0)
                                                                                    : TContour())
                                                 : candidate.Contour();
        const auto score = [&](uint32_t oneWay) {
            return candidate.whole ? NearestPointOnRoad(location, *candidate.whole, oneWay, m_scale, nullptr)
                                   : NearestPointOnRoad(location, contour, oneWay, m_scale, nullptr);
        };
        double value = score(KEitherWay);
        if (headed && value <= best && value < std::numeric_limits<double>::max())
            if (const uint32_t oneWay = OneWayAlongPoints(candidate.object->reference, contour); oneWay != KEitherWay)
                value = score(oneWay);
        return value;
    };
    // What no candidate's score can go below: the distance to its box (which holds its
    // points), shortened a little against rounding.
    const double boundFactor = (headed ? 0.05 : 1.0) * m_scale * (1 - 1e-9);
    const auto lowerBound = [&](const CArcLayerIndex::TFound& candidate)
    {
        const TRect& box = candidate.object->box;
        const double px = point.point.x, py = point.point.y;
        const double dx = px < box.minX ? box.minX - px : px > box.maxX ? px - box.maxX : 0;
        const double dy = py < box.minY ? box.minY - py : py > box.maxY ? py - box.maxY : 0;
        return std::sqrt(dx * dx + dy * dy) * boundFactor;
    };
    double best = std::numeric_limits<double>::max();
    uint64_t bestArc = 0;
    const CArcLayerIndex::TFound* bestFound = nullptr;
    bool found = false;
    const auto choose = [&]
    {
        best = std::numeric_limits<double>::max();
        bestArc = 0;
        bestFound = nullptr;
        found = false;
        // The candidate nearest by its bound is scored first: no candidate whose bound lies
        // beyond that score can win, and such candidates are not scored at all. The others are
        // scored in order, so that of equally near ones the last still wins.
        m_bounds.resize(m_found.size());
        size_t first = SIZE_MAX;
        for (size_t i = 0; i < m_found.size(); i++)
        {
            const uint64_t reference = m_found[i].object->reference;
            // A tile's layer holds the arcs of the next tiles that reach into it, which need not
            // be loaded.
            const TRouteTableEntry* entry = nullptr;
            int64_t position = 0;
            m_bounds[i] =
                reference < KVirtualArcs || excluded(reference) || (m_coded && !Locate(reference, entry, position))
                    ? -1
                    : lowerBound(m_found[i]);
            if (m_bounds[i] >= 0 && (first == SIZE_MAX || m_bounds[i] < m_bounds[first]))
                first = i;
        }
        // A ferry joins no point (RoadJoining.h): its arc is read only for a candidate that would
        // win, and a ferry's score bounds no other.
        const auto ferry = [&](uint64_t reference)
        {
            const std::shared_ptr<const TArc> arc = ReadArc(reference, true);
            return arc && IsFerryRoad(arc->route_flags);
        };
        const double firstScore = first == SIZE_MAX || ferry(m_found[first].object->reference)
                                      ? std::numeric_limits<double>::max()
                                      : scoreOf(m_found[first], std::numeric_limits<double>::max());
        for (size_t i = 0; i < m_found.size(); i++)
        {
            const CArcLayerIndex::TFound& candidate = m_found[i];
            if (m_bounds[i] < 0 || m_bounds[i] > firstScore)
                continue;
            const double value = i == first ? firstScore : scoreOf(candidate, best);
            if (value <= best && value < std::numeric_limits<double>::max() && !ferry(candidate.object->reference))
            {
                best = value;
                bestArc = candidate.object->reference;
                bestFound = &candidate;
                found = true;
            }
        }
        for (uint64_t v = 0; v < KVirtualArcs; v++)
            if (const auto& arc = m_virtualArcs[v];
                arc && !excluded(v) && !m_virtualLink[v] && arc->geometry.size() >= 2 && !IsFerryRoad(arc->route_flags))
            {
                // Not scored when its points' box lies beyond the best score.
                TRect box(arc->geometry.front().x, arc->geometry.front().y, arc->geometry.front().x,
                          arc->geometry.front().y);
                for (const TPoint& p : arc->geometry)
                    box = TRect(std::min(box.minX, p.x), std::min(box.minY, p.y), std::max(box.maxX, p.x),
                                std::max(box.maxY, p.y));
                const double dx = std::max({double(box.minX) - point.point.x, double(point.point.x) - box.maxX, 0.0});
                const double dy = std::max({double(box.minY) - point.point.y, double(point.point.y) - box.maxY, 0.0});
                if (std::sqrt(dx * dx + dy * dy) * boundFactor >= best)
                    continue;
                // Its points run from its start node to its end node.
                const TContour contour(arc->geometry.data(), arc->geometry.size(), false);
                const double score =
                    NearestPointOnRoad(location, contour, OneWayBitsAlong(arc->route_flags, true), m_scale, nullptr);
                // Only an arc of some length counts (measured only for an arc that would win).
                if (score < best && MeasuredDistance(v) > 0)
                {
                    best = score;
                    bestArc = v;
                    bestFound = nullptr;
                    found = true;
                }
            }
    };
    choose();
    // Whether another road lies as near is not looked for here: a point may have one.
    m_nextRoads.asNear[forward ? 0 : 1] = true;
    // The next road near the point (JoinedRoad's next): the one chosen with the first set aside.
    if (found && m_nextRoads.At(forward))
    {
        const double first = best;
        setAside = bestArc;
        choose();
        found = found && best <= first + KAsNearMetres;
    }
    if (!found)
        throw TResult(forward ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute);

    std::shared_ptr<const TArc> arc = ReadArc(bestArc, false);
    if (arc->shortcut)
        throw TResult(KErrorRouteStartAndEndNotConnected);
    m_attachedArcs[forward ? 0 : 1] = bestArc;
    // The arc layer's object of the arc, found already, holds its points.
    std::vector<TPoint>& points = m_attachPoints;
    points.clear();
    if (bestFound && (!bestFound->whole || bestFound->whole->ContourCount() > 0))
    {
        if (!bestFound->whole)
            points.assign(bestFound->points.begin(), bestFound->points.end());
        else
        {
            const TContour contour = bestFound->whole->ContourAt(0);
            for (size_t k = 0; k < contour.PointCount(); k++)
                points.push_back(contour.XY(k));
        }
        if (std::shared_ptr<const TNode> from = ReadNode(arc->start_node, true);
            from && !points.empty() && points.front() != TPoint(from->x, from->y))
            std::reverse(points.begin(), points.end());
    }
    else
        points = ArcGeometry(*arc);

    const bool noHeading = point.heading.x == 0 && point.heading.y == 0;
    // Where the point stands at a junction of the map that the hierarchy does not hold (a
    // footway across a service road, for a car): the arc is split there.
    std::optional<size_t> innerJunction;
    if (noHeading && !m_stayOnRoad)
    {
        // The nearer junction within 5 metres, one before the point's nearest point on the arc
        // and one after it: a point on an arc shorter than 10 metres may be that near both
        // (it stood at whichever came first). A junction of the map, not the split point of
        // the other route point on the same road: a point a metre from the other stands on
        // the road between them. The arc's inner points where other roads of the map meet it
        // are junctions too.
        std::shared_ptr<const TNode> nearest;
        if (points.size() >= 2)
        {
            // The points run from the start node to the end node.
            std::shared_ptr<const TNode> first, last;
            if (arc->start_node >= KVirtualNodes)
                first = ReadNode(arc->start_node, false);
            if (arc->end_node >= KVirtualNodes)
                last = ReadNode(arc->end_node, false);
            // The arc's ends count where they are nodes of the hierarchy and junctions of the
            // map: never a dead end.
            std::vector<size_t> junctions =
                m_mapJunctions.JunctionsNear(Map().MapDataBases(), point.point, points, m_scale);
            std::erase_if(junctions, [&](size_t i)
                          { return (i == 0 && !first) || (i + 1 == points.size() && !last); });
            const size_t segment = NearestOnPolyline(points, point.point).first;
            if (const int at = NearLineJunction(point.point, points, segment, m_scale, junctions); at == 0)
                nearest = first;
            else if (size_t(at) == points.size() - 1)
                nearest = last;
            else if (at > 0)
                innerJunction = size_t(at);
        }
        if (nearest)
        {
            // A point beside the arc, not at the node itself, lies on the arc: the route leaves
            // (reaches) it along the arc, and the turn between the arc and the rest of the
            // route at the node obeys the bans there. A point where the arc passes nearest at
            // the node may come from or go to any of its ways.
            const bool beside = points.size() >= 2 &&
                                NearestOnPolyline(points, point.point).second != TPoint(nearest->x, nearest->y);
            // Its state is that of a node reached by the arc: a route that comes back to the
            // node by another way may turn where the arc may not.
            if (beside)
            {
                m_stood[forward ? 0 : 1] = {TPoint(nearest->x, nearest->y), bestArc};
                m_pointArcs[forward ? 0 : 1] = bestArc;
                AddRecord(forward, nearest, 0, TRestriction(*arc), StateList(*arc));
            }
            else
                AddRecord(forward, nearest);
            return;
        }
    }

    // Split the arc at the point of its geometry nearest the route point.
    if (points.size() < 2)
        throw TResult(KErrorRouteStartAndEndNotConnected);
    const auto [nearestSegment, nearestPoint] = NearestOnPolyline(points, point.point);
    // The segment that ends at the split point, for a junction among the arc's points.
    const size_t segment = innerJunction ? *innerJunction - 1 : nearestSegment;
    const TPoint split = innerJunction ? points[*innerJunction] : nearestPoint;
    const double fromSplit = std::hypot(double(split.x) - point.point.x, double(split.y) - point.point.y) * m_scale;
    // The records of the virtual arcs and nodes are those of earlier searches where they are
    // free, with their vectors' room.
    const auto newArc = [&](uint64_t slot, const TArc& copy) -> TArc& {
        std::shared_ptr<TArc> made = TakeSpare(m_spareArcs);
        std::vector<TPoint> geometry = std::move(made->geometry);
        *made = copy;
        made->geometry = std::move(geometry);
        made->geometry.clear();
        made->position = slot;
        // Measured when needed (MeasuredDistance).
        made->distance = 0;
        m_virtualMeasured[slot] = false;
        m_virtualLink[slot] = false;
        m_virtualHeadingLink[slot] = false;
        m_virtualOrigin[slot] = bestArc < KVirtualArcs ? m_virtualOrigin[bestArc] : bestArc;
        m_virtualArcs[slot] = std::move(made);
        return *m_virtualArcs[slot];
    };
    // A point whose nearest point of the arc is one of its nodes (a point beyond a road's end,
    // however far) stands at that node, as the other routers join it: it may leave (reach) it
    // by any of its ways, over its line to the node where that is 10 metres or more. Split
    // there, the arc would hold it to that arc and the bans at the node: beyond the tip of a
    // divided road, where the U-turn is banned, a point joined to the inbound carriageway
    // could not leave at all. Not so with a heading that counts near the road (below), nor at
    // another route point's split point.
    if (!innerJunction && (noHeading || fromSplit >= 10))
        for (const uint64_t end : {arc->start_node, arc->end_node})
            if (end >= KVirtualNodes)
                if (std::shared_ptr<const TNode> node = ReadNode(end, false); TPoint(node->x, node->y) == split)
                {
                    if (fromSplit < 10)
                    {
                        AddRecord(forward, node);
                        return;
                    }
                    if (m_nextVirtualNode + 1 > KVirtualNodes || m_nextVirtualArc + 1 > KVirtualArcs)
                        throw TResult(KErrorRouteStartAndEndNotConnected);
                    const uint64_t own = m_nextVirtualNode++, line = m_nextVirtualArc++;
                    TArc& link = newArc(line, TArc());
                    m_virtualLink[line] = true;
                    link.start_node = own;
                    link.end_node = end;
                    link.route_flags = arc->route_flags & ~(KOneWayBits | KRouteFlagWrongWay);
                    link.object_reference = arc->object_reference;
                    link.cost = 0;
                    link.geometry.push_back(point.point);
                    link.geometry.push_back(split);
                    std::shared_ptr<TNode> ownNode = TakeSpare(m_spareNodes);
                    ownNode->position = own;
                    ownNode->x = point.point.x;
                    ownNode->y = point.point.y;
                    ownNode->arcs.assign({line});
                    m_virtualNodes[own] = std::move(ownNode);
                    AddRecord(forward, m_virtualNodes[own]);
                    return;
                }
    m_excludedArcs.push_back(bestArc);
    if (m_nextVirtualNode + 3 > KVirtualNodes || m_nextVirtualArc + 4 > KVirtualArcs)
        throw TResult(KErrorRouteStartAndEndNotConnected);
    const uint64_t before = m_nextVirtualNode++, after = m_nextVirtualNode++, own = m_nextVirtualNode++;
    const uint64_t half1 = m_nextVirtualArc++, half2 = m_nextVirtualArc++;
    const uint64_t link1 = m_nextVirtualArc++, link2 = m_nextVirtualArc++;

    // The points before the split point, and those after it.
    const auto middle = points.begin() + std::ptrdiff_t(segment) + 1;
    TArc& firstHalf = newArc(half1, *arc);
    firstHalf.start_node = arc->start_node;
    firstHalf.end_node = before;
    firstHalf.geometry.assign(points.begin(), middle);
    firstHalf.geometry.push_back(split);
    TArc& secondHalf = newArc(half2, *arc);
    secondHalf.start_node = after;
    secondHalf.end_node = arc->end_node;
    secondHalf.geometry.push_back(split);
    // A split at one of the arc's points keeps it once.
    secondHalf.geometry.insert(secondHalf.geometry.end(), innerJunction ? middle + 1 : middle, points.end());
    // Each half costs its share of the arc's cost by length: a route from the split point
    // pays for the part of the arc it travels, not for the whole of it.
    if (arc->cost != KImpassableCost)
    {
        const auto length = [](const std::vector<TPoint>& line) {
            double sum = 0;
            for (size_t k = 1; k < line.size(); k++)
                sum += std::hypot(double(line[k].x) - line[k - 1].x, double(line[k].y) - line[k - 1].y);
            return sum;
        };
        const double first = length(firstHalf.geometry), whole = first + length(secondHalf.geometry);
        const uint32_t firstCost = whole > 0 ? uint32_t(std::llround(double(arc->cost) * (first / whole))) : 0;
        firstHalf.cost = std::min(firstCost, arc->cost);
        secondHalf.cost = arc->cost - firstHalf.cost;
    }

    TPoint ownPoint = fromSplit < 10.0 ? split : point.point;
    // With a heading near the road the point stands one metre behind the split point along
    // the direction of travel: the road's either way when the heading lies within 45 degrees
    // of it, else the heading. A link whose half leaves the split point turning back from
    // that direction costs a U-turn, by the rule of any junction: the half's direction over
    // 10 metres from the split point, a U-turn from 168.75 degrees.
    const double roadX = double(points[segment + 1].x) - points[segment].x;
    const double roadY = double(points[segment + 1].y) - points[segment].y;
    double travelX = 0, travelY = 0;
    if (!noHeading && fromSplit < 10.0 && (roadX != 0 || roadY != 0))
    {
        TravelAlongRoad(point.heading.x, point.heading.y, roadX, roadY, travelX, travelY);
        const double length = std::hypot(travelX, travelY);
        ownPoint = TPoint(RoundHalfAway(split.x - travelX / length / m_scale),
                          RoundHalfAway(split.y - travelY / length / m_scale));
    }
    const double travel = std::atan2(travelY, travelX);
    const size_t splitSegment = segment;
    // The route leaves the split point towards the arc's start (before) or its end (after).
    auto makeLink = [&](uint64_t slot, uint64_t splitNode, bool towardsEnd) {
        TArc& link = newArc(slot, TArc());
        m_virtualLink[slot] = true;
        m_virtualHeadingLink[slot] = travelX != 0 || travelY != 0;
        link.start_node = own;
        link.end_node = splitNode;
        link.route_flags = arc->route_flags & ~(KOneWayBits | KRouteFlagWrongWay);
        link.object_reference = arc->object_reference;
        link.cost = 0;
        if ((travelX != 0 || travelY != 0) &&
            TurnsRound(travel, DirectionAlongLine(points, splitSegment, split, towardsEnd, 10.0 / m_scale)))
            link.cost = uint32_t(std::max(m_compiledProfile.u_turn_cost, 0));
        link.geometry.push_back(ownPoint);
        link.geometry.push_back(split);
    };
    makeLink(link1, before, false);
    makeLink(link2, after, true);
    auto makeNode = [&](uint64_t slot, TPoint at, uint64_t arc1, uint64_t arc2) {
        std::shared_ptr<TNode> node = TakeSpare(m_spareNodes);
        node->position = slot;
        node->x = at.x;
        node->y = at.y;
        node->arcs.assign({arc1, arc2});
        m_virtualNodes[slot] = std::move(node);
    };
    makeNode(before, split, half1, link1);
    makeNode(after, split, half2, link2);
    makeNode(own, ownPoint, link1, link2);
    // A split virtual arc: its virtual ends now reach the new halves.
    for (uint64_t end : {arc->start_node, arc->end_node})
        if (end < KVirtualNodes && m_virtualNodes[end])
            m_virtualNodes[end]->arcs.push_back(end == arc->start_node ? half1 : half2);

    if (innerJunction)
    {
        const bool onFirst = nearestSegment < *innerJunction;
        m_stoodInner[forward ? 0 : 1] = {split, onFirst ? half1 : half2, onFirst ? half2 : half1};
    }
    // The route assembly finds the roads through a point of the arc as at any junction.
    if (!innerJunction)
    {
        TSplitRecord record;
        record.before = TOutlinePoint(points[segment]);
        record.split = TOutlinePoint(split);
        record.after = TOutlinePoint(points[segment + 1]);
        m_splits.push_back(record);
    }
    AddRecord(forward, m_virtualNodes[own]);
}

uint32_t CContractionHierarchyRouterForProfile::OneWayAlongPoints(uint64_t reference, const TContour& points)
{
    const TArc* arc = ArcAt(reference);
    if (!arc || points.PointCount() == 0)
        return KEitherWay;
    const uint32_t oneWay = arc->route_flags & KOneWayBits;
    if (oneWay != KRouteFlagOneWayForward && oneWay != KRouteFlagOneWayBackward)
        return KEitherWay;
    // The points run from the arc's start node unless they begin elsewhere.
    bool fromStart = true;
    if (arc->start_node != arc->end_node)
        if (const std::shared_ptr<const TNode> start = ReadNode(arc->start_node, true))
            fromStart = points.XY(0) == TPoint(start->x, start->y);
    return OneWayBitsAlong(oneWay, fromStart);
}

uint32_t CContractionHierarchyRouterForProfile::MeasuredDistance(uint64_t slot)
{
    TArc& arc = *m_virtualArcs[slot];
    if (!m_virtualMeasured[slot])
    {
        // The geodesic length of its points, in whole metres rounded half away from zero.
        arc.distance = uint32_t(RoundedGeodesicLength(*m_entries.front().database, arc.geometry));
        m_virtualMeasured[slot] = true;
    }
    return arc.distance;
}

void CContractionHierarchyRouterForProfile::AddRecord(bool forward, const std::shared_ptr<const TNode>& node,
                                                      uint32_t cost, TRestriction restriction, uint32_t list)
{
    TTree& tree = m_trees[forward ? 0 : 1];
    const uint32_t index = tree.Get(node->position, list);
    TSearchRecord& record = tree[index];
    // Two junctions of an area may be one node of the hierarchy: the cheaper counts.
    if (record.root && record.cost <= cost)
        return;
    record.node = node;
    record.cost = cost;
    record.root = true;
    record.restriction = restriction;
    Push(forward ? 0 : 1, cost, index);
    (forward ? m_startNode : m_endNode) = node->position;
}

// --- Search records ---

namespace
{

size_t SlotHash(uint64_t position)
{
    return size_t((position * 0x9E3779B97F4A7C15ull) >> 20);
}

} // namespace

void CContractionHierarchyRouterForProfile::TTree::Clear()
{
    m_records.clear();
    m_used = 0;
    if (++m_stamp == 0)
    {
        for (TSlot& slot : m_slots)
            slot.stamp = 0;
        for (TStateSlot& slot : m_states)
            slot.stamp = 0;
        m_stamp = 1;
    }
}

CContractionHierarchyRouterForProfile::TTree::TSlot* CContractionHierarchyRouterForProfile::TTree::Slot(
    uint64_t position)
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = SlotHash(position) & mask;; i = (i + 1) & mask)
    {
        TSlot& slot = m_slots[i];
        if (slot.stamp != m_stamp || slot.position == position)
            return &slot;
    }
}

CContractionHierarchyRouterForProfile::TTree::TStateSlot* CContractionHierarchyRouterForProfile::TTree::State(
    uint64_t position, uint32_t list, bool second)
{
    const size_t mask = m_states.size() - 1;
    for (size_t i = (SlotHash(position) + list * 0x9E3779B1u + second) & mask;; i = (i + 1) & mask)
    {
        TStateSlot& slot = m_states[i];
        if (slot.stamp != m_stamp || (slot.position == position && slot.list == list && slot.second == second))
            return &slot;
    }
}

uint32_t CContractionHierarchyRouterForProfile::TTree::First(uint64_t position) const
{
    if (m_slots.empty())
        return KNoRecord;
    const TSlot* slot = Slot(position);
    return slot->stamp == m_stamp ? slot->index : KNoRecord;
}

uint32_t CContractionHierarchyRouterForProfile::TTree::Get(uint64_t position, uint32_t list)
{
    const uint32_t found = Find(position, list);
    return found != KNoRecord ? found : Add(position, list, false);
}

uint32_t CContractionHierarchyRouterForProfile::TTree::Add(uint64_t position, uint32_t list, bool second)
{
    if ((m_used + 1) * 2 > m_slots.size())
        Grow();
    if ((m_records.size() + 1) * 2 > m_states.size())
        GrowStates();
    const uint32_t index = uint32_t(m_records.size());
    TSearchRecord& record = m_records.emplace_back();
    record.position = position;
    record.list = list;
    record.second = second;
    *State(position, list, second) = {position, list, m_stamp, index, second};
    TSlot* head = Slot(position);
    if (head->stamp == m_stamp)
    {
        record.next_at_node = head->index;
        head->index = index;
    }
    else
    {
        *head = {position, m_stamp, index};
        m_used++;
    }
    return index;
}

void CContractionHierarchyRouterForProfile::TTree::Grow()
{
    std::vector<TSlot> old = std::move(m_slots);
    m_slots.assign(std::max<size_t>(1024, old.size() * 2), TSlot());
    for (const TSlot& slot : old)
        if (slot.stamp == m_stamp)
            *Slot(slot.position) = slot;
}

void CContractionHierarchyRouterForProfile::TTree::GrowStates()
{
    std::vector<TStateSlot> old = std::move(m_states);
    m_states.assign(std::max<size_t>(1024, old.size() * 2), TStateSlot());
    for (const TStateSlot& slot : old)
        if (slot.stamp == m_stamp)
            *State(slot.position, slot.list, slot.second) = slot;
}

void CContractionHierarchyRouterForProfile::Push(int direction, uint32_t cost, uint32_t record)
{
    TQueue& queue = m_queues[direction];
    queue.emplace_back(cost, record);
    std::push_heap(queue.begin(), queue.end(), std::greater<>());
}

void CContractionHierarchyRouterForProfile::CleanTop(int direction)
{
    TQueue& queue = m_queues[direction];
    while (!queue.empty())
    {
        const auto [cost, index] = queue.front();
        const TSearchRecord& record = m_trees[direction][index];
        if (!record.settled && record.cost == cost)
            return;
        std::pop_heap(queue.begin(), queue.end(), std::greater<>());
        queue.pop_back();
    }
}

uint64_t CContractionHierarchyRouterForProfile::ArcTouching(uint64_t reference, uint64_t node, bool arriving)
{
    const std::shared_ptr<TArc>* entry = ArcEntry(reference);
    if (!entry || !(*entry)->shortcut)
        return reference;
    if ((*entry)->ends_known)
        return ArcTouching(**entry, reference, node, arriving);
    // Held: reading the parts may drop the record from the cache.
    const std::shared_ptr<TArc> arc = *entry;
    const uint64_t startNode = arc->start_node, endNode = arc->end_node;
    // A loop's two ends are one node: its start is where travel leaves it, its end where
    // travel comes back.
    const bool atStart = startNode == endNode ? !arriving : startNode == node;
    // A shortcut's first arc holds its start node, its second arc its end node; of a loop,
    // the second arc holds the end by which travel comes back.
    const auto end = [&](uint64_t at, uint64_t n, bool loopEnd)
    {
        for (int depth = 0; depth < 64; depth++)
        {
            const TArc* part = ArcAt(at);
            if (!part || !part->shortcut)
                break;
            const bool second = part->start_node == part->end_node ? loopEnd : part->start_node != n;
            at = second ? part->second_arc : part->first_arc;
        }
        return at;
    };
    arc->start_part = end(reference, startNode, false);
    arc->end_part = end(reference, endNode, true);
    arc->ends_known = true;
    return atStart ? arc->start_part : arc->end_part;
}

bool CContractionHierarchyRouterForProfile::View(uint64_t reference, uint64_t node, TArcView& view)
{
    const TArc* arc = ArcAt(reference);
    if (!arc)
        return false;
    view.other = OtherEnd(*arc, node);
    view.restriction_lists = arc->restriction_lists;
    view.restriction_list = arc->restriction_list;
    view.cost = arc->cost;
    view.state_list = StateList(*arc);
    view.leaves = Travels(*arc, node, true);
    view.arrives = Travels(*arc, node, false);
    view.shortcut = arc->shortcut;
    view.ends_known = !arc->shortcut || arc->ends_known;
    if (view.ends_known)
    {
        view.touch_leaving = ArcTouching(*arc, reference, node, false);
        view.touch_arriving = ArcTouching(*arc, reference, node, true);
        view.touch_other = ArcTouching(*arc, reference, view.other, true);
    }
    return true;
}

bool CContractionHierarchyRouterForProfile::ViewArcs(const std::shared_ptr<const TNode>& node)
{
    if (node->viewed)
        return true;
    const size_t bytes = node->arcs.size() * sizeof(TArcView) + sizeof(std::weak_ptr<const TNode>);
    if (bytes > m_viewBudget)
        return false;
    if (m_viewBytes + bytes > m_viewBudget)
    {
        // Over the budget: every node's views go (the cache keeps the nodes themselves). Only
        // the node being settled uses its views while they are made, so none is in use here.
        for (const std::weak_ptr<const TNode>& viewed : m_viewedNodes)
            if (const std::shared_ptr<const TNode> alive = viewed.lock())
            {
                std::vector<TArcView>().swap(alive->views);
                alive->viewed = false;
            }
        m_viewedNodes.clear();
        m_viewBytes = 0;
    }
    std::vector<TArcView> views(node->arcs.size());
    for (size_t k = 0; k < node->arcs.size(); k++)
        if (!View(node->arcs[k], node->position, views[k]))
            return false;
    node->views = std::move(views);
    node->viewed = true;
    m_viewedNodes.push_back(node);
    m_viewBytes += bytes;
    return true;
}

uint64_t CContractionHierarchyRouterForProfile::Touching(TArcView& view, uint64_t reference, uint64_t node,
                                                         bool arriving)
{
    if (!view.ends_known)
    {
        view.touch_leaving = ArcTouching(reference, node, false);
        view.touch_arriving = ArcTouching(reference, node, true);
        view.touch_other = ArcTouching(reference, view.other, true);
        view.ends_known = true;
    }
    return arriving ? view.touch_arriving : view.touch_leaving;
}

uint32_t CContractionHierarchyRouterForProfile::OtherStateList(const TArc& arc)
{
    // The lists of another tile's table are other lists under the same numbers.
    size_t table = 0;
    while (table < m_stateListTables.size() && m_stateListTables[table] != arc.restriction_lists)
        table++;
    if (table == m_stateListTables.size())
        m_stateListTables.push_back(arc.restriction_lists);
    const uint32_t key = uint32_t((uint64_t(table) << 24) + arc.restriction_list) & 0x7FFFFFFF;
    return key == 0 ? 1 : key;
}

void CContractionHierarchyRouterForProfile::TryMeeting(bool forward, uint32_t index)
{
    const int d = forward ? 0 : 1;
    const TSearchRecord& here = m_trees[d][index];
    const uint64_t node = here.position;
    // Every state of the node that the other direction has settled.
    for (uint32_t other = m_trees[1 - d].First(node); other != KNoRecord; other = m_trees[1 - d][other].next_at_node)
    {
        const TSearchRecord& there = m_trees[1 - d][other];
        if (!there.settled || there.cost == KImpassableCost)
            continue;
        const TSearchRecord& f = forward ? here : there;
        const TSearchRecord& b = forward ? there : here;
        if (f.has_arc && b.has_arc && Banned(f.restriction, b.restriction))
            continue;
        // A route point beside its arc at the node, reached (left) by the other direction's arc.
        if (f.has_arc != b.has_arc &&
            (f.has_arc ? RootBans(false, b.restriction, f.restriction, f.edge)
                       : RootBans(true, f.restriction, b.restriction, b.edge)))
            continue;
        // Both ways along one road to the node and back: no route turns back along the road it
        // came by, at any node (a node of two roads, the cut of a road at a tile's line, a
        // dead end), as in the other routers; it goes on and comes back by another road.
        if (f.has_arc && b.has_arc && f.edge == b.edge)
            continue;
        const uint64_t sum = uint64_t(f.cost) + b.cost;
        if (!m_met || sum < m_best)
        {
            m_met = true;
            m_best = sum;
            m_meetingNode = node;
            m_meeting[0] = forward ? index : other;
            m_meeting[1] = forward ? other : index;
        }
    }
}

uint32_t CContractionHierarchyRouterForProfile::Step(bool forward)
{
    const int d = forward ? 0 : 1;
    TTree& tree = m_trees[d];
    // Plain variables, not a structured binding: the lambdas below capture them.
    const uint32_t cost = m_queues[d].front().first;
    const uint32_t index = m_queues[d].front().second;
    std::pop_heap(m_queues[d].begin(), m_queues[d].end(), std::greater<>());
    m_queues[d].pop_back();
    tree[index].settled = true;
    // Copied: making records moves them.
    const std::shared_ptr<const TNode> node = tree[index].node;
    const uint64_t position = tree[index].position;
    const bool hasArc = tree[index].has_arc;
    const uint64_t arrivalArc = tree[index].arc;
    // The restrictions of the arc by which the node was reached.
    const TRestriction arrival = tree[index].restriction;
    // The road the node was reached by: a shortcut that begins (ends) with it turns back
    // along it, which no route does.
    const uint64_t arrivalEdge = !hasArc                                   ? UINT64_MAX
                                 : tree[index].arrival_edge != UINT64_MAX ? tree[index].arrival_edge
                                                                          : ArcTouching(arrivalArc, position, forward);
    tree[index].edge = arrivalEdge;
    // A stored node's arcs are seen through its views; a virtual node's (which change from
    // search to search) one by one.
    const bool viewed = position >= KVirtualNodes && ViewArcs(node);
    TArcView single;
    for (size_t k = 0; k < node->arcs.size(); k++)
    {
        const uint64_t reference = node->arcs[k];
        if (std::find(m_excludedArcs.begin(), m_excludedArcs.end(), reference) != m_excludedArcs.end())
            continue;
        if (!viewed && !View(reference, position, single))
            continue;
        TArcView& arc = viewed ? node->views[k] : single;
        if (!(forward ? arc.leaves : arc.arrives) || arc.cost == KImpassableCost)
            continue;
        const TRestriction restriction(arc);
        if (arrival.list != 0 &&
            (hasArc ? (forward ? Banned(arrival, restriction) : Banned(restriction, arrival))
                    : RootBans(forward, arrival, restriction, Touching(arc, reference, position, !forward))))
            continue;
        const uint64_t other = arc.other;
        uint32_t list = arc.state_list;
        // Back at the node round a loop: a state of its own, as the way on from there turns
        // back along no road the node was first reached by.
        if (other == position)
            list = std::min<uint32_t>(list | 0x80000000u, 0xFFFFFFFEu);
        // An arc that begins with the road the node was reached by turns back along it: a
        // shortcut, or the road itself, which the searches may take either way between two
        // nodes of the core.
        if (arrivalEdge != UINT64_MAX && Touching(arc, reference, position, !forward) == arrivalEdge)
            continue;
        const uint32_t through = SaturatingAdd(cost, arc.cost);
        /*
        Round a loop back to where the search began, at a node without restrictions: the state
        there could do nothing that this one cannot as cheaply. Reached by an arc, the state
        round the loop may leave along the road the node was reached by, which this one may not.
        */
        if (other == position && arrival.list == 0 && !hasArc)
            continue;
        uint32_t found = tree.Find(other, list);
        if (found == KNoRecord)
        {
            // The node's record of another state holds it already.
            const uint32_t first = tree.First(other);
            std::shared_ptr<const TNode> otherNode = first != KNoRecord ? tree[first].node : ReadNode(other, true);
            if (!otherNode)
                continue;
            found = tree.Add(other, list, false);
            tree[found].node = std::move(otherNode);
        }
        // The road by which a record's arc reaches its node (leaves it, searching backwards).
        const auto edgeOf = [&](uint32_t record) {
            TSearchRecord& r = tree[record];
            if (r.arrival_edge == UINT64_MAX && r.has_arc)
                r.arrival_edge = ArcTouching(r.arc, r.position, forward);
            return r.arrival_edge;
        };
        const auto take = [&](uint32_t record, uint64_t edge) {
            TSearchRecord& next = tree[record];
            // The entry of a dearer cost stays, to be dropped at the top.
            next.cost = through;
            next.arc = reference;
            next.restriction = restriction;
            next.has_arc = true;
            next.parent = index;
            next.arrival_edge = edge;
            Push(d, through, record);
        };
        {
            const TSearchRecord& next = tree[found];
            // A root record (no arc) keeps the cost the search began it with unless an arc
            // betters it (a junction of a restricted area reached more cheaply from another).
            if (!next.has_arc)
            {
                if (!next.settled && (!next.root || through < next.cost))
                    take(found, UINT64_MAX);
                continue;
            }
        }
        /*
        Two arrivals with one list are one state, but not where the way on leaves along the
        road the cheaper came by (where the searches meet, or by a shortcut that begins with
        that road), which that arrival may not: beside the cheapest arrival, the cheapest
        along another road is kept as a second record of the state. Any other arrival does no
        better than one of the two.
        */
        const uint64_t edge = FarTouching(arc, reference, position, forward);
        const uint64_t bestEdge = edgeOf(found);
        if (edge == bestEdge)
        {
            if (!tree[found].settled && through < tree[found].cost)
                take(found, edge);
            continue;
        }
        uint32_t second = tree.FindSecond(other, list);
        if (second != KNoRecord && tree[second].settled)
        {
            if (!tree[found].settled && through < tree[found].cost)
                take(found, edge);
            continue;
        }
        if (second == KNoRecord)
        {
            std::shared_ptr<const TNode> otherNode = tree[found].node;
            second = tree.Add(other, list, true);
            tree[second].node = std::move(otherNode);
        }
        if (!tree[found].settled && through < tree[found].cost)
        {
            // The cheapest so far becomes the second, along another road than this one.
            TSearchRecord& s2 = tree[second];
            const TSearchRecord& best = tree[found];
            if (!s2.has_arc || best.cost < s2.cost || edgeOf(second) == edge)
            {
                const uint32_t next = s2.next_at_node;
                s2 = best;
                s2.second = true;
                s2.next_at_node = next;
                Push(d, s2.cost, second);
            }
            take(found, edge);
        }
        else if (!tree[second].has_arc || through < tree[second].cost)
            take(second, edge);
    }
    return index;
}

bool CContractionHierarchyRouterForProfile::Search()
{
    m_active[0] = m_active[1] = true;
    for (;;)
    {
        for (int d = 0; d < 2; d++)
            if (m_active[d])
            {
                CleanTop(d);
                if (m_queues[d].empty() || (m_met && m_queues[d].front().first >= m_best))
                    m_active[d] = false;
            }
        if (!m_active[0] && !m_active[1])
            break;
        const bool forward = m_active[0] && (!m_active[1] || m_queues[0].front().first < m_queues[1].front().first);
        // A path that meets at a node joins a state of each direction, each settled: the one
        // settled later is tried against the other's settled states of the node.
        TryMeeting(forward, Step(forward));
    }
    return m_met;
}

int CContractionHierarchyRouterForProfile::SmallIsland(uint64_t reference) const
{
    const TRouteTableEntry* entry = nullptr;
    int64_t position = 0;
    if (reference < KVirtualArcs)
        reference = m_virtualOrigin[reference];
    if (reference < KVirtualArcs || !Locate(reference, entry, position))
        return -1;
    const TRouteTableEntry::TStoredProfileEntry& stored = entry->profiles[size_t(m_profileIndex)];
    if (!stored.islands_known)
        return -1;
    return std::binary_search(stored.island_arcs.begin(), stored.island_arcs.end(),
                              uint64_t(position - stored.table_start))
               ? 1
               : 0;
}

bool CContractionHierarchyRouterForProfile::ClosedRoadNear(const TRoutePoint& point)
{
    TLocationMatchParam match = point.match;
    match.Normalize();
    const TRect square = RoadSquare(point, match);
    std::vector<CMapDataBase*> databases;
    for (const TRouteTableEntry& entry : m_entries)
        databases.push_back(entry.database);
    const TStandardFilter filter;
    // The distance of the nearest road the vehicle may use, and of the nearest closed to it.
    double nearest[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (const bool allowRestricted : {false, true})
    {
        std::vector<TRoadObject> roads;
        size_t count = 0;
        FindRoadObjectsInRect(databases, filter, roads, square, count, &m_compiledProfile, false, allowRestricted);
        for (const TRoadObject& road : roads)
        {
            if (allowRestricted && !road.restricted)
                continue;
            const TContour contour = road.object->ContourAt(0);
            std::vector<TPoint> points;
            for (size_t k = 0; k < contour.PointCount(); k++)
                points.push_back(contour.XY(k));
            const TPoint at = NearestOnPolyline(points, point.point).second;
            nearest[allowRestricted] = std::min(nearest[allowRestricted], std::hypot(double(at.x) - point.point.x,
                                                                                     double(at.y) - point.point.y));
        }
    }
    // As the joining rule has it, a closed road as near as the open one wins (a tunnel closed
    // to the vehicle beginning where the point stands on an island's road, both a few
    // millimetres off).
    constexpr double KNone = std::numeric_limits<double>::max();
    return nearest[1] != KNone && (nearest[0] == KNone || nearest[1] * m_scale <= nearest[0] * m_scale + KAsNearMetres);
}

void CContractionHierarchyRouterForProfile::Unpack(uint64_t arcReference, uint64_t& atNode)
{
    const std::shared_ptr<TArc>* entry = ArcEntry(arcReference);
    if (!entry)
        throw TResult(KErrorRouteStartAndEndNotConnected);
    const TArc* arc = entry->get();
    if (arc->shortcut)
    {
        // Copied: the record need not outlive the next one read.
        const uint64_t firstArc = arc->first_arc, secondArc = arc->second_arc;
        const TArc* first = ArcAt(firstArc);
        if (!first)
            throw TResult(KErrorRouteStartAndEndNotConnected);
        const bool firstTouches = first->start_node == atNode || first->end_node == atNode;
        Unpack(firstTouches ? firstArc : secondArc, atNode);
        Unpack(firstTouches ? secondArc : firstArc, atNode);
        return;
    }
    TPathElement& element = m_path.emplace_back();
    element.arc = *entry;
    element.from_node = atNode;
    atNode = OtherEnd(*element.arc, atNode);
}

void CContractionHierarchyRouterForProfile::LoadPathGeometry()
{
    for (TPathElement& element : m_path)
    {
        // A virtual arc's length is measured on its points now: the search needs only costs.
        if (const uint64_t slot = element.arc->position;
            slot < KVirtualArcs && m_virtualArcs[slot].get() == element.arc.get())
            MeasuredDistance(slot);
        if (element.geometry.empty())
        {
            element.geometry = ArcGeometry(*element.arc);
            if (element.arc->end_node == element.from_node && element.arc->start_node != element.from_node)
                std::reverse(element.geometry.begin(), element.geometry.end());
        }
    }
}

void CContractionHierarchyRouterForProfile::BuildPath()
{
    if (!m_met)
        throw TResult(KErrorNotFound);
    std::vector<uint64_t>& arcs = m_pathArcs;
    arcs.clear();
    size_t counts[2] = {0, 0};
    for (int d = 0; d < 2; d++)
    {
        for (uint32_t index = m_meeting[d]; index != KNoRecord;)
        {
            const TSearchRecord& record = m_trees[d][index];
            m_roots[d] = record.position;
            if (!record.has_arc)
                break;
            arcs.push_back(record.arc);
            index = record.parent;
            if (++counts[d] > m_trees[d].size())
                throw TResult(KErrorRouteStartAndEndNotConnected);
        }
        if (d == 0)
            std::reverse(arcs.begin(), arcs.end());
    }
    // A route point in a restricted area leaves (reaches) it over the pieces that lead to the
    // junction its direction's path began at.
    const auto areaPieces = [&](int d) -> const std::vector<TPathElement>* {
        if (!m_areas[d].active)
            return nullptr;
        const TAreaExit* best = nullptr;
        for (const TAreaExit& exit : m_areas[d].exits)
            if (exit.node->position == m_roots[d] && (!best || exit.cost < best->cost))
                best = &exit;
        return best ? &best->pieces : nullptr;
    };
    if (const auto* pieces = areaPieces(0))
        m_path.insert(m_path.end(), pieces->begin(), pieces->end());
    uint64_t at = m_roots[0];
    for (uint64_t arc : arcs)
        Unpack(arc, at);
    if (const auto* pieces = areaPieces(1))
        m_path.insert(m_path.end(), pieces->begin(), pieces->end());
}

int64_t CContractionHierarchyRouterForProfile::SearchPath(const TRoutePoint& start, const TRoutePoint& end,
                                                          uint32_t flags, uint64_t* cost,
                                                          std::array<uint8_t, 32>* record)
{
    return SearchJoiningNextRoads([&] { return FindPathJoined(start, end, flags, cost, record); }, m_nextRoads);
}

int64_t CContractionHierarchyRouterForProfile::FindPathJoined(const TRoutePoint& start, const TRoutePoint& end,
                                                              uint32_t flags, uint64_t* cost,
                                                              std::array<uint8_t, 32>* record)
{
    if (cost)
        *cost = 0;
    if (record)
        record->fill(0);
    if (flags & 0xFF)
        throw TResult(KErrorUnimplemented);
    /*
    Roads closed to the vehicle (a private estate's, say) are no part of the hierarchy. A point
    whose only roads within reach are closed (the hierarchy finds no road near it), or whose
    open road lies on a small island (the search runs out after a few nodes without meeting
    the other), leaves or reaches the network over the closed roads of its restricted area
    (OpenRestrictedAreas). Where the joining rule puts such a point on an open road off the
    islands instead (a closed road nearer than the island's, an open road within reach), or
    where the map's roads cannot be read (a route table opened alone), it is joined to the
    nearest open road off the island, looked for up to a kilometre away.
    */
    constexpr size_t KIslandNodes = KSmallIslandNodes;
    constexpr int KIslandAttempts = 16;
    constexpr double KIslandReach = 1000;
    TRoutePoint points[2] = {start, end};
    for (std::vector<uint64_t>& arcs : m_islandArcs)
        arcs.clear();
    for (TRestrictedArea& area : m_areas)
        area = TRestrictedArea();
    bool areaTried[2] = {false, false};
    const auto openAreas = [&](int side) {
        areaTried[side] = true;
        const bool needed[2] = {m_areas[0].active || side == 0, m_areas[1].active || side == 1};
        OpenRestrictedAreas(points, needed);
        return m_areas[side].active;
    };
    // The same, false where the map's roads give the point no road to join: it is then joined
    // as before the areas, to the nearest open road off the island.
    const auto tryOpenAreas = [&](int side) {
        try
        {
            return openAreas(side);
        }
        catch (const TResult& result)
        {
            if (result.Code() != KErrorNoRoadsNearStartOfRoute && result.Code() != KErrorNoRoadsNearEndOfRoute)
                throw;
            return false;
        }
    };
    bool direct = false;
    for (int attempt = 0;; attempt++)
    {
        ResetSearch(start, end, flags);
        int side = 0;
        // Attaches both points again, the one of staying (0 the start, 1 the end, -1 neither)
        // staying on its road.
        const auto attachAgain = [&](int staying)
        {
            ResetSearch(start, end, flags);
            try
            {
                for (side = 0; side < 2; side++)
                {
                    m_stayOnRoad = side == staying;
                    Attach(points[side], side == 0);
                }
            }
            catch (...)
            {
                m_stayOnRoad = false;
                throw;
            }
            m_stayOnRoad = false;
        };
        try
        {
            for (side = 0; side < 2; side++)
                if (m_areas[side].active)
                    SeedRestrictedArea(side == 0);
                else
                    Attach(points[side], side == 0);
            if (!m_areas[0].active && !m_areas[1].active && m_stood[0].second != UINT64_MAX &&
                m_stood[1].second != UINT64_MAX && m_stood[0].first == m_stood[1].first &&
                m_stood[0].second != m_stood[1].second)
            {
                // Both points stand at one junction, each beside another of its arcs: the
                // farther stays on its road, so that the route turns from the one road onto the
                // other there.
                const bool startOnRoad =
                    CMapJunctions::StartStaysOnRoad(points[0].point, points[1].point, m_stood[0].first);
                attachAgain(startOnRoad ? 0 : 1);
            }
            else if (!m_areas[0].active && !m_areas[1].active && m_stoodInner[0].own_half != UINT64_MAX &&
                     m_stood[1].second == UINT64_MAX && m_stoodInner[1].own_half == UINT64_MAX &&
                     m_attachedArcs[1] == m_stoodInner[0].other_half &&
                     CMapJunctions::StartStaysOnRoad(points[0].point, points[1].point, m_stoodInner[0].junction))
            {
                // The start stood at a junction inside its arc and the end lies on the arc's
                // other side of it, which the start's split made a road of its own: where the
                // end stands at that junction too, the farther, the start, stays on its road.
                const TPoint junction = m_stoodInner[0].junction;
                attachAgain(0);
                if (m_stoodInner[1].own_half == UINT64_MAX || m_stoodInner[1].junction != junction)
                    attachAgain(-1);
            }
        }
        catch (const TResult& result)
        {
            const bool noRoad =
                result.Code() == KErrorNoRoadsNearStartOfRoute || result.Code() == KErrorNoRoadsNearEndOfRoute;
            // A point with no next road near it is not looked for farther off.
            if (noRoad && m_nextRoads.At(side == 0))
                throw;
            if (noRoad && attempt + 1 < KIslandAttempts && !areaTried[side] && ClosedRoadNear(points[side]) &&
                tryOpenAreas(side))
                continue;
            // No road left near a point once its island is set aside: looked for farther off.
            // A point with no road of any kind within reach has none, however the other
            // point's attempts went: it is not looked for farther off.
            TLocationMatchParam& match = points[side].match;
            match.Normalize();
            if (attempt + 1 >= KIslandAttempts || !noRoad ||
                (m_islandArcs[side].empty() && !ClosedRoadNear(points[side])))
                throw;
            if (match.max_road_distance >= KIslandReach)
                throw TResult(KErrorRouteStartAndEndNotConnected);
            match.max_road_distance = std::min(2 * match.max_road_distance, KIslandReach);
            continue;
        }
        // A point whose open road the table marks as lying on a small island, with a closed
        // road nearer, leaves (reaches) the network over the closed road, as in the other
        // routers: its area is opened before any search. Where the joining rule puts it on an
        // open road off the islands instead (no area opens), the island's road is set aside
        // for it: a search from it would meet the other point's on the island.
        bool opened = false;
        for (int d = 0; d < 2 && !opened && attempt + 1 < KIslandAttempts; d++)
            if (!m_areas[d].active && !areaTried[d] && SmallIsland(m_attachedArcs[d]) == 1 &&
                ClosedRoadNear(points[d]))
            {
                if (!tryOpenAreas(d))
                    m_islandArcs[d].push_back(m_attachedArcs[d] < KVirtualArcs ? m_virtualOrigin[m_attachedArcs[d]]
                                                                               : m_attachedArcs[d]);
                opened = true;
            }
        if (opened)
            continue;
        m_searchSteps = 0;
        const bool met = Search();
        // Both points in one restricted area: the way between them within it may be cheaper.
        if (m_areas[0].direct_cost != KImpassableCost && (!met || m_areas[0].direct_cost < m_best))
        {
            direct = true;
            break;
        }
        if (met)
            break;
        // Whether a point's road lies on a small island: as the table marks it, or for a table
        // that marks none, where the point's search ran out after a few records (and, for the
        // first test below, no later than the other's). A road the table does not mark reaches
        // too many junctions, whichever way its one-way rules let a search leave it.
        const size_t sizes[2] = {m_trees[0].size(), m_trees[1].size()};
        int islands[2] = {0, 0};
        for (int d = 0; d < 2; d++)
            islands[d] = m_attachedArcs[d] >= KVirtualArcs ? SmallIsland(m_attachedArcs[d]) : -1;
        const auto ranOut = [&](int d, bool first) {
            return islands[d] < 0 ? sizes[d] < KIslandNodes && (!first || sizes[d] <= sizes[1 - d]) : islands[d] == 1;
        };
        bool retry = false;
        for (int d = 0; d < 2 && attempt + 1 < KIslandAttempts; d++)
            if (ranOut(d, true) && !m_areas[d].active && m_attachedArcs[d] >= KVirtualArcs &&
                ClosedRoadNear(d == 0 ? start : end))
            {
                if (!areaTried[d] && tryOpenAreas(d))
                {
                    retry = true;
                    break;
                }
                m_islandArcs[d].push_back(m_attachedArcs[d]);
                retry = true;
            }
        // The point whose search ran out first need not be the one on the island: the other
        // search, on an island of more junctions but fewer records, may have run out too.
        // Its restricted area is opened where the joining rule puts it on a closed road.
        for (int d = 0; d < 2 && !retry && attempt + 1 < KIslandAttempts; d++)
            if (ranOut(d, false) && !m_areas[d].active && !areaTried[d] && m_attachedArcs[d] >= KVirtualArcs &&
                ClosedRoadNear(d == 0 ? start : end) && tryOpenAreas(d))
                retry = true;
        if (!retry)
            throw TResult(KErrorRouteStartAndEndNotConnected);
    }
    m_searchSteps = int64_t(m_trees[0].size() + m_trees[1].size());
    if (direct)
    {
        m_best = m_areas[0].direct_cost;
        m_path = m_areas[0].direct;
    }
    if (cost)
        *cost = m_best;
    if (!direct)
        BuildPath();
    if (record)
    {
        const uint32_t counts[4] = {m_counters[0] + m_counters[1], m_counters[1], m_counters[2] + m_counters[3],
                                    m_counters[3]};
        for (int i = 0; i < 4; i++)
            for (int b = 0; b < 4; b++)
                (*record)[size_t(16 + 4 * i + b)] = uint8_t(counts[i] >> (8 * b));
    }
    return m_searchSteps;
}

// --- Routes ---

void CContractionHierarchyRouterForProfile::AppendSearchedGeometry(MWritableContour&, std::vector<TArcKey>*)
{
    throw TResult(KErrorUnimplemented);
}

void CContractionHierarchyRouterForProfile::AppendSearchedPath(CRoute& route)
{
    LoadPathGeometry();
    const int32_t section = route.Segments().empty() ? 0 : route.Segments().back()->section + 1;
    const TStandardFilter filter;
    std::vector<TOutlinePoint> previous;
    if (!route.Segments().empty())
        for (const TPoint& point : route.Segments().back()->path.Points())
            previous.push_back(TOutlinePoint(point));
    for (size_t i = 0; i < m_path.size(); i++)
    {
        const TPathElement& element = m_path[i];
        const uint64_t slot = element.arc->position;
        const bool virtualArc = slot < KVirtualArcs && m_virtualArcs[slot].get() == element.arc.get();
        // A point's line of no whole metre, or of no length, and the metre behind a headed point
        // are left out at the path's ends; a piece of road shorter than half a metre is not (the
        // piece between a junction and a point on the road beyond it that stays on its road).
        const bool noLength =
            std::all_of(element.geometry.begin(), element.geometry.end(),
                        [&](const TPoint& p) { return p == element.geometry.front(); });
        if ((i == 0 || i + 1 == m_path.size()) &&
            ((element.arc->distance == 0 && (noLength || (virtualArc && m_virtualLink[slot]))) ||
             (virtualArc && m_virtualHeadingLink[slot])))
            continue;
        if (element.geometry.size() < 2)
            continue;
        std::vector<TOutlinePoint> points;
        for (const TPoint& p : element.geometry)
            points.push_back(TOutlinePoint(p));
        const TContour arcPoints(points.data(), points.size(), false);
        const TContour previousPoints(previous.data(), previous.size(), false);
        TTurn turn;
        TJunction junction;
        // The road is the junction cells' own, described once per cell; its route flags are
        // the filter's, read with the cell, and give the speed limit.
        const CJunctionCells::TRoad* road = nullptr;
        AnalyseJunctionCellRoad(turn, junction, filter, element.geometry.front(),
                                previous.empty() ? nullptr : &previousPoints, arcPoints, &road, &m_splits);
        CString name, ref;
        uint32_t roadWord = 1024;
        double speedLimit = 0;
        if (road)
        {
            const CJunctionCells::TRoad::TDescription& described = road->Describe(m_language);
            name = described.name;
            ref = described.ref;
            roadWord = road->object->IntegerAttribute() & 0xFC0;
            if (road->routable)
                speedLimit = double((road->flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift);
        }
        // Travel time from the profile's speed for the arc, lowered to its speed limit.
        uint32_t flags = element.arc->route_flags;
        if (element.from_node == element.arc->end_node && element.arc->start_node != element.arc->end_node)
            flags ^= KGradientReversal;
        double speed = m_compiledProfile.Entry(flags).speed;
        const uint32_t limit = (flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift;
        if (limit != 0 && limit < speed)
            speed = limit;
        const double distance = element.arc->distance;
        const double time = distance == 0 ? 0 : speed > 0 ? distance / (speed * 0.2777777777777778) : 2147483647.0;
        AddSegment(route, junction, turn.junction_name, turn.junction_ref, arcPoints, name, ref, roadWord, speedLimit,
                   distance, time, section, element.restricted);
        previous = points;
    }
    EndLeg(route, section);
}

} // namespace Galdrimon::Router
