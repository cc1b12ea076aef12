#include "base/BackgroundTask.h"

#include "base/Result.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Galdrimon;

namespace
{

// The task runs beside the caller (or at once with one thread); the object waits for it when
// it goes, and its failure comes back through Wait (from Start with one thread).
TEST(BackgroundTask, WaitedForWhenItGoesAndFailureGivenBack)
{
    CThreadPool& pool = CThreadPool::Shared();
    for (const uint32_t threads : {1u, 2u})
    {
        SCOPED_TRACE(threads);
        pool.SetSize(threads);
        std::atomic<bool> done{false};
        {
            TBackgroundTask task;
            task.Start([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                done = true;
            });
        }
        EXPECT_TRUE(done);
        TBackgroundTask failing;
        if (threads == 1)
            EXPECT_THROW(failing.Start([] { throw TResult(KErrorCorrupt); }), TResult);
        else
        {
            failing.Start([] { throw TResult(KErrorCorrupt); });
            EXPECT_THROW(failing.Wait(), TResult);
        }
        // Waiting again, or with nothing started, does nothing.
        failing.Wait();
        // A second task started without waiting for the first comes after it.
        std::atomic<int> order{0};
        int first = 0, second = 0;
        {
            TBackgroundTask twice;
            twice.Start([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                first = ++order;
            });
            twice.Start([&] { second = ++order; });
        }
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 2);
    }
    pool.SetSize(0);
}

} // namespace
