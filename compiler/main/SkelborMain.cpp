// Skelbor, the map compiler.
#include "compiler/SkelborProgram.h"
#include "platform/Allocator.h"

int main(int argc, char** argv)
{
    // Before any thread starts (the compiler, run in a test's process, leaves it alone).
    Galdrimon::Platform::TuneAllocatorForShortRuns();
    return Galdrimon::SkelborMain(argc, argv);
}
