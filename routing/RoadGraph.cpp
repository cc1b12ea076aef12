#include "routing/RoadGraph.h"

#include "base/Result.h"
#include "base/ThreadPool.h"
#include "geometry/Geodesy.h"
#include "geometry/Path.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "mapdata/TerrainHeightLookup.h"
#include "mapdata/Type1MapFormat.h"
#include "mapdata/WritableMapDataBase.h"
#include "routing/RoadObjects.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace Galdrimon
{

TRoadNodeArcs& TRoadNodeArcs::operator=(const TRoadNodeArcs& other)
{
    if (this == &other)
        return *this;
    m_inline = other.m_inline;
    m_count = other.m_count;
    m_more = other.m_more ? std::make_unique<std::vector<uint32_t>>(*other.m_more) : nullptr;
    return *this;
}

void TRoadNodeArcs::Add(uint32_t arc)
{
    if (m_more)
    {
        m_more->push_back(arc);
        return;
    }
    if (m_count < m_inline.size())
    {
        m_inline[m_count++] = arc;
        return;
    }
    m_more = std::make_unique<std::vector<uint32_t>>(m_inline.begin(), m_inline.end());
    m_more->push_back(arc);
    m_count = 0;
}

void TRoadNodeArcs::Clear()
{
    m_count = 0;
    m_more.reset();
}

uint32_t GradientClass(int32_t hs, int32_t he, double length)
{
    if (hs == KUnknownHeight || he == KUnknownHeight || !(length > 0))
        return 0;
    const double g = (double(he) - double(hs)) / length;
    if (g < -0.08)
        return 7;
    if (g < -0.04)
        return 6;
    if (g < -0.01)
        return 5;
    if (g < 0)
        return 4;
    if (g <= 0.01)
        return 0;
    if (g <= 0.04)
        return 1;
    if (g <= 0.08)
        return 2;
    return 3;
}

float TurnedHeading(float heading)
{
    constexpr float KPi = 3.1415927f;
    return heading < 0 ? heading + KPi : heading - KPi;
}

uint32_t BackwardRouteFlags(uint32_t flags)
{
    constexpr uint32_t KDirection = KRouteFlagDownhill | KRouteFlagOneWayForward | KRouteFlagOneWayBackward;
    switch ((flags >> 8) & 3)
    {
        case 1:
            return (flags | KRouteFlagWrongWay) ^ KDirection;
        case 2:
            return flags ^ KDirection;
        default:
            return flags ^ KRouteFlagDownhill;
    }
}

std::vector<uint32_t> ParseTurnRestrictions(const MString& text)
{
    std::vector<uint32_t> values;
    const char16_t* units = text.Text();
    for (size_t i = 0; i + 1 < text.Length(); i += 2)
        values.push_back(uint32_t(units[i] / 2) * 32768 + (uint32_t(units[i + 1]) >> 1));
    return values;
}

void ArcHeadings(const TContour& contour, size_t first, size_t count, int64_t threshold, bool reversed,
                 float& startHeading, float& endHeading)
{
    startHeading = endHeading = 0;
    if (count < 2 || first + count > contour.PointCount())
        return;
    const auto direction = [](const TPoint& from, const TPoint& to) {
        const double dx = double(to.x) - from.x;
        const double dy = double(to.y) - from.y;
        return dx == 0 && dy == 0 ? 0.0f : float(std::atan2(dy, dx));
    };
    const auto squared = [](const TPoint& a, const TPoint& b) {
        const double dx = double(b.x) - a.x;
        const double dy = double(b.y) - a.y;
        return dx * dx + dy * dy;
    };
    // Point i of the stretch in the direction of travel.
    const auto at = [&](size_t i) { return contour.XY(reversed ? first + count - 1 - i : first + i); };
    const TPoint start = at(0);
    size_t k = 1;
    while (k + 1 < count && squared(start, at(k)) < double(threshold))
        k++;
    startHeading = direction(start, at(k));
    const TPoint end = at(count - 1);
    size_t j = count - 2;
    while (j > 0 && squared(end, at(j)) < double(threshold))
        j--;
    endHeading = direction(at(j), end);
}

CRoadGraph::CRoadGraph(std::vector<CMapDataBase*> databases, bool useStoredTable, const Router::MFilter* filter,
                       bool forceBuild, const TRect* clipRect, const TCompiledProfile* compiledProfile) :
    m_databases(std::move(databases))
{
    if (m_databases.empty() || std::find(m_databases.begin(), m_databases.end(), nullptr) != m_databases.end())
        throw TResult(KErrorInvalidArgument);
    if (filter)
        m_filter = filter;
    CMapDataBase& first = *m_databases.front();
    if (first.PointFormat() == KPointFormat32ndMapUnits)
    {
        m_metresPerUnit = 0.03125;
        m_headingThreshold = 102400;
    }
    if (useStoredTable && !forceBuild && first.RouteTableReader(KSectionRouteAStar))
    {
        Read(first);
        return;
    }
    TRect rect;
    for (CMapDataBase* database : m_databases)
    {
        if (MWritableMapDataBase* writable = database->Writable())
            writable->RefreshExtent();
        rect.Combine(database->Extent());
    }
    if (clipRect)
        rect.Intersection(*clipRect);
    Build(rect, compiledProfile);
}

CRoadGraph::~CRoadGraph() = default;

uint32_t CRoadGraph::PointFormat() const
{
    return m_databases.front()->PointFormat();
}

void CRoadGraph::Clear()
{
    m_nodes.clear();
    m_arcs.clear();
    m_extendedRoadTypes.reset();
    m_temporaryObjects.clear();
    m_restrictionLists.clear();
    m_largestRestrictionId = 1;
    m_hasHeights = false;
    m_usesExtendedTypes = false;
    m_bounds = TRect();
}

namespace
{

// One point of a road while the graph is built.
struct TPointRecord
{
    int32_t x;
    int32_t y;
    uint32_t flags;
    uint32_t object;
    uint32_t point;
    uint32_t node;
    int32_t height;
};

// Calls work(i) for every i in [0, count), on the thread pool in runs of perTask items (each
// item handled by one task), or on this thread when there is only one run.
template <class F>
void ForEachInRuns(size_t count, size_t perTask, const F& work)
{
    const size_t tasks = (count + perTask - 1) / perTask;
    const auto run = [&](size_t task) {
        const size_t stop = std::min(count, (task + 1) * perTask);
        for (size_t i = task * perTask; i < stop; i++)
            work(i);
    };
    if (tasks > 1)
        CThreadPool::Shared().Run(tasks, run);
    else if (tasks == 1)
        run(0);
}

} // namespace

void CRoadGraph::Build(const TRect& rect, const TCompiledProfile* compiledProfile)
{
    Clear();
    std::vector<TRoadObject> roads;
    size_t pointCount = 0;
    FindRoadObjectsInRect(m_databases, *m_filter, roads, rect, pointCount, compiledProfile, true, true);
    m_bounds = rect;
    if (pointCount == 0)
        return;

    // Point records, object by object and point by point.
    std::vector<TPointRecord> records;
    records.reserve(pointCount);
    std::vector<uint32_t> roadFlags(roads.size(), 0);
    for (size_t i = 0; i < roads.size(); i++)
    {
        const CMapObject& object = *roads[i].object;
        uint32_t flags = 0;
        if (!m_filter->GetRouteFlags(object, flags))
            continue;
        roadFlags[i] = flags;
        const TContour contour = object.ContourAt(0);
        if (contour.PointCount() < 2)
            continue;
        if (!contour.Points() && !contour.OutlinePoints())
            throw TResult(KErrorInvalidOutline);
        if (contour.HasTypes())
            for (size_t k = 0; k < contour.PointCount(); k++)
                if (contour.OutlinePoints()[k].type != 0)
                    throw TResult(KErrorInvalidOutline);
        if (contour.PointCount() > KNoRoadGraphIndex - 1 || roads.size() > KNoRoadGraphIndex - 1)
            throw TResult(KErrorInvalidArgument);
        for (size_t k = 0; k < contour.PointCount(); k++)
        {
            const TPoint p = contour.XY(k);
            records.push_back({p.x, p.y, flags, uint32_t(i), uint32_t(k), KNoRoadGraphIndex, KUnknownHeight});
        }
    }
    if (records.size() >= KNoRoadGraphIndex)
        throw TResult(KErrorInvalidArgument);

    // The records by position, then flags, then their own order: every key differs, so the
    // order is the same however it is reached. Slices are sorted on the thread pool and merged.
    std::vector<uint32_t> sorted;
    {
        struct TSortKey
        {
            uint64_t position;
            uint64_t flagsAndRecord;
            bool operator<(const TSortKey& other) const
            {
                return position != other.position ? position < other.position
                                                   : flagsAndRecord < other.flagsAndRecord;
            }
        };
        std::vector<TSortKey> keys(records.size());
        for (size_t r = 0; r < records.size(); r++)
        {
            const TPointRecord& record = records[r];
            // Signed coordinates mapped to unsigned ones of the same order.
            const uint64_t x = uint32_t(record.x) ^ 0x80000000u;
            const uint64_t y = uint32_t(record.y) ^ 0x80000000u;
            keys[r] = {x << 32 | y, uint64_t(record.flags) << 32 | r};
        }
        constexpr size_t KKeysPerSlice = 65536;
        const size_t slices = std::min<size_t>(CThreadPool::Shared().Size(), (keys.size() + KKeysPerSlice - 1) / KKeysPerSlice);
        std::vector<size_t> bounds;
        for (size_t i = 0; i <= std::max<size_t>(slices, 1); i++)
            bounds.push_back(keys.size() * i / std::max<size_t>(slices, 1));
        if (slices > 1)
        {
            CThreadPool::Shared().Run(slices, [&](size_t slice) {
                std::sort(keys.begin() + bounds[slice], keys.begin() + bounds[slice + 1]);
            });
            // Merge neighbouring runs, halving their number each round.
            for (size_t width = 1; width < slices; width *= 2)
                for (size_t i = 0; i + width < slices; i += 2 * width)
                    std::inplace_merge(keys.begin() + bounds[i], keys.begin() + bounds[i + width],
                                       keys.begin() + bounds[std::min(i + 2 * width, slices)]);
        }
        else
            std::sort(keys.begin(), keys.end());
        sorted.resize(keys.size());
        for (size_t i = 0; i < keys.size(); i++)
            sorted[i] = uint32_t(keys[i].flagsAndRecord);
    }

    for (CMapDataBase* database : m_databases)
        if (database->LayerIndex(CString("terrain-height-metres")) >= 0)
            m_hasHeights = true;
    if (m_hasHeights)
    {
        CTerrainHeightLookup heights(m_databases);
        for (TPointRecord& record : records)
            record.height = heights.HeightAt(TPoint(record.x, record.y));
    }

    // Nodes: points shared by several records, ends of roads and height extremes. The runs of
    // records at one position, and whether each makes a node, are found first, so that the
    // nodes are allocated once.
    CMapDataBase& first = *m_databases.front();
    const auto runEnd = [&](size_t run) {
        const TPointRecord& head = records[sorted[run]];
        size_t end = run + 1;
        while (end < sorted.size() && records[sorted[end]].x == head.x && records[sorted[end]].y == head.y)
            end++;
        return end;
    };
    const auto isNode = [&](size_t run, size_t end) {
        if (end - run >= 2)
            return true;
        const uint32_t r = sorted[run];
        const TPointRecord& record = records[r];
        const size_t count = roads[record.object].object->ContourAt(0).PointCount();
        if (record.point == 0 || record.point + 1 == count)
            return true;
        if (m_hasHeights)
        {
            const int32_t h = record.height;
            const int32_t before = records[r - 1].height;
            const int32_t after = records[r + 1].height;
            if (h != KUnknownHeight && before != KUnknownHeight && after != KUnknownHeight)
                return (h > before && h > after) || (h < before && h < after);
        }
        return false;
    };
    {
        size_t nodes = 0;
        for (size_t run = 0; run < sorted.size();)
        {
            const size_t end = runEnd(run);
            if (isNode(run, end))
                nodes++;
            run = end;
        }
        m_nodes.reserve(nodes);
    }
    for (size_t run = 0; run < sorted.size();)
    {
        const TPointRecord& head = records[sorted[run]];
        const size_t end = runEnd(run);
        if (isNode(run, end))
        {
            TRoadNode n;
            n.x = head.x;
            n.y = head.y;
            const uint32_t number = uint32_t(m_nodes.size());
            m_nodes.push_back(std::move(n));
            for (size_t i = run; i < end; i++)
                records[sorted[i]].node = number;
        }
        run = end;
    }
    sorted = std::vector<uint32_t>();
    // The nodes' degrees, on the thread pool in runs of nodes.
    ForEachInRuns(m_nodes.size(), 4096, [&](size_t i) {
        TRoadNode& n = m_nodes[i];
        const TPointFP degrees = first.MapPointToDegrees(TPoint(n.x, n.y));
        n.longitude = float(degrees.x);
        n.latitude = float(degrees.y);
    });

    // Arcs: the stretches between consecutive nodes along each road.
    std::vector<uint32_t> arcObject;
    std::vector<uint32_t> listOfObject(roads.size(), KNoRoadGraphIndex);
    const auto restrictionListOf = [&](uint32_t objectIndex) {
        uint32_t& list = listOfObject[objectIndex];
        if (list == KNoRoadGraphIndex)
        {
            list = 0;
            const CMapObject& object = *roads[objectIndex].object;
            if (object.IntegerAttribute() & 0x8)
            {
                std::vector<uint32_t> values = ParseTurnRestrictions(object.StringAttributes().Attribute("_R"));
                for (uint32_t v : values)
                    m_largestRestrictionId = std::max(m_largestRestrictionId, v >> 3);
                m_restrictionLists.push_back(std::move(values));
                list = uint32_t(m_restrictionLists.size());
            }
        }
        return list;
    };
    // The heights at the two ends of each arc, for its gradient.
    std::vector<std::pair<int32_t, int32_t>> arcHeights;
    // An arc ends at every node after the first of its road.
    const auto endsArc = [&](size_t previous, size_t r) {
        const TPointRecord& from = records[previous];
        const TPointRecord& record = records[r];
        return from.object == record.object && (from.node != record.node || record.point - from.point != 1);
    };
    {
        size_t count = 0;
        size_t previous = SIZE_MAX;
        for (size_t r = 0; r < records.size(); r++)
            if (records[r].node != KNoRoadGraphIndex)
            {
                if (previous != SIZE_MAX && endsArc(previous, r))
                    count++;
                previous = r;
            }
        m_arcs.reserve(m_arcs.size() + count);
        arcObject.reserve(count);
        if (m_hasHeights)
            arcHeights.reserve(count);
    }
    size_t previous = SIZE_MAX;
    for (size_t r = 0; r < records.size(); r++)
    {
        const TPointRecord& record = records[r];
        if (record.node == KNoRoadGraphIndex)
            continue;
        if (previous != SIZE_MAX)
        {
            const TPointRecord& from = records[previous];
            if (endsArc(previous, r))
            {
                const TRoadObject& road = roads[record.object];
                TRoadArc arc;
                arc.start_node = from.node;
                arc.end_node = record.node;
                arc.flags = record.flags;
                arc.database = road.database;
                arc.object_id = road.object->Id();
                arc.first_point = from.point;
                arc.point_count = record.point - from.point + 1;
                arc.restriction_list = restrictionListOf(record.object);
                m_arcs.push_back(arc);
                arcObject.push_back(record.object);
                if (m_hasHeights)
                    arcHeights.emplace_back(from.height, record.height);
            }
        }
        previous = r;
    }
    records = std::vector<TPointRecord>();

    // The lengths, headings and gradients of the arcs, each from its own road alone: on the
    // thread pool, in runs of arcs, each arc written by one task.
    ForEachInRuns(m_arcs.size(), 512, [&](size_t i) {
        TRoadArc& arc = m_arcs[i];
        const TRoadObject& road = roads[arcObject[i]];
        const TContour contour = road.object->ContourAt(0);
        const size_t last = size_t(arc.first_point) + arc.point_count - 1;
        const auto storedLength = [](double length) { return uint32_t(std::lround(std::min(length, 4294967295.0))); };
        const auto gradient = [&](double length) {
            return GradientClass(arcHeights[i].first, arcHeights[i].second, length);
        };
        // The chord bounds settle the stored length (and gradient class) of nearly every
        // arc: both are monotonic in the length, so equal values at the two bounds are
        // the values at the geodesic length between them. Otherwise the geodesic itself.
        TGeodesicLengthBounds bounds;
        for (size_t k = arc.first_point; k <= last; k++)
        {
            const TPointFP degrees = road.database->MapPointToDegrees(contour.XY(k));
            bounds.Add(degrees.x, degrees.y);
        }
        const double lower = bounds.Lower();
        const double upper = bounds.Upper();
        bool settled = bounds.Bounded() && storedLength(lower) == storedLength(upper);
        // The gradient grows without limit as the length nears 0, so only a positive lower
        // bound settles it.
        if (settled && m_hasHeights)
            settled = lower > 0 && gradient(lower) == gradient(upper);
        uint32_t gradientClass = 0;
        if (settled)
        {
            arc.length = storedLength(lower);
            if (m_hasHeights)
                gradientClass = gradient(lower);
        }
        else
        {
            size_t k = arc.first_point;
            TPoint2<double> degrees;
            const double length = GeodesicLength([&]() -> const TPoint2<double>* {
                if (k > last)
                    return nullptr;
                degrees = road.database->MapPointToDegrees(contour.XY(k++));
                return &degrees;
            });
            arc.length = storedLength(length);
            if (m_hasHeights)
                gradientClass = gradient(length);
        }
        ArcHeadings(contour, arc.first_point, arc.point_count, m_headingThreshold, false, arc.start_heading,
                    arc.end_heading);
        if (m_hasHeights)
            arc.flags = (arc.flags & ~KRouteFlagGradientMask) | gradientClass << KRouteFlagGradientShift;
    });
    arcHeights = {};

    // Arcs by object id, those of one object in their order along it.
    std::vector<uint32_t> order(m_arcs.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return m_arcs[a].object_id < m_arcs[b].object_id; });
    {
        std::vector<TRoadArc> arcs;
        std::vector<uint32_t> objects;
        arcs.reserve(m_arcs.size());
        objects.reserve(m_arcs.size());
        for (uint32_t i : order)
        {
            arcs.push_back(m_arcs[i]);
            objects.push_back(arcObject[i]);
        }
        m_arcs = std::move(arcs);
        arcObject = std::move(objects);
    }
    AddArcsToNodes();

    // Extended road types.
    Router::TExtendedRoadTypeSet types;
    for (size_t i = 0; i < m_arcs.size(); i++)
    {
        uint32_t flags = m_arcs[i].flags;
        if (((flags >> 8) & 3) == 2)
            flags |= KRouteFlagWrongWay;
        m_arcs[i].flags = GetExtendedRoadTypeIndex(types, flags, *roads[arcObject[i]].object, m_hasHeights);
    }
    m_extendedRoadTypes = std::make_shared<const std::vector<Router::TExtendedRoadType>>(types.ByIndex());
    m_usesExtendedTypes = true;

    FindTrafficLights(rect);
    RewriteMandatoryTurns();
}

