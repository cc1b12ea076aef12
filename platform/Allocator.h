// Settings of the C library's memory allocator for a program that makes and frees much memory
// on many threads in one short run (the map compiler).
#pragma once

namespace Galdrimon::Platform
{

// To be called once, at the start of a program's main, before any other thread starts.
// Changes nothing but the speed and the memory held: each heap of the allocator grows (and,
// freed, shrinks) a few MiB at a time rather than a page at a time, and blocks of up to
// 32 MiB come from the heaps, to be used again when freed, rather than from memory mapped and
// unmapped for each. Does nothing where the C library has no such settings.
void TuneAllocatorForShortRuns();

} // namespace Galdrimon::Platform
