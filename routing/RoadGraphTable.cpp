// The road graph stored as the A* route table: sections 10 and 12 of a compiled map.
//
// Section 10 (all integers varints; svarint = zigzag):
//   node count N; N positions (svarint x, svarint y);
//   restriction-list count R; R lists (count c, then c values);
//   for node i = 0 to N - 1: arc count n, then n arc records of the arcs at node i whose
//     other node is at least i (a loop once): other node, length, flags for travel from
//     node i, object id (64-bit), first point, point count, start heading and end heading
//     (big-endian floats, radians, for travel from node i), restriction list (1-based, 0 none);
//   layer count L; L layer names (varint byte count and UTF-8).
// Section 12: 0; the arc count; traffic-light count T; T gaps (nodes without a light since
//   the previous light, or since node 0); with extended road types also 1, the type count
//   K, K type records and, for every arc record of section 10 in order, its type index.
#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/OutputStream.h"
#include "base/Result.h"
#include "base/ThreadPool.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/RoadGraph.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <numeric>

namespace Galdrimon
{

namespace
{

// Gathers the many small writes of the table into large ones, counting the bytes.
class TBufferedOutput : public MOutputStream
{
public:
    explicit TBufferedOutput(MOutputStream& destination) : m_destination(destination), m_buffer(new uint8_t[KSize]) {}
    void Write(const void* data, size_t length) override
    {
        m_count += length;
        if (m_used + length > KSize)
        {
            Flush();
            if (length > KSize)
            {
                m_destination.Write(data, length);
                return;
            }
        }
        std::memcpy(m_buffer.get() + m_used, data, length);
        m_used += length;
    }
    void Flush()
    {
        if (m_used)
            m_destination.Write(m_buffer.get(), m_used);
        m_used = 0;
    }
    uint64_t Count() const { return m_count; }

private:
    static constexpr size_t KSize = 1 << 16;
    MOutputStream& m_destination;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_used = 0;
    uint64_t m_count = 0;
};

// Bytes kept in memory: one slice of the table, encoded on a thread of the pool. Varints and
// floats are put straight into the buffer, without a call per value.
class TByteBuffer : public MOutputStream
{
public:
    explicit TByteBuffer(size_t capacity = 0)
    {
        if (capacity)
            Grow(capacity);
    }
    void Write(const void* data, size_t length) override
    {
        std::memcpy(Room(length), data, length);
        m_size += length;
    }
    // An unsigned varint: 7 bits a byte, low bits first.
    void WriteVarint(uint64_t value)
    {
        uint8_t* p = Room(10);
        size_t n = 0;
        while (value > 127)
        {
            p[n++] = uint8_t(value & 0x7F) | 0x80;
            value >>= 7;
        }
        p[n++] = uint8_t(value);
        m_size += n;
    }
    // A signed varint: zigzag, as TDataOutputStream writes it.
    void WriteSignedVarint(int64_t value)
    {
        WriteVarint(uint64_t(value) << 1 ^ (value < 0 ? ~uint64_t(0) : 0));
    }
    // A float, big-endian.
    void WriteFloat(float value)
    {
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        uint8_t* p = Room(4);
        p[0] = uint8_t(bits >> 24);
        p[1] = uint8_t(bits >> 16);
        p[2] = uint8_t(bits >> 8);
        p[3] = uint8_t(bits);
        m_size += 4;
    }
    void WriteTo(MOutputStream& stream) const
    {
        if (m_size)
            stream.Write(m_bytes.get(), m_size);
    }

private:
    // Where length more bytes go, the buffer grown when they do not fit.
    uint8_t* Room(size_t length)
    {
        if (m_size + length > m_capacity)
            Grow(std::max({m_capacity * 2, m_size + length, size_t(4096)}));
        return m_bytes.get() + m_size;
    }
    void Grow(size_t capacity)
    {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
        if (m_size)
            std::memcpy(bytes.get(), m_bytes.get(), m_size);
        m_bytes = std::move(bytes);
        m_capacity = capacity;
    }

    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// Encodes items [0, count) in slices on the thread pool: encode(out, later, start, stop)
// writes the bytes of the items of one slice to out, and those that belong after the rest
// of the table to later. The slices' bytes are written to the stream in order and their
// later bytes kept in order in `later`. Slices are small enough for several per thread, so
// that no thread is left with much more than the others; few items make one slice, on this
// thread. The slices are encoded a wave at a time, as many as the pool has threads, and this
// thread writes a wave's bytes while the pool encodes the next one (in turn, the pool had
// waited for each wave's writing, 2 to 3 ms of the 385 MB input's table on eight
// processors): two waves in memory, each an eighth of the bytes. Encoded all at once, the arc
// records (7 MB for the 385 MB input's graph) had been held whole beside the graph, at the
// compile's highest point. bytesPerItem is a guess that sizes the buffers.
template <class F>
void EncodeInSlices(TDataOutputStream& stream, std::vector<TByteBuffer>& later, size_t count, size_t bytesPerItem,
                    const F& encode)
{
    constexpr size_t KItemsPerSlice = 1024;
    const size_t threads = std::max<size_t>(1, size_t(CThreadPool::Shared().Size()));
    const size_t slices = std::max<size_t>(1, std::min<size_t>(threads * 8, count / KItemsPerSlice));
    const auto sliceStart = [&](size_t slice) { return count * slice / slices; };
    struct TWave
    {
        size_t first = 0;
        std::vector<TByteBuffer> buffers;
        std::vector<TByteBuffer> laterBuffers;
        std::shared_ptr<CThreadPool::TJob> job;
    };
    TWave waves[2];
    // A wave still being encoded when this step fails is waited for: it refers to the waves.
    const CThreadPool::TJobsWaitedOnExit wavesWaited(CThreadPool::Shared(), {&waves[0].job, &waves[1].job});
    const auto startWave = [&](TWave& wave, size_t first)
    {
        const size_t waveSlices = std::min(threads, slices - first);
        wave.first = first;
        wave.buffers.clear();
        wave.buffers.reserve(waveSlices);
        for (size_t slice = first; slice < first + waveSlices; slice++)
            wave.buffers.emplace_back((sliceStart(slice + 1) - sliceStart(slice)) * bytesPerItem + 64);
        wave.laterBuffers.clear();
        wave.laterBuffers.resize(waveSlices);
        wave.job = CThreadPool::Shared().Start(waveSlices,
                                               [&, &wave = wave](size_t k)
                                               {
                                                   encode(wave.buffers[k], wave.laterBuffers[k],
                                                          sliceStart(wave.first + k), sliceStart(wave.first + k + 1));
                                               });
    };
    startWave(waves[0], 0);
    for (size_t w = 0; w * threads < slices; w++)
    {
        TWave& wave = waves[w % 2];
        {
            const std::shared_ptr<CThreadPool::TJob> job = std::move(wave.job);
            CThreadPool::Shared().Wait(*job);
        }
        if ((w + 1) * threads < slices)
            startWave(waves[(w + 1) % 2], (w + 1) * threads);
        for (const TByteBuffer& buffer : wave.buffers)
            buffer.WriteTo(stream.Destination());
        std::vector<TByteBuffer>().swap(wave.buffers);
        for (TByteBuffer& buffer : wave.laterBuffers)
            later.push_back(std::move(buffer));
        wave.laterBuffers.clear();
    }
}

// The smallest sizes of records in bytes, by which every count read is checked against the
// bytes left in its section before anything is allocated for it.
constexpr uint64_t KMinimumNodeBytes = 2;
constexpr uint64_t KMinimumArcBytes = 15;
constexpr uint64_t KMinimumTypeBytes = 31;

} // namespace

void CRoadGraph::Write(MOutputStream& destination, uint64_t& tailPosition) const
{
    TBufferedOutput buffered(destination);
    TDataOutputStream stream(buffered);
    stream.WriteUint64Varint(m_nodes.size());
    std::vector<TByteBuffer> none;
    EncodeInSlices(stream, none, m_nodes.size(), 10,
                   [&](TByteBuffer& out, TByteBuffer&, size_t start, size_t stop)
                   {
                       for (size_t i = start; i < stop; i++)
                       {
                           out.WriteSignedVarint(m_nodes[i].x);
                           out.WriteSignedVarint(m_nodes[i].y);
                       }
                   });
    {
        TByteBuffer lists;
        lists.WriteVarint(m_restrictionLists.size());
        for (const std::vector<uint32_t>& list : m_restrictionLists)
        {
            lists.WriteVarint(list.size());
            for (uint32_t value : list)
                lists.WriteVarint(value);
        }
        lists.WriteTo(stream.Destination());
    }

    const std::vector<Router::TExtendedRoadType>* types = m_usesExtendedTypes ? m_extendedRoadTypes.get() : nullptr;
    const auto typeOf = [&](uint32_t index) -> const Router::TExtendedRoadType& {
        if (index >= types->size())
            throw TResult(KErrorInvalidArgument);
        return (*types)[index];
    };
    // The arc records of each node, and with extended road types the type of each record,
    // encoded in slices of nodes on the thread pool.
    std::vector<TByteBuffer> writtenTypes;
    // An arc record takes about 30 bytes (at most 52), and each arc is written once.
    const size_t arcBytesPerNode = m_nodes.empty() ? 0 : m_arcs.size() * 40 / m_nodes.size() + 1;
    EncodeInSlices(stream, writtenTypes, m_nodes.size(), arcBytesPerNode,
                   [&](TByteBuffer& out, TByteBuffer& typesOut, size_t start, size_t stop)
                   {
                       std::vector<uint32_t> marked;
                       for (size_t i = start; i < stop; i++)
                       {
                           const TRoadNodeArcs& arcs = m_nodes[i].arcs;
                           marked.clear();
                           for (size_t k = 0; k < arcs.Size(); k++)
                           {
                               const TRoadArc& arc = m_arcs[arcs[k]];
                               const uint32_t other = arc.start_node == i ? arc.end_node : arc.start_node;
                               if (other >= i)
                                   marked.push_back(arcs[k]);
                           }
                           out.WriteVarint(marked.size());
                           for (uint32_t index : marked)
                           {
                               const TRoadArc& arc = m_arcs[index];
                               const bool forward = arc.start_node == i;
                               uint32_t flags = 0;
                               if (types)
                               {
                                   const uint32_t type = forward ? arc.flags : typeOf(arc.flags).reverse_index;
                                   flags = typeOf(type).flags;
                                   typesOut.WriteVarint(type);
                               }
                               else if (forward)
                                   flags = ((arc.flags >> 8) & 3) == 2 ? arc.flags | KRouteFlagWrongWay : arc.flags;
                               else
                                   flags = BackwardRouteFlags(arc.flags);
                               out.WriteVarint(forward ? arc.end_node : arc.start_node);
                               out.WriteVarint(arc.length);
                               out.WriteVarint(flags);
                               out.WriteVarint(arc.object_id);
                               out.WriteVarint(arc.first_point);
                               out.WriteVarint(arc.point_count);
                               out.WriteFloat(forward ? arc.start_heading : TurnedHeading(arc.end_heading));
                               out.WriteFloat(forward ? arc.end_heading : TurnedHeading(arc.start_heading));
                               out.WriteVarint(arc.restriction_list);
                           }
                       }
                   });

    // The road layers the graph was made from.
    std::vector<CString> layers;
    for (CMapDataBase* database : m_databases)
        for (size_t i = 0; i < database->LayerCount(); i++)
        {
            const CString& name = *database->LayerName(i);
            if (m_filter->AcceptLayer(name) && std::find(layers.begin(), layers.end(), name) == layers.end())
                layers.push_back(name);
        }
    stream.WriteUint64Varint(layers.size());
    for (const CString& name : layers)
        stream.WriteVarintString(name);

    tailPosition = buffered.Count();
    stream.WriteUint64Varint(0);
    stream.WriteUint64Varint(m_arcs.size());
    std::vector<uint32_t> gaps;
    uint32_t next = 0;
    for (size_t i = 0; i < m_nodes.size(); i++)
        if (m_nodes[i].flags & TRoadNode::KTrafficLight)
        {
            gaps.push_back(uint32_t(i) - next);
            next = uint32_t(i) + 1;
        }
    stream.WriteUint64Varint(gaps.size());
    for (uint32_t gap : gaps)
        stream.WriteUint64Varint(gap);
    if (types)
    {
        stream.WriteUint64Varint(1);
        stream.WriteUint64Varint(types->size());
        for (const Router::TExtendedRoadType& type : *types)
            type.Write(stream, true);
        for (const TByteBuffer& buffer : writtenTypes)
            buffer.WriteTo(buffered);
    }
    buffered.Flush();
}

void CRoadGraph::Read(CMapDataBase& database)
{
    Clear();
    m_ownFilter.layers.clear();
    m_filter = &m_ownFilter;
    try
    {
        ReadStored(database);
    }
    catch (...)
    {
        Clear();
        throw;
    }
    // As for a built graph: the extent of the data the table covers.
    for (CMapDataBase* covered : m_databases)
        m_bounds.Combine(covered->Extent());
}

void CRoadGraph::ReadStored(CMapDataBase& database)
{
    m_hasHeights = database.HasTerrainHeightLayer();
    const TSectionPosition section10 = database.SectionLookup(KSectionRouteAStar);
    const TSectionPosition section12 = database.SectionLookup(KSectionRouteAStarSecondPart);
    const int64_t end12 = int64_t(section12.position + section12.length);
    bool hasSection12 = database.RouteTableReader(KSectionRouteAStarSecondPart) != nullptr;

    TDataInputStream* reader = database.RouteTableReader(KSectionRouteAStar);
    if (!reader)
        throw TResult(KErrorInvalidArgument);
    const int64_t end10 = int64_t(section10.position + section10.length);
    // A count is believable only when its records fit into what is left of the section.
    const auto checkedCount = [&](uint64_t count, uint64_t minimumBytes, int64_t end) {
        const int64_t left = end - reader->Position();
        if (left < 0 || count > uint64_t(left) / minimumBytes)
            throw TResult(KErrorCorrupt);
        return size_t(count);
    };

    const size_t nodeCount = checkedCount(reader->ReadUint64Varint(), KMinimumNodeBytes, end10);
    m_nodes.resize(nodeCount);
    for (TRoadNode& node : m_nodes)
    {
        node.x = reader->ReadInt32Varint();
        node.y = reader->ReadInt32Varint();
    }
    const size_t listCount = checkedCount(reader->ReadUint64Varint(), 1, end10);
    m_restrictionLists.resize(listCount);
    for (std::vector<uint32_t>& list : m_restrictionLists)
    {
        list.resize(checkedCount(reader->ReadUint64Varint(), 1, end10));
        for (uint32_t& value : list)
        {
            value = reader->ReadUint32Varint();
            m_largestRestrictionId = std::max(m_largestRestrictionId, value >> 3);
        }
    }
    bool increasing = true;
    for (size_t i = 0; i < nodeCount; i++)
    {
        const size_t count = checkedCount(reader->ReadUint64Varint(), KMinimumArcBytes, end10);
        for (size_t k = 0; k < count; k++)
        {
            TRoadArc arc;
            const uint32_t other = reader->ReadUint32Varint();
            if (other >= nodeCount)
                throw TResult(KErrorCorrupt);
            arc.start_node = uint32_t(i);
            arc.end_node = other;
            arc.length = reader->ReadUint32Varint();
            arc.flags = reader->ReadUint32Varint();
            arc.database = &database;
            arc.object_id = reader->ReadUint64Varint();
            arc.first_point = reader->ReadUint32Varint();
            arc.point_count = reader->ReadUint32Varint();
            arc.start_heading = reader->ReadFloat();
            arc.end_heading = reader->ReadFloat();
            arc.restriction_list = reader->ReadUint32Varint();
            if (arc.restriction_list > listCount)
                throw TResult(KErrorCorrupt);
            // The writer puts each arc at its lower node only; a record from the higher
            // node says nothing more.
            if (other < i)
                continue;
            if (!m_arcs.empty() && arc.object_id <= m_arcs.back().object_id)
                increasing = false;
            m_arcs.push_back(arc);
        }
    }
    // Records running on into the next section are as corrupt as counts that do.
    if (reader->Position() > end10)
        throw TResult(KErrorCorrupt);
    if (reader->Position() < end10)
    {
        const size_t layerCount = checkedCount(reader->ReadUint64Varint(), 1, end10);
        for (size_t i = 0; i < layerCount; i++)
            m_ownFilter.layers.push_back(reader->ReadVarintString());
        if (reader->Position() > end10)
            throw TResult(KErrorCorrupt);
    }

    if (hasSection12)
    {
        reader = database.RouteTableReader(KSectionRouteAStarSecondPart);
        reader->ReadUint64Varint();
        reader->ReadUint64Varint();
        const uint64_t lights = reader->ReadUint64Varint();
        if (lights > nodeCount)
            throw TResult(KErrorCorrupt);
        uint64_t node = 0;
        for (uint64_t i = 0; i < lights; i++)
        {
            node += reader->ReadUint64Varint();
            if (node >= nodeCount)
                throw TResult(KErrorCorrupt);
            m_nodes[size_t(node)].flags |= TRoadNode::KTrafficLight;
            node++;
        }
        if (reader->Position() < end12)
        {
            if (reader->ReadUint64Varint() == 0)
                throw TResult(KErrorCorrupt);
            const size_t typeCount = checkedCount(reader->ReadUint64Varint(), KMinimumTypeBytes, end12);
            auto types = std::make_shared<std::vector<Router::TExtendedRoadType>>(typeCount);
            for (Router::TExtendedRoadType& type : *types)
            {
                type.Read(*reader, true);
                if (type.reverse_index >= typeCount)
                    throw TResult(KErrorCorrupt);
            }
            for (TRoadArc& arc : m_arcs)
            {
                arc.flags = reader->ReadUint32Varint();
                if (arc.flags >= typeCount)
                    throw TResult(KErrorCorrupt);
            }
            m_extendedRoadTypes = std::move(types);
            m_usesExtendedTypes = true;
        }
    }
    else
        FindTrafficLights(database.Extent());

    if (!increasing)
        std::stable_sort(m_arcs.begin(), m_arcs.end(),
                         [](const TRoadArc& a, const TRoadArc& b) { return a.object_id < b.object_id; });

    if (!m_usesExtendedTypes)
    {
        const bool version70OrEarlier = dynamic_cast<CType1MapDataBase*>(&database) &&
                                        (database.HeaderValue1() < 7 ||
                                         (database.HeaderValue1() == 7 && database.HeaderValue2() == 0));
        for (TRoadArc& arc : m_arcs)
        {
            const bool allAccessBits = (arc.flags & 0x7FF00000) == 0x7FF00000;
            arc.flags &= ~KRouteFlagWrongWay;
            if (version70OrEarlier && !allAccessBits)
                arc.flags &= ~uint32_t(0x20000000);
        }
    }

    for (TRoadNode& node : m_nodes)
    {
        const TPointFP degrees = database.MapPointToDegrees(TPoint(node.x, node.y));
        node.longitude = float(degrees.x);
        node.latitude = float(degrees.y);
    }
    AddArcsToNodes();
    RewriteMandatoryTurns();
}

} // namespace Galdrimon
