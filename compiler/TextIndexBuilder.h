// CTextIndexBuilder: the text index of a compiled map (section 8), built after the map is
// written by reading every object back, and appended at the end of the file.
//
// Every indexed string is an entry text of UTF-16 units: unit 0 the layer number (the
// layer's place in the file's layer table), unit 1 the attribute number (0 for the label,
// else the key's number in the key table, 1 for the first key met), then the lower-cased
// text. Entry texts sort by plain unit comparison, so one layer's entries lie together and
// within it one attribute's. Each entry lists the record positions of the objects it came
// from; the entries are turned into a radix tree whose edges are runs of units.
//
// Section 8 (big-endian; W = the file's position width, 4 or 5; a string is a length byte,
// or FF and a u32 for 255 bytes or more, then UTF-8 bytes):
//
//   u32 N        number of attribute keys
//   N strings    the keys of attribute numbers 1 to N
//   node records, depth first, the root first:
//     string     the node's text (the edge from its parent), layer and attribute units
//                converted to UTF-8 like any other unit
//     u32 P      then P positions (W bytes each): the node's entries' objects, ascending,
//                each once
//     u32 C      then C positions: the absolute position of each child's record; the
//                children are in ascending order of their first unit
//     u32        FFFFFFFF, in the root record only: every record carries a total
//     varint     the number of positions in the node's subtree, repeats counted
//
// Example: a map whose only text is the label "ab" of an object at 100 in layer 0 gives
// keys 0, then the root with the text "\0\0ab", one position 100, no children, the marker
// and the total 1.
//
// The objects are read back on the process's thread pool, a run of layers per task, each
// task with its own copy of the database; the file is the same for any number of threads
// (see TextIndexEntries.h). Everything the builder holds lives in its arena and those of
// its runs and goes with the builder.
#pragma once

#include "base/BackgroundTask.h"
#include "base/MemoryArena.h"
#include "base/String.h"
#include "compiler/TextIndexEntries.h"
#include "geometry/Rect.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CMapObject;
class COutputFile;
class CStringTable;
class CTextIndexArenas;
class CTextIndexCollector;
struct TObjectRecordInput;

// Text-index modes (option "textindex"): none, whole values, and whole values with words,
// phrases and word pairs. Bit 1 is the full-text flag.
enum : int
{
    KTextIndexNone = 0,
    KTextIndexValues = 1,
    KTextIndexFull = 3
};

// One node of the index tree, 64 bytes (a tree has up to about twice as many nodes as
// entries). The text views units of an entry text.
struct TTextIndexNode
{
    // The list of the one entry that ends at this node (none: null and 0).
    uint64_t* positions = nullptr;
    // The children, side by side, in ascending order of their first unit.
    TTextIndexNode* children = nullptr;
    // The text's units (see Text).
    const char16_t* textUnits = nullptr;
    uint64_t total = 0;
    // Bytes of this node's record and of its whole subtree, once measured.
    uint64_t recordBytes = 0;
    uint64_t subtreeBytes = 0;
    uint32_t textLength = 0;
    uint32_t positionCount = 0;
    uint32_t childCount = 0;
    // Built, measured and encoded by a task of its own, apart from the nodes above it.
    bool ownTask = false;

    std::u16string_view Text() const { return std::u16string_view(textUnits, textLength); }
    // Sorts the position list, drops repeats and sets the byte counts of this node and of
    // every node below it, for positions of the given width.
    void Measure(unsigned positionWidth, bool isRoot);
    // Writes this record and then its children's subtrees depth first (see the header),
    // once measured, the record starting at `start`, the file's position: each child's
    // position is known before it is written, so the file is written straight through.
    // Returns 9 when the stream has failed.
    uint32_t Write(COutputFile& file, bool isRoot, uint64_t start) const;
};

class CTextIndexBuilder
{
public:
    // An empty builder; the full-text flag is bit 1 of mode.
    CTextIndexBuilder(TTextAbbreviator abbreviator, int mode);
    CTextIndexBuilder(const CTextIndexBuilder&) = delete;
    CTextIndexBuilder& operator=(const CTextIndexBuilder&) = delete;
    ~CTextIndexBuilder();

