// TOsmObjectList: the OpenStreetMap reader's list of the objects it made, in memory mapped
// for it alone (not in a heap), so that the pages of a part of the list that no longer holds
// anything can be given back to the system while the rest is still used (an emptied page
// reads as null entries again).
#pragma once

#include "mapdata/MapObject.h"
#include "platform/ZeroedMemory.h"

#include <cstddef>
#include <new>
#include <vector>

namespace Galdrimon
{

template <class T>
class COsmPageAllocator
{
public:
    using value_type = T;

    COsmPageAllocator() = default;
    template <class U>
    COsmPageAllocator(const COsmPageAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void* memory = Platform::AllocateZeroedMemory(n * sizeof(T));
        if (!memory)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, size_t n) noexcept { Platform::FreeZeroedMemory(memory, n * sizeof(T)); }

    template <class U>
    bool operator==(const COsmPageAllocator<U>&) const noexcept
    {
        return true;
    }
};

using TOsmObjectList = std::vector<CMapObject*, COsmPageAllocator<CMapObject*>>;

// Gives back the whole pages of entries [first, first + count) of the list, all of them null.
inline void ReleaseEmptyEntries(CMapObject** first, size_t count) noexcept
{
    Platform::ReleaseZeroedPages(first, count * sizeof(CMapObject*));
}

} // namespace Galdrimon
