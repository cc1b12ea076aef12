#include "import/OsmRulePipeline.h"

#include "base/ThreadPool.h"
#include "import/OsmFileHandler.h"
#include "import/OsmNodeStore.h"
#include "import/OsmPackedRawObjects.h"
#include "import/OsmRawObjects.h"
#include "import/OsmVocabulary.h"

#include "platform/Allocator.h"

#include <algorithm>
#include <climits>
#include <system_error>
#include <thread>
#include <utility>

namespace Galdrimon
{

double TQueuedOsmElement::CInput::Size()
{
    if (!m_sizeKnown)
    {
        if (measuresMembers)
            throw TNeedsReader();
        if (!refs || refs->size() < 2)
            m_size = 0;
        else if (!nodes)
            throw TNeedsReader();
        else
        {
            TRect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
            for (int64_t id : *refs)
                if (const std::optional<TPoint> node = nodes->Find(id))
                    box.Combine(*node);
            m_size = BoxSize(box);
        }
        m_sizeKnown = true;
    }
    return m_size;
}

void TQueuedOsmElement::CInput::Clear()
{
    ImportRules::CObjectInput::Clear();
    m_sizeKnown = false;
    m_size = 0;
}

namespace
{

// What the commit of an element needs that does not depend on the order of commits.
void PrepareCommit(TQueuedOsmElement& element, bool packNodes)
{
    // The texts are split and hashed here, on the pool: the commit, in order on the
    // reader's thread, only looks them up (splitting and hashing had been about a third of
    // its work).
    element.codeLists.resize(element.outputs.size());
    for (size_t i = 0; i < element.outputs.size(); i++)
    {
        const std::shared_ptr<const CString>& text = element.outputs[i]->stringAttributes;
        if (text)
            element.codeLists[i].Split(text->ToUtf8());
        else
            element.codeLists[i].Clear();
    }
    // (The builds of the element's last use are done: Start waits for them.)
    if (element.refPoints.capacity() > std::max(COsmRulePipeline::KKeptReferences, element.refs.size()))
        element.refPoints = std::vector<TPoint>();
    element.refPoints.clear();
    const size_t keptBytes = std::max(COsmRulePipeline::KKeptReferences, element.refs.size()) * sizeof(TPoint);
    if (element.packedNodes.capacity() > keptBytes)
        element.packedNodes = std::vector<uint8_t>();
    element.packedNodes.clear();
    // Packing the nodes took about a fifth of the commit's time on a large input.
    if (packNodes && element.refs.size() > 1)
        COsmPackedRawObjects::PackNodes(element.refs, element.packedNodes);
    else if (element.refs.size() > 1)
    {
        element.refPoints.reserve(element.refs.size());
        for (int64_t ref : element.refs)
            element.refPoints.push_back(OsmIdToPoint(ref));
    }
}

} // namespace

TQueuedOsmElement& COsmRulePipeline::Next()
{
    if (m_count == m_elements.size())
        m_elements.push_back(std::make_unique<TQueuedOsmElement>());
    return *m_elements[m_count];
}

void COsmRulePipeline::MakeElements()
{
    m_elements.reserve(KBatchElements);
    while (m_elements.size() < KBatchElements)
        m_elements.push_back(std::make_unique<TQueuedOsmElement>());
}

void COsmRulePipeline::Push()
{
    // Only the size of an element with several references reads the node store on the pool
    // (a relation has no references of its own; one that measures its members does so on
    // the reader's thread).
    const TQueuedOsmElement& element = *m_elements[m_count];
    if (element.kind != 0 && element.refs.size() > 1)
        m_holdsWays = true;
    if (element.relation &&
        (element.relation->kind == KOsmRelationMultipolygon || element.relation->kind == KOsmRelationBoundary))
        m_measuresMembers = true;
    m_count++;
}

COsmRulePipeline::~COsmRulePipeline() { Wait(); }

void COsmRulePipeline::Wait()
{
    if (m_job)
    {
        // The tasks keep every failure to themselves: waiting does not throw.
        CThreadPool::Shared().Wait(*m_job);
        m_job.reset();
    }
}

void COsmRulePipeline::Start(ImportRules::CRuleArrayForFile& rules, const COsmNodeStore* nodes, bool packNodes)
{
    builds.Wait();
    m_sizesFromStore = nodes != nullptr;
    const size_t tasks = (m_count + KTaskElements - 1) / KTaskElements;
    m_job = CThreadPool::Shared().Start(tasks, [this, &rules, nodes, packNodes](size_t task) {
        // The elements' inputs: one per thread, its attributes' storage used again from
        // element to element (each element carries only its tags' text).
        thread_local TQueuedOsmElement::CInput input;
        const size_t end = std::min(m_count, (task + 1) * KTaskElements);
        for (size_t i = task * KTaskElements; i < end; i++)
        {
            TQueuedOsmElement& element = *m_elements[i];
            try
            {
                input.Clear();
                input.SetKind(element.kind);
                input.nodes = nodes;
                input.refs = &element.refs;
                input.measuresMembers = element.relation && (element.relation->kind == KOsmRelationMultipolygon ||
                                                              element.relation->kind == KOsmRelationBoundary);
                m_tags.AddTo(input, element.tagStart, element.tagCount);
                ImportRules::RunRules(input, rules, element.outputs, element.kind);
                PrepareCommit(element, packNodes);
            }
            catch (const TQueuedOsmElement::TNeedsReader&)
            {
                element.onReader = true;
                element.outputs.clear();
                element.codeLists.clear();
                element.packedNodes.clear();
            }
            catch (...)
            {
                element.failure = std::current_exception();
                element.packedNodes.clear();
            }
        }
    }, KBatchThreads);
}

void COsmRulePipeline::Clear()
{
    for (size_t i = 0; i < m_count; i++)
    {
        // The outputs and their texts were made on the pool's threads and are freed there,
        // when the rules of the element's next use replace them; the reader only forgets
        // what must not be taken for the next element's. The points stay for the builds of
        // the objects planned from them (the next use of the element makes its own).
        TQueuedOsmElement& element = *m_elements[i];
        element.onReader = false;
        element.failure = nullptr;
        element.relation.reset();
        // The references go round between the elements and the reader (QueueRules): room
        // for a long way is not kept for the short ones that mostly follow.
        if (element.refs.capacity() > KKeptReferences)
            element.refs = std::vector<int64_t>();
    }
    m_count = 0;
    m_holdsWays = false;
    m_measuresMembers = false;
    m_sizesFromStore = false;
    if (m_tags.text.capacity() > KReleasedTagText)
        m_tags = TOsmTagCopy();
    else
        m_tags.Clear();
}

// The reader's side: queueing, and committing in document order.

bool COsmFileHandler::QueueRules(int32_t kind, std::unique_ptr<CRelation>* relation)
{
    if (!m_pipelineChecked)
    {
        m_pipelineChecked = true;
        if (CThreadPool::Shared().Size() > 1 && ImportRules::CanRunConcurrently(*m_rules))
        {
            // The next batch is made once this one is half full (see below): a small input
            // never needs it.
            m_pipeline = std::make_unique<COsmRulePipeline>();
            m_batches = 1;
        }
    }
    if (!m_pipeline)
        return false;
    // An element nested in another (which the reader tolerates for nodes) sees the state
    // of the enclosing one: it runs at once, after everything queued before it.
    if (m_inRelation || (kind == 0 && m_inWay) || (kind == 1 && m_inNode))
    {
        FlushRules();
        return false;
    }
    // Tags given to the reader's input (none while the rules may be queued; see StartTag and
    // TakePreparedElement): the rules run here, after everything queued before.
    if (!m_input.Attributes().empty())
    {
        FlushRules();
        return false;
    }
    TQueuedOsmElement& element = m_pipeline->Next();
    // The tags copied from the parse go to the batch's copy, where the element's task finds
    // them; the reader's copy keeps its storage for the next element.
    TOsmTagCopy& tags = m_pipeline->Tags();
    if (m_batchTagStart != KNoBatchTags)
    {
        // Copied there when the element started (TakePreparedElement).
        element.tagStart = m_batchTagStart;
        element.tagCount = tags.tags.size() - m_batchTagStart;
        m_batchTagStart = KNoBatchTags;
    }
    else
    {
        element.tagStart = tags.tags.size();
        element.tagCount = m_tagCopy.tags.size();
        tags.Append(m_tagCopy);
        m_tagCopy.Clear();
    }
    element.kind = kind;
    element.id = m_currentId;
    // The references move too: the element is complete, and the next one starts afresh.
    element.refs.swap(m_refs);
    m_refs.clear();
    if (relation)
        element.relation = std::move(*relation);
    element.location = TXmlErrorLocation();
    if (m_locator)
        element.location = {m_locator->ColumnNumber(), m_locator->LineNumber(), m_locator->ByteIndex()};
    m_pipeline->Push();
    if (m_pipeline->Full())
        AdvanceRules();
    else if (m_pipeline->Count() == COsmRulePipeline::KBatchElements / 2)
        MakeSpareRules();
    return true;
}

void COsmFileHandler::StartRules(COsmRulePipeline& batch)
{
    // Sizes come from the node store when asking for them cannot change it.
    const COsmNodeStore* nodes = nullptr;
    if (batch.HoldsWays() && m_nodes && m_nodes->IsSorted())
    {
        // The workers search the store in memory (a way after the relations).
        m_nodes->Load();
        m_nodes->Sort();
        nodes = m_nodes.get();
        // The ways only read the store: its file for the relations is written meanwhile.
        if (!m_preparedForRelations)
            m_nodes->SpillAhead();
    }
    batch.Start(*m_rules, nodes, m_packingRawWays.load(std::memory_order_relaxed));
}

void COsmFileHandler::AdvanceRules()
{
    // The full batch starts; the oldest running one is committed once more than a few run,
    // so that each has the time of several batches to finish before it is needed.
    StartRules(*m_pipeline);
    m_runningRules.push_back(std::move(m_pipeline));
    if (m_runningRules.size() > COsmRulePipeline::KRunningBatches)
    {
        if (m_runningRules.front()->MayRunOnReader())
        {
            // Its rules may have to run again here, in order, with the state of the handler
            // at that point: what was handed over is committed first.
            DrainCommitter();
            CommitOldestRules();
        }
        else
            HandOverOldestRules();
    }
    if (m_spareRules.empty() && m_committer.joinable())
    {
        // The batches committed meanwhile, taken back for reuse.
        std::lock_guard lock(m_commitMutex);
        for (std::unique_ptr<COsmRulePipeline>& batch : m_committedRules)
            m_spareRules.push_back(std::move(batch));
        m_committedRules.clear();
    }
    if (!m_spareRules.empty())
    {
        m_pipeline = std::move(m_spareRules.back());
        m_spareRules.pop_back();
    }
    else if (m_madeRules)
    {
        CThreadPool::Shared().Wait(*m_makingRules);
        m_makingRules.reset();
        m_pipeline = std::move(m_madeRules);
    }
    else
    {
        m_pipeline = std::make_unique<COsmRulePipeline>();
        m_batches++;
    }
    MakeSpareRules();
}

void COsmFileHandler::MakeSpareRules()
{
    // Batches are used again once committed: only the first few are ever made. Each is made
    // on a worker while the one before it is filled.
    if (!m_spareRules.empty() || m_madeRules ||
        m_batches >= COsmRulePipeline::KRunningBatches + COsmRulePipeline::KHandedOverBatches + 2)
        return;
    CatchResult([&] {
        auto batch = std::make_unique<COsmRulePipeline>();
        COsmRulePipeline* made = batch.get();
        m_makingRules = CThreadPool::Shared().StartInBackground([made] { made->MakeElements(); });
        m_madeRules = std::move(batch);
        m_batches++;
    });
}

void COsmFileHandler::ReleaseInBackground(TBackgroundTask& task)
{
    // Freed on the reading thread, the batches' memory (most of it allocated by the workers
    // that ran the rules, each from its own heap) took the 93 MB input about 6 ms, against
    // under 1 on one processor.
    WaitForCommitter();
    WaitForSpareRules();
    struct TReleased
    {
        std::unique_ptr<COsmRulePipeline> pipeline;
        std::deque<std::unique_ptr<COsmRulePipeline>> running;
        std::vector<std::unique_ptr<COsmRulePipeline>> spare;
        std::unique_ptr<COsmRulePipeline> made;
        std::vector<std::unique_ptr<CRelation>> relations;
        std::unique_ptr<COsmPackedMembers> packedMembers;
    };
    auto released = std::make_shared<TReleased>();
    released->pipeline = std::move(m_pipeline);
    released->running = std::move(m_runningRules);
    released->spare = std::move(m_spareRules);
    released->made = std::move(m_madeRules);
    released->relations = std::move(m_relations);
    released->packedMembers = std::move(m_packedMembers);
    m_packedMembers = std::make_unique<COsmPackedMembers>();
    m_runningRules.clear();
    m_spareRules.clear();
    m_relations.clear();
    task.Start([released]() mutable { released.reset(); });
}

void COsmFileHandler::FreeRuleBatches()
{
    WaitForCommitter();
    WaitForSpareRules();
    m_pipeline.reset();
    m_runningRules.clear();
    m_spareRules.clear();
    m_madeRules.reset();
}

void COsmFileHandler::WaitForSpareRules() noexcept
{
    if (m_makingRules)
        CatchResult([&] { CThreadPool::Shared().Wait(*m_makingRules); });
    m_makingRules.reset();
}

void COsmFileHandler::CommitOldestRules()
{
    CommitRules(*m_runningRules.front());
    m_spareRules.push_back(std::move(m_runningRules.front()));
    m_runningRules.pop_front();
}

void COsmFileHandler::HandOverOldestRules()
{
    // Started first: should that fail (no thread to be had), the batch is committed here, in
    // order, as without the thread.
    if (!m_committer.joinable())
    {
        try
        {
            m_committer = std::thread([this] { CommitterLoop(); });
        }
        catch (const std::system_error&)
        {
            CommitOldestRules();
            return;
        }
    }
    std::unique_ptr<COsmRulePipeline> batch = std::move(m_runningRules.front());
    m_runningRules.pop_front();
    std::exception_ptr failure;
    {
        std::unique_lock lock(m_commitMutex);
        // Room for every batch there is, so that the committing thread never allocates to give
        // one back (an allocation failure there could not be reported).
        m_committedRules.reserve(m_batches);
        // The committing thread is behind: the reader waits rather than hold more batches.
        m_commitDone.wait(lock, [&] { return m_commitQueue.size() < COsmRulePipeline::KHandedOverBatches; });
        const bool holdsWays = batch->HoldsWays();
        m_commitQueue.push_back(std::move(batch));
        // Counted once queued, under the lock the committing thread takes before it counts down.
        if (holdsWays)
            m_handedWayBatches++;
        failure = m_commitFailure;
    }
    m_commitWork.notify_one();
    // A failure there stops the read as soon as the reader learns of it.
    if (failure)
        DrainCommitter();
}

void COsmFileHandler::CommitterLoop()
{
    Platform::StartThreadHeap();
    std::unique_lock lock(m_commitMutex);
    for (;;)
    {
        m_commitWork.wait(lock, [&] { return m_commitStop || !m_commitQueue.empty(); });
        if (m_commitQueue.empty())
            return;
        COsmRulePipeline& batch = *m_commitQueue.front();
        const bool failed = m_commitFailure != nullptr;
        lock.unlock();
        const bool holdsWays = batch.HoldsWays();
        std::exception_ptr failure;
        try
        {
            // After a failure the elements that follow are never committed.
            if (failed)
            {
                batch.Wait();
                batch.Clear();
            }
            else
                CommitBatch(batch);
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        // The rules of the batch have run: they no longer read the node store.
        if (holdsWays)
            m_handedWayBatches--;
        lock.lock();
        if (failure && !m_commitFailure)
            m_commitFailure = failure;
        m_committedRules.push_back(std::move(m_commitQueue.front()));
        m_commitQueue.pop_front();
        m_commitDone.notify_all();
    }
}

void COsmFileHandler::DrainCommitter()
{
    if (!m_committer.joinable())
        return;
    std::exception_ptr failure;
    {
        std::unique_lock lock(m_commitMutex);
        m_commitDone.wait(lock, [&] { return m_commitQueue.empty(); });
        for (std::unique_ptr<COsmRulePipeline>& batch : m_committedRules)
            m_spareRules.push_back(std::move(batch));
        m_committedRules.clear();
        failure = std::exchange(m_commitFailure, nullptr);
    }
    if (failure)
    {
        DropRules();
        std::rethrow_exception(failure);
    }
}

void COsmFileHandler::WaitForCommitter() noexcept
{
    if (!m_committer.joinable())
        return;
    std::unique_lock lock(m_commitMutex);
    m_commitDone.wait(lock, [&] { return m_commitQueue.empty(); });
    for (std::unique_ptr<COsmRulePipeline>& batch : m_committedRules)
        m_spareRules.push_back(std::move(batch));
    m_committedRules.clear();
}

void COsmFileHandler::FlushRules()
{
    if (!m_pipeline)
    {
        // A read that failed while rules were made: no batch may still be committed on the
        // other thread when the objects are destroyed.
        WaitForCommitter();
        return;
    }
    DrainCommitter();
    ReclaimBatchTags();
    while (!m_runningRules.empty())
        CommitOldestRules();
    if (m_pipeline->Count())
    {
        StartRules(*m_pipeline);
        CommitRules(*m_pipeline);
    }
}

bool COsmFileHandler::RulesHoldWays() const
{
    if (!m_pipeline)
        return false;
    if (m_pipeline->HoldsWays() || m_handedWayBatches > 0)
        return true;
    for (const std::unique_ptr<COsmRulePipeline>& batch : m_runningRules)
        if (batch->HoldsWays())
            return true;
    return false;
}

void COsmFileHandler::DropRules()
{
    DiscardBatchTags();
    for (const std::unique_ptr<COsmRulePipeline>& batch : m_runningRules)
    {
        batch->Wait();
        batch->Clear();
    }
    if (m_pipeline)
    {
        m_pipeline->Wait();
        m_pipeline->Clear();
    }
}

void COsmFileHandler::CommitRules(COsmRulePipeline& batch)
{
    try
    {
        CommitBatch(batch);
    }
    catch (const TXmlEventFailure&)
    {
        // The parse stops at the failed element: nothing queued after it is committed.
        DropRules();
        throw;
    }
}

void COsmFileHandler::CommitBatch(COsmRulePipeline& batch)
{
    batch.Wait();
    if (batch.Count() == 0)
        return;
    // The objects are planned in order here and built on the pool afterwards.
    const bool onCommitter = std::this_thread::get_id() == m_committer.get_id();
    std::vector<TPoint>& points = onCommitter ? m_committerPoints : m_refPoints;
    m_builds = &batch.builds;
    for (size_t i = 0; i < batch.Count(); i++)
    {
        TQueuedOsmElement& element = batch.Element(i);
        if (element.onReader)
        {
            // (Never on the committing thread: such a batch is committed here.)
            element.codeLists.clear();
            element.refPoints.clear();
            element.packedNodes.clear();
            if (element.refs.size() > 1)
                for (int64_t ref : element.refs)
                    element.refPoints.push_back(OsmIdToPoint(ref));
            try
            {
                m_commitInput.Clear();
                m_commitInput.SetKind(element.kind);
                m_commitInput.SetRefs(&element.refs);
                batch.Tags().AddTo(m_commitInput, element.tagStart, element.tagCount);
                if (element.relation)
                    RunRelationRules(m_commitInput, *element.relation, element.outputs);
                else
                    ImportRules::RunRules(m_commitInput, *m_rules, element.outputs, element.kind);
            }
            catch (...)
            {
                element.failure = std::current_exception();
            }
            m_commitInput.SetRefs(nullptr);
        }
        if (element.failure)
        {
            uint32_t code;
            try
            {
                std::rethrow_exception(element.failure);
            }
            catch (...)
            {
                code = CurrentExceptionCode();
            }
            const TXmlErrorLocation location = element.location;
            m_builds = nullptr;
            batch.Clear();
            throw TXmlEventFailure(code, location);
        }
        if (element.kind == 0)
        {
            if (!element.outputs.empty())
                CommitObjects(element.id, element.refs, element.outputs, points, &element);
        }
        else if (element.kind == 1)
            CommitWay(element.id, element.refs, element.outputs, points, &element);
        else
            CommitRelation(std::move(element.relation), element.outputs, &element);
    }
    m_builds = nullptr;
    batch.builds.Start();
    batch.Clear();
}

} // namespace Galdrimon
