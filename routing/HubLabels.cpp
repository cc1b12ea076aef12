/*
 * Computes a forward and a backward label for each node, lists of hubs with their costs in hub
 * order, so that the cost between two nodes comes from one merge of two lists. CreateHubLabels
 * numbers the nodes, lets workers fill the labels through THubLabelSearch, then runs a second
 * round that drops entries beaten by a cheaper route over another hub. Workers write to separate
 * ranges of vectors sized beforehand and count finished nodes in an atomic, which a progress
 * thread reads. The numbering has to come first, because node indexes address both the search
 * records and the labels.
 */
#include "routing/HubLabels.h"

#include "base/Logger.h"
#include "routing/TECHBuilder.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace Galdrimon
{

namespace
{

constexpr uint32_t KNoCost = 0xFFFFFFFF;

} // namespace

// A Dijkstra search from start, over out_arcs when forward and in_arcs when backward, that adds an
// entry for each settled node that is not stalled. Records stay in place between calls and count
// only when their stamp equals the current generation, so a new search needs no clearing. One
// object can therefore serve only one search at a time.
THubLabel THubLabelSearch::CreateHubLabel(const TTECHNode& start, bool forward)
{
    THubLabel label;
    if (++m_generation == 0)
    {
        // After 2^32 searches every stamp is reset once.
        for (TRecord& record : m_records)
            record.stamp = 0;
        // Generation 0 is left to the reset records, so none of them looks reached.
        m_generation = 1;
    }
    const uint32_t generation = m_generation;
    m_heap.clear();
    m_order = 0;
    auto push = [&](uint32_t node, uint32_t cost) {
        // The cost fills the upper 32 bits and a running number the lower ones, so the heap orders
        // by cost first and equal costs leave in the order they were queued.
        m_heap.push_back({uint64_t(cost) << 32 | m_order++, node});
        std::push_heap(m_heap.begin(), m_heap.end(), std::greater<>());
    };
    m_records[start.index] = {0, 0, 0, generation, false};
    push(start.index, 0);
    while (!m_heap.empty())
    {
        std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<>());
        const TQueued top = m_heap.back();
        m_heap.pop_back();
        TRecord& record = m_records[top.node];
        // A stale queue entry: the node was queued again at a lower cost.
        if (record.settled || uint32_t(top.key >> 32) != record.cost)
            continue;
        record.settled = true;
        const TTECHNode& node = *m_nodes[top.node];
        const uint32_t cost = record.cost;
        const uint32_t time = record.time;
        const uint32_t length = record.length;

        // Stall on demand: when a node reached in this search leads here more cheaply over an
        // arc from above, no cheapest upward path runs through this node.
        bool stalled = false;
        for (const TTECHArc* arc : forward ? node.in_arcs : node.out_arcs)
        {
            const TTECHNode* other = forward ? arc->from : arc->to;
            const TRecord& r = m_records[other->index];
            // Unsettled records count too, since their cost already belongs to a real path. A node
            // at cost 10 is stalled by a neighbour at 4 with an arc of 5, but not by one with an
            // arc of 6. The sum is 64-bit so that it cannot wrap.
            if (r.stamp == generation && uint64_t(r.cost) + arc->cost < cost)
            {
                stalled = true;
                break;
            }
        }
        // A stalled node stays settled but gives no entry and passes nothing on. The start has
        // cost 0 and cannot stall, so each label contains its own node.
        if (stalled)
            continue;
        label.push_back({top.node, cost, time, length});

        for (const TTECHArc* arc : forward ? node.out_arcs : node.in_arcs)
        {
            const TTECHNode* other = forward ? arc->to : arc->from;
            TRecord& r = m_records[other->index];
            if (r.stamp == generation && r.settled)
                continue;
            const uint64_t c = uint64_t(cost) + arc->cost;
            // Keeps real costs below the value that stands for no connection, and makes the
            // narrowing to 32 bits below lossless.
            if (c >= KNoCost)
                continue;
            if (r.stamp == generation && c >= r.cost)
                continue;
            // The older queue entry stays in the heap; its key no longer matches the cost stored
            // here, which is how it is recognised and skipped.
            r = {uint32_t(c), time + uint32_t(arc->time), length + uint32_t(arc->length), generation, false};
            push(other->index, uint32_t(c));
        }
    }
    // Entries were added in order of cost, while the merges walk both labels by ascending hub. A
    // node settles once, so no hub appears twice.
    std::sort(label.begin(), label.end(),
              [](const THubLabelEntry& a, const THubLabelEntry& b) { return a.hub < b.hub; });
    return label;
}

