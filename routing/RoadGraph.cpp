#include "routing/RoadGraph.h"

#include "base/BackgroundTask.h"
#include "base/FreeHeapMemory.h"
#include "base/MemoryArena.h"
#include "base/ParallelSort.h"
#include "base/Result.h"
#include "base/ThreadPool.h"
#include "geometry/Geodesy.h"
#include "geometry/Path.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "mapdata/TerrainHeightLookup.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "mapdata/WritableMapDataBase.h"
#include "platform/Allocator.h"
#include "platform/ZeroedMemory.h"
#include "routing/RoadObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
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
        rect.Combine(WholeRoadRect(*database));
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

// While the graph is built each point of a road (a record, numbered along the roads in their
// order, so that its road and its place along it follow from the roads' first records) has its
// position and flags in its sort key and its node in an array of its own: until the nodes are
// numbered the first and last points of every road hold KRoadEndRecord there, the others
// KNoRoadGraphIndex. Every end becomes a node, so that no mark is left once they are numbered.
constexpr uint32_t KRoadEndRecord = KNoRoadGraphIndex - 1;

// The order of the point records: by position, then flags, then their own order. Every key
// differs, so the order is the same however it is reached.
struct TPointSortKey
{
    uint64_t position;
    uint64_t flagsAndRecord;
    bool operator<(const TPointSortKey& other) const
    {
        return position != other.position ? position < other.position : flagsAndRecord < other.flagsAndRecord;
    }
    uint32_t Record() const { return uint32_t(flagsAndRecord); }
    TPoint Position() const
    {
        return TPoint(int32_t(uint32_t(position >> 32) ^ 0x80000000u), int32_t(uint32_t(position) ^ 0x80000000u));
    }
};

// An array of trivial elements for the build, left unset. It comes from the heap, which by
// the time a graph is built holds memory freed by what came before (a compile's layers, say):
// used again, it costs no page faults. Where the heap is in small pages, a large array lies
// instead in memory taken from the system in whole 2 MiB pages and backed by large pages, so
// that filling it costs a few page faults instead of one for every 4 KiB.
template <class T>
class TBuildArray
{
public:
    explicit TBuildArray(size_t count)
    {
        constexpr size_t KLargeBytes = size_t(1) << 20;
        constexpr size_t KLargePage = size_t(2) << 20;
        const size_t bytes = count * sizeof(T);
        if (bytes >= KLargeBytes && !Platform::HeapUsesLargePages())
        {
            m_bytes = (bytes + KLargePage - 1) / KLargePage * KLargePage;
            m_data = static_cast<T*>(Platform::AllocateZeroedMemory(m_bytes, true));
            if (!m_data)
                throw TResult(KErrorNoMemory);
        }
        else
        {
            m_heap.reset(new T[count]);
            m_data = m_heap.get();
        }
    }
    ~TBuildArray() { Reset(); }
    TBuildArray(const TBuildArray&) = delete;
    TBuildArray& operator=(const TBuildArray&) = delete;

    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T* Data() { return m_data; }
    void Swap(TBuildArray& other)
    {
        std::swap(m_heap, other.m_heap);
        std::swap(m_data, other.m_data);
        std::swap(m_bytes, other.m_bytes);
    }
    // Returns the memory.
    void Reset()
    {
        if (m_bytes)
            Platform::FreeZeroedMemory(m_data, m_bytes);
        m_heap.reset();
        m_data = nullptr;
        m_bytes = 0;
    }

private:
    std::unique_ptr<T[]> m_heap;
    T* m_data = nullptr;
    size_t m_bytes = 0;
};

// Calls task(t, bounds[t], bounds[t + 1]) for every slice t of bounds, on the thread pool
// when there are several.
template <class F>
void ForEachSlice(const std::vector<size_t>& bounds, const F& task)
{
    const size_t slices = bounds.size() - 1;
    if (slices > 1)
        CThreadPool::Shared().Run(slices, [&](size_t t) { task(t, bounds[t], bounds[t + 1]); });
    else if (slices == 1)
        task(0, bounds[0], bounds[1]);
}

// The number of slices for count items: a few per thread of the pool, at least minimum items
// each, at least one.
size_t SliceCount(size_t count, size_t minimum)
{
    return std::max<size_t>(1, std::min<size_t>(size_t(CThreadPool::Shared().Size()) * 4, count / minimum));
}

// Bounds of about equal slices of [0, count), at least minimum items each and a few per
// thread of the pool; each inner bound is moved forward until startsSlice allows it.
template <class F>
std::vector<size_t> SliceBounds(size_t count, size_t minimum, const F& startsSlice)
{
    const size_t slices = SliceCount(count, minimum);
    std::vector<size_t> bounds{0};
    for (size_t t = 1; t < slices; t++)
    {
        size_t b = std::max(bounds.back(), count * t / slices);
        while (b < count && !startsSlice(b))
            b++;
        if (b > bounds.back() && b < count)
            bounds.push_back(b);
    }
    bounds.push_back(count);
    return bounds;
}

// Writes into every page of freshly allocated memory on the thread pool: the page faults of
// its first use then run side by side instead of one after another on the thread that fills
// it. The memory holds no objects yet. Each task takes the pages of one stretch of addresses:
// 32 small pages, or where the heap has large pages one of them (2 MiB), since the first
// write into a large page fills it whole and a task writing into a large page that another
// task is filling waits for it. In runs of 32 small pages, sixteen tasks fell on each large
// page, and as the workers take the tasks in order they met on one large page after another,
// which were then filled one at a time.
void TouchPagesOnPool(void* memory, size_t bytes)
{
    if (bytes == 0)
        return;
    constexpr uintptr_t KPage = 4096;
    const uintptr_t stretch = Platform::HeapUsesLargePages() ? uintptr_t(2) << 20 : 32 * KPage;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t end = begin + bytes;
    const uintptr_t firstStretch = begin / stretch;
    const size_t stretches = size_t((end - 1) / stretch - firstStretch + 1);
    ForEachInRuns(stretches, 1, [&](size_t s) {
        const uintptr_t from = std::max(begin, (firstStretch + s) * stretch);
        const uintptr_t to = std::min(end, (firstStretch + s + 1) * stretch);
        for (uintptr_t p = from; p < to; p = (p / KPage + 1) * KPage)
            *reinterpret_cast<volatile unsigned char*>(p) = 0;
    });
}

// Sets the size of an empty vector to count default elements, its pages first touched on the
// pool.
template <class T>
void ResizeEmptyOnPool(std::vector<T>& vector, size_t count)
{
    vector.reserve(count);
    if (count)
        TouchPagesOnPool(vector.data(), count * sizeof(T));
    vector.resize(count);
}

