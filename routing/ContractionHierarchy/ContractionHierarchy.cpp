#include "routing/ContractionHierarchy/ContractionHierarchy.h"

#include "routing/ContractionHierarchy/MedianCuts.h"
#include "routing/ContractionHierarchy/ShortSearchQueue.h"

#include "platform/ZeroedMemory.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <new>
#include <queue>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Galdrimon::ContractionHierarchy
{

namespace
{

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kUnreached = std::numeric_limits<uint64_t>::max();
// Settled nodes of the witness searches that estimate a node's priority.
constexpr uint32_t kEstimatePops = 10;
// Every priority is worked out again each time the nodes left fall by 1 / kRefreshShare of
// them. By half: on a street grid's turn-expanded graph a seventh fewer shortcuts for no more
// instructions; by a third or a quarter a fifth fewer, but the estimates then cost more than
// the contractions save.
constexpr uint32_t kRefreshShare = 2;
/*
A cell contracts its inner nodes while their least priority is at most kCellPriorityLimit, and
kCellPriorityStep more for each round of cuts between it and the smallest cells (ContractCells);
the rest wait for the larger cells. On the turn-expanded graph of a 100 x 100 street grid the
cells so contract 93 % of the nodes, and the hierarchy has 0.3 % more shortcuts than one
contraction of the whole; contracting every inner node in the cells made 1.3 to 1.7 times as
many (each cell's last nodes have arcs to most of its border), a step of 10,000 4 % more.
*/
constexpr int64_t kCellPriorityLimit = 10000;
constexpr int64_t kCellPriorityStep = 5000;
// The other threads' searches take at most this many bytes together.
constexpr size_t kExtraSearchBytes = size_t(128) << 20;
// The mark of an arc number that counts in the arcs added by the contraction under way (a
// cell's, TPart) rather than in the stored arcs.
constexpr uint32_t kLocal = 0x80000000u;

// An arc of the graph while it is being contracted: an input arc or a shortcut, between two
// nodes of which at least one is not contracted yet.
struct TWorkArc
{
    uint32_t tail;
    uint32_t head;
    uint64_t weight;
    bool original;
    // Input index, or the final indices of the shortcut's downward and upward halves.
    uint32_t first;
    uint32_t second;
    // The number of input arcs the arc stands for.
    uint32_t hops = 1;
};

// A work arc as the contraction keeps it once its ends are in the lists (which hold them):
// 24 bytes rather than 32.
struct TStoredArc
{
    uint64_t weight;
    uint32_t first;
    uint32_t second;
    uint32_t hops;
    bool original;
    // A shortcut whose halves' indices count in the arcs placed by the contraction that made
    // it (TPart), not yet in the hierarchy's.
    bool local;

    TStoredArc(const TWorkArc& arc)
        : weight(arc.weight), first(arc.first), second(arc.second), hops(arc.hops), original(arc.original),
          local(!arc.original)
    {
    }
};

// The stored arcs, numbered in the order they were added, in one array taken from the system
// apart from the heap. A street grid's hierarchy holds tens of megabytes of them: a vector
// copied them into a block twice as large at each growth, every page of the old block and of
// the copy written, where this array's growth moves its pages; and its pages go back to the
// system when the contraction ends, before the caller's next steps take memory of their own.
class CStoredArcs
{
public:
    CStoredArcs() = default;
    CStoredArcs(const CStoredArcs&) = delete;
    CStoredArcs& operator=(const CStoredArcs&) = delete;
    ~CStoredArcs() { Platform::FreeZeroedMemory(m_data, m_capacity * sizeof(TStoredArc)); }

    uint32_t Size() const { return m_size; }
    TStoredArc& operator[](uint32_t i) { return m_data[i]; }
    const TStoredArc& operator[](uint32_t i) const { return m_data[i]; }
    void PushBack(const TStoredArc& arc)
    {
        if (m_size == m_capacity)
        {
            // Filled from the front: large pages, where the system gives them.
            const size_t capacity = std::max<size_t>(m_capacity * 2, size_t(1) << 16);
            void* data = m_data ? Platform::ResizeZeroedMemory(m_data, m_capacity * sizeof(TStoredArc),
                                                               capacity * sizeof(TStoredArc))
                                : Platform::AllocateZeroedMemory(capacity * sizeof(TStoredArc), true);
            if (!data)
                throw std::bad_alloc();
            m_data = static_cast<TStoredArc*>(data);
            m_capacity = capacity;
        }
        new (&m_data[m_size]) TStoredArc(arc);
        m_size++;
    }

private:
    TStoredArc* m_data = nullptr;
    size_t m_capacity = 0;
    uint32_t m_size = 0;
};

// An arc as one of its nodes' lists holds it: the node at its other end, its number and its
// weight, so that the witness searches read a node's arcs from one stretch of memory.
struct TListedArc
{
    uint32_t other;
    uint32_t id;
    uint64_t weight;
};

// An arc as the witness searches read it from its tail's list, which is in ascending order
// of weight: a search takes a settled node's arcs up to the first that leads beyond its
// bound, where most of them would (seven in ten on a street grid's turn-expanded graph).
// The weight is held to 2^32 - 1, which is beyond the bound of every search that reads these
// lists (the others read the full weights of the out lists).
struct TSearchArc
{
    uint32_t head;
    uint32_t weight;
};

// What a witness search knows of a node: the number of the search that reached it and the
// distance it found, and the number of the search for which the node is a target still
// looking for a witness within limit (the target's limit is kept apart: the searches read it
// only where they reach a target).
struct TSearchNode
{
    uint64_t distance = kUnreached;
    uint32_t stamp = 0;
    uint32_t target_stamp = 0;
};

// The open sets of the searches: a min-heap of (distance, node) pairs, of keys packing
// both into 64 bits, or a queue of the few cheapest keys. Push gives the node's distance
// before (kUnreached if none in this search) and the settlings the search has left.
struct TPairOpen
{
    std::vector<std::pair<uint64_t, uint32_t>> heap;
    void Clear() { heap.clear(); }
    bool Empty() const { return heap.empty(); }
    void Push(uint64_t d, uint32_t v, uint64_t, uint32_t)
    {
        heap.push_back({d, v});
        std::push_heap(heap.begin(), heap.end(), std::greater<>());
    }
    std::pair<uint64_t, uint32_t> Pop()
    {
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        const auto entry = heap.back();
        heap.pop_back();
        return entry;
    }
};
struct TPackedOpen
{
    // A min-heap. The key last taken stays at the top until the next key is queued, which
    // takes its place with one pass down the heap rather than a pass down for the taking
    // and one up for the queueing (a search queues the ends of a settled node's arcs right
    // after taking it).
    std::vector<uint64_t> heap;
    bool taken = false;

    void Clear()
    {
        heap.clear();
        taken = false;
    }
    bool Empty() const { return heap.size() == size_t(taken); }
    void Push(uint64_t d, uint32_t v, uint64_t, uint32_t)
    {
        const uint64_t key = (d << 32) | v;
        if (taken)
        {
            taken = false;
            ReplaceTop(key);
            return;
        }
        heap.push_back(key);
        std::push_heap(heap.begin(), heap.end(), std::greater<>());
    }
    std::pair<uint64_t, uint32_t> Pop()
    {
        if (taken)
        {
            const uint64_t last = heap.back();
            heap.pop_back();
            if (!heap.empty())
                ReplaceTop(last);
        }
        taken = true;
        return {heap[0] >> 32, uint32_t(heap[0])};
    }
    // Puts key in place of the top: the gap goes down to a leaf by the lesser children, and
    // key up from there to its place.
    void ReplaceTop(uint64_t key)
    {
        const size_t n = heap.size();
        size_t i = 0;
        for (size_t c = 1; c < n; c = 2 * i + 1)
        {
            if (c + 1 < n && heap[c + 1] < heap[c])
                c++;
            heap[i] = heap[c];
            i = c;
        }
        while (i > 0)
        {
            const size_t parent = (i - 1) / 2;
            if (heap[parent] < key)
                break;
            heap[i] = heap[parent];
            i = parent;
        }
        heap[i] = key;
    }
};
struct TShortOpen
{
    CShortSearchQueue queue;
    void Clear() { queue.Clear(); }
    bool Empty() const { return queue.Empty(); }
    void Push(uint64_t d, uint32_t v, uint64_t before, uint32_t room)
    {
        if (before != kUnreached)
            queue.Remove((before << 32) | v);
        queue.Push((d << 32) | v, room);
    }
    std::pair<uint64_t, uint32_t> Pop()
    {
        const uint64_t key = queue.Pop();
        return {key >> 32, uint32_t(key)};
    }
};

// The state of the witness searches of one thread.
struct TSearcher
{
    explicit TSearcher(uint32_t n) : state(n), limit(n, 0) {}

    std::vector<TSearchNode> state;
    // The limit of each node that is a target of the search (see TSearchNode).
    std::vector<uint64_t> limit;
    // A search's targets and their limits, as its caller gathers them.
    std::vector<uint32_t> targets;
    std::vector<uint64_t> limits;
    TPairOpen open;
    TPackedOpen open_packed;
    TShortOpen open_short;
    // The number of the search, which marks what it has reached (TSearchNode).
    uint32_t search = 0;
    // The cell the searches stay in, kNone for none.
    uint32_t cell = kNone;
};

// What one contraction of a set of nodes (a cell's, or the last one of the nodes left)
// makes before it joins the hierarchy: the nodes in the order contracted, their arcs in
// their final order, and the arcs added. The cells' contractions run side by side, so each
// keeps these apart, and they are joined one after another in the cells' order.
struct TPart
{
    std::vector<uint32_t> order;
    // first_out holds one entry a node of order (where its arcs start).
    TSide up;
    TSide down;
    // Whether an arc placed in up or down has the halves of a local shortcut.
    std::vector<bool> up_local;
    std::vector<bool> down_local;
    // The arcs added, numbered kLocal | index.
    std::vector<TStoredArc> arcs;
    // Stored arcs lowered to a local shortcut (AddShortcut) or replaced by a local loop.
    std::vector<uint32_t> lowered;
    uint64_t shortcuts = 0;
    uint64_t loops = 0;
};

class CContraction
{
public:
    CContraction(uint32_t n, const TLogFunction& log, uint32_t max_pop_count, const TRunTasks& run, uint32_t threads)
        : m_n(n), m_log(log), m_max_pops(std::max<uint32_t>(max_pop_count, 1)), m_out(n), m_search_out(n), m_in(n),
          m_contracted(n, 0), m_inner(n, 0), m_cell_of(n, kNone), m_level(n, 0), m_ratio(n, 0), m_priority(n, 0),
          m_loop(n, kNone), m_main(n), m_run(run), m_threads(std::max<uint32_t>(threads, 1))
    {
    }

    void AddInputArcs(const std::vector<uint32_t>& tail, const std::vector<uint32_t>& head,
                      const std::vector<uint32_t>& weight)
    {
        // Of parallel arcs only the lightest can lie on a cheapest path. A loop lies on no
        // cheapest path between two nodes, only on the cheapest way back to its node: the
        // lightest is kept apart from the lists the witness searches read.
        std::vector<uint32_t> order;
        order.reserve(tail.size());
        for (uint32_t i = 0; i < tail.size(); i++)
            if (tail[i] != head[i])
                order.push_back(i);
            else
                KeepLoop(nullptr, TWorkArc{tail[i], head[i], weight[i], true, i, 0, 1});
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return std::tie(tail[a], head[a], weight[a], a) < std::tie(tail[b], head[b], weight[b], b);
        });
        for (size_t k = 0; k < order.size(); k++)
        {
            uint32_t i = order[k];
            if (k > 0 && tail[order[k - 1]] == tail[i] && head[order[k - 1]] == head[i])
                continue;
            AddArc(nullptr, TWorkArc{tail[i], head[i], weight[i], true, i, 0, 1});
        }
    }

    THierarchy Run(const TCells& cells)
    {
        THierarchy h;
        h.rank.assign(m_n, 0);
        h.up.first_out.reserve(size_t(m_n) + 1);
        h.down.first_out.reserve(size_t(m_n) + 1);
        Log("contracting " + std::to_string(m_n) + " nodes with " + std::to_string(m_arcs.Size() - m_loops) +
            " arcs and " + std::to_string(m_loops) + " loops");

        if (cells.positions.size() == m_n && m_n >= std::max<uint32_t>(cells.min_nodes, 1))
            ContractCells(cells, h);
        std::vector<uint32_t> rest;
        for (uint32_t v = 0; v < m_n; v++)
            if (!m_contracted[v])
            {
                rest.push_back(v);
                m_inner[v] = 1;
            }
        TPart part;
        m_main.cell = kNone;
        ContractNodes(m_main, part, rest, true);
        Join(part, rest, h);

        h.up.first_out.push_back(h.up.ArcCount());
        h.down.first_out.push_back(h.down.ArcCount());
        // The higher ends were stored as node numbers; their ranks are known only now.
        for (uint32_t& end : h.up.other)
            end = h.rank[end];
        for (uint32_t& end : h.down.other)
            end = h.rank[end];
        Log("done: " + std::to_string(h.up.ArcCount()) + " upward and " + std::to_string(h.down.ArcCount()) +
            " downward arcs, " + std::to_string(m_shortcuts) + " shortcuts");
        Log("loops kept: " + std::to_string(m_loops));
        return h;
    }

private:
    using TQueueEntry = std::pair<int64_t, uint32_t>;
    using TQueue = std::priority_queue<TQueueEntry, std::vector<TQueueEntry>, std::greater<TQueueEntry>>;

    /*
    Nested cells: the nodes are cut at the median across the longer side of their box (ties by
    number), each half likewise, and so on until no cell holds more than TCells::leaf_nodes. Then,
    from the smallest cells up, each cell contracts its inner nodes, those whose arcs all lead
    to nodes of the cell, with searches that never step out of it. A shortcut then joins two
    nodes of the cell, and a contraction reads and changes the lists of the cell's nodes
    alone, so the cells of one size are contracted side by side, each on a task with searches
    of its own, and give the same hierarchy in any order. A node on a cell's border waits for
    the next larger cell, where the border may lie inside; those on the two largest cells'
    border are left to the last contraction. On a street grid the borders split the graph as
    a nested dissection does, which keeps the shortcuts among the border nodes few, and most
    of the work runs side by side.
    */
    void ContractCells(const TCells& cut, THierarchy& h)
    {
        const std::vector<TPosition>& positions = cut.positions;
        std::vector<uint32_t> sorted(m_n);
        for (uint32_t v = 0; v < m_n; v++)
            sorted[v] = v;
        int depth = 0;
        while ((m_n >> depth) > std::max<uint32_t>(cut.leaf_nodes, 1))
            depth++;
        const auto longerSide = [&](size_t begin, size_t end, int) {
            int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
            for (size_t i = begin; i < end; i++)
            {
                const TPosition& p = positions[sorted[i]];
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            }
            return int64_t(x1) - x0 >= int64_t(y1) - y0;
        };
        const std::vector<std::pair<size_t, size_t>> leaves =
            CutAtMedians(sorted, depth, longerSide, [&](uint32_t a, uint32_t b, bool byX) {
                const int32_t ka = byX ? positions[a].x : positions[a].y;
                const int32_t kb = byX ? positions[b].x : positions[b].y;
                return ka != kb ? ka < kb : a < b;
            });
        for (int d = depth; d >= 1; d--)
        {
            const uint32_t count = 1u << d;
            const uint32_t span = 1u << (depth - d);
            std::vector<std::pair<size_t, size_t>> cells(count);
            for (uint32_t c = 0; c < count; c++)
            {
                cells[c] = {leaves[c * span].first, leaves[(c + 1) * span - 1].second};
                for (size_t i = cells[c].first; i < cells[c].second; i++)
                    m_cell_of[sorted[i]] = c;
            }
            std::vector<std::vector<uint32_t>> inner(count);
            for (uint32_t c = 0; c < count; c++)
            {
                for (size_t i = cells[c].first; i < cells[c].second; i++)
                {
                    const uint32_t v = sorted[i];
                    if (m_contracted[v])
                        continue;
                    bool own = true;
                    for (const auto* list : {&m_out[v], &m_in[v]})
                        for (const TListedArc& a : *list)
                            own = own && m_cell_of[a.other] == c;
                    if (own)
                    {
                        inner[c].push_back(v);
                        m_inner[v] = 1;
                    }
                }
                std::sort(inner[c].begin(), inner[c].end());
            }
            std::vector<TPart> parts(count);
            // The limit of the priorities a cell contracts grows with its size (see kCellPriorityLimit).
            const int64_t limit = kCellPriorityLimit + kCellPriorityStep * (depth - d);
            ForEachTask(count, [&](TSearcher& s, size_t c) {
                s.cell = uint32_t(c);
                ContractNodes(s, parts[c], inner[c], false, limit);
                s.cell = kNone;
            });
            for (uint32_t c = 0; c < count; c++)
            {
                Join(parts[c],
                     std::vector<uint32_t>(sorted.begin() + std::ptrdiff_t(cells[c].first),
                                           sorted.begin() + std::ptrdiff_t(cells[c].second)),
                     h);
                parts[c] = TPart();
            }
            Log("contracted " + std::to_string(m_joined) + " of " + std::to_string(m_n) + " nodes in " +
                std::to_string(count) + " cells, " + std::to_string(m_shortcuts) + " shortcuts");
        }
    }

    // Contracts nodes (in m_inner, none contracted yet) one by one in the order of their
    // priorities, into part, and stops where the least priority left (worked out afresh) is
    // above limit. With threaded, their priorities are worked out on the threads (see
    // WorkOutPriorities), and progress is logged.
    void ContractNodes(TSearcher& s, TPart& part, const std::vector<uint32_t>& nodes, bool threaded,
                       int64_t limit = INT64_MAX)
    {
        TQueue queue;
        RefreshPriorities(s, part, nodes, queue, threaded);
        const uint32_t total = uint32_t(nodes.size());
        uint32_t done = 0;
        uint32_t next_report = m_n / 10;
        while (next_report <= m_joined && m_n / 10 > 0)
            next_report += m_n / 10;
        // The next contraction after which every priority is worked out again (see below).
        uint32_t next_refresh = total / kRefreshShare + 1;
        while (!queue.empty())
        {
            auto [priority, v] = queue.top();
            queue.pop();
            if (m_contracted[v] || priority != m_priority[v])
                continue;
            // Lazy update: the priority may have grown since it was queued.
            int64_t now = Priority(s, part, v);
            if (now > priority && !queue.empty() && now > queue.top().first)
            {
                m_priority[v] = now;
                queue.push({now, v});
                continue;
            }
            if (now > limit)
                break;
            part.order.push_back(v);
            part.up.first_out.push_back(part.up.ArcCount());
            part.down.first_out.push_back(part.down.ArcCount());
            std::vector<uint32_t> neighbours = Contract(s, part, v);
            done++;
            // The lazy update only catches priorities that have grown. Contractions around a
            // node also make its own contraction cheaper (the shortcuts they add give its
            // searches witnesses, the arcs they take out shorten its lists), and such a node
            // waits behind its old priority. Each time the nodes left have fallen by a share,
            // all their priorities are worked out again.
            if (done >= next_refresh && done < total)
            {
                next_refresh = done + (total - done) / kRefreshShare + 1;
                RefreshPriorities(s, part, nodes, queue, threaded);
            }
            // A neighbour's level is known at once; what its contraction would add is looked at
            // again when it comes to the top (the lazy update above).
            for (uint32_t w : neighbours)
                if (m_level[v] + 1 > m_level[w])
                {
                    m_level[w] = m_level[v] + 1;
                    m_priority[w] = 1000 * m_level[w] + m_ratio[w];
                    if (m_inner[w])
                        queue.push({m_priority[w], w});
                }
            if (threaded && m_joined + done == next_report && m_joined + done < m_n)
            {
                Log("contracted " + std::to_string(m_joined + done) + " of " + std::to_string(m_n) + " nodes, " +
                    std::to_string(m_shortcuts + part.shortcuts) + " shortcuts");
                next_report += std::max<uint32_t>(m_n / 10, 1);
            }
        }
    }

    /*
    Joins what a contraction made to the hierarchy: its nodes get the next ranks, its placed
    arcs the next places of each side, and its added arcs the next numbers of the stored ones.
    The halves of its shortcuts counted in its own placed arcs; they count on from the places
    its arcs take now. nodes holds every node that may list one of its added arcs (both ends of
    each).
    */
    void Join(TPart& part, const std::vector<uint32_t>& nodes, THierarchy& h)
    {
        const uint32_t up_base = h.up.ArcCount();
        const uint32_t down_base = h.down.ArcCount();
        const uint32_t arc_base = m_arcs.Size();
        const auto settle = [&](TStoredArc& arc) {
            if (!arc.local)
                return;
            arc.first += down_base;
            arc.second += up_base;
            arc.local = false;
        };
        for (TStoredArc& arc : part.arcs)
        {
            settle(arc);
            m_arcs.PushBack(arc);
        }
        for (uint32_t id : part.lowered)
            settle(m_arcs[id]);
        for (size_t k = 0; k < part.order.size(); k++)
        {
            h.rank[part.order[k]] = m_joined++;
            h.up.first_out.push_back(up_base + part.up.first_out[k]);
            h.down.first_out.push_back(down_base + part.down.first_out[k]);
        }
        for (auto [side, placed, local] : {std::tuple{&h.up, &part.up, &part.up_local},
                                            std::tuple{&h.down, &part.down, &part.down_local}})
        {
            for (uint32_t i = 0; i < placed->ArcCount(); i++)
            {
                side->other.push_back(placed->other[i]);
                side->weight.push_back(placed->weight[i]);
                side->is_original.push_back(placed->is_original[i]);
                side->first.push_back((*local)[i] ? placed->first[i] + down_base : placed->first[i]);
                side->second.push_back((*local)[i] ? placed->second[i] + up_base : placed->second[i]);
            }
        }
        const auto renumber = [arc_base](uint32_t& id) {
            if (id != kNone && (id & kLocal))
                id = arc_base + (id & ~kLocal);
        };
        for (uint32_t v : nodes)
        {
            m_inner[v] = 0;
            if (m_contracted[v])
                continue;
            for (auto* list : {&m_out[v], &m_in[v]})
                for (TListedArc& a : *list)
                    renumber(a.id);
            renumber(m_loop[v]);
        }
        m_shortcuts += part.shortcuts;
        m_loops += part.loops;
    }

    // Works out the priority of every node of nodes not contracted yet and queues it anew.
    void RefreshPriorities(TSearcher& s, TPart& part, const std::vector<uint32_t>& nodes, TQueue& queue,
                           bool threaded)
    {
        std::vector<uint32_t> left;
        for (uint32_t v : nodes)
            if (!m_contracted[v])
                left.push_back(v);
        if (threaded)
            WorkOutPriorities(part, left);
        else
            for (uint32_t v : left)
                m_priority[v] = Priority(s, part, v);
        std::vector<TQueueEntry> entries;
        entries.reserve(left.size());
        for (uint32_t v : left)
            entries.push_back({m_priority[v], v});
        queue = TQueue(std::greater<TQueueEntry>(), std::move(entries));
    }

    /*
    Runs work(searches, task) for tasks 0 to count - 1 on the threads, each with witness searches
    of its own (made by the worker and freed when it is done, so that the memory is taken only
    while they run). The threads take the tasks in turn as each is done with the last, so that
    a thread the system holds up leaves its share to the others.
    */
    template <typename F> void ForEachTask(size_t count, F work)
    {
        const size_t searchBytes = std::max<size_t>(1, size_t(m_n) * (sizeof(TSearchNode) + sizeof(uint64_t)));
        const size_t workers =
            m_run ? std::min({count, size_t(m_threads), 1 + kExtraSearchBytes / searchBytes}) : size_t(1);
        if (workers <= 1)
        {
            for (size_t task = 0; task < count; task++)
                work(m_main, task);
            return;
        }
        std::atomic<size_t> next{0};
        m_run(workers, [&](size_t worker) {
            size_t task = next++;
            if (task >= count)
                return;
            std::unique_ptr<TSearcher> own;
            if (worker != 0)
                own = std::make_unique<TSearcher>(m_n);
            TSearcher& s = worker == 0 ? m_main : *own;
            for (; task < count; task = next++)
                work(s, task);
        });
    }

    // Works out the priorities of nodes. A priority's searches read the graph and write only
    // the node's own priority, so that the nodes can be shared out among threads, each with
    // searches of its own: every priority is the same whatever the number of threads. Tasks
    // of some dozens of nodes, as one priority takes microseconds.
    void WorkOutPriorities(TPart& part, const std::vector<uint32_t>& nodes)
    {
        constexpr size_t kNodesPerTask = 64;
        const size_t tasks = (nodes.size() + kNodesPerTask - 1) / kNodesPerTask;
        ForEachTask(tasks, [&](TSearcher& s, size_t task) {
            const size_t end = std::min(nodes.size(), (task + 1) * kNodesPerTask);
            for (size_t i = task * kNodesPerTask; i < end; i++)
                m_priority[nodes[i]] = Priority(s, part, nodes[i]);
        });
    }

    void Log(const std::string& text) const
    {
        if (m_log)
            m_log("routingkit: " + text);
    }

    // An arc by its number in the lists: a stored arc, or one that part added (kLocal).
    TStoredArc& Arc(TPart& part, uint32_t id) { return id & kLocal ? part.arcs[id & ~kLocal] : m_arcs[id]; }

    // Keeps arc in part's added arcs if part is given, else among the stored arcs; returns
    // its number.
    uint32_t Store(TPart* part, const TWorkArc& arc)
    {
        if (part)
        {
            part->arcs.push_back(arc);
            return kLocal | uint32_t(part->arcs.size() - 1);
        }
        m_arcs.PushBack(arc);
        return m_arcs.Size() - 1;
    }

    // Gives arc a number (Store) and puts it into the lists.
    void AddArc(TPart* part, const TWorkArc& arc)
    {
        const uint32_t id = Store(part, arc);
        m_out[arc.tail].push_back({arc.head, id, arc.weight});
        m_in[arc.head].push_back({arc.tail, id, arc.weight});
        AddSearchArc(arc.tail, arc.head, arc.weight);
    }

    // Puts tail->head into tail's search list after the arcs of at most its weight.
    void AddSearchArc(uint32_t tail, uint32_t head, uint64_t weight)
    {
        std::vector<TSearchArc>& list = m_search_out[tail];
        const uint32_t held = uint32_t(std::min<uint64_t>(weight, 0xFFFFFFFF));
        const auto at = std::upper_bound(list.begin(), list.end(), held,
                                         [](uint32_t w, const TSearchArc& arc) { return w < arc.weight; });
        list.insert(at, TSearchArc{head, held});
    }

    void RemoveSearchArc(uint32_t tail, uint32_t head)
    {
        std::vector<TSearchArc>& list = m_search_out[tail];
        list.erase(std::find_if(list.begin(), list.end(), [head](const TSearchArc& arc) { return arc.head == head; }));
    }

    // Makes a loop the node's way back to itself, where it has none as light. The loop is
    // stored beside the lists, which it would only lengthen: no witness search needs it.
    // An input loop has no part; a loop made by a contraction goes to its part.
    void KeepLoop(TPart* part, const TWorkArc& loop)
    {
        uint32_t& kept = m_loop[loop.tail];
        if (kept == kNone)
        {
            kept = Store(part, loop);
            (part ? part->loops : m_loops)++;
        }
        else if (part)
        {
            if (loop.weight < Arc(*part, kept).weight)
                Lower(*part, kept, loop);
        }
        else if (loop.weight < m_arcs[kept].weight)
            m_arcs[kept] = loop;
    }

    // Gives the arc numbered id the halves and weight of shortcut, made by part's contraction.
    void Lower(TPart& part, uint32_t id, const TWorkArc& shortcut)
    {
        Arc(part, id) = shortcut;
        if (!(id & kLocal))
            part.lowered.push_back(id);
    }

    uint64_t LoopWeight(TPart& part, uint32_t v)
    {
        return m_loop[v] == kNone ? kUnreached : Arc(part, m_loop[v]).weight;
    }

    /*
    Whether the way u->v->u (in arc `in`, out arc `out`) is the only way back to u within its
    weight over the nodes not contracted but v: that is, whether contracting v needs a loop at
    u. A way back ends with an arc into u, so the witness search from u looks for each node
    with an arc into u within the weight less that arc's. searched tells that the distances of
    the last search are those of the shortcuts' witness search from u (which leaves out v as
    well): any of them is a way from u, and where one leads back within the weight no search of
    its own is needed. The loops take no part in the other searches and no share in a node's
    priority, so that they change neither the order of contraction nor the other shortcuts.
    */
    bool LoopNeeded(TSearcher& s, TPart& part, uint32_t v, const TListedArc& in, const TListedArc& out,
                    bool searched)
    {
        const uint32_t u = in.other;
        const uint64_t weight = in.weight + out.weight;
        if (weight >= LoopWeight(part, u))
            return false;
        if (searched)
            for (const TListedArc& back : m_in[u])
                if (back.other != v && back.weight <= weight &&
                    Distance(s, back.other) <= weight - back.weight)
                    return false;
        uint64_t bound = 0;
        s.targets.clear();
        s.limits.clear();
        for (const TListedArc& back : m_in[u])
            if (back.other != v && back.weight <= weight)
            {
                s.targets.push_back(back.other);
                s.limits.push_back(weight - back.weight);
                bound = std::max(bound, weight - back.weight);
            }
        if (s.targets.empty())
            return true;
        WitnessSearch(s, u, v, bound, s.targets, s.limits, m_max_pops);
        for (const TListedArc& back : m_in[u])
            if (back.other != v && back.weight <= weight &&
                Distance(s, back.other) <= weight - back.weight)
                return false;
        return true;
    }

    // Adds the shortcut tail->head or lowers an existing arc between them to its weight.
    void AddShortcut(TPart& part, const TWorkArc& shortcut)
    {
        for (TListedArc& out : m_out[shortcut.tail])
            if (out.other == shortcut.head)
            {
                if (out.weight > shortcut.weight)
                {
                    Lower(part, out.id, shortcut);
                    out.weight = shortcut.weight;
                    for (TListedArc& in : m_in[shortcut.head])
                        if (in.id == out.id)
                            in.weight = shortcut.weight;
                    RemoveSearchArc(shortcut.tail, shortcut.head);
                    AddSearchArc(shortcut.tail, shortcut.head, shortcut.weight);
                }
                return;
            }
        AddArc(&part, shortcut);
        part.shortcuts++;
    }

    // Cheapest distances from source over nodes not contracted and other than excluded,
    // stopping once the smallest open distance exceeds bound, every target has been reached
    // within its limit (limits[i] for targets[i]: a witness, as distances only fall), or
    // after the pop limit. A node not reached keeps kUnreached in this search (see Distance).
    // bound (the greatest limit) falls to the greatest limit of the targets still open as
    // targets are done: what lies beyond it can neither be settled before the search ends nor
    // be a witness, so the answer for every target is the same as with the first bound.
    void WitnessSearch(TSearcher& s, uint32_t source, uint32_t excluded, uint64_t bound,
                       const std::vector<uint32_t>& targets, const std::vector<uint64_t>& limits, uint32_t max_pops)
    {
        if (++s.search == 0)
        {
            for (TSearchNode& state : s.state)
                state.stamp = state.target_stamp = 0;
            s.search = 1;
        }
        // Nothing dearer than the bound is queued: below 2^32 - 1 a distance and a node fit one
        // 64-bit key, which orders the open set as the pair does at a fraction of the cost,
        // and the search lists' weights serve (TSearchArc).
        if (s.cell != kNone)
            WitnessSearchIn<true>(s, source, excluded, bound, targets, limits, max_pops);
        else
            WitnessSearchIn<false>(s, source, excluded, bound, targets, limits, max_pops);
    }

    // WitnessSearch, staying in s.cell where InCell.
    template <bool InCell>
    void WitnessSearchIn(TSearcher& s, uint32_t source, uint32_t excluded, uint64_t bound,
                         const std::vector<uint32_t>& targets, const std::vector<uint64_t>& limits, uint32_t max_pops)
    {
        if (bound >= 0xFFFFFFFF)
            Search<InCell>(s, s.open, source, excluded, bound, targets, limits, max_pops);
        else if (max_pops <= CShortSearchQueue::kRoom)
            Search<InCell>(s, s.open_short, source, excluded, bound, targets, limits, max_pops);
        else
            Search<InCell>(s, s.open_packed, source, excluded, bound, targets, limits, max_pops);
    }

    // WitnessSearch with the open set open (see TPairOpen).
    template <bool InCell, typename TOpen>
    void Search(TSearcher& s, TOpen& open, uint32_t source, uint32_t excluded, uint64_t bound,
                const std::vector<uint32_t>& targets, const std::vector<uint64_t>& limits, uint32_t max_pops)
    {
        open.Clear();
        Reach(s, source, 0);
        open.Push(0, source, kUnreached, max_pops);
        size_t open_targets = 0;
        for (size_t i = 0; i < targets.size(); i++)
        {
            TSearchNode& target = s.state[targets[i]];
            if (target.target_stamp != s.search)
            {
                target.target_stamp = s.search;
                s.limit[targets[i]] = limits[i];
                open_targets++;
            }
        }
        // A target is done: the bound becomes the greatest limit of those still open.
        const auto done = [&](TSearchNode& target, uint32_t v) {
            target.target_stamp = 0;
            open_targets--;
            if (s.limit[v] < bound)
                return;
            bound = 0;
            for (uint32_t x : targets)
                if (s.state[x].target_stamp == s.search)
                    bound = std::max(bound, s.limit[x]);
        };
        // The excluded node counts as reached at distance 0: no arc reaches it cheaper, so the
        // search passes it over without a test of its own at every arc.
        Reach(s, excluded, 0);
        uint32_t pops = 0;
        while (!open.Empty() && pops < max_pops && open_targets > 0)
        {
            const auto popped = open.Pop();
            // Named apart (not a structured binding), since the lambda below captures it.
            const uint64_t d = popped.first;
            const uint32_t u = popped.second;
            TSearchNode& settled = s.state[u];
            if (d != settled.distance)
                continue;
            if (d > bound)
                break;
            pops++;
            // Settled: its distance is final, witness or not.
            if (settled.target_stamp == s.search)
                done(settled, u);
            // After the last node the search may settle, what it reaches only needs its
            // distance (a target may be reached within its limit), not a place in the queue.
            const bool last = pops == max_pops;
            // Reaches x over an arc of weight w, where that is within the bound; false where it
            // is not.
            const auto reach = [&](uint32_t x, uint64_t w) {
                const uint64_t through = d + w;
                // Beyond the bound a node is never settled, and a target reached there has no
                // witness either way: it need not be queued.
                if (through > bound)
                    return false;
                TSearchNode& head = s.state[x];
                if (head.stamp != s.search || through < head.distance)
                {
                    const uint64_t before = head.stamp == s.search ? head.distance : kUnreached;
                    head.stamp = s.search;
                    head.distance = through;
                    if (!last)
                        open.Push(through, x, before, max_pops - pops);
                    if (head.target_stamp == s.search && through <= s.limit[x])
                        done(head, x);
                }
                return true;
            };
            // The lists hold no arc to a contracted node: contraction takes them out. Only the
            // nodes on the cell's border (not among those it contracts) have arcs out of it.
            if constexpr (std::is_same_v<TOpen, TPairOpen>)
            {
                if (InCell && !m_inner[u])
                {
                    for (const TListedArc& arc : m_out[u])
                        if (m_cell_of[arc.other] == s.cell)
                            reach(arc.other, arc.weight);
                }
                else
                    for (const TListedArc& arc : m_out[u])
                        reach(arc.other, arc.weight);
            }
            else
            {
                // Below 2^32 - 1 the search list's weights (see TSearchArc) are exact or beyond
                // the bound, and once one is beyond it, so are all after it.
                if (InCell && !m_inner[u])
                {
                    for (const TSearchArc& arc : m_search_out[u])
                        if (m_cell_of[arc.head] == s.cell && !reach(arc.head, arc.weight))
                            break;
                }
                else
                    for (const TSearchArc& arc : m_search_out[u])
                        if (!reach(arc.head, arc.weight))
                            break;
            }
        }
        // Distance() tells that the excluded node was not reached.
        s.state[excluded].stamp = 0;
    }

    void Reach(TSearcher& s, uint32_t v, uint64_t d)
    {
        s.state[v].stamp = s.search;
        s.state[v].distance = d;
    }

    static uint64_t Distance(const TSearcher& s, uint32_t v)
    {
        return s.state[v].stamp == s.search ? s.state[v].distance : kUnreached;
    }

    // Calls needed(in arc, out arc) for every pair of arcs through v whose path has no
    // witness of at most its weight found within max_pops settled nodes.
    template <typename F> void ForEachNeededShortcut(TSearcher& s, uint32_t v, uint32_t max_pops, F needed)
    {
        ForEachNeededShortcut(s, v, max_pops, needed, [](const TListedArc&, bool) {});
    }

    // The same, calling done(in arc, searched) after the pairs of each in arc from a node not
    // contracted; searched tells whether that in arc's witness search ran (it runs where the
    // in arc's node has a way on through v to another node).
    template <typename F, typename G>
    void ForEachNeededShortcut(TSearcher& s, uint32_t v, uint32_t max_pops, F needed, G done)
    {
        // Contraction changes no list of v's before the last call of needed. The lists hold
        // no contracted node: contraction takes its arcs out of its neighbours' lists.
        const std::vector<TListedArc>& ins = m_in[v];
        const std::vector<TListedArc>& outs = m_out[v];
        for (const TListedArc& in : ins)
        {
            const uint32_t u = in.other;
            uint64_t bound = 0;
            s.targets.clear();
            s.limits.clear();
            for (const TListedArc& out : outs)
            {
                const uint32_t x = out.other;
                if (x == u)
                    continue;
                bound = std::max(bound, in.weight + out.weight);
                s.targets.push_back(x);
                s.limits.push_back(in.weight + out.weight);
            }
            if (s.targets.empty())
            {
                done(in, false);
                continue;
            }
            WitnessSearch(s, u, v, bound, s.targets, s.limits, max_pops);
            for (const TListedArc& out : outs)
            {
                const uint32_t x = out.other;
                if (x == u)
                    continue;
                if (Distance(s, x) > in.weight + out.weight)
                    needed(in, out);
            }
            done(in, true);
        }
    }

    /*
    The order of contraction: a node's level (one more than that of its highest contracted
    neighbour) first, then the arcs its contraction adds for each it removes, counted once as
    arcs and once as the input arcs they stand for. The level spreads the contraction over the
    whole graph in layers; the ratios keep the core sparse. With the difference of added and
    removed arcs instead, a street grid's core grew dense and the build grew with the square
    of the junctions.
    */
    int64_t Priority(TSearcher& s, TPart& part, uint32_t v)
    {
        // The priority only orders the nodes: a short search estimates the shortcuts well
        // enough, and costs far less where no witness exists.
        int64_t added = 0, addedHops = 0;
        ForEachNeededShortcut(s, v, std::min<uint32_t>(m_max_pops, kEstimatePops), [&](const TListedArc& a, const TListedArc& b) {
            added++;
            addedHops += int64_t(Arc(part, a.id).hops) + Arc(part, b.id).hops;
        });
        int64_t removed = 0, removedHops = 0;
        for (const auto* list : {&m_in[v], &m_out[v]})
            for (const TListedArc& a : *list)
            {
                removed++;
                removedHops += Arc(part, a.id).hops;
            }
        m_ratio[v] = 1000 * added / std::max<int64_t>(removed, 1) + 1000 * addedHops / std::max<int64_t>(removedHops, 1);
        return 1000 * m_level[v] + m_ratio[v];
    }

    // Gives v's arcs their final places (v being the lower end of all of them), adds the
    // shortcuts v's removal needs and returns v's neighbours not contracted yet.
    std::vector<uint32_t> Contract(TSearcher& s, TPart& part, uint32_t v)
    {
        auto place = [&](TSide& side, std::vector<bool>& local, const TStoredArc& arc, uint32_t other) {
            local.push_back(arc.local);
            side.other.push_back(other);
            side.weight.push_back(arc.weight);
            side.is_original.push_back(arc.original);
            side.first.push_back(arc.first);
            side.second.push_back(arc.second);
            return side.ArcCount() - 1;
        };
        std::vector<std::pair<uint32_t, uint32_t>> placed; // work arc, final index
        for (const TListedArc& a : m_out[v])
            placed.push_back({a.id, place(part.up, part.up_local, Arc(part, a.id), a.other)});
        // A loop is an upward arc whose higher end is its lower one.
        if (m_loop[v] != kNone)
            place(part.up, part.up_local, Arc(part, m_loop[v]), v);
        for (const TListedArc& a : m_in[v])
            placed.push_back({a.id, place(part.down, part.down_local, Arc(part, a.id), a.other)});
        auto final_of = [&](uint32_t a) {
            for (auto& [work, index] : placed)
                if (work == a)
                    return index;
            return kNone;
        };

        std::vector<TWorkArc> shortcuts;
        // A way from a neighbour through v straight back to it: the neighbour's loop, unless
        // it has a way back as cheap without v.
        std::vector<TWorkArc> loops;
        ForEachNeededShortcut(s,
            v, m_max_pops,
            [&](const TListedArc& in, const TListedArc& out) {
                shortcuts.push_back(TWorkArc{in.other, out.other, in.weight + out.weight, false, final_of(in.id),
                                             final_of(out.id), Arc(part, in.id).hops + Arc(part, out.id).hops});
            },
            [&](const TListedArc& in, bool searched) {
                for (const TListedArc& out : m_out[v])
                    if (out.other == in.other)
                    {
                        if (LoopNeeded(s, part, v, in, out, searched))
                            loops.push_back(TWorkArc{in.other, in.other, in.weight + out.weight, false,
                                                     final_of(in.id), final_of(out.id),
                                                     Arc(part, in.id).hops + Arc(part, out.id).hops});
                        break;
                    }
            });
        m_contracted[v] = 1;

        std::vector<uint32_t> neighbours;
        for (const TListedArc& a : m_out[v])
        {
            auto& list = m_in[a.other];
            std::erase_if(list, [&](const TListedArc& entry) { return entry.id == a.id; });
            neighbours.push_back(a.other);
        }
        for (const TListedArc& a : m_in[v])
        {
            auto& list = m_out[a.other];
            std::erase_if(list, [&](const TListedArc& entry) { return entry.id == a.id; });
            RemoveSearchArc(a.other, v);
            neighbours.push_back(a.other);
        }
        m_out[v].clear();
        m_out[v].shrink_to_fit();
        m_search_out[v].clear();
        m_search_out[v].shrink_to_fit();
        m_in[v].clear();
        m_in[v].shrink_to_fit();
        for (const TWorkArc& shortcut : shortcuts)
            AddShortcut(part, shortcut);
        for (const TWorkArc& loop : loops)
            KeepLoop(&part, loop);
        std::sort(neighbours.begin(), neighbours.end());
        neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
        return neighbours;
    }

    uint32_t m_n;
    const TLogFunction& m_log;
    uint32_t m_max_pops;
    CStoredArcs m_arcs;
    std::vector<std::vector<TListedArc>> m_out;
    // The out arcs again, as the witness searches read them (TSearchArc).
    std::vector<std::vector<TSearchArc>> m_search_out;
    std::vector<std::vector<TListedArc>> m_in;
    std::vector<uint8_t> m_contracted;
    // Whether a node is among those the contraction under way may contract.
    std::vector<uint8_t> m_inner;
    // The node's cell while cells are contracted (ContractCells).
    std::vector<uint32_t> m_cell_of;
    std::vector<int64_t> m_level;
    // The part of the priority that is not the level, as last worked out.
    std::vector<int64_t> m_ratio;
    std::vector<int64_t> m_priority;
    // Each node's loop (an index of m_arcs), kNone for none.
    std::vector<uint32_t> m_loop;
    // The witness searches of this thread.
    TSearcher m_main;
    const TRunTasks& m_run;
    uint32_t m_threads;
    uint64_t m_shortcuts = 0;
    uint64_t m_loops = 0;
    // The nodes joined to the hierarchy so far (their ranks).
    uint32_t m_joined = 0;
};

} // namespace

