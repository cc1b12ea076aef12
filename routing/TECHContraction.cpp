// Contracting the turn-expanded graph of a CTECHBuilder with the contraction-hierarchy
// library, and turning the library's shortcuts back into shortcut arcs.
#include "routing/TECHBuilder.h"

#include "base/Logger.h"
#include "base/ThreadPool.h"
#include "routing/ContractionHierarchy/ContractionHierarchy.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

// Moves every element that fails keep behind every element that passes it; returns the
// number that pass. An excluded element from the front swaps with the last kept one from the
// back.
template <class T, class F>
size_t PartitionBy(std::vector<T>& items, F keep)
{
    size_t front = 0, back = items.size();
    for (;;)
    {
        while (front < back && keep(items[front]))
            front++;
        while (front < back && !keep(items[back - 1]))
            back--;
        if (front >= back)
            return front;
        std::swap(items[front], items[back - 1]);
        front++;
        back--;
    }
}

} // namespace

size_t CTECHBuilder::Contract()
{
    const size_t a =
        PartitionBy(m_arcs, [](const TTECHArc* arc) { return !(arc->flags & TTECHArc::KExcluded); });
    const size_t n =
        PartitionBy(m_nodes, [](const TTECHNode* node) { return !(node->flags & TTECHNode::KExcluded); });
    Logger.Info("contracting %lld arcs out of %lld and %lld nodes out of %lld", (long long)a,
                (long long)m_arcs.size(), (long long)n, (long long)m_nodes.size());
    if (n > 0xFFFFFFFF)
        Logger.Error("too many nodes: more than UINT32_MAX");
    for (size_t i = 0; i < m_nodes.size(); i++)
        m_nodes[i]->key = i;

    ContractionHierarchy::THierarchy hierarchy;
    {
        std::vector<uint32_t> tail(a), head(a), weight(a);
        for (size_t i = 0; i < a; i++)
        {
            tail[i] = uint32_t(m_arcs[i]->from->key);
            head[i] = uint32_t(m_arcs[i]->to->key);
            weight[i] = m_arcs[i]->cost;
        }
        // A node's position is the middle of its piece's bounds: on large maps the contraction
        // goes cell by cell first, the cells cut by position.
        ContractionHierarchy::TCells cells;
        cells.positions.resize(n);
        for (size_t i = 0; i < n; i++)
        {
            TPoint middle;
            if (PieceMiddle(m_nodes[i]->road_object, middle))
                cells.positions[i] = {middle.x, middle.y};
        }
        // Witness searches of 200 settled nodes: on street grids of 80 x 80 and 100 x 100
        // junctions they built the hierarchy in 15 % less time than 500 did, with 1 % more
        // shortcuts; 50 made a third more shortcuts and took longer. The priorities of all
        // nodes, and on large maps the cells, are worked out on the compile's threads (the same
        // hierarchy on any number).
        CThreadPool& pool = CThreadPool::Shared();
        const ContractionHierarchy::TRunTasks run = [&pool](size_t count, const std::function<void(size_t)>& task) {
            pool.Run(count, task);
        };
        hierarchy =
            ContractionHierarchy::Build(uint32_t(n), tail, head, weight, LogRoutingKitMessage, 200, run, pool.Size(),
                                        cells);
    }

    std::vector<uint32_t> upMemo(hierarchy.up.ArcCount(), 0);
    std::vector<uint32_t> downMemo(hierarchy.down.ArcCount(), 0);
    // Every arc of the hierarchy that is not an original one becomes one shortcut.
    size_t shortcuts = m_shortcuts.size();
    for (const ContractionHierarchy::TSide* side : {&hierarchy.up, &hierarchy.down})
        shortcuts += size_t(std::count(side->is_original.begin(), side->is_original.end(), false));
    m_shortcuts.reserve(shortcuts);
    for (size_t r = 0; r < n; r++)
        for (uint32_t i = hierarchy.up.first_out[r]; i < hierarchy.up.first_out[r + 1]; i++)
            ArcFromHierarchy(hierarchy, upMemo, downMemo, i, true);
    for (size_t r = 0; r < n; r++)
        for (uint32_t i = hierarchy.down.first_out[r]; i < hierarchy.down.first_out[r + 1]; i++)
            ArcFromHierarchy(hierarchy, upMemo, downMemo, i, false);
    LinkShortcuts();

    for (size_t i = 0; i < n; i++)
        m_nodes[i]->key = hierarchy.rank[i];
    for (size_t i = n; i < m_nodes.size(); i++)
        m_nodes[i]->key = 0xFFFFFFFF;
    std::sort(m_nodes.begin(), m_nodes.begin() + ptrdiff_t(n),
              [](const TTECHNode* x, const TTECHNode* y) { return x->key < y->key; });
    m_contractedCount = n;
    return n;
}

