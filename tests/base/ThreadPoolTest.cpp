#include "base/ThreadPool.h"

#include "base/Result.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Galdrimon;

namespace
{

TEST(ThreadPool, EveryTaskOnceAtEverySize)
{
    for (uint32_t size : {1u, 2u, 8u})
    {
        SCOPED_TRACE(size);
        CThreadPool pool;
        pool.SetSize(size);
        for (size_t count : {size_t(0), size_t(1), size_t(5000)})
        {
            std::vector<std::atomic<int>> runs(count);
            pool.Run(count, [&runs](size_t i) { runs[i]++; });
            for (size_t i = 0; i < count; i++)
                ASSERT_EQ(runs[i].load(), 1) << i;
        }
    }
}

TEST(ThreadPool, SizeOneRunsInOrderOnTheCaller)
{
    CThreadPool pool;
    pool.SetSize(1);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<size_t> order;
    pool.Run(100, [&](size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(i);
    });
    ASSERT_EQ(order.size(), 100u);
    for (size_t i = 0; i < order.size(); i++)
        EXPECT_EQ(order[i], i);
}

// A task that starts and waits for a job of its own, on a pool whose workers are all busy
// with the outer job, must not wait forever.
TEST(ThreadPool, NestedJobsFinish)
{
    CThreadPool pool;
    pool.SetSize(4);
    std::atomic<int> inner{0};
    pool.Run(8, [&](size_t) { pool.Run(50, [&](size_t) { inner++; }); });
    EXPECT_EQ(inner.load(), 400);
}

TEST(ThreadPool, LowestFailingTaskIsRethrownAfterAllEnd)
{
    CThreadPool pool;
    pool.SetSize(4);
    std::atomic<int> runs{0};
    try
    {
        pool.Run(1000, [&](size_t i) {
            runs++;
            if (i == 700)
                throw TResult(KErrorCorrupt);
            if (i == 300)
                throw TResult(KErrorNotFound);
        });
        FAIL() << "no failure thrown";
    }
    catch (const TResult& result)
    {
        EXPECT_EQ(result.Code(), uint32_t(KErrorNotFound));
    }
    EXPECT_EQ(runs.load(), 1000);
}

TEST(ThreadPool, StartedJobRunsWhileTheCallerWorks)
{
    CThreadPool pool;
    pool.SetSize(3);
    std::atomic<int> done{0};
    auto first = pool.Start(200, [&](size_t) { done++; });
    auto second = pool.Start(300, [&](size_t) { done++; });
    pool.Wait(*second);
    pool.Wait(*first);
    EXPECT_EQ(done.load(), 500);
}

// StartWorkers returns at once while its first worker starts the others: a job then still
// gets all the threads it may use (here each task waits until all six are in), a second
// call starts none, and a pool that goes meanwhile waits for the workers being started.
TEST(ThreadPool, WorkersStartedAheadJoinJobs)
{
    for (int round = 0; round < 20; round++)
    {
        CThreadPool pool;
        pool.SetSize(8);
        pool.StartWorkers();
    }
    CThreadPool pool;
    pool.SetSize(6);
    pool.StartWorkers();
    pool.StartWorkers();
    std::atomic<int> arrived{0};
    std::atomic<bool> timedOut{false};
    pool.Run(6, [&](size_t) {
        arrived++;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (arrived.load() < 6)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                timedOut = true;
                return;
            }
            std::this_thread::yield();
        }
    });
    EXPECT_FALSE(timedOut);
}

