// CBitmap::Palettize: a 32-bit colour bitmap reduced to at most 255 colours and a
// transparent entry 0, exactly when it has no more colours, else by an octree.
#include "graphics/Bitmap.h"
#include "graphics/Palette.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace Galdrimon
{

namespace
{

// A node of the colour octree (16 children: one bit each of red, green, blue and alpha a
// level). A node covers every pixel that passed through it; its sums are theirs.
struct TOctreeNode
{
    // Depth below the root, 0 to 5. It selects the colour bit that tells this node's children
    // apart.
    int32_t level = 0;
    // Pixels that passed through or stopped here, the divisor for the average colour.
    int32_t count = 0;
    int64_t sum[4] = {}; // red, green, blue, alpha
    int32_t child[16];
    // -1 marks the root and ends the upward walk in Reduce.
    int32_t parent = -1;
    // Set by Assign on leaves only. 0 is the transparent entry, so on a node it means that none
    // was given.
    int32_t index = 0;
    // Leaves in this subtree, a leaf counting itself. CountLeaves sets it, and Reduce keeps it
    // right for the nodes that remain.
    int32_t leaves = 1;
    int32_t order = 0;
    bool deleted = false;
    bool hasChildren = false;

    TOctreeNode() { std::fill(std::begin(child), std::end(child), -1); }
};

// Level 0 looks at the top bits, level 1 at the next ones. For 200, 100, 50, 255 level 0 reads 1,
// 0, 0, 1 and gives 8 + 1 = 9; level 1 reads 1, 1, 0, 1 and gives 8 + 4 + 1 = 13.
inline int ChildIndex(const uint8_t* rgba, int level)
{
    const int bit = 7 - level;
    return ((rgba[0] >> bit) & 1) * 8 + ((rgba[1] >> bit) & 1) * 4 + ((rgba[2] >> bit) & 1) * 2 + ((rgba[3] >> bit) & 1);
}

// The calls must come in this order: Insert for each pixel, Reduce, AssignPalette, then Map with
// the palette that was filled. Nodes refer to each other by index into m_nodes, since pointers
// would dangle when the vector grows.
class TOctree
{
public:
    TOctree() { m_nodes.emplace_back(); }

    // Adds the pixel to the nodes on its path and stops at level 5 or at the first missing child,
    // which it creates. The tree thus deepens only where pixels share leading bits: the first
    // pixel of a branch stops at level 1, the second goes on to level 2.
    void Insert(const uint8_t* rgba)
    {
        int32_t n = 0;
        for (;;)
        {
            TOctreeNode& node = m_nodes[size_t(n)];
            for (int c = 0; c < 4; c++)
                node.sum[c] += rgba[c];
            node.count++;
            if (node.level >= 5)
                return;
            const int k = ChildIndex(rgba, node.level);
            if (node.child[k] >= 0)
            {
                n = node.child[k];
                continue;
            }
            TOctreeNode fresh;
            fresh.level = node.level + 1;
            fresh.count = 1;
            for (int c = 0; c < 4; c++)
                fresh.sum[c] = rgba[c];
            fresh.parent = n;
            const int32_t freshIndex = int32_t(m_nodes.size());
            // push_back may move the nodes, so the links are written before it and node is not
            // used after it.
            m_nodes[size_t(n)].child[k] = freshIndex;
            m_nodes[size_t(n)].hasChildren = true;
            m_nodes.push_back(fresh);
            return;
        }
    }

    // Folds the nodes with children of smallest pixel count (the first in depth-first order
    // among equals) into leaves until fewer than 256 leaves remain.
    void Reduce()
    {
        std::vector<int32_t> preorder;
        preorder.reserve(m_nodes.size());
        CountLeaves(0, preorder);
        std::vector<int32_t> inner;
        for (int32_t n : preorder)
            if (m_nodes[size_t(n)].hasChildren)
                inner.push_back(n);
        // A node counts at least as many pixels as any node below it, and on a tie the parent
        // comes first, being earlier in preorder. Its descendants are then marked deleted and
        // skipped when their turn comes.
        std::sort(inner.begin(), inner.end(), [this](int32_t a, int32_t b) {
            const TOctreeNode &x = m_nodes[size_t(a)], &y = m_nodes[size_t(b)];
            return x.count < y.count || (x.count == y.count && x.order < y.order);
        });
        for (int32_t n : inner)
        {
            // Entry 0 is taken, so indexes 1 to 255 are left for the leaves.
            if (m_nodes[0].leaves < 256)
                break;
            TOctreeNode& node = m_nodes[size_t(n)];
            if (node.deleted || !node.hasChildren)
                continue;
            // Folding makes one leaf out of all those below, so the node and its ancestors each
            // lose leaves - 1: folding 5 leaves takes 4 off the root's number. No sums need
            // merging, since the node's own already cover the pixels below it.
            const int32_t removed = node.leaves - 1;
            DeleteBelow(n);
            for (int32_t p = n; p >= 0; p = m_nodes[size_t(p)].parent)
                m_nodes[size_t(p)].leaves -= removed;
        }
    }

    // Gives every leaf, depth first, the next palette index and its average colour.
    void AssignPalette(std::vector<TColor>& palette)
    {
        Assign(0, palette);
    }

    // The palette index of an opaque pixel: the node where its descent stops. A pixel that
    // stops at a node whose own leaf was later split below it takes the nearest colour
    // among that node's leaves.
    uint8_t Map(const uint8_t* rgba, const std::vector<TColor>& palette) const
    {
        int32_t n = 0;
        for (;;)
        {
            const TOctreeNode& node = m_nodes[size_t(n)];
            if (!node.hasChildren)
                return uint8_t(node.index);
            const int32_t next = node.child[ChildIndex(rgba, node.level)];
            if (next < 0)
                return Nearest(n, rgba, palette);
            n = next;
        }
    }

private:
    int32_t CountLeaves(int32_t n, std::vector<int32_t>& preorder)
    {
        TOctreeNode& node = m_nodes[size_t(n)];
        node.order = int32_t(preorder.size());
        preorder.push_back(n);
        if (!node.hasChildren)
            return node.leaves = 1;
        int32_t leaves = 0;
        for (int k = 0; k < 16; k++)
            if (m_nodes[size_t(n)].child[k] >= 0)
                leaves += CountLeaves(m_nodes[size_t(n)].child[k], preorder);
        // The sum goes to the node after its children are counted, so the root ends up with the
        // total that Reduce compares with 256.
        return m_nodes[size_t(n)].leaves = leaves;
    }

    // Only unlinks and marks the nodes. They stay in m_nodes, because erasing them would shift the
    // indexes that other nodes hold.
    void DeleteBelow(int32_t n)
    {
        for (int k = 0; k < 16; k++)
        {
            const int32_t c = m_nodes[size_t(n)].child[k];
            if (c < 0)
                continue;
            DeleteBelow(c);
            m_nodes[size_t(c)].deleted = true;
            m_nodes[size_t(n)].child[k] = -1;
        }
        m_nodes[size_t(n)].hasChildren = false;
    }

    void Assign(int32_t n, std::vector<TColor>& palette)
    {
        TOctreeNode& node = m_nodes[size_t(n)];
        if (!node.hasChildren)
        {
            if (palette.size() <= 255)
            {
                // The palette comes in with the transparent entry already there, so the first leaf
                // gets index 1.
                node.index = int32_t(palette.size());
                // Not zero, as a node is created together with its first pixel. The averages are
                // truncated.
                const int64_t c = node.count;
                palette.push_back(TColor::FromRgba(uint32_t(node.sum[0] / c), uint32_t(node.sum[1] / c),
                                                   uint32_t(node.sum[2] / c), uint32_t(node.sum[3] / c)));
            }
            return;
        }
        for (int k = 0; k < 16; k++)
            if (m_nodes[size_t(n)].child[k] >= 0)
                Assign(m_nodes[size_t(n)].child[k], palette);
    }

    uint8_t Nearest(int32_t n, const uint8_t* rgba, const std::vector<TColor>& palette) const
    {
        int64_t best = INT64_MAX;
        int32_t bestIndex = 0;
        // An explicit stack: the tree is at most 6 levels deep.
        int32_t stack[6 * 16];
        // Each step takes one node off and adds at most 16, so passing through the five levels
        // that can have children needs no more than 1 + 5 * 15 = 76 places.
        int top = 0;
        stack[top++] = n;
        while (top > 0)
        {
            const TOctreeNode& node = m_nodes[size_t(stack[--top])];
            if (!node.hasChildren)
            {
                // Leaves without a palette entry of their own are passed over.
                if (node.index <= 0 || size_t(node.index) >= palette.size())
                    continue;
                const TColor c = palette[size_t(node.index)];
                const int64_t d[4] = {int64_t(c.Red()) - rgba[0], int64_t(c.Green()) - rgba[1], int64_t(c.Blue()) - rgba[2],
                                      int64_t(c.Alpha()) - rgba[3]};
                const int64_t distance = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3];
                // On equal distance the lower index wins, so the order in which the stack yields
                // the leaves does not matter.
                if (distance < best || (distance == best && node.index < bestIndex))
                {
                    best = distance;
                    bestIndex = node.index;
                }
                continue;
            }
            for (int k = 0; k < 16; k++)
                if (node.child[k] >= 0)
                    stack[top++] = node.child[k];
        }
        return uint8_t(bestIndex);
    }

    std::vector<TOctreeNode> m_nodes;
};

} // namespace

