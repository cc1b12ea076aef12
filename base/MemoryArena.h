// CMemoryArena: the bump allocator behind the bulk data of a compiler run and of map
// reading (importer map objects, string-table entries and code lists, text-index and
// route building). Pieces are never freed one by one; Clear frees everything at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace Galdrimon
{

/*
A bump allocator over large blocks.

Every block begins with an 8-byte link to the block allocated before it, followed by at
least KBlockSize usable bytes. A request is rounded up to a multiple of 8 and taken from
the current block; when it does not fit, a new block of max(request, KBlockSize) usable
bytes becomes the current one and the rest of the old block is abandoned. A request
larger than KBlockSize therefore gets a block of its own size.

Memory handed out is 8-byte aligned, not cleared (a block may have served another arena), and valid until Clear or destruction.
Objects built in it are never destroyed by the arena: a caller that needs a destructor
run calls it itself, and nothing built in the arena may outlive it.

Allocate throws std::bad_alloc when a block cannot be had; the arena is then unchanged.
No locking: one thread at a time; callers that share an arena serialise their calls.
*/
class CMemoryArena
{
public:
    // Usable bytes of an ordinary block: 16 MiB.
    static constexpr size_t KBlockSize = 0x1000000;

    CMemoryArena() = default;
    // An arena whose blocks are heap blocks of heapBlockBytes usable bytes (larger requests
    // get a heap block of their own size): memory the process has freed before is used
    // again, where an ordinary block is fresh memory whose every page is a fault the first
    // time it is written. For an arena that holds a few MiB for a short while.
    explicit CMemoryArena(size_t heapBlockBytes) : m_heapBlock((heapBlockBytes + 7) & ~size_t(7)) {}
    // An arena of ordinary blocks in large pages from their first byte: for one that fills
    // megabytes at once, where each small page of a first block's first 2 MiB (kept small
    // for arenas that hold little) would cost a page fault.
    struct TLargePagesFromStart
    {
    };
    explicit CMemoryArena(TLargePagesFromStart) : m_largePagesFromStart(true) {}
    ~CMemoryArena() { Clear(); }
    CMemoryArena(const CMemoryArena&) = delete;
    CMemoryArena& operator=(const CMemoryArena&) = delete;
    CMemoryArena(CMemoryArena&& other) noexcept { Take(other); }
    CMemoryArena& operator=(CMemoryArena&& other) noexcept
    {
        if (this != &other)
        {
            Clear();
            Take(other);
        }
        return *this;
    }

    // n bytes (rounded up to a multiple of 8), 8-byte aligned. Allocate(0) returns the
    // current free position without advancing it: null on an empty arena.
    void* Allocate(size_t n)
    {
        const size_t m = (n + 7) & ~size_t(7);
        // m < n: the rounding wrapped around; NewBlock refuses such a request.
        if (m < n || m > size_t(m_end - m_current))
            NewBlock(m < n ? n : m);
        char* result = m_current;
        m_current += m;
        return result;
    }

    // Builds a T in the arena. T's destructor is not run by the arena.
    template <class T, class... A>
    T* New(A&&... args)
    {
        static_assert(alignof(T) <= 8, "the arena aligns to 8 bytes");
        return new (Allocate(sizeof(T))) T(std::forward<A>(args)...);
    }

    // Frees every block; everything handed out becomes invalid. Ordinary blocks are kept back
    // for arenas made later (in any thread) instead of going back to the system, as long as
    // those kept are few and hold little (at most 64 blocks of which 32 MiB used).
    void Clear() noexcept;
    // Frees every block as Clear does, but gives ordinary blocks back to the system rather
    // than keeping them: for an arena whose memory should not stay with the process, without
    // taking the spares other arenas (of other threads too) have kept.
    void Release() noexcept;
    // Returns the blocks kept back by Clear to the system; the number returned.
    static size_t ReleaseSpareBlocks() noexcept;

    // Gives the system back the pages of the current block past the free position, for an
    // arena that is filled for now: the last large page it wrote to holds up to 2 MiB that
    // nothing uses yet. The arena stays usable; what it is given later costs page faults of
    // small pages up to the next large page. Only blocks of system memory are concerned.
    void ReleaseUnusedPages() noexcept;

    // Number of blocks held, and the bytes still free in the current block.
    size_t BlockCount() const noexcept;
    size_t Remaining() const noexcept { return size_t(m_end - m_current); }

private:
    void NewBlock(size_t n);
    void FreeBlocks(bool keepSpares) noexcept;
    void Take(CMemoryArena& other) noexcept
    {
        m_head = std::exchange(other.m_head, nullptr);
        m_end = std::exchange(other.m_end, nullptr);
        m_current = std::exchange(other.m_current, nullptr);
        m_heapBlock = other.m_heapBlock;
        m_largePagesFromStart = other.m_largePagesFromStart;
    }

    // The most recently allocated block (its first 8 bytes link to the previous one).
    char* m_head = nullptr;
    // One past the last usable byte of the head block.
    char* m_end = nullptr;
    // The next free byte of the head block.
    char* m_current = nullptr;
    // The usable bytes of a heap block; 0 for ordinary blocks.
    size_t m_heapBlock = 0;
    // The first block too is in large pages from its start.
    bool m_largePagesFromStart = false;
};

// A standard allocator over an arena, for containers whose nodes should live in it: nodes
// are freed with the arena, never one by one.
template <class T>
struct TArenaAllocator
{
    using value_type = T;
    CMemoryArena* arena;
    explicit TArenaAllocator(CMemoryArena* a) : arena(a) {}
    template <class U>
    TArenaAllocator(const TArenaAllocator<U>& other) : arena(other.arena)
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(arena->Allocate(n * sizeof(T))); }
    void deallocate(T*, size_t) {}
    template <class U>
    bool operator==(const TArenaAllocator<U>& other) const
    {
        return arena == other.arena;
    }
};

} // namespace Galdrimon
