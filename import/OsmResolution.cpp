// The object side of the OpenStreetMap reader: raw objects from the rule outputs, relation
// records, and the resolution of both into map objects at the end of the document.
#include "import/OsmFileHandler.h"

#include "base/FreeHeapMemory.h"
#include "base/Logger.h"
#include "base/ParallelSort.h"
#include "base/ThreadPool.h"
#include "import/CodeListCompare.h"
#include "import/OsmContourAssembly.h"
#include "import/GeneratedObjectId.h"
#include "import/OsmExtent.h"
#include "import/OsmObjectBuilds.h"
#include "import/OsmRawObjects.h"
#include "import/OsmRestrictionCode.h"
#include "import/OsmRulePipeline.h"
#include "import/OsmVocabulary.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <unordered_set>

namespace Galdrimon
{

namespace
{

constexpr uint64_t KProgressInterval = 10000;
// Raw objects whose node identifiers one task of the pool resolves.
constexpr size_t KResolveSlice = 4096;
// Packed raw objects made at a time, their records' memory given back after each window.
constexpr size_t KUnpackWindow = 65536;
// Relations whose members one task of the pool looks up.
constexpr size_t KMemberLookupRelations = 256;
// Objects whose sort keys one task of the pool reads or writes.
constexpr size_t KKeySlice = 16384;
// The least slice of a merge group's sort on the pool.
constexpr size_t KGroupSortSlice = 4096;
// Relations whose polygon rings are assembled ahead on the pool, then processed in order;
// the window bounds the memory that rings waiting for their relation take.
constexpr size_t KRingWindowRelations = 2048;
// Relations of a window whose rings one task of the pool assembles.
constexpr size_t KRingTaskRelations = 16;

// Runs f(begin, end) over slices of [0, count) on the pool.
template <class F>
void ForSlices(size_t count, const F& f, size_t sliceSize = KKeySlice)
{
    const size_t slices = (count + sliceSize - 1) / sliceSize;
    if (slices <= 1)
    {
        f(size_t(0), count);
        return;
    }
    CThreadPool::Shared().Run(slices, [&f, count, sliceSize](size_t slice) {
        f(slice * sliceSize, std::min(count, (slice + 1) * sliceSize));
    });
}

// Moves each entry of items[0, n) to its place, placeOf(i) for the entry now at i (the places
// a permutation of [0, n)), along the cycles of the places, reading no entry's object: moved
// holds a bit for each entry, all clear.
template <class F>
void MoveToPlaces(CMapObject** items, size_t n, const F& placeOf, uint64_t* moved)
{
    for (size_t i = 0; i < n; i++)
    {
        if (moved[i >> 6] & (uint64_t(1) << (i & 63)))
            continue;
        moved[i >> 6] |= uint64_t(1) << (i & 63);
        CMapObject* carried = items[i];
        for (size_t p = placeOf(i); p != i; p = placeOf(p))
        {
            moved[p >> 6] |= uint64_t(1) << (p & 63);
            std::swap(carried, items[p]);
        }
        items[i] = carried;
    }
}

// Direction bits of a road's integer attribute: both set is two-way with traffic on the
// left, both clear two-way with traffic on the right.
constexpr uint32_t KDirectionMask = 0x30;
constexpr uint32_t KForwardOneWay = 0x10;
constexpr uint32_t KBackwardOneWay = 0x20;
constexpr uint32_t KRestrictedTurn = 0x8;

// The roles of a route's members that make its line.
bool IsRouteRole(int32_t role)
{
    return role == KOsmRoleNone || role == KOsmRoleRoute || role == KOsmRoleForward || role == KOsmRoleBackward;
}

TPoint FirstPoint(const CMapObject& object)
{
    if (object.ContourCount() == 0)
        return TPoint();
    const TContour contour = object.ContourAt(0);
    return contour.PointCount() ? contour.XY(0) : TPoint();
}

} // namespace

int32_t COsmFileHandler::LayerIndex(const MString& layerName)
{
    if (layerName.IsEmpty())
        return KOsmNoLayer;
    const auto found = m_layerIndex.find(layerName.View());
    if (found != m_layerIndex.end())
        return found->second;
    auto layer = std::make_unique<COsmLayerObjects>();
    layer->name = MakeLayerName(layerName);
    // Keyed by the layer record's own text, which stays where it is while the record lives.
    m_layerIndex.emplace(layer->name->View(), int32_t(m_layers.size()));
    m_layers.push_back(std::move(layer));
    return int32_t(m_layers.size() - 1);
}

int32_t COsmFileHandler::OutputLayerIndex(const TLayerName& layerName)
{
    // The rules hand out the same few name objects again and again: a name object seen
    // lately needs no look-up by its text.
    for (const TLayerCacheEntry& entry : m_layerCache)
        if (entry.name.get() == layerName.get())
            return entry.index;
    const int32_t index = LayerIndex(*layerName);
    m_layerCache[m_layerCacheNext] = {layerName, index};
    m_layerCacheNext = (m_layerCacheNext + 1) % KLayerCacheEntries;
    return index;
}

const TLayerName& COsmFileHandler::LayerName(int32_t layerIndex) const
{
    if (layerIndex >= 0 && size_t(layerIndex) < m_layers.size())
        return m_layers[size_t(layerIndex)]->name;
    return m_emptyLayerName;
}

uint32_t COsmFileHandler::IntAttribute(const ImportRules::TOutputObject& output) const
{
    uint32_t value = output.CombinedIntAttribute();
    if (output.lowFromRoad)
    {
        const uint32_t direction = value & KDirectionMask;
        if (direction == 0 || direction == KDirectionMask)
            value = (value & ~KDirectionMask) | (m_driveOnLeft ? KDirectionMask : 0);
    }
    return value;
}

void COsmFileHandler::AppendRawObject(CMapObject* object, int64_t id, bool notPoint)
{
    if (m_rawSorted)
    {
        // Still in the lookup order while identifiers do not fall and, among equal ones, no
        // point comes after an object that is none (a file not sorted by element type can
        // give a node after the way of the same identifier).
        if (id < m_highestId || (id == m_highestId && !notPoint && m_highestNotPoint))
            m_rawSorted = false;
        else
        {
            m_highestNotPoint = (id == m_highestId && m_highestNotPoint) || notPoint;
            m_highestId = id;
        }
    }
    m_rawObjects->push_back(object);
    if (m_rawObjects->size() % KProgressInterval == 0)
        Logger.Info("%lu raw OSM objects loaded", (unsigned long)m_rawObjects->size());
}

TCodeList* COsmFileHandler::OutputCodeList(const ImportRules::TOutputObject& output, const TQueuedOsmElement* prepared,
                                           size_t i)
{
    // The attribute texts split beside the outputs on the pool, when they are.
    if (prepared && i < prepared->codeLists.size())
        return m_stringTable->MakeCodeList(prepared->codeLists[i]);
    return m_stringTable->MakeCodeList(*output.stringAttributes);
}

void COsmFileHandler::CommitObjects(int64_t id, const std::vector<int64_t>& refs,
                                    const ImportRules::TOutputList& outputs, std::vector<TPoint>& refPoints,
                                    const TQueuedOsmElement* prepared)
{
    // The node references of a way as points, until they are resolved. Objects planned for
    // a batch's builds take their points from the element, which keeps them until then.
    // A way's nodes packed beforehand go into its packed objects as they are; the points are
    // made only for an object that is not packed.
    const std::vector<TPoint>* points = &refPoints;
    const std::vector<uint8_t>* packedNodes = nullptr;
    const auto makePoints = [&] {
        refPoints.clear();
        if (refs.size() > 1)
            for (int64_t ref : refs)
                refPoints.push_back(OsmIdToPoint(ref));
        packedNodes = nullptr;
    };
    if (prepared && prepared->refPoints.size() == refs.size())
        points = &prepared->refPoints;
    else if (prepared && refs.size() > 1 && !prepared->packedNodes.empty())
        packedNodes = &prepared->packedNodes;
    else
        makePoints();
    COsmObjectBuilds* builds = prepared ? m_builds : nullptr;
    const bool pointsKept = prepared && points == &prepared->refPoints;
    for (size_t i = 0; i < outputs.size(); i++)
    {
        const std::unique_ptr<ImportRules::TOutputObject>& output = outputs[i];
        TOsmObjectPlan plan;
        if (output->stringAttributes)
            plan.codeList = OutputCodeList(*output, prepared, i);
        plan.layerIndex = output->layer ? OutputLayerIndex(output->layer) : KOsmNoLayer;
        plan.layerName = &LayerName(plan.layerIndex);
        plan.integerAttribute = IntAttribute(*output);
        plan.id = id;
        if (refs.size() == 1)
            plan.point = OsmIdToPoint(refs[0]);
        else
        {
            plan.pointObject = false;
            plan.type = output->objectType;
            plan.points = points->data();
            plan.count = packedNodes ? refs.size() : points->size();
        }
        CMapObject* object = plan.Place(*m_arena);
        // A large input's raw objects wait for the resolution packed, their places in the
        // arena taken but not written: those past the first 16 MiB, and all from the first
        // way on when the nodes read before it fill a node store large enough to go to a file
        // at the relations (about 700,000 nodes: the 93 MB input's objects, about 10 MiB,
        // are made at once).
        if (!m_packAll && !plan.pointObject && m_nodes &&
            m_nodes->EntryCount() * sizeof(uint32_t) * 3 >= COsmNodeStore::SpillBytes())
            m_packAll = true;
        if (m_packAll || m_rawObjectBytes >= COsmPackedRawObjects::PackFromBytes())
        {
            AppendRawObject(m_packedRaw.Pack(plan, packedNodes), id, !plan.pointObject);
            if (!plan.pointObject)
                m_packingRawWays.store(true, std::memory_order_relaxed);
            continue;
        }
        if (packedNodes)
        {
            makePoints();
            plan.points = points->data();
        }
        m_rawObjectBytes += plan.Bytes();
        if (builds && (plan.pointObject || pointsKept))
            builds->Add(plan);
        else
            plan.Build();
        AppendRawObject(object, id, !plan.pointObject);
    }
}

void COsmFileHandler::UnpackRawObjects()
{
    if (m_packedRaw.Bytes() == 0)
        return;
    Logger.Debug("unpacking raw OSM objects (%lu bytes packed)", (unsigned long)m_packedRaw.Bytes());
    TOsmObjectList& raw = *m_rawObjects;
    // The packed entries' positions in the list, in the order of their records (that of their
    // commit, which a sort of the list for the relations' sizes changes): 4 bytes each, taken
    // at once, since they are held until the last object is made, with all the others (a list
    // of 2^32 raw objects would not fit in memory anyway).
    if (raw.size() > UINT32_MAX)
        throw TResult(KErrorNoMemory);
    std::vector<uint32_t> order;
    order.reserve(size_t(std::count_if(raw.begin(), raw.end(), COsmPackedRawObjects::IsPacked)));
    for (size_t i = 0; i < raw.size(); i++)
        if (COsmPackedRawObjects::IsPacked(raw[i]))
            order.push_back(uint32_t(i));
    const auto byRecord = [&raw](uint32_t a, uint32_t b) {
        return reinterpret_cast<uintptr_t>(raw[a]) < reinterpret_cast<uintptr_t>(raw[b]);
    };
    if (!std::is_sorted(order.begin(), order.end(), byRecord))
        std::sort(order.begin(), order.end(), byRecord);
    // A window of objects at a time: this thread finds their places (each from the one
    // before), the pool makes them, and the records' memory before the next window goes back
    // to the system, so that the records and the objects are not held whole at once. An
    // entry is replaced only by its object made (a failure leaves the others packed).
    std::vector<void*> places;
    const void* place = nullptr;
    for (size_t begin = 0; begin < order.size(); begin += KUnpackWindow)
    {
        const size_t end = std::min(order.size(), begin + KUnpackWindow);
        places.clear();
        for (size_t k = begin; k < end; k++)
            places.push_back(const_cast<void*>(place = m_packedRaw.Place(raw[order[k]], place)));
        ForEachInRuns(end - begin, KResolveSlice, [&](size_t k) {
            CMapObject*& entry = raw[order[begin + k]];
            entry = m_packedRaw.Unpack(entry, places[k], LayerName(m_packedRaw.LayerIndex(entry)));
        });
        // The next window's first entry is still packed.
        if (end < order.size())
            m_packedRaw.ReleaseBefore(raw[order[end]]);
    }
    m_packedRaw.Reset();
    Logger.Debug("raw OSM objects unpacked");
}

void COsmFileHandler::CommitQueuedRules()
{
    try
    {
        FlushRules();
    }
    catch (...)
    {
        WaitObjectBuilds();
        throw;
    }
    WaitObjectBuilds();
}

void COsmFileHandler::WaitObjectBuilds()
{
    if (m_pipeline)
        m_pipeline->builds.Wait();
    for (const std::unique_ptr<COsmRulePipeline>& batch : m_runningRules)
        batch->builds.Wait();
    for (const std::unique_ptr<COsmRulePipeline>& batch : m_spareRules)
        batch->builds.Wait();
}

void COsmFileHandler::EndRelation()
{
    m_inRelation = false;
    m_elementPrepared = false;
    std::unique_ptr<CRelation> relation = std::move(m_relation);
    if (!relation || relation->kind == KOsmRelationNone)
    {
        // No rules run and nothing is made: the elements queued before it need not be
        // committed first.
        m_counts.otherRelations++;
        return;
    }
    if (m_currentId > int64_t(0xFFFFFFFF))
        Fatal("relation ID greater than UINT32_MAX: time to change CRelation::iId to a 64-bit type" + Location());
    relation->iId = uint32_t(uint64_t(m_currentId));
    m_input.SetKind(2);
    // The rules of a relation see its own tags and, for a multipolygon or boundary, the size
    // of its member ways read so far: they run on the pool like those of ways (those that
    // ask for the size run again here when committed), and the records are made when the
    // batch is committed, in document order.
    if (QueueRules(2, &relation))
        return;
    AddCopiedTags();
    RunRelationRules(m_input, *relation, m_outputs);
    CommitRelation(std::move(relation), m_outputs);
}

void COsmFileHandler::CommitRelation(std::unique_ptr<CRelation> relation, const ImportRules::TOutputList& outputs,
                                     const TQueuedOsmElement* prepared)
{
    const size_t outputCount = outputs.empty() ? 1 : outputs.size();
    // The members wait for the resolution packed, once for all the relation's records.
    const COsmPackedMembers::TRun members = m_packedMembers->Pack(relation->members);
    std::vector<CRelation::TMember>().swap(relation->members);
    for (size_t i = 0; i < outputCount; i++)
    {
        const ImportRules::TOutputObject& output = outputs.empty() ? m_defaultOutput : *outputs[i];
        std::unique_ptr<CRelation> record;
        if (i == 0)
            record = std::move(relation);
        else
        {
            record = std::make_unique<CRelation>();
            record->iId = m_relations.back()->iId;
            record->kind = m_relations.back()->kind;
            record->restrictionKind = m_relations.back()->restrictionKind;
        }
        record->packedMembers = members;
        record->layerIndex = output.layer ? OutputLayerIndex(output.layer) : KOsmNoLayer;
        record->intAttribute = IntAttribute(output);
        if (record->kind == KOsmRelationRestriction)
            record->objectType = -1;
        else if (record->kind == KOsmRelationRoute || record->kind == KOsmRelationStreet)
            record->objectType = 1;
        else
            record->objectType = output.objectType <= 0 ? 2 : output.objectType;
        if (output.stringAttributes && !output.stringAttributes->IsEmpty())
            record->attribSet = OutputCodeList(output, prepared, i);
        const bool restriction = record->kind == KOsmRelationRestriction;
        m_relations.push_back(std::move(record));
        if (restriction)
            break;
    }
}

template <class T>
T* COsmFileHandler::SortScratch(size_t n, size_t copies)
{
    static_assert(alignof(T) <= alignof(uint64_t) && std::is_trivially_copyable_v<T>);
    if (n > (SIZE_MAX / sizeof(T) - sizeof(uint64_t)) / copies)
        throw TResult(KErrorNoMemory);
    m_sortScratch.Resize((n * copies * sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    // Pages beyond this sort's need (the node entries' were more) go back to the system.
    m_sortScratch.ShrinkToFit();
    return reinterpret_cast<T*>(m_sortScratch.Data());
}

void COsmFileHandler::SortRawObjects()
{
    if (!m_rawSorted)
    {
        // The lookup order of raw objects: by identifier, point objects first among equal
        // identifiers, then in order of arrival; sorted through keys read once from each
        // (on the pool: reading every object is most of the work).
        TOsmObjectList& raw = *m_rawObjects;
        // A key is the identifier in two halves (so that it takes 12 bytes, not 16) and a
        // rank: whether the object is no point (the top bit), then its place of arrival. The
        // keys and the sort's room take 24 bytes an object (2 MiB for the 93 MB input's 85,000
        // raw objects, the parse's memory still held).
        struct TOrder
        {
            uint32_t low;
            uint32_t high;
            uint32_t rank;
            int64_t Id() const { return int64_t(uint64_t(high) << 32 | low); }
        };
        static_assert(sizeof(TOrder) == 12 && alignof(TOrder) <= alignof(uint64_t));
        constexpr uint32_t KNotPoint = uint32_t(1) << 31;
        // (A place needs 31 bits: so many objects would not fit in memory anyway.)
        const size_t count = raw.size();
        if (count >= KNotPoint)
            throw TResult(KErrorNoMemory);
        // The keys, and room for the sort's merging, where the objects then go in order.
        TOrder* order = SortScratch<TOrder>(count, 2);
        ForSlices(count, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; i++)
            {
                const uint64_t id = uint64_t(m_packedRaw.Id(raw[i]));
                const uint32_t notPoint = m_packedRaw.NotPoint(raw[i]) ? KNotPoint : 0;
                new (&order[i]) TOrder{uint32_t(id), uint32_t(id >> 32), notPoint | uint32_t(i)};
            }
        });
        ParallelSort(order, count, order + count, [](const TOrder& a, const TOrder& b) {
            const int64_t ida = a.Id(), idb = b.Id();
            if (ida != idb)
                return ida < idb;
            return a.rank < b.rank;
        });
        // The lowest and highest identifiers tell whether every key fits in one word.
        m_rawKeysWide = count != 0 && !(NarrowRawId(order[0].Id()) && NarrowRawId(order[count - 1].Id()));
        if (m_rawKeysWide)
        {
            m_rawKeys.Reset();
            m_wideRawKeys.Resize(count);
        }
        else
        {
            m_wideRawKeys.Reset();
            m_rawKeys.Resize(count);
        }
        // The room, free now, takes the objects in order (from its first 8-byte boundary).
        const uintptr_t roomStart = reinterpret_cast<uintptr_t>(order + count);
        CMapObject** sorted = reinterpret_cast<CMapObject**>((roomStart + 7) & ~uintptr_t(7));
        ForSlices(count, [&](size_t begin, size_t end) {
            for (size_t k = begin; k < end; k++)
            {
                sorted[k] = raw[order[k].rank & ~KNotPoint];
                const bool notPoint = (order[k].rank & KNotPoint) != 0;
                if (m_rawKeysWide)
                    m_wideRawKeys[k] = {order[k].Id(), notPoint};
                else
                    m_rawKeys[k] = PackedRawKey(order[k].Id(), notPoint);
            }
        });
        ForSlices(count, [&](size_t begin, size_t end) { std::copy(sorted + begin, sorted + end, raw.begin() + begin); });
        m_rawSorted = true;
        m_highestId = count == 0 ? 0 : order[count - 1].Id();
        m_highestNotPoint = count != 0 && (order[count - 1].rank & KNotPoint) != 0;
    }
    m_sortedCount = m_rawObjects->size();
    // Objects appended since the last call, in order, extend the keys.
    for (size_t i = RawKeyCount(); i < m_sortedCount; i++)
    {
        const CMapObject* object = (*m_rawObjects)[i];
        AddRawKey(m_packedRaw.Id(object), m_packedRaw.NotPoint(object));
    }
}

void COsmFileHandler::AddRawKey(int64_t id, bool notPoint)
{
    if (!m_rawKeysWide && !NarrowRawId(id))
    {
        // The keys so far go over to the wide form.
        m_wideRawKeys.Resize(m_rawKeys.Size());
        for (size_t k = 0; k < m_rawKeys.Size(); k++)
            m_wideRawKeys[k] = {m_rawKeys[k] >> 1, (m_rawKeys[k] & 1) != 0};
        m_rawKeys.Reset();
        m_rawKeysWide = true;
    }
    if (m_rawKeysWide)
        m_wideRawKeys.PushBack({id, notPoint});
    else
        m_rawKeys.PushBack(PackedRawKey(id, notPoint));
}

size_t COsmFileHandler::FirstRawWay(int64_t id) const
{
    // The first key not below (id, not a point) in the lookup order.
    if (m_rawKeysWide)
    {
        const auto end = m_wideRawKeys.begin() + ptrdiff_t(m_sortedCount);
        return size_t(std::lower_bound(m_wideRawKeys.begin(), end, TRawKey{id, true},
                                       [](const TRawKey& a, const TRawKey& b) {
                                           if (a.id != b.id)
                                               return a.id < b.id;
                                           return !a.notPoint && b.notPoint;
                                       }) -
                      m_wideRawKeys.begin());
    }
    // Every key is narrow: an identifier that is not lies beyond one end of them.
    if (!NarrowRawId(id))
        return id < 0 ? 0 : m_sortedCount;
    const auto end = m_rawKeys.begin() + ptrdiff_t(m_sortedCount);
    return size_t(std::lower_bound(m_rawKeys.begin(), end, PackedRawKey(id, true)) - m_rawKeys.begin());
}

void COsmFileHandler::LookUpMembers(size_t begin, size_t end)
{
    // The sorted range of raw objects does not change while relations are processed (objects
    // made from them are appended after it): the ways of a window's members are found before
    // the window is processed, on the pool, and kept in one array that each relation of the
    // window has a run of. Only a window's are held at once: those of every relation took 6
    // MiB on the 385 MB input, at the resolution's highest point.
    size_t total = 0;
    for (size_t r = begin; r < end; r++)
    {
        m_relations[r]->firstMemberWay = total;
        total += m_relations[r]->packedMembers.count;
    }
    // The ways are kept as places in the sorted range, in half the room of pointers; a range
    // too long for them (never met in practice) leaves the members to be looked up as their
    // relations are processed.
    m_membersLookedUp = false;
    if (m_sortedCount >= KNoMemberWay)
        return;
    // Every entry is written by the task of its relation.
    m_memberWays.Resize(total);
    const size_t tasks = (end - begin + KMemberLookupRelations - 1) / KMemberLookupRelations;
    CThreadPool::Shared().Run(tasks, [this, begin, end](size_t task) {
        const size_t taskEnd = std::min(end, begin + (task + 1) * KMemberLookupRelations);
        std::vector<CRelation::TMember> members;
        const COsmPackedMembers::TRun* unpacked = nullptr;
        for (size_t r = begin + task * KMemberLookupRelations; r < taskEnd; r++)
        {
            const CRelation& relation = *m_relations[r];
            // The records of one relation's outputs share its run: it is unpacked once.
            if (!unpacked || unpacked->offset != relation.packedMembers.offset ||
                unpacked->count != relation.packedMembers.count)
                m_packedMembers->Unpack(relation.packedMembers, members);
            unpacked = &relation.packedMembers;
            for (size_t i = 0; i < members.size(); i++)
            {
                const size_t found = FindRawPlace(MemberId(members[i]));
                m_memberWays[relation.firstMemberWay + i] = found == m_sortedCount ? KNoMemberWay : uint32_t(found);
            }
        }
    });
    m_membersLookedUp = true;
}

CMapObject* COsmFileHandler::MemberWay(const CRelation& relation, const CRelation::TMember& member) const
{
    if (!m_membersLookedUp)
        return FindRawObject(MemberId(member));
    const uint32_t place = m_memberWays[relation.firstMemberWay + size_t(&member - relation.members.data())];
    return place == KNoMemberWay ? nullptr : (*m_rawObjects)[place];
}

size_t COsmFileHandler::FindRawPlace(int64_t id) const
{
    // Ways sort after the points of the same identifier: search for the first object that
    // is not below (id, not a point).
    const size_t found = FirstRawWay(id);
    if (found == m_sortedCount || RawKeyId(found) != id)
        return m_sortedCount;
    return found;
}

CMapObject* COsmFileHandler::FindRawObject(int64_t id) const
{
    const size_t found = FindRawPlace(id);
    return found == m_sortedCount ? nullptr : (*m_rawObjects)[found];
}

void COsmFileHandler::DropDuplicateWays(int64_t wayId, int32_t layerIndex)
{
    for (size_t i = FirstRawWay(wayId); i < m_sortedCount && RawKeyId(i) == wayId; i++)
    {
        CMapObject& way = *(*m_rawObjects)[i];
        if (way.Type() != 0 && OsmLayerIndex(way) == layerIndex)
            SetOsmLayerIndex(way, KOsmNoLayer);
    }
}

void COsmFileHandler::CountMadeObject()
{
    m_madeObjects++;
    if (m_madeObjects % KProgressInterval == 0)
        Logger.Notice("%d map objects created from raw OSM objects", int(m_madeObjects));
}

void COsmFileHandler::CountOutcome(TOutcome outcome)
{
    switch (outcome)
    {
    case TOutcome::Made:
        CountMadeObject();
        break;
    case TOutcome::MissingNodes:
        m_counts.missingNodes++;
        break;
    case TOutcome::NoLayer:
        m_counts.noLayer++;
        break;
    case TOutcome::NotMultipolygon:
        m_counts.notMultipolygon++;
        break;
    case TOutcome::Dropped:
        m_counts.invalidPolygons++;
        break;
    }
}

void COsmFileHandler::ResolveObjects()
{
    if (m_resolved)
    {
        m_inOsm = false;
        return;
    }
    FlushRules();
    WaitObjectBuilds();
    m_resolved = true;
    m_ended = true;
    // The packed raw objects become arena objects before the node store comes back, so that
    // their records and the nodes are not in memory at once. They are made in the arena's
    // blocks, not in the heaps: what the heaps hold free goes back first (from PBF the
    // decoder's blocks of relations, freed but held, about 20 MiB on the 385 MB input).
    // The relations' members are not needed until the ways are resolved and the nodes gone,
    // and then a relation at a time: they stay in a file of their own from here on, each
    // relation's read where it is unpacked (4.9 MB on the 385 MB input, whose read peaks
    // here and whose member lookup stands as high); they go before the objects are made.
    // The rules' batches are done with too (3.4 MB in use on the 385 MB input).
    if (m_nodes->IsSpilled())
    {
        m_packedMembers->Spill();
        FreeRuleBatches();
        ReturnFreeMemoryOfEveryHeap();
    }
    UnpackRawObjects();
    // A large input's node store is read back from its file (a window at a time) on top of
    // what the heaps hold in use, not of what they hold free: what the relations' rules left
    // free on the workers (15 MiB on the 385 MB input), and from PBF the blocks that the
    // decoder's threads, ended by now, decoded and freed (about 20 MiB more), which the
    // resolution and the layers, made on the compile's threads, would not use again. A small
    // input is not worth the page faults of taking the memory again.
    if (m_nodes->IsSpilled())
        ReturnFreeMemoryOfEveryHeap();
    // Node identifiers become coordinates. A store in its file stays there and is read back
    // a window at a time, so that it is not in memory whole beside all the objects.
    const bool largeInput = m_nodes->IsSpilled();
    if (largeInput)
        ResolveNodesByWindow();
    else
        ResolveNodes();
    // The sorts below reuse the pages of the node entries, when they were in memory, instead
    // of touching new ones.
    m_nodes->GiveEntryMemory(m_sortScratch);
    m_nodes.reset();

    // Objects made from relations from here on take no part in member lookups or merging.
    const size_t n = m_rawObjects->size();
    if (!m_relations.empty())
    {
        Logger.Debug("resolving OSM relations: sorting %lu raw objects", (unsigned long)n);
        SortRawObjects();
        Logger.Debug("raw OSM objects successfully sorted");
        // The sort's keys are done with: the members' ways take over the scratch pages
        // (the node entries' before them), sized for the window with the most members, and
        // what they leave is given back down to the small page.
        size_t mostMembers = 0;
        for (size_t begin = 0; begin < m_relations.size(); begin += KRingWindowRelations)
        {
            const size_t end = std::min(m_relations.size(), begin + KRingWindowRelations);
            size_t members = 0;
            for (size_t r = begin; r < end; r++)
                members += m_relations[r]->packedMembers.count;
            mostMembers = std::max(mostMembers, members);
        }
        m_memberWays.TakeMemory(m_sortScratch);
        m_memberWays.Resize(mostMembers);
        m_memberWays.ReleaseBeyondSize();
        for (size_t begin = 0; begin < m_relations.size(); begin += KRingWindowRelations)
        {
            const size_t end = std::min(m_relations.size(), begin + KRingWindowRelations);
            LookUpMembers(begin, end);
            // The member lookup and the window before left their pieces free in the heaps of
            // the workers that made them, where the next window's rings, made by other
            // workers, do not all fall: a large input gives that memory back first (the 385
            // MB input's relations stood 4 to 5 MiB lower, for about 3 ms in all).
            if (largeInput)
                ReturnFreeMemoryOfEveryHeap();
            PrepareRelationRings(begin, end);
            for (size_t r = begin; r < end; r++)
            {
                m_currentRings = m_preparedRings[r - begin].get();
                ProcessRelation(*m_relations[r]);
                m_currentRings = nullptr;
                // The members unpacked for the window (PrepareRelationRings) are done with.
                std::vector<CRelation::TMember>().swap(m_relations[r]->members);
            }
        }
        // The last window's rings, freed on the pool as the others were.
        ForEachInRuns(m_preparedRings.size(), KRingTaskRelations, [this](size_t slot) { m_preparedRings[slot].reset(); });
        m_preparedRings.clear();
        // The merge pass's sort takes the members' pages back.
        m_sortScratch.TakeMemory(m_memberWays);
        m_membersLookedUp = false;
    }
    // No object is looked up by its identifier from here on.
    m_rawKeys.Reset();
    m_wideRawKeys.Reset();
    m_rawKeysWide = false;
    m_sortedCount = 0;
    MergePass(n);

    // Grouped by layer, each layer's objects in their present order: a counting sort by layer
    // index. The slices that read each object's layer first also sum up the extent of their
    // objects, combined afterwards in order (a union, which any grouping gives alike), and
    // their range of layers; then each slice counts its objects of each layer, which gives
    // each slice's run of each layer its place in the grouped list. Each pass reads the
    // layers from the objects again rather than keep them (4 bytes an object, a large page
    // more on the 385 MB input, where this step had stood above the merge pass). The list is
    // not copied out and back (a copy had taken 2 MiB more on the 385 MB input, the
    // resolution's highest point): each slice is first grouped by layer within itself, on
    // the pool; the runs then go to their places along the cycles of the positions they move
    // between, on one thread, each position's place found from the runs' bounds without
    // reading its object. Moving each object along the cycles of places noted in the objects
    // themselves had read an object at every step, one after the other: about 100 ms of one
    // thread on the 385 MB input. A slice is grouped without a copy of it, which would stay
    // free in the heap of each worker that made one (128 KiB each).
    {
        TOsmObjectList& raw = *m_rawObjects;
        const size_t count = raw.size();
        const size_t slices = (count + KKeySlice - 1) / KKeySlice;
        std::vector<TRect> extents(slices + 1);
        std::vector<int32_t> lows(slices + 1, INT32_MAX), highs(slices + 1, INT32_MIN);
        ForSlices(count, [&](size_t begin, size_t end) {
            const size_t slice = begin / KKeySlice;
            TRect& extent = extents[slice];
            int32_t low = INT32_MAX, high = INT32_MIN;
            for (size_t i = begin; i < end; i++)
            {
                const int32_t layer = OsmLayerIndex(*raw[i]);
                if (layer >= 0)
                    AddToOsmExtent(extent, raw[i]->Bounds());
                low = std::min(low, layer);
                high = std::max(high, layer);
            }
            lows[slice] = low;
            highs[slice] = high;
        });
        m_extent = TRect();
        for (const TRect& extent : extents)
            m_extent.Combine(extent);
        const int32_t low = *std::min_element(lows.begin(), lows.end());
        const int32_t high = *std::max_element(highs.begin(), highs.end());
        // Layer indices are those of the rules' layers or one of the few below 0: a wider
        // range would only cost memory for counts.
        const size_t layerCount = count ? size_t(int64_t(high) - low + 1) : 0;
        if (layerCount > (size_t(1) << 16))
            throw TResult(KErrorInvalidArgument);
        // The objects of each layer in each slice, then where each slice's objects of each
        // layer go.
        std::vector<size_t> places(slices * layerCount, 0);
        ForSlices(count, [&](size_t begin, size_t end) {
            size_t* counts = places.data() + begin / KKeySlice * layerCount;
            for (size_t i = begin; i < end; i++)
                counts[size_t(OsmLayerIndex(*raw[i]) - low)]++;
        });
        // Each slice's runs: where each layer's objects begin within the slice.
        const size_t rowSize = layerCount + 1;
        std::vector<size_t> runs(slices * rowSize, 0);
        for (size_t slice = 0; slice < slices; slice++)
        {
            size_t* row = runs.data() + slice * rowSize;
            const size_t* counts = places.data() + slice * layerCount;
            for (size_t layer = 0; layer < layerCount; layer++)
                row[layer + 1] = row[layer] + counts[layer];
        }
        std::vector<size_t> layerStarts(layerCount + 1, 0);
        size_t next = 0;
        for (size_t layer = 0; layer < layerCount; layer++)
        {
            layerStarts[layer] = next;
            for (size_t slice = 0; slice < slices; slice++)
            {
                size_t& place = places[slice * layerCount + layer];
                const size_t n = place;
                place = next;
                next += n;
            }
        }
        layerStarts[layerCount] = next;
        // Each slice grouped by layer in itself, the layer index written whole again: each
        // object's place in its slice noted in room on the task's stack (no heap of the pool
        // keeps it), then the slice's entries moved there.
        static_assert(KKeySlice <= 65536 && KKeySlice % 64 == 0);
        ForSlices(count, [&](size_t begin, size_t end) {
            const size_t* row = runs.data() + begin / KKeySlice * rowSize;
            std::vector<size_t> ends(row, row + layerCount);
            uint16_t inSlice[KKeySlice];
            uint64_t moved[KKeySlice / 64] = {};
            for (size_t i = begin; i < end; i++)
            {
                CMapObject& object = *raw[i];
                const int32_t layer = OsmLayerIndex(object);
                SetOsmLayerIndex(object, layer);
                inSlice[i - begin] = uint16_t(ends[size_t(layer - low)]++);
            }
            MoveToPlaces(raw.data() + begin, end - begin, [&inSlice](size_t i) { return size_t(inSlice[i]); }, moved);
        });
        // The runs to their places. A position's place: its slice's run of its layer, at the
        // same distance from the run's start.
        const auto placeOf = [&](size_t position) {
            const size_t slice = position / KKeySlice;
            const size_t local = position - slice * KKeySlice;
            const size_t* row = runs.data() + slice * rowSize;
            const size_t layer = size_t(std::upper_bound(row, row + rowSize, local) - row) - 1;
            return places[slice * layerCount + layer] + (local - row[layer]);
        };
        std::vector<uint64_t> moved((count + 63) / 64, 0);
        MoveToPlaces(raw.data(), count, placeOf, moved.data());
        // Each layer's run.
        CMapObject** objects = raw.data();
        for (size_t bucket = 0; bucket < layerCount; bucket++)
        {
            const int64_t layer = int64_t(bucket) + low;
            const size_t start = layerStarts[bucket];
            const size_t end = layerStarts[bucket + 1];
            if (layer >= 0 && uint64_t(layer) < m_layers.size() && end > start)
            {
                m_layers[size_t(layer)]->objects = objects + start;
                m_layers[size_t(layer)]->count = end - start;
            }
        }
    }
    // The resolution's scratch is not needed again.
    m_sortScratch.Reset();
    Logger.Info("OSM data loaded: %d map objects created", int(m_madeObjects));
    m_inOsm = false;
}

void COsmFileHandler::ResolveNodes()
{
    // Each object changes only its own points, and the sorted store is only read: slices of
    // the list go to the pool.
    m_nodes->Sort();
    const COsmNodeStore& nodes = *m_nodes;
    TOsmObjectList& raw = *m_rawObjects;
    const size_t slices = raw.size() < KResolveSlice ? 1 : (raw.size() + KResolveSlice - 1) / KResolveSlice;
    CThreadPool::Shared().Run(slices, [&raw, &nodes](size_t slice) {
        const size_t end = std::min(raw.size(), (slice + 1) * KResolveSlice);
        for (size_t r = slice * KResolveSlice; r < end; r++)
        {
            CMapObject& object = *raw[r];
            bool missing = false;
            for (size_t c = 0; c < object.ContourCount() && !missing; c++)
            {
                const size_t n = object.ContourAt(c).PointCount();
                TPoint* points = OsmContourPoints(object, c);
                for (size_t i = 0; i < n; i++)
                {
                    const std::optional<TPoint> node = nodes.Find(OsmPointToId(points[i]));
                    if (!node)
                    {
                        SetOsmLayerIndex(object, KOsmMissingNodes);
                        missing = true;
                        break;
                    }
                    points[i] = *node;
                }
            }
        }
    });
}

void COsmFileHandler::ResolveNodesByWindow()
{
    // Each slice of the list keeps one bit per point of its objects, set once the point is
    // found; the windows follow one another in identifier order, each node in one of them.
    // An object with a point no window has is made of missing nodes.
    const COsmNodeStore& nodes = *m_nodes;
    TOsmObjectList& raw = *m_rawObjects;
    const size_t slices = raw.size() < KResolveSlice ? 1 : (raw.size() + KResolveSlice - 1) / KResolveSlice;
    std::vector<std::vector<uint64_t>> found(slices);
    // Each slice's lowest and highest identifiers of the points it has not found yet, as of
    // the window before (lowest above highest when it has found them all). A window that
    // lies outside them has none of those points: the slice is passed over rather than
    // walked again. The windows' ranges follow each other, so a slice whose points lie in a
    // few windows (the objects of a stretch of the file, made from nodes of a stretch of
    // identifiers, as often) is walked for those only; the last pass passes over every slice
    // that has found all its points.
    std::vector<std::pair<int64_t, int64_t>> unfound(slices, {INT64_MIN, INT64_MAX});
    const auto forPoints = [&raw](size_t slice, const auto& f) {
        const size_t end = std::min(raw.size(), (slice + 1) * KResolveSlice);
        size_t p = 0;
        for (size_t r = slice * KResolveSlice; r < end; r++)
        {
            CMapObject& object = *raw[r];
            for (size_t c = 0; c < object.ContourCount(); c++)
            {
                const size_t n = object.ContourAt(c).PointCount();
                TPoint* points = OsmContourPoints(object, c);
                for (size_t i = 0; i < n; i++)
                    f(object, points[i], p++);
            }
        }
        return p;
    };
    const size_t windowEntries = COsmNodeStore::WindowEntries();
    for (size_t first = 0; first < m_nodes->SpilledCount(); first += windowEntries)
    {
        m_nodes->LoadWindow(first, windowEntries);
        const int64_t lowest = nodes.WindowLowest();
        const int64_t highest = nodes.WindowHighest();
        CThreadPool::Shared().Run(slices, [&](size_t slice) {
            std::vector<uint64_t>& bits = found[slice];
            std::pair<int64_t, int64_t>& range = unfound[slice];
            if (range.first > highest || range.second < lowest)
                return;
            if (bits.empty())
                bits.assign((forPoints(slice, [](CMapObject&, TPoint&, size_t) {}) + 63) / 64, 0);
            int64_t low = INT64_MAX;
            int64_t high = INT64_MIN;
            forPoints(slice, [&](CMapObject&, TPoint& point, size_t p) {
                uint64_t& word = bits[p >> 6];
                const uint64_t bit = uint64_t(1) << (p & 63);
                if (word & bit)
                    return;
                const int64_t id = OsmPointToId(point);
                if (const std::optional<TPoint> node = nodes.FindInWindow(id))
                {
                    point = *node;
                    word |= bit;
                    return;
                }
                low = std::min(low, id);
                high = std::max(high, id);
            });
            range = {low, high};
        });
    }
    m_nodes->DropWindow();
    CThreadPool::Shared().Run(slices, [&](size_t slice) {
        const std::vector<uint64_t>& bits = found[slice];
        if (unfound[slice].first > unfound[slice].second)
            return;
        forPoints(slice, [&](CMapObject& object, TPoint&, size_t p) {
            if (!(bits[p >> 6] & (uint64_t(1) << (p & 63))))
                SetOsmLayerIndex(object, KOsmMissingNodes);
        });
    });
}

void COsmFileHandler::ProcessRelation(CRelation& relation)
{
    switch (relation.kind)
    {
    case KOsmRelationMultipolygon:
    case KOsmRelationBoundary:
        ProcessPolygonRelation(relation);
        break;
    case KOsmRelationRoute:
        ProcessRouteRelation(relation);
        break;
    case KOsmRelationStreet:
        ProcessStreetRelation(relation);
        break;
    case KOsmRelationRestriction:
        ProcessRestriction(relation);
        break;
    default:
        break;
    }
}

std::string COsmFileHandler::RelationLabel(const CRelation& relation) const
{
    const char* label = relation.attribSet ? m_stringTable->Label(relation.attribSet) : nullptr;
    return label ? label : "";
}

CMapObject* COsmFileHandler::FindMember(const CRelation& relation, const CRelation::TMember& member, const char* message,
                                        bool& missingLogged)
{
    CMapObject* way = MemberWay(relation, member);
    if (!way && !missingLogged)
    {
        // Only the first missing member of each list: extracts cut most big relations.
        Logger.Debug(message, (unsigned long long)MemberId(member), (unsigned long long)relation.iId,
                     RelationLabel(relation).c_str());
        missingLogged = true;
    }
    return way;
}

size_t COsmFileHandler::PolygonMembers(const CRelation& relation, std::vector<CMapObject*>& objects,
                                       const CRelation::TMember* missing[2]) const
{
    // The ways taken so far are exactly those listed: a short list is searched, a long one
    // gets a set.
    constexpr size_t KListedSearch = 32;
    const size_t first = objects.size();
    std::unordered_set<const CMapObject*> listed;
    auto takes = [&](const CMapObject* way) {
        if (relation.members.size() <= KListedSearch)
            return std::find(objects.begin() + ptrdiff_t(first), objects.end(), way) == objects.end();
        return listed.insert(way).second;
    };
    size_t outer = 0;
    for (int pass = 0; pass < 2; pass++)
    {
        missing[pass] = nullptr;
        for (const CRelation::TMember& member : relation.members)
        {
            const bool isOuter = member.Role() == KOsmRoleNone || member.Role() == KOsmRoleOuter;
            if (pass == 0 ? !isOuter : member.Role() != KOsmRoleInner)
                continue;
            CMapObject* way = MemberWay(relation, member);
            if (!way && !missing[pass])
                missing[pass] = &member;
            // A way listed twice would cancel itself out under the even-odd rule.
            if (!way || way->IsEmpty() || !takes(way))
                continue;
            objects.push_back(way);
            if (pass == 0)
                outer++;
        }
    }
    return outer;
}

void COsmFileHandler::PrepareRelationRings(size_t begin, size_t end)
{
    // Each task reads the member ways, which nothing changes meanwhile, and writes only the
    // places of its own relations; what the assembly of a relation reads (the points, whether
    // a way is empty and whether nodes are missing) stays as it is while the relations before
    // it are processed, so the members found here are those the processing in order takes.
    // The rings of the window before are freed by the tasks too, each those of the places
    // it fills: they were made on the workers, and freeing them here, a block at a time,
    // held up the processing in order.
    if (m_preparedRings.size() < end - begin)
        m_preparedRings.resize(end - begin);
    const size_t slots = m_preparedRings.size();
    const size_t tasks = (slots + KRingTaskRelations - 1) / KRingTaskRelations;
    CThreadPool::Shared().Run(tasks, [this, begin, end, slots](size_t task) {
        std::vector<TOsmRingWay> ways;
        const size_t first = task * KRingTaskRelations;
        for (size_t slot = first; slot < std::min(slots, first + KRingTaskRelations); slot++)
            m_preparedRings[slot].reset();
        const size_t last = std::min(end, begin + (task + 1) * KRingTaskRelations);
        for (size_t r = begin + task * KRingTaskRelations; r < last; r++)
        {
            CRelation& relation = *m_relations[r];
            // Each relation of the window gets its members back, for its processing too.
            m_packedMembers->Unpack(relation.packedMembers, relation.members);
            if (relation.kind == KOsmRelationRoute)
            {
                m_preparedRings[r - begin] = PrepareRoute(relation);
                continue;
            }
            if (relation.kind != KOsmRelationMultipolygon && relation.kind != KOsmRelationBoundary)
                continue;
            auto prepared = std::make_unique<TPreparedRings>();
            std::vector<CMapObject*>& objects = prepared->members;
            const size_t outer = PolygonMembers(relation, objects, prepared->missing);
            prepared->outer = outer;
            m_preparedRings[r - begin] = std::move(prepared);
            if (objects.empty())
                continue;
            // A relation without a layer and with one outer way takes the way's layer and
            // becomes a polygon (BuildRelationObject): its rings may be needed too.
            const bool fromWay = relation.layerIndex == KOsmNoLayer && outer == 1;
            if (!fromWay && (relation.layerIndex == KOsmNoLayer || relation.objectType != 2))
                continue;
            ways.clear();
            bool anyOuter = false;
            for (size_t i = 0; i < objects.size(); i++)
            {
                const CMapObject& object = *objects[i];
                if (OsmLayerIndex(object) == KOsmMissingNodes)
                    continue;
                const TContour contour = object.ContourAt(0);
                ways.push_back({contour.Points(), contour.PointCount(), i < outer});
                anyOuter = anyOuter || i < outer;
            }
            if (!anyOuter)
                continue;
            TPreparedRings& rings = *m_preparedRings[r - begin];
            AssembleOsmRings(ways, rings.rings);
            rings.ways = ways.size();
        }
    });
}

void COsmFileHandler::ProcessPolygonRelation(CRelation& relation)
{
    std::vector<CMapObject*> found;
    const CRelation::TMember* foundMissing[2];
    // The members found ahead on the pool, or found now.
    std::vector<CMapObject*>& objects = m_currentRings ? m_currentRings->members : found;
    const CRelation::TMember* const* missing = m_currentRings ? m_currentRings->missing : foundMissing;
    const size_t outer = m_currentRings ? m_currentRings->outer : PolygonMembers(relation, found, foundMissing);
    // Only the first missing member of each list: extracts cut most big relations.
    if (missing[0])
        Logger.Debug("outer member %llu not found when processing relation %llu %s",
                     (unsigned long long)MemberId(*missing[0]), (unsigned long long)relation.iId,
                     RelationLabel(relation).c_str());
    if (missing[1])
        Logger.Debug("inner member %llu not found when processing relation %llu %s",
                     (unsigned long long)MemberId(*missing[1]), (unsigned long long)relation.iId,
                     RelationLabel(relation).c_str());
    if (objects.empty())
    {
        m_counts.relationsWithoutMembers++;
        return;
    }
    BuildRelationObject(relation, objects, outer);
}

std::unique_ptr<COsmFileHandler::TPreparedRings> COsmFileHandler::PrepareRoute(const CRelation& relation) const
{
    // The members as ProcessRouteRelation takes them, and the line MakeJoinedObject would
    // join from them when the relation has a layer of its own (one without a layer and with
    // one member becomes a polygon of the member's layer instead).
    auto prepared = std::make_unique<TPreparedRings>();
    for (const CRelation::TMember& member : relation.members)
    {
        if (!IsRouteRole(member.Role()))
            continue;
        CMapObject* way = MemberWay(relation, member);
        if (!way && !prepared->missing[0])
            prepared->missing[0] = &member;
        if (!way || way->Type() != 1 || way->IsEmpty())
            continue;
        prepared->members.push_back(way);
        prepared->backward.push_back(member.Role() == KOsmRoleBackward);
    }
    if (prepared->members.empty() || relation.layerIndex < 0)
        return prepared;
    bool first = true;
    for (size_t i = 0; i < prepared->members.size(); i++)
    {
        const CMapObject& object = *prepared->members[i];
        if (OsmLayerIndex(object) == KOsmMissingNodes)
        {
            prepared->missingNodes++;
            continue;
        }
        const TContour contour = object.ContourAt(0);
        OsmAddContour(prepared->joined, contour.Points(), contour.PointCount(), first, prepared->backward[i] != 0);
        first = false;
    }
    prepared->isJoined = true;
    return prepared;
}

void COsmFileHandler::ProcessRouteRelation(CRelation& relation)
{
    relation.intAttribute = (relation.intAttribute | KForwardOneWay) & ~KBackwardOneWay;
    // Found, and joined, ahead on the pool (or now, for a relation processed on its own).
    std::unique_ptr<TPreparedRings> own;
    if (!m_currentRings)
    {
        own = PrepareRoute(relation);
        m_currentRings = own.get();
    }
    TPreparedRings& prepared = *m_currentRings;
    // Only the first missing member: extracts cut most big relations.
    if (prepared.missing[0])
        Logger.Debug("member %llu not found when processing route relation %llu %s",
                     (unsigned long long)MemberId(*prepared.missing[0]), (unsigned long long)relation.iId,
                     RelationLabel(relation).c_str());
    if (prepared.members.empty())
        m_counts.relationsWithoutMembers++;
    else
    {
        m_backward.assign(prepared.backward.begin(), prepared.backward.end());
        BuildRelationObject(relation, prepared.members, prepared.members.size());
    }
    if (own)
        m_currentRings = nullptr;
}

void COsmFileHandler::ProcessStreetRelation(CRelation& relation)
{
    const char* street = relation.attribSet ? m_stringTable->FindValue(relation.attribSet, "addr:street") : nullptr;
    bool missingLogged = false;
    for (const CRelation::TMember& member : relation.members)
    {
        if (member.Role() != KOsmRoleStreet && member.Role() != KOsmRoleHouse && member.Role() != KOsmRoleAddress)
            continue;
        CMapObject* way =
            FindMember(relation, member, "member %llu not found when processing street relation %llu %s", missingLogged);
        if (!way)
            continue;
        if (member.Role() != KOsmRoleHouse || !street)
            continue;
        TCodeList** set = way->CodeList();
        if (set && !(*set && m_stringTable->FindValue(*set, "addr:street")))
            m_stringTable->SetAttribute(*set, "addr:street", street);
    }
}

void COsmFileHandler::ProcessRestriction(CRelation& relation)
{
    if (relation.restrictionKind == KOsmRestrictionNone)
    {
        m_counts.unknownRestrictions++;
        return;
    }
    NextGeneratedObjectId();
    const bool mandatory = relation.restrictionKind == KOsmRestrictionMandatory;
    for (const CRelation::TMember& member : relation.members)
    {
        if (member.Role() != KOsmRoleFrom && member.Role() != KOsmRoleVia && member.Role() != KOsmRoleTo)
        {
            Logger.Debug("object ID %lld is not from, via or to when processing a routing restriction",
                         (long long)MemberId(member));
            continue;
        }
        CMapObject* way = MemberWay(relation, member);
        if (!way)
        {
            if (member.Role() != KOsmRoleVia)
                Logger.Debug("object ID %lld not found when processing a routing restriction",
                             (long long)MemberId(member));
            continue;
        }
        const int32_t position = member.Role() - KOsmRoleFrom;
        const std::string code = OsmRestrictionCodeText(MakeGeneratedObjectId(position, mandatory));
        TCodeList** set = way->CodeList();
        if (!set)
            continue;
        const char* old = *set ? m_stringTable->FindValue(*set, "_R") : nullptr;
        m_stringTable->SetAttribute(*set, "_R", old ? std::string(old) + code : code);
        way->SetIntegerAttribute(way->IntegerAttribute() | KRestrictedTurn);
    }
}

void COsmFileHandler::BuildRelationObject(CRelation& relation, std::vector<CMapObject*>& objects, size_t collected)
{
    if (objects.empty())
        return;
    if (relation.layerIndex == KOsmNoLayer && collected == 1)
    {
        const CMapObject& first = *objects[0];
        relation.layerIndex = LayerIndex(first.Layer());
        relation.intAttribute = first.IntegerAttribute();
        relation.attribSet = const_cast<TCodeList*>(OsmCodeList(first));
        relation.objectType = 2;
    }
    if (relation.kind == KOsmRelationMultipolygon)
    {
        for (size_t i = 0; i < objects.size(); i++)
            DropDuplicateWays(int64_t(objects[i]->Id()), relation.layerIndex);
    }
    TOutcome outcome = TOutcome::Made;
    CMapObject* made = MakeObject(objects.data(), objects.size(), collected, &relation, outcome);
    if (made)
        m_rawObjects->push_back(made);
    CountOutcome(outcome);
}

void COsmFileHandler::SortForMerging(CMapObject** objects, size_t count)
{
    // An object is named by its place in the list rather than its address, and its type,
    // layer and integer attribute by the rank of their combination, by which the objects are
    // grouped before each group is sorted: the keys take a fraction of the room (the merge
    // pass follows the relations, where a large input is at its highest memory). Fewer than
    // two objects are in order (and a document without objects has no slices to gather
    // groups in).
    if (count < 2)
        return;
    if (count < UINT32_MAX)
        SortForMergingRanked(objects, count);
    else
        SortForMergingBy<size_t>(objects, count);
}

namespace
{

// The merge pass's order of two objects alike in type, layer and integer attribute, given
// their first points and places: by first point, attributes and finally address.
template <class TPlace>
bool MergeOrderFrom(CMapObject* const* objects, TPoint firstA, TPlace placeA, TPoint firstB, TPlace placeB)
{
    if (firstA.x != firstB.x)
        return firstA.x < firstB.x;
    if (firstA.y != firstB.y)
        return firstA.y < firstB.y;
    const CMapObject* first = objects[placeA];
    const CMapObject* second = objects[placeB];
    const int c = CodeListCompare(OsmCodeList(*first), OsmCodeList(*second));
    if (c != 0)
        return c < 0;
    return first < second;
}

// The part of the merge pass's order that few objects differ in.
struct TMergeGroup
{
    int32_t type;
    int32_t layer;
    uint32_t integerAttribute;
    bool operator==(const TMergeGroup&) const = default;
    bool operator<(const TMergeGroup& other) const
    {
        if (type != other.type)
            return type < other.type;
        if (layer != other.layer)
            return layer < other.layer;
        return integerAttribute < other.integerAttribute;
    }
};

struct TMergeGroupHash
{
    size_t operator()(const TMergeGroup& group) const
    {
        return size_t((uint64_t(uint32_t(group.type)) * 0x9E3779B97F4A7C15u) ^
                      (uint64_t(uint32_t(group.layer)) << 32 | group.integerAttribute) * 0xC2B2AE3D27D4EB4Fu);
    }
};

} // namespace

void COsmFileHandler::SortForMergingRanked(CMapObject** objects, size_t count)
{
    // The objects are first put in the order of their groups (type, layer and integer
    // attribute, as the rank of their combination) by a counting sort, then each group's run
    // is sorted on its own, by first point, attributes and address. The keys of one group at
    // a time take less room than those of all objects at once (16 bytes an object and half
    // as much again for the sort's room had made the merge pass the resolution's highest
    // point: 8 MiB more on the 385 MB input's 349,000 raw objects): the counting sort takes
    // 12 bytes an object, a group's sort 18 bytes an object of the group.
    struct TOrder
    {
        TPoint first;
        uint32_t place;
    };
    static_assert(sizeof(TOrder) == 12 && sizeof(TOrder) >= sizeof(CMapObject*) && alignof(TOrder) <= alignof(uint64_t));
    // Each slice gathers the groups it meets; then the groups are ranked in order.
    const size_t slices = (count + KKeySlice - 1) / KKeySlice;
    std::vector<std::unordered_set<TMergeGroup, TMergeGroupHash>> met(slices);
    ForSlices(count, [&](size_t begin, size_t end) {
        auto& groups = met[begin / KKeySlice];
        for (size_t i = begin; i < end; i++)
        {
            const CMapObject& object = *objects[i];
            groups.insert(TMergeGroup{object.Type(), OsmLayerIndex(object), object.IntegerAttribute()});
        }
    });
    std::vector<TMergeGroup> ranked;
    for (auto& groups : met)
    {
        ranked.insert(ranked.end(), groups.begin(), groups.end());
        groups = {};
    }
    std::sort(ranked.begin(), ranked.end());
    ranked.erase(std::unique(ranked.begin(), ranked.end()), ranked.end());
    // The scratch holds the objects in group order (8 bytes each) and each object's rank
    // (4 bytes), or a group's keys and the room for sorting half of them (18 bytes an object
    // of the group): sized for the larger.
    std::vector<size_t> groupStarts(ranked.size() + 1, 0);
    const size_t scratchBytes = count * (sizeof(CMapObject*) + sizeof(uint32_t));
    uint32_t* scratch = SortScratch<uint32_t>((scratchBytes + sizeof(uint32_t) - 1) / sizeof(uint32_t), 1);
    CMapObject** grouped = reinterpret_cast<CMapObject**>(scratch);
    uint32_t* const ranks = reinterpret_cast<uint32_t*>(grouped + count);
    ForSlices(count, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; i++)
        {
            const CMapObject& object = *objects[i];
            const TMergeGroup group{object.Type(), OsmLayerIndex(object), object.IntegerAttribute()};
            ranks[i] = uint32_t(std::lower_bound(ranked.begin(), ranked.end(), group) - ranked.begin());
        }
    });
    for (size_t i = 0; i < count; i++)
        groupStarts[ranks[i] + 1]++;
    size_t largest = 0;
    for (size_t g = 0; g < ranked.size(); g++)
    {
        largest = std::max(largest, groupStarts[g + 1]);
        groupStarts[g + 1] += groupStarts[g];
    }
    {
        std::vector<size_t> next(groupStarts.begin(), groupStarts.end() - 1);
        for (size_t i = 0; i < count; i++)
            grouped[next[ranks[i]]++] = objects[i];
    }
    ForSlices(count, [&](size_t begin, size_t end) { std::copy(grouped + begin, grouped + end, objects + begin); });
    // Each group's run in the order of its first points, attributes and addresses. The room
    // is sized for the largest group's keys and half as many again; a group of at most half
    // that many keys is sorted with room for all of them, and its objects gathered in their
    // new order beyond its keys, both on the pool (a group sorted on one thread had kept the
    // pool idle for most of the 385 MB input's groups: all but the largest of them are below
    // the sort's slices of two halves).
    const size_t roomKeys = largest + (largest - largest / 2);
    TOrder* const order = SortScratch<TOrder>(roomKeys, 1);
    const auto less = [](CMapObject* const* run) {
        return [run](const TOrder& a, const TOrder& b) { return MergeOrderFrom(run, a.first, a.place, b.first, b.place); };
    };
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(order);
    const size_t roomBytes = roomKeys * sizeof(TOrder);
    // Where a group's objects are gathered in their new order: beyond its keys.
    const auto gatheredAtOf = [](size_t n) {
        return (n * sizeof(TOrder) + alignof(CMapObject*) - 1) / alignof(CMapObject*) * alignof(CMapObject*);
    };
    // A group below two of the sort's slices is sorted on one thread whatever the pool: such
    // groups (most of the 385 MB input's 302, a third of its objects) had kept the pool idle
    // one after the other. Those that follow each other are sorted side by side, a task each,
    // each in a part of the room of its own (its keys and its objects gathered beyond them),
    // while their parts fit in the room together; each group's order is the one order of its
    // keys, whichever thread sorts it.
    const auto sizeOf = [&groupStarts](size_t group) { return groupStarts[group + 1] - groupStarts[group]; };
    const auto partOf = [&gatheredAtOf](size_t n) { return gatheredAtOf(n) + n * sizeof(CMapObject*); };
    // The groups sorted side by side, each with the byte where its part of the room starts.
    // On one thread they are sorted one after the other, each at the room's start, whose
    // pages then stay in the processor's caches.
    const bool sideBySide = CThreadPool::Shared().Size() > 1;
    std::vector<std::pair<size_t, size_t>> together;
    for (size_t g = 0; g < ranked.size();)
    {
        together.clear();
        size_t used = 0;
        for (; g < ranked.size() && sizeOf(g) < 2 * KGroupSortSlice && used + partOf(sizeOf(g)) <= roomBytes; g++)
            if (sizeOf(g) >= 2)
            {
                together.emplace_back(g, used);
                if (sideBySide)
                    used += partOf(sizeOf(g));
            }
        if (!together.empty())
        {
            CThreadPool::Shared().Run(together.size(), [&](size_t task) {
                const auto [group, at] = together[task];
                CMapObject** const run = objects + groupStarts[group];
                const size_t n = sizeOf(group);
                TOrder* const keys = reinterpret_cast<TOrder*>(bytes + at);
                for (size_t i = 0; i < n; i++)
                    new (&keys[i]) TOrder{FirstPoint(*run[i]), uint32_t(i)};
                std::sort(keys, keys + n, less(run));
                CMapObject** const gathered = reinterpret_cast<CMapObject**>(bytes + at + gatheredAtOf(n));
                for (size_t i = 0; i < n; i++)
                    gathered[i] = run[keys[i].place];
                std::copy(gathered, gathered + n, run);
            });
            continue;
        }
        if (g == ranked.size())
            break;
        CMapObject** const run = objects + groupStarts[g];
        const size_t n = sizeOf(g);
        g++;
        if (n < 2)
            continue;
        // The keys, the gathering and the copy of a larger group in slices as small as the
        // sort's: each reads objects scattered in memory.
        ForSlices(n, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; i++)
                new (&order[i]) TOrder{FirstPoint(*run[i]), uint32_t(i)};
        }, KGroupSortSlice);
        const size_t gatheredAt = gatheredAtOf(n);
        if (2 * n <= roomKeys && gatheredAt + n * sizeof(CMapObject*) <= roomBytes)
        {
            ParallelSort(order, n, order + n, less(run), KGroupSortSlice);
            CMapObject** const gathered = reinterpret_cast<CMapObject**>(bytes + gatheredAt);
            ForSlices(n, [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; i++)
                    gathered[i] = run[order[i].place];
            }, KGroupSortSlice);
            ForSlices(n, [&](size_t begin, size_t end) { std::copy(gathered + begin, gathered + end, run + begin); },
                      KGroupSortSlice);
            continue;
        }
        ParallelSortInHalves(order, n, order + n, less(run), KGroupSortSlice);
        // The objects in their new order over the keys, in order, each written once the keys
        // under it have been read (an object takes 8 bytes, a key 12; bytes, so that the
        // reads and writes keep their order), and from there back into the run.
        for (size_t i = 0; i < n; i++)
        {
            uint32_t place;
            std::memcpy(&place, bytes + i * sizeof(TOrder) + offsetof(TOrder, place), sizeof(place));
            CMapObject* const object = run[place];
            std::memcpy(bytes + i * sizeof(CMapObject*), &object, sizeof(object));
        }
        ForSlices(n, [&](size_t begin, size_t end) {
            std::memcpy(static_cast<void*>(run + begin), bytes + begin * sizeof(CMapObject*), (end - begin) * sizeof(CMapObject*));
        }, KGroupSortSlice);
    }
}

