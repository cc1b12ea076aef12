/*
 * Maps, resizes, advises and unmaps private anonymous memory. No size is recorded here, so the
 * caller must pass the block's current size to later calls.
 */
#include "platform/ZeroedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace Galdrimon::Platform
{

namespace
{
// mmap and munmap reject a length of zero, so an empty block is mapped, resized and unmapped as
// one byte, which takes a whole page.
size_t NonZero(size_t size)
{
    return size == 0 ? 1 : size;
}
} // namespace

void* AllocateZeroedMemory(size_t size, bool hugePages) noexcept
{
    // No swap reservation: the kernel's overcommit heuristic would otherwise refuse an
    // array larger than memory even though only a fraction of it is ever touched.
    void* memory =
        mmap(nullptr, NonZero(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    if (hugePages)
        madvise(memory, NonZero(size), MADV_HUGEPAGE);
    return memory;
}

void* ResizeZeroedMemory(void* memory, size_t oldSize, size_t newSize) noexcept
{
    void* moved = mremap(memory, NonZero(oldSize), NonZero(newSize), MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
}

void AdviseLargePages(void* memory, size_t size) noexcept
{
    if (memory)
        madvise(memory, NonZero(size), MADV_HUGEPAGE);
}

void ReleaseZeroedPages(void* memory, size_t size) noexcept
{
    static const uintptr_t pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
    // The start rounds up and the end down, so neighbouring bytes keep their contents: with
    // 4096-byte pages, address 8292 and size 10000 give 12288 to 16384, one page.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(memory) + pageSize - 1) & ~(pageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + size) & ~(pageSize - 1);
    if (memory && first < end)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void FreeZeroedMemory(void* memory, size_t size) noexcept
{
    if (memory)
        munmap(memory, NonZero(size));
}

} // namespace Galdrimon::Platform
