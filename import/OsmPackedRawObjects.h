// COsmPackedRawObjects: raw objects of the OpenStreetMap reader kept packed, in a few bytes,
// from their commit until the resolution. A large input's raw objects were the read's
// largest holder: on a 385 MB input 360,000 of them took about 40 MiB, a 72-byte object each
// and 8 bytes for each node identifier; packed they take about a quarter of that.
//
// A packed object keeps the place in the reader's arena that it was given at its commit, so
// that every object lies where it would have lain (the merge pass orders objects alike in
// all else by their addresses): the place is only taken, not written, and costs no memory
// until the object is made there at the resolution.
//
// A packed object stands in the raw-object list as an entry that is no object: its record's
// place in the store, shifted left by one bit, with the low bit set (an arena object's
// address is even). IsPacked tells the two apart; Id, NotPoint and ForEachNodeId read what
// the reader needs of a packed object before the resolution, and Unpack makes it the arena
// object it would have been, its points still node identifiers.
//
// A record, every number a varint (LEB128, 7 bits a byte, low bits first), the signed ones in
// zigzag form:
//   flags              1: a point object; 2: a code list follows
//   identifier         signed
//   type               signed (a line or polygon only)
//   layer index        signed
//   integer attribute
//   code list          8 bytes, the address in the string table (the store lives in the
//                      process that made it), when flag 2 is set
//   place              the object's address in the arena less that of the record before
//                      (0 before the first), signed
//   a point object     its node identifier less the object's identifier, signed
//   a line or polygon  its node count, then each node identifier less the one before (the
//                      first less 0), signed
// in the machine's byte order for the code list.
#pragma once

#include "base/MemoryArena.h"
#include "geometry/Point.h"
#include "import/OsmLargeArray.h"
#include "import/OsmRawObjects.h"
#include "mapdata/MapObject.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

struct TOsmObjectPlan;

class COsmPackedRawObjects
{
public:
    COsmPackedRawObjects() = default;
    COsmPackedRawObjects(const COsmPackedRawObjects&) = delete;
    COsmPackedRawObjects& operator=(const COsmPackedRawObjects&) = delete;

    // Packs the planned object (its points node identifiers, as the reader plans them, and its
    // place taken in the arena) and returns the entry that stands for it in the raw-object
    // list. nodes, when given for a line or polygon, are its nodes as PackNodes wrote them
    // (on any thread, beforehand), and its points are not read. Throws result 2 when the
    // store cannot grow.
    CMapObject* Pack(const TOsmObjectPlan& plan, const std::vector<uint8_t>* nodes = nullptr);
    // Writes the nodes of a line or polygon with these node references to out (emptied
    // first) as its record holds them: what Pack writes for the references as points.
    static void PackNodes(const std::vector<int64_t>& refs, std::vector<uint8_t>& out);

    static bool IsPacked(const CMapObject* entry) { return (reinterpret_cast<uintptr_t>(entry) & 1) != 0; }
    // What an entry of the raw-object list (packed or not) holds.
    int64_t Id(const CMapObject* entry) const;
    bool NotPoint(const CMapObject* entry) const;
    // Calls f(node identifier) for each node of the entry, in order.
    template <class F>
    void ForEachNodeId(const CMapObject* entry, F f) const;

    // The place of a packed entry's object, given that of the record packed before it (null
    // for the first): records are unpacked in the order they were packed.
    void* Place(const CMapObject* entry, const void* previous) const;
    // The arena object of a packed entry made at its place (by any thread), exactly as the
    // reader's plan would have built it; layerName is the name of the layer of its record's
    // layer index (LayerIndex).
    CMapObject* Unpack(const CMapObject* entry, void* place, const TLayerName& layerName) const;
    int32_t LayerIndex(const CMapObject* entry) const;

    // The reader packs its raw objects once those it has made as arena objects take this many
    // bytes (16 MiB at first: a smaller input's objects stay as they are, and cost no
    // unpacking). For tests and measurements.
    static void SetPackFromBytes(size_t bytes);
    static size_t PackFromBytes();

    // Gives the memory of the records before the entry's back to the system, in steps of a
    // MiB or more: for records unpacked in order, none of them read again.
    void ReleaseBefore(const CMapObject* entry);

    // The bytes of the records packed so far.
    size_t Bytes() const { return m_bytes.Size(); }
    // Gives the store's memory back (every entry must have been unpacked or dropped).
    void Reset()
    {
        m_bytes.Reset();
        m_released = 0;
        m_lastPlace = 0;
    }

private:
    // The fields of a record, and where its nodes start.
    struct TRecord
    {
        bool pointObject = true;
        int64_t id = 0;
        int32_t type = 0;
        int32_t layerIndex = 0;
        uint32_t integerAttribute = 0;
        TCodeList* codeList = nullptr;
        int64_t placeDelta = 0;
        const uint8_t* nodes = nullptr;
    };
    TRecord Read(const CMapObject* entry) const;
    // Decodes the nodes of a record (see ForEachNodeId).
    template <class F>
    static void ReadNodes(const TRecord& record, F f);
    static uint64_t ReadVarint(const uint8_t*& p);
    static int64_t ReadSigned(const uint8_t*& p)
    {
        const uint64_t value = ReadVarint(p);
        return int64_t(value >> 1) ^ -int64_t(value & 1);
    }

    COsmLargeArray<uint8_t> m_bytes;
    std::vector<uint8_t> m_scratch;
    // The place of the object packed last.
    uintptr_t m_lastPlace = 0;
    // The bytes at the store's start given back (ReleaseBefore).
    size_t m_released = 0;
};

inline uint64_t COsmPackedRawObjects::ReadVarint(const uint8_t*& p)
{
    uint64_t value = 0;
    for (int shift = 0;; shift += 7)
    {
        const uint8_t byte = *p++;
        value |= uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80) || shift >= 63)
            return value;
    }
}

template <class F>
void COsmPackedRawObjects::ReadNodes(const TRecord& record, F f)
{
    const uint8_t* p = record.nodes;
    if (record.pointObject)
    {
        f(int64_t(uint64_t(record.id) + uint64_t(ReadSigned(p))));
        return;
    }
    const uint64_t count = ReadVarint(p);
    uint64_t previous = 0;
    for (uint64_t i = 0; i < count; i++)
    {
        previous += uint64_t(ReadSigned(p));
        f(int64_t(previous));
    }
}

template <class F>
void COsmPackedRawObjects::ForEachNodeId(const CMapObject* entry, F f) const
{
    if (IsPacked(entry))
    {
        ReadNodes(Read(entry), f);
        return;
    }
    for (size_t c = 0; c < entry->ContourCount(); c++)
    {
        const TContour contour = entry->ContourAt(c);
        for (size_t i = 0; i < contour.PointCount(); i++)
            f(OsmPointToId(contour.XY(i)));
    }
}

} // namespace Galdrimon