// Appends the positions of the database's traffic lights in rect (point objects of the layer
// "amenity/minor" whose type is 'trf').
void AddTrafficLights(CMapDataBase& database, const TRect& rect, std::vector<TPoint>& lights)
{
    const CString layer("amenity/minor");
    const CString condition("(Type bitand 0xFFFE0000)=='trf'");
    if (database.LayerIndex(layer) < 0)
        return;
    database.FindInLayer(
        layer, rect,
        [&](std::unique_ptr<CMapObject> object) {
            if (object->ContourCount() == 1 && object->ContourAt(0).PointCount() == 1)
                lights.push_back(object->ContourAt(0).XY(0));
            return true;
        },
        &condition);
}

// A search for the traffic lights of one compiled map through a copy of it, running on the
// thread pool; Wait gives its failure, if any. The search is waited for when the object goes.
// The copy is made by the task: the map meanwhile is only read (its projection, its layer
// names), never searched, by the thread that builds the graph.
struct TTrafficLightSearch
{
    // A search started for a single compiled map that owns its stream, when the pool has
    // several threads and the roads are many; null otherwise.
    static std::unique_ptr<TTrafficLightSearch> Start(const std::vector<CMapDataBase*>& databases, const TRect& rect,
                                                      size_t roadCount)
    {
        // Opening the copy (its indexes read again) costs milliseconds: more than the search
        // itself over a small area's roads, which the builder then makes alone.
        constexpr size_t KParallelLightRoads = 16384;
        if (databases.size() != 1 || CThreadPool::Shared().Size() < 2 || roadCount < KParallelLightRoads)
            return nullptr;
        auto* compiled = dynamic_cast<CType1MapDataBase*>(databases.front());
        if (!compiled || !compiled->FileStream())
            return nullptr;
        auto search = std::make_unique<TTrafficLightSearch>();
        search->rect = rect;
        TTrafficLightSearch* const s = search.get();
        search->task.Start([s, compiled] {
            try
            {
                s->copy = compiled->Clone();
            }
            catch (const TResult&)
            {
                // The file could not be opened again: the search is left to the builder.
                s->copyFailed = true;
                return;
            }
            AddTrafficLights(*s->copy, s->rect, s->lights);
        });
        return search;
    }
    void Wait() { task.Wait(); }

    std::unique_ptr<CMapDataBase> copy;
    bool copyFailed = false;
    TRect rect;
    std::vector<TPoint> lights;
    // Last, so that it is waited for before the members it fills go.
    TBackgroundTask task;
};

// Turns off the keeping of decoded records in the compiled maps among the databases while
// it lives, and restores each map's setting afterwards: the build reads every road once.
class TNoKeptRecords
{
public:
    explicit TNoKeptRecords(const std::vector<CMapDataBase*>& databases)
    {
        for (CMapDataBase* database : databases)
            if (auto* compiled = dynamic_cast<CType1MapDataBase*>(database); compiled && compiled->KeepsDecodedRecords())
            {
                compiled->SetKeepDecodedRecords(false);
                m_maps.push_back(compiled);
            }
    }
    ~TNoKeptRecords()
    {
        for (CType1MapDataBase* map : m_maps)
            map->SetKeepDecodedRecords(true);
    }
    TNoKeptRecords(const TNoKeptRecords&) = delete;
    TNoKeptRecords& operator=(const TNoKeptRecords&) = delete;

private:
    std::vector<CType1MapDataBase*> m_maps;
};

// Puts an arena into the compiled maps among the databases while it lives, and each map's
// own arena back afterwards: the roads they read meanwhile are made in the arena.
class TRoadArena
{
public:
    TRoadArena(const std::vector<CMapDataBase*>& databases, CMemoryArena& arena)
    {
        for (CMapDataBase* database : databases)
            if (dynamic_cast<CType1MapDataBase*>(database))
            {
                m_maps.emplace_back(database, database->ObjectArena());
                database->SetObjectArena(&arena);
                database->ArenaChanged();
            }
    }
    ~TRoadArena()
    {
        for (const auto& [map, previous] : m_maps)
        {
            map->SetObjectArena(previous);
            map->ArenaChanged();
        }
    }
    TRoadArena(const TRoadArena&) = delete;
    TRoadArena& operator=(const TRoadArena&) = delete;
    bool Used() const { return !m_maps.empty(); }

private:
    std::vector<std::pair<CMapDataBase*, CMemoryArena*>> m_maps;
};

// The bytes of road data in the compiled maps among the databases: the full-detail trees of
// the layers the filter accepts.
int64_t CompiledRoadBytes(const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter)
{
    int64_t bytes = 0;
    for (CMapDataBase* database : databases)
        if (const auto* compiled = dynamic_cast<const CType1MapDataBase*>(database))
            for (size_t i = 0; i < compiled->LayerCount(); i++)
                if (filter.AcceptLayer(*compiled->LayerName(i)))
                    bytes += compiled->FindTreeEntry(i, 0, true).treeSize;
    return bytes;
}

// The road data from which the roads are made in mapped blocks rather than in heap blocks
// (about three times as many bytes of roads): below it, the large page they would take is
// more than the heap's free room they use.
constexpr int64_t KMappedRoadBytes = 256 << 10;

// The bytes of a heap block of the arena in which the roads of less data are made: below
// the size from which the heap takes memory from the system directly.
constexpr size_t KRoadArenaBlock = size_t(64) << 10;

// What the build needs of a road: its points, identifier and route flags, and (in its part
// of the roads, TBuildRoads) its database and, for the few roads that have them, its turn
// restrictions, its limits or its fault.
struct TBuildRoad
{
    const TPoint* points = nullptr;
    uint64_t id = 0;
    // The filter's route flags; 0 when it refuses the road.
    uint32_t flags = 0;
    // 0 for a road the filter refuses, with fewer than two points, or faulty.
    uint32_t pointCount = 0;
    uint32_t part = 0;
    // 1 + the place of what else it has in its part's list (TBuildRoads::TExtra), else 0.
    uint32_t extra = 0;
};

/*
The roads of a graph's build as they are read (ReceiveRoadObjectsInRect): each road object
is kept only as what the build needs of it (TBuildRoad). Kept whole until the arcs and their
types were made, the 385 MB input's 119,000 roads (680,000 points) had taken about 45 MiB at
the graph's highest point; now their points take 5.4 MB and their records 3.8. A part's
points and records are in arenas of their own (memory mapped on its own, given back to the
system with them): in the heaps of the threads that read them, grown by doubling, they had
left as much again free there, which the graph's later arrays, made on this thread, cannot
use.
*/
class TBuildRoads final : public MRoadObjectReceiver
{
public:
    explicit TBuildRoads(const Router::MFilter& filter) : m_filter(&filter) {}

