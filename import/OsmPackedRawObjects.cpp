/*
 * Turns object plans into byte records appended to one store, and reads them back. Pack and Read
 * mirror each other: nothing in a record names its fields, so both must go through them in the
 * same order. A record's place is stored relative to the record packed before it, so Place has to
 * be walked from the first record on, while Unpack takes a place already worked out and hands a
 * rebuilt plan to TOsmObjectPlan::Build. ReleaseBefore follows that walk and gives up the bytes
 * behind it.
 */
#include "import/OsmPackedRawObjects.h"

#include "base/Result.h"
#include "import/OsmObjectBuilds.h"
#include "platform/ZeroedMemory.h"

#include <atomic>
#include <cstring>

namespace Galdrimon
{

namespace
{

// Pack does not test this threshold itself.
std::atomic<size_t> PackThreshold{size_t(16) << 20};

// Bits of a record's first byte. They tell Read which later fields exist: the type only without
// KPointObject, the code list only with KHasCodeList.
enum : uint8_t
{
    KPointObject = 1,
    KHasCodeList = 2
};

void WriteVarint(std::vector<uint8_t>& out, uint64_t value)
{
    // 300 gives 0xAC (its low seven bits and the continuation bit), then 0x02.
    for (; value >= 0x80; value >>= 7)
        out.push_back(uint8_t(value | 0x80));
    out.push_back(uint8_t(value));
}

void WriteSigned(std::vector<uint8_t>& out, int64_t value)
{
    // Zigzag keeps small negative numbers short: -2 becomes 3 and 1 becomes 2, one byte each.
    WriteVarint(out, (uint64_t(value) << 1) ^ uint64_t(value >> 63));
}

// The difference a - b, wrapping, as a signed number: b plus it gives a back.
int64_t Difference(int64_t a, int64_t b)
{
    // Subtracted unsigned, because signed overflow would be undefined.
    return int64_t(uint64_t(a) - uint64_t(b));
}

} // namespace

void COsmPackedRawObjects::SetPackFromBytes(size_t bytes)
{
    PackThreshold.store(bytes);
}

size_t COsmPackedRawObjects::PackFromBytes()
{
    return PackThreshold.load();
}

// The bytes must equal those of Pack's own loop over plan.points, since ReadNodes decodes both
// alike.
void COsmPackedRawObjects::PackNodes(const std::vector<int64_t>& refs, std::vector<uint8_t>& out)
{
    out.clear();
    WriteVarint(out, refs.size());
    int64_t previous = 0;
    for (int64_t ref : refs)
    {
        // The identifier as the reader's point gives it back.
        const int64_t id = OsmPointToId(OsmIdToPoint(ref));
        WriteSigned(out, Difference(id, previous));
        previous = id;
    }
}

CMapObject* COsmPackedRawObjects::Pack(const TOsmObjectPlan& plan, const std::vector<uint8_t>* nodes)
{
    // A place needs one bit less than a pointer; a store so large would not fit in memory.
    if (m_bytes.Size() > (UINTPTR_MAX >> 1))
        throw TResult(KErrorNoMemory);
    m_scratch.clear();
    m_scratch.push_back(uint8_t((plan.pointObject ? KPointObject : 0) | (plan.codeList ? KHasCodeList : 0)));
    WriteSigned(m_scratch, plan.id);
    if (!plan.pointObject)
        WriteSigned(m_scratch, plan.type);
    WriteSigned(m_scratch, plan.layerIndex);
    WriteVarint(m_scratch, plan.integerAttribute);
    if (plan.codeList)
    {
        uint8_t bytes[sizeof(TCodeList*)];
        std::memcpy(bytes, &plan.codeList, sizeof bytes);
        m_scratch.insert(m_scratch.end(), bytes, bytes + sizeof bytes);
    }
    const uintptr_t place = reinterpret_cast<uintptr_t>(plan.place);
    // The first record is measured from 0 and so carries its whole address.
    WriteSigned(m_scratch, Difference(int64_t(place), int64_t(m_lastPlace)));
    m_lastPlace = place;
    // A node identifier equal to the object's gives 0, a single byte.
    if (plan.pointObject)
        WriteSigned(m_scratch, Difference(OsmPointToId(plan.point), plan.id));
    else if (nodes)
    {
        const uintptr_t offset = uintptr_t(m_bytes.Size());
        m_bytes.Append(m_scratch.data(), m_scratch.size());
        m_bytes.Append(nodes->data(), nodes->size());
        // A record at offset 5 becomes entry 11, and Read shifts it back to 5. The entry must not
        // be dereferenced.
        return reinterpret_cast<CMapObject*>(offset << 1 | 1);
    }
    else
    {
        WriteVarint(m_scratch, plan.count);
        int64_t previous = 0;
        for (size_t i = 0; i < plan.count; i++)
        {
            const int64_t id = OsmPointToId(plan.points[i]);
            WriteSigned(m_scratch, Difference(id, previous));
            previous = id;
        }
    }
    const uintptr_t offset = uintptr_t(m_bytes.Size());
    m_bytes.Append(m_scratch.data(), m_scratch.size());
    return reinterpret_cast<CMapObject*>(offset << 1 | 1);
}

COsmPackedRawObjects::TRecord COsmPackedRawObjects::Read(const CMapObject* entry) const
{
    const uint8_t* p = m_bytes.Data() + (reinterpret_cast<uintptr_t>(entry) >> 1);
    TRecord record;
    const uint8_t flags = *p++;
    record.pointObject = (flags & KPointObject) != 0;
    record.id = ReadSigned(p);
    if (!record.pointObject)
        record.type = int32_t(ReadSigned(p));
    record.layerIndex = int32_t(ReadSigned(p));
    record.integerAttribute = uint32_t(ReadVarint(p));
    if (flags & KHasCodeList)
    {
        std::memcpy(&record.codeList, p, sizeof record.codeList);
        p += sizeof record.codeList;
    }
    record.placeDelta = ReadSigned(p);
    // Points into the store, so it holds only until the store grows or is reset.
    record.nodes = p;
    return record;
}

int64_t COsmPackedRawObjects::Id(const CMapObject* entry) const
{
    return IsPacked(entry) ? Read(entry).id : int64_t(entry->Id());
}

bool COsmPackedRawObjects::NotPoint(const CMapObject* entry) const
{
    if (!IsPacked(entry))
        return entry->Type() != 0;
    // The flags come first in a record, so one byte answers without decoding the rest.
    return (m_bytes[reinterpret_cast<uintptr_t>(entry) >> 1] & KPointObject) == 0;
}

void COsmPackedRawObjects::ReleaseBefore(const CMapObject* entry)
{
    constexpr size_t KStep = size_t(1) << 20;
    const size_t offset = reinterpret_cast<uintptr_t>(entry) >> 1;
    if (offset < m_released + KStep)
        return;
    // Rounded down, so the entry's own record stays: at offset 2.5 MiB with nothing released yet,
    // the first 2 MiB go, and the next release waits for offset 3 MiB.
    const size_t end = offset / KStep * KStep;
    Platform::ReleaseZeroedPages(m_bytes.Data() + m_released, end - m_released);
    m_released = end;
}

int32_t COsmPackedRawObjects::LayerIndex(const CMapObject* entry) const
{
    return IsPacked(entry) ? Read(entry).layerIndex : OsmLayerIndex(*entry);
}

void* COsmPackedRawObjects::Place(const CMapObject* entry, const void* previous) const
{
    return reinterpret_cast<void*>(
        uintptr_t(int64_t(reinterpret_cast<uintptr_t>(previous)) + Read(entry).placeDelta));
}

CMapObject* COsmPackedRawObjects::Unpack(const CMapObject* entry, void* place, const TLayerName& layerName) const
{
    const TRecord record = Read(entry);
    TOsmObjectPlan plan;
    plan.layerName = &layerName;
    plan.codeList = record.codeList;
    plan.pointObject = record.pointObject;
    plan.id = record.id;
    plan.type = record.type;
    plan.layerIndex = record.layerIndex;
    plan.integerAttribute = record.integerAttribute;
    // One buffer per thread, reused between calls; the plan only borrows it until Build returns.
    thread_local std::vector<TPoint> points;
    points.clear();
    ReadNodes(record, [](int64_t id) { points.push_back(OsmIdToPoint(id)); });
    // ReadNodes calls back exactly once for a point object, so the first entry exists.
    if (record.pointObject)
        plan.point = points[0];
    else
    {
        plan.points = points.data();
        plan.count = points.size();
    }
    plan.place = place;
    return plan.Build();
}

} // namespace Galdrimon