void CTECHBuilder::PruneAndReverse(size_t n)
{
    // A loop (a way from a node back to itself) is listed last among its node's out arcs
    // only, the cheapest where there are two (a turn onto the same piece and a shortcut): a
    // route goes round it from the piece of the node after its start point to the piece
    // before its end point, which the forward search reaches over the out arcs. The searches
    // pass it over at any other node.
    for (size_t i = 0; i < n; i++)
    {
        TTECHNode* node = m_nodes[i];
        const uint64_t k = node->key;
        TTECHArc* loop = nullptr;
        for (TTECHArc* arc : node->out_arcs)
            if (arc->to == node && (!loop || arc->cost < loop->cost))
                loop = arc;
        std::erase_if(node->out_arcs,
                      [k, node](const TTECHArc* arc) { return arc->to->key < k || arc->to == node; });
        std::erase_if(node->in_arcs,
                      [k, node](const TTECHArc* arc) { return arc->from->key < k || arc->from == node; });
        if (loop)
        {
            node->out_arcs.push_back(loop);
            node->flags |= TTECHNode::KLoop;
        }
    }
    std::reverse(m_nodes.begin(), m_nodes.begin() + ptrdiff_t(n));
    std::reverse(m_arcs.begin(), m_arcs.end());
}

uint32_t CTECHBuilder::ArcFromHierarchy(const ContractionHierarchy::THierarchy& hierarchy,
                                        std::vector<uint32_t>& upMemo, std::vector<uint32_t>& downMemo, uint32_t i,
                                        bool up)
{
    std::vector<uint32_t>& memo = up ? upMemo : downMemo;
    const ContractionHierarchy::TSide& side = up ? hierarchy.up : hierarchy.down;
    if (memo[i] != 0)
        return memo[i];
    if (side.is_original[i])
        return side.first[i];
    const size_t m = m_arcs.size();
    auto arcAt = [&](uint32_t value) { return value < m ? m_arcs[value] : m_shortcuts[value - m]; };
    const uint32_t x = ArcFromHierarchy(hierarchy, upMemo, downMemo, side.first[i], false);
    const uint32_t y = ArcFromHierarchy(hierarchy, upMemo, downMemo, side.second[i], true);
    const size_t s = AddShortcut(arcAt(x), arcAt(y));
    if (m + s > 0xFFFFFFFF)
        Logger.Error("too many shortcuts: more than UINT32_MAX");
    memo[i] = uint32_t(m + s);
    return memo[i];
}

bool CTECHBuilder::PieceMiddle(const CTECHRoadMapObject* object, TPoint& middle)
{
    if (!object || object->ContourCount() == 0 || object->ContourAt(0).PointCount() == 0)
        return false;
    const TRect bounds = object->ContourAt(0).Bounds();
    middle = TPoint(int32_t((int64_t(bounds.minX) + bounds.maxX) / 2),
                    int32_t((int64_t(bounds.minY) + bounds.maxY) / 2));
    return true;
}

size_t CTECHBuilder::AddShortcut(TTECHArc* first, TTECHArc* second)
{
    m_shortcuts.push_back(m_arena.New<TTECHArc>(first, second));
    const size_t count = m_shortcuts.size();
    if (count % 100000 == 0)
        Logger.Info("    added %lld shortcuts", (long long)count);
    return count - 1;
}

void CTECHBuilder::LinkShortcuts()
{
    // The nodes' keys are their indices in the node list while they are contracted.
    std::vector<uint32_t> outs(m_nodes.size(), 0), ins(m_nodes.size(), 0);
    for (const TTECHArc* shortcut : m_shortcuts)
    {
        outs[shortcut->from->key]++;
        ins[shortcut->to->key]++;
    }
    for (size_t i = 0; i < m_nodes.size(); i++)
    {
        m_nodes[i]->out_arcs.reserve(m_nodes[i]->out_arcs.size() + outs[i]);
        m_nodes[i]->in_arcs.reserve(m_nodes[i]->in_arcs.size() + ins[i]);
    }
    for (TTECHArc* shortcut : m_shortcuts)
    {
        shortcut->from->out_arcs.push_back(shortcut);
        shortcut->to->in_arcs.push_back(shortcut);
    }
}

} // namespace Galdrimon
