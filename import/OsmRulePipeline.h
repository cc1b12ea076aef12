// The import rules of OpenStreetMap nodes, ways and relations, run on the thread pool in
// batches.
//
// The reader queues every node, way and relation that is complete (its tags, its node
// references or, for a relation, its record with the members, its identifier and where its
// end tag was) instead of running the rules at once. When a
// batch is full, the reader starts its rules on the pool, each element on its own input,
// and goes on reading into the next batch; once more than a few batches run, it hands the
// oldest to a committing thread, which waits for its rules and commits its outputs in
// document order while the reader reads on (a batch whose rules may have to run again on
// the reader's thread is committed there, after everything handed over). Before anything
// whose result depends on the objects made so far (a node after queued ways, the end of the
// document), and before a message or failure of the reader's own, every batch is run and
// committed. So generated identifiers, interning in the string table, the arena, the
// raw-object list and the list of relation records see the same sequence as when the rules
// run one element at a time.
//
// The size of a way ("@size") is the box of those of its nodes read before it. No node is
// read while a batch holds ways, so the node store then holds exactly those nodes; the
// tasks read it (sorted and indexed beforehand, never changed while they run). While the
// store is not sorted, sorting it is a step of the reader that logs: an element that asks
// for its size then is run again on the reader's thread, in order, when it is committed.
// A multipolygon or boundary relation measures its member ways read before it, which are
// looked up among the raw objects, whose lists change as batches are committed: one whose
// rules ask for its size runs again on the reader's thread, in order, when it is committed.
// Other relations have no size.
//
// The first element of a batch whose rules failed stops the parse at the location of that
// element's end tag, with the failure's code, when the batch is committed.
#pragma once

#include "base/ThreadPool.h"
#include "base/XmlReader.h"
#include "geometry/Point.h"
#include "import/ImportRules.h"
#include "import/ObjectInput.h"
#include "import/OsmFileHandler.h"
#include "import/OsmObjectBuilds.h"
#include "import/OsmTagPreparer.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class COsmNodeStore;

// A node, way or relation whose rules are queued.
struct TQueuedOsmElement
{
    // The input of an element's rules on the pool: its tags and kind as the rules see them.
    class CInput : public ImportRules::CObjectInput
    {
    public:
        // The size of the element (see the top of this file).
        double Size() override;
        void Clear() override;

        // Where the size comes from: the node store, or nothing (asking for the size then
        // throws TNeedsReader, and the rules run again on the reader's thread).
        const COsmNodeStore* nodes = nullptr;
        const std::vector<int64_t>* refs = nullptr;
        // A multipolygon or boundary relation: its size is measured on the reader's thread.
        bool measuresMembers = false;

    private:
        bool m_sizeKnown = false;
        double m_size = 0;
    };
    // Thrown when the size is asked for on a task that cannot compute it.
    struct TNeedsReader
    {
    };

    // The element's tags, taken from the parse, in order: a run of its batch's copy of the
    // tags (COsmRulePipeline::Tags). The rules' task adds them to an input of its thread (so
    // that the storage of the attributes, a few hundred bytes each, is held once per thread
    // rather than once per queued element), and the commit again to one of the reader's
    // when the rules must run there.
    size_t tagStart = 0;
    size_t tagCount = 0;
    int32_t kind = 0;
    int64_t id = 0;
    std::vector<int64_t> refs;
    // A relation's record, its members and kind read, which the commit completes from the
    // outputs; null for nodes and ways.
    std::unique_ptr<CRelation> relation;
    TXmlErrorLocation location;
    ImportRules::TOutputList outputs;
    // Made beside the outputs, for the commit: the outputs' attribute texts as the strings
    // the string table looks up, with their hashes (one per output, none when the rules ran
    // again on the reader's thread), and, for a way, its node references as points.
    std::vector<TCodeListPieces> codeLists;
    std::vector<TPoint> refPoints;
    // Instead of the points, for a way of a batch started with packNodes: its nodes as the
    // record of a packed raw object holds them (COsmPackedRawObjects::PackNodes), so that
    // the commit, in order on one thread, only copies them.
    std::vector<uint8_t> packedNodes;
    // The rules must run again on the reader's thread.
    bool onReader = false;
    std::exception_ptr failure;
};

