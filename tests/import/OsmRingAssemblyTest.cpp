/*
 * Feeds ways to AssembleOsmRings and checks the rings it builds. The first test compares covered
 * area at sample points on random boards, using Winding on both the input ways and the output
 * rings. The second runs small fixed cases and checks ring counts, the outer-before-hole order and
 * the sign of each ring's sum. In both, the ways passed in are pointers into vectors that must
 * stay alive and unchanged during the call.
 */
#include "import/OsmRingAssembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace Galdrimon;

namespace
{

// Owns the points of one test way, since TOsmRingWay is filled with just a pointer and a count.
struct TWay
{
    std::vector<TPoint> points;
    bool outer;
};

// The first corner is repeated at the end to close the ring, giving five points; Winding yields +1
// inside.
std::vector<TPoint> Square(int32_t x, int32_t y, int32_t size)
{
    return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}};
}

// The winding number of closed point lists around a point.
int Winding(const std::vector<std::vector<TPoint>>& rings, double x, double y)
{
    // Each crossing adds or subtracts 1, so the parity of the sum does not depend on way
    // directions. Open pieces of a cut ring work too, as long as all its pieces are in the list.
    int winding = 0;
    for (const std::vector<TPoint>& ring : rings)
        for (size_t i = 0; i + 1 < ring.size(); i++)
        {
            const TPointFP a = ring[i];
            const TPointFP b = ring[i + 1];
            if ((a.y <= y) == (b.y <= y))
                continue;
            // Positive when the point lies left of the edge from a to b. For the edge (10,0) to
            // (10,10) and the point (5,5) it is 50, an upward crossing that counts +1.
            const double side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
            if (a.y <= y && side > 0)
                winding++;
            else if (a.y > y && side < 0)
                winding--;
        }
    return winding;
}

} // namespace

TEST(OsmRingAssembly, RandomTouchingRings_BothFillRulesCoverTheIntendedArea)
{
    // Squares on the dark fields of a 4 x 4 board of 10-unit cells touch at corners; some carry
    // a square hole, or a diamond hole touching the middles of their sides. Each ring starts
    // anywhere, runs either way, may be cut into two open ways, and the ways come in any order;
    // holes are inner members or members without a role. The intended area is the even-odd
    // area of all the ways' edges.
    std::mt19937 random(17);
    for (int round = 0; round < 500; round++)
    {
        SCOPED_TRACE(round);
        std::vector<std::vector<TPoint>> given;
        std::vector<bool> roles;
        auto add = [&](std::vector<TPoint> ring, bool hole) {
            // Rotation must come before the closing point is appended, or the duplicate would end
            // up in the middle of the ring.
            std::rotate(ring.begin(), ring.begin() + ptrdiff_t(random() % ring.size()), ring.end());
            if (random() % 2)
                std::reverse(ring.begin(), ring.end());
            ring.push_back(ring.front());
            const bool outer = !hole || random() % 2;
            if (random() % 3 == 0)
            {
                // The cut is an inner index, 1 to 3 for a five-point ring, so both pieces have at
                // least one edge. They share the point at the cut and carry the same role.
                const size_t cut = 1 + random() % (ring.size() - 2);
                given.emplace_back(ring.begin(), ring.begin() + ptrdiff_t(cut) + 1);
                given.emplace_back(ring.begin() + ptrdiff_t(cut), ring.end());
                roles.insert(roles.end(), {outer, outer});
            }
            else
            {
                given.push_back(ring);
                roles.push_back(outer);
            }
        };
        for (int32_t i = 0; i < 4; i++)
            for (int32_t j = 0; j < 4; j++)
            {
                const int kind = int(random() % 4);
                if (kind == 0 || (i + j) % 2)
                    continue;
                const int32_t x = i * 10;
                const int32_t y = j * 10;
                if (kind == 3)
                {
                    // The side middles are vertices here, so the diamond hole meets the outer ring
                    // at shared points.
                    add({{x, y}, {x + 5, y}, {x + 10, y}, {x + 10, y + 5}, {x + 10, y + 10}, {x + 5, y + 10}, {x, y + 10},
                         {x, y + 5}},
                        false);
                    add({{x + 5, y}, {x + 10, y + 5}, {x + 5, y + 10}, {x, y + 5}}, true);
                }
                else
                {
                    add({{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}}, false);
                    if (kind == 2)
                        add({{x + 2, y + 2}, {x + 8, y + 2}, {x + 8, y + 8}, {x + 2, y + 8}}, true);
                }
            }
        std::vector<size_t> order(given.size());
        for (size_t i = 0; i < order.size(); i++)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        std::vector<TOsmRingWay> ways;
        // Pointers into given are taken only now, when it has stopped growing.
        for (size_t i : order)
            ways.push_back({given[i].data(), given[i].size(), roles[i]});
        TOsmRings result;
        AssembleOsmRings(ways, result);
        EXPECT_FALSE(result.crossing);
        std::vector<std::vector<TPoint>> made;
        for (const COnCurveContour& ring : result.rings)
            made.push_back(ring.Points());
        int wrong = 0;
        for (int i = 0; i < 40; i++)
            for (int j = 0; j < 40; j++)
            {
                const double x = i + 0.5;
                // With offsets 0.5 and 0.25, x + y and x - y are never whole numbers, so no sample
                // lies on a square side or a diamond's diagonal.
                const double y = j + 0.25;
                const int winding = Winding(made, x, y);
                const bool intended = Winding(given, x, y) % 2 != 0;
                // Both fill rules must agree with the intended area: a winding of 2 would pass the
                // nonzero rule but fail even-odd. Comparing with != 0 also handles negative odd
                // windings, whose remainder is -1.
                wrong += (winding != 0) != intended || (winding % 2 != 0) != intended;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(OsmRingAssembly, PiecesThatAddNoAreaLeftOut)
{
    struct TCase
    {
        const char* name;
        std::vector<TWay> ways;
        size_t rings;
        // How many of the expected rings are outer; the rest are holes.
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
        // A wrong count ends the whole test here, so later cases do not run.
        ASSERT_EQ(result.rings.size(), c.rings);
        EXPECT_EQ(result.outerCount, c.outer);
        EXPECT_FALSE(result.crossing);
        for (size_t i = 0; i < result.rings.size(); i++)
        {
            const std::vector<TPoint>& p = result.rings[i].Points();
            EXPECT_TRUE(IsOsmRing(p.data(), p.size()));
            const double sum = OsmRingSum(p.data(), p.size());
            // Outer rings come first and have a positive sum, holes follow with a negative one.
            if (i < result.outerCount)
                EXPECT_GT(sum, 0);
            else
                EXPECT_LT(sum, 0);
        }
    }
}
