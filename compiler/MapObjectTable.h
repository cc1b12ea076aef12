// CMapObjectTable: owns every map object of one output map while the layer builder
// prepares it. Layers and tree nodes refer to objects only by their index in the table;
// entries are never removed or moved, so an index stays valid for the table's lifetime,
// though a pass may empty an entry by deleting its object.
//
// Whole-map operations that are independent per object (projection) run as passes that
// split the table into slices processed by one pool task each (ParallelSlices.h); clipping
// runs as a plain loop on the calling thread.
#pragma once

#include "compiler/LayerTreeNode.h"
#include "compiler/ObjectClipping.h"
#include "compiler/SpilledObjects.h"
#include "geometry/Rect.h"
#include "mapdata/MapObject.h"
#include "mapdata/StringTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CProjection;

class CMapObjectTable : public MLayerTreeObjects
{
public:
    // The owning slot of one entry, through which a job may replace the object or delete it
    // (leaving the entry empty).
    using TEntry = std::unique_ptr<CMapObject>;
    // The estimated size of an object's record in the map file, used to cut the layer trees.
    using TRecordSizeEstimate = size_t (*)(const CMapObject& object);

    // `strings` (may be null) reads the labels of objects that keep their attributes as
    // code lists; it must outlive the table.
    explicit CMapObjectTable(const CStringTable* strings = nullptr) : m_strings(strings) {}
    CMapObjectTable(const CMapObjectTable&) = delete;
    CMapObjectTable& operator=(const CMapObjectTable&) = delete;
    virtual ~CMapObjectTable() = default;

    // Takes the object and returns its index (the number of entries before the call).
    // Throws 17 (overflow) when the table cannot index another entry.
    TObjectIndex Append(std::unique_ptr<CMapObject> object);
    // Makes room for n entries in all, so that appending them moves nothing.
    void Reserve(size_t n) { m_entries.reserve(n); }

    size_t Size() const { return m_entries.size(); }
    // The object of an entry, or null when the entry is empty. The index must be valid.
    CMapObject* Object(size_t index) const { return m_entries[index].get(); }
    TEntry& Entry(size_t index) { return m_entries[index]; }

    // Runs the job once for every entry, empty ones included, on slices in parallel; throws
    // the first failure (see RunInParallelSlices). Each slice calls its own copy of the job
    // and only on its own entries.
    void RunInParallel(const std::function<void(TEntry&)>& job, const char* label);

    // The union of the objects' bounds, points and horizontal or vertical lines counted
    // one unit wider and higher; the array objects' union when there are no other objects;
    // the zero rectangle for a table without points. Objects without points are left out.
    TRect DataExtent() const;

    // Converts every object in place from 2^-21 degree to map units through the
    // projection, in parallel (progress label "projected"); array objects are resampled at
    // the sample interval in metres (0: automatic). Throws the projection's codes (13 for a
    // point it cannot represent) and 7 for an array that cannot be resampled.
    void ProjectionPass(const CProjection& projection, uint16_t arraySampleInterval);

    // Clips every object to a rectangle in map units, on the calling thread: objects with
    // nothing inside go, objects partly inside are replaced by their clipped form. Arrays
    // whose current level overlaps the rectangle have every level cropped to it.
    void ClipPass(const TRect& rect, CStringTable& strings);

    // With flag 0x10000, compresses the data of every array object, in parallel (progress
    // label "compressed"). Throws 1 for a level compressed already or a deflate failure.
    void ArrayCompressionPass(uint32_t compressionFlags);

    // Deletes a line none of whose contours of two or more points is at least r / 2 wide or
    // high, and a polygon none of whose contours of three or more points is at least 3 × r
    // wide or high. Points and arrays stay.
    static void ApplySmallObjectRule(TEntry& entry, int32_t resolution);
    // Simplifies the object for resolution r (map units).
    static void Simplify(TEntry& entry, int32_t resolution);

    // The record-size estimate of the map writer; without one every record counts 0 bytes,
    // and only the object and extent limits cut the layer trees.
    void SetRecordSizeEstimate(TRecordSizeEstimate estimate) { m_recordSizeEstimate = estimate; }

    // Spilling (SpilledObjects.h): the importers' arena objects of the table written to an
    // unnamed temporary file and their entries emptied, when they take at least
    // minimumBytes of memory, the objects of the trees of `roots` first, in the order their
    // trees list them, so that a layer is read back in few runs. False, with the table
    // unchanged, when they take less or the file cannot be made or written.
    bool SpillObjects(const std::vector<const CLayerTreeNode*>& roots, size_t minimumBytes);
    bool Spilled() const { return m_spilled != nullptr; }
    // The bytes written to the file (0 when not spilled).
    uint64_t SpilledBytes() const { return m_spilled ? m_spilled->FileBytes() : 0; }
    // Hands over the file of the spilled objects (null when there is none), for a table whose
    // objects are no longer read: it may then be closed on another thread.
    std::unique_ptr<CSpilledObjects> TakeSpilledFile() { return std::move(m_spilled); }
    // The bytes of the file's records of those of `indexes` that are in it (0 when not
    // spilled).
    uint64_t SpilledBytes(const std::vector<TObjectIndex>& indexes) const
    {
        return m_spilled ? m_spilled->HeldBytes(indexes) : 0;
    }
    // Whether an entry holds an object whose memory belongs to an arena of the inputs.
    bool HoldsArenaObjects() const;
    // The objects of those of `indexes` that are in the file are made in `arena` and put in
    // their entries, until DropObjects or StoreObjects; the arena must outlive them there.
    // Throws 9 when the file cannot be read. Several threads may load, drop and store
    // objects of different indexes at once.
    void LoadObjects(const std::vector<TObjectIndex>& indexes, CMemoryArena& arena);
    // As LoadObjects, the file's records read in parts side by side on the shared thread
    // pool, each part's objects made in an arena of `arenas` (CSpilledObjects::ReadInParts).
    void LoadObjectsInParts(const std::vector<TObjectIndex>& indexes, std::vector<CMemoryArena>& arenas,
                            size_t heapBlockBytes);
    // Empties the entries of the loaded objects of `indexes`; the file keeps them as they were
    // loaded.
    void DropObjects(const std::vector<TObjectIndex>& indexes) noexcept;
    // Writes the loaded objects of `indexes` back as they are now and empties their entries;
    // those deleted since they were loaded are gone from the file. Throws 9 when the file
    // cannot be written.
    void StoreObjects(const std::vector<TObjectIndex>& indexes);
    // The memory from which the objects are spilled (16 MiB at first; for tests and tuning).
    static void SetSpillBytes(size_t bytes);
    static size_t SpillBytes();

    // MLayerTreeObjects
    const MPath* TreeObject(TObjectIndex index) const override { return m_entries[index].get(); }
    int32_t TreeObjectType(TObjectIndex index) const override { return m_entries[index]->Type(); }
    uint32_t TreeObjectAttribute(TObjectIndex index) const override { return m_entries[index]->IntegerAttribute(); }
    size_t EstimatedRecordSize(TObjectIndex index) const override;
    std::string TreeObjectLabel(TObjectIndex index) const override;

private:
    const CStringTable* m_strings = nullptr;
    TRecordSizeEstimate m_recordSizeEstimate = nullptr;
    std::vector<TEntry> m_entries;
    std::unique_ptr<CSpilledObjects> m_spilled;
};

} // namespace Galdrimon
