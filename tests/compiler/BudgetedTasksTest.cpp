#include "compiler/BudgetedTasks.h"

#include "base/Result.h"
#include "base/ThreadPool.h"
#include "compiler/ParallelSlices.h"

#include "ScopedThreadCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace Galdrimon;

namespace
{

using TThreadCount = Galdrimon::Test::TScopedThreadCount;

// Every task runs once, and the needs of the tasks running at once never add up to more
// than the budget, except for a task above it, which runs alone.
TEST(BudgetedTasks, RunningNeedsStayWithinTheBudget)
{
    TThreadCount threads(8);
    struct TCase
    {
        std::vector<uint64_t> needs;
        uint64_t budget;
    };
    const TCase cases[] = {
        {{5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 4},
        {{3, 3, 3, 3, 3, 3, 3, 3}, 7},
        {{10, 2, 2, 2, 2, 2, 2}, 4},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 100},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.needs));
        std::mutex mutex;
        uint64_t held = 0;
        size_t running = 0;
        bool overBudget = false;
        std::vector<int> runs(c.needs.size(), 0);
        RunTasksWithinBudget(c.needs, c.budget, [&](size_t i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                held += c.needs[i];
                running++;
                runs[i]++;
                if (held > c.budget && running > 1)
                    overBudget = true;
            }
            // Long enough for the others to be started while it runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard<std::mutex> lock(mutex);
            held -= c.needs[i];
            running--;
        });
        EXPECT_FALSE(overBudget);
        EXPECT_EQ(runs, std::vector<int>(c.needs.size(), 1));
    }
}

// A failing task does not keep its need: the others still run, and the failure comes out.
TEST(BudgetedTasks, FailureIsThrownAfterTheOthersRan)
{
    TThreadCount threads(4);
    const std::vector<uint64_t> needs = {4, 4, 4, 4, 4, 4};
    std::atomic<int> ran{0};
    try
    {
        RunTasksWithinBudget(needs, 8, [&](size_t i) {
            ran++;
            if (i == 2)
                throw TResult(KErrorIo);
        });
        FAIL() << "no failure thrown";
    }
    catch (const TResult& result)
    {
        EXPECT_EQ(result.Code(), uint32_t(KErrorIo));
    }
    EXPECT_EQ(ran.load(), 6);
}

// A task above the budget runs alone, but the tasks it hands to the pool are not left to its
// own thread: the threads that wait for room to run the other tasks take them. Each case
// holds the first task's two inner tasks until both run at once (or a generous time has
// passed, so that a fault fails rather than hangs).
TEST(BudgetedTasks, TaskAloneHasThePoolsOtherThreads)
{
    TThreadCount threads(4);
    const std::vector<uint64_t> cases[] = {{8, 1, 1, 1}, {8, 1, 1, 1, 1, 1, 1, 1, 1}};
    for (const std::vector<uint64_t>& needs : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(needs));
        std::atomic<int> arrived{0};
        std::atomic<bool> alone{false};
        std::atomic<int> ran{0};
        RunTasksWithinBudget(needs, 4, [&](size_t i) {
            ran++;
            if (i != 0)
                return;
            CThreadPool::Shared().Run(2, [&](size_t) {
                arrived++;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (arrived.load() < 2 && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                if (arrived.load() < 2)
                    alone = true;
            });
        });
        EXPECT_FALSE(alone.load());
        EXPECT_EQ(ran.load(), int(needs.size()));
    }
}

// On one thread every task runs once, on the calling thread.
TEST(BudgetedTasks, OneThreadRunsEveryTaskOnTheCallingThread)
{
    TThreadCount threads(1);
    const std::vector<uint64_t> needs = {1, 5, 3, 5, 2};
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> runs(needs.size(), 0);
    bool elsewhere = false;
    RunTasksWithinBudget(needs, 6, [&](size_t i) {
        runs[i]++;
        if (std::this_thread::get_id() != caller)
            elsewhere = true;
    });
    EXPECT_EQ(runs, std::vector<int>(needs.size(), 1));
    EXPECT_FALSE(elsewhere);
}

} // namespace
