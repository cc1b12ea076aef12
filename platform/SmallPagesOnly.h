// Memory in small pages only, for a whole process.
//
// On a virtual machine whose host takes back the free memory of its guest (a guest reports
// its free blocks of 2 MiB and more a couple of seconds after they are freed), a transparent
// large page is mostly such a block: the host backs it again as it is first written, which
// costs 5 to 50 ms per 2 MiB there, where small pages come from memory the guest still holds
// at 1 to 2 microseconds each (0.5 to 1 ms per 2 MiB). A process that takes its memory, gives
// much of it back and takes it again within a run of a few seconds (the compiler) then
// spends more in the kernel's zeroing of large pages than the fewer faults and address
// translations save.
#pragma once

namespace Galdrimon::Platform
{

// From now on this process, and any process it starts, is given no transparent large pages:
// memory advised for them (heaps, big arrays, arena blocks) comes in small pages, the advice
// itself being kept. Pages already in memory stay as they are. False where the system has no
// such setting (nothing changes then). Never throws.
bool TakeSmallPagesOnly() noexcept;

} // namespace Galdrimon::Platform
