#include "compiler/MapObjectTable.h"

#include "base/FreeHeapMemory.h"
#include "base/ThreadPool.h"
#include "compiler/ParallelSlices.h"
#include "geometry/Projection.h"
#include "import/ArrayMapObject.h"

#include "import/StackMapObject.h"
#include "mapdata/Type1MapObject.h"
#include "platform/Allocator.h"

#include <algorithm>
#include <atomic>

namespace Galdrimon
{

namespace
{

// The rectangle of an object's points as the data extent counts it, or false when it has
// no points.
bool ExtentOfObject(const CMapObject& object, TRect& rect)
{
    if (object.IsEmpty())
        return false;
    // A point or an axis-parallel line still covers one unit.
    rect = object.Bounds().Thickened();
    return true;
}

// 16 MiB: the 93 MB input's objects (about 10 MiB), whose run peaks in the parse, stay in
// memory and do not pay the file's writing and reading; the 185 MB input's (about 20) go.
std::atomic<size_t> SpillThreshold{size_t(16) << 20};

// The records of the batches of objects spilled at once, all threads together, come to
// about this many bytes, encoded into buffers beside all the objects (4 MiB had raised the
// spill above the steps around it).
constexpr size_t KSpillBatchBytes = size_t(1) << 20;
// No batch is smaller than this (one write each), however many threads write them.
constexpr size_t KSpillBatchMinimum = size_t(64) << 10;
// The objects to spill are measured in slices of this many, and batched in whole slices;
// a task of the pool measures this many slices.
constexpr size_t KSpillSliceObjects = 64;
constexpr size_t KSpillSlicesPerTask = 64;
// Entries emptied by one task of the pool once their objects are in the file, or let go
// again after being read back.
constexpr size_t KEmptiedPerTask = 16384;

} // namespace

void CMapObjectTable::SetSpillBytes(size_t bytes) { SpillThreshold.store(bytes); }

size_t CMapObjectTable::SpillBytes() { return SpillThreshold.load(); }

bool CMapObjectTable::SpillObjects(const std::vector<const CLayerTreeNode*>& roots, size_t minimumBytes)
{
    if (m_spilled || m_entries.empty() || minimumBytes == SIZE_MAX)
        return false;
    // The objects in the order of the trees, then any others.
    std::vector<TObjectIndex> order;
    order.reserve(m_entries.size());
    std::vector<bool> listed(m_entries.size());
    const auto consider = [&](TObjectIndex index) {
        if (index >= m_entries.size() || listed[index] || !m_entries[index])
            return;
        listed[index] = true;
        order.push_back(index);
    };
    for (const CLayerTreeNode* root : roots)
        root->Walk([&](const CLayerTreeNode& node) {
            for (const TObjectIndex index : node.Objects())
                consider(index);
        });
    for (size_t i = 0; i < m_entries.size(); i++)
        consider(TObjectIndex(i));
    // Which of them can go (the others' places in the order marked as not spilled), their
    // memory and their records' bytes, counted in slices of the order on the pool.
    struct TSlice
    {
        size_t memoryBytes = 0;
        uint64_t recordBytes = 0;
        size_t objects = 0;
    };
    constexpr TObjectIndex KNotSpilled = ~TObjectIndex(0);
    const size_t sliceCount = (order.size() + KSpillSliceObjects - 1) / KSpillSliceObjects;
    std::vector<TSlice> slices(sliceCount);
    ForEachInRuns(sliceCount, KSpillSlicesPerTask, [&](size_t s) {
        TSlice& slice = slices[s];
        const size_t end = std::min(order.size(), (s + 1) * KSpillSliceObjects);
        for (size_t i = s * KSpillSliceObjects; i < end; i++)
        {
            const CMapObject& object = *m_entries[order[i]];
            const uint32_t record = CSpilledObjects::RecordSize(object);
            if (!record)
            {
                order[i] = KNotSpilled;
                continue;
            }
            slice.memoryBytes += CSpilledObjects::MemoryBytes(object);
            slice.recordBytes += record;
            slice.objects++;
        }
    });
    size_t bytes = 0, objects = 0;
    for (const TSlice& slice : slices)
    {
        bytes += slice.memoryBytes;
        objects += slice.objects;
    }
    if (objects == 0 || bytes < minimumBytes)
        return false;
    // What the read, the resolution and the passes left free in the heaps goes back before
    // the file's index and the batches are made beside all the objects (the 385 MB input's
    // step stood 4 MiB lower).
    ReturnFreeMemoryOfEveryHeap();
    std::unique_ptr<CSpilledObjects> spilled = CSpilledObjects::Create(m_entries.size());
    if (!spilled)
        return false;
    // Batches of whole slices and their places in the file are set in the objects' order,
    // then the batches are encoded and written on the pool: the file is the same however
    // many threads write it. A batch's records take about a thread's share of
    // KSpillBatchBytes, so that the buffers of the batches written at once come to about that.
    const uint64_t batchTarget = std::max<uint64_t>(KSpillBatchBytes / ParallelThreadCount(), KSpillBatchMinimum);
    std::vector<size_t> batchSlices;
    std::vector<uint64_t> batchOffsets;
    uint64_t total = 0;
    for (size_t s = 0; s < sliceCount;)
    {
        batchSlices.push_back(s);
        batchOffsets.push_back(total);
        uint64_t batchBytes = 0;
        for (; s < sliceCount && (batchBytes < batchTarget || s == batchSlices.back()); s++)
            batchBytes += slices[s].recordBytes;
        total += batchBytes;
    }
    batchSlices.push_back(sliceCount);
    uint64_t base = 0;
    if (!spilled->Reserve(total, base))
        return false;
    std::atomic<bool> failed{false};
    RunTasksInParallel(batchOffsets.size(), [&](size_t b) {
        if (failed.load(std::memory_order_relaxed))
            return;
        const size_t first = batchSlices[b] * KSpillSliceObjects;
        const size_t end = std::min(order.size(), batchSlices[b + 1] * KSpillSliceObjects);
        std::vector<TObjectIndex> indexes;
        std::vector<const CMapObject*> batch;
        for (size_t i = first; i < end; i++)
            if (order[i] != KNotSpilled)
            {
                indexes.push_back(order[i]);
                batch.push_back(m_entries[order[i]].get());
            }
        if (!batch.empty() && !spilled->WriteAt(base + batchOffsets[b], indexes.data(), batch.data(), batch.size()))
            failed.store(true, std::memory_order_relaxed);
    });
    if (failed.load())
        return false;
    // The objects' memory given back on the pool: each entry is emptied by one task.
    ForEachInRuns(order.size(), KEmptiedPerTask, [&](size_t i) {
        if (order[i] != KNotSpilled)
            m_entries[order[i]].reset();
    });
    m_spilled = std::move(spilled);
    return true;
}

bool CMapObjectTable::HoldsArenaObjects() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const TEntry& entry) {
        return entry && (dynamic_cast<const CStackMapObject*>(entry.get()) ||
                         dynamic_cast<const CType1StackMapObject*>(entry.get()));
    });
}

