#include "compiler/Densify.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Galdrimon;

namespace
{

std::vector<TPoint> Densified(std::vector<TPoint> points, bool closed, bool polygon)
{
    TContour contour(points.data(), points.size(), closed);
    COnCurveContour target;
    DensifyContour(contour, polygon, KDensifyStep, target);
    return target.Points();
}

TEST(Densify, Segments)
{
    struct TCase
    {
        const char* name;
        std::vector<TPoint> points;
        bool closed;
        bool polygon;
        std::vector<TPoint> expected;
    };
    const TCase cases[] = {
        // A segment starting on a grid line repeats its start point.
        {"rightwards", {{0, 0}, {40000, 0}}, false, false, {{0, 0}, {0, 0}, {16384, 0}, {32768, 0}, {40000, 0}}},
        {"leftwards", {{40000, 0}, {0, 0}}, false, false, {{40000, 0}, {32768, 0}, {16384, 0}, {0, 0}}},
        {"negative start", {{-20000, 0}, {0, 10000}}, false, false, {{-20000, 0}, {-16384, 1808}, {0, 10000}}},
        // Equal |dx| and |dy|: divided along y.
        {"diagonal", {{1, 1}, {20001, 20001}}, false, false, {{1, 1}, {16384, 16384}, {20001, 20001}}},
        {"short", {{0, 0}, {16384, -16384}}, false, false, {{0, 0}, {16384, -16384}}},
        // The closing segment comes first; the first point follows the points inserted on it.
        {"closed polygon",
         {{0, 0}, {0, 100}, {40000, 100}},
         true,
         true,
         {{32768, 82}, {16384, 41}, {0, 0}, {0, 100}, {0, 100}, {16384, 100}, {32768, 100}, {40000, 100}}},
        // An open polygon contour is closed by densifying and keeps its first point.
        {"open polygon", {{0, 0}, {0, 100}, {100, 100}}, false, true, {{0, 0}, {0, 100}, {100, 100}}},
        {"single point", {{5, 5}}, false, false, {}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Densified(c.points, c.closed, c.polygon), c.expected);
    }
}

TEST(Densify, NeedsDensifying)
{
    std::vector<TPoint> shortSegments = {{0, 0}, {16384, 0}, {16384, 16384}};
    TContour open(shortSegments.data(), shortSegments.size(), false);
    EXPECT_FALSE(NeedsDensifying(open, false, KDensifyStep));
    // Closed, the segment back to the start is no longer than the step either.
    EXPECT_FALSE(NeedsDensifying(open, true, KDensifyStep));
    std::vector<TPoint> longClosing = {{0, 0}, {16384, 0}, {16384, 16384}, {16384, 16385}};
    TContour closing(longClosing.data(), longClosing.size(), true);
    EXPECT_TRUE(NeedsDensifying(closing, false, KDensifyStep));
}

} // namespace
