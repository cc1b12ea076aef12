// The queue of the contraction's short witness searches: a search of a few settlings over
// random graphs (with ties and weights of 0) settles the same nodes in the same order with it
// as with a heap that keeps every key.
#include "routing/ContractionHierarchy/ShortSearchQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace Galdrimon::ContractionHierarchy;

namespace
{

constexpr uint64_t kUnreached = std::numeric_limits<uint64_t>::max();

struct TArc
{
    uint32_t head;
    uint32_t weight;
};

// The nodes settled, in order, by a search from node 0 of at most maxPops settlings; with
// shortQueue its open set is a CShortSearchQueue, else a heap of every key.
std::vector<uint32_t> Settled(const std::vector<std::vector<TArc>>& out, uint32_t maxPops, bool shortQueue)
{
    std::vector<uint64_t> distance(out.size(), kUnreached);
    std::vector<uint64_t> heap;
    CShortSearchQueue queue;
    const auto push = [&](uint64_t d, uint32_t v, uint64_t before, uint32_t room) {
        if (!shortQueue)
        {
            heap.push_back((d << 32) | v);
            std::push_heap(heap.begin(), heap.end(), std::greater<>());
            return;
        }
        if (before != kUnreached)
            queue.Remove((before << 32) | v);
        queue.Push((d << 32) | v, room);
    };
    const auto empty = [&] { return shortQueue ? queue.Empty() : heap.empty(); };
    const auto pop = [&] {
        if (shortQueue)
            return queue.Pop();
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        const uint64_t key = heap.back();
        heap.pop_back();
        return key;
    };
    std::vector<uint32_t> settled;
    distance[0] = 0;
    push(0, 0, kUnreached, maxPops);
    while (!empty() && settled.size() < maxPops)
    {
        const uint64_t key = pop();
        const uint64_t d = key >> 32;
        const uint32_t u = uint32_t(key);
        if (d != distance[u])
            continue;
        settled.push_back(u);
        if (settled.size() == maxPops)
            break;
        for (const TArc& arc : out[u])
            if (d + arc.weight < distance[arc.head])
            {
                const uint64_t before = distance[arc.head];
                distance[arc.head] = d + arc.weight;
                push(d + arc.weight, arc.head, before, uint32_t(maxPops - settled.size()));
            }
    }
    return settled;
}

TEST(ShortSearchQueue, SettlesAsAHeapOfEveryKeyDoes)
{
    struct TCase
    {
        uint32_t nodes;
        uint32_t arcsPerNode;
        uint32_t maxWeight;
        uint32_t maxPops;
    };
    // Few weights (many ties and arcs of weight 0), many weights, and searches of one
    // settling up to the queue's room, on sparse and on dense graphs.
    const TCase cases[] = {{30, 3, 2, 10},  {30, 3, 1000, 10}, {200, 6, 3, 16},
                           {200, 6, 50, 5}, {60, 20, 4, 1},    {60, 20, 100, CShortSearchQueue::kRoom}};
    std::mt19937 random(7);
    for (const TCase& c : cases)
        for (int graph = 0; graph < 40; graph++)
        {
            SCOPED_TRACE(testing::Message() << c.nodes << " nodes, " << c.arcsPerNode << " arcs each, weights to "
                                            << c.maxWeight << ", " << c.maxPops << " settlings, graph " << graph);
            std::vector<std::vector<TArc>> out(c.nodes);
            for (auto& arcs : out)
                for (uint32_t i = 0; i < c.arcsPerNode; i++)
                    arcs.push_back({uint32_t(random() % c.nodes), uint32_t(random() % (c.maxWeight + 1))});
            EXPECT_EQ(Settled(out, c.maxPops, true), Settled(out, c.maxPops, false));
        }
}

} // namespace
