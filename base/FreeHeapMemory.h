// Giving the free memory of every heap back to the system, the threads' included.
#pragma once

namespace Galdrimon
{

// Gives the system back the free memory of the main thread's heap and of the heaps of the
// shared pool's threads, their free tops too: Platform::ReturnFreeHeapMemory gives back the
// free pieces inside a thread's heap but leaves its top, where the heap keeps the room added
// to every growth (on the 385 MB input the pool's heaps held about 10 MiB so while the map's
// objects were spilled, and 20 once the route graph's roads were read). Each of the pool's
// threads trims its own heap, all of them at once: a thread that has not begun within 20
// milliseconds (busy with other work) is not waited for. Costs a page fault for each page
// later taken again; for a program that has just freed much that its next steps would not
// take again in the same heaps.
void ReturnFreeMemoryOfEveryHeap() noexcept;

// Runs `release`, which frees much, with the heaps keeping no room at their tops, then gives
// back the free memory inside every heap: each heap that the freed blocks came from gives its
// freed top back as they are freed, whichever thread frees them. For a task that lets memory
// go while the pool's other threads go on working, where ReturnFreeMemoryOfEveryHeap would
// wait for each of them to trim its own heap. Tops that the release did not free into stay.
// The room setting is the process's: nothing else may change it meanwhile; `release` must
// not throw.
void ReleaseAndReturnFreeMemory(void (*release)(void*), void* context) noexcept;

} // namespace Galdrimon
