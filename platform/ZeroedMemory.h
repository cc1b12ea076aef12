// Large zero-filled memory taken straight from the operating system, for big arrays that
// grow or are indexed sparsely: pages cost physical memory only once they are written, the
// reservation is not refused for being larger than physical memory, and growing moves the
// pages instead of copying them.
#pragma once

#include <cstddef>

namespace Galdrimon::Platform
{

// size bytes of zeroed, page-aligned memory, or null when the system refuses. With
// hugePages the system is asked to back the memory with large pages (fewer page faults;
// use it only for memory that is filled densely). Never throws.
void* AllocateZeroedMemory(size_t size, bool hugePages = false) noexcept;

// Grows or shrinks memory from AllocateZeroedMemory, possibly moving it; the contents up
// to the smaller size are kept and new bytes are zero. Returns the new address, or null
// when the system refuses (the old memory is then unchanged). Never throws.
void* ResizeZeroedMemory(void* memory, size_t oldSize, size_t newSize) noexcept;

// Asks the system to back memory from AllocateZeroedMemory or ResizeZeroedMemory with large
// pages from now on (for memory that has grown to be filled densely). Never throws.
void AdviseLargePages(void* memory, size_t size) noexcept;

// Gives the whole pages within a part of memory from AllocateZeroedMemory back to the
// system: they read as zero again and cost physical memory only once written again (a large
// page partly given back is split, the rest of it staying in memory). Never throws.
void ReleaseZeroedPages(void* memory, size_t size) noexcept;

// Returns memory from AllocateZeroedMemory (its current size); does nothing for null.
void FreeZeroedMemory(void* memory, size_t size) noexcept;

} // namespace Galdrimon::Platform