    // Adds the label and the attributes of an object read from the map: every non-empty
    // value whose key is empty or does not begin with '_'. The object's identifier is its
    // record position.
    void AddObject(size_t layerNumber, const CMapObject& object);
    // Adds every object of every layer of the database, layer number i for the database's
    // layer i, each layer searched whole. Keys are numbered, and messages logged, as if the
    // layers were read one after the other on one thread. Several threads read when the
    // pool has them, the builder holds nothing yet, the database has more than a little
    // data and can be cloned; each task then reads through a copy (the database itself
    // being one), at most one per thread, the copies cloned from one more that reads
    // nothing. Throws the database's codes: of the failures of
    // several layers, that of the first layer.
    void AddDataBase(CMapDataBase& database);
    // Takes what a collector gathered while the map was written as the entries of the map's
    // first layers, and reads the database's layers after those (the layers of route
    // tables) on this thread, the result being the same as AddDataBase's on the map read
    // back. False, adding nothing, when the builder already holds something, the collector
    // is not valid, or the keys, layers or a failure to read would make AddDataBase log
    // messages of its own: the caller then reads the map back instead.
    bool AddCollected(CTextIndexCollector& collector, CMapDataBase* database);
    // Adds one label (empty key) or attribute value, lower-cased, its abbreviated form when
    // that is shorter, and in full mode their words, phrases and word pairs. A layer number
    // above 65535 is logged at error level, which ends the program.
    void AddText(const MString& value, const MString& key, size_t layerNumber, uint64_t position);
    // Adds one entry text with one position (repeats allowed).
    void AddEntry(std::u16string_view entryText, uint64_t position);
    // The number of a key, adding it when new; 0 for the empty key. A 65536th key is logged
    // at error level, which ends the program.
    uint16_t AttributeIndex(const MString& key);

    // Turns the entries into the tree.
    void Build();
    // Builds the tree unless it is built since the last addition, then writes the key table
    // and the tree at the file's current position. Returns 0, or 9 when the output stream
    // has failed.
    uint32_t Write(COutputFile& file);

    // The distinct entries (until Build, an entry added both directly and by AddDataBase
    // after the other counts twice).
    size_t EntryCount() const;
    size_t KeyCount() const { return m_keys.Count(); }
    const TTextIndexNode& Root() const { return m_root; }

private:
    using TEntry = CTextIndexEntries::TEntry;
    using TSortedEntries = std::vector<const TEntry*>;

    // Reads the layers in runs on the thread pool; see AddDataBase.
    void AddDataBaseInRuns(CMapDataBase& database, std::unique_ptr<CMapDataBase> copy,
                           const std::vector<uint64_t>& weights, const std::vector<size_t>& runStarts);
    void BuildNode(TTextIndexNode& node, size_t depth, TSortedEntries::const_iterator first,
                   TSortedEntries::const_iterator last, CMemoryArena& arena);
    // Writes the tree; the subtrees of the tasks (m_tasks) are encoded on the thread pool
    // first and copied in their places.
    uint32_t WriteTree(COutputFile& file);
    // The end of a run of tasks.
    size_t TaskRunEnd(size_t run) const;
    // Sets the totals of the nodes above the tasks' subtrees.
    void AddTaskTotals(TTextIndexNode& root);
    // Measures the tree for positions of the width (4 or 5) unless it is measured for it.
    void MeasureTree(unsigned width);
    // Logs the progress message for every 10000 entries up to count not logged yet.
    void LogProgress(size_t& logged, size_t count);

    // A subtree left to a task of its own by Build: its node and the entries it is built
    // from, which share their first `depth` units.
    struct TSubtreeTask
    {
        TTextIndexNode* node;
        size_t depth;
        TSortedEntries::const_iterator first;
        TSortedEntries::const_iterator last;
    };

