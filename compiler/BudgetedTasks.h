// Running tasks of different memory needs on the shared pool while bounding what those
// running at once need together: tasks that bring data back from a file, for instance, each
// as much as its part of the file, where running one per thread would bring most of the
// file back at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Galdrimon
{

// Runs task(i) for every i in [0, needs.size()) on the shared pool and the calling thread,
// the tasks of larger needs first, and starts a task only while the needs of those running,
// its own included, add up to at most `budget`, or when no other is running (so that a task
// above the budget runs alone); a task that does not fit leaves the way to smaller ones that
// do. Tasks of equal needs start in the order of their indexes. A task waiting for room holds
// no thread: the pool's threads run the jobs of the tasks running meanwhile. Waits for them
// all and then throws the failure (a TResult, or std::bad_alloc as code 2) of the first task
// that failed in the order of larger needs first.
void RunTasksWithinBudget(const std::vector<uint64_t>& needs, uint64_t budget, const std::function<void(size_t)>& task);

} // namespace Galdrimon