    void AddParts(size_t count) override
    {
        for (size_t i = 0; i < count; i++)
            m_parts.push_back(std::make_unique<TPart>());
    }

    void Receive(size_t part, CMapObject& object, CMapDataBase& database) override
    {
        TPart& to = *m_parts[part];
        to.database = &database;
        if (to.count % KChunkRoads == 0)
            to.chunks.push_back(static_cast<TBuildRoad*>(to.records.Allocate(KChunkRoads * sizeof(TBuildRoad))));
        TBuildRoad& road = *new (to.chunks.back() + to.count % KChunkRoads) TBuildRoad();
        to.count++;
        road.part = uint32_t(part);
        uint32_t flags = 0;
        if (!m_filter->GetRouteFlags(object, flags))
            return;
        road.flags = flags;
        const TContour contour = object.ContourAt(0);
        if (contour.PointCount() < 2)
            return;
        uint32_t failure = 0;
        if (!contour.Points() && !contour.OutlinePoints())
            failure = KErrorInvalidOutline;
        else if (contour.HasTypes())
        {
            for (size_t k = 0; k < contour.PointCount() && !failure; k++)
                if (contour.OutlinePoints()[k].type != 0)
                    failure = KErrorInvalidOutline;
        }
        if (!failure && contour.PointCount() > KNoRoadGraphIndex - 1)
            failure = KErrorInvalidArgument;
        if (failure)
        {
            to.extras.push_back({failure, 0, 0, 0, false});
            road.extra = uint32_t(to.extras.size());
            return;
        }
        TPoint* const points = static_cast<TPoint*>(to.points.Allocate(contour.PointCount() * sizeof(TPoint)));
        for (size_t k = 0; k < contour.PointCount(); k++)
            points[k] = contour.XY(k);
        road.points = points;
        road.pointCount = uint32_t(contour.PointCount());
        road.id = object.Id();
        const bool restricted = (object.IntegerAttribute() & 0x8) != 0;
        if (restricted || (flags & KRouteFlagLimits))
        {
            TExtra extra{0, uint32_t(to.restrictions.size()), 0, 0, restricted};
            if (restricted)
            {
                const std::vector<uint32_t> values =
                    ParseTurnRestrictions(object.StringAttributes().Attribute("_R"));
                extra.restrictionCount = uint32_t(values.size());
                to.restrictions.insert(to.restrictions.end(), values.begin(), values.end());
            }
            if (flags & KRouteFlagLimits)
            {
                to.limits.push_back(ExtendedRoadTypeLimits(object));
                extra.limits = uint32_t(to.limits.size());
            }
            to.extras.push_back(extra);
            road.extra = uint32_t(to.extras.size());
        }
    }

    // The roads of all parts in their order; the parts keep their points and the rest.
    std::vector<TBuildRoad> Join()
    {
        size_t count = 0;
        for (const std::unique_ptr<TPart>& part : m_parts)
            count += part->count;
        std::vector<TBuildRoad> roads;
        roads.reserve(count);
        for (const std::unique_ptr<TPart>& part : m_parts)
        {
            for (size_t i = 0; i < part->count; i++)
                roads.push_back(part->chunks[i / KChunkRoads][i % KChunkRoads]);
            part->chunks = {};
            part->records.Release();
        }
        return roads;
    }

    CMapDataBase* DataBase(const TBuildRoad& road) const { return m_parts[road.part]->database; }
    TContour Contour(const TBuildRoad& road) const { return TContour(road.points, road.pointCount, false); }
    // The failure a faulty road gives the build, else 0.
    uint32_t Failure(const TBuildRoad& road) const { return road.extra ? Extra(road).failure : 0; }
    // Whether it may carry turn restrictions (bit 0x8 of its integer attribute).
    bool Restricted(const TBuildRoad& road) const { return road.extra && Extra(road).restricted; }
    std::vector<uint32_t> Restrictions(const TBuildRoad& road) const
    {
        if (!road.extra)
            return {};
        const TExtra& extra = Extra(road);
        const uint32_t* const first = m_parts[road.part]->restrictions.data() + extra.firstRestriction;
        return std::vector<uint32_t>(first, first + extra.restrictionCount);
    }
    Router::TExtendedRoadType Limits(const TBuildRoad& road) const
    {
        if (!road.extra || !Extra(road).limits)
            return Router::TExtendedRoadType();
        return m_parts[road.part]->limits[Extra(road).limits - 1];
    }

private:
    // The records of a part are made in chunks of this many.
    static constexpr size_t KChunkRoads = 4096;

    struct TExtra
    {
        uint32_t failure;
        uint32_t firstRestriction;
        uint32_t restrictionCount;
        // 1 + the place of its limits in the part's list, else 0.
        uint32_t limits;
        bool restricted;
    };
    struct TPart
    {
        CMapDataBase* database = nullptr;
        CMemoryArena points;
        CMemoryArena records;
        std::vector<TBuildRoad*> chunks;
        size_t count = 0;
        std::vector<TExtra> extras;
        std::vector<uint32_t> restrictions;
        std::vector<Router::TExtendedRoadType> limits;
        ~TPart()
        {
            points.Release();
            records.Release();
        }
    };

    const TExtra& Extra(const TBuildRoad& road) const { return m_parts[road.part]->extras[road.extra - 1]; }

    const Router::MFilter* m_filter;
    std::vector<std::unique_ptr<TPart>> m_parts;
};

} // namespace

