#include "routing/RoadObjects.h"

#include "base/MemoryArena.h"
#include "base/Result.h"
#include "base/StringMatch.h"
#include "base/ThreadPool.h"
#include "geometry/ClipRegion.h"
#include "geometry/Geodesy.h"
#include "geometry/PathClip.h"
#include "geometry/Segment.h"
#include "mapdata/Geometry.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/WritableMapDataBase.h"
#include "routing/CompiledProfile.h"
#include "routing/RouteFlags.h"
#include "routing/RouteProfile.h"
#include "routing/RoutingMap.h"
#include "routing/VehicleType.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <mutex>
#include <numbers>
#include <optional>

namespace Galdrimon
{

namespace
{

// Compiled maps before format 7.1 close roads to pedestrians that were only tagged as
// closed to other vehicles.
bool HasOldPedestrianBits(CMapDataBase& database)
{
    if (!dynamic_cast<CType1MapDataBase*>(&database))
        return false;
    const uint16_t major = database.HeaderValue1();
    const uint16_t minor = database.HeaderValue2();
    return major < 7 || (major == 7 && minor < 1);
}

} // namespace

namespace
{

// Each copy costs a few milliseconds to open, and its objects come from the fresh memory of
// a worker's allocator. With each layer read whole by one task, a map with 1.8 MB of roads
// (from a 93 MB input) was read no faster side by side than on one thread; read in stretches
// (LayerPiecesToReadOnPool), its roads took 7 to 11 ms on eight processors against 18 to 20 on
// one thread.
constexpr int64_t KParallelRoadBytes = 1 << 20;
std::atomic<int64_t> ParallelRoadBytes{KParallelRoadBytes};

// The accepted layers of a compiled map to read side by side, or none when it is not worth it.
std::vector<TLayerName> LayersToReadOnPool(CMapDataBase& database, const Router::MFilter& filter)
{
    auto* compiled = dynamic_cast<CType1MapDataBase*>(&database);
    if (!compiled || !compiled->FileStream() || CThreadPool::Shared().Size() < 2)
        return {};
    std::vector<TLayerName> layers;
    int64_t bytes = 0;
    for (size_t i = 0; i < compiled->LayerCount(); i++)
    {
        const TLayerName layer = compiled->LayerName(i);
        if (!filter.AcceptLayer(*layer))
            continue;
        layers.push_back(layer);
        bytes += compiled->FindTreeEntry(i, 0, true).treeSize;
    }
    if (layers.size() < 2 || bytes < ParallelRoadBytes.load(std::memory_order_relaxed))
        return {};
    return layers;
}

// A stretch of a road layer read by one task on the pool: the nodes of its full-detail tree
// whose positions lie in [from, end).
struct TRoadLayerPiece
{
    TLayerName layer;
    int64_t from = 0;
    int64_t end = INT64_MAX;
};

// The accepted layers of a compiled map to read side by side, as LayersToReadOnPool chooses
// them, each in stretches of its tree of at most about a quarter of a thread's share of the
// roads' bytes: read whole, the largest layer (the 385 MB input's paths, 3 MB of its 8 MB of
// roads) was still being read by one thread well after the others had finished theirs. The stretches of
// a layer follow each other in its order, so the pieces in their order give the roads of the
// layers read whole. None when the layers are not read side by side.
std::vector<TRoadLayerPiece> LayerPiecesToReadOnPool(CMapDataBase& database, const Router::MFilter& filter)
{
    const std::vector<TLayerName> layers = LayersToReadOnPool(database, filter);
    if (layers.empty())
        return {};
    auto& compiled = dynamic_cast<CType1MapDataBase&>(database);
    std::vector<TLayerTreeEntry> trees;
    int64_t bytes = 0;
    for (const TLayerName& layer : layers)
    {
        const int32_t index = compiled.FindLayerIndex(*layer);
        trees.push_back(index < 0 ? TLayerTreeEntry() : compiled.FindTreeEntry(size_t(index), 0, true));
        bytes += trees.back().treeSize;
    }
    const int64_t share = std::max<int64_t>(1, bytes / (int64_t(CThreadPool::Shared().Size()) * 4));
    std::vector<TRoadLayerPiece> pieces;
    for (size_t i = 0; i < layers.size(); i++)
    {
        const TLayerTreeEntry& tree = trees[i];
        const int64_t count = std::max<int64_t>(1, (tree.treeSize + share - 1) / share);
        for (int64_t k = 0; k < count; k++)
            pieces.push_back({layers[i], k == 0 ? 0 : tree.treePosition + tree.treeSize * k / count,
                              k + 1 == count ? INT64_MAX : tree.treePosition + tree.treeSize * (k + 1) / count});
    }
    return pieces;
}

} // namespace

void SetParallelRoadReadingBytes(int64_t bytes)
{
    ParallelRoadBytes.store(bytes < 0 ? KParallelRoadBytes : bytes, std::memory_order_relaxed);
}

namespace
{

// The region of a database's roads within rect: rect itself, or what of it lies inside the
// database's clip boundary when it has one (a database limited to it gives no road beyond it,
// as in its own layer searches). False when nothing of the database lies in rect.
bool RoadRegion(CMapDataBase& database, const TRect& rect, TClipRegion& region)
{
    region = TClipRegion(rect);
    if (!database.NoClip() && !database.ClipBoundary().IsEmpty())
    {
        TRect area = rect;
        if (area.minX >= area.maxX || area.minY >= area.maxY)
        {
            if (MWritableMapDataBase* writable = database.Writable())
                writable->RefreshExtent();
            area = database.Extent();
        }
        const COutline clipped = COutline(area).Clip(KClipIntersection, database.ClipBoundary());
        if (clipped.IsEmpty())
            return false;
        region = TClipRegion(clipped);
    }
    return true;
}

// Gives take every object of a layer, read through reader, that has one contour of at least
// two points; the route filter decides on them afterwards.
template <class F>
void ReadRoadLayer(CMapDataBase& reader, const TLayerName& layer, const TClipRegion& region, const F& take,
                   int64_t nodesFrom = 0, int64_t nodesEnd = INT64_MAX)
{
    TLayerQuery query;
    query.layer = layer.get();
    query.clipRegion = region;
    query.nodesFrom = nodesFrom;
    query.nodesEnd = nodesEnd;
    std::unique_ptr<CMapDataContext> context = reader.NewContext();
    if (!context->Start(query))
        return;
    while (std::unique_ptr<CMapObject> object = context->NextObject())
        if (object->ContourCount() == 1 && object->ContourAt(0).PointCount() >= 2)
            take(std::move(object));
}

// What the search asks of the roads it keeps.
struct TRoadJudge
{
    const Router::MFilter& filter;
    const TCompiledProfile* compiledProfile;
    bool includeFerries;
    bool allowRestricted;

