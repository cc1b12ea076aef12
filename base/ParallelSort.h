// A sort on the shared thread pool for orders in which no two elements are equivalent (every
// pair compares one way or the other): the result is then the one sorted order, whatever the
// number of threads, the same as std::sort's.
#pragma once

#include "base/ThreadPool.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace Galdrimon
{

namespace ParallelSortDetail
{

// The number of elements of a that come before position k of the merge of a and b (each
// sorted by less, no element of one equivalent to one of the other).
template <class T, class Less>
size_t MergeRank(const T* a, size_t na, const T* b, size_t nb, size_t k, const Less& less)
{
    size_t low = k > nb ? k - nb : 0;
    size_t high = std::min(k, na);
    while (low < high)
    {
        const size_t i = low + (high - low) / 2;
        // a[i] comes before b[k - i - 1]: more of a belong before k.
        if (less(a[i], b[k - i - 1]))
            low = i + 1;
        else
            high = i;
    }
    return low;
}

} // namespace ParallelSortDetail

// Sorts data[0, count) by less, using scratch[0, count) as room for merging. Elements are
// sorted in slices on the pool, then merged pairwise, each merge cut into pieces of about
// the same size so that every round keeps the threads busy.
template <class T, class Less>
void ParallelSort(T* data, size_t count, T* scratch, const Less& less, size_t minimumSlice = 16384)
{
    static_assert(std::is_trivially_copyable_v<T>);
    CThreadPool& pool = CThreadPool::Shared();
    const size_t threads = pool.Size();
    size_t slices = std::min(threads * 2, count / std::max<size_t>(minimumSlice, 1));
    if (threads <= 1 || slices <= 1)
    {
        std::sort(data, data + count, less);
        return;
    }
    const size_t sliceSize = (count + slices - 1) / slices;
    slices = (count + sliceSize - 1) / sliceSize;
    pool.Run(slices, [&](size_t s) {
        std::sort(data + s * sliceSize, data + std::min(count, (s + 1) * sliceSize), less);
    });
    // Pieces of one merge round: about one per slice of the whole.
    const size_t pieceSize = sliceSize;
    T* from = data;
    T* to = scratch;
    for (size_t width = sliceSize; width < count; width *= 2)
    {
        const size_t pairs = (count + 2 * width - 1) / (2 * width);
        const size_t piecesPerPair = (std::min(count, 2 * width) + pieceSize - 1) / pieceSize;
        pool.Run(pairs * piecesPerPair, [&, width, piecesPerPair](size_t task) {
            const size_t pair = task / piecesPerPair;
            const size_t piece = task % piecesPerPair;
            const size_t begin = pair * 2 * width;
            const size_t middle = std::min(count, begin + width);
            const size_t end = std::min(count, begin + 2 * width);
            const T* a = from + begin;
            const T* b = from + middle;
            const size_t na = middle - begin;
            const size_t nb = end - middle;
            const size_t k0 = std::min(na + nb, piece * pieceSize);
            const size_t k1 = std::min(na + nb, (piece + 1) * pieceSize);
            if (k0 >= k1)
                return;
            const size_t i0 = ParallelSortDetail::MergeRank(a, na, b, nb, k0, less);
            const size_t i1 = ParallelSortDetail::MergeRank(a, na, b, nb, k1, less);
            std::merge(a + i0, a + i1, b + (k0 - i0), b + (k1 - i1), to + begin + k0, less);
        });
        std::swap(from, to);
    }
    if (from != data)
        pool.Run(slices, [&](size_t s) {
            const size_t begin = s * sliceSize;
            const size_t end = std::min(count, begin + sliceSize);
            std::copy(scratch + begin, scratch + end, data + begin);
        });
}

// Sorts data[0, count) by less through room for only half of it: scratch[0, count - count / 2).
// Each half is sorted on the pool with that room, then the first half is copied into it and
// merged with the second from the front on this thread (a write never overtakes the second
// half's entries still to be read). For arrays so large that room for all of them would raise
// the program's peak.
template <class T, class Less>
void ParallelSortInHalves(T* data, size_t count, T* scratch, const Less& less, size_t minimumSlice = 16384)
{
    const size_t half = count / 2;
    ParallelSort(data, half, scratch, less, minimumSlice);
    ParallelSort(data + half, count - half, scratch, less, minimumSlice);
    std::copy(data, data + half, scratch);
    size_t i = 0, j = half, out = 0;
    while (i < half && j < count)
        data[out++] = less(data[j], scratch[i]) ? data[j++] : scratch[i++];
    while (i < half)
        data[out++] = scratch[i++];
}

} // namespace Galdrimon
