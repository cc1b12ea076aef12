#include "import/OsmRingAssembly.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Galdrimon;

namespace
{

struct TWay
{
    std::vector<TPoint> points;
    bool outer;
};

std::vector<TPoint> Square(int32_t x, int32_t y, int32_t size)
{
    return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}};
}

} // namespace

TEST(OsmRingAssembly, PiecesThatAddNoAreaLeftOut)
{
    struct TCase
    {
        const char* name;
        std::vector<TWay> ways;
        size_t rings;
        size_t outer;
    } cases[] = {
        {"hole outside every outer ring", {{Square(0, 0, 10), true}, {Square(20, 20, 10), false}}, 1, 1},
        {"hole inside a hole", {{Square(0, 0, 10), true}, {Square(2, 2, 6), false}, {Square(3, 3, 4), false}}, 2, 1},
        {"piece that closes no ring", {{Square(0, 0, 10), true}, {{{20, 20}, {30, 30}, {20, 40}}, true}}, 1, 1},
        {"ring repeated by another way, reversed and from another start",
         {{Square(0, 0, 10), true}, {{{10, 10}, {10, 0}, {0, 0}, {0, 10}, {10, 10}}, true}},
         1,
         1},
        {"spike out of a ring and back", {{Square(0, 0, 10), true}, {{{10, 10}, {15, 15}, {10, 10}}, true}}, 1, 1},
        {"holes only", {{Square(0, 0, 10), false}}, 0, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<TOsmRingWay> ways;
        for (const TWay& way : c.ways)
            ways.push_back({way.points.data(), way.points.size(), way.outer});
        TOsmRings result;
        AssembleOsmRings(ways, result);
        ASSERT_EQ(result.rings.size(), c.rings);
        EXPECT_EQ(result.outerCount, c.outer);
        EXPECT_FALSE(result.crossing);
        for (size_t i = 0; i < result.rings.size(); i++)
        {
            const std::vector<TPoint>& p = result.rings[i].Points();
            EXPECT_TRUE(IsOsmRing(p.data(), p.size()));
            const double sum = OsmRingSum(p.data(), p.size());
            if (i < result.outerCount)
                EXPECT_GT(sum, 0);
            else
                EXPECT_LT(sum, 0);
        }
    }
}