    CMemoryArena m_arena;
    TTextAbbreviator m_abbreviator;
    int m_mode;
    bool m_fullText;
    TTextIndexKeys m_keys;
    // What is added directly or read on one thread, keys numbered in m_keys.
    CTextIndexEntries m_entries;
    // The arenas of the runs read by AddDataBase, fewer than the runs: a run takes one no
    // other running task uses and shares it with the runs that used it before. Declared
    // before the runs, which keep their keys in them, so that the runs go first.
    std::unique_ptr<CTextIndexArenas> m_runArenas;
    // What AddDataBase read in runs, in layer order, renumbered and sorted.
    std::vector<std::unique_ptr<CTextIndexEntries>> m_runs;
    // The sets taken from a collector, which the joined run refers to.
    std::vector<std::unique_ptr<CTextIndexEntries>> m_collectedSets;
    TTextIndexNode m_root;
    // While building: subtrees of at most this many entries go to tasks of their own (0:
    // none do).
    size_t m_taskEntries = 0;
    std::vector<TSubtreeTask> m_tasks;
    // Where the runs of tasks given to the pool start, the first at 0.
    std::vector<size_t> m_taskRuns;
    TSortedEntries m_sorted;
    // The arenas of the runs of tasks' subtrees, shared as the runs' arenas are.
    std::unique_ptr<CTextIndexArenas> m_taskArenas;
    // Whether the tree is built from everything added, and the position width it is
    // measured for (0: not measured).
    bool m_built = false;
    unsigned m_measuredWidth = 0;
    // The closing of the file of a collector's spilled sets (AddCollected), waited for when
    // the builder goes.
    TBackgroundTask m_collectedFileClose;
};

// The entries of the text index taken from the objects of a map's layers while the map
// writer writes their records (section 1), so that the index needs no second pass over the
// written file. The objects, in the order of their records, are collected in slices on the
// thread pool, each thread into a set of its own (for all layers) whose positions are the
// objects' places in that order and whose keys remember the place they were first met at;
// the writer then gives the file position of every place it writes.
// CTextIndexBuilder::AddCollected numbers the keys in order of those places and joins the
// sets, so that the index comes out as if the map had been read back. A thread takes the
// slices of a layer in increasing order and the layers one after the other, so the place
// where a set first meets a key is the first place of the key in that set.
//
// Past a size (SetSpillBytes), a thread's set is written to an unnamed temporary file and
// emptied, so that the sets do not grow with the map while its layers are written; the
// builder reads the runs back and joins them with the rest (a text may then come in several
// runs of one thread, all numbering their keys in that thread's table).
//
// Each object's text is taken as the reader will see it: the record's attribute text
// through UTF-8, its coded run expanded from the entries of section 5 when that section is
// written; objects whose box the reader's search of a whole layer would pass over, a layer
// name used twice, or a text the reader would refuse leave the collector invalid, and the
// map is then read back after all.
class CTextIndexCollector
{
public:
    CTextIndexCollector(TTextAbbreviator abbreviator, int mode);
    ~CTextIndexCollector();
    CTextIndexCollector(const CTextIndexCollector&) = delete;
    CTextIndexCollector& operator=(const CTextIndexCollector&) = delete;