template <class TPlace>
void COsmFileHandler::SortForMergingBy(CMapObject** objects, size_t count)
{
    // Pieces that may be joined end up next to each other: by type, layer, integer attribute,
    // first point, attributes and finally address, a total order that any sort gives alike.
    // The keys are read once from each object; the attributes are compared only between
    // objects alike in the rest.
    struct TOrder
    {
        int32_t type;
        int32_t layer;
        uint32_t integerAttribute;
        TPoint first;
        TPlace place;
    };
    static_assert(sizeof(TOrder) >= sizeof(CMapObject*) && alignof(TOrder) <= alignof(uint64_t));
    TOrder* order = SortScratch<TOrder>(count, 2);
    ForSlices(count, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; i++)
        {
            const CMapObject& object = *objects[i];
            new (&order[i]) TOrder{object.Type(), OsmLayerIndex(object), object.IntegerAttribute(), FirstPoint(object),
                                   TPlace(i)};
        }
    });
    ParallelSort(order, count, order + count, [objects](const TOrder& a, const TOrder& b) {
        if (a.type != b.type)
            return a.type < b.type;
        if (a.layer != b.layer)
            return a.layer < b.layer;
        if (a.integerAttribute != b.integerAttribute)
            return a.integerAttribute < b.integerAttribute;
        return MergeOrderFrom(objects, a.first, a.place, b.first, b.place);
    });
    // The objects in their new order go into the sort's room for merging, free now, and
    // from there back into the list.
    CMapObject** sorted = reinterpret_cast<CMapObject**>(order + count);
    ForSlices(count, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; i++)
            sorted[i] = objects[order[i].place];
    });
    ForSlices(count, [&](size_t begin, size_t end) { std::copy(sorted + begin, sorted + end, objects + begin); });
}

