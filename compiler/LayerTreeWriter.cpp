#include "compiler/LayerTreeWriter.h"

#include "base/FreeHeapMemory.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "compiler/MapObjectTable.h"
#include "compiler/ObjectRecord.h"
#include "compiler/OutputFile.h"
#include "compiler/ParallelSlices.h"
#include "compiler/TextIndexBuilder.h"
#include "mapdata/MapObject.h"
#include "platform/ProcessStatus.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace Galdrimon
{

namespace
{

// Trees with fewer objects than this are written directly unless their objects hold many
// points; slices hold at least this many.
constexpr size_t KMinimumPreparedObjects = 256;
// A tree of fewer objects is encoded ahead when they hold at least this many points (the
// trees of the low-resolution layers: few objects, but long lines and large polygons), in
// slices of at least this many points each.
constexpr size_t KMinimumPreparedPoints = 1024;
// Slices per thread, so that threads that finish early take more.
constexpr size_t KSlicesPerThread = 4;
// A section whose objects were spilled is prepared whole up to this many objects (the 385 MB
// input's low-resolution sections hold 1,000 to 40,000 each, its first section 317,000).
constexpr size_t KLoadedSectionObjects = 65536;
// The next layers' objects are read back while a layer is written when their records take
// at most this share of the table's file.
constexpr uint64_t KAheadFileShare = 4;
// With the table's objects in its file, every heap gives its free memory back between layers
// when the process has grown by this much since the last time.
constexpr uint64_t KReturnedGrowth = uint64_t(8) << 20;
// The heap blocks that objects read back from a spilled table are made in.
constexpr size_t KLoadedArenaBlock = size_t(1) << 20;

// The points of an object, contour by contour.
size_t ObjectPoints(const CMapObject& object)
{
    size_t points = 0;
    for (size_t c = 0; c < object.ContourCount(); c++)
        points += object.ContourAt(c).PointCount();
    return points;
}

// Bounds of about `slices` slices of the objects whose points (each counted as at least one)
// are given: each slice takes the objects until its share of the points is reached; every
// slice holds at least one object.
std::vector<std::pair<size_t, size_t>> SlicesByPoints(const std::vector<size_t>& points, size_t total, size_t slices)
{
    std::vector<std::pair<size_t, size_t>> bounds;
    size_t start = 0;
    size_t sum = 0;
    for (size_t i = 0; i < points.size(); i++)
    {
        sum += points[i];
        if (sum * slices >= total * (bounds.size() + 1) && bounds.size() + 1 < slices)
        {
            bounds.emplace_back(start, i + 1);
            start = i + 1;
        }
    }
    if (start < points.size())
        bounds.emplace_back(start, points.size());
    return bounds;
}

} // namespace

void CObjectTableRecords::CEncodedRecords::push_back(const TEncodedRecord& record)
{
    if ((m_size >> KBlockShift) == m_blocks.size())
        m_blocks.push_back(std::make_unique_for_overwrite<TEncodedRecord[]>(KBlockCount));
    (*this)[m_size++] = record;
}

void CObjectTableRecords::CEncodedRecords::clear()
{
    std::vector<std::unique_ptr<TEncodedRecord[]>>().swap(m_blocks);
    m_size = 0;
}

CObjectTableRecords::CObjectTableRecords(CMapObjectTable& table) : m_table(table)
{
}

CObjectTableRecords::~CObjectTableRecords()
{
    CatchResult([&] { WaitForSlices(false); });
    FinishRelease();
    DropAhead();
    DropLoaded();
}

void CObjectTableRecords::LoadTrees(const CLayerTreeNode* const* roots, size_t count)
{
    if (!m_table.Spilled())
        return;
    // Both callers let the last trees go first: m_loaded is empty, and on a failed read it
    // holds every index, whose loaded objects DropLoaded lets go.
    for (size_t i = 0; i < count; i++)
        roots[i]->Walk([this](const CLayerTreeNode& node) {
            m_loaded.insert(m_loaded.end(), node.Objects().begin(), node.Objects().end());
        });
    m_table.LoadObjectsInParts(m_loaded, m_loadedArenas, KLoadedArenaBlock);
}

void CObjectTableRecords::DropLoaded() noexcept
{
    if (m_loaded.empty())
        return;
    m_table.DropObjects(m_loaded);
    m_loaded.clear();
    for (CMemoryArena& arena : m_loadedArenas)
        arena.Clear();
}

size_t CObjectTableRecords::GroupEnd(const std::vector<const CLayerTreeNode*>& roots, size_t first) const
{
    size_t objects = 0;
    size_t end = first;
    for (; end < roots.size(); end++)
    {
        size_t layerObjects = 0;
        roots[end]->Walk([&layerObjects](const CLayerTreeNode& node) { layerObjects += node.Objects().size(); });
        if (objects + layerObjects > KLoadedSectionObjects)
            break;
        objects += layerObjects;
    }
    return end - first < 2 ? first + 1 : end;
}

void CObjectTableRecords::StartAhead(size_t end)
{
    // On one thread the objects would be read back only when taken, as without reading ahead.
    if (end >= m_sectionRoots.size() || !m_table.Spilled() || ParallelThreadCount() < 2)
        return;
    DropAhead();
    const size_t last = GroupEnd(m_sectionRoots, end);
    for (size_t j = end; j < last; j++)
        m_sectionRoots[j]->Walk([this](const CLayerTreeNode& node) {
            m_ahead.insert(m_ahead.end(), node.Objects().begin(), node.Objects().end());
        });
    // Read ahead only when their records take no more than the share of the file that the
    // division reads back at once: on the 385 MB input all but the building layer (9.4 MB of
    // 29.6), which would lie beside the layer before it.
    if (m_ahead.empty() || m_table.SpilledBytes(m_ahead) > m_table.SpilledBytes() / KAheadFileShare)
    {
        m_ahead.clear();
        return;
    }
    m_aheadFirst = end;
    m_aheadEnd = last;
    // Queued behind the slices of the layers being written, so that their records come
    // first. Each object lies in one layer's tree: none of these is one being written.
    m_aheadJob = CThreadPool::Shared().StartInBackground(
        [this] { m_table.LoadObjectsInParts(m_ahead, m_aheadArenas, KLoadedArenaBlock); });
}

bool CObjectTableRecords::TakeAhead(size_t first, size_t end)
{
    if (m_aheadJob)
    {
        const std::shared_ptr<CThreadPool::TJob> job = std::move(m_aheadJob);
        try
        {
            CThreadPool::Shared().Wait(*job);
        }
        catch (...)
        {
            DropAhead();
            throw;
        }
    }
    if (m_ahead.empty() || first != m_aheadFirst || end != m_aheadEnd)
    {
        DropAhead();
        return false;
    }
    // The trees before were let go (ReleaseTree): m_loaded is empty.
    std::swap(m_loaded, m_ahead);
    std::swap(m_loadedArenas, m_aheadArenas);
    return true;
}

void CObjectTableRecords::DropAhead() noexcept
{
    if (m_aheadJob)
    {
        CThreadPool::Shared().WaitQuietly(m_aheadJob);
        m_aheadJob.reset();
    }
    // On a failed read every index is listed, and the objects read are let go.
    if (!m_ahead.empty())
    {
        m_table.DropObjects(m_ahead);
        m_ahead.clear();
    }
    for (CMemoryArena& arena : m_aheadArenas)
        arena.Clear();
}

void CObjectTableRecords::StartRelease()
{
    FinishRelease();
    m_released.swap(m_loaded);
    m_releasedArenas.swap(m_loadedArenas);
    // The heaps give their memory back as ReturnHeapsWhenGrown would, but from the task, as
    // the objects are let go (the main thread had waited while every thread trimmed its heap).
    const uint64_t resident = Platform::ResidentBytes();
    const bool trim = m_residentAfterReturn != 0 && resident >= m_residentAfterReturn + KReturnedGrowth;
    try
    {
        // Each object lies in one layer's tree: the layers written next use none of these.
        m_releaseJob = CThreadPool::Shared().StartInBackground([this, trim] {
            if (trim)
            {
                ReleaseAndReturnFreeMemory([](void* records) { static_cast<CObjectTableRecords*>(records)->LetReleasedGo(); },
                                           this);
                m_residentAfterReturn = Platform::ResidentBytes();
            }
            else
                LetReleasedGo();
        });
    }
    catch (...)
    {
        LetReleasedGo();
    }
}

void CObjectTableRecords::LetReleasedGo() noexcept
{
    m_table.DropObjects(m_released);
    for (CMemoryArena& arena : m_releasedArenas)
        arena.Clear();
}

void CObjectTableRecords::FinishRelease() noexcept
{
    if (m_releaseJob)
    {
        CThreadPool::Shared().WaitQuietly(m_releaseJob);
        m_releaseJob.reset();
    }
    m_released.clear();
}

void CObjectTableRecords::WaitForRecord(size_t i)
{
    if (!m_job)
        return;
    while (m_sliceCursor < m_running.size() && m_running[m_sliceCursor].end <= i)
        m_sliceCursor++;
    if (m_sliceCursor == m_running.size() || m_running[m_sliceCursor].begin > i)
        return;
    const size_t slice = m_sliceCursor;
    // Slices are taken in order: while this one is not done, this thread runs those not
    // taken yet, up to it, and then waits for the thread that has it.
    while (!m_sliceDone[slice].load(std::memory_order_acquire))
        if (!CThreadPool::WorkOnce(*m_job))
        {
            std::unique_lock lock(m_doneMutex);
            m_sliceFinished.wait(lock, [&] { return m_sliceDone[slice].load(std::memory_order_acquire); });
        }
    if (m_sliceResult[slice] != 0)
        WaitForSlices(true);
}

void CObjectTableRecords::WaitForSlices(bool throwFailure)
{
    if (!m_job)
        return;
    // The tasks keep their failures to themselves: waiting does not throw.
    CThreadPool::Shared().Wait(*m_job);
    m_job.reset();
    if (throwFailure)
        for (const uint32_t code : m_sliceResult)
            if (code != 0)
                throw TResult(code);
}

bool CObjectTableRecords::WriteObjectRecord(COutputFile& file, TObjectIndex index, bool* changed)
{
    // The record encoded ahead, when the tree asks for the objects in the order prepared,
    // once its slice is done; any other object only once every slice is done, as any of
    // them may read it.
    const TEncodedRecord* record = nullptr;
    const size_t recordNumber = m_next;
    if (m_next < m_encoded.size() && m_encoded[m_next].index == index)
    {
        WaitForRecord(m_next);
        record = &m_encoded[m_next++];
    }
    else
    {
        WaitForSlices(true);
        if (m_collecting)
            m_collector->Invalidate();
    }
    CMapObject* object = m_table.Object(index);
    if (!object)
        return false;
    // The records kept back come before this one.
    const uint64_t position = uint64_t(file.Position()) + m_pending.Size();
    if (changed && position != object->Id())
        *changed = true;
    if (record && m_collecting)
        m_collector->SetPosition(m_placeBase + recordNumber, position);
    object->SetId(position);
    if (record && record->size)
    {
        const char* bytes = m_slices[record->slice]->Bytes().data() + record->offset;
        if (!m_pending.Extend(bytes, record->size))
        {
            FinishRecords(file);
            m_pending.Extend(bytes, record->size);
        }
        // The records of a whole section are let go slice by slice as they are written
        // (those kept back lie in this record's slice): the section's memory, encoded far
        // ahead of the writing, otherwise lay beside the texts collected for the index.
        if (m_section)
            for (; m_releasedSlices < record->slice; m_releasedSlices++)
                m_slices[m_releasedSlices].reset();
        return true;
    }
    FinishRecords(file);
    Galdrimon::WriteObjectRecord(file, *object);
    return true;
}

void CObjectTableRecords::FinishRecords(COutputFile& file)
{
    if (!m_pending.Size())
        return;
    m_pending.Write(file);
    // As when a record is written in place (ObjectRecord.h).
    if (file.Failed())
        Logger.Error("failed to write map object");
}

void CObjectTableRecords::StartIndexedLayer(size_t layerNumber)
{
    m_indexedLayer = m_collector != nullptr;
    m_layerNumber = layerNumber;
}

void CObjectTableRecords::FinishIndexedLayer()
{
    if (m_collecting)
        m_collector->EndLayer();
    // A section prepared whole goes on collecting until it is released.
    if (!m_section)
        m_collecting = false;
    m_indexedLayer = false;
}

void CObjectTableRecords::PlanTree(const CLayerTreeNode& root, size_t layerNumber, std::vector<TSlice>& slices)
{
    // The objects in the order WriteLayerTree writes them: a node's own, then its children's
    // subtrees in order.
    const size_t first = m_encoded.size();
    root.Walk([this](const CLayerTreeNode& node) {
        for (TObjectIndex index : node.Objects())
            m_encoded.push_back({index, 0, 0, 0});
    });
    const size_t count = m_encoded.size() - first;
    if (m_collecting)
    {
        // The places of the layers begun follow each other as the layers' objects do here.
        const size_t place = m_collector->BeginLayer(layerNumber, count);
        if (!m_placesKnown)
            m_placeBase = place - first;
        m_placesKnown = true;
    }
    const uint32_t threads = ParallelThreadCount();
    bool ahead = threads > 1 && count >= KMinimumPreparedObjects;
    // A small tree is encoded ahead, in slices of about equal numbers of points, when its
    // objects hold many points.
    std::vector<size_t> points;
    size_t totalPoints = 0;
    if (threads > 1 && !ahead && count > 0)
    {
        points.resize(count);
        for (size_t i = 0; i < count; i++)
        {
            const CMapObject* object = m_table.Object(m_encoded[first + i].index);
            points[i] = std::max<size_t>(1, object ? ObjectPoints(*object) : 0);
            totalPoints += points[i];
        }
        ahead = totalPoints >= KMinimumPreparedPoints;
    }
    if (!ahead && !m_collecting)
        return;
    // Without records encoded ahead the texts are taken by one task, in one slice.
    std::vector<std::pair<size_t, size_t>> bounds;
    if (ahead && count < KMinimumPreparedObjects)
        bounds = SlicesByPoints(points, totalPoints,
                                std::clamp<size_t>(totalPoints / KMinimumPreparedPoints, 1,
                                                   std::min(size_t(threads) * KSlicesPerThread, count)));
    else if (count > 0)
    {
        const size_t parts =
            !ahead ? 1 : std::clamp<size_t>(count / KMinimumPreparedObjects, 1, size_t(threads) * KSlicesPerThread);
        bounds = ParallelSlices(count, uint32_t(parts));
    }
    for (const auto& [begin, end] : bounds)
        slices.push_back({first + begin, first + end, layerNumber, ahead});
}

void CObjectTableRecords::RunSlices(std::vector<TSlice> slices, const COutputFile& file)
{
    WaitForSlices(true);
    // The slices' memory is used again from tree to tree: it has grown and its pages have
    // been touched already.
    if (m_slices.size() < slices.size())
        m_slices.resize(slices.size());
    for (size_t s = 0; s < slices.size(); s++)
    {
        if (!slices[s].ahead)
            continue;
        std::unique_ptr<COutputFile>& slice = m_slices[s];
        if (slice && slice->PositionWidth() == file.PositionWidth() && slice->StoreCentres() == file.StoreCentres() &&
            slice->StringTable() == file.StringTable() && !slice->Failed())
            slice->Clear();
        else
            slice = std::make_unique<COutputFile>(file.PositionWidth(), file.StoreCentres(), file.StringTable());
    }
    if (m_collecting && !(m_textFile && m_textFile->StoreCentres() == file.StoreCentres() &&
                          m_textFile->StringTable() == file.StringTable()))
        m_textFile = std::make_unique<COutputFile>(file.PositionWidth(), file.StoreCentres(), file.StringTable());
    m_running = std::move(slices);
    m_sliceDone = std::make_unique<std::atomic<bool>[]>(m_running.size());
    m_sliceResult.assign(m_running.size(), 0);
    m_sliceCursor = 0;
    // Tasks are taken in order, so each thread meets increasing places, as the collector
    // asks. The records are written while later slices are still prepared (WaitForRecord).
    const bool collecting = m_collecting;
    const size_t placeBase = m_placeBase;
    m_job = CThreadPool::Shared().Start(m_running.size(), [this, collecting, placeBase](size_t s) {
        const TSlice& slice = m_running[s];
        m_sliceResult[s] = CatchResult([&] {
            COutputFile* out = slice.ahead ? m_slices[s].get() : nullptr;
            CTextIndexEntries* texts = collecting ? &m_collector->ThreadSet() : nullptr;
            for (size_t i = slice.begin; i < slice.end; i++)
            {
                TEncodedRecord& record = m_encoded[i];
                const CMapObject* object = m_table.Object(record.index);
                if (!object)
                    continue;
                const TObjectRecordInput input = ObjectRecordInput(*object);
                if (texts)
                    m_collector->AddObject(*texts, input, *m_textFile, slice.layerNumber, placeBase + i);
                if (!out || !RecordWritesQuietly(input, *out))
                    continue;
                const int64_t offset = out->Position();
                Galdrimon::WriteObjectRecord(*out, input);
                const int64_t end = out->Position();
                if (end > int64_t(UINT32_MAX))
                    continue;
                record.slice = uint32_t(s);
                record.offset = uint32_t(offset);
                record.size = uint32_t(end - offset);
            }
        });
        {
            std::lock_guard lock(m_doneMutex);
            m_sliceDone[s].store(true, std::memory_order_release);
        }
        m_sliceFinished.notify_all();
    });
}

void CObjectTableRecords::ReturnHeapsWhenGrown()
{
    if (!m_table.Spilled())
        return;
    const uint64_t resident = Platform::ResidentBytes();
    if (m_residentAfterReturn == 0)
        m_residentAfterReturn = resident;
    else if (resident >= m_residentAfterReturn + KReturnedGrowth)
    {
        ReturnFreeMemoryOfEveryHeap();
        m_residentAfterReturn = Platform::ResidentBytes();
    }
}

void CObjectTableRecords::PrepareTree(const CLayerTreeNode& root, const COutputFile& file)
{
    ReleaseTree();
    // A layer of section 1 may have had its objects read back while the one before was
    // written; the next one's are read back while this one is.
    const size_t j = m_layerNumber;
    const bool inSection = j < m_sectionRoots.size() && m_sectionRoots[j] == &root;
    const bool loaded = inSection && TakeAhead(j, j + 1);
    if (!loaded)
    {
        // The objects read next come after those of the trees before are gone.
        FinishRelease();
        ReturnHeapsWhenGrown();
        const CLayerTreeNode* const tree = &root;
        LoadTrees(&tree, 1);
    }
    m_collecting = m_indexedLayer;
    std::vector<TSlice> slices;
    PlanTree(root, m_layerNumber, slices);
    if (slices.empty())
        // Nothing to prepare: every record is written in place.
        m_encoded.clear();
    else
        RunSlices(std::move(slices), file);
    if (inSection)
        StartAhead(j + 1);
}

bool CObjectTableRecords::PrepareSection(const std::vector<const CLayerTreeNode*>& roots, const COutputFile& file,
                                         bool indexed)
{
    ReleaseTree();
    FinishRelease();
    DropAhead();
    m_sectionRoots.clear();
    const bool collecting = indexed && m_collector != nullptr;
    size_t objects = 0;
    if (collecting || m_table.Spilled())
        for (const CLayerTreeNode* root : roots)
            root->Walk([&objects](const CLayerTreeNode& node) { objects += node.Objects().size(); });
    // The collector's places of all the trees at once, without the room that growing by
    // doubling leaves (half as much again as the places, and both copies while it moves).
    if (collecting)
        m_collector->ReservePlaces(objects);
    // Objects spilled to the table's file are read back for the whole section when the
    // section is small (the low-resolution layers', simplified and thinned), else tree by
    // tree.
    if (m_table.Spilled() && objects > KLoadedSectionObjects)
    {
        if (indexed)
            m_sectionRoots = roots;
        return false;
    }
    LoadTrees(roots.data(), roots.size());
    // The trees of all layers in one job: a small layer's few tasks no longer keep the
    // other threads waiting, and the texts of many small layers are taken side by side.
    m_collecting = collecting;
    m_section = true;
    std::vector<TSlice> slices;
    for (size_t j = 0; j < roots.size(); j++)
        PlanTree(*roots[j], j, slices);
    RunSlices(std::move(slices), file);
    return true;
}

size_t CObjectTableRecords::PrepareLayers(const std::vector<const CLayerTreeNode*>& roots, size_t first,
                                          const COutputFile& file)
{
    if (!m_table.Spilled())
        return 0;
    const size_t end = GroupEnd(roots, first);
    if (end - first < 2)
        return 0;
    // As PrepareSection, for these layers: each small layer had a read back and a job of
    // its own, with the other threads waiting between them.
    ReleaseTree();
    const bool inSection = roots == m_sectionRoots;
    const bool loaded = inSection && TakeAhead(first, end);
    if (!loaded)
    {
        FinishRelease();
        ReturnHeapsWhenGrown();
        LoadTrees(roots.data() + first, end - first);
    }
    m_collecting = m_collector != nullptr;
    m_section = true;
    std::vector<TSlice> slices;
    for (size_t j = first; j < end; j++)
        PlanTree(*roots[j], j, slices);
    RunSlices(std::move(slices), file);
    if (inSection)
        StartAhead(end);
    return end - first;
}

void CObjectTableRecords::ReleaseTree()
{
    // Every slice's memory and records stay until its task is done.
    CatchResult([&] { WaitForSlices(false); });
    // Within section 1, when layers follow, the group's objects go while the next is
    // prepared; the last group's, and any other tree's, at once.
    const bool layersFollow = m_layerNumber + 1 < m_sectionRoots.size();
    if (!m_loaded.empty() && layersFollow && ParallelThreadCount() >= 2)
        StartRelease();
    else if (!layersFollow || !m_loaded.empty())
    {
        FinishRelease();
        DropLoaded();
    }
    // The tree writer has written every record it took (FinishRecords after each node).
    m_pending.Clear();
    m_encoded.clear();
    m_next = 0;
    m_releasedSlices = 0;
    m_placesKnown = false;
    m_placeBase = 0;
    if (m_section)
    {
        // The records of a whole section take more memory than any later tree needs.
        m_section = false;
        m_collecting = false;
        m_slices.clear();
    }
    // Otherwise the slices are kept, emptied by the next PrepareTree.
}

void WriteLayerTree(COutputFile& file, CLayerTreeNode& node, int64_t sectionStart, int64_t& objectCount,
                    MLayerObjectRecords& records, bool* changed)
{
    if (changed)
        *changed = false;
    objectCount = int64_t(node.Objects().size());
    const auto& children = node.Children();
    if (node.Objects().empty() && children.empty())
        return;

    file.WriteUint16(children.empty() ? 0 : uint32_t(children.size() - 1));
    for (const auto& child : children)
    {
        file.WriteUint32(uint32_t(child->Key()));
        child->SetFilePosition(uint64_t(file.Position()));
        file.WritePosition(0);
    }

    file.WriteUint32(uint32_t(node.Objects().size()));
    for (TObjectIndex index : node.Objects())
        records.WriteObjectRecord(file, index, changed);
    records.FinishRecords(file);

    for (const auto& child : children)
    {
        if (child->Objects().empty() && child->Children().empty())
            continue;
        const int64_t p = file.Position();
        file.Seek(int64_t(child->FilePosition()));
        file.WritePosition(uint64_t(p - sectionStart));
        file.Seek(p);
        int64_t childCount = 0;
        bool childChanged = false;
        WriteLayerTree(file, *child, sectionStart, childCount, records, changed ? &childChanged : nullptr);
        if (changed && childChanged)
            *changed = true;
        objectCount += childCount;
        if (file.Failed())
            return;
    }
}

} // namespace Galdrimon
