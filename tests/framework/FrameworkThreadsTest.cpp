// The documented way to use the library from many threads: one framework copy per thread.
// Eight threads, each with its own copy of a framework over the Monaco map (every route-table
// kind among them), draw tiles, find, route and navigate, while another thread opens and
// closes other maps. Built with GALDRIMON_SANITIZE=thread this is the ThreadSanitizer test
// (bench/tsan_framework_threads.sh); GALDRIMON_THREADS_SECONDS sets how long the threads
// work (the normal build keeps it short).
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "graphics/Bitmap.h"
#include "support/RouterKinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Galdrimon
{
namespace
{

double WorkSeconds()
{
    if (const char* text = std::getenv("GALDRIMON_THREADS_SECONDS"))
    {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        if (end != text && *end == 0 && seconds > 0)
            return seconds;
    }
    return 1.5;
}

// What one thread did: counts of each kind of work and the first failure, if any.
struct TThreadWork
{
    size_t tiles = 0, finds = 0, routes = 0, fixes = 0;
    std::string failure;
};

void Work(CFramework& framework, uint32_t seed, std::chrono::steady_clock::time_point end, TThreadWork& work)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> longitude(7.412, 7.432), latitude(43.727, 43.745);
    std::uniform_int_distribution<int32_t> column(0, 3), row(0, 3);
    framework.SetLocale("en");
    const auto fail = [&](const std::string& what, const TResult& result) {
        if (work.failure.empty())
            work.failure = what + ": " + std::to_string(result.Code());
    };
    // The time bound ends the work, but not before each kind has been done once: on a loaded
    // machine one tile may take longer than the whole time given (a cap of late rounds stops a
    // thread whose random routes keep failing).
    for (size_t late = 0; work.failure.empty();)
    {
        if (std::chrono::steady_clock::now() >= end && ((work.routes > 0 && work.fixes > 0) || ++late > 200))
            break;
        // A tile of Monaco at zoom 15 (x 17056..17059, y 11969..11972).
        TResult code;
        if (framework.DrawTile(code, 256, 15, 17056 + column(random), 11969 + row(random)))
            work.tiles++;
        else
            fail("tile", code);

        CFramework::TFoundObjects found;
        const double x = longitude(random), y = latitude(random);
        if (const TResult result = framework.FindInRect(found, 50, CString(""), x, y, x + 0.002, y + 0.002,
                                                        KCoordTypeDegrees))
            fail("find", result);
        else
            work.finds++;

        const std::vector<double> xs{longitude(random), longitude(random)}, ys{latitude(random), latitude(random)};
        std::unique_ptr<CRoute> route =
            framework.CreateRoute(code, TRouteProfile(), TCoordSet(xs.data(), ys.data(), sizeof(double), 2),
                                  KCoordTypeDegrees);
        if (!route)
            continue; // two random points need not be joined by roads
        work.routes++;
        if (const TResult result = framework.UseRoute(*route, true))
        {
            fail("use route", result);
            continue;
        }
        // A few fixes along the route's first segment.
        TNavigationData fix;
        fix.Validity = TNavigationData::KTimeValid | TNavigationData::KPositionValid;
        for (const auto& segment : route->Segments())
        {
            for (size_t i = 0; i < segment->path.PointCount() && i < 4; i++)
            {
                double fixX = segment->path.PointAt(i).x, fixY = segment->path.PointAt(i).y;
                framework.ConvertPoint(fixX, fixY, KCoordTypeMap, KCoordTypeDegrees);
                fix.Time += 2;
                fix.Longitude = fixX;
                fix.Latitude = fixY;
                if (const TResult result = framework.Navigate(fix))
                    fail("navigate", result);
                else
                    work.fixes++;
            }
            break;
        }
    }
}

TEST(FrameworkThreads, CopiesOnEightThreadsWhileMapsOpenAndClose)
{
    using namespace Galdrimon::Test;
    // One framework per route-table kind; the threads take copies of them in turn.
    std::vector<std::unique_ptr<CFramework>> originals;
    for (const TRouterKind& kind : RouterKinds())
    {
        std::unique_ptr<CFramework> framework = MonacoFramework(std::string("-route=") + kind.route);
        if (!framework)
            GTEST_SKIP() << "the Monaco extract is not available";
        originals.push_back(std::move(framework));
    }
    const std::string other = CompiledMonacoMap("-route=no");
    ASSERT_FALSE(other.empty());

    constexpr size_t KThreads = 8;
    std::vector<std::unique_ptr<CFramework>> copies;
    for (size_t i = 0; i < KThreads; i++)
    {
        TResult code;
        copies.push_back(originals[i % originals.size()]->Copy(code, true));
        ASSERT_TRUE(copies.back()) << code.Code();
    }

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(WorkSeconds()));
    std::vector<TThreadWork> work(KThreads);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < KThreads; i++)
        threads.emplace_back(Work, std::ref(*copies[i]), uint32_t(1000 + i), end, std::ref(work[i]));

    // Meanwhile: new frameworks and copies open other maps and close them again.
    size_t opened = 0;
    std::string openFailure;
    while ((opened == 0 || std::chrono::steady_clock::now() < end) && openFailure.empty())
    {
        TResult code;
        std::unique_ptr<CFramework> copy = originals[opened % originals.size()]->Copy(code, opened % 2 == 0);
        if (!copy)
        {
            openFailure = "copy: " + std::to_string(code.Code());
            break;
        }
        if (const TResult loaded = copy->LoadMap(CString(other)))
            openFailure = "load: " + std::to_string(loaded.Code());
        else if (const TResult unloaded = copy->UnloadMap(copy->LastMapHandle()))
            openFailure = "unload: " + std::to_string(unloaded.Code());
        opened++;
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(openFailure, "");
    EXPECT_GT(opened, 0u);
    for (size_t i = 0; i < KThreads; i++)
    {
        SCOPED_TRACE("thread " + std::to_string(i));
        EXPECT_EQ(work[i].failure, "");
        EXPECT_GT(work[i].tiles, 0u);
        EXPECT_GT(work[i].finds, 0u);
        EXPECT_GT(work[i].routes, 0u);
    }
}

} // namespace
} // namespace Galdrimon
