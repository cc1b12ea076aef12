// Matrix cells taken from single routes: what a route's failure does to the cell.
#include "FindlessRoutingMap.h"
#include "StubRouter.h"
#include "ThrownCode.h"

#include "routing/SingleRouteCells.h"

#include "base/Result.h"
#include "routing/Route.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Galdrimon;

namespace
{

using Galdrimon::Test::ThrownCode;

// A router whose every path search fails with one code.
class CFailingRouter : public Galdrimon::Test::CStubRouter
{
public:
    CFailingRouter(const Router::MRoutingMap& map, uint32_t code) : CStubRouter(map), m_code(code) {}
    int64_t SearchPath(const TRoutePoint&, const TRoutePoint&, uint32_t, uint64_t*, std::array<uint8_t, 32>*) override
    {
        throw TResult(m_code);
    }

private:
    uint32_t m_code;
};

} // namespace

/*
A route refused for want of a road or a connection leaves its cell unreached; any other failure
of the route (a corrupt table, no memory, a read error) is the matrix's failure, where the cell
was left unreached and the matrix returned as if complete.
*/
TEST(SingleRouteCells, OnlyARefusedRouteLeavesTheCellUnreached)
{
    const struct
    {
        uint32_t code;
        bool thrown;
    } cases[] = {{KErrorNoRoute, false},
                 {KErrorNoRoadsNearStartOfRoute, false},
                 {KErrorNoRoadsNearEndOfRoute, false},
                 {KErrorRouteStartAndEndNotConnected, false},
                 {KErrorCorrupt, true},
                 {KErrorNoMemory, true},
                 {KErrorIo, true},
                 {KErrorGeneral, true}};
    Galdrimon::Test::CFindlessRoutingMap map;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        CFailingRouter router(map, c.code);
        std::vector<uint32_t> matrix(4, 0xFFFFFFFF);
        const uint32_t code = ThrownCode(
            [&]
            {
                FillCellsFromSingleRoutes(router, matrix, {TPoint(0, 0)}, {TPoint(100, 0), TPoint(200, 0)},
                                          TLocationMatchParam(), {TMatrixPointJoin::RoadAsNear},
                                          {TMatrixPointJoin::Joined, TMatrixPointJoin::Joined});
            });
        EXPECT_EQ(code, c.thrown ? c.code : 0u);
        EXPECT_EQ(matrix, std::vector<uint32_t>(4, 0xFFFFFFFF));
    }
}

/*
A cell the matrix lists as the route's (its search cannot follow the route there) takes the
route's result whatever the matrix found: a reached cell whose route is refused becomes
unreached. Cells not listed keep what the matrix found, also between points joined alone.
*/
TEST(SingleRouteCells, AListedCellIsTheRoutesWhateverTheMatrixFound)
{
    Galdrimon::Test::CFindlessRoutingMap map;
    CFailingRouter router(map, KErrorRouteStartAndEndNotConnected);
    std::vector<uint32_t> matrix{30, 400, 50, 600};
    FillCellsFromSingleRoutes(router, matrix, {TPoint(0, 0)}, {TPoint(100, 0), TPoint(200, 0)}, TLocationMatchParam(),
                              {TMatrixPointJoin::Joined}, {TMatrixPointJoin::Joined, TMatrixPointJoin::Joined},
                              {{0, 1}});
    EXPECT_EQ(matrix, (std::vector<uint32_t>{30, 400, 0xFFFFFFFF, 0xFFFFFFFF}));
}
