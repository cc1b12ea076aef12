#include "routing/ContractionHierarchy/ContractionHierarchy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <queue>
#include <random>
#include <stdexcept>
#include <thread>

using namespace Galdrimon;
namespace CH = Galdrimon::ContractionHierarchy;

namespace
{

constexpr uint64_t kUnreached = std::numeric_limits<uint64_t>::max();

struct TGraph
{
    uint32_t n = 0;
    std::vector<uint32_t> tail, head, weight;
    // One a node.
    std::vector<CH::TPosition> positions;
};

// Cells of at most leaf_nodes nodes, whatever the graph's size.
CH::TCells Cells(const TGraph& g, uint32_t leaf_nodes)
{
    CH::TCells cells;
    cells.positions = g.positions;
    cells.min_nodes = 1;
    cells.leaf_nodes = leaf_nodes;
    return cells;
}

// Cheapest distances from source over the input arcs.
std::vector<uint64_t> Dijkstra(const TGraph& g, uint32_t source)
{
    std::vector<uint64_t> d(g.n, kUnreached);
    using E = std::pair<uint64_t, uint32_t>;
    std::priority_queue<E, std::vector<E>, std::greater<E>> open;
    d[source] = 0;
    open.push({0, source});
    while (!open.empty())
    {
        auto [du, u] = open.top();
        open.pop();
        if (du != d[u])
            continue;
        for (size_t i = 0; i < g.tail.size(); i++)
            if (g.tail[i] == u && du + g.weight[i] < d[g.head[i]])
            {
                d[g.head[i]] = du + g.weight[i];
                open.push({d[g.head[i]], g.head[i]});
            }
    }
    return d;
}

// All distances climbing one side from the node of rank r (by rank; unreached as above).
// The up side is walked from tails to heads, the down side from heads to tails: both climb.
// Loops (upward arcs back to their own node) are passed over.
std::vector<uint64_t> Climb(const CH::TSide& side, uint32_t n, uint32_t r)
{
    std::vector<uint64_t> d(n, kUnreached);
    d[r] = 0;
    // Ranks only grow along the arcs, so one sweep in rank order settles everything.
    for (uint32_t low = r; low < n; low++)
    {
        if (d[low] == kUnreached)
            continue;
        for (uint32_t a = side.first_out[low]; a < side.first_out[low + 1]; a++)
        {
            EXPECT_GE(side.other[a], low);
            if (side.other[a] != low)
                d[side.other[a]] = std::min(d[side.other[a]], d[low] + side.weight[a]);
        }
    }
    return d;
}

// The weight of the loop of the node of rank r (kUnreached for none); one at most, upward.
uint64_t LoopWeight(const CH::THierarchy& h, uint32_t r)
{
    uint64_t weight = kUnreached;
    int loops = 0;
    for (uint32_t a = h.up.first_out[r]; a < h.up.first_out[r + 1]; a++)
        if (h.up.other[a] == r)
        {
            weight = h.up.weight[a];
            loops++;
        }
    for (uint32_t a = h.down.first_out[r]; a < h.down.first_out[r + 1]; a++)
        EXPECT_NE(h.down.other[a], r) << "a loop on the down side";
    EXPECT_LE(loops, 1);
    return weight;
}

TGraph RandomGraph(std::mt19937& random, uint32_t n, uint32_t m, bool heavy)
{
    TGraph g;
    g.n = n;
    std::uniform_int_distribution<uint32_t> node(0, n - 1);
    std::uniform_int_distribution<uint32_t> light(0, 20);
    std::uniform_int_distribution<uint32_t> near_top(0xFFFFFFF0u, 0xFFFFFFFFu);
    std::uniform_int_distribution<int32_t> place(-1000, 1000);
    for (uint32_t v = 0; v < n; v++)
        g.positions.push_back({place(random), place(random)});
    for (uint32_t i = 0; i < m; i++)
    {
        uint32_t t = node(random);
        // Some loops and some parallel arcs.
        uint32_t h = i % 17 == 0 ? t : i % 13 == 0 && i > 0 ? g.head.back() : node(random);
        if (i % 13 == 0 && i > 0)
            t = g.tail.back();
        g.tail.push_back(t);
        g.head.push_back(h);
        g.weight.push_back(heavy && i % 2 ? near_top(random) : light(random));
    }
    return g;
}

void CheckHierarchy(const TGraph& g, const CH::THierarchy& h)
{
    ASSERT_EQ(h.rank.size(), g.n);
    std::vector<uint32_t> sorted = h.rank;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < g.n; i++)
        ASSERT_EQ(sorted[i], i) << "rank is not a permutation";
    for (const CH::TSide* side : {&h.up, &h.down})
    {
        ASSERT_EQ(side->first_out.size(), size_t(g.n) + 1);
        ASSERT_EQ(side->first_out.back(), side->ArcCount());
    }