    // Before the layers are written: the map's extent as section 0 stores it, the string
    // table when section 5 is written (else null), whether the file's strings are UTF-8,
    // and the names of the layers of section 1 in order. Forgets what was collected before.
    void BeginMap(const TRect& extent, const CStringTable* codedTable, bool utf8, const std::vector<CString>& layerNames);
    // Starts the collection of layer `layerNumber`, whose tree holds `objectCount` places,
    // and returns the first of them. The places of the layers follow each other in the
    // order the layers are begun, which must be their numbers' order; several layers may be
    // begun before the first ends.
    size_t BeginLayer(size_t layerNumber, size_t objectCount);
    // Room for `objectCount` more places, for the layers about to be begun.
    void ReservePlaces(size_t objectCount) { m_positions.reserve(m_positions.size() + objectCount); }
    // The set of the calling thread (made on its first call).
    CTextIndexEntries& ThreadSet();
    // Adds the text of the record of the object at `place` (among the places of all layers
    // begun) of layer `layerNumber`, written to `file` (which gives the string table and
    // whether centres are stored), to the set of the calling thread (ThreadSet). Any
    // thread, in increasing places on each.
    void AddObject(CTextIndexEntries& set, const TObjectRecordInput& input, const COutputFile& file,
                   size_t layerNumber, uint64_t place);
    // The file position of the record at `place` (the writer's thread).
    void SetPosition(size_t place, uint64_t position);
    // Ends the first layer begun and not yet ended, once its records are written.
    void EndLayer() { m_layersSeen++; }
    // Marks what was collected as unusable.
    void Invalidate() { m_valid.store(false, std::memory_order_relaxed); }
    // Whether every layer of the map has been collected and nothing made it unusable.
    bool Valid() const;
    size_t LayerCount() const { return m_layersSeen; }
    // A thread's set that comes to hold `setBytes` or more (CTextIndexEntries::HeldBytes)
    // while the sets of all threads hold `totalBytes` or more is written to an unnamed
    // temporary file (in TMPDIR, gone however the run ends) and emptied, to be read back by
    // CTextIndexBuilder::AddCollected; SIZE_MAX keeps every set in memory. Where no file can
    // be made or written, the sets stay in memory. Set before the first layer is begun.
    void SetSpillBytes(size_t setBytes, size_t totalBytes)
    {
        m_spillBytes = setBytes;
        m_spillTotalBytes = totalBytes;
    }
    // The number of runs written to the file so far.
    size_t SpilledRuns() const;
    // Writes the set of the calling thread (ThreadSet) to the file and empties it when it
    // holds the bytes of SetSpillBytes (done by AddObject after each object).
    void SpillWhenFull(CTextIndexEntries& set)
    {
        if (set.HeldBytes() >= m_spillBytes && m_heldBytes.load(std::memory_order_relaxed) >= m_spillTotalBytes)
            Spill(set);
    }

private:
    friend class CTextIndexBuilder;

    // A run of a set in the file: its place and its bytes.
    struct TSpilledRun
    {
        int64_t offset;
        size_t size;
    };
    // The set of one thread and the runs of it written to the file, in order.
    struct TThreadTexts
    {
        std::thread::id thread;
        std::unique_ptr<CTextIndexEntries> set;
        std::vector<TSpilledRun> spilled;
    };
    // Writes the set to the file and empties it (see SetSpillBytes).
    void Spill(CTextIndexEntries& set);
    // Reads a run written by Spill into an empty set; false when it cannot.
    bool LoadRun(const TSpilledRun& run, CTextIndexEntries& set) const;
    // Closes the file; the runs are forgotten with it.
    void CloseFile();
    // As CloseFile, but hands the file (-1: none) to the caller to close.
    int TakeFile();

    TTextAbbreviator m_abbreviator;
    bool m_fullText;
    std::atomic<bool> m_valid{false};
    size_t m_expectedLayers = 0;
    size_t m_layersSeen = 0;
    size_t m_layersBegun = 0;
    TRect m_root;
    bool m_expand = false;
    // The coded entries' texts in code order (code c is entry c - 1).
    std::vector<CString> m_codedTexts;
    // The file position of every place of every layer (UINT64_MAX when not written).
    std::vector<uint64_t> m_positions;
    mutable std::mutex m_setsMutex;
    std::vector<TThreadTexts> m_sets;
    size_t m_spillBytes;
    size_t m_spillTotalBytes;
    // The bytes the sets hold (CTextIndexEntries::HeldBytes) together.
    std::atomic<size_t> m_heldBytes{0};
    // The spill file (-1 before the first run, and when none can be made or written: then
    // m_spillFailed), and the end of the runs written to it; both under m_setsMutex.
    int m_file = -1;
    bool m_spillFailed = false;
    int64_t m_fileEnd = 0;
};

// Indexes the objects of database, which must be the map file named fileName read back,
// and appends the index to the end of that file (positions of positionWidth bytes). Returns
// the position at which the index starts, the position of section 8. A failed write is
// logged at error level as "could not write text index" with code 9, which ends the
// program; errors reading the database are thrown.
int64_t AppendTextIndex(const MString& fileName, unsigned positionWidth, CMapDataBase& database,
                        TTextAbbreviator abbreviator, int mode);
// The same for a builder that holds the index's entries already.
int64_t AppendTextIndex(const MString& fileName, unsigned positionWidth, CTextIndexBuilder& builder);

} // namespace Galdrimon