void CRoadGraph::Build(const TRect& rect, const TCompiledProfile* compiledProfile)
{
    Clear();
    const TNoKeptRecords noKeptRecords(m_databases);
    // The roads read from compiled maps on this thread are made in an arena: no allocation
    // and no freeing for each road. With much road data its blocks are mapped on their own
    // rather than taken from the heap, and given back to the system once the roads are read:
    // in the heap they had raised its extent for good. The blocks are in large pages from
    // their start: the first 2 MiB in small pages had cost a page fault each, about 10 ms of
    // the 93 MB input's graph on two processors. A few roads (Monaco's) take heap blocks, from
    // the heap's free room. The copies that read layers on the thread pool make their roads
    // as heap objects, each freed once what the build needs of it is taken (TBuildRoads).
    const bool mappedRoads = CompiledRoadBytes(m_databases, *m_filter) >= KMappedRoadBytes;
    CMemoryArena roadArena = mappedRoads ? CMemoryArena(CMemoryArena::TLargePagesFromStart())
                                         : CMemoryArena(KRoadArenaBlock);
    TBuildRoads read(*m_filter);
    size_t pointCount = 0;
    {
        const TRoadArena installed(m_databases, roadArena);
        pointCount = ReceiveRoadObjectsInRect(m_databases, *m_filter, read, rect, compiledProfile, true, true);
    }
    roadArena.Release();
    // With much road data, the heaps give their free memory back where the build has just
    // freed much that it does not take again in the same heap: here the workers' heaps, which
    // held the decoded roads (about 20 MiB of the 385 MB input's, left free there, much of it
    // at their tops, and of no use to the arrays made on this thread), then this thread's
    // heap, after the sort keys and before the nodes. Each array after them came on top of
    // the room left free, at the top of the heap: the graph had stood 15 MiB higher once its
    // nodes were made.
    if (mappedRoads)
        ReturnFreeMemoryOfEveryHeap();
    const auto returnFreeMemory = [mappedRoads] {
        if (mappedRoads)
            Platform::ReturnFreeHeapMemory();
    };
    m_bounds = rect;
    if (pointCount == 0)
        return;
    std::vector<TBuildRoad> roads = read.Join();
    // The traffic lights of a compiled map are looked for on the thread pool, through a copy
    // of the database, while the graph is built.
    const std::unique_ptr<TTrafficLightSearch> lightSearch = TTrafficLightSearch::Start(m_databases, rect, roads.size());

    // Each road's route flags and number of points, as taken from it. A road the filter
    // refuses or with fewer than two points gives no points; the first faulty road in their
    // order gives the failure.
    const size_t roadCount = roads.size();
    std::vector<uint32_t> roadFlags(roadCount, 0);
    // The points of each road, then (summed) the first point record of each road.
    std::vector<size_t> pointStart(roadCount + 1, 0);
    for (size_t i = 0; i < roadCount; i++)
    {
        const TBuildRoad& road = roads[i];
        roadFlags[i] = road.flags;
        uint32_t failure = read.Failure(road);
        if (!failure && road.pointCount && roadCount > KNoRoadGraphIndex - 1)
            failure = KErrorInvalidArgument;
        if (failure)
            throw TResult(failure);
        pointStart[i] = road.pointCount;
    }
    const auto contourOf = [&](size_t road) { return read.Contour(roads[road]); };
    size_t recordCount = 0;
    for (size_t i = 0; i < roadCount; i++)
    {
        const size_t count = pointStart[i];
        pointStart[i] = recordCount;
        recordCount += count;
    }
    pointStart[roadCount] = recordCount;
    if (recordCount >= KRoadEndRecord)
        throw TResult(KErrorInvalidArgument);
    const auto pointsOf = [&](size_t road) { return pointStart[road + 1] - pointStart[road]; };

    // Point records and their sort keys, object by object and point by point: on the thread
    // pool in slices of roads with about equal numbers of points, each filling its own records.
    std::vector<size_t> roadSlices{0};
    {
        const size_t slices = SliceCount(recordCount, 4096);
        for (size_t t = 1; t < slices; t++)
        {
            const size_t road = size_t(
                std::lower_bound(pointStart.begin(), pointStart.end() - 1, recordCount * t / slices) - pointStart.begin());
            if (road > roadSlices.back() && road < roadCount)
                roadSlices.push_back(road);
        }
        roadSlices.push_back(roadCount);
    }
    // The points' sort keys are put straight into buckets of position ranges, in the order
    // of the positions, and each bucket is then sorted on its own on the thread pool: the
    // keys are in order with no second array to merge them into (which had taken as much
    // memory as the keys, beside the roads, at the graph's highest point). The ranges' bounds
    // come from a sample of the points' positions (x, then y), so that points sharing an x
    // (a map's north-south roads, say) are still spread over the buckets. Every key differs,
    // so the order does not depend on the bounds. Signed coordinates are mapped to unsigned
    // ones of the same order.
    const auto orderedPosition = [](const TPoint& p) {
        return uint64_t(uint32_t(p.x) ^ 0x80000000u) << 32 | (uint32_t(p.y) ^ 0x80000000u);
    };
    std::vector<uint64_t> splits;
    {
        constexpr size_t KKeysPerBucket = 4096;
        const size_t buckets = std::min<size_t>(size_t(CThreadPool::Shared().Size()) * 4, recordCount / KKeysPerBucket);
        if (buckets > 1)
        {
            // Every point whose record number is a multiple of the step, taken in the slices
            // of roads on the thread pool and put together in their order, then sorted on it.
            constexpr size_t KSampleStep = 16;
            std::vector<std::vector<uint64_t>> sliceSamples(roadSlices.size() - 1);
            ForEachSlice(roadSlices, [&](size_t slice, size_t firstRoad, size_t endRoad) {
                std::vector<uint64_t>& taken = sliceSamples[slice];
                taken.reserve((pointStart[endRoad] - pointStart[firstRoad]) / KSampleStep + 1);
                for (size_t i = firstRoad; i < endRoad; i++)
                {
                    const size_t count = pointsOf(i);
                    if (count == 0)
                        continue;
                    const TContour contour = contourOf(i);
                    for (size_t k = (pointStart[i] + KSampleStep - 1) / KSampleStep * KSampleStep - pointStart[i];
                         k < count; k += KSampleStep)
                        taken.push_back(orderedPosition(contour.XY(k)));
                }
            });
            std::vector<uint64_t> sample;
            sample.reserve((recordCount + KSampleStep - 1) / KSampleStep);
            for (std::vector<uint64_t>& taken : sliceSamples)
            {
                sample.insert(sample.end(), taken.begin(), taken.end());
                std::vector<uint64_t>().swap(taken);
            }
            std::vector<uint64_t> scratch(sample.size());
            ParallelSort(sample.data(), sample.size(), scratch.data(), std::less<uint64_t>());
            for (size_t b = 1; b < buckets && !sample.empty(); b++)
            {
                const uint64_t split = sample[sample.size() * b / buckets];
                if (splits.empty() || split > splits.back())
                    splits.push_back(split);
            }
        }
    }
    const size_t bucketCount = splits.size() + 1;
    const auto bucketOf = [&](uint64_t position) {
        return size_t(std::upper_bound(splits.begin(), splits.end(), position) - splits.begin());
    };
    // The keys of each slice of roads in each bucket, then where the slice's keys of each
    // bucket start. Each record's bucket is kept meanwhile in its place of recordNode, which
    // the keys' pass reads before it sets the record's node.
    const size_t roadSliceCount = roadSlices.size() - 1;
    std::vector<size_t> bucketPlace(roadSliceCount * bucketCount, 0);
    TBuildArray<uint32_t> recordNode(recordCount);
    ForEachSlice(roadSlices, [&](size_t slice, size_t firstRoad, size_t endRoad) {
        size_t* const counts = bucketPlace.data() + slice * bucketCount;
        for (size_t i = firstRoad; i < endRoad; i++)
        {
            const size_t count = pointsOf(i);
            if (count == 0)
                continue;
            if (bucketCount == 1)
            {
                counts[0] += count;
                continue;
            }
            const TContour contour = contourOf(i);
            for (size_t k = 0; k < count; k++)
            {
                const size_t bucket = bucketOf(orderedPosition(contour.XY(k)));
                recordNode[pointStart[i] + k] = uint32_t(bucket);
                counts[bucket]++;
            }
        }
    });
    std::vector<size_t> bucketStart(bucketCount + 1, 0);
    {
        size_t place = 0;
        for (size_t b = 0; b < bucketCount; b++)
        {
            bucketStart[b] = place;
            for (size_t slice = 0; slice < roadSliceCount; slice++)
            {
                const size_t count = bucketPlace[slice * bucketCount + b];
                bucketPlace[slice * bucketCount + b] = place;
                place += count;
            }
        }
        bucketStart[bucketCount] = place;
    }
    TBuildArray<TPointSortKey> keys(recordCount);
    ForEachSlice(roadSlices, [&](size_t slice, size_t firstRoad, size_t endRoad) {
        size_t* const places = bucketPlace.data() + slice * bucketCount;
        for (size_t i = firstRoad; i < endRoad; i++)
        {
            const size_t count = pointsOf(i);
            if (count == 0)
                continue;
            const TContour contour = contourOf(i);
            const uint32_t flags = roadFlags[i];
            for (size_t k = 0; k < count; k++)
            {
                const size_t r = pointStart[i] + k;
                const size_t bucket = bucketCount == 1 ? 0 : recordNode[r];
                recordNode[r] = k == 0 || k + 1 == count ? KRoadEndRecord : KNoRoadGraphIndex;
                keys[places[bucket]++] = {orderedPosition(contour.XY(k)), uint64_t(flags) << 32 | r};
            }
        }
    });
    std::vector<size_t>().swap(bucketPlace);

    // The terrain height at each record.
    for (CMapDataBase* database : m_databases)
        if (database->LayerIndex(CString("terrain-height-metres")) >= 0)
            m_hasHeights = true;
    std::vector<int32_t> heights;
    if (m_hasHeights)
    {
        CTerrainHeightLookup lookup(m_databases);
        heights.resize(recordCount);
        for (size_t i = 0; i < roadCount; i++)
        {
            const size_t count = pointsOf(i);
            if (count == 0)
                continue;
            const TContour contour = contourOf(i);
            for (size_t k = 0; k < count; k++)
                heights[pointStart[i] + k] = lookup.HeightAt(contour.XY(k));
        }
    }

    // The records by their keys: each bucket sorted, on the thread pool when there are several.
    {
        TPointSortKey* const begin = keys.Data();
        const auto sortBucket = [&](size_t b) { std::sort(begin + bucketStart[b], begin + bucketStart[b + 1]); };
        if (bucketCount > 1)
            CThreadPool::Shared().Run(bucketCount, sortBucket);
        else
            sortBucket(0);
    }

    // Nodes: points shared by several records, ends of roads and height extremes, numbered in
    // the order of the sorted records. The runs of records at one position are split into
    // slices; each slice counts its nodes, and then numbers them, on the thread pool.
    CMapDataBase& first = *m_databases.front();
    const auto runEnd = [&](size_t run) {
        size_t end = run + 1;
        while (end < recordCount && keys[end].position == keys[run].position)
            end++;
        return end;
    };
    const auto isNode = [&](size_t run, size_t end) {
        if (end - run >= 2)
            return true;
        const uint32_t r = keys[run].Record();
        if (recordNode[r] == KRoadEndRecord)
            return true;
        if (m_hasHeights)
        {
            const int32_t h = heights[r];
            const int32_t before = heights[r - 1];
            const int32_t after = heights[r + 1];
            if (h != KUnknownHeight && before != KUnknownHeight && after != KUnknownHeight)
                return (h > before && h > after) || (h < before && h < after);
        }
        return false;
    };
    const std::vector<size_t> runSlices =
        SliceBounds(recordCount, 8192, [&](size_t k) { return keys[k].position != keys[k - 1].position; });
    std::vector<size_t> firstNode(runSlices.size(), 0);
    ForEachSlice(runSlices, [&](size_t slice, size_t start, size_t stop) {
        size_t nodes = 0;
        for (size_t run = start; run < stop;)
        {
            const size_t end = runEnd(run);
            if (isNode(run, end))
                nodes++;
            run = end;
        }
        firstNode[slice + 1] = nodes;
    });
    for (size_t t = 1; t < firstNode.size(); t++)
        firstNode[t] += firstNode[t - 1];
    // The position of each node, and the node of each of its records. The nodes themselves
    // (80 bytes each) are made only once the roads are gone: made here, beside the roads,
    // the sort keys and then the arcs, they had set the graph's highest point.
    const size_t nodeCount = firstNode.back();
    TBuildArray<TPoint> nodePosition(nodeCount);
    // The pairs of road ends that alone make a node (two roads meeting end to end, such as the
    // pieces of one road cut at the lines of a tile grid), per slice.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> endPairs(runSlices.size());
    ForEachSlice(runSlices, [&](size_t slice, size_t start, size_t stop) {
        uint32_t number = uint32_t(firstNode[slice]);
        for (size_t run = start; run < stop;)
        {
            const size_t end = runEnd(run);
            if (isNode(run, end))
            {
                if (end - run == 2 && recordNode[keys[run].Record()] == KRoadEndRecord &&
                    recordNode[keys[run + 1].Record()] == KRoadEndRecord)
                    endPairs[slice].emplace_back(keys[run].Record(), keys[run + 1].Record());
                nodePosition[number] = keys[run].Position();
                for (size_t i = run; i < end; i++)
                    recordNode[keys[i].Record()] = number;
                number++;
            }
            run = end;
        }
    });
    keys.Reset();
    returnFreeMemory();

    // Arcs: the stretches between consecutive nodes along each road. An arc ends at every node
    // after the first of its road.
    const auto endsArc = [&](size_t previous, size_t r) { return recordNode[previous] != recordNode[r] || r - previous != 1; };
    // The arcs of each road, its object identifier and whether it may carry turn restrictions.
    std::vector<uint32_t> arcCount(roadCount, 0);
    std::vector<uint64_t> roadId(roadCount, 0);
    std::vector<uint8_t> restricted(roadCount, 0);
    ForEachSlice(roadSlices, [&](size_t, size_t firstRoad, size_t endRoad) {
        for (size_t i = firstRoad; i < endRoad; i++)
        {
            uint32_t count = 0;
            size_t previous = SIZE_MAX;
            for (size_t r = pointStart[i]; r < pointStart[i + 1]; r++)
                if (recordNode[r] != KNoRoadGraphIndex)
                {
                    if (previous != SIZE_MAX && endsArc(previous, r))
                        count++;
                    previous = r;
                }
            arcCount[i] = count;
            if (count)
            {
                roadId[i] = roads[i].id;
                restricted[i] = read.Restricted(roads[i]);
            }
        }
    });
    // The arcs are kept by object identifier, those of one object in their order along it:
    // the roads with arcs in a stable order by identifier give each road's first arc.
    std::vector<uint32_t> roadOrder;
    for (size_t i = 0; i < roadCount; i++)
        if (arcCount[i])
            roadOrder.push_back(uint32_t(i));
    const auto idBefore = [&](uint32_t a, uint32_t b) { return roadId[a] < roadId[b]; };
    if (!std::is_sorted(roadOrder.begin(), roadOrder.end(), idBefore))
        std::stable_sort(roadOrder.begin(), roadOrder.end(), idBefore);
    std::vector<size_t> firstArc(roadCount, 0);
    size_t arcTotal = 0;
    for (uint32_t i : roadOrder)
    {
        firstArc[i] = arcTotal;
        arcTotal += arcCount[i];
    }
    // Restriction lists, numbered in the order of the roads. A list belongs to a road, and the
    // junction rules read two arcs of one list as arcs of one road. Two roads that alone meet
    // end to end with the same restriction values are pieces of one road (a road the compiler
    // cut at the lines of the tile grid of tiled route data) and share its list: with a list
    // each, the point where they meet was taken for the junction of their restrictions, and a
    // mandatory turn held by both banned going on from one piece to the other.
    std::vector<uint32_t> roadOwner(roadCount);
    std::iota(roadOwner.begin(), roadOwner.end(), 0u);
    const auto owner = [&](uint32_t road) {
        while (roadOwner[road] != road)
            road = roadOwner[road] = roadOwner[roadOwner[road]];
        return road;
    };
    // The pairs of roads that are such pieces, found among each slice's pairs of ends on the
    // thread pool (the 385 MB input's 36,000 pairs, each looked up by its records, took 5 ms
    // on this thread), then joined here in their order.
    ForEachInRuns(endPairs.size(), 1, [&](size_t slice) {
        std::vector<std::pair<uint32_t, uint32_t>>& pairs = endPairs[slice];
        size_t kept = 0;
        for (const auto& [first, second] : pairs)
        {
            const auto roadOf = [&](uint32_t record) {
                return uint32_t(std::upper_bound(pointStart.begin(), pointStart.end(), size_t(record)) -
                                pointStart.begin() - 1);
            };
            const uint32_t a = roadOf(first), b = roadOf(second);
            if (a == b || !restricted[a] || !restricted[b] || arcCount[a] == 0 || arcCount[b] == 0)
                continue;
            if (read.Restrictions(roads[a]) != read.Restrictions(roads[b]))
                continue;
            pairs[kept++] = {a, b};
        }
        pairs.resize(kept);
    });
    for (const auto& pairs : endPairs)
        for (const auto& [a, b] : pairs)
        {
            const uint32_t ra = owner(a), rb = owner(b);
            roadOwner[std::max(ra, rb)] = std::min(ra, rb);
        }
    endPairs = {};
    std::vector<uint32_t> listOfRoad(roadCount, 0);
    uint32_t listCount = 0;
    for (size_t i = 0; i < roadCount; i++)
        if (restricted[i])
            listOfRoad[i] = owner(uint32_t(i)) == i ? ++listCount : listOfRoad[owner(uint32_t(i))];
    m_restrictionLists.resize(listCount);
    std::vector<uint32_t> largestRestrictionId(roadSlices.size(), 1);

    // The length, headings and gradient of an arc from its own road alone; hs and he are the
    // heights at its ends.
    const auto measureArc = [&](TRoadArc& arc, const TBuildRoad& road, const TContour& contour, int32_t hs,
                                int32_t he) {
        const size_t last = size_t(arc.first_point) + arc.point_count - 1;
        const CMapDataBase& database = *read.DataBase(road);
        const auto storedLength = [](double length) { return uint32_t(std::lround(std::min(length, 4294967295.0))); };
        const auto gradient = [&](double length) { return GradientClass(hs, he, length); };
        // The chord bounds settle the stored length (and gradient class) of nearly every
        // arc: both are monotonic in the length, so equal values at the two bounds are
        // the values at the geodesic length between them. Otherwise the geodesic itself.
        TGeodesicLengthBounds bounds;
        for (size_t k = arc.first_point; k <= last; k++)
        {
            const TPointFP degrees = database.MapPointToDegrees(contour.XY(k));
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
                degrees = database.MapPointToDegrees(contour.XY(k++));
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
    };

    // The arcs with their lengths, headings and gradients, each from its own road alone: on
    // the thread pool in slices of roads, each arc written by one task.
    std::vector<uint32_t> arcObject(arcTotal);
    ResizeEmptyOnPool(m_arcs, arcTotal);
    ForEachSlice(roadSlices, [&](size_t slice, size_t firstRoad, size_t endRoad) {
        uint32_t& largest = largestRestrictionId[slice];
        for (size_t i = firstRoad; i < endRoad; i++)
        {
            if (arcCount[i] == 0)
                continue;
            const TBuildRoad& road = roads[i];
            // A shared list is filled by the first of its roads.
            if (const uint32_t list = roadOwner[i] == i ? listOfRoad[i] : 0)
            {
                std::vector<uint32_t> values = read.Restrictions(road);
                for (uint32_t v : values)
                    largest = std::max(largest, v >> 3);
                m_restrictionLists[list - 1] = std::move(values);
            }
            const TContour contour = contourOf(i);
            size_t a = firstArc[i];
            size_t previous = SIZE_MAX;
            for (size_t r = pointStart[i]; r < pointStart[i + 1]; r++)
            {
                if (recordNode[r] == KNoRoadGraphIndex)
                    continue;
                if (previous != SIZE_MAX && endsArc(previous, r))
                {
                    TRoadArc& arc = m_arcs[a];
                    arcObject[a] = uint32_t(i);
                    a++;
                    arc.start_node = recordNode[previous];
                    arc.end_node = recordNode[r];
                    arc.flags = roadFlags[i];
                    arc.database = read.DataBase(road);
                    arc.object_id = roadId[i];
                    arc.first_point = uint32_t(previous - pointStart[i]);
                    arc.point_count = uint32_t(r - previous + 1);
                    arc.restriction_list = listOfRoad[i];
                    measureArc(arc, road, contour, m_hasHeights ? heights[previous] : KUnknownHeight,
                               m_hasHeights ? heights[r] : KUnknownHeight);
                }
                previous = r;
            }
        }
    });
    for (uint32_t largest : largestRestrictionId)
        m_largestRestrictionId = std::max(m_largestRestrictionId, largest);
    recordNode.Reset();

    // Extended road types, numbered in the order of the arcs. An arc of the same type as the
    // one before it (as the arcs of one road mostly are) takes its index without a look-up.
    // The types, and whether each equals the one before, are made on the thread pool a block
    // of arcs at a time, in one job per block; only the numbering of the types that differ
    // stays on this thread, and it numbers a block while the pool makes the next one (two
    // blocks in memory; in turn, the numbering and the jobs of two steps each had left most
    // of the pool idle). The blocks are small (a type is 40 bytes): the graph's memory peaks
    // here, beside its roads, nodes and arcs, and a block of 65,536 had added 2.2 MB to that.
    Router::TExtendedRoadTypeSet types;
    const Router::TExtendedRoadTypeOrder typeBefore;
    const auto sameType = [&](const Router::TExtendedRoadType& a, const Router::TExtendedRoadType& b) {
        return !typeBefore(a, b) && !typeBefore(b, a);
    };
    constexpr size_t KTypeBlock = size_t(1) << 13;
    constexpr size_t KTypeRun = 1024;
    struct TTypeBlock
    {
        std::vector<Router::TExtendedRoadType> types;
        // Whether each type equals the one before it within its run of KTypeRun.
        std::vector<uint8_t> sameAsBefore;
        size_t start = 0;
        size_t count = 0;
        std::shared_ptr<CThreadPool::TJob> job;
    };
    TTypeBlock typeBlocks[2];
    // A job still running when this step fails is waited for: it refers to the blocks.
    const CThreadPool::TJobsWaitedOnExit typeJobsWaited(CThreadPool::Shared(),
                                                        {&typeBlocks[0].job, &typeBlocks[1].job});
    const auto startTypeBlock = [&](TTypeBlock& block, size_t start) {
        block.start = start;
        block.count = std::min(KTypeBlock, m_arcs.size() - start);
        block.types.resize(block.count);
        block.sameAsBefore.assign(block.count, 0);
        const size_t runs = (block.count + KTypeRun - 1) / KTypeRun;
        block.job = CThreadPool::Shared().Start(runs, [&, &block = block](size_t run) {
            const size_t first = run * KTypeRun;
            const size_t stop = std::min(block.count, first + KTypeRun);
            for (size_t k = first; k < stop; k++)
            {
                const size_t i = block.start + k;
                uint32_t flags = m_arcs[i].flags;
                if (((flags >> 8) & 3) == 2)
                    flags |= KRouteFlagWrongWay;
                block.types[k] = MakeExtendedRoadType(flags, read.Limits(roads[arcObject[i]]));
            }
            for (size_t k = first + 1; k < stop; k++)
                block.sameAsBefore[k] = sameType(block.types[k], block.types[k - 1]);
        });
    };
    Router::TExtendedRoadType previous;
    if (!m_arcs.empty())
        startTypeBlock(typeBlocks[0], 0);
    for (size_t b = 0; b * KTypeBlock < m_arcs.size(); b++)
    {
        TTypeBlock& block = typeBlocks[b % 2];
        {
            const std::shared_ptr<CThreadPool::TJob> job = std::move(block.job);
            CThreadPool::Shared().Wait(*job);
        }
        const size_t next = block.start + block.count;
        if (next < m_arcs.size())
            startTypeBlock(typeBlocks[(b + 1) % 2], next);
        for (size_t k = KTypeRun; k < block.count; k += KTypeRun)
            block.sameAsBefore[k] = sameType(block.types[k], block.types[k - 1]);
        if (block.start > 0)
            block.sameAsBefore[0] = sameType(block.types[0], previous);
        for (size_t k = 0; k < block.count; k++)
        {
            const size_t i = block.start + k;
            if (block.sameAsBefore[k])
                m_arcs[i].flags = m_arcs[i - 1].flags;
            else
                m_arcs[i].flags = AddExtendedRoadType(types, block.types[k], m_hasHeights);
        }
        previous = block.types[block.count - 1];
    }
    // The arrays of the roads, their points and their arcs go before the nodes are made, so
    // that these can take the room they leave in the heap.
    const auto release = [](auto& vector) { std::remove_reference_t<decltype(vector)>().swap(vector); };
    release(roadFlags);
    release(pointStart);
    release(heights);
    release(arcCount);
    release(roadId);
    release(restricted);
    release(roadOrder);
    release(firstArc);
    release(listOfRoad);
    release(arcObject);
    for (TTypeBlock& block : typeBlocks)
    {
        release(block.types);
        release(block.sameAsBefore);
    }
    // The roads are no longer needed.
    release(roads);
    read = TBuildRoads(*m_filter);
    returnFreeMemory();
    ResizeEmptyOnPool(m_nodes, nodeCount);
    ForEachInRuns(nodeCount, 1024, [&](size_t i) {
        TRoadNode& n = m_nodes[i];
        n.x = nodePosition[i].x;
        n.y = nodePosition[i].y;
        const TPointFP degrees = first.MapPointToDegrees(TPoint(n.x, n.y));
        n.longitude = float(degrees.x);
        n.latitude = float(degrees.y);
    });
    nodePosition.Reset();
    // The nodes' arc lists are made by one task on the thread pool while the traffic lights
    // are marked: they read only the arcs' ends and write the nodes' lists, the lights only
    // the nodes' flags. The job is waited for before anything leaves this block.
    TBackgroundTask arcLists;
    arcLists.Start([this] { AddArcsToNodes(); });
    m_extendedRoadTypes = std::make_shared<const std::vector<Router::TExtendedRoadType>>(types.ByIndex());
    m_usesExtendedTypes = true;

    if (lightSearch)
        lightSearch->Wait();
    if (lightSearch && !lightSearch->copyFailed)
        MarkTrafficLights(std::move(lightSearch->lights));
    else
        FindTrafficLights(rect);
    arcLists.Wait();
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
    // The nodes lie in the order of their positions and the arcs in that of their objects, so
    // each arc's ends fall anywhere among the nodes: on one thread, the 385 MB input's 229,000
    // arcs took 6 to 20 ms, most of it waiting for memory. Each of a few tasks on the pool
    // instead takes a range of nodes and adds, reading all arcs, those that end in its range,
    // in the arcs' order as on one thread. The arcs' ends copied into an array for the tasks
    // (8 bytes an arc) had raised the highest resident size of that graph's build by 4 MiB:
    // made on a worker, the array grew that worker's heap.
    const size_t threads = size_t(CThreadPool::Shared().Size());
    constexpr size_t KNodesPerRange = 2048;
    const size_t ranges = std::min(threads, m_nodes.size() / KNodesPerRange);
    if (ranges < 2)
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
        return;
    }
    CThreadPool::Shared().Run(ranges, [&](size_t range) {
        const uint32_t first = uint32_t(m_nodes.size() * range / ranges);
        const uint32_t end = uint32_t(m_nodes.size() * (range + 1) / ranges);
        for (uint32_t n = first; n < end; n++)
            m_nodes[n].arcs.Clear();
        for (size_t i = 0; i < m_arcs.size(); i++)
        {
            const uint32_t start = m_arcs[i].start_node, stop = m_arcs[i].end_node;
            if (start - first < end - first)
                m_nodes[start].arcs.Add(uint32_t(i));
            if (stop != start && stop - first < end - first)
                m_nodes[stop].arcs.Add(uint32_t(i));
        }
    });
}