    // Every arc unpacks into a chain of input arcs of its weight, leading from its tail to
    // its head.
    std::vector<uint32_t> node_of_rank(g.n);
    for (uint32_t v = 0; v < g.n; v++)
        node_of_rank[h.rank[v]] = v;
    for (bool up : {true, false})
    {
        const CH::TSide& side = up ? h.up : h.down;
        for (uint32_t low = 0; low < g.n; low++)
            for (uint32_t a = side.first_out[low]; a < side.first_out[low + 1]; a++)
            {
                std::vector<uint32_t> chain;
                CH::Unpack(h, up, a, chain);
                ASSERT_FALSE(chain.empty());
                uint32_t from = node_of_rank[up ? low : side.other[a]];
                uint32_t to = node_of_rank[up ? side.other[a] : low];
                uint64_t sum = 0;
                uint32_t at = from;
                for (uint32_t input : chain)
                {
                    ASSERT_EQ(g.tail[input], at);
                    at = g.head[input];
                    sum += g.weight[input];
                }
                EXPECT_EQ(at, to);
                EXPECT_EQ(sum, side.weight[a]);
            }
    }

    // Meeting of the upward search from s and the downward search from t: the cheapest
    // distance, for every pair.
    std::vector<std::vector<uint64_t>> from_up(g.n), to_down(g.n);
    for (uint32_t r = 0; r < g.n; r++)
    {
        from_up[r] = Climb(h.up, g.n, r);
        to_down[r] = Climb(h.down, g.n, r);
    }
    for (uint32_t s = 0; s < g.n; s++)
    {
        std::vector<uint64_t> expected = Dijkstra(g, s);
        for (uint32_t t = 0; t < g.n; t++)
        {
            uint64_t best = kUnreached;
            const auto& f = from_up[h.rank[s]];
            const auto& b = to_down[h.rank[t]];
            for (uint32_t r = 0; r < g.n; r++)
                if (f[r] != kUnreached && b[r] != kUnreached)
                    best = std::min(best, f[r] + b[r]);
            ASSERT_EQ(best, expected[t]) << "from " << s << " to " << t;
        }
        // The cheapest way back to s: its loop, or the searches meeting above it.
        uint64_t back = kUnreached;
        for (size_t i = 0; i < g.tail.size(); i++)
            if (g.head[i] == s && expected[g.tail[i]] != kUnreached)
                back = std::min(back, expected[g.tail[i]] + g.weight[i]);
        const uint32_t r = h.rank[s];
        uint64_t found = LoopWeight(h, r);
        for (uint32_t m = r + 1; m < g.n; m++)
            if (from_up[r][m] != kUnreached && to_down[r][m] != kUnreached)
                found = std::min(found, from_up[r][m] + to_down[r][m]);
        ASSERT_EQ(found, back) << "back to " << s;
    }
}