void CRoadGraph::UseRouteFlags()
{
    if (!m_usesExtendedTypes)
        return;
    for (TRoadArc& arc : m_arcs)
        arc.flags = arc.flags < m_extendedRoadTypes->size() ? (*m_extendedRoadTypes)[arc.flags].flags & ~KRouteFlagWrongWay : 0;
    m_extendedRoadTypes.reset();
    m_usesExtendedTypes = false;
}

void CRoadGraph::AddArcsToNodes()
{
    for (TRoadNode& node : m_nodes)
        node.arcs.Clear();
    for (size_t i = 0; i < m_arcs.size(); i++)
    {
        const TRoadArc& arc = m_arcs[i];
        m_nodes[arc.start_node].arcs.Add(uint32_t(i));
        if (arc.end_node != arc.start_node)
            m_nodes[arc.end_node].arcs.Add(uint32_t(i));
    }
}

void CRoadGraph::FindTrafficLights(const TRect& rect)
{
    std::vector<TPoint> lights;
    const CString layer("amenity/minor");
    const CString condition("(Type bitand 0xFFFE0000)=='trf'");
    for (CMapDataBase* database : m_databases)
    {
        if (database->LayerIndex(layer) < 0)
            continue;
        database->FindInLayer(
            layer, rect,
            [&](std::unique_ptr<CMapObject> object) {
                if (object->ContourCount() == 1 && object->ContourAt(0).PointCount() == 1)
                    lights.push_back(object->ContourAt(0).XY(0));
                return true;
            },
            &condition);
    }
    if (lights.empty())
        return;
    const auto before = [](const TPoint& a, const TPoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
    std::sort(lights.begin(), lights.end(), before);
    std::vector<uint32_t> nodes(m_nodes.size());
    std::iota(nodes.begin(), nodes.end(), 0u);
    std::sort(nodes.begin(), nodes.end(), [&](uint32_t a, uint32_t b) {
        return before(TPoint(m_nodes[a].x, m_nodes[a].y), TPoint(m_nodes[b].x, m_nodes[b].y));
    });
    size_t l = 0;
    for (uint32_t n : nodes)
    {
        const TPoint p(m_nodes[n].x, m_nodes[n].y);
        while (l < lights.size() && before(lights[l], p))
            l++;
        if (l < lights.size() && lights[l] == p)
            m_nodes[n].flags |= TRoadNode::KTrafficLight;
    }
}

void CRoadGraph::RewriteMandatoryTurns()
{
    // Per node: which lists at the node hold each "must lead to" value (role 6), with the
    // number of copies, so that finding a partner costs no scan of the lists.
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> holders;
    std::vector<uint32_t> lists;
    std::unordered_map<uint32_t, std::pair<size_t, size_t>> firstArcs;
    const auto listIndex = [&](uint32_t arc) {
        const uint32_t list = m_arcs[arc].restriction_list;
        return list == 0 || list > m_restrictionLists.size() ? 0 : list;
    };
    for (TRoadNode& node : m_nodes)
    {
        const size_t arcCount = node.arcs.Size();
        holders.clear();
        lists.clear();
        for (size_t b = 0; b < arcCount; b++)
            if (const uint32_t list = listIndex(node.arcs[b]))
                lists.push_back(list);
        std::sort(lists.begin(), lists.end());
        lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
        for (uint32_t list : lists)
            for (uint32_t value : m_restrictionLists[list - 1])
                if ((value & 7) == 6)
                {
                    auto& entries = holders[value];
                    if (!entries.empty() && entries.back().first == list)
                        entries.back().second++;
                    else
                        entries.emplace_back(list, 1);
                }
        if (holders.empty())
            continue;
        // The first two arcs of the node (positions in its list) on each list.
        firstArcs.clear();
        for (size_t b = 0; b < arcCount; b++)
            if (const uint32_t list = listIndex(node.arcs[b]))
            {
                auto [entry, added] = firstArcs.try_emplace(list, b, SIZE_MAX);
                if (!added && entry->second.second == SIZE_MAX)
                    entry->second.second = b;
            }

        for (size_t a = 0; a < arcCount; a++)
        {
            const uint32_t arcIndex = node.arcs[a];
            const uint32_t list = listIndex(arcIndex);
            if (list == 0)
                continue;
            // The first role-4 value with a partner: the first other arc at the node (in the
            // node's order) whose list still holds the value plus 2.
            uint32_t partner = KNoRoadGraphIndex;
            size_t position = 0;
            for (; position < m_restrictionLists[list - 1].size(); position++)
            {
                const uint32_t value = m_restrictionLists[list - 1][position];
                if ((value & 7) != 4)
                    continue;
                const auto found = holders.find(value + 2);
                if (found == holders.end())
                    continue;
                size_t first = SIZE_MAX;
                for (const auto& [holder, copies] : found->second)
                {
                    if (copies == 0)
                        continue;
                    const auto [one, two] = firstArcs[holder];
                    const size_t candidate = one != a ? one : two;
                    first = std::min(first, candidate);
                }
                if (first < arcCount)
                {
                    partner = node.arcs[first];
                    break;
                }
            }
            if (partner == KNoRoadGraphIndex)
                continue;
            const uint32_t v = m_restrictionLists[list - 1][position];
            m_restrictionLists[list - 1][position] = v - 4;
            TRoadArc& partnerArc = m_arcs[partner];
            const uint32_t partnerList = partnerArc.restriction_list;
            std::vector<uint32_t>& partnerValues = m_restrictionLists[partnerList - 1];
            partnerValues.erase(std::find(partnerValues.begin(), partnerValues.end(), v + 2));
            for (auto& [holder, copies] : holders[v + 2])
                if (holder == partnerList)
                    copies--;
            if (partnerValues.empty())
            {
                partnerValues.push_back(0);
                partnerArc.restriction_list = 0;
            }
            for (size_t b = 0; b < arcCount; b++)
            {
                if (node.arcs[b] == arcIndex || node.arcs[b] == partner)
                    continue;
                TRoadArc& other = m_arcs[node.arcs[b]];
                if (other.restriction_list == 0 || other.restriction_list > m_restrictionLists.size())
                {
                    m_restrictionLists.emplace_back();
                    other.restriction_list = uint32_t(m_restrictionLists.size());
                }
                m_restrictionLists[other.restriction_list - 1].push_back(v - 2);
            }
        }
    }
}

} // namespace Galdrimon