    // The route filter's verdict on a road: its points when it is kept, else 0. restricted
    // is set for a road closed to the profile's vehicle (kept only when restricted roads are
    // allowed). With old pedestrian bits, those of the road's flags and integer attribute are
    // cleared unless the flags close it to every vehicle.
    size_t Points(CMapObject& object, bool oldPedestrianBits, bool& restricted) const
    {
        uint32_t flags = 0;
        if (!filter.GetRouteFlags(object, flags))
            return 0;
        if (oldPedestrianBits && (flags & KRouteFlagAccessMask) != KRouteFlagAccessMask)
        {
            flags &= ~uint32_t(KVehiclePedestrian);
            object.SetIntegerAttribute(object.IntegerAttribute() & ~uint32_t(0x2000000));
        }
        const uint32_t roadType = flags & KRouteFlagRoadTypeMask;
        if (!includeFerries && (roadType == uint32_t(KRouteVehicularFerry) || roadType == uint32_t(KRoutePassengerFerry)))
            return 0;
        if (compiledProfile)
        {
            const TRoadTypeCost& entry = compiledProfile->Entry(flags);
            if (entry.cost == -1)
                return 0;
            if (flags & entry.access_mask & compiledProfile->vehicle.access_flags)
            {
                if (!allowRestricted)
                    return 0;
                restricted = true;
            }
        }
        return object.ContourAt(0).PointCount();
    }
};

} // namespace

TRect WholeRoadRect(CMapDataBase& database)
{
    if (MWritableMapDataBase* writable = database.Writable())
        writable->RefreshExtent();
    TRect rect = database.Extent();
    if (rect.maxX < INT32_MAX)
        rect.maxX++;
    if (rect.maxY < INT32_MAX)
        rect.maxY++;
    return rect;
}

void FindRoadObjectsInRect(const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
                           std::vector<TRoadObject>& objects, const TRect& rect, size_t& pointCount,
                           const TCompiledProfile* compiledProfile, bool includeFerries, bool allowRestricted,
                           std::vector<std::unique_ptr<CMapDataBase>>* readers,
                           std::vector<std::unique_ptr<CMemoryArena>>* arenas)
{
    pointCount = 0;
    const TRoadJudge judge{filter, compiledProfile, includeFerries, allowRestricted};
    for (CMapDataBase* database : databases)
    {
        TClipRegion region(rect);
        if (!RoadRegion(*database, rect, region))
            continue;
        const bool oldPedestrianBits = HasOldPedestrianBits(*database);
        const auto readLayer = [&](CMapDataBase& reader, const TLayerName& layer, std::vector<TRoadObject>& found)
        {
            ReadRoadLayer(reader, layer, region,
                          [&](std::unique_ptr<CMapObject> object) { found.push_back({std::move(object), database}); });
        };

        // Each layer on the pool through a copy of its own: the database itself stays idle
        // meanwhile, so that the copies can be made from it at the same time.
        const size_t firstRead = objects.size();
        const std::vector<TLayerName> layers =
            readers ? LayersToReadOnPool(*database, filter) : std::vector<TLayerName>();
        bool readOnPool = false;
        if (!layers.empty())
        {
            std::vector<std::unique_ptr<CMapDataBase>> copies(layers.size());
            std::vector<std::vector<TRoadObject>> found(layers.size());
            std::vector<uint8_t> copyFailed(layers.size(), 0);
            // The copies' arenas, made here so that the tasks need not share the list.
            const size_t firstArena = arenas ? arenas->size() : 0;
            if (arenas)
                for (size_t i = 0; i < layers.size(); i++)
                    arenas->push_back(std::make_unique<CMemoryArena>());
            CThreadPool::Shared().Run(layers.size(),
                                      [&](size_t i)
                                      {
                                          try
                                          {
                                              copies[i] = database->Clone();
                                          }
                                          catch (const TResult&)
                                          {
                                              copyFailed[i] = 1;
                                              return;
                                          }
                                          if (arenas)
                                          {
                                              copies[i]->SetObjectArena((*arenas)[firstArena + i].get());
                                              copies[i]->ArenaChanged();
                                          }
                                          readLayer(*copies[i], layers[i], found[i]);
                                      });
            // A copy that could not be made (the file could not be opened again) leaves
            // reading to this thread.
            if (std::find(copyFailed.begin(), copyFailed.end(), 1) == copyFailed.end())
            {
                for (size_t i = 0; i < layers.size(); i++)
                {
                    std::move(found[i].begin(), found[i].end(), std::back_inserter(objects));
                    readers->push_back(std::move(copies[i]));
                }
                readOnPool = true;
            }
        }
        if (!readOnPool)
            database->ForEachLayer(
                [&](const TLayerName& layer)
                {
                    if (filter.AcceptLayer(*layer))
                        readLayer(*database, layer, objects);
                    return true;
                });

        // The route filter's verdict on every object read, on the thread pool in runs of
        // objects (each object handled by one task): its points when it is kept, else 0.
        const size_t readCount = objects.size() - firstRead;
        std::vector<size_t> keptPoints(readCount, 0);
        constexpr size_t KObjectsPerTask = 256;
        const size_t tasks = (readCount + KObjectsPerTask - 1) / KObjectsPerTask;
        const auto judgeRun = [&](size_t task)
        {
            const size_t stop = std::min(readCount, (task + 1) * KObjectsPerTask);
            for (size_t k = task * KObjectsPerTask; k < stop; k++)
            {
                TRoadObject& road = objects[firstRead + k];
                keptPoints[k] = judge.Points(*road.object, oldPedestrianBits, road.restricted);
            }
        };
        if (readers && tasks > 1)
            CThreadPool::Shared().Run(tasks, judgeRun);
        else
            for (size_t task = 0; task < tasks; task++)
                judgeRun(task);
        // The kept objects, in their order.
        size_t kept = firstRead;
        for (size_t k = 0; k < readCount; k++)
            if (keptPoints[k])
            {
                pointCount += keptPoints[k];
                if (kept != firstRead + k)
                    objects[kept] = std::move(objects[firstRead + k]);
                kept++;
            }
        objects.erase(objects.begin() + std::ptrdiff_t(kept), objects.end());
    }
}

size_t ReceiveRoadObjectsInRect(const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
                                MRoadObjectReceiver& receiver, const TRect& rect,
                                const TCompiledProfile* compiledProfile, bool includeFerries, bool allowRestricted)
{
    const TRoadJudge judge{filter, compiledProfile, includeFerries, allowRestricted};
    size_t part = 0;
    std::atomic<size_t> pointCount{0};
    for (CMapDataBase* database : databases)
    {
        TClipRegion region(rect);
        if (!RoadRegion(*database, rect, region))
            continue;
        const bool oldPedestrianBits = HasOldPedestrianBits(*database);
        // The roads of a layer (of the nodes of its tree in [from, end)) read through reader,
        // judged and handed on as part `to`.
        const auto readLayer = [&](CMapDataBase& reader, const TLayerName& layer, size_t to, int64_t from = 0,
                                   int64_t end = INT64_MAX)
        {
            size_t points = 0;
            ReadRoadLayer(
                reader, layer, region,
                [&](std::unique_ptr<CMapObject> object)
                {
                    bool restricted = false;
                    if (const size_t kept = judge.Points(*object, oldPedestrianBits, restricted))
                    {
                        points += kept;
                        receiver.Receive(to, *object, *database);
                    }
                },
                from, end);
            pointCount += points;
        };

        // Each piece of a layer on the pool, a part of its own, through a copy of the database
        // that no other task uses meanwhile (taken by a task and handed back when it ends;
        // no more tasks run at once than there are copies), which makes its roads as heap
        // objects, each freed once received: the database itself stays idle meanwhile, so
        // that the copies can be made from it at the same time. No more copies than layers,
        // as when each layer was read whole through one: a copy holds the map's string table
        // (3 MB on the 385 MB input), and the road graph's memory peaks soon after. A copy
        // that cannot be made (the file could not be opened again) leaves all reading to
        // this thread, before any road is received.
        const std::vector<TRoadLayerPiece> pieces = LayerPiecesToReadOnPool(*database, filter);
        const size_t layerCount = size_t(
            std::count_if(pieces.begin(), pieces.end(), [](const TRoadLayerPiece& piece) { return piece.from == 0; }));
        std::vector<std::unique_ptr<CMapDataBase>> copies(
            std::min<size_t>(layerCount, size_t(CThreadPool::Shared().Size())));
        bool copied = !pieces.empty();
        if (copied)
            CThreadPool::Shared().Run(copies.size(),
                                      [&](size_t i)
                                      {
                                          try
                                          {
                                              copies[i] = database->Clone();
                                          }
                                          catch (const TResult&)
                                          {
                                          }
                                      });
        for (const std::unique_ptr<CMapDataBase>& copy : copies)
            copied = copied && copy;
        if (copied)
        {
            std::mutex idleMutex;
            std::vector<CMapDataBase*> idle;
            for (const std::unique_ptr<CMapDataBase>& copy : copies)
                idle.push_back(copy.get());
            receiver.AddParts(pieces.size());
            const std::shared_ptr<CThreadPool::TJob> job = CThreadPool::Shared().Start(
                pieces.size(),
                [&](size_t i)
                {
                    CMapDataBase* reader = nullptr;
                    {
                        std::lock_guard lock(idleMutex);
                        // Never empty: no more tasks run at once than there are copies.
                        if (idle.empty())
                            throw TResult(KErrorUnimplemented);
                        reader = idle.back();
                        idle.pop_back();
                    }
                    struct TGiveBack
                    {
                        std::mutex& mutex;
                        std::vector<CMapDataBase*>& idle;
                        CMapDataBase* reader;
                        ~TGiveBack()
                        {
                            std::lock_guard lock(mutex);
                            idle.push_back(reader);
                        }
                    } giveBack{idleMutex, idle, reader};
                    const TRoadLayerPiece& piece = pieces[i];
                    readLayer(*reader, piece.layer, part + i, piece.from, piece.end);
                },
                uint32_t(copies.size()));
            CThreadPool::Shared().Wait(*job);
            part += pieces.size();
        }
        else
        {
            copies.clear();
            receiver.AddParts(1);
            database->ForEachLayer(
                [&](const TLayerName& layer)
                {
                    if (filter.AcceptLayer(*layer))
                        readLayer(*database, layer, part);
                    return true;
                });
            part++;
        }
    }
    return pointCount.load();
}

double NearestPointOnRoad(const TWaypointLocation& location, const MPath& roadPath, const CMapObject* roadObject,
                          double metresPerUnit, const MString* preferredName, TNearestRoadPoint* result)
{
    TStreetNameMatch nameMatch = TStreetNameMatch::None;
    if (preferredName && preferredName->Length() != 0 && roadObject)
    {
        const TText label = roadObject->Label();
        if (label.Length())
            nameMatch = Compare(*preferredName, label, KStringMatchFoldCase) == 0 ? TStreetNameMatch::Same
                                                                                  : TStreetNameMatch::Different;
    }
    return NearestPointOnRoad(location, roadPath, roadObject, metresPerUnit, nameMatch, result);
}

namespace
{

// The match of a waypoint to a road with the road's one-way bits (0x10 forward, 0x20
// backward, of its integer attribute) and the outcome of the name comparison.
double NearestPointOnRoadWithOneWay(const TWaypointLocation& location, const MPath& roadPath, uint32_t oneWay,
                                    double metresPerUnit, TStreetNameMatch nameMatch, TNearestRoadPoint* result);

// The scores of a road under `count` outcomes of the name comparison, into best (each lowered,
// never raised); result, when given, describes the best line under the first outcome.
void NearestPointScores(const TWaypointLocation& location, const MPath& roadPath, uint32_t oneWay,
                        double metresPerUnit, const TStreetNameMatch* nameMatches, size_t count, double* best,
                        TNearestRoadPoint* result);

} // namespace

double NearestPointOnRoad(const TWaypointLocation& location, const MPath& roadPath, const CMapObject* roadObject,
                          double metresPerUnit, TStreetNameMatch nameMatch, TNearestRoadPoint* result)
{
    return NearestPointOnRoadWithOneWay(location, roadPath, roadObject ? roadObject->IntegerAttribute() & 0x30 : 0x10,
                                        metresPerUnit, nameMatch, result);
}

double NearestPointOnRoad(const TWaypointLocation& location, const MPath& roadPath, uint32_t roadIntegerAttribute,
                          double metresPerUnit, TNearestRoadPoint* result)
{
    return NearestPointOnRoadWithOneWay(location, roadPath, roadIntegerAttribute & 0x30, metresPerUnit,
                                        TStreetNameMatch::None, result);
}

namespace
{

double NearestPointOnRoadWithOneWay(const TWaypointLocation& location, const MPath& roadPath, uint32_t oneWay,
                                    double metresPerUnit, TStreetNameMatch nameMatch, TNearestRoadPoint* result)
{
    if (result)
        result->Reset();
    double best = DBL_MAX;
    NearestPointScores(location, roadPath, oneWay, metresPerUnit, &nameMatch, 1, &best, result);
    if (best == DBL_MAX && result)
        result->Reset();
    return best;
}

void NearestPointScores(const TWaypointLocation& location, const MPath& roadPath, uint32_t oneWay,
                        double metresPerUnit, const TStreetNameMatch* nameMatches, size_t count, double* best,
                        TNearestRoadPoint* result)
{
    const bool headingMatching = location.heading.x != 0 || location.heading.y != 0;
    const double heading = headingMatching ? std::atan2(double(location.heading.y), double(location.heading.x)) : 0;
    TLocationMatchParam match = location.match;
    match.Normalize();
    const double tolerance = match.heading_tolerance * std::numbers::pi / 180;

    // Brings an angle difference into -pi to pi with one correction.
    const auto wrapped = [](double a) {
        if (a > std::numbers::pi)
            return a - 2 * std::numbers::pi;
        if (a < -std::numbers::pi)
            return a + 2 * std::numbers::pi;
        return a;
    };

    const TPointFP p(location.point);
    for (size_t c = 0; c < roadPath.ContourCount(); c++)
    {
        const TContour contour = roadPath.ContourAt(c);
        for (size_t k = 1; k < contour.PointCount(); k++)
        {
            const TPoint start = contour.XY(k - 1);
            const TPoint end = contour.XY(k);
            const double dx = double(end.x) - start.x;
            const double dy = double(end.y) - start.y;
            if (dx == 0 && dy == 0)
                continue;
            TPointFP nearest;
            const double d = metresPerUnit * std::sqrt(SquaredDistanceToSegment(start, end, p, &nearest));
            if (d > match.max_road_distance)
                continue;
            bool headingMatched = false;
            if (headingMatching && d <= match.heading_match_distance)
            {
                const double a = std::atan2(dy, dx);
                const double opposite = a >= 0 ? a - std::numbers::pi : a + std::numbers::pi;
                const bool along = std::fabs(wrapped(a - heading)) <= tolerance;
                const bool against = std::fabs(wrapped(opposite - heading)) <= tolerance;
                headingMatched = oneWay == 0x10 ? along : (oneWay != 0x20 && along) || against;
            }
            for (size_t m = 0; m < count; m++)
            {
                double adjustment = 0;
                if (d > match.heading_match_distance && nameMatches[m] != TStreetNameMatch::None)
                    adjustment = nameMatches[m] == TStreetNameMatch::Same ? -0.5 * d : 0.5 * d;
                else if (headingMatched)
                    adjustment = -0.95 * d;
                const double score = d + adjustment;
                if (!(score < best[m]))
                    continue;
                best[m] = score;
                if (result && m == 0)
                {
                    result->x = nearest.x;
                    result->y = nearest.y;
                    result->bonus = adjustment;
                    const double side = (p.y - start.y) * dx - (p.x - start.x) * dy;
                    result->on_left = side > 0;
                    const bool reverse =
                        (oneWay == 0 && side > 0) || oneWay == 0x20 || (oneWay == 0x30 && side <= 0);
                    const TPoint vector{int32_t(dx), int32_t(dy)};
                    result->direction = reverse ? TPoint(-vector.x, -vector.y) : vector;
                }
            }
        }
    }
}

} // namespace

void ScoreNearestRoad(const TWaypointLocation& location, const MPath& roadPath, const CMapObject* roadObject,
                      double metresPerUnit, TRoadCandidate& candidate)
{
    const uint32_t oneWay = roadObject ? roadObject->IntegerAttribute() & 0x30 : 0x10;
    if (!roadObject || !roadObject->Label().Length())
    {
        constexpr TStreetNameMatch KNone = TStreetNameMatch::None;
        NearestPointScores(location, roadPath, oneWay, metresPerUnit, &KNone, 1, &candidate.none, nullptr);
        candidate.different = candidate.same = candidate.none;
        return;
    }
    candidate.label = roadObject->Label();
    constexpr TStreetNameMatch KMatches[3] = {TStreetNameMatch::None, TStreetNameMatch::Different,
                                              TStreetNameMatch::Same};
    double best[3] = {candidate.none, candidate.different, candidate.same};
    NearestPointScores(location, roadPath, oneWay, metresPerUnit, KMatches, 3, best, nullptr);
    candidate.none = best[0];
    candidate.different = best[1];
    candidate.same = best[2];
}

const CString* CStreetAtPoint::Street()
{
    if (!m_asked && m_map)
    {
        m_asked = true;
        m_found = m_map->GetAddressAtPoint(m_point, m_street) && m_street.Length() != 0;
    }
    return m_found ? &m_street : nullptr;
}

size_t ChooseNearestRoad(const std::vector<TRoadCandidate>& candidates, CStreetAtPoint* street)
{
    // The choice when road i scores by match(i).
    const auto choose = [&](const auto& match)
    {
        double best = DBL_MAX;
        size_t winner = SIZE_MAX;
        for (size_t i = 0; i < candidates.size(); i++)
        {
            const TRoadCandidate& c = candidates[i];
            const TStreetNameMatch m = c.label.Length() ? match(i) : TStreetNameMatch::None;
            const double d = m == TStreetNameMatch::None ? c.none : m == TStreetNameMatch::Same ? c.same : c.different;
            if (d != DBL_MAX && d <= best)
            {
                best = d;
                winner = i;
            }
        }
        return winner;
    };
    const size_t unnamed = choose([](size_t) { return TStreetNameMatch::None; });
    if (!street || !street->HasMap())
        return unnamed;
    // The labels in classes of names equal but for case, each class named by its first label:
    // a street matches the labels of one class at most.
    constexpr uint32_t KNoClass = UINT32_MAX;
    std::vector<uint32_t> labelClass(candidates.size(), KNoClass);
    std::vector<size_t> classFirst;
    for (size_t k = 0; k < candidates.size(); k++)
    {
        const TText& name = candidates[k].label;
        if (!name.Length())
            continue;
        for (size_t c = 0; c < classFirst.size() && labelClass[k] == KNoClass; c++)
            if (Compare(name, candidates[classFirst[c]].label, KStringMatchFoldCase) == 0)
                labelClass[k] = uint32_t(c);
        if (labelClass[k] == KNoClass)
        {
            labelClass[k] = uint32_t(classFirst.size());
            classFirst.push_back(k);
        }
    }
    // The choice when the street is of class c (KNoClass: a name that no label has).
    const auto chooseClass = [&](uint32_t c) {
        return choose([&](size_t i) {
            return c != KNoClass && labelClass[i] == c ? TStreetNameMatch::Same : TStreetNameMatch::Different;
        });
    };
    // The street can only be no name, one of the labels (as the comparison folds case), or a
    // name equal to none of them. When every one of these gives the same road, the address
    // lookup is not needed.
    bool depends = chooseClass(KNoClass) != unnamed;
    for (uint32_t c = 0; c < classFirst.size() && !depends; c++)
        depends = chooseClass(c) != unnamed;
    if (!depends)
        return unnamed;
    const CString* name = street->Street();
    if (!name)
        return unnamed;
    uint32_t streetClass = KNoClass;
    for (uint32_t c = 0; c < classFirst.size() && streetClass == KNoClass; c++)
        if (Compare(*name, candidates[classFirst[c]].label, KStringMatchFoldCase) == 0)
            streetClass = c;
    return chooseClass(streetClass);
}

size_t ChooseNearestRoad(const std::vector<const TRoadObject*>& roads, const std::vector<TRoadCandidate>& candidates,
                         bool allowRestricted, CStreetAtPoint* street, const std::vector<size_t>& excluded)
{
    if (allowRestricted && excluded.empty())
        return ChooseNearestRoad(candidates, street);
    std::vector<size_t> among;
    std::vector<TRoadCandidate> open;
    for (size_t i = 0; i < candidates.size(); i++)
        if ((allowRestricted || i >= roads.size() || !roads[i]->restricted) &&
            std::find(excluded.begin(), excluded.end(), i) == excluded.end())
        {
            among.push_back(i);
            open.push_back(candidates[i]);
        }
    const size_t chosen = ChooseNearestRoad(open, street);
    return chosen == SIZE_MAX ? SIZE_MAX : among[chosen];
}

void HeadingToMapVector(TPoint& result, const CMapDataBase& database, double x, double y, int32_t coordinateType,
                        double heading, double* radians)
{
    result = TPoint(0, 0);
    if ((coordinateType != KCoordTypeDegrees && coordinateType != KCoordTypeMap) || !(heading >= -360 && heading <= 360))
        return;
    TPointFP degrees(x, y);
    if (coordinateType == KCoordTypeMap)
        degrees = database.MapPointToDegrees(TPoint(RoundToInt32(x), RoundToInt32(y)));
    double latitude2 = degrees.y + 0.01;
    if (latitude2 >= 85)
    {
        degrees.y = 84.99;
        latitude2 = 85;
    }
    const TPointFP p = coordinateType == KCoordTypeMap ? TPointFP(x, y) : database.DegreesToMapPoint(degrees.x, degrees.y);
    const TPointFP q = database.DegreesToMapPoint(degrees.x, latitude2);
    const double ex = q.x - p.x;
    const double ey = q.y - p.y;
    const double north = ex == 0 && ey == 0 ? 0 : std::atan2(-ex, ey);
    const double theta = std::fmod(north + (360 - heading) * std::numbers::pi / 180, 2 * std::numbers::pi);
    if (radians)
        *radians = theta;
    result = TPoint(RoundToInt32(-1024 * std::sin(theta)), RoundToInt32(1024 * std::cos(theta)));
}

double PointAzimuth(const CMapDataBase& database, double x1, double y1, double x2, double y2, int32_t coordinateType)
{
    if (coordinateType != KCoordTypeDegrees && coordinateType != KCoordTypeMap)
        return 0;
    if (coordinateType == KCoordTypeMap)
    {
        const TPointFP a = database.MapPointToDegrees(TPoint(RoundToInt32(x1), RoundToInt32(y1)));
        const TPointFP b = database.MapPointToDegrees(TPoint(RoundToInt32(x2), RoundToInt32(y2)));
        x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
    }
    return GreatCircleAzimuth(x1, y1, x2, y2);
}

bool ReadExtendedRoadType(const CMapObject& road, const TVehicleType& vehicle, TVehicleType* limits)
{
    if (limits)
    {
        *limits = TVehicleType();
        limits->access_flags = 0x900000;
    }
    const TText attributes = road.StringAttributes();
    const auto number = [&](const char* key) { return attributes.Attribute(key).ToDouble(); };
    const auto metres = [&](const char* key) { return attributes.Attribute(key).ToMetres(); };
    struct TLimit
    {
        double vehicleValue;
        double TVehicleType::*field;
        const char* keys[2];
        bool inMetres;
    };
    const TLimit table[] = {
        {vehicle.weight, &TVehicleType::weight, {"_maxweight", nullptr}, false},
        {vehicle.axleload, &TVehicleType::axleload, {"_maxaxleload", nullptr}, false},
        {vehicle.doubleaxleload, &TVehicleType::doubleaxleload, {"_maxdoubleaxleload", nullptr}, false},
        {vehicle.tripleaxleload, &TVehicleType::tripleaxleload, {"_maxtripleaxleload", nullptr}, false},
        {vehicle.height, &TVehicleType::height, {"_maxheight", "_maxheight:physical"}, true},
        {vehicle.width, &TVehicleType::width, {"_w", "_maxwidth"}, true},
        {vehicle.length, &TVehicleType::length, {"_maxlength", nullptr}, true},
    };
    bool restricted = false;
    for (const TLimit& limit : table)
    {
        if (!(limit.vehicleValue > 0))
            continue;
        for (const char* key : limit.keys)
        {
            if (!key)
                continue;
            const double value = limit.inMetres ? metres(key) : number(key);
            if (!(value > 0 && value < limit.vehicleValue))
                continue;
            if (!limits)
                return true;
            double& recorded = limits->*limit.field;
            if (recorded == 0 || value < recorded)
                recorded = value;
            restricted = true;
        }
    }
    if (vehicle.hazmat && attributes.Attribute("_hazmat") == "no")
    {
        if (limits)
            limits->hazmat = true;
        restricted = true;
    }
    return restricted;
}

bool RoadObjectIsRestricted(CMapDataBase* database, uint64_t objectId, const TVehicleType& vehicle)
{
    if (!database || objectId == 0)
        return false;
    const std::unique_ptr<CMapObject> road = database->LoadObject(objectId);
    return ReadExtendedRoadType(*road, vehicle, nullptr);
}

} // namespace Galdrimon