// The turn-expanded graph of a street grid of k x k junctions: a node for each street
// segment and direction, an arc for each turn from one segment onto the next (no U-turns)
// weighing the turn's cost and the next segment's. Every fifth street is cheaper, as a
// main road is faster.
TGraph TurnExpandedGrid(int k, uint32_t street, uint32_t main_street, uint32_t straight, uint32_t right, uint32_t left)
{
    struct TSegment
    {
        int r, c, dr, dc;
    };
    std::vector<TSegment> segments;
    const auto inside = [k](int r, int c) { return r >= 0 && r < k && c >= 0 && c < k; };
    const int steps[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
    for (int r = 0; r < k; r++)
        for (int c = 0; c < k; c++)
            for (const auto& step : steps)
                if (inside(r + step[0], c + step[1]))
                    segments.push_back({r, c, step[0], step[1]});
    const auto cost = [&](const TSegment& s) { return (s.dr == 0 ? s.r : s.c) % 5 == 0 ? main_street : street; };
    TGraph g;
    g.n = uint32_t(segments.size());
    for (const TSegment& s : segments)
        g.positions.push_back({2 * s.c + s.dc, 2 * s.r + s.dr});
    for (uint32_t a = 0; a < g.n; a++)
        for (uint32_t b = 0; b < g.n; b++)
        {
            const TSegment &from = segments[a], &to = segments[b];
            if (to.r != from.r + from.dr || to.c != from.c + from.dc || (to.dr == -from.dr && to.dc == -from.dc))
                continue;
            const uint32_t turn = to.dr == from.dr && to.dc == from.dc    ? straight
                                  : from.dr * to.dc - from.dc * to.dr > 0 ? left
                                                                          : right;
            g.tail.push_back(a);
            g.head.push_back(b);
            g.weight.push_back(turn + cost(to));
        }
    return g;
}

} // namespace

TEST(ContractionHierarchyLibrary, EveryShortcutIsNeeded)
{
    // A shortcut made when its middle node was contracted is needed only if every other path
    // between its ends over the nodes contracted later costs more. Grids have many paths of
    // equal cost (a witness of equal cost makes the shortcut superfluous); turn costs set
    // some of them apart.
    struct TCase
    {
        int k;
        uint32_t street, main_street, straight, right, left;
    };
    const TCase cases[] = {{5, 10, 10, 0, 0, 0}, {6, 10, 3, 0, 0, 0}, {6, 10, 3, 1, 1, 3}, {7, 100, 30, 20, 20, 60}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "grid " << c.k << " turns " << c.straight << "/" << c.right << "/"
                                        << c.left);
        const TGraph g = TurnExpandedGrid(c.k, c.street, c.main_street, c.straight, c.right, c.left);
        const CH::THierarchy h = CH::Build(g.n, g.tail, g.head, g.weight);
        CheckHierarchy(g, h);
        // Every arc of the hierarchy by the ranks of its ends; the middle of a shortcut is
        // the lower end of its first half.
        struct TArc
        {
            uint32_t from, to;
            uint64_t weight;
            uint32_t middle;
        };
        std::vector<TArc> arcs;
        for (bool up : {true, false})
        {
            const CH::TSide& side = up ? h.up : h.down;
            for (uint32_t low = 0; low < g.n; low++)
                for (uint32_t a = side.first_out[low]; a < side.first_out[low + 1]; a++)
                {
                    uint32_t middle = g.n;
                    if (!side.is_original[a])
                        middle =
                            uint32_t(std::upper_bound(h.down.first_out.begin(), h.down.first_out.end(), side.first[a]) -
                                     h.down.first_out.begin() - 1);
                    arcs.push_back({up ? low : side.other[a], up ? side.other[a] : low, side.weight[a], middle});
                }
        }
        std::vector<std::vector<size_t>> out(g.n);
        for (size_t a = 0; a < arcs.size(); a++)
            out[arcs[a].from].push_back(a);
        for (size_t s = 0; s < arcs.size(); s++)
        {
            const TArc& shortcut = arcs[s];
            if (shortcut.middle == g.n)
                continue;
            // The cheapest other path over nodes ranked above the middle, up to the shortcut's
            // weight (for a loop, the cheapest other way back to its node).
            std::vector<uint64_t> d(g.n, kUnreached);
            uint64_t back = kUnreached;
            using E = std::pair<uint64_t, uint32_t>;
            std::priority_queue<E, std::vector<E>, std::greater<E>> open;
            d[shortcut.from] = 0;
            open.push({0, shortcut.from});
            while (!open.empty() && open.top().first <= shortcut.weight)
            {
                auto [du, u] = open.top();
                open.pop();
                if (du != d[u])
                    continue;
                for (size_t a : out[u])
                    if (a != s && arcs[a].to > shortcut.middle)
                    {
                        if (arcs[a].to == shortcut.from)
                            back = std::min(back, du + arcs[a].weight);
                        else if (du + arcs[a].weight < d[arcs[a].to])
                        {
                            d[arcs[a].to] = du + arcs[a].weight;
                            open.push({d[arcs[a].to], arcs[a].to});
                        }
                    }
            }
            EXPECT_GT(shortcut.from == shortcut.to ? back : d[shortcut.to], shortcut.weight)
                << "shortcut " << shortcut.from << " -> " << shortcut.to << " (ranks) around " << shortcut.middle;
        }
    }
}

