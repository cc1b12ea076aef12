// Settings of the C library's memory allocator for a program that makes and frees much memory
// on many threads in one short run (the map compiler).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Galdrimon::Platform
{

/*
The size of the input that a program's arguments name, as the settings below weigh it: the
sizes of the arguments that name regular files (an argument beginning with '-' is an option),
summed until limit is reached. An argument that names no file as it stands counts with what
follows its first comma left out (an input with its extent: "file.osm,W,S,E,N"). Files count
as they are stored: a PBF file or compressed XML holds about 8 to 16 times its size in data,
but its compile takes the settings of its stored size (counted as its data, the 5.8 MB PBF
form of a 93 MB input peaked about 9 MiB higher on eight processors, for no time that
showed).
*/
uint64_t ArgumentsInputSize(int argc, char** argv, uint64_t limit = UINT64_MAX) noexcept;

// To be called once, at the start of a program's main, before any other thread starts.
// Changes nothing but the speed and the memory held: each heap of the allocator grows (and,
// freed, shrinks) a few MiB at a time rather than a page at a time, and blocks of up to
// 32 MiB come from the heaps, to be used again when freed, rather than from memory mapped
// and unmapped for each. With large heap pages (see RestartWithLargeHeapPages) at most four
// heaps serve the threads: two when the files named among the program's arguments (when
// given) add up to less than 16 MiB; in small pages below 16 MiB one per thread; from 64 MiB
// on one per thread. With large heap pages the small-page start of the main thread's heap is
// set aside unused. Does nothing where the C library has no such settings.
void TuneAllocatorForShortRuns(int argc = 0, char** argv = nullptr);

// To be called first thing by a thread that will allocate (the thread pool's workers): sets
// up the allocator's memory for the thread at once, rather than in the first task that waits
// on it. Once the allocator is tuned (TuneAllocatorForShortRuns) for threads with heaps of
// their own, the thread's heap keeps its large pages to the first 2 MiB (the rest in small
// pages until ThreadHeapsInLargePages) rather than the first 4, whole in memory as soon as
// the thread writes anything there.
void StartThreadHeap() noexcept;

// To be called once a program's peak of memory is past: the heaps of the threads started
// since the allocator was tuned take large pages for what they grow by from then on, where
// fresh memory costs one page fault per 2 MiB. Does nothing without large heap pages.
void ThreadHeapsInLargePages() noexcept;

// Gives the system back the free memory of every heap (the main thread's and the threads'),
// for a program that has just freed much that its next steps would not take again: memory
// freed to one heap is not used by the threads of another, and stays in memory meanwhile.
// Costs a page fault for each page later taken again. Does nothing where the C library cannot.
void ReturnFreeHeapMemory() noexcept;

// Gives the system back the free top of the calling thread's heap, which ReturnFreeHeapMemory
// leaves: the C library gives back the free pieces inside a thread's heap but not its top,
// and keeps at the top the room added to every growth (4 MiB, see TuneAllocatorForShortRuns)
// unless told otherwise (KeepHeapRoom). Called on each thread whose heap is to be trimmed,
// with the room not kept; on the main thread it trims as ReturnFreeHeapMemory does. Does
// nothing where the C library cannot.
void ReturnThreadHeapTop() noexcept;

// Whether the heaps keep the room added to every growth when they give memory back (true,
// the default). The setting is the process's: set it false only around calls of
// ReturnThreadHeapTop, or around freeing much (a heap whose top the freed blocks join then
// gives it back at once), from one thread, and true again at once.
void KeepHeapRoom(bool keep) noexcept;

// The bytes that every heap (the main thread's and the threads') holds free, in pieces the
// program has freed and at their tops: memory that stays in the process until it is taken
// again or given back (ReturnFreeHeapMemory). 0 where the C library does not tell.
size_t FreeHeapBytes() noexcept;

// To be called first thing in a program's main, with its arguments, before any other thread
// starts. Where the C library can back its heaps with large (2 MiB) pages but only when told
// so at start-up, and the system gives such pages to programs that ask, runs the program
// anew (same arguments, same process) with that setting once the files named among the
// arguments add up to at least minimumInput bytes: each first touch of fresh heap memory then
// costs one page fault per 2 MiB instead of one per 4 KiB, which on a large input saves a
// tenth of the run. Returns, changing nothing, when the setting is already made (by the
// restart or by the user), when large pages are unavailable, when the input is smaller, or
// when the restart fails.
void RestartWithLargeHeapPages(int argc, char** argv, uint64_t minimumInput) noexcept;

// Whether the C library's heaps are backed by large pages: the program was started with that
// setting (by RestartWithLargeHeapPages or by the user). Memory freed to such a heap and
// taken again costs no page faults, where fresh memory costs one per 2 MiB at best.
bool HeapUsesLargePages() noexcept;

} // namespace Galdrimon::Platform