class COsmRulePipeline
{
public:
    // Elements of a batch, and of one task of the pool. Batches are kept small: several of
    // them, with their tags and outputs, are held at any time, and on to the end of the
    // resolution, which shows in peak memory (512 elements: about 3 MB over the one-thread
    // run on a 6 MB file; 256 took the 93 MB input's parse end about 1 MiB lower than 512,
    // in the same time).
    static constexpr size_t KBatchElements = 256;
    static constexpr size_t KTaskElements = 32;
    // Threads that work on a batch, the reader's included.
    static constexpr uint32_t KBatchThreads = 8;
    // Batches whose rules run while the reader fills the next one: the reader commits the
    // oldest only when one more is full, so a batch has the time of several to finish and
    // the reader seldom runs rules itself.
    static constexpr size_t KRunningBatches = 3;
    // Batches handed to the committing thread that may wait there before the reader waits
    // for it.
    static constexpr size_t KHandedOverBatches = 2;
    // The most node references, and points made from them, whose room an element keeps for
    // its next use. Each had kept the room of the longest way it had carried (ways have up
    // to 2,000 nodes): about 1.7 MB in the batches at the end of the 385 MB test input's
    // read, 1.0 MB with this limit.
    static constexpr size_t KKeptReferences = 64;
    // The most tag text (in UTF-16 code units) whose storage a batch keeps once emptied (a
    // batch of relations' tags, often many and long, can take far more than one of nodes
    // and ways).
    static constexpr size_t KReleasedTagText = size_t(1) << 17;

    // The element to fill next; Push counts it.
    TQueuedOsmElement& Next();
    // Makes the elements of a full batch beforehand (on a worker, so that the reader does
    // not take the first use of their memory), unless they are made already.
    void MakeElements();
    void Push();
    size_t Count() const { return m_count; }
    bool Full() const { return m_count >= KBatchElements; }
    bool HoldsWays() const { return m_holdsWays; }
    // Whether the rules of an element may have to run again on the reader's thread when the
    // batch is committed: a way's size asked for while the node store was not to be read
    // (Start without it), or a relation that measures its members.
    bool MayRunOnReader() const { return m_measuresMembers || (m_holdsWays && !m_sizesFromStore); }
    TQueuedOsmElement& Element(size_t i) { return *m_elements[i]; }
    // The tags of the batch's elements, one after the other: each element's are a run of
    // them, added as the element is queued and read only while its rules run or it is
    // committed. One text for the batch rather than one per element, each kept for the
    // element's next use, holds the tags of the batch's elements only (the elements' own
    // had grown, each, to the longest tags it had carried: about 2.8 MB of the 93 MB input's
    // batches at the end of the parse).
    TOsmTagCopy& Tags() { return m_tags; }

    COsmRulePipeline() = default;
    // Waits for the rules started.
    ~COsmRulePipeline();
    COsmRulePipeline(const COsmRulePipeline&) = delete;
    COsmRulePipeline& operator=(const COsmRulePipeline&) = delete;

    // Starts the rules of every queued element on the shared pool and returns at once.
    // nodes, when not null, is the sorted node store from which sizes are computed; it must
    // not change until Wait returns. packNodes: the ways' raw objects will be packed at
    // their commit (each element then has packedNodes rather than refPoints). Nothing may
    // be queued meanwhile.
    void Start(ImportRules::CRuleArrayForFile& rules, const COsmNodeStore* nodes, bool packNodes = false);
    // Waits until the rules started have run (each element keeps its own outcome).
    void Wait();
    bool Started() const { return m_job != nullptr; }
    // Empties the batch, keeping the elements' storage.
    void Clear();

private:
    std::vector<std::unique_ptr<TQueuedOsmElement>> m_elements;
    TOsmTagCopy m_tags;

public:
    // The raw objects planned when the batch was committed, built from its elements' node
    // references as points: Start waits for them before the elements are used again.
    COsmObjectBuilds builds;

private:
    size_t m_count = 0;
    bool m_holdsWays = false;
    bool m_measuresMembers = false;
    bool m_sizesFromStore = false;
    std::shared_ptr<CThreadPool::TJob> m_job;
};

} // namespace Galdrimon
