#include "compiler/ParallelSlices.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "base/ThreadPool.h"
#include "geometry/Point.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace Galdrimon
{

namespace
{

// Below this many entries a pass runs on the calling thread: handing slices to the pool
// would cost more than the work.
constexpr size_t KMinimumParallelEntries = 1000;
// Slices per thread of a pass, each of this many entries at least. The entries of a table
// come layer by layer, and a few layers (long boundaries, coastlines) cost far more per
// entry than the rest: with many small slices, the threads that meet none of them take
// the others, and the pass ends soon after its most costly slice.
constexpr size_t KSlicesPerThread = 32;
constexpr size_t KMinimumSliceEntries = 64;
constexpr uint64_t KProgressInterval = 10000;
// Calls a slice running beside others makes before it adds them to the shared count.
constexpr uint64_t KProgressBatch = 256;

struct TSliceShared
{
    std::mutex mutex;
    std::atomic<uint64_t> counter{0};
    // The last multiple of the interval logged; guarded by the mutex.
    uint64_t logged = 0;
    const char* label = "";
};

// Adds a slice's calls to the shared count and logs every multiple of the interval that
// the count has reached, once each and in increasing order, whichever thread reached it.
void AddProgress(TSliceShared& shared, uint64_t calls)
{
    if (calls == 0)
        return;
    const uint64_t before = shared.counter.fetch_add(calls, std::memory_order_relaxed);
    if (before / KProgressInterval == (before + calls) / KProgressInterval)
        return;
    std::lock_guard lock(shared.mutex);
    const uint64_t reached = shared.counter.load(std::memory_order_relaxed);
    while (shared.logged + KProgressInterval <= reached)
    {
        shared.logged += KProgressInterval;
        Logger.Info("%s %ld map objects", shared.label, long(shared.logged));
    }
}

// Runs job(index) over [start, end) until the first failure, whose code goes to result.
// The calls are counted `batch` at a time: a slice running beside others adds its calls in
// batches, so that the threads do not all write the one shared count at every call; alone
// (batch 1), each progress line comes right after the call that reaches it.
void RunSlice(std::function<void(size_t)> job, size_t start, size_t end, TSliceShared& shared, uint32_t& result,
              uint64_t batch)
{
    uint32_t code = 0;
    uint64_t pending = 0;
    for (size_t index = start; index < end && code == 0; index++)
    {
        code = CatchResult([&] { job(index); });
        if (++pending == batch)
        {
            AddProgress(shared, pending);
            pending = 0;
        }
    }
    AddProgress(shared, pending);
    result = code;
}

} // namespace

uint32_t ParallelThreadCount() { return CThreadPool::Shared().Size(); }

void SetParallelThreadCount(uint32_t count) { CThreadPool::Shared().SetSize(count); }

std::vector<std::pair<size_t, size_t>> ParallelSlices(size_t count, uint32_t threads)
{
    std::vector<std::pair<size_t, size_t>> slices;
    if (threads == 0)
        threads = 1;
    double step = double(count) / threads;
    double sum = 0;
    size_t start = 0;
    for (uint32_t i = 0; i < threads; i++)
    {
        sum += step;
        size_t end = i + 1 == threads ? count : size_t(RoundHalfAway(sum));
        if (end > count)
            end = count;
        slices.emplace_back(start, end);
        start = end;
    }
    return slices;
}

void RunInParallelSlices(size_t count, const std::function<void(size_t)>& job, const char* label)
{
    TSliceShared shared;
    shared.label = label ? label : "";
    const uint32_t threads = ParallelThreadCount();
    std::vector<uint32_t> results(1, 0);
    if (threads == 1 || count < KMinimumParallelEntries)
        RunSlice(job, 0, count, shared, results[0], 1);
    else
    {
        // Several slices per thread: the entries' costs differ widely (a point against a long
        // line), and threads that finish early, or join late, take more.
        const auto slices = ParallelSlices(count, uint32_t(std::min<size_t>(size_t(threads) * KSlicesPerThread,
                                                                            count / KMinimumSliceEntries)));
        results.assign(slices.size(), 0);
        // Every slice calls its own copy of the job.
        RunTasksInParallel(slices.size(), [&](size_t i) {
            RunSlice(job, slices[i].first, slices[i].second, shared, results[i], KProgressBatch);
        });
    }
    for (uint32_t code : results)
        if (code != 0)
            throw TResult(code);
}

void RunTasksInParallel(size_t count, const std::function<void(size_t)>& task)
{
    std::vector<uint32_t> results(count, 0);
    CThreadPool::Shared().Run(count, [&results, &task](size_t i) { results[i] = CatchResult([&] { task(i); }); });
    for (uint32_t code : results)
        if (code != 0)
            throw TResult(code);
}

} // namespace Galdrimon
