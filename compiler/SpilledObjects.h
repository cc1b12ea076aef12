// CSpilledObjects: map objects of the layer builder's table kept in an unnamed temporary file
// instead of memory while the map's sections are written, and brought back a layer at a time.
//
// Only the importers' arena objects (import/StackMapObject.h: a point; a line or polygon of
// one contour or of several, their string attributes a code list of the run's string
// table) go to the file: they are most of a large map's objects, and the arena they live in
// can be freed once they are all written. Each becomes one record at an offset of its own:
//
//   offset  size          meaning
//   0       1             class: 0 point, 1 one contour, 2 several contours
//   1       1             type (TMapObjectType)
//   2       2             unused, 0
//   4       4             layer: index in the file's list of layer names
//   8       4             integer attribute
//   12      4             point count (classes 0 and 1), contour count (class 2)
//   16      8             identifier
//   24      8             extra value
//   32      8             code list (the address in the string table; the file is read only
//                         by the process that wrote it)
//   40      4 * contours  class 2: each contour's point count, padded to 8 bytes
//   ...     8 * points    the points (x, y as 32-bit integers), contour after contour
//
// in the machine's byte order. A record larger than 16 MiB is not written (its object stays
// in memory). The file is made with O_TMPFILE in TMPDIR: nothing is left in the folder
// however the run ends, killed too.
//
// Threads: Write, WriteAt, Read and Forget may be called on several threads at once for
// different indexes.
#pragma once

#include "base/MemoryArena.h"
#include "compiler/LayerTreeNode.h"
#include "mapdata/MapObject.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Galdrimon
{

class CSpilledObjects
{
public:
    // A file for the objects of a table of `indexCount` entries; null when no file can be made
    // in the temporary folder.
    static std::unique_ptr<CSpilledObjects> Create(size_t indexCount);
    ~CSpilledObjects();
    CSpilledObjects(const CSpilledObjects&) = delete;
    CSpilledObjects& operator=(const CSpilledObjects&) = delete;

    // Whether the object can go to the file (see above).
    static bool Spillable(const CMapObject& object);
    // The bytes of memory the object takes, as spilling counts them.
    static size_t MemoryBytes(const CMapObject& object);
    // The bytes of the object's record, or 0 when it cannot go to the file.
    static uint32_t RecordSize(const CMapObject& object);

    // Appends the records of the objects (objects[i] for index indexes[i], each Spillable) in
    // one write and notes where each is. False when not all could be written: nothing is
    // noted then. Throws std::bad_alloc when the records cannot be encoded.
    bool Write(const TObjectIndex* indexes, const CMapObject* const* objects, size_t count);
    // Sets `bytes` of the file aside for records written later with WriteAt, at `offset`.
    // False when the file cannot grow so far.
    bool Reserve(uint64_t bytes, uint64_t& offset);
    // Writes the records of the objects at `offset`, in bytes set aside by Reserve (their
    // RecordSize in all), in one write, and notes where each is; as Write otherwise. Writes
    // to different bytes may run on several threads at once.
    bool WriteAt(uint64_t offset, const TObjectIndex* indexes, const CMapObject* const* objects, size_t count);
    // Whether index's object is in the file.
    bool Holds(TObjectIndex index) const;
    // index's object is gone: Holds is false from now on.
    void Forget(TObjectIndex index);
    // Reads the objects of those of `indexes` that the file holds, in the order of the file,
    // makes each in `arena` and hands it to place(index, object). Throws 9 (I/O) when the
    // file cannot be read back whole.
    void Read(const std::vector<TObjectIndex>& indexes, CMemoryArena& arena,
              const std::function<void(TObjectIndex, CMapObject*)>& place);
    // As Read, with the records split into parts of about equal bytes, read side by side on
    // the shared thread pool: part p's objects are made in arenas[p], which is added (with
    // heap blocks of heapBlockBytes, or ordinary blocks for 0) when there is none. place
    // is called on any of the threads, for different indexes. The objects are those Read
    // makes, whatever the number of parts.
    void ReadInParts(const std::vector<TObjectIndex>& indexes, std::vector<CMemoryArena>& arenas,
                     size_t heapBlockBytes, const std::function<void(TObjectIndex, CMapObject*)>& place);

    // The bytes written to the file so far.
    uint64_t FileBytes() const { return m_end.load(); }
    // The bytes of the records of those of `indexes` that the file holds.
    uint64_t HeldBytes(const std::vector<TObjectIndex>& indexes) const;

private:
    // A record to read back: where it is and its object's index.
    struct TWanted
    {
        uint64_t offset;
        uint32_t size;
        TObjectIndex index;
    };

    explicit CSpilledObjects(int file, size_t indexCount);
    // The records of those of `indexes` that the file holds, in the order of the file.
    std::vector<TWanted> Wanted(const std::vector<TObjectIndex>& indexes) const;
    // Reads the records wanted[0, count) (in the order of the file), as Read does.
    void ReadWanted(const TWanted* wanted, size_t count, CMemoryArena& arena,
                    const std::function<void(TObjectIndex, CMapObject*)>& place);
    uint32_t LayerNumber(const TLayerName& name);
    TLayerName Layer(uint32_t number);

    int m_file = -1;
    // Where each index's record is (offset << 24 | size), or KNotHeld.
    std::unique_ptr<std::atomic<uint64_t>[]> m_locations;
    size_t m_indexCount = 0;
    std::atomic<uint64_t> m_end{0};
    std::mutex m_layersMutex;
    std::vector<TLayerName> m_layers;
    std::unordered_map<const CString*, uint32_t> m_layerNumbers;
};

} // namespace Galdrimon