void COsmFileHandler::MergePass(size_t count)
{
    CMapObject** objects = m_rawObjects->data();
    SortForMerging(objects, count);
    // The sort's room is not needed again: its pages go back before the joined objects are
    // made.
    m_sortScratch.Reset();
    // Pieces with missing nodes are not joined, so that each is counted.
    auto mergeable = [](const CMapObject& a, const CMapObject& b) {
        if (OsmLayerIndex(a) != OsmLayerIndex(b) || OsmLayerIndex(a) < 0 || a.Type() != 1 || b.Type() != 1)
            return false;
        if (a.ContourCount() != 1 || b.ContourCount() != 1)
            return false;
        const TContour ca = a.ContourAt(0);
        const TContour cb = b.ContourAt(0);
        if (ca.PointCount() < 2 || cb.PointCount() < 2 || a.IntegerAttribute() != b.IntegerAttribute())
            return false;
        return ca.XY(ca.PointCount() - 1) == cb.XY(0) && CodeListCompare(OsmCodeList(a), OsmCodeList(b)) == 0;
    };
    // What the pool finds out of each object beforehand. Whether two neighbours join depends
    // only on them, so the runs are known before any is made; an object alone in its run
    // (most are) changes nothing but itself when it is made, so that is done on the pool too,
    // and only the counting (with its progress messages), the joining of longer runs and
    // whatever logs or throws is left in order.
    enum : uint8_t
    {
        KJoinsPrevious = 1,
        KNoLayer = 2,
        // Alone in its run and made as it is (a closed way's ring already oriented).
        KMadeAlone = 4,
        // Alone in its run with missing nodes.
        KMissingAlone = 8
    };
    // Left unset here: the first pages are touched by the tasks that fill them.
    const std::unique_ptr<uint8_t[]> flags(new uint8_t[2 * count]);
    uint8_t* state = flags.get();
    uint8_t* alone = state + count;
    ForSlices(count, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; i++)
        {
            uint8_t s = OsmLayerIndex(*objects[i]) == KOsmNoLayer ? KNoLayer : 0;
            if (i > 0 && mergeable(*objects[i - 1], *objects[i]))
                s |= KJoinsPrevious;
            state[i] = s;
        }
    });
    ForSlices(count, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; i++)
        {
            alone[i] = 0;
            if (state[i] & (KJoinsPrevious | KNoLayer) || (i + 1 < count && state[i + 1] & KJoinsPrevious))
                continue;
            // An empty object throws and a ring that is no polygon is logged: in order.
            CMapObject& object = *objects[i];
            if (object.IsEmpty())
                continue;
            if (OsmLayerIndex(object) == KOsmMissingNodes)
            {
                alone[i] = KMissingAlone;
                continue;
            }
            if (object.Type() == 2)
            {
                const size_t n = object.ContourAt(0).PointCount();
                TPoint* points = OsmContourPoints(object, 0);
                if (!IsOsmRing(points, n))
                    continue;
                if (OsmRingSum(points, n) < 0)
                    std::reverse(points, points + n);
            }
            alone[i] = KMadeAlone;
        }
    });
    m_backward.clear();
    for (size_t i = 0; i < count;)
    {
        const uint8_t s = state[i] | alone[i];
        if (s & KNoLayer)
        {
            i++;
            continue;
        }
        if (s & (KMadeAlone | KMissingAlone))
        {
            CountOutcome(s & KMadeAlone ? TOutcome::Made : TOutcome::MissingNodes);
            i++;
            continue;
        }
        size_t j = i + 1;
        while (j < count && state[j] & KJoinsPrevious)
            j++;
        TOutcome outcome = TOutcome::Made;
        CMapObject* made = MakeObject(objects + i, j - i, j - i, nullptr, outcome);
        if (made && made != objects[i])
        {
            DestroyOsmObject(objects[i]);
            objects[i] = made;
            for (size_t k = i + 1; k < j; k++)
                SetOsmLayerIndex(*objects[k], KOsmNoLayer);
        }
        CountOutcome(outcome);
        i = j;
    }
}

} // namespace Galdrimon