THierarchy Build(uint32_t n, const std::vector<uint32_t>& tail, const std::vector<uint32_t>& head,
                 const std::vector<uint32_t>& weight, const TLogFunction& log, uint32_t max_pop_count,
                 const TRunTasks& run, uint32_t threads, const TCells& cells)
{
    if (tail.size() != head.size() || tail.size() != weight.size())
        throw std::invalid_argument("contraction hierarchy: tail, head and weight arrays differ in length");
    if (tail.size() >= kNone)
        throw std::invalid_argument("contraction hierarchy: too many arcs");
    for (size_t i = 0; i < tail.size(); i++)
        if (tail[i] >= n || head[i] >= n)
            throw std::invalid_argument("contraction hierarchy: arc " + std::to_string(i) + " names node " +
                                        std::to_string(std::max(tail[i], head[i])) + ", not below " +
                                        std::to_string(n));
    CContraction contraction(n, log, max_pop_count, run, threads);
    contraction.AddInputArcs(tail, head, weight);
    return contraction.Run(cells);
}

void Unpack(const THierarchy& hierarchy, bool up, uint32_t arc, std::vector<uint32_t>& arcs)
{
    // Depth first, second half pushed first so that the first half comes out first.
    std::vector<std::pair<bool, uint32_t>> stack{{up, arc}};
    while (!stack.empty())
    {
        auto [is_up, index] = stack.back();
        stack.pop_back();
        const TSide& side = is_up ? hierarchy.up : hierarchy.down;
        if (side.is_original[index])
        {
            arcs.push_back(side.first[index]);
            continue;
        }
        stack.push_back({true, side.second[index]});
        stack.push_back({false, side.first[index]});
    }
}

} // namespace Galdrimon::ContractionHierarchy