void CMapObjectTable::LoadObjects(const std::vector<TObjectIndex>& indexes, CMemoryArena& arena)
{
    if (m_spilled)
        m_spilled->Read(indexes, arena,
                        [this](TObjectIndex index, CMapObject* object) { m_entries[index].reset(object); });
}

void CMapObjectTable::LoadObjectsInParts(const std::vector<TObjectIndex>& indexes,
                                         std::vector<CMemoryArena>& arenas, size_t heapBlockBytes)
{
    if (m_spilled)
        m_spilled->ReadInParts(indexes, arenas, heapBlockBytes,
                               [this](TObjectIndex index, CMapObject* object) { m_entries[index].reset(object); });
}

void CMapObjectTable::DropObjects(const std::vector<TObjectIndex>& indexes) noexcept
{
    if (!m_spilled)
        return;
    const auto drop = [&](size_t i) {
        if (m_spilled->Holds(indexes[i]))
            m_entries[indexes[i]].reset();
    };
    // A large layer's entries on the pool; on this thread when the pool cannot take them
    // (an entry emptied twice stays empty).
    try
    {
        ForEachInRuns(indexes.size(), KEmptiedPerTask, drop);
    }
    catch (...)
    {
        for (size_t i = 0; i < indexes.size(); i++)
            drop(i);
    }
}

void CMapObjectTable::StoreObjects(const std::vector<TObjectIndex>& indexes)
{
    if (!m_spilled)
        return;
    std::vector<TObjectIndex> kept;
    std::vector<const CMapObject*> objects;
    for (const TObjectIndex index : indexes)
    {
        if (!m_spilled->Holds(index))
            continue;
        if (m_entries[index])
        {
            kept.push_back(index);
            objects.push_back(m_entries[index].get());
        }
        else
            m_spilled->Forget(index);
    }
    if (!m_spilled->Write(kept.data(), objects.data(), kept.size()))
        throw TResult(KErrorIo);
    for (const TObjectIndex index : kept)
        m_entries[index].reset();
}

