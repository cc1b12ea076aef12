#include "compiler/LayerTreeNode.h"

#include "base/Logger.h"
#include "base/ThreadPool.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace Galdrimon
{

namespace
{

// Nodes smaller than this either way are never cut.
constexpr int64_t KMinimumNodeSize = 256;
// A node within its object and extent limits is still cut when its records add up to more
// than this, so that a reader never loads a huge node.
constexpr size_t KMaximumNodeBytes = 0x40000;
// Tries at a balanced cut before the last one is taken as it is.
constexpr int KCutTries = 6;
// From this many objects the two halves of a cut node are cut further side by side.
constexpr size_t KParallelObjects = 4096;
// Objects placed by one task of the pool, and nodes whose objects one task sorts.
constexpr size_t KPlacedPerTask = 1024;
constexpr size_t KSortedNodesPerTask = 16;
// Objects of a large node marked by one task of the pool at each try of a cut.
constexpr size_t KMarkedPerTask = 4096;
// Objects of a large node counted by one task of the pool.
constexpr size_t KCountedPerTask = 8192;

// The labels of objects found off the map while a half of a node is cut on another thread
// than the first half: their messages are held and logged after the first half's, in the
// order one thread would log them. Null when they are logged at once.
thread_local std::vector<std::string>* HeldOffMapLabels = nullptr;

void ReportOffMap(const std::string& label)
{
    if (HeldOffMapLabels)
        HeldOffMapLabels->push_back(label);
    else
        Logger.Notice("object '%s' ignored because it is off the map", label.c_str());
}

} // namespace

CLayerTreeNode::CLayerTreeNode(const CLayerBuilder* builder, const MLayerTreeObjects& objects) :
    m_builder(builder), m_table(&objects)
{
}

struct CLayerTreeNode::TPlacedObject
{
    TObjectIndex index = 0;
    // The bounds of the points, edges included; minX > maxX when the object has none.
    TRect box;
    // The record size estimate, limited to 32 bits: a node's sum is only compared with
    // KMaximumNodeBytes, which one limited value exceeds as the whole one would.
    uint32_t estimate = 0;
    // False for an emptied table entry.
    bool hasPath = false;
};

CLayerTreeNode::TPlacedObject CLayerTreeNode::Place(TObjectIndex index) const
{
    TPlacedObject placed;
    placed.index = index;
    placed.box = TRect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    placed.estimate = uint32_t(std::min<size_t>(m_table->EstimatedRecordSize(index), UINT32_MAX));
    const MPath* path = m_table->TreeObject(index);
    placed.hasPath = path != nullptr;
    if (!path)
        return placed;
    for (size_t i = 0, n = path->ContourCount(); i < n; i++)
    {
        const TContour contour = path->ContourAt(i);
        for (size_t j = 0, m = contour.PointCount(); j < m; j++)
        {
            const TPoint p = contour.XY(j);
            placed.box.minX = std::min(placed.box.minX, p.x);
            placed.box.minY = std::min(placed.box.minY, p.y);
            placed.box.maxX = std::max(placed.box.maxX, p.x);
            placed.box.maxY = std::max(placed.box.maxY, p.y);
        }
    }
    return placed;
}

bool CLayerTreeNode::Takes(const TPlacedObject& object, const TRect& rect) const
{
    // An emptied entry has no place on the map; it stays where it is.
    if (!object.hasPath)
        return true;
    const TRect& box = object.box;
    // No points: no contour meets anything.
    if (box.minX > box.maxX)
        return false;
    // Every point beyond one side: neither a point, nor a closed contour's extremes, nor a
    // segment's box (widened by one unit at its maxima) reaches into the rectangle.
    if (box.maxX < rect.minX || box.minX >= rect.maxX || box.maxY < rect.minY || box.minY >= rect.maxY)
        return false;
    // Every point inside: a single point, a closed contour and the first segment of a line
    // all meet the rectangle.
    if (box.minX >= rect.minX && box.maxX < rect.maxX && box.minY >= rect.minY && box.maxY < rect.maxY)
        return true;
    return m_table->TreeObject(object.index)->BoundsIntersectRect(rect);
}

bool CLayerTreeNode::NeedsCut(const TPlacedObjects& objects, int32_t maxObjects, int32_t maxExtent) const
{
    int64_t width = int64_t(m_rect.maxX) - m_rect.minX;
    int64_t height = int64_t(m_rect.maxY) - m_rect.minY;
    if (width < KMinimumNodeSize || height < KMinimumNodeSize)
        return false;
    if (int64_t(objects.size()) > maxObjects || width > maxExtent || height > maxExtent)
        return true;
    if (objects.size() < 2)
        return false;
    size_t sum = 0;
    for (const TPlacedObject& object : objects)
    {
        sum += object.estimate;
        if (sum > KMaximumNodeBytes)
            return true;
    }
    return false;
}

void CLayerTreeNode::Subdivide(TLayerCounts& counts, int32_t maxObjects, int32_t maxExtent, bool byShape, int32_t axis)
{
    TPlacedObjects objects(m_objects.size());
    ForEachInRuns(objects.size(), KPlacedPerTask, [&](size_t i) { objects[i] = Place(m_objects[i]); });
    SubdividePlaced(objects, counts, maxObjects, maxExtent, byShape, axis);
}

void CLayerTreeNode::SubdividePlaced(TPlacedObjects& objects, TLayerCounts& counts, int32_t maxObjects,
                                     int32_t maxExtent, bool byShape, int32_t axis)
{
    if (!NeedsCut(objects, maxObjects, maxExtent))
        return;
    for (int i = 0; i < 2; i++)
        m_children.push_back(std::make_unique<CLayerTreeNode>(m_builder, *m_table));
    CLayerTreeNode& first = *m_children[0];
    CLayerTreeNode& second = *m_children[1];

    int64_t width = int64_t(m_rect.maxX) - m_rect.minX;
    int64_t height = int64_t(m_rect.maxY) - m_rect.minY;
    bool cutX = byShape ? width > height : axis == 1;
    int64_t lo = cutX ? m_rect.minX : m_rect.minY;
    int64_t hi = cutX ? m_rect.maxX : m_rect.maxY;
    second.m_key = int32_t(hi);

    // Each try only marks where the objects go (bit 0 the first child, bit 1 the second);
    // the lists are made once, from the marks of the last try.
    enum : uint8_t
    {
        KNeither = 0,
        KFirstOnly = 1,
        KSecondOnly = 2,
        KBoth = 3
    };
    std::vector<uint8_t> where(objects.size());
    size_t firstOnlyCount = 0, secondOnlyCount = 0;
    size_t tolerance = std::max<size_t>(1, objects.size() / 64);
    for (int attempt = 0; attempt < KCutTries; attempt++)
    {
        int32_t cut = int32_t((lo + hi) / 2);
        first.m_key = cut;
        first.m_rect = second.m_rect = m_rect;
        (cutX ? first.m_rect.maxX : first.m_rect.maxY) = cut;
        (cutX ? second.m_rect.minX : second.m_rect.minY) = cut;

        // A large node's objects are marked in runs on the pool, each run counting its own.
        const size_t runs =
            objects.size() >= KParallelObjects ? (objects.size() + KMarkedPerTask - 1) / KMarkedPerTask : 1;
        std::vector<std::pair<size_t, size_t>> runCounts(runs);
        const auto markRun = [&](size_t run) {
            const size_t begin = runs == 1 ? 0 : run * KMarkedPerTask;
            const size_t end = runs == 1 ? objects.size() : std::min(objects.size(), begin + KMarkedPerTask);
            size_t firstOnlyRun = 0, secondOnlyRun = 0;
            for (size_t i = begin; i < end; i++)
            {
                const uint8_t mark =
                    uint8_t((Takes(objects[i], first.m_rect) ? 1 : 0) | (Takes(objects[i], second.m_rect) ? 2 : 0));
                where[i] = mark;
                firstOnlyRun += mark == KFirstOnly;
                secondOnlyRun += mark == KSecondOnly;
            }
            runCounts[run] = {firstOnlyRun, secondOnlyRun};
        };
        if (runs == 1)
            markRun(0);
        else
            CThreadPool::Shared().Run(runs, markRun);
        firstOnlyCount = secondOnlyCount = 0;
        for (const auto& [firstOnlyRun, secondOnlyRun] : runCounts)
        {
            firstOnlyCount += firstOnlyRun;
            secondOnlyCount += secondOnlyRun;
        }
        size_t difference = firstOnlyCount > secondOnlyCount ? firstOnlyCount - secondOnlyCount
                                                             : secondOnlyCount - firstOnlyCount;
        if (difference <= tolerance)
            break;
        if (secondOnlyCount > firstOnlyCount)
            lo = cut;
        else
            hi = cut;
    }

    bool offMap = false;
    for (size_t i = 0; i < objects.size(); i++)
    {
        if (where[i] != KNeither)
            continue;
        offMap = true;
        const TObjectIndex index = objects[i].index;
        int32_t type = m_table->TreeObjectType(index);
        if (type >= 0 && type < int32_t(counts.size()))
            counts[size_t(type)]--;
        std::string label = m_builder ? m_table->TreeObjectLabel(index) : std::string("unknown");
        if (label.empty())
            label = "(unnamed)";
        ReportOffMap(label);
    }

    // The indices of the objects with a mark, in order.
    const auto indices = [&](uint8_t mark, std::vector<TObjectIndex>& to) {
        for (size_t i = 0; i < objects.size(); i++)
            if (where[i] == mark)
                to.push_back(objects[i].index);
    };
    if (firstOnlyCount == 0 || secondOnlyCount == 0)
    {
        m_children.clear();
        if (offMap)
        {
            // The objects on the map stay: those in both halves, then those in one.
            std::vector<TObjectIndex> kept;
            kept.reserve(objects.size());
            indices(KBoth, kept);
            indices(KFirstOnly, kept);
            indices(KSecondOnly, kept);
            m_objects = std::move(kept);
        }
        return;
    }
    m_objects.clear();
    m_objects.reserve(objects.size() - firstOnlyCount - secondOnlyCount);
    first.m_objects.reserve(firstOnlyCount);
    second.m_objects.reserve(secondOnlyCount);
    TPlacedObjects firstOnly, secondOnly;
    firstOnly.reserve(firstOnlyCount);
    secondOnly.reserve(secondOnlyCount);
    for (size_t i = 0; i < objects.size(); i++)
        switch (where[i])
        {
            case KBoth:
                m_objects.push_back(objects[i].index);
                break;
            case KFirstOnly:
                first.m_objects.push_back(objects[i].index);
                firstOnly.push_back(objects[i]);
                break;
            case KSecondOnly:
                second.m_objects.push_back(objects[i].index);
                secondOnly.push_back(objects[i]);
                break;
            default:
                break;
        }
    // What this node keeps is not needed any more while the children are cut.
    TPlacedObjects().swap(objects);
    std::vector<uint8_t>().swap(where);
    const int32_t nextAxis = axis ? 0 : 1;
    if (firstOnly.size() + secondOnly.size() < KParallelObjects)
    {
        first.SubdividePlaced(firstOnly, counts, maxObjects, maxExtent, byShape, nextAxis);
        TPlacedObjects().swap(firstOnly);
        second.SubdividePlaced(secondOnly, counts, maxObjects, maxExtent, byShape, nextAxis);
        return;
    }
    // The halves side by side: each changes only its own subtree. The second counts the
    // objects it drops apart and holds its messages, both taken in after the first's.
    // Whichever thread runs a half, its messages go where this thread's go (the first's) or
    // are held (the second's).
    TLayerCounts secondCounts{};
    std::vector<std::string> secondLabels;
    std::vector<std::string>* const held = HeldOffMapLabels;
    CThreadPool::Shared().Run(2, [&](size_t half) {
        struct THold
        {
            std::vector<std::string>* const outer = HeldOffMapLabels;
            explicit THold(std::vector<std::string>* labels) { HeldOffMapLabels = labels; }
            ~THold() { HeldOffMapLabels = outer; }
        } hold(half == 0 ? held : &secondLabels);
        if (half == 0)
        {
            first.SubdividePlaced(firstOnly, counts, maxObjects, maxExtent, byShape, nextAxis);
            TPlacedObjects().swap(firstOnly);
        }
        else
            second.SubdividePlaced(secondOnly, secondCounts, maxObjects, maxExtent, byShape, nextAxis);
    });
    for (size_t i = 0; i < counts.size(); i++)
        counts[i] += secondCounts[i];
    for (const std::string& label : secondLabels)
        ReportOffMap(label);
}

void CLayerTreeNode::Recount(TLayerCounts& counts)
{
    counts.fill(0);
    Walk([&counts](CLayerTreeNode& node) {
        const MLayerTreeObjects& table = *node.m_table;
        std::vector<TObjectIndex>& objects = node.m_objects;
        // A large node (the root of a layer not yet divided: the builder counts every layer
        // this way, a task each, and its largest layer's count had run alone) is counted in
        // runs on the pool, each run's counts and gone objects apart; the counts add up to
        // the same whatever the runs.
        const size_t runs = (objects.size() + KCountedPerTask - 1) / KCountedPerTask;
        if (runs < 2)
        {
            std::erase_if(objects, [&table](TObjectIndex index) { return table.TreeObject(index) == nullptr; });
            for (TObjectIndex index : objects)
            {
                int32_t type = table.TreeObjectType(index);
                if (type >= 0 && type < int32_t(counts.size()))
                    counts[size_t(type)]++;
            }
            return;
        }
        std::vector<TLayerCounts> runCounts(runs);
        std::vector<uint8_t> gone(objects.size(), 0);
        std::vector<uint8_t> runHasGone(runs, 0);
        CThreadPool::Shared().Run(runs, [&](size_t run) {
            TLayerCounts& own = runCounts[run];
            own.fill(0);
            const size_t stop = std::min(objects.size(), (run + 1) * KCountedPerTask);
            for (size_t i = run * KCountedPerTask; i < stop; i++)
            {
                if (table.TreeObject(objects[i]) == nullptr)
                {
                    gone[i] = runHasGone[run] = 1;
                    continue;
                }
                int32_t type = table.TreeObjectType(objects[i]);
                if (type >= 0 && type < int32_t(own.size()))
                    own[size_t(type)]++;
            }
        });
        for (const TLayerCounts& own : runCounts)
            for (size_t t = 0; t < counts.size(); t++)
                counts[t] += own[t];
        if (std::find(runHasGone.begin(), runHasGone.end(), 1) != runHasGone.end())
        {
            size_t kept = 0;
            for (size_t i = 0; i < objects.size(); i++)
                if (!gone[i])
                    objects[kept++] = objects[i];
            objects.resize(kept);
        }
    });
}

void CLayerTreeNode::SortObjects()
{
    // Each node's objects by their integer attribute (as a signed value), then by index. The
    // attributes are read once per object rather than at every comparison: each read goes
    // through the table to the object. A large tree's nodes are sorted on the pool.
    std::vector<CLayerTreeNode*> nodes;
    Walk([&](CLayerTreeNode& node) {
        if (node.m_objects.size() > 1)
            nodes.push_back(&node);
    });
    ForEachInRuns(nodes.size(), KSortedNodesPerTask, [&](size_t n) {
        CLayerTreeNode& node = *nodes[n];
        std::vector<std::pair<int32_t, TObjectIndex>> keys;
        keys.reserve(node.m_objects.size());
        for (TObjectIndex index : node.m_objects)
            keys.emplace_back(int32_t(node.m_table->TreeObjectAttribute(index)), index);
        std::sort(keys.begin(), keys.end());
        for (size_t i = 0; i < keys.size(); i++)
            node.m_objects[i] = keys[i].second;
    });
}

} // namespace Galdrimon