std::pair<THubLabel, THubLabel> CreateHubLabelPair(THubLabelSearch& search, const TTECHNode& node)
{
    THubLabel forward = search.CreateHubLabel(node, true);
    THubLabel backward = search.CreateHubLabel(node, false);
    return {std::move(forward), std::move(backward)};
}

void CreateHubLabelsForRange(std::vector<std::pair<THubLabel, THubLabel>>& labels, size_t first, size_t end,
                             const std::vector<TTECHNode*>& nodes, std::atomic<uint64_t>& counter)
{
    // Each worker has its own search, because the records and the heap are changed throughout.
    THubLabelSearch search(nodes);
    for (size_t i = first; i < end; i++)
    {
        labels[i] = CreateHubLabelPair(search, *nodes[i]);
        // Relaxed order is enough: the counter only drives progress, and the labels are handed
        // over by joining the threads.
        counter.fetch_add(1, std::memory_order_relaxed);
    }
}

// Keeps an entry unless the merge with the hub's opposite label finds a strictly lower cost. An
// entry for hub 7 at cost 12 goes when another common hub gives 10. The hub's own label holds the
// hub at cost 0, so the merge gives at most the entry's cost, and equality must keep the entry.
std::pair<THubLabel, THubLabel> PruneHubLabels(const std::vector<std::pair<THubLabel, THubLabel>>& labels,
                                               size_t node)
{
    std::pair<THubLabel, THubLabel> result;
    const THubLabel& forward = labels[node].first;
    const THubLabel& backward = labels[node].second;
    for (const THubLabelEntry& entry : forward)
        if (!(HubLabelCost(forward, labels[entry.hub].second) < entry.cost))
            result.first.push_back(entry);
    for (const THubLabelEntry& entry : backward)
        if (!(HubLabelCost(labels[entry.hub].first, backward) < entry.cost))
            result.second.push_back(entry);
    return result;
}

void PruneHubLabelsForRange(const std::vector<std::pair<THubLabel, THubLabel>>& labels,
                            std::vector<std::pair<THubLabel, THubLabel>>& pruned, size_t first, size_t end,
                            std::atomic<uint64_t>& counter)
{
    for (size_t i = first; i < end; i++)
    {
        pruned[i] = PruneHubLabels(labels, i);
        counter.fetch_add(1, std::memory_order_relaxed);
    }
}

// Walks both labels in step and takes the lowest sum over common hubs: costs {2: 5, 7: 3} and {7:
// 4, 9: 1} give 7. Without a common hub the result is KNoCost, and the 64-bit sums keep large
// costs from wrapping to small ones.
uint32_t HubLabelCost(const THubLabel& forward, const THubLabel& backward)
{
    uint64_t best = KNoCost;
    size_t i = 0, j = 0;
    while (i < forward.size() && j < backward.size())
    {
        if (forward[i].hub < backward[j].hub)
            i++;
        else if (forward[i].hub > backward[j].hub)
            j++;
        else
        {
            best = std::min(best, uint64_t(forward[i].cost) + backward[j].cost);
            i++;
            j++;
        }
    }
    return uint32_t(best);
}

// The same walk as HubLabelCost, but it also keeps the hub, time and length of the best sum. On a
// tie the lowest hub wins. Without a common hub the hub field is 0, which is also a valid index,
// so callers must test the cost.
THubLabelEntry MergeHubLabels(const THubLabel& forward, const THubLabel& backward)
{
    THubLabelEntry best{0, KNoCost, KNoCost, KNoCost};
    uint64_t bestCost = KNoCost;
    size_t i = 0, j = 0;
    while (i < forward.size() && j < backward.size())
    {
        if (forward[i].hub < backward[j].hub)
            i++;
        else if (forward[i].hub > backward[j].hub)
            j++;
        else
        {
            const uint64_t sum = uint64_t(forward[i].cost) + backward[j].cost;
            if (sum < bestCost)
            {
                bestCost = sum;
                best = {forward[i].hub, uint32_t(sum), forward[i].time + backward[j].time,
                        forward[i].length + backward[j].length};
            }
            i++;
            j++;
        }
    }
    return best;
}