TObjectIndex CMapObjectTable::Append(std::unique_ptr<CMapObject> object)
{
    if (m_entries.size() >= UINT32_MAX)
        throw TResult(KErrorOverflow);
    m_entries.push_back(std::move(object));
    return TObjectIndex(m_entries.size() - 1);
}

void CMapObjectTable::RunInParallel(const std::function<void(TEntry&)>& job, const char* label)
{
    RunInParallelSlices(m_entries.size(), [this, job](size_t index) { job(m_entries[index]); }, label);
}

TRect CMapObjectTable::DataExtent() const
{
    TRect objects, arrays;
    for (const TEntry& entry : m_entries)
    {
        TRect rect;
        if (!entry || !ExtentOfObject(*entry, rect))
            continue;
        (entry->Type() == KMapObjectArray ? arrays : objects).Combine(rect);
    }
    return objects.IsEmpty() ? arrays : objects;
}

void CMapObjectTable::ProjectionPass(const CProjection& projection, uint16_t arraySampleInterval)
{
    RunInParallel(
        [&projection, arraySampleInterval](TEntry& entry) {
            if (!entry)
                return;
            // Array objects are resampled by their own projection; an array of another
            // kind has no data levels to resample and passes unchanged.
            if (entry->Type() == KMapObjectArray)
            {
                if (CArrayMapObject* array = dynamic_cast<CArrayMapObject*>(entry.get()))
                    array->Project(projection, arraySampleInterval);
                return;
            }
            for (size_t i = 0; i < entry->ContourCount(); i++)
            {
                TWritableContour contour = entry->WritableContour(i);
                projection.ProjectContour(contour);
            }
        },
        "projected");
}

void CMapObjectTable::ClipPass(const TRect& rect, CStringTable& strings)
{
    TClipRegion region(rect);
    for (TEntry& entry : m_entries)
    {
        if (!entry)
            continue;
        if (entry->Type() == KMapObjectArray)
        {
            // Arrays whose current level overlaps the rectangle stay, every level cropped
            // to it; the others go.
            const TRect bounds = entry->Bounds();
            const bool overlaps = bounds.minX < rect.maxX && rect.minX < bounds.maxX && bounds.minY < rect.maxY &&
                                  rect.minY < bounds.maxY;
            if (!overlaps)
                entry.reset();
            else if (CArrayMapObject* array = dynamic_cast<CArrayMapObject*>(entry.get()))
                array->Crop(rect);
            continue;
        }
        std::unique_ptr<CMapObject> result;
        if (ClipMapObject(strings, *entry, region, result, nullptr, false))
            entry = std::move(result);
    }
}

void CMapObjectTable::ArrayCompressionPass(uint32_t compressionFlags)
{
    if (!(compressionFlags & 0x10000))
        return;
    RunInParallel(
        [compressionFlags](TEntry& entry) {
            if (entry && entry->Type() == KMapObjectArray)
                if (CArrayMapObject* array = dynamic_cast<CArrayMapObject*>(entry.get()))
                    array->Compress(compressionFlags);
        },
        "compressed");
}

void CMapObjectTable::ApplySmallObjectRule(TEntry& entry, int32_t resolution)
{
    if (!entry)
        return;
    int32_t type = entry->Type();
    if (type != KMapObjectLine && type != KMapObjectPolygon)
        return;
    size_t minimumPoints = type == KMapObjectLine ? 2 : 3;
    int64_t minimumSize = type == KMapObjectLine ? resolution / 2 : int64_t(resolution) * 3;
    for (size_t i = 0; i < entry->ContourCount(); i++)
    {
        TContour contour = entry->ContourAt(i);
        if (contour.PointCount() < minimumPoints)
            continue;
        TRect bounds = contour.Bounds();
        if (bounds.Width() >= minimumSize || bounds.Height() >= minimumSize)
            return;
    }
    entry.reset();
}

void CMapObjectTable::Simplify(TEntry& entry, int32_t resolution)
{
    if (entry)
        entry->Simplify(resolution);
}

size_t CMapObjectTable::EstimatedRecordSize(TObjectIndex index) const
{
    return m_recordSizeEstimate ? m_recordSizeEstimate(*m_entries[index]) : 0;
}

std::string CMapObjectTable::TreeObjectLabel(TObjectIndex index) const
{
    CMapObject& object = *m_entries[index];
    if (TCodeList** codeList = object.CodeList())
    {
        const char* label = m_strings && *codeList ? m_strings->Label(*codeList) : nullptr;
        return label ? std::string(label) : std::string();
    }
    return object.Label().ToUtf8();
}

} // namespace Galdrimon
