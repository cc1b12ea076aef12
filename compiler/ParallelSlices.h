// Running one job over every index of a table, split into contiguous slices that run as
// tasks of the run's thread pool (base/ThreadPool.h): the engine of the object table's
// parallel passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Galdrimon
{

// The number of threads the parallel passes use: the size of the shared thread pool (the
// override set by SetParallelThreadCount when there is one, else the hardware thread
// count); at least 1.
uint32_t ParallelThreadCount();
// Overrides the size of the shared thread pool for later passes (0 returns to the hardware
// thread count). For tests and measurements; a pass reads the value once when it starts.
void SetParallelThreadCount(uint32_t count);

// The [start, end) slices of `count` entries over `threads` threads: slice i runs from
// round(i × d) to round((i + 1) × d), d = count / threads, the bounds accumulated by adding
// d and rounded half away from zero.
std::vector<std::pair<size_t, size_t>> ParallelSlices(size_t count, uint32_t threads);

// Calls job(index) for every index in [0, count), in slices, and throws the first failure.
//
// With one thread, or fewer than 1000 entries, one slice runs on the calling thread;
// otherwise there are up to four slices per thread (of 250 entries at least), each a task of
// the shared pool with its own copy of the job, and all have ended before this returns.
// Within a slice the indices are visited in order; a
// slice stops at its first failure (a thrown TResult, or std::bad_alloc as code 2) while
// the other slices run to their ends. After the join the failure of the lowest-numbered
// failing slice is thrown as a TResult. Every 10,000 calls over all slices an information
// line "<label> <n> map objects" is logged, each multiple once and in increasing order.
void RunInParallelSlices(size_t count, const std::function<void(size_t)>& job, const char* label);

// Runs task(i) for every i in [0, count) as tasks of the shared pool, waits for them all
// and then throws the failure of the lowest i that failed (a thrown TResult, or
// std::bad_alloc as code 2). When the pool cannot start a worker thread, the calling
// thread runs the tasks itself.
void RunTasksInParallel(size_t count, const std::function<void(size_t)>& task);

} // namespace Galdrimon