TEST(ContractionHierarchyLibrary, UpDownMeetingsAreCheapestPathsOnRandomGraphs)
{
    struct TCase
    {
        uint32_t n, m;
        bool heavy;
        uint32_t max_pops;
        // Cells of at most this many nodes (by random positions), 0 for none.
        uint32_t leaf_nodes = 0;
    };
    // Sparse graphs leave many pairs unreachable; a pop limit of 1 makes witness searches
    // give up at once (more shortcuts, same distances). Cells at random positions have
    // borders everywhere: their contractions lower arcs and loops of the whole graph and join
    // their own.
    const TCase cases[] = {{1, 0, false, 500},     {2, 3, false, 500},      {12, 20, false, 500},
                           {30, 40, true, 500},    {40, 160, false, 500},   {40, 160, true, 500},
                           {60, 120, true, 1},     {80, 300, false, 3},     {12, 20, false, 500, 1},
                           {40, 160, false, 500, 4}, {40, 160, true, 500, 8}, {80, 300, false, 3, 4}};
    std::mt19937 random(51);
    for (const TCase& c : cases)
        for (int repeat = 0; repeat < 3; repeat++)
        {
            SCOPED_TRACE(testing::Message() << "n " << c.n << " m " << c.m << " heavy " << c.heavy << " pops "
                                            << c.max_pops << " cells of " << c.leaf_nodes << " repeat " << repeat);
            TGraph g = RandomGraph(random, c.n, c.m, c.heavy);
            CH::THierarchy h = CH::Build(g.n, g.tail, g.head, g.weight, {}, c.max_pops, {}, 1,
                                         c.leaf_nodes ? Cells(g, c.leaf_nodes) : CH::TCells());
            CheckHierarchy(g, h);
            if (HasFatalFailure())
                return;
        }
}

TEST(ContractionHierarchyLibrary, CellsOfStreetGridsKeepCheapestPaths)
{
    // Turn-expanded grids cut into cells by the segments' positions: the cells' contractions
    // run with searches confined to them, and the nodes on their borders are left to the
    // larger cells and the last contraction.
    struct TCase
    {
        int k;
        uint32_t street, main_street, straight, right, left, leaf_nodes;
    };
    const TCase cases[] = {{7, 100, 30, 20, 20, 60, 8}, {7, 10, 10, 0, 0, 0, 16}, {8, 10, 3, 1, 1, 3, 40}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "grid " << c.k << " cells of " << c.leaf_nodes);
        const TGraph g = TurnExpandedGrid(c.k, c.street, c.main_street, c.straight, c.right, c.left);
        std::vector<std::string> lines;
        const CH::THierarchy h = CH::Build(
            g.n, g.tail, g.head, g.weight, [&](const std::string& line) { lines.push_back(line); }, 200, {}, 1,
            Cells(g, c.leaf_nodes));
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find(" cells, ") != std::string::npos; }));
        CheckHierarchy(g, h);
    }
}

