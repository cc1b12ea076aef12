// COsmLargeArray: an array of trivially copyable elements in memory taken straight from the
// operating system, for the big arrays of the OpenStreetMap reader (node entries, sort keys,
// member lookups) that are filled densely.
//
// Every first touch of a page is a page fault, which costs far more than writing the page.
// An array of 1 MiB or more (or of any size, if so made) is therefore sized in whole
// multiples of 2 MiB, which the system places on 2 MiB boundaries, and asks for large pages:
// a fault then brings in 2 MiB at once. A smaller array stays in 4 KiB pages, so that a
// small input does not commit 2 MiB for a few entries. Growing moves the pages instead of copying them, and memory of a
// shrinking or emptied array (Clear) is kept for reuse; Reset returns it.
//
// New elements (from growth) are zero. Running out of memory throws result 2.
#pragma once

#include "base/Result.h"
#include "platform/ZeroedMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Galdrimon
{

template <class T>
class COsmLargeArray
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Arrays of at least this many bytes use large pages.
    static constexpr size_t KLargeBytes = size_t(1) << 20;
    static constexpr size_t KLargePage = size_t(2) << 20;
    static constexpr size_t KSmallPage = 4096;

    COsmLargeArray() = default;
    // An array that uses large pages from largeBytes bytes on (0: from the start, for an
    // array that is known to grow big on any but the smallest input).
    explicit COsmLargeArray(size_t largeBytes) : m_largeBytes(largeBytes) {}
    ~COsmLargeArray() { Reset(); }
    COsmLargeArray(const COsmLargeArray&) = delete;
    COsmLargeArray& operator=(const COsmLargeArray&) = delete;

    // Makes the capacity at least n elements, keeping the contents; throws result 2.
    void Reserve(size_t n)
    {
        if (n <= m_capacity)
            return;
        if (n > SIZE_MAX / sizeof(T) - KLargePage)
            throw TResult(KErrorNoMemory);
        const size_t bytes = RoundedBytes(n * sizeof(T));
        const bool large = bytes >= m_largeBytes;
        void* data;
        if (!m_data)
            data = Platform::AllocateZeroedMemory(bytes, large);
        else
        {
            data = Platform::ResizeZeroedMemory(m_data, m_bytes, bytes);
            // Memory that has grown to the large size from a small one asks for large pages
            // now (a resized mapping keeps what was asked of it before).
            if (data && large && !m_large)
                Platform::AdviseLargePages(data, bytes);
        }
        if (!data)
            throw TResult(KErrorNoMemory);
        m_data = static_cast<T*>(data);
        m_bytes = bytes;
        m_capacity = bytes / sizeof(T);
        m_large = large;
    }
    // n elements; those beyond the old size are zero when they have never been used, and
    // keep what they last held otherwise (also memory taken over by TakeMemory).
    void Resize(size_t n)
    {
        Reserve(n);
        m_size = n;
    }
    // Returns the memory beyond the size to the system; throws result 2.
    void ShrinkToFit()
    {
        if (m_size == 0)
        {
            Reset();
            return;
        }
        ShrinkTo(RoundedBytes(m_size * sizeof(T)));
    }
    // Returns the memory beyond the size to the system down to the small page, even inside
    // a large page (which the system then splits): for an array that will not grow again
    // soon and whose last large page is mostly unused. Throws result 2.
    void ReleaseBeyondSize()
    {
        if (m_size == 0)
        {
            Reset();
            return;
        }
        ShrinkTo((m_size * sizeof(T) + KSmallPage - 1) / KSmallPage * KSmallPage);
    }
    // Takes over the memory of another array (of any element type), which is left empty and
    // without memory; this array's own memory is returned and its size becomes 0. Memory
    // written before is not zero: an array that adopts it must not count on zeros.
    template <class U>
    void TakeMemory(COsmLargeArray<U>& other)
    {
        static_assert(alignof(U) <= KSmallPage && alignof(T) <= KSmallPage);
        Reset();
        m_data = reinterpret_cast<T*>(other.m_data);
        m_bytes = other.m_bytes;
        m_capacity = m_bytes / sizeof(T);
        m_large = other.m_large;
        other.m_data = nullptr;
        other.m_size = other.m_capacity = other.m_bytes = 0;
        other.m_large = false;
    }
    // Empties the array but keeps its memory.
    void Clear() { m_size = 0; }
    // Empties the array and returns its memory.
    void Reset()
    {
        Platform::FreeZeroedMemory(m_data, m_bytes);
        m_data = nullptr;
        m_size = m_capacity = m_bytes = 0;
        m_large = false;
    }

    void PushBack(const T& value)
    {
        if (m_size == m_capacity)
            Reserve(m_capacity < 4096 ? 4096 : m_capacity * 2);
        m_data[m_size++] = value;
    }

    // Appends n elements at once, the capacity growing as PushBack grows it.
    void Append(const T* values, size_t n)
    {
        if (n > m_capacity - m_size)
        {
            if (n > SIZE_MAX / sizeof(T) - m_size)
                throw TResult(KErrorNoMemory);
            const size_t grown = m_capacity < 4096 ? 4096 : m_capacity * 2;
            Reserve(m_size + n > grown ? m_size + n : grown);
        }
        if (n)
            std::memcpy(static_cast<void*>(m_data + m_size), values, n * sizeof(T));
        m_size += n;
    }
    T& operator[](size_t i) const { return m_data[i]; }
    T* Data() const { return m_data; }
    T* begin() const { return m_data; }
    T* end() const { return m_data + m_size; }
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    size_t Capacity() const { return m_capacity; }
    // The bytes the array has taken from the system (address space; pages count once
    // written).
    size_t Bytes() const { return m_bytes; }

private:
    template <class U>
    friend class COsmLargeArray;

    // Keeps the first bytes of the memory (a multiple of the small page), when fewer.
    void ShrinkTo(size_t bytes)
    {
        if (bytes >= m_bytes)
            return;
        void* data = Platform::ResizeZeroedMemory(m_data, m_bytes, bytes);
        if (!data)
            throw TResult(KErrorNoMemory);
        m_data = static_cast<T*>(data);
        m_bytes = bytes;
        m_capacity = bytes / sizeof(T);
    }

    size_t RoundedBytes(size_t bytes) const
    {
        const size_t page = bytes >= m_largeBytes ? KLargePage : KSmallPage;
        return (bytes + page - 1) / page * page;
    }

    T* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_bytes = 0;
    bool m_large = false;
    size_t m_largeBytes = KLargeBytes;
};

} // namespace Galdrimon
