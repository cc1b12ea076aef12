// Writing the layer trees of a compiled map file.
//
// Node record (positions relative to the start S of the section holding the tree, in the
// file's position width):
//
//   child field     u16      number of children minus 1 (1 for a split node), 0 for a leaf
//   per child       u32      split key
//                   position the child's record, 0 when the child is empty (no record)
//   object count    u32      records held by this node
//   records                  one object record per index, in index order
//   children                 each child's record in order, directly after the objects
//
// A node with neither objects nor children writes nothing. The identifier of a written
// object becomes the file position of its record.
#pragma once

#include "compiler/LayerTreeNode.h"
#include "compiler/OutputFile.h"

#include "base/MemoryArena.h"
#include "base/ThreadPool.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Galdrimon
{

class CMapObjectTable;
class CTextIndexCollector;
class CTextIndexEntries;

// The objects that the indexes of tree nodes refer to, as the tree writer uses them.
class MLayerObjectRecords
{
public:
    // Writes the record of entry `index` at the file's current position and sets the
    // object's identifier to that position; changed, when given, is set when the position
    // differs from the identifier before. Returns false, writing nothing, when the entry
    // holds no object.
    virtual bool WriteObjectRecord(COutputFile& file, TObjectIndex index, bool* changed) = 0;
    // Called before the tree of `root` is written to `file` (and ReleaseTree after): the
    // records may be encoded ahead, in the order the tree writer asks for them, as long as
    // WriteObjectRecord writes the same bytes. Nothing by default.
    virtual void PrepareTree(const CLayerTreeNode& root, const COutputFile& file)
    {
        (void)root;
        (void)file;
    }
    virtual void ReleaseTree() {}
    // Called before the trees `roots` are written to `file` one after the other: the records
    // of them all may be prepared at once. With `indexed`, they are the trees of the layers
    // of section 1, layer i's at roots[i], each written between StartIndexedLayer(i) and
    // FinishIndexedLayer. True when the records are prepared: the writer then calls neither
    // PrepareTree nor ReleaseTree for each tree, but ReleaseTree once after the last. False
    // by default.
    virtual bool PrepareSection(const std::vector<const CLayerTreeNode*>& roots, const COutputFile& file, bool indexed)
    {
        (void)roots;
        (void)file;
        (void)indexed;
        return false;
    }
    // When PrepareSection did not prepare the trees `roots` of section 1: may prepare the
    // trees of the layers from `first` on together, as PrepareSection would, and returns
    // how many it prepared (0 for none: each is then prepared by PrepareTree). The writer
    // calls neither PrepareTree nor ReleaseTree for them, but ReleaseTree after the last.
    virtual size_t PrepareLayers(const std::vector<const CLayerTreeNode*>& roots, size_t first,
                                 const COutputFile& file)
    {
        (void)roots;
        (void)first;
        (void)file;
        return 0;
    }
    // Called by the tree writer after the records of a node, before it writes anything else:
    // records kept back to be written together are written. Nothing by default.
    virtual void FinishRecords(COutputFile& file) { (void)file; }
    // Around the PrepareTree, WriteLayerTree and ReleaseTree of the tree of layer
    // `layerNumber` of section 1, whose objects the text index lists. Nothing by default.
    virtual void StartIndexedLayer(size_t layerNumber) { (void)layerNumber; }
    virtual void FinishIndexedLayer() {}

protected:
    ~MLayerObjectRecords() = default;
};

// The records of the objects of the layer builder's table.
class CObjectTableRecords final : public MLayerObjectRecords
{
public:
    explicit CObjectTableRecords(CMapObjectTable& table);
    ~CObjectTableRecords();
    bool WriteObjectRecord(COutputFile& file, TObjectIndex index, bool* changed) override;
    // Encodes the records of the tree's objects in slices on the shared thread pool, each
    // slice into memory, and returns at once; WriteObjectRecord copies them into the file in
    // order as their slices are done, running slices itself while none is (records
    // that follow each other in a slice together, a large run of them straight from the
    // slice's memory: FinishRecords writes what is kept back). Records
    // whose writing would log a message or fail (and arrays) are left to WriteObjectRecord.
    void PrepareTree(const CLayerTreeNode& root, const COutputFile& file) override;
    // The records of every layer's tree in one job on the pool, as PrepareTree would
    // prepare each (the memory they take is given back by ReleaseTree). Not when the table's
    // objects are spilled to a file: each tree's objects are then read back by PrepareTree
    // and let go by ReleaseTree, so that only one layer's objects are in memory at a time.
    bool PrepareSection(const std::vector<const CLayerTreeNode*>& roots, const COutputFile& file, bool indexed) override;
    // With the table's objects in its file: the small layers that follow each other from
    // `first`, whose objects add up to no more than a low-resolution section is read back
    // with, in one job, their objects read back together (at least two layers, else none).
    size_t PrepareLayers(const std::vector<const CLayerTreeNode*>& roots, size_t first,
                         const COutputFile& file) override;
    void ReleaseTree() override;
    void FinishRecords(COutputFile& file) override;
    // With a collector, the texts of the objects of the layers of section 1 go into it as
    // their records are prepared (on the pool, slice by slice, into each thread's set), and
    // their positions as the records are written.
    void SetTextIndexCollector(CTextIndexCollector* collector) { m_collector = collector; }
    void StartIndexedLayer(size_t layerNumber) override;
    void FinishIndexedLayer() override;

private:
    // A record encoded ahead: its object, and where its bytes are (slice, offset, size; a
    // size of 0 when it is to be written in place, as is a record lying beyond 4 GiB of
    // its slice).
    struct TEncodedRecord
    {
        TObjectIndex index;
        uint32_t slice;
        uint32_t offset;
        uint32_t size;
    };

    // The records of the trees prepared, in blocks of a fixed count rather than one array:
    // a whole section's records (16 bytes for each of the map's objects) fit in the free
    // places the earlier steps left in the heap instead of growing it.
    class CEncodedRecords
    {
    public:
        size_t size() const { return m_size; }
        TEncodedRecord& operator[](size_t i) { return m_blocks[i >> KBlockShift][i & (KBlockCount - 1)]; }
        void push_back(const TEncodedRecord& record);
        void clear();

    private:
        static constexpr unsigned KBlockShift = 12;
        static constexpr size_t KBlockCount = size_t(1) << KBlockShift;
        std::vector<std::unique_ptr<TEncodedRecord[]>> m_blocks;
        size_t m_size = 0;
    };

    // A run of the records to prepare, of one tree: encoded into memory (ahead) and its
    // texts collected, or only the latter.
    struct TSlice
    {
        size_t begin;
        size_t end;
        size_t layerNumber;
        bool ahead;
    };

    // With the table's objects in its file, before a tree's objects are read back: every
    // heap gives its free memory back when the process has grown by KReturnedGrowth since
    // the last time (or since the first tree). The layers' objects read back, their records
    // and the text index's sets are made on the pool's threads and freed after each layer,
    // and the heaps held it free, resident, for the next: the 385 MB input's section 1 had
    // climbed from 48 to 81 MiB over its layers, with 30 MiB of it free in the heaps.
    void ReturnHeapsWhenGrown();
    // Appends the objects of a tree to the records and the slices to prepare them in.
    void PlanTree(const CLayerTreeNode& root, size_t layerNumber, std::vector<TSlice>& slices);
    // The objects of the trees read back from the table's file in one pass, and let go again.
    void LoadTrees(const CLayerTreeNode* const* roots, size_t count);
    void DropLoaded() noexcept;
    // The end of the layers of section 1 from `first` whose objects are read back together:
    // those that follow it while their objects add up to no more than KLoadedSectionObjects,
    // when there are at least two of them, else first + 1.
    size_t GroupEnd(const std::vector<const CLayerTreeNode*>& roots, size_t first) const;
    // With the table's objects in its file: once the layers of section 1 up to `end` are
    // being prepared, the objects of the next group are read back on the pool while these
    // are written. TakeAhead waits for them and makes them the loaded objects when they are
    // those of the layers [first, end) (true), else lets them go; DropAhead lets them go.
    void StartAhead(size_t end);
    bool TakeAhead(size_t first, size_t end);
    void DropAhead() noexcept;
    // With the table's objects in its file, once a group of layers of section 1 is written
    // and more follow: the group's objects and their memory are let go by a task on the pool
    // while the next group starts (the main thread had let them go with the pool waiting).
    // When the process has grown as ReturnHeapsWhenGrown asks, the task also gives the heaps'
    // memory back, as it lets them go (ReleaseAndReturnFreeMemory), rather than every thread
    // trimming its heap while the next group waits. FinishRelease waits for the task. Only
    // the layers of the same section come between: the last group's objects are let go at
    // once, before anything else may use the table.
    void StartRelease();
    void FinishRelease() noexcept;
    void LetReleasedGo() noexcept;
    // Starts preparing the slices on the pool, slice s into stream s when encoded ahead.
    void RunSlices(std::vector<TSlice> slices, const COutputFile& file);
    // Waits until the slice of record i, if it has one, is prepared; throws its failure.
    void WaitForRecord(size_t i);
    // Waits until every slice is prepared; throws the first failure when asked to.
    void WaitForSlices(bool throwFailure);

    CMapObjectTable& m_table;
    CEncodedRecords m_encoded;
    size_t m_next = 0;
    // The memory the records are encoded into, a stream per slice, kept from tree to tree.
    std::vector<std::unique_ptr<COutputFile>> m_slices;
    // Slices of a section below this one are written and freed.
    size_t m_releasedSlices = 0;
    // Encoded bytes of records given positions but not yet written: a run within one slice.
    TPendingBlock m_pending;
    CTextIndexCollector* m_collector = nullptr;
    // Between StartIndexedLayer and FinishIndexedLayer: the layer, and whether its objects
    // went to the collector.
    bool m_indexedLayer = false;
    size_t m_layerNumber = 0;
    bool m_collecting = false;
    // The collector's place of record i is m_placeBase + i.
    size_t m_placeBase = 0;
    bool m_placesKnown = false;
    // The records of a whole section are prepared (PrepareSection).
    bool m_section = false;
    // The resident bytes after every heap last gave its memory back (ReturnHeapsWhenGrown);
    // 0 before the first tree.
    uint64_t m_residentAfterReturn = 0;
    // The slices being prepared, the job that prepares them (null when none is running),
    // which of them are done and how each ended (0, or its failure's code), and the first
    // slice that record m_next may belong to.
    std::vector<TSlice> m_running;
    std::shared_ptr<CThreadPool::TJob> m_job;
    std::unique_ptr<std::atomic<bool>[]> m_sliceDone;
    std::vector<uint32_t> m_sliceResult;
    size_t m_sliceCursor = 0;
    std::mutex m_doneMutex;
    std::condition_variable m_sliceFinished;
    // A stream in memory with the output file's string table and centre setting, which the
    // slices' tasks read (the file itself goes on being written meanwhile).
    std::unique_ptr<COutputFile> m_textFile;
    // The tree's objects read back from a spilled table, and the memory they are made in
    // (an arena for each part read on its own thread, of heap blocks: used again from tree to
    // tree).
    std::vector<TObjectIndex> m_loaded;
    std::vector<CMemoryArena> m_loadedArenas;
    // The trees of section 1 while they are written one group after the other from a spilled
    // table, and the next group's objects read back ahead: its layers, its objects and their
    // memory, and the job reading them (null when none runs).
    std::vector<const CLayerTreeNode*> m_sectionRoots;
    size_t m_aheadFirst = 0;
    size_t m_aheadEnd = 0;
    std::vector<TObjectIndex> m_ahead;
    std::vector<CMemoryArena> m_aheadArenas;
    std::shared_ptr<CThreadPool::TJob> m_aheadJob;
    // The objects of the group written last and their memory while a task on the pool lets
    // them go (StartRelease), and the task (null when none runs).
    std::vector<TObjectIndex> m_released;
    std::vector<CMemoryArena> m_releasedArenas;
    std::shared_ptr<CThreadPool::TJob> m_releaseJob;
};

// Writes a node and its subtree at the file's current position; sectionStart is the
// position node positions are relative to. objectCount receives the number of objects in
// the subtree; changed, when given, is set when any object's record position differs from
// its identifier before writing. Each written node's file position becomes the offset at
// which its parent wrote its position.
void WriteLayerTree(COutputFile& file, CLayerTreeNode& node, int64_t sectionStart, int64_t& objectCount,
                    MLayerObjectRecords& records, bool* changed = nullptr);

} // namespace Galdrimon