// A background task is taken by a worker while the starting thread goes on: here the starter
// waits for the task to begin before it lets the task end (a task left to the waiting thread
// would never begin, and the test would not end). With one thread it runs when waited for.
TEST(ThreadPool, BackgroundTaskRunsOnAWorker)
{
    CThreadPool pool;
    pool.SetSize(2);
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::thread::id runner;
    auto job = pool.StartInBackground([&] {
        runner = std::this_thread::get_id();
        started = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!started)
        std::this_thread::yield();
    release = true;
    pool.Wait(*job);
    EXPECT_NE(runner, std::this_thread::get_id());

    pool.SetSize(1);
    bool ran = false;
    auto alone = pool.StartInBackground([&] { ran = true; });
    EXPECT_FALSE(ran);
    pool.Wait(*alone);
    EXPECT_TRUE(ran);
    // A failure comes back through Wait.
    auto failing = pool.StartInBackground([] { throw TResult(KErrorCorrupt); });
    EXPECT_THROW(pool.Wait(*failing), TResult);
}

// Jobs queued one after the other while a worker woken for the first is still on its way
// each reach a worker of their own: here every background task waits until all have begun,
// so a job left in the queue with its worker asleep would hold them all.
TEST(ThreadPool, BackgroundTasksStartedTogetherEachReachAWorker)
{
    constexpr int KTasks = 5;
    CThreadPool pool;
    pool.SetSize(KTasks + 1);
    pool.StartWorkers();
    for (int round = 0; round < 20; round++)
    {
        std::atomic<int> begun{0};
        std::atomic<bool> timedOut{false};
        std::vector<std::shared_ptr<CThreadPool::TJob>> jobs;
        for (int i = 0; i < KTasks; i++)
            jobs.push_back(pool.StartInBackground([&] {
                begun++;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (begun.load() < KTasks)
                {
                    if (std::chrono::steady_clock::now() > deadline)
                    {
                        timedOut = true;
                        return;
                    }
                    std::this_thread::yield();
                }
            }));
        for (const std::shared_ptr<CThreadPool::TJob>& job : jobs)
            pool.Wait(*job);
        ASSERT_FALSE(timedOut) << round;
    }
}

} // namespace

// WorkOnce runs the next unclaimed task on the caller, one per call, in order, and keeps a
// task's failure for Wait; on a pool of one thread nothing else takes them.
TEST(ThreadPool, WorkOnceRunsOneUnclaimedTaskAndKeepsItsFailureForWait)
{
    CThreadPool pool;
    pool.SetSize(1);
    std::vector<size_t> order;
    auto job = pool.Start(3, [&order](size_t i) {
        order.push_back(i);
        if (i == 1)
            throw TResult(KErrorCorrupt);
    });
    EXPECT_TRUE(CThreadPool::WorkOnce(*job));
    EXPECT_EQ(order, std::vector<size_t>{0});
    EXPECT_TRUE(CThreadPool::WorkOnce(*job));
    EXPECT_TRUE(CThreadPool::WorkOnce(*job));
    EXPECT_FALSE(CThreadPool::WorkOnce(*job));
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2}));
    EXPECT_THROW(
        try { pool.Wait(*job); } catch (const TResult& result) {
            EXPECT_EQ(result.Code(), uint32_t(KErrorCorrupt));
            throw;
        },
        TResult);
}

// A job left running while a failure unwinds is waited for to its end, its tasks' exception
// dropped; no job, nothing to wait for.
TEST(ThreadPool, WaitQuietlyWaitsForEveryTaskAndDropsTheFailure)
{
    CThreadPool pool;
    pool.SetSize(4);
    std::atomic<size_t> done{0};
    auto job = pool.Start(64, [&done](size_t i) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        done++;
        if (i == 5)
            throw TResult(KErrorCorrupt);
    });
    pool.WaitQuietly(job);
    EXPECT_EQ(done.load(), 64u);
    pool.WaitQuietly(nullptr);
}

// The worker, busy with a first job, takes a job started ahead before one queued earlier.
TEST(ThreadPool, AJobStartedAheadIsTakenBeforeThoseQueuedEarlier)
{
    CThreadPool pool;
    pool.SetSize(2);
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    auto first = pool.Start(2, [&](size_t i) {
        if (i != 0)
            return;
        started = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!started)
        std::this_thread::yield();
    std::mutex mutex;
    std::string order;
    const auto record = [&](char c) {
        std::lock_guard lock(mutex);
        order += c;
    };
    auto earlier = pool.Start(2, [&](size_t) { record('e'); });
    auto ahead = pool.StartAhead(2, [&](size_t) { record('a'); });
    release = true;
    // This thread leaves both jobs to the worker until it has run them.
    for (;;)
    {
        {
            std::lock_guard lock(mutex);
            if (order.size() == 4)
                break;
        }
        std::this_thread::yield();
    }
    pool.Wait(*first);
    pool.Wait(*earlier);
    pool.Wait(*ahead);
    EXPECT_EQ(order, "aaee");
}
