// Skelbor, the map compiler.
#include "compiler/SkelborProgram.h"
#include "platform/Allocator.h"
#include "platform/SmallPagesOnly.h"

int main(int argc, char** argv)
{
    // Before any thread starts (the compiler, run in a test's process, leaves these alone).
    // Below a few MiB of input (less for a contraction-hierarchy route table) the restart
    // would cost more than it saves.
    Galdrimon::Platform::RestartWithLargeHeapPages(argc, argv, Galdrimon::LargeHeapPagesInput(argc, argv));
    // Every page small, though: a compile gives much of its memory back and takes it again
    // within seconds, and where the host of a virtual machine takes back freed 2 MiB blocks
    // each fresh large page costs 5 to 50 ms (see platform/SmallPagesOnly.h). The heaps keep
    // the settings made for large pages (their growth in 2 MiB steps, their number), with
    // which the peaks were lower than with those for small pages.
    Galdrimon::Platform::TakeSmallPagesOnly();
    Galdrimon::Platform::TuneAllocatorForShortRuns(argc, argv);
    // The process ends right after the run: its memory goes back to the system in one piece.
    // Built with AddressSanitizer (as the leak check of the tests is), the compiler's data
    // is freed all the same, so that the leak checker sees what the destructors leave.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool KKeepMemoryAtExit = false;
#else
    constexpr bool KKeepMemoryAtExit = true;
#endif
    return Galdrimon::SkelborMain(argc, argv, KKeepMemoryAtExit);
}