// Tries to list the distinct colours first and builds the octree only when the 256 entries do not
// suffice. Bitmaps that are not 32-bit come back unchanged.
CBitmap CBitmap::Palettize() const
{
    if (m_type != KBitmapTypeColor32Bit)
        return *this;
    CBitmap result(KBitmapTypePalette8Bit, m_width, m_height, 0, nullptr);
    if (IsEmpty())
    {
        result.m_palette = CPalette::CreateShared({TColor(0)});
        return result;
    }

    // Exact pass: at most 255 colours after the transparent entry.
    std::vector<TColor> palette{TColor(0)};
    std::unordered_map<uint32_t, uint8_t> indexes;
    bool exact = true;
    for (int32_t y = 0; y < m_height && exact; y++)
    {
        const uint8_t* p = Row(y);
        uint8_t* target = result.Row(y);
        for (int32_t x = 0; x < m_width; x++, p += 4)
        {
            // Alpha is the first byte of a pixel. Fully transparent pixels share entry 0 whatever
            // their colour bytes hold, and do not count as a colour.
            if (p[0] == 0)
            {
                target[x] = 0;
                continue;
            }
            const uint32_t value = TColor::FromRgba(p[3], p[2], p[1], p[0]).value;
            auto found = indexes.find(value);
            if (found != indexes.end())
            {
                target[x] = found->second;
                continue;
            }
            if (palette.size() >= 256)
            {
                // The break leaves only this row; the loop over the rows stops through its own
                // condition. Indexes written so far are overwritten by the octree pass.
                exact = false;
                break;
            }
            const uint8_t index = uint8_t(palette.size());
            palette.push_back(TColor(value));
            indexes.emplace(value, index);
            target[x] = index;
        }
    }
    if (exact)
    {
        result.m_palette = CPalette::CreateShared(std::move(palette));
        return result;
    }

    // Octree pass.
    TOctree tree;
    for (int32_t y = 0; y < m_height; y++)
    {
        const uint8_t* p = Row(y);
        for (int32_t x = 0; x < m_width; x++, p += 4)
            if (p[0] != 0)
            {
                const uint8_t rgba[4] = {p[3], p[2], p[1], p[0]};
                tree.Insert(rgba);
            }
    }
    tree.Reduce();
    // Drops the colours collected by the exact pass but keeps entry 0 in place, ahead of the
    // leaves.
    palette.assign(1, TColor(0));
    tree.AssignPalette(palette);
    for (int32_t y = 0; y < m_height; y++)
    {
        const uint8_t* p = Row(y);
        uint8_t* target = result.Row(y);
        for (int32_t x = 0; x < m_width; x++, p += 4)
        {
            if (p[0] == 0)
            {
                target[x] = 0;
                continue;
            }
            // The same channel order as for Insert, or the descent would follow other children.
            const uint8_t rgba[4] = {p[3], p[2], p[1], p[0]};
            target[x] = tree.Map(rgba, palette);
        }
    }
    result.m_palette = CPalette::CreateShared(std::move(palette));
    return result;
}

} // namespace Galdrimon
