#include "compiler/ParallelSlices.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "base/ThreadPool.h"
#include "geometry/Point.h"

#include <atomic>
#include <mutex>

namespace Galdrimon
{

namespace
{

// Below this many entries a pass runs on the calling thread: handing slices to the pool
// would cost more than the work.
constexpr size_t KMinimumParallelEntries = 1000;
constexpr uint64_t KProgressInterval = 10000;

struct TSliceShared
{
    std::mutex mutex;
    std::atomic<uint64_t> counter{0};
    // The last multiple of the interval logged; guarded by the mutex.
    uint64_t logged = 0;
    const char* label = "";
};

void RunSlice(std::function<void(size_t)> job, size_t start, size_t end, TSliceShared& shared, uint32_t& result)
{
    for (size_t index = start; index < end && result == 0; index++)
    {
        result = CatchResult([&] { job(index); });
        const uint64_t done = shared.counter.fetch_add(1, std::memory_order_relaxed) + 1;
        if (done % KProgressInterval == 0)
        {
            // Every multiple reached so far is logged once and in increasing order, whichever
            // thread reached it.
            std::lock_guard lock(shared.mutex);
            const uint64_t reached = shared.counter.load(std::memory_order_relaxed);
            while (shared.logged + KProgressInterval <= reached)
            {
                shared.logged += KProgressInterval;
                Logger.Info("%s %ld map objects", shared.label, long(shared.logged));
            }
        }
    }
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
    uint32_t threads = ParallelThreadCount();
    std::vector<uint32_t> results(threads, 0);
    if (threads == 1 || count < KMinimumParallelEntries)
        RunSlice(job, 0, count, shared, results[0]);
    else
    {
        auto slices = ParallelSlices(count, threads);
        // Every slice calls its own copy of the job.
        RunTasksInParallel(threads,
                           [&](size_t i) { RunSlice(job, slices[i].first, slices[i].second, shared, results[i]); });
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
