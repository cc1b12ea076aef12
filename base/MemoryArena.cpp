#include "base/MemoryArena.h"

#include "platform/ZeroedMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Galdrimon
{

namespace
{
constexpr size_t KLinkSize = 8;
// Ordinary blocks are taken from the system in a whole number of large pages (2 MiB), which
// places them on large-page boundaries. The first large page of an arena's first block stays
// in small pages, so that an arena that holds little commits little; the rest of the block,
// and every later block whole, asks for large pages, so that an arena that fills them takes
// one page fault per 2 MiB instead of 512 (a fault costs far more than writing the page).
constexpr size_t KLargePage = size_t(2) << 20;
constexpr size_t KMappedBlock = (CMemoryArena::KBlockSize + KLinkSize + KLargePage - 1) / KLargePage * KLargePage;
// The low bit of a block's link marks a block of system memory (blocks are at least 8-byte
// aligned, so the bit is free).
constexpr uintptr_t KMappedTag = 1;

char* Previous(const char* block, bool& mapped)
{
    uintptr_t link;
    std::memcpy(&link, block, sizeof link);
    mapped = (link & KMappedTag) != 0;
    return reinterpret_cast<char*>(link & ~KMappedTag);
}
} // namespace

void CMemoryArena::NewBlock(size_t m)
{
    const size_t least = m_heapBlock ? m_heapBlock : KBlockSize;
    const size_t usable = m > least ? m : least;
    if (usable > SIZE_MAX - KLinkSize || (usable & 7) != 0)
        throw std::bad_alloc();
    char* block = nullptr;
    bool mapped = false;
    if (usable == KBlockSize && !m_heapBlock)
    {
        block = static_cast<char*>(Platform::AllocateZeroedMemory(KMappedBlock));
        if (block)
        {
            const size_t small = m_head ? 0 : KLargePage;
            Platform::AdviseLargePages(block + small, KMappedBlock - small);
            mapped = true;
        }
    }
    if (!block)
        block = static_cast<char*>(std::malloc(usable + KLinkSize));
    if (!block)
        throw std::bad_alloc();
    const uintptr_t link = reinterpret_cast<uintptr_t>(m_head) | (mapped ? KMappedTag : 0);
    std::memcpy(block, &link, sizeof link);
    m_head = block;
    m_current = block + KLinkSize;
    m_end = m_current + usable;
}

void CMemoryArena::Clear() noexcept
{
    char* block = m_head;
    while (block)
    {
        bool mapped;
        char* previous = Previous(block, mapped);
        if (mapped)
            Platform::FreeZeroedMemory(block, KMappedBlock);
        else
            std::free(block);
        block = previous;
    }
    m_head = m_end = m_current = nullptr;
}

size_t CMemoryArena::BlockCount() const noexcept
{
    size_t count = 0;
    for (const char* block = m_head; block;)
    {
        count++;
        bool mapped;
        block = Previous(block, mapped);
    }
    return count;
}

} // namespace Galdrimon
