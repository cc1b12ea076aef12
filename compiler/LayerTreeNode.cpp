#include "compiler/LayerTreeNode.h"

#include "base/Logger.h"

#include <algorithm>
#include <cstdlib>

namespace Galdrimon
{

namespace
{

// Nodes smaller than this either way are never cut.
constexpr int64_t KMinimumNodeSize = 256;
// A node within its object and extent limits is still cut when its records add up to more
// than this, so that a reader never loads a huge node.
constexpr size_t KMaximumNodeBytes = 0x40000;
// Tries at a balanced cut before the last one is taken as it is.
constexpr int KCutTries = 6;

} // namespace

CLayerTreeNode::CLayerTreeNode(const CLayerBuilder* builder, const MLayerTreeObjects& objects) :
    m_builder(builder), m_table(&objects)
{
}

bool CLayerTreeNode::NeedsCut(int32_t maxObjects, int32_t maxExtent) const
{
    int64_t width = int64_t(m_rect.maxX) - m_rect.minX;
    int64_t height = int64_t(m_rect.maxY) - m_rect.minY;
    if (width < KMinimumNodeSize || height < KMinimumNodeSize)
        return false;
    if (int64_t(m_objects.size()) > maxObjects || width > maxExtent || height > maxExtent)
        return true;
    if (m_objects.size() < 2)
        return false;
    size_t sum = 0;
    for (TObjectIndex index : m_objects)
    {
        sum += m_table->EstimatedRecordSize(index);
        if (sum > KMaximumNodeBytes)
            return true;
    }
    return false;
}

void CLayerTreeNode::Subdivide(TLayerCounts& counts, int32_t maxObjects, int32_t maxExtent, bool byShape, int32_t axis)
{
    if (!NeedsCut(maxObjects, maxExtent))
        return;
    for (int i = 0; i < 2; i++)
        m_children.push_back(std::make_unique<CLayerTreeNode>(m_builder, *m_table));
    CLayerTreeNode& first = *m_children[0];
    CLayerTreeNode& second = *m_children[1];

    int64_t width = int64_t(m_rect.maxX) - m_rect.minX;
    int64_t height = int64_t(m_rect.maxY) - m_rect.minY;
    bool cutX = byShape ? width > height : axis == 1;
    int64_t lo = cutX ? m_rect.minX : m_rect.minY;
    int64_t hi = cutX ? m_rect.maxX : m_rect.maxY;
    second.m_key = int32_t(hi);

    std::vector<TObjectIndex> both, firstOnly, secondOnly, neither;
    size_t tolerance = std::max<size_t>(1, m_objects.size() / 64);
    for (int attempt = 0; attempt < KCutTries; attempt++)
    {
        int32_t cut = int32_t((lo + hi) / 2);
        first.m_key = cut;
        first.m_rect = second.m_rect = m_rect;
        (cutX ? first.m_rect.maxX : first.m_rect.maxY) = cut;
        (cutX ? second.m_rect.minX : second.m_rect.minY) = cut;

        both.clear();
        firstOnly.clear();
        secondOnly.clear();
        neither.clear();
        for (TObjectIndex index : m_objects)
        {
            const MPath* path = m_table->TreeObject(index);
            // An emptied entry has no place on the map; it stays where it is.
            bool inFirst = !path || path->BoundsIntersectRect(first.m_rect);
            bool inSecond = !path || path->BoundsIntersectRect(second.m_rect);
            (inFirst ? (inSecond ? both : firstOnly) : (inSecond ? secondOnly : neither)).push_back(index);
        }
        size_t difference = firstOnly.size() > secondOnly.size() ? firstOnly.size() - secondOnly.size()
                                                                  : secondOnly.size() - firstOnly.size();
        if (difference <= tolerance)
            break;
        if (secondOnly.size() > firstOnly.size())
            lo = cut;
        else
            hi = cut;
    }

    for (TObjectIndex index : neither)
    {
        int32_t type = m_table->TreeObjectType(index);
        if (type >= 0 && type < int32_t(counts.size()))
            counts[size_t(type)]--;
        std::string label = m_builder ? m_table->TreeObjectLabel(index) : std::string("unknown");
        if (label.empty())
            label = "(unnamed)";
        Logger.Notice("object '%s' ignored because it is off the map", label.c_str());
    }

    if (firstOnly.empty() || secondOnly.empty())
    {
        m_children.clear();
        if (!neither.empty())
        {
            both.insert(both.end(), firstOnly.begin(), firstOnly.end());
            both.insert(both.end(), secondOnly.begin(), secondOnly.end());
            m_objects = std::move(both);
        }
        return;
    }
    m_objects = std::move(both);
    first.m_objects = std::move(firstOnly);
    second.m_objects = std::move(secondOnly);
    for (auto& child : m_children)
        child->Subdivide(counts, maxObjects, maxExtent, byShape, axis ? 0 : 1);
}

void CLayerTreeNode::Recount(TLayerCounts& counts)
{
    counts.fill(0);
    Walk([&counts](CLayerTreeNode& node) {
        const MLayerTreeObjects& table = *node.m_table;
        std::erase_if(node.m_objects, [&table](TObjectIndex index) { return table.TreeObject(index) == nullptr; });
        for (TObjectIndex index : node.m_objects)
        {
            int32_t type = table.TreeObjectType(index);
            if (type >= 0 && type < int32_t(counts.size()))
                counts[size_t(type)]++;
        }
    });
}

void CLayerTreeNode::SortObjects()
{
    Walk([](CLayerTreeNode& node) {
        const MLayerTreeObjects& table = *node.m_table;
        std::sort(node.m_objects.begin(), node.m_objects.end(), [&table](TObjectIndex a, TObjectIndex b) {
            int32_t attributeA = int32_t(table.TreeObjectAttribute(a));
            int32_t attributeB = int32_t(table.TreeObjectAttribute(b));
            return attributeA != attributeB ? attributeA < attributeB : a < b;
        });
    });
}

} // namespace Galdrimon
