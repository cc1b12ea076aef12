#include "base/MemoryArena.h"

#include "platform/ZeroedMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

// Ordinary blocks given back by Clear are kept for the next arenas to take, as long as they
// are few and the bytes their arenas had used (an upper bound of the memory they hold) stay
// small: the pages are in memory already, so that reusing them costs no page faults, and a
// run that ends with many arenas freed does not spend its last moments returning them to the
// system one by one (each return stops every processor the program runs on).
constexpr size_t KSpareBlocks = 64;
constexpr size_t KSpareUsedBytes = size_t(32) << 20;

struct TSpareBlocks
{
    std::mutex mutex;
    size_t count = 0;
    size_t used = 0;
    char* blocks[KSpareBlocks] = {};
    size_t blockUsed[KSpareBlocks] = {};
};

TSpareBlocks& SpareBlocks() noexcept
{
    // Never destroyed: arenas may be cleared by the destructors of other static objects.
    static TSpareBlocks* spare = new TSpareBlocks;
    return *spare;
}

char* TakeSpareBlock() noexcept
{
    TSpareBlocks& spare = SpareBlocks();
    std::lock_guard<std::mutex> lock(spare.mutex);
    if (spare.count == 0)
        return nullptr;
    spare.count--;
    spare.used -= spare.blockUsed[spare.count];
    return spare.blocks[spare.count];
}

// Keeps a block whose arena used `used` bytes of it, if there is room.
bool KeepSpareBlock(char* block, size_t used) noexcept
{
    TSpareBlocks& spare = SpareBlocks();
    std::lock_guard<std::mutex> lock(spare.mutex);
    if (spare.count == KSpareBlocks || used > KSpareUsedBytes - spare.used)
        return false;
    spare.blocks[spare.count] = block;
    spare.blockUsed[spare.count++] = used;
    spare.used += used;
    return true;
}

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
        block = TakeSpareBlock();
        if (block)
            mapped = true;
        else if ((block = static_cast<char*>(Platform::AllocateZeroedMemory(KMappedBlock))))
        {
            const size_t small = m_head || m_largePagesFromStart ? 0 : KLargePage;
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
    FreeBlocks(true);
}

void CMemoryArena::Release() noexcept
{
    FreeBlocks(false);
}

void CMemoryArena::FreeBlocks(bool keepSpares) noexcept
{
    char* block = m_head;
    while (block)
    {
        bool mapped;
        char* previous = Previous(block, mapped);
        // The head block is used up to the free position, the others (as far as is known) whole.
        const size_t used = block == m_head ? size_t(m_current - block) : KMappedBlock;
        if (mapped)
        {
            if (!keepSpares || !KeepSpareBlock(block, used))
                Platform::FreeZeroedMemory(block, KMappedBlock);
        }
        else
            std::free(block);
        block = previous;
    }
    m_head = m_end = m_current = nullptr;
}

void CMemoryArena::ReleaseUnusedPages() noexcept
{
    if (!m_head)
        return;
    bool mapped;
    Previous(m_head, mapped);
    if (!mapped)
        return;
    Platform::ReleaseZeroedPages(m_current, size_t(m_head + KMappedBlock - m_current));
}

size_t CMemoryArena::ReleaseSpareBlocks() noexcept
{
    TSpareBlocks& spare = SpareBlocks();
    std::lock_guard<std::mutex> lock(spare.mutex);
    const size_t count = spare.count;
    for (; spare.count > 0; spare.count--)
        Platform::FreeZeroedMemory(spare.blocks[spare.count - 1], KMappedBlock);
    spare.used = 0;
    return count;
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
