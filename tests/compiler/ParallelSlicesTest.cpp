/*
 * Checks how a range of indexes is cut into slices and worked through on several threads.
 * ParallelSlices gives the bounds; RunInParallelSlices calls a function for each index, passes on
 * a failure and logs progress. TThreadCount sets the number of threads for a scope, so the tests
 * can compare one thread with many. Calls may come from different threads at once, so the counters
 * they share are atomic.
 */
#include "compiler/ParallelSlices.h"

#include "base/Logger.h"

#include "base/Result.h"

#include "ScopedThreadCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Galdrimon;

namespace
{

using TThreadCount = Galdrimon::Test::TScopedThreadCount;

TEST(ParallelSlices, Bounds)
{
    using TSlices = std::vector<std::pair<size_t, size_t>>;
    EXPECT_EQ(ParallelSlices(1000, 4), (TSlices{{0, 250}, {250, 500}, {500, 750}, {750, 1000}}));
    // d = 333.33: bounds 333, 667 (666.67 rounded), 1000.
    EXPECT_EQ(ParallelSlices(1000, 3), (TSlices{{0, 333}, {333, 667}, {667, 1000}}));
    // With more slices than entries the step is 0.5, and the bounds 0.5, 1, 1.5 and 2 round to 1,
    // 1, 2 and 2. The number of slices stays as asked, so a caller must cope with empty ones.
    EXPECT_EQ(ParallelSlices(2, 4), (TSlices{{0, 1}, {1, 1}, {1, 2}, {2, 2}}));
}

TEST(ParallelSlices, EveryIndexOnceOnAnyThreadCount)
{
    for (uint32_t threads : {1u, 3u, 8u})
    {
        SCOPED_TRACE(threads);
        TThreadCount count(threads);
        // Covers no entries, a table small enough for the calling thread and one large enough to
        // be shared out.
        for (size_t entries : {size_t(0), size_t(999), size_t(25000)})
        {
            // The counters start at zero and count calls, so an index visited twice by two slices
            // shows up as well as one left out.
            std::vector<std::atomic<int>> visits(entries);
            RunInParallelSlices(entries, [&visits](size_t index) { visits[index]++; }, "visited");
            for (size_t i = 0; i < entries; i++)
                ASSERT_EQ(visits[i].load(), 1) << i;
        }
    }
}

TEST(ParallelSlices, SmallTablesStayOnTheCallingThread)
{
    TThreadCount count(8);
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    // The thread is compared in each call, so a single index handled elsewhere makes the sum
    // non-zero. One entry more, 1000, is already cut into slices in the next test.
    RunInParallelSlices(999, [&](size_t) { elsewhere += std::this_thread::get_id() != caller; }, "x");
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(ParallelSlices, LowestFailingSliceWins)
{
    TThreadCount count(4);
    std::vector<std::atomic<int>> visits(1000);
    try
    {
        // Four threads give slices of 250, so the failures at 100, 300 and 600 fall into the first
        // three. The error of the first slice must come out, whichever is thrown first in time.
        RunInParallelSlices(
            1000,
            [&visits](size_t index) {
                visits[index]++;
                if (index == 600)
                    throw TResult(KErrorCorrupt);
                if (index == 100)
                    throw TResult(KErrorProjectionOverflow);
                if (index == 300)
                    throw std::bad_alloc();
            },
            "failing");
        FAIL() << "no failure thrown";
    }
    catch (const TResult& result)
    {
        EXPECT_EQ(result.Code(), uint32_t(KErrorProjectionOverflow));
    }
    // Each slice stops at its own failure; the others run on.
    EXPECT_EQ(visits[101].load(), 0);
    EXPECT_EQ(visits[301].load(), 0);
    EXPECT_EQ(visits[601].load(), 0);
    // The last slice has no failure of its own and must reach its end in spite of the other three.
    EXPECT_EQ(visits[999].load(), 1);
}

TEST(ParallelSlices, ProgressLines)
{
    // On one thread and on many, every multiple of 10,000 is logged once and in order.
    for (uint32_t threads : {1u, 8u})
    {
        SCOPED_TRACE(threads);
        TThreadCount count(threads);
        testing::internal::CaptureStderr();
        // 95000 is no multiple of 10,000, so the last line is for 90000 and the remaining 5000
        // entries get none.
        RunInParallelSlices(95000, [](size_t) {}, "projected");
        const std::string log = testing::internal::GetCapturedStderr();
        // Each search starts behind the line found before, which checks the order; the second
        // search from there shows that the line is not repeated.
        size_t at = 0;
        for (int n = 10000; n <= 90000; n += 10000)
        {
            const std::string line = "projected " + std::to_string(n) + " map objects";
            const size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << "\n" << log;
            EXPECT_EQ(log.find(line, found + 1), std::string::npos) << line << "\n" << log;
            at = found + line.size();
        }
        EXPECT_EQ(log.find("100000"), std::string::npos) << log;
    }
}

TEST(ParallelSlices, ProgressLineRightAfterTheCallOnOneThread)
{
    // Alone, the line of a multiple comes right after the call that reaches it, before the
    // next call logs anything.
    TThreadCount count(1);
    testing::internal::CaptureStderr();
    RunInParallelSlices(
        20001,
        [](size_t index) {
            // Index 9999 is the 10,000th call, so its warning must stand before the progress line
            // and that of index 10000 after it. The count of 20001 provides such a next call after
            // 20000 too.
            if (index % 10000 == 9999 || index % 10000 == 0)
                Logger.Warning("call %ld", long(index));
        },
        "projected");
    const std::string log = testing::internal::GetCapturedStderr();
    // Searched as one piece of text, so another line between the three would make it fail.
    EXPECT_NE(log.find("call 9999\ninfo: projected 10000 map objects\nwarning: call 10000\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("call 19999\ninfo: projected 20000 map objects\nwarning: call 20000\n"), std::string::npos)
        << log;
}

} // namespace
