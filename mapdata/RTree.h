// CRTree: the spatial index of the in-memory map database. An R-tree over rectangles of
// 32-bit integers, each with a pointer to an item that the tree does not own, with the
// quadratic split, nodes of 4 to 8 branches and a pool of spare nodes.
//
// Rectangles are inclusive: two rectangles overlap when, on both axes, each one's maximum
// is not below the other's minimum, so rectangles that only touch along an edge or at a
// corner overlap, and a degenerate rectangle (a point or a segment) is found by any
// rectangle that reaches it.
//
// Node allocation: before each insertion and each removal the pool of spare nodes is
// brought to exactly KSparePoolSize nodes, so that the splits and new roots of one
// insertion never allocate; an allocation failure therefore happens before the tree is
// changed (std::bad_alloc leaves the tree as it was).
//
// Not thread-safe: the memory database calls it under its store's mutex.
#pragma once

#include "geometry/Rect.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Galdrimon
{

namespace RTreeDetail
{

// True when the rectangles overlap, touching edges and corners included.
constexpr bool Overlaps(const TRect& a, const TRect& b)
{
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// The smallest rectangle holding both.
constexpr TRect Union(const TRect& a, const TRect& b)
{
    return TRect(a.minX < b.minX ? a.minX : b.minX, a.minY < b.minY ? a.minY : b.minY,
                 a.maxX > b.maxX ? a.maxX : b.maxX, a.maxY > b.maxY ? a.maxY : b.maxY);
}

// The measure by which branches are chosen and split: the area of the circle through the
// rectangle's corners, with pi as the single-precision value widened to double.
inline double Volume(const TRect& r)
{
    const double halfWidth = (double(r.maxX) - double(r.minX)) / 2;
    const double halfHeight = (double(r.maxY) - double(r.minY)) / 2;
    const double radius = std::sqrt(halfWidth * halfWidth + halfHeight * halfHeight);
    return radius * radius * 3.1415929794311523;
}

} // namespace RTreeDetail

template <class TItem>
class CRTree
{
public:
    static constexpr int KMaxBranches = 8;
    static constexpr int KMinBranches = 4;
    static constexpr int KSparePoolSize = 32;

    CRTree() = default;
    ~CRTree()
    {
        if (m_root)
            FreeSubtree(m_root);
        TrimPool(0);
    }
    CRTree(const CRTree&) = delete;
    CRTree& operator=(const CRTree&) = delete;

    bool IsEmpty() const { return m_root == nullptr; }

    // Adds the item with its rectangle. The same item may not be added twice.
    void Insert(const TRect& rect, TItem* item)
    {
        FillPool();
        if (!m_root)
        {
            m_root = TakeNode();
            m_root->level = 0;
        }
        InsertAtLevel(rect, item, nullptr, 0);
    }

    // Removes the item, looking for it under the branches that overlap `rect` (normally the
    // rectangle it was inserted with). Returns false, changing nothing, when it is not found.
    bool Remove(const TRect& rect, const TItem* item)
    {
        FillPool();
        if (!m_root)
            return false;
        TNode* reinsert = nullptr;
        if (!RemoveFrom(m_root, rect, item, reinsert))
            return false;
        // Put back the branches of the nodes that fell below the minimum, each at the level
        // of its node, and return those nodes to the pool.
        while (reinsert)
        {
            TNode* node = reinsert;
            reinsert = node->link;
            for (int i = 0; i < node->count; ++i)
                InsertAtLevel(node->branches[i].rect, node->branches[i].item, node->branches[i].child, node->level);
            ReturnNode(node);
        }
        if (m_root->level > 0 && m_root->count == 1)
        {
            TNode* old = m_root;
            m_root = old->branches[0].child;
            ReturnNode(old);
        }
        else if (m_root->count == 0)
        {
            ReturnNode(m_root);
            m_root = nullptr;
        }
        return true;
    }

    // Calls callback(item) for every item whose rectangle overlaps `rect`, in tree order,
    // until the callback returns false. Returns false when the callback stopped the search.
    template <class TCallback>
    bool Search(const TRect& rect, TCallback&& callback) const
    {
        return !m_root || SearchNode(m_root, rect, callback);
    }

    // Calls callback(item) for every item whose rectangle differs from `rect` by at most
    // `tolerance` in each of its four coordinates.
    template <class TCallback>
    void SearchWithTolerance(const TRect& rect, int32_t tolerance, TCallback&& callback) const
    {
        if (m_root)
            SearchTolerance(m_root, rect, tolerance, callback);
    }

    // The union of the rectangles of the root's branches; all 0 when the tree is empty.
    TRect Cover() const { return m_root ? NodeCover(m_root) : TRect(); }

    // Removes every item; the nodes go back to the pool, which is then cut back.
    void Clear()
    {
        if (m_root)
        {
            PoolSubtree(m_root);
            m_root = nullptr;
        }
        TrimPool(KSparePoolSize);
    }

    // The number of spare nodes (for tests).
    int SpareCount() const { return m_spareCount; }
    // The height of the tree: 0 when empty, 1 for a single leaf (for tests).
    int Height() const { return m_root ? m_root->level + 1 : 0; }

private:
    struct TNode;
    struct TBranch
    {
        TRect rect;
        // The child in an inner node, the item in a leaf.
        TNode* child = nullptr;
        TItem* item = nullptr;
    };
    struct TNode
    {
        int count = 0;
        int level = -1;
        TBranch branches[KMaxBranches];
        TNode* link = nullptr;
    };

    static TRect NodeCover(const TNode* node)
    {
        TRect cover = node->branches[0].rect;
        for (int i = 1; i < node->count; ++i)
            cover = RTreeDetail::Union(cover, node->branches[i].rect);
        return cover;
    }

    void FillPool()
    {
        TrimPool(KSparePoolSize);
        while (m_spareCount < KSparePoolSize)
        {
            TNode* node = new TNode;
            node->link = m_pool;
            m_pool = node;
            ++m_spareCount;
        }
    }

    void TrimPool(int keep)
    {
        while (m_spareCount > keep)
        {
            TNode* node = m_pool;
            m_pool = node->link;
            delete node;
            --m_spareCount;
        }
    }

    TNode* TakeNode()
    {
        TNode* node = m_pool;
        if (node)
        {
            m_pool = node->link;
            --m_spareCount;
        }
        else
        {
            // The pool is filled before every change and one insertion needs at most one
            // node per level plus a new root, which 32 nodes cover for any tree that fits
            // in memory; this is a safety net only.
            node = new TNode;
        }
        node->count = 0;
        node->level = -1;
        node->link = nullptr;
        return node;
    }

    void ReturnNode(TNode* node)
    {
        node->count = 0;
        node->link = m_pool;
        m_pool = node;
        ++m_spareCount;
    }

    void PoolSubtree(TNode* node)
    {
        if (node->level > 0)
            for (int i = 0; i < node->count; ++i)
                PoolSubtree(node->branches[i].child);
        ReturnNode(node);
    }

    void FreeSubtree(TNode* node)
    {
        if (node->level > 0)
            for (int i = 0; i < node->count; ++i)
                FreeSubtree(node->branches[i].child);
        delete node;
    }

    // Inserts a branch (an item for level 0, a child node above) into a node of the given
    // level, growing a new root when the old one splits.
    void InsertAtLevel(const TRect& rect, TItem* item, TNode* child, int level)
    {
        TBranch branch{rect, child, item};
        TNode* split = InsertInto(m_root, branch, level);
        if (split)
        {
            TNode* root = TakeNode();
            root->level = m_root->level + 1;
            root->branches[0] = TBranch{NodeCover(m_root), m_root, nullptr};
            root->branches[1] = TBranch{NodeCover(split), split, nullptr};
            root->count = 2;
            m_root = root;
        }
    }

    // Returns the new node when `node` split, else null.
    TNode* InsertInto(TNode* node, const TBranch& branch, int level)
    {
        if (node->level > level)
        {
            const int index = ChooseBranch(node, branch.rect);
            TNode* child = node->branches[index].child;
            TNode* split = InsertInto(child, branch, level);
            if (!split)
            {
                node->branches[index].rect = RTreeDetail::Union(node->branches[index].rect, branch.rect);
                return nullptr;
            }
            node->branches[index].rect = NodeCover(child);
            return AddBranch(node, TBranch{NodeCover(split), split, nullptr});
        }
        return AddBranch(node, branch);
    }

    // The branch whose volume grows least by taking in the rectangle; on equal growth the
    // smaller one; on a full tie the first.
    static int ChooseBranch(const TNode* node, const TRect& rect)
    {
        int best = 0;
        double bestGrowth = 0;
        double bestVolume = 0;
        for (int i = 0; i < node->count; ++i)
        {
            const double volume = RTreeDetail::Volume(node->branches[i].rect);
            const double growth = RTreeDetail::Volume(RTreeDetail::Union(node->branches[i].rect, rect)) - volume;
            if (i == 0 || growth < bestGrowth || (growth == bestGrowth && volume < bestVolume))
            {
                best = i;
                bestGrowth = growth;
                bestVolume = volume;
            }
        }
        return best;
    }

    TNode* AddBranch(TNode* node, const TBranch& branch)
    {
        if (node->count < KMaxBranches)
        {
            node->branches[node->count++] = branch;
            return nullptr;
        }
        return Split(node, branch);
    }

    // Quadratic split of a full node and one more branch into the node and a new one.
    TNode* Split(TNode* node, const TBranch& extra)
    {
        constexpr int total = KMaxBranches + 1;
        constexpr int groupLimit = total - KMinBranches;
        TBranch all[total];
        for (int i = 0; i < KMaxBranches; ++i)
            all[i] = node->branches[i];
        all[KMaxBranches] = extra;

        TRect cover = all[0].rect;
        double volumes[total];
        for (int i = 0; i < total; ++i)
        {
            cover = RTreeDetail::Union(cover, all[i].rect);
            volumes[i] = RTreeDetail::Volume(all[i].rect);
        }

        // Seeds: the pair that wastes most space together.
        int seed0 = 0;
        int seed1 = 1;
        double worst = -RTreeDetail::Volume(cover) - 1;
        for (int i = 0; i < total - 1; ++i)
            for (int j = i + 1; j < total; ++j)
            {
                const double waste =
                    RTreeDetail::Volume(RTreeDetail::Union(all[i].rect, all[j].rect)) - volumes[i] - volumes[j];
                if (waste > worst)
                {
                    worst = waste;
                    seed0 = i;
                    seed1 = j;
                }
            }

        int group[total];
        for (int& g : group)
            g = -1;
        int groupCount[2] = {0, 0};
        TRect groupCover[2];
        double groupArea[2];
        auto assign = [&](int index, int g) {
            group[index] = g;
            groupCover[g] = groupCount[g] == 0 ? all[index].rect : RTreeDetail::Union(groupCover[g], all[index].rect);
            groupArea[g] = RTreeDetail::Volume(groupCover[g]);
            ++groupCount[g];
        };
        assign(seed0, 0);
        assign(seed1, 1);

        while (groupCount[0] + groupCount[1] < total && groupCount[0] < groupLimit && groupCount[1] < groupLimit)
        {
            int chosen = -1;
            int chosenGroup = 0;
            double biggest = -1;
            for (int i = 0; i < total; ++i)
            {
                if (group[i] >= 0)
                    continue;
                const double growth0 = RTreeDetail::Volume(RTreeDetail::Union(all[i].rect, groupCover[0])) - groupArea[0];
                const double growth1 = RTreeDetail::Volume(RTreeDetail::Union(all[i].rect, groupCover[1])) - groupArea[1];
                const double d = growth1 - growth0;
                const int preferred = d >= 0 ? 0 : 1;
                const double difference = std::fabs(d);
                if (difference > biggest ||
                    (difference == biggest && chosen >= 0 && groupCount[preferred] < groupCount[chosenGroup]))
                {
                    biggest = difference;
                    chosen = i;
                    chosenGroup = preferred;
                }
            }
            assign(chosen, chosenGroup);
        }
        if (groupCount[0] + groupCount[1] < total)
        {
            const int rest = groupCount[0] >= groupLimit ? 1 : 0;
            for (int i = 0; i < total; ++i)
                if (group[i] < 0)
                    assign(i, rest);
        }

        TNode* other = TakeNode();
        other->level = node->level;
        node->count = 0;
        for (int i = 0; i < total; ++i)
        {
            TNode* target = group[i] == 0 ? node : other;
            target->branches[target->count++] = all[i];
        }
        return other;
    }

    static void TakeOutBranch(TNode* node, int index)
    {
        node->branches[index] = node->branches[node->count - 1];
        --node->count;
    }

    bool RemoveFrom(TNode* node, const TRect& rect, const TItem* item, TNode*& reinsert)
    {
        if (node->level > 0)
        {
            for (int i = 0; i < node->count; ++i)
            {
                if (!RTreeDetail::Overlaps(node->branches[i].rect, rect))
                    continue;
                TNode* child = node->branches[i].child;
                if (!RemoveFrom(child, rect, item, reinsert))
                    continue;
                if (child->count >= KMinBranches)
                    node->branches[i].rect = NodeCover(child);
                else
                {
                    child->link = reinsert;
                    reinsert = child;
                    TakeOutBranch(node, i);
                }
                return true;
            }
            return false;
        }
        for (int i = 0; i < node->count; ++i)
            if (node->branches[i].item == item)
            {
                TakeOutBranch(node, i);
                return true;
            }
        return false;
    }

    template <class TCallback>
    static bool SearchNode(const TNode* node, const TRect& rect, TCallback& callback)
    {
        for (int i = 0; i < node->count; ++i)
        {
            if (!RTreeDetail::Overlaps(node->branches[i].rect, rect))
                continue;
            if (node->level > 0)
            {
                if (!SearchNode(node->branches[i].child, rect, callback))
                    return false;
            }
            else if (!callback(node->branches[i].item))
                return false;
        }
        return true;
    }

    template <class TCallback>
    static void SearchTolerance(const TNode* node, const TRect& rect, int32_t tolerance, TCallback& callback)
    {
        const int64_t t = tolerance;
        for (int i = 0; i < node->count; ++i)
        {
            const TRect& r = node->branches[i].rect;
            if (node->level > 0)
            {
                if (int64_t(r.minX) - t <= rect.minX && int64_t(r.minY) - t <= rect.minY &&
                    int64_t(r.maxX) + t >= rect.maxX && int64_t(r.maxY) + t >= rect.maxY)
                    SearchTolerance(node->branches[i].child, rect, tolerance, callback);
            }
            else if (std::llabs(int64_t(r.minX) - rect.minX) <= t && std::llabs(int64_t(r.minY) - rect.minY) <= t &&
                     std::llabs(int64_t(r.maxX) - rect.maxX) <= t && std::llabs(int64_t(r.maxY) - rect.maxY) <= t)
                callback(node->branches[i].item);
        }
    }

    TNode* m_root = nullptr;
    TNode* m_pool = nullptr;
    int m_spareCount = 0;
};

} // namespace Galdrimon
