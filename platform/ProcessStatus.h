// Whether a process of a given id still runs, for cleaning up after processes that were
// killed before they could clean up themselves; and this process's resident memory.
#pragma once

#include <cstdint>

namespace Galdrimon::Platform
{

// True only when the system reports that no process of that id exists. False when one
// exists, also one this process may not signal (so a file of another user's running process
// is never taken for a leftover), when the question cannot be answered, and for numbers that
// are no process id (0 or less, or beyond the range of ids). Any thread.
bool ProcessHasEnded(int64_t processId) noexcept;

// The bytes of this process's memory that are resident; 0 where the system does not tell.
// Reads one small file of the system's: for a program that checks it now and then, not in a
// loop.
uint64_t ResidentBytes() noexcept;

} // namespace Galdrimon::Platform
