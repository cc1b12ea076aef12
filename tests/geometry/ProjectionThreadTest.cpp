// Concurrent use of projections. Meant to be run under ThreadSanitizer as well
// (-DGALDRIMON_SANITIZE=thread).
#include "geometry/ProjAdapter.h"
#include "geometry/Projection.h"

#include "base/Result.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Galdrimon
{
namespace
{

// The count also sets ranges below: t runs from 0 to 5, which gives starting offsets 0 to 2500 in
// the first test and UTM zones 30 to 35 in the second.
constexpr int KThreads = 6;

// Points in and around UTM zone 33; every seventh lies beyond the pole, which PROJ rejects.
std::vector<TPoint> TestPoints()
{
    std::vector<TPoint> points;
    for (int i = 0; i < 3000; i++)
    {
        // Degrees are held with 21 fractional bits, so longitudes run from 9 to about 14.7 degrees
        // and valid latitudes from 40 to about 44.3.
        const int32_t longitude = (9 << 21) + i * 4001;
        const int32_t latitude = i % 7 == 0 ? (95 << 21) : (40 << 21) + i * 3001;
        points.push_back({longitude, latitude});
    }
    return points;
}

// The converted point, or the code thrown (as x, with y = INT32_MIN).
TPoint Convert(const CProjection& projection, const TPoint& point)
{
    TPoint result;
    // CatchResult gives zero when nothing was thrown, so a nonzero code selects the error form.
    // Failures thereby compare like ordinary points.
    const uint32_t code = CatchResult([&] { result = projection.DegreesToMapPointInt(point); });
    return code ? TPoint(int32_t(code), INT32_MIN) : result;
}

TEST(ProjectionThreads, SharedProjProjection_ConvertsConcurrently)
{
    const CProjection projection(TCoordPrecision{5, 5}, CString("+proj=utm +zone=33 +ellps=WGS84 +no_defs"));
    const std::vector<TPoint> points = TestPoints();
    std::vector<TPoint> expected;
    // The reference is computed on one thread before the others start; afterwards they only read
    // it.
    for (const TPoint& p : points)
        expected.push_back(Convert(projection, p));
    // Index 0 is a multiple of 7, so it is a rejected point. This confirms that the error path is
    // part of what the threads repeat.
    ASSERT_EQ(expected[0], TPoint(int32_t(KErrorProjectionOverflow), INT32_MIN));

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < KThreads; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; round++)
                for (size_t i = 0; i < points.size(); i++)
                {
                    // Each thread walks the points from a different start.
                    const size_t k = (i + size_t(t) * 500) % points.size();
                    if (!(Convert(projection, points[k]) == expected[k]))
                        mismatches++;
                    // The round trip runs between the other conversions on the same shared
                    // projection, so both directions overlap in time.
                    const TPoint2<double> back = projection.InverseToDegrees(projection.ForwardDegrees({15, 45}));
                    if (std::abs(back.x - 15) > 1e-9)
                        mismatches++;
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(ProjectionThreads, ProjectionsMadeAndDroppedOnManyThreads_KeepTheUserCount)
{
    // The count is compared with its earlier value, not with zero, so projections held elsewhere
    // do not matter.
    const int32_t before = ProjUserCount();
    const std::vector<TPoint> points = TestPoints();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < KThreads; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; round++)
            {
                // Both projections go out of scope at the end of each round, so creation and
                // release interleave across the threads.
                const auto projection = CreateUtmProjection({{5, 5}, 30 + t, true, t % 3});
                const auto fast = CreateMercatorProjection({{5, 5}, 0, 0});
                for (size_t i = 1; i < 200; i++)
                {
                    // These points would make the conversion throw, and an exception leaving a
                    // thread function ends the process.
                    if (i % 7 == 0)
                        continue;
                    TPoint point = projection->DegreesToMapPointInt(points[i]);
                    if (!(projection->MapPointToFixedDegrees(point).y > 0 && fast->DegreesToMapPointInt(points[i]).y > 0))
                        failures++;
                }
            }
        });
    // The count may be read only after the joins, when the last projections are gone.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ProjUserCount(), before);
}

} // namespace
} // namespace Galdrimon