TEST(ContractionHierarchyLibrary, ShortcutsAreMadeAndLogged)
{
    // A path 0 -> 1 -> 2 -> 3 -> 4 with zero and heavy weights, its reverse much dearer, and
    // a heavy arc 4 -> 0 closing a one-way ring: any node contracted between two others needs
    // a shortcut, and on the ring the first node contracted is one.
    TGraph g;
    g.n = 5;
    for (uint32_t v = 0; v + 1 < g.n; v++)
    {
        g.tail.push_back(v), g.head.push_back(v + 1), g.weight.push_back(v % 2 ? 0 : 0xFFFFFFFFu);
        g.tail.push_back(v + 1), g.head.push_back(v), g.weight.push_back(0xFFFFFFFFu);
    }
    g.tail.push_back(4), g.head.push_back(0), g.weight.push_back(0xFFFFFFFFu);
    std::vector<std::string> lines;
    CH::THierarchy h = CH::Build(g.n, g.tail, g.head, g.weight, [&](const std::string& line) { lines.push_back(line); });
    CheckHierarchy(g, h);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("routingkit: ", 0), 0u) << line;
    size_t shortcuts = 0;
    for (const CH::TSide* side : {&h.up, &h.down})
        for (bool original : side->is_original)
            shortcuts += !original;
    EXPECT_GT(shortcuts, 0u);
}

TEST(ContractionHierarchyLibrary, SameHierarchyOnOneThreadAndOnMany)
{
    // Each task on a thread of its own.
    const CH::TRunTasks run = [](size_t count, const std::function<void(size_t)>& task) {
        std::vector<std::thread> threads;
        for (size_t i = 1; i < count; i++)
            threads.emplace_back(task, i);
        task(0);
        for (std::thread& thread : threads)
            thread.join();
    };
    std::mt19937 random(5);
    // A turn-expanded grid, and a random graph with weights near 2^32 (the searches' other
    // open set), each also cut into cells.
    const TGraph grid = TurnExpandedGrid(12, 10, 6, 0, 2, 5), random_graph = RandomGraph(random, 600, 2400, true);
    const std::pair<const TGraph*, CH::TCells> graphs[] = {
        {&grid, {}}, {&random_graph, {}}, {&grid, Cells(grid, 32)}, {&random_graph, Cells(random_graph, 64)}};
    for (const auto& [graph, cells] : graphs)
    {
        const TGraph& g = *graph;
        const CH::THierarchy one = CH::Build(g.n, g.tail, g.head, g.weight, {}, 200, {}, 1, cells);
        for (uint32_t threads : {1u, 3u, 8u})
        {
            SCOPED_TRACE(testing::Message() << g.n << " nodes, " << cells.positions.size() << " positions, "
                                            << threads << " threads");
            const CH::THierarchy many = CH::Build(g.n, g.tail, g.head, g.weight, {}, 200, run, threads, cells);
            EXPECT_EQ(many.rank, one.rank);
            for (bool up : {true, false})
            {
                const CH::TSide& a = up ? one.up : one.down;
                const CH::TSide& b = up ? many.up : many.down;
                EXPECT_EQ(b.first_out, a.first_out);
                EXPECT_EQ(b.other, a.other);
                EXPECT_EQ(b.weight, a.weight);
                EXPECT_EQ(b.is_original, a.is_original);
                EXPECT_EQ(b.first, a.first);
                EXPECT_EQ(b.second, a.second);
            }
        }
    }
}

TEST(ContractionHierarchyLibrary, EmptyGraphsAndBadArrays)
{
    CH::THierarchy none = CH::Build(0, {}, {}, {});
    EXPECT_TRUE(none.rank.empty());
    EXPECT_EQ(none.up.first_out, std::vector<uint32_t>{0});
    EXPECT_EQ(none.down.first_out, std::vector<uint32_t>{0});

    CH::THierarchy isolated = CH::Build(3, {}, {}, {});
    EXPECT_EQ(isolated.up.first_out, (std::vector<uint32_t>{0, 0, 0, 0}));

    EXPECT_THROW(CH::Build(2, {0}, {1, 0}, {1}), std::invalid_argument);
    EXPECT_THROW(CH::Build(2, {0}, {2}, {1}), std::invalid_argument);
}
