#include "compiler/BudgetedTasks.h"

#include "base/Result.h"
#include "base/ThreadPool.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <numeric>

namespace Galdrimon
{

void RunTasksWithinBudget(const std::vector<uint64_t>& needs, uint64_t budget, const std::function<void(size_t)>& task)
{
    // The largest first, so that the small ones fill the room the large ones leave rather
    // than a large one waiting for the room at the end.
    const size_t count = needs.size();
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&needs](size_t a, size_t b) { return needs[a] > needs[b]; });

    // A task is handed to the pool only once it has room: a thread of the pool that waited
    // for room instead, as each task once did, could run nothing else meanwhile, and a task
    // above the budget, running alone, was left to its own thread for the jobs it starts
    // (the largest layer's division, with every other thread waiting for it to end).
    CThreadPool& pool = CThreadPool::Shared();
    // The pool's workers are started on demand, as many as the jobs queued ask for: a task
    // running alone on the one worker its own job started would find no other for the jobs
    // it starts (their tasks would wait for it, or run on its thread one after the other).
    pool.StartWorkers();
    std::mutex mutex;
    uint64_t held = 0;
    size_t running = 0;
    // Places in `order`: which have been given room, the first that has not, and those
    // given room and not yet taken by a thread (ready[readyTaken, ...)).
    std::vector<bool> admitted(count, false);
    size_t firstWaiting = 0;
    std::vector<size_t> ready;
    ready.reserve(count);
    size_t readyTaken = 0;
    // A job for each task given room, which takes a ready task if one is left.
    std::vector<std::shared_ptr<CThreadPool::TJob>> runners;
    runners.reserve(count);
    std::vector<uint32_t> results(count, 0);

    std::function<void()> runReady;
    // With the lock held: gives room to the waiting tasks that fit, the largest first, and
    // a job to each. A task fits while the needs of those running, its own included, add up
    // to at most the budget, or when none is running.
    const auto admit = [&] {
        for (size_t k = firstWaiting; k < count; k++)
        {
            if (admitted[k])
                continue;
            const uint64_t need = needs[order[k]];
            if (running != 0 && (held + need < held || held + need > budget))
                continue;
            admitted[k] = true;
            held += need;
            running++;
            ready.push_back(k);
            try
            {
                runners.push_back(pool.StartInBackground(runReady));
            }
            catch (...)
            {
                // No job for it: the calling thread runs it.
            }
        }
        while (firstWaiting < count && admitted[firstWaiting])
            firstWaiting++;
    };
    // Runs the ready task at place k and gives its room back.
    const auto run = [&](size_t k) {
        results[k] = CatchResult([&] { task(order[k]); });
        std::lock_guard<std::mutex> lock(mutex);
        held -= needs[order[k]];
        running--;
        admit();
    };
    runReady = [&] {
        size_t k = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (readyTaken == ready.size())
                return;
            k = ready[readyTaken++];
        }
        run(k);
    };

    {
        std::lock_guard<std::mutex> lock(mutex);
        admit();
    }
    // This thread runs ready tasks too, and waits for every job: each task that ends gives
    // room to more (a job each), and once every job is done with none ready, all have run.
    size_t waited = 0;
    uint32_t waitFailure = 0;
    for (;;)
    {
        std::shared_ptr<CThreadPool::TJob> job;
        size_t k = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (readyTaken < ready.size())
                k = ready[readyTaken++];
            else if (waited < runners.size())
                job = runners[waited++];
            else
                break;
        }
        if (!job)
            run(k);
        else if (const uint32_t code = CatchResult([&] { pool.Wait(*job); }); code != 0 && waitFailure == 0)
            waitFailure = code;
    }
    // The failure of the first task, in the order of their needs, that failed.
    for (uint32_t code : results)
        if (code != 0)
            throw TResult(code);
    if (waitFailure != 0)
        throw TResult(waitFailure);
}

} // namespace Galdrimon