void ReportProgress(const std::string& text, const std::string& unit, uint64_t total,
                    const std::atomic<uint64_t>& counter, const std::atomic<bool>* stop)
{
    // Sleeps in short steps so that a phase that ends early is not held up, but reports
    // once a second.
    auto wait = [&]() {
        for (int step = 0; step < 1000; step++)
        {
            if (counter.load() >= total || (stop && stop->load()))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // Waiting before the first report means that a phase finished within about a second logs only
    // its closing line.
    wait();
    while (counter.load() < total)
    {
        if (stop && stop->load())
            return;
        Logger.Info("%s for %ld %ss", text.c_str(), long(counter.load()), unit.c_str());
        wait();
    }
    if (stop && stop->load())
        return;
    Logger.Info("%s for all %ld %ss", text.c_str(), long(total), unit.c_str());
}

// Splits n nodes into equal ranges, the last taking the remainder: 10003 nodes on 4 threads give
// three ranges of 2500 and one of 2503. Below 1000 nodes per thread a single range covers
// everything, so 3000 nodes on 4 threads run on one worker. The ranges cover each node exactly
// once.
std::vector<std::pair<size_t, size_t>> CTECHBuilder::WorkerRanges(size_t n, size_t threads)
{
    size_t t = threads < 2 ? 1 : threads;
    size_t b = n / t;
    if (b < 1000)
    {
        b = n;
        t = 1;
    }
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t k = 0; k < t; k++)
        ranges.emplace_back(k * b, k + 1 == t ? n : (k + 1) * b);
    return ranges;
}

std::thread CTECHBuilder::StartThread(std::function<void()> work)
{
    return std::thread(std::move(work));
}

// Runs one thread per range plus one for progress, and returns when all have ended. The threads
// hold references to locals of this method, so they must be joined on every way out. The work must
// count each node once, or the progress thread would wait for a total that never comes.
void CTECHBuilder::RunWorkers(const char* text, const std::vector<std::pair<size_t, size_t>>& ranges,
                              const std::function<void(size_t, size_t, std::atomic<uint64_t>&)>& work)
{
    std::atomic<uint64_t> counter{0};
    std::atomic<bool> stop{false};
    const uint64_t total = m_nodes.size();
    std::vector<std::thread> threads;
    auto joinAll = [&]() {
        for (std::thread& thread : threads)
            if (thread.joinable())
                thread.join();
    };
    try
    {
        threads.push_back(
            StartThread([text, total, &counter, &stop]() { ReportProgress(text, "node", total, counter, &stop); }));
        // The bounds are copied into each thread's function, since the loop variables are gone
        // before the thread may read them.
        for (const auto& [first, end] : ranges)
            threads.push_back(
                StartThread([&work, &counter, first = first, end = end]() { work(first, end, counter); }));
    }
    catch (...)
    {
        // If a thread could not be started, its nodes are never counted; without the stop flag the
        // progress thread would not end and the join would hang.
        stop = true;
        joinAll();
        throw;
    }
    joinAll();
}

void CTECHBuilder::CreateHubLabels()
{
    const size_t n = m_nodes.size();
    for (size_t i = 0; i < n; i++)
        m_nodes[i]->index = uint32_t(i);
    // Sized before the workers start, so each can assign its own elements without a lock.
    m_hubLabels.assign(n, {});
    m_labelPositions.assign(n, 1);
    // The hardware count may be reported as 0, which WorkerRanges treats as one thread.
    const size_t hardware = m_threadCount ? m_threadCount : std::thread::hardware_concurrency();
    const std::vector<std::pair<size_t, size_t>> ranges = WorkerRanges(n, hardware);
    auto start = std::chrono::steady_clock::now();
    // Each call restarts the clock, so a phase's time does not include the one before.
    auto seconds = [&start]() {
        const auto now = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(now - start).count();
        start = now;
        return s;
    };
    RunWorkers("created hub labels", ranges, [this](size_t first, size_t end, std::atomic<uint64_t>& counter) {
        CreateHubLabelsForRange(m_hubLabels, first, end, m_nodes, counter);
    });
    // Every removal is decided on the labels as made, which no worker changes, and the
    // pruned labels replace them once all workers are done.
    m_phaseSeconds.emplace_back("labels", seconds());
    std::vector<std::pair<THubLabel, THubLabel>> pruned(n);
    RunWorkers("pruned hub labels", ranges,
               [this, &pruned](size_t first, size_t end, std::atomic<uint64_t>& counter) {
                   PruneHubLabelsForRange(m_hubLabels, pruned, first, end, counter);
               });
    m_hubLabels = std::move(pruned);
    m_phaseSeconds.emplace_back("pruning", seconds());
}

} // namespace Galdrimon
