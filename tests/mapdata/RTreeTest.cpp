/*
 * Tests CRTree as an index of item pointers by rectangle, mainly by comparing its searches with a
 * plain scan over the same items. Each test owns its items in vectors that keep their size while
 * the tree holds pointers into them, since growth would move the items. Results are sorted by
 * address before they are compared, so the order in which the tree visits its nodes does not
 * matter. The remaining tests cover the union rectangle, failed removals, early stopping,
 * tolerance searches, clearing and coordinates at the ends of the int32_t range.
 */
#include "mapdata/RTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace Galdrimon
{
namespace
{

struct TItem
{
    TRect rect;
};

using TTree = CRTree<TItem>;

// The callback returns true to keep the search going, so the result holds every hit.
std::vector<const TItem*> Found(const TTree& tree, const TRect& rect)
{
    std::vector<const TItem*> found;
    tree.Search(rect, [&](TItem* item) {
        found.push_back(item);
        return true;
    });
    std::sort(found.begin(), found.end());
    return found;
}

// The reference answer: a linear scan over the indices in live. The comparisons are inclusive, so
// rectangles that share only an edge or a corner count as overlapping.
std::vector<const TItem*> BruteForce(const std::vector<TItem>& items, const std::set<size_t>& live, const TRect& rect)
{
    std::vector<const TItem*> found;
    for (size_t i : live)
    {
        const TRect& r = items[i].rect;
        if (r.minX <= rect.maxX && rect.minX <= r.maxX && r.minY <= rect.maxY && rect.minY <= r.maxY)
            found.push_back(&items[i]);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Rectangles on a small grid so that touching edges and shared corners are common, with a
// share of points and segments.
TRect RandomRect(std::mt19937& random, int32_t range)
{
    std::uniform_int_distribution<int32_t> coordinate(-range, range);
    // With range 400, corners lie in -400..400 and sizes in 0..50, so far sides reach 450 at most.
    std::uniform_int_distribution<int32_t> size(0, range / 8);
    std::uniform_int_distribution<int> shape(0, 9);
    const int32_t x = coordinate(random);
    const int32_t y = coordinate(random);
    const int kind = shape(random);
    // Kind 0 gives a point, kind 1 a vertical segment and kind 2 a horizontal one; the other seven
    // kinds draw both sizes, which may still come out as 0.
    const int32_t w = kind == 0 || kind == 1 ? 0 : size(random);
    const int32_t h = kind == 0 || kind == 2 ? 0 : size(random);
    return TRect(x, y, x + w, y + h);
}

TEST(RTree, RandomRectangleSearches_MatchBruteForce)
{
    // The fixed seed repeats the same rectangles and queries on each run with a given standard
    // library, so a failure can be reproduced.
    std::mt19937 random(20261212);
    constexpr int32_t range = 400;
    std::vector<TItem> items(5000);
    for (TItem& item : items)
        item.rect = RandomRect(random, range);

    TTree tree;
    std::set<size_t> live;
    for (size_t i = 0; i < items.size(); ++i)
    {
        tree.Insert(items[i].rect, &items[i]);
        live.insert(i);
    }

    // Captures by reference, so each call sees the current tree and live set and continues the
    // random sequence. A failed ASSERT inside leaves only this lambda, not the test.
    auto checkSearches = [&](int count) {
        for (int q = 0; q < count; ++q)
        {
            // Queries include items' own rectangles (exact touching), degenerate rectangles
            // and rectangles that only touch others along an edge.
            TRect query = RandomRect(random, range + 50);
            if (q % 4 == 1 && !live.empty())
                query = items[*live.lower_bound(size_t(q * 7919) % items.size()) % items.size()].rect;
            // Shrinks the query to its corner at maxX, minY, a single point.
            if (q % 4 == 2)
                query = TRect(query.maxX, query.minY, query.maxX, query.minY);
            SCOPED_TRACE(testing::Message() << "query " << query.minX << "," << query.minY << "," << query.maxX << ","
                                            << query.maxY);
            ASSERT_EQ(Found(tree, query), BruteForce(items, live, query));
        }
    };
    checkSearches(2000);

    // Remove half the items in random order, checking as the tree shrinks and re-inserts
    // the branches of dissolved nodes.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t k = 0; k < order.size() / 2; ++k)
    {
        ASSERT_TRUE(tree.Remove(items[order[k]].rect, &items[order[k]]));
        live.erase(order[k]);
    }
    checkSearches(2000);

    // Re-insert some, then remove everything.
    for (size_t k = 0; k < order.size() / 4; ++k)
    {
        tree.Insert(items[order[k]].rect, &items[order[k]]);
        live.insert(order[k]);
    }
    checkSearches(1000);
    // live is not updated during this last removal, so checkSearches would no longer have a valid
    // reference after it.
    for (size_t i : std::vector<size_t>(live.begin(), live.end()))
        ASSERT_TRUE(tree.Remove(items[i].rect, &items[i]));
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_EQ(tree.Cover(), TRect());
}

TEST(RTree, Cover_IsUnionOfRectangles)
{
    std::vector<TItem> items = {{TRect(0, 0, 1, 1)}, {TRect(10, 10, 10, 10)}, {TRect(-5, 3, -4, 20)}};
    TTree tree;
    EXPECT_EQ(tree.Cover(), TRect());
    for (TItem& item : items)
        tree.Insert(item.rect, &item);
    EXPECT_EQ(tree.Cover(), TRect(-5, 0, 10, 20));
    // The 40 twins equal items[0] in rectangle but not in address, and they leave the cover
    // unchanged.
    std::vector<TItem> twins(40, TItem{items[0].rect});
    for (TItem& twin : twins)
        tree.Insert(twin.rect, &twin);
    // Items may share a rectangle; removal takes the given pointer only.
    EXPECT_TRUE(tree.Remove(items[1].rect, &items[1]));
    // Only the removed point reached x = 10, so maxX falls back to 1, while maxY stays 20 because
    // of the third item.
    EXPECT_EQ(tree.Cover(), TRect(-5, 0, 1, 20));
    EXPECT_FALSE(tree.Remove(items[1].rect, &items[1]));
}

TEST(RTree, RemoveMissingItem_ChangesNothing)
{
    std::vector<TItem> items(100);
    TTree tree;
    for (int i = 0; i < 100; ++i)
    {
        items[i].rect = TRect(i, i, i + 1, i + 1);
        tree.Insert(items[i].rect, &items[i]);
    }
    // Has the same rectangle as items[5] but another address, so a match by rectangle alone would
    // wrongly remove an item.
    TItem stranger{TRect(5, 5, 6, 6)};
    EXPECT_FALSE(tree.Remove(stranger.rect, &stranger));
    // A wrong rectangle that misses the item's branches does not find it either.
    EXPECT_FALSE(tree.Remove(TRect(500, 500, 501, 501), &items[5]));
    EXPECT_EQ(Found(tree, TRect(0, 0, 200, 200)).size(), 100u);
}

TEST(RTree, SearchStops_WhenCallbackReturnsFalse)
{
    std::vector<TItem> items(50);
    TTree tree;
    for (int i = 0; i < 50; ++i)
    {
        items[i].rect = TRect(i * 3, 0, i * 3 + 2, 2);
        tree.Insert(items[i].rect, &items[i]);
    }
    int calls = 0;
    // All 50 items overlap the query, so only the callback can end the search: the seventh call
    // evaluates 7 < 7 and returns false.
    const bool completed = tree.Search(TRect(0, 0, 1000, 10), [&](TItem*) { return ++calls < 7; });
    EXPECT_FALSE(completed);
    EXPECT_EQ(calls, 7);
}

TEST(RTree, ToleranceSearch_FindsNearlyEqualRectangles)
{
    std::vector<TItem> items = {{TRect(100, 100, 100, 100)}, {TRect(101, 99, 102, 101)}, {TRect(104, 100, 104, 100)},
                                {TRect(98, 98, 102, 102)}};
    std::vector<TItem> filler(200);
    TTree tree;
    for (TItem& item : items)
        tree.Insert(item.rect, &item);
    for (int i = 0; i < 200; ++i)
    {
        filler[i].rect = TRect(i * 10 - 1000, 500, i * 10 - 995, 505);
        tree.Insert(filler[i].rect, &filler[i]);
    }
    std::vector<const TItem*> found;
    tree.SearchWithTolerance(TRect(100, 100, 100, 100), 2, [&](TItem* item) { found.push_back(item); });
    std::sort(found.begin(), found.end());
    // Sides of items[1] differ from the query by 1, 1, 2 and 1, and those of items[3] by exactly
    // 2, which still counts; items[2] is 4 away in x.
    EXPECT_EQ(found, (std::vector<const TItem*>{&items[0], &items[1], &items[3]}));
}

TEST(RTree, Clear_ReturnsNodesAndCutsPool)
{
    std::vector<TItem> items(3000);
    TTree tree;
    for (int i = 0; i < 3000; ++i)
    {
        items[i].rect = TRect(i % 100, i / 100, i % 100, i / 100);
        tree.Insert(items[i].rect, &items[i]);
    }
    EXPECT_GE(tree.Height(), 3);
    tree.Clear();
    EXPECT_TRUE(tree.IsEmpty());
    // The pool of spare nodes must be filled exactly to its limit, not hold every node of the
    // cleared tree.
    EXPECT_EQ(tree.SpareCount(), TTree::KSparePoolSize);
    EXPECT_TRUE(Found(tree, TRect::Unbounded()).empty());
    tree.Insert(items[0].rect, &items[0]);
    EXPECT_EQ(Found(tree, TRect(0, 0, 0, 0)).size(), 1u);
}

TEST(RTree, ExtremeCoordinates_AreFound)
{
    std::vector<TItem> items = {{TRect::Unbounded()}, {TRect(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX)},
                                {TRect(INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MIN + 1)}};
    TTree tree;
    for (TItem& item : items)
        tree.Insert(item.rect, &item);
    EXPECT_EQ(Found(tree, TRect(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX)).size(), 2u);
    EXPECT_EQ(Found(tree, TRect(0, 0, 1, 1)).size(), 1u);
    std::vector<const TItem*> near;
    // Widening this query by 2 would pass INT32_MAX in 32-bit arithmetic. The unbounded item
    // overlaps the query but its sides are far from it, so it is not reported.
    tree.SearchWithTolerance(TRect(INT32_MAX - 1, INT32_MAX, INT32_MAX, INT32_MAX), 2,
                             [&](TItem* item) { near.push_back(item); });
    EXPECT_EQ(near, std::vector<const TItem*>{&items[1]});
}

} // namespace
} // namespace Galdrimon
