#include "base/ParallelSort.h"

#include "base/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace Galdrimon;

namespace
{

// A key with many repeats and the element's first place as tie-break: a total order in which
// a sort that loses or repeats an element, or misplaces one at the edge of a merged piece,
// shows.
struct TItem
{
    uint32_t key;
    uint32_t place;
};

bool Less(const TItem& a, const TItem& b)
{
    if (a.key != b.key)
        return a.key < b.key;
    return a.place < b.place;
}

TEST(ParallelSort, SameOrderAsStdSortAtEverySizeAndThreadCount)
{
    struct TCase
    {
        size_t count;
        uint32_t keys;
        size_t minimumSlice;
    };
    const TCase cases[] = {
        {0, 10, 4},      {1, 10, 4},       {7, 3, 1},         {100, 5, 3},          {1000, 1000000, 16},
        {4099, 2, 64},   {50000, 70, 512}, {100003, 1 << 30, 1000}, {65536, 1, 4096},
    };
    CThreadPool& pool = CThreadPool::Shared();
    for (uint32_t threads : {1u, 3u, 8u})
    {
        pool.SetSize(threads);
        for (const TCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << c.count << " items, " << c.keys
                                            << " keys, slices of " << c.minimumSlice);
            std::mt19937 random(uint32_t(c.count * 31 + threads));
            std::vector<TItem> items(c.count);
            for (size_t i = 0; i < c.count; i++)
                items[i] = {uint32_t(random() % c.keys), uint32_t(i)};
            // Already sorted and reversed runs too: the slices then merge without interleaving.
            if (c.count == 65536)
                std::sort(items.begin(), items.end(), [](const TItem& a, const TItem& b) { return Less(b, a); });
            std::vector<TItem> expected = items;
            std::sort(expected.begin(), expected.end(), Less);
            std::vector<TItem> scratch(c.count);
            ParallelSort(items.data(), items.size(), scratch.data(), Less, c.minimumSlice);
            for (size_t i = 0; i < c.count; i++)
                ASSERT_TRUE(items[i].key == expected[i].key && items[i].place == expected[i].place) << i;
        }
    }
    pool.SetSize(0);
}

} // namespace
