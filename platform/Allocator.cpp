#include "platform/Allocator.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace Galdrimon::Platform
{

void TuneAllocatorForShortRuns()
{
#if defined(__GLIBC__) && defined(M_TOP_PAD) && defined(M_MMAP_THRESHOLD)
    // Left alone, the heap of each thread's arena grows by one mprotect() call per page it
    // needs; each call takes the process's memory map lock for writing and so holds up the
    // page faults of all the other threads. With some room added to every growth, a few
    // calls per heap remain. Setting either value also fixes the threshold above which
    // blocks are mapped on their own (otherwise raised as such blocks are freed): at 32 MiB,
    // the largest the heaps take, large vectors and buffers freed during the run are used
    // again instead of being unmapped and their pages faulted in afresh.
    mallopt(M_TOP_PAD, 4 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

} // namespace Galdrimon::Platform
