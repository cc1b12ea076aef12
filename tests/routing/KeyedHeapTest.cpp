// The open set of the searches: random insertions, key changes and removals against a plain
// list searched for its least (key, insertion) pair, also when the insertion numbers run out
// and the waiting entries are numbered afresh.
#include "routing/KeyedHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace Galdrimon;

namespace
{

struct TPositions
{
    std::vector<int32_t>* positions;
    int32_t& operator()(uint32_t item) const { return (*positions)[item]; }
};

TEST(KeyedHeap, TakesLeastKeyFirstAndEqualKeysInOrderOfInsertion)
{
    // Renumbering after every insertion, after a few, and (practically) never.
    for (const uint64_t renumberAfter : {uint64_t(0), uint64_t(2), uint64_t(7), uint64_t(UINT32_MAX)})
    {
        SCOPED_TRACE(testing::Message() << "renumber after " << renumberAfter);
        constexpr uint32_t KItems = 40;
        std::vector<int32_t> positions(KItems, -1);
        TKeyedHeap<TPositions> heap(TPositions{&positions}, renumberAfter);
        // The model: each waiting item's key and the insertion count when it got it.
        struct TWaiting
        {
            bool waiting = false;
            uint32_t key = 0;
            uint64_t order = 0;
        };
        std::vector<TWaiting> model(KItems);
        uint64_t insertions = 0;
        std::mt19937 random(7);
        // Few distinct keys, so that many are equal.
        std::uniform_int_distribution<uint32_t> item(0, KItems - 1), key(0, 5), action(0, 2);
        size_t taken = 0;
        for (int step = 0; step < 3000; step++)
        {
            if (action(random) < 2)
            {
                const uint32_t i = item(random), k = key(random);
                heap.Update(i, k);
                model[i] = {true, k, insertions++};
            }
            else if (!heap.Empty())
            {
                size_t best = KItems;
                for (size_t i = 0; i < KItems; i++)
                    if (model[i].waiting && (best == KItems || model[i].key < model[best].key ||
                                             (model[i].key == model[best].key && model[i].order < model[best].order)))
                        best = i;
                ASSERT_LT(best, KItems);
                EXPECT_EQ(heap.MinimumKey(), model[best].key);
                ASSERT_EQ(heap.TakeMinimum(), best) << "step " << step;
                EXPECT_EQ(positions[best], -1);
                model[best].waiting = false;
                taken++;
            }
            size_t waiting = 0;
            for (const TWaiting& m : model)
                waiting += m.waiting;
            ASSERT_EQ(heap.Size(), waiting);
        }
        EXPECT_GT(taken, 500u);
    }
}

} // namespace