void CRoadGraph::FindTrafficLights(const TRect& rect)
{
    std::vector<TPoint> lights;
    for (CMapDataBase* database : m_databases)
        AddTrafficLights(*database, rect, lights);
    MarkTrafficLights(std::move(lights));
}

void CRoadGraph::MarkTrafficLights(std::vector<TPoint> lights)
{
    if (lights.empty())
        return;
    const auto before = [](const TPoint& a, const TPoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
    std::sort(lights.begin(), lights.end(), before);
    const auto nodeBefore = [&](uint32_t a, uint32_t b) {
        return before(TPoint(m_nodes[a].x, m_nodes[a].y), TPoint(m_nodes[b].x, m_nodes[b].y));
    };
    size_t l = 0;
    const auto mark = [&](uint32_t n) {
        const TPoint p(m_nodes[n].x, m_nodes[n].y);
        while (l < lights.size() && before(lights[l], p))
            l++;
        if (l < lights.size() && lights[l] == p)
            m_nodes[n].flags |= TRoadNode::KTrafficLight;
    };
    // A built graph numbers its nodes in this order already; the nodes are sorted only when
    // they are in another order.
    bool inOrder = true;
    for (size_t n = 1; n < m_nodes.size() && inOrder; n++)
        inOrder = !nodeBefore(uint32_t(n), uint32_t(n - 1));
    if (inOrder)
    {
        for (size_t n = 0; n < m_nodes.size(); n++)
            mark(uint32_t(n));
        return;
    }
    std::vector<uint32_t> nodes(m_nodes.size());
    std::iota(nodes.begin(), nodes.end(), 0u);
    std::sort(nodes.begin(), nodes.end(), nodeBefore);
    for (uint32_t n : nodes)
        mark(n);
}

void CRoadGraph::RewriteMandatoryTurns()
{
    // Per node: which lists at the node hold each "must lead to" value (role 6), with the
    // number of copies, so that finding a partner costs no scan of the lists.
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> holders;
    std::vector<uint32_t> lists;
    std::unordered_map<uint32_t, std::pair<size_t, size_t>> firstArcs;
    // The values of one arc rewritten at a node, and their partner arcs.
    std::vector<uint32_t> rewritten, partners;
    const auto listIndex = [&](uint32_t arc) {
        const uint32_t list = m_arcs[arc].restriction_list;
        return list == 0 || list > m_restrictionLists.size() ? 0 : list;
    };
    // Only a "must lead to" value (role 6) makes a rewrite: without one nothing changes.
    std::vector<uint8_t> listHasMandatory(m_restrictionLists.size() + 1, 0);
    for (size_t list = 1; list <= m_restrictionLists.size(); list++)
        listHasMandatory[list] = std::any_of(m_restrictionLists[list - 1].begin(), m_restrictionLists[list - 1].end(),
                                             [](uint32_t value) { return (value & 7) == 6; });
    if (std::find(listHasMandatory.begin(), listHasMandatory.end(), 1) == listHasMandatory.end())
        return;
    // The nodes where one of the lists holds a "must lead to" value, found on the thread pool
    // in runs of nodes: the rest have nothing to rewrite, and no rewrite below gives a list
    // such a value (it turns them into plain members and adds bans), so these are the only
    // nodes the walk in order need look at.
    std::vector<uint8_t> nodeHasMandatory(m_nodes.size(), 0);
    ForEachInRuns(m_nodes.size(), 4096, [&](size_t n) {
        const TRoadNodeArcs& arcs = m_nodes[n].arcs;
        for (size_t b = 0; b < arcs.Size() && !nodeHasMandatory[n]; b++)
            nodeHasMandatory[n] = listHasMandatory[listIndex(arcs[b])];
    });
    for (size_t n = 0; n < m_nodes.size(); n++)
    {
        if (!nodeHasMandatory[n])
            continue;
        TRoadNode& node = m_nodes[n];
        const size_t arcCount = node.arcs.Size();
        lists.clear();
        for (size_t b = 0; b < arcCount; b++)
            if (const uint32_t list = listIndex(node.arcs[b]))
                lists.push_back(list);
        // A node without restricted arcs has nothing to rewrite.
        if (lists.empty())
            continue;
        holders.clear();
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
            // Every role-4 value with a partner here: the partner is the first other arc at the
            // node (in the node's order) whose list still holds the value plus 2. Several "only"
            // restrictions of one arriving arc at one node name together the exits it may take:
            // each bans the exits that none of them leads to, never another one's exit.
            rewritten.clear();
            partners.clear();
            for (size_t position = 0; position < m_restrictionLists[list - 1].size(); position++)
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
                if (first >= arcCount)
                    continue;
                const uint32_t partner = node.arcs[first];
                const uint32_t v = value;
                m_restrictionLists[list - 1][position] = v - 4;
                // The partner's value becomes a plain member of the restriction (role 4 with no
                // partner left takes part in no ban), which ties the restriction to this node: a
                // ban between two arcs of one road holds only where another road shares it.
                TRoadArc& partnerArc = m_arcs[partner];
                const uint32_t partnerList = partnerArc.restriction_list;
                std::vector<uint32_t>& partnerValues = m_restrictionLists[partnerList - 1];
                *std::find(partnerValues.begin(), partnerValues.end(), v + 2) = v;
                for (auto& [holder, copies] : holders[v + 2])
                    if (holder == partnerList)
                        copies--;
                rewritten.push_back(v);
                partners.push_back(partner);
            }
            for (const uint32_t v : rewritten)
                for (size_t b = 0; b < arcCount; b++)
                {
                    // Lists belong to roads: the other arc of a partner's road that goes on
                    // through the node shares its list, and a ban there would ban the partner.
                    const uint32_t otherList = listIndex(node.arcs[b]);
                    if (node.arcs[b] == arcIndex ||
                        std::find_if(partners.begin(), partners.end(), [&](uint32_t partner) {
                            return partner == node.arcs[b] || (otherList != 0 && listIndex(partner) == otherList);
                        }) != partners.end())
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
