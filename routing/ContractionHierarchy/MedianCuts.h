// Cutting a set of items with positions into cells of equal size at medians.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace Galdrimon::ContractionHierarchy
{

/*
Cuts items into 2^depth cells whose sizes differ by one at most: the whole at its median, each
half at its own median, and so on; returns the cells' ranges of items, which it reorders, in
order. axis(begin, end, cut) chooses how the range items[begin, end) is cut at the cut-th
round (0 first), and less(a, b, chosen) orders two items by it; less must order every two
items (ties broken by a number, say), so that the cells depend on the items alone.
*/
template <class T, class Axis, class Less>
std::vector<std::pair<size_t, size_t>> CutAtMedians(std::vector<T>& items, int depth, Axis axis, Less less)
{
    std::vector<std::pair<size_t, size_t>> cells{{0, items.size()}};
    for (int cut = 0; cut < depth; cut++)
    {
        std::vector<std::pair<size_t, size_t>> halves;
        halves.reserve(cells.size() * 2);
        for (const auto& [begin, end] : cells)
        {
            const auto chosen = axis(begin, end, cut);
            const size_t middle = begin + (end - begin) / 2;
            std::nth_element(items.begin() + std::ptrdiff_t(begin), items.begin() + std::ptrdiff_t(middle),
                             items.begin() + std::ptrdiff_t(end),
                             [&](const T& a, const T& b) { return less(a, b, chosen); });
            halves.emplace_back(begin, middle);
            halves.emplace_back(middle, end);
        }
        cells = std::move(halves);
    }
    return cells;
}

} // namespace Galdrimon::ContractionHierarchy
