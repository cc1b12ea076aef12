// The frame of the Skelbor program: parse the command line, run the compiler, and turn the
// outcome into the closing log line and the exit status.
#pragma once

#include <cstdint>
#include <string>

namespace Galdrimon
{

// The program's main: returns 0 when the maps were written. Usage texts and listings, and
// every failure, end the process through exit or the logger (the failure's code as status;
// 2 when out of memory). With keepMemoryAtExit (for a process that ends right after, never
// for a call within a longer-lived program), the compiler's data is not freed after a
// successful run, nor are the route graphs once their tables are written.
int SkelborMain(int argc, const char* const* argv, bool keepMemoryAtExit = false);

/*
The size of input (the files named on the command line, Platform::ArgumentsInputSize) from
which the program runs with its heaps in large pages (Platform::RestartWithLargeHeapPages):
4 MiB, below which the restart costs more than the large pages save; 512 KiB when the last
route option asks for a turn-expanded table (tech, tt{N}), whose graph, shortcuts and
searches fill far more fresh memory than the map, for seconds of work. The node-based
tables (c, ch, cs, ct{N}) keep 4 MiB: their route step fills some 15 MiB of fresh memory
per MiB of a street grid's OSM data, which costs less in small pages than in fresh large
ones on a virtual machine whose host backs each large page as it is first written.
*/
uint64_t LargeHeapPagesInput(int argc, const char* const* argv);

// The closing line of a successful run for an elapsed time in whole seconds:
// "generated file in %dd, %02dh:%02dm:%02ds (%d seconds in total)".
std::string ElapsedTimeText(int32_t seconds);

} // namespace Galdrimon
