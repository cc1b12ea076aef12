/*
 * Checks what the router base class does by itself, with a stub in place of the path search and a
 * map without real data. The stub's constructor arguments decide the driving side and whether
 * profiles and traffic information may be changed, and the base reads them through virtual
 * methods. Changes to the profile or to traffic information show in the serial number of the
 * compiled profile, so the tests read it before and after a call. Route creation is tested without
 * a search, as the stub supplies the path itself.
 */
#include "FindlessRoutingMap.h"
#include "ThrownCode.h"

#include "routing/Router.h"

#include "base/Result.h"
#include "geometry/Contour.h"
#include "geometry/Path.h"
#include "routing/Route.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Galdrimon;

namespace
{

using Galdrimon::Test::ThrownCode;

// The least router kind: a fixed driving side and a path of one segment.
class CTestRouter : public Router::CRouter
{
public:
    CTestRouter(const Router::MRoutingMap& map, int32_t side, bool changeable = true, bool dynamic = true)
        : CRouter(map), m_side(side), m_changeable(changeable), m_dynamic(dynamic)
    {
        // Called in the body, when the fields that the overrides return are already set. If
        // m_changeable is false the call is refused; the result is dropped here and the router
        // keeps the default profile.
        SetProfile(m_profile, true);
    }
    int32_t Type() const override { return KTypeAStar; }
    int64_t SearchPath(const TRoutePoint&, const TRoutePoint&, uint32_t, uint64_t*, std::array<uint8_t, 32>*) override
    {
        return 0;
    }
    // CreateRoute gets its segments through this method. One empty segment is enough to show that
    // it was called, and m_fail makes it throw instead.
    void AppendSearchedPath(CRoute& route) override
    {
        if (m_fail)
            throw TResult(KErrorRouteStartAndEndNotConnected);
        route.Segments().push_back(std::make_unique<TRouteSegment>());
    }
    void AppendSearchedGeometry(MWritableContour&, std::vector<Router::TArcKey>*) override {}
    void ResetSearch(const TRoutePoint&, const TRoutePoint&, uint32_t) override {}
    bool ProfileIsChangeable() const override { return m_changeable; }
    bool SupportsDynamicRouting() const override { return m_dynamic; }
    int32_t DrivingSide() const override { return m_side; }

    bool m_fail = false;

private:
    int32_t m_side;
    bool m_changeable;
    bool m_dynamic;
};

} // namespace

TEST(Router, SetProfile)
{
    Galdrimon::Test::CFindlessRoutingMap map;
    CTestRouter router(map, 2);
    const uint32_t serial = router.CompiledProfile().serial_number;
    EXPECT_NE(serial, 0u);
    // An equal profile without the force flag keeps the compiled one and its serial number; with
    // the flag, two lines below, it is compiled again under a new number.
    EXPECT_EQ(router.SetProfile(TRouteProfile(), false).Code(), 0u);
    EXPECT_EQ(router.CompiledProfile().serial_number, serial);
    EXPECT_EQ(router.SetProfile(TRouteProfile(), true).Code(), 0u);
    EXPECT_NE(router.CompiledProfile().serial_number, serial);

    TRouteProfile walk(TRouteProfile::KWalk);
    walk.turn_time = 3;
    walk.cross_traffic_turn_time = 20;
    router.SetProfile(walk, false);
    EXPECT_EQ(router.Profile().cross_traffic_turn_time, 20);
    // Without a known driving side, crossing traffic cannot be told from any other turn, so
    // cross_traffic_turn_time takes the value of turn_time: 20 becomes 3. With side 2 the 20
    // stays.
    CTestRouter unknownSide(map, 0);
    unknownSide.SetProfile(walk, false);
    EXPECT_EQ(unknownSide.Profile().cross_traffic_turn_time, 3);
    // Setting the same profile again without a driving side keeps the compiled profile, and
    // with it what the router caches against it.
    const uint32_t unknownSideSerial = unknownSide.CompiledProfile().serial_number;
    // The stored profile now has 3 where walk still asks for 20, so comparing the two as they
    // stand would find a difference and compile needlessly.
    EXPECT_EQ(unknownSide.SetProfile(walk, false).Code(), 0u);
    EXPECT_EQ(unknownSide.CompiledProfile().serial_number, unknownSideSerial);

    // A router with a fixed profile refuses even a forced change. The error is returned, not
    // thrown, and the profile stays as it was.
    CTestRouter fixed(map, 2, false);
    EXPECT_EQ(fixed.SetProfile(walk, true).Code(), uint32_t(KErrorUnimplemented));
    EXPECT_EQ(fixed.Profile(), TRouteProfile());
}

TEST(Router, TrafficInfo)
{
    Galdrimon::Test::CFindlessRoutingMap map;
    CTestRouter router(map, 2);
    // Speeds are clamped to 0 to 255 and rounded, with 12.5 going up to 13. The type 0x800000 is
    // bit 23, inside the mask 0x7FE00000 (bits 21 to 30), and is kept; 0 and 0x9 have no bit there
    // and become the whole mask.
    struct TCase
    {
        double speed;
        uint32_t types, storedSpeed, storedTypes;
    } cases[] = {{-3, 0x800000, 0, 0x800000},
                 {300, 0x800000, 255, 0x800000},
                 {12.5, 0x800000, 13, 0x800000},
                 {40, 0, 40, 0x7FE00000},
                 {40, 0x9, 40, 0x7FE00000}};
    int64_t arc = 0;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.speed);
        const uint32_t serial = router.CompiledProfile().serial_number;
        // Each case uses its own arc number under the shared identifier 7, so five entries, arcs 0
        // to 4, remain for the deletion checks below.
        router.AddTrafficInfo(7, {{arc, true}}, c.speed, c.types);
        const auto& arcs = router.DynamicRoutingInfo()->Arcs();
        auto found = arcs.find({arc, true});
        ASSERT_NE(found, arcs.end());
        EXPECT_EQ(found->second.speed, c.storedSpeed);
        EXPECT_EQ(found->second.vehicle_types, c.storedTypes);
        EXPECT_NE(router.CompiledProfile().serial_number, serial);
        EXPECT_EQ(router.CompiledProfile().dynamic_routing_info, router.DynamicRoutingInfo());
        arc++;
    }

    const TPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The contour is passed open, and the stored copy must be closed.
    const TContour area(square, 4, false);
    router.AddTrafficInfoForArea(1, area, 20, 0);
    router.AddTrafficInfoForArea(2, area, 10, 0);
    router.AddTrafficInfoForArea(3, area, 10, 0);
    std::vector<uint64_t> ids;
    for (const auto& entry : router.DynamicRoutingInfo()->Areas())
    {
        ids.push_back(entry.id);
        EXPECT_TRUE(entry.area.ContourAt(0).IsClosed());
        EXPECT_EQ(entry.bounds.maxX, 10);
    }
    // Entries 2 and 3 have equal speeds, yet 3 precedes 2, so the later one comes first. Entry 1,
    // the oldest and fastest, is last.
    EXPECT_EQ(ids, (std::vector<uint64_t>{3, 2, 1}));

    // Deleting an identifier removes its first area entry, or else all its arc entries; each
    // deletion gives the compiled profile a fresh serial number.
    const auto areaIds = [&]
    {
        std::vector<uint64_t> left;
        for (const auto& entry : router.DynamicRoutingInfo()->Areas())
            left.push_back(entry.id);
        return left;
    };
    uint32_t serial = router.CompiledProfile().serial_number;
    router.DeleteTrafficInfo(2);
    EXPECT_EQ(areaIds(), (std::vector<uint64_t>{3, 1}));
    EXPECT_EQ(router.DynamicRoutingInfo()->Arcs().size(), 5u);
    EXPECT_NE(router.CompiledProfile().serial_number, serial);
    serial = router.CompiledProfile().serial_number;
    // No area has the identifier 7, so the deletion falls through to the arcs and removes all five
    // at once.
    router.DeleteTrafficInfo(7);
    EXPECT_EQ(areaIds(), (std::vector<uint64_t>{3, 1}));
    EXPECT_TRUE(router.DynamicRoutingInfo()->Arcs().empty());
    EXPECT_NE(router.CompiledProfile().serial_number, serial);
    // An unknown identifier is no error and leaves the areas alone.
    router.DeleteTrafficInfo(99);
    EXPECT_EQ(areaIds(), (std::vector<uint64_t>{3, 1}));
    router.AddTrafficInfo(8, {{4, true}, {4, false}, {5, true}}, 30, 0);
    // The direction is part of an arc's key: of the three entries just added only {4, true} goes,
    // while {4, false} and {5, true} stay.
    router.DynamicRoutingInfo()->DeleteEntriesForArc(4, true);
    EXPECT_EQ(router.DynamicRoutingInfo()->Arcs().size(), 2u);

    CTestRouter noTraffic(map, 2, true, false);
    // Even an empty list of arcs is refused, so support is checked whatever the list holds. These
    // methods throw, unlike SetProfile, which returns its error.
    EXPECT_EQ(ThrownCode([&] { noTraffic.AddTrafficInfo(1, {}, 10, 0); }), uint32_t(KErrorUnimplemented));
    EXPECT_EQ(ThrownCode([&] { noTraffic.AddTrafficInfoForArea(1, area, 10, 0); }), uint32_t(KErrorUnimplemented));
    EXPECT_EQ(ThrownCode([&] { noTraffic.DeleteTrafficInfo(1); }), uint32_t(KErrorUnimplemented));
    EXPECT_TRUE(noTraffic.DynamicRoutingInfo()->IsEmpty());
    // Without traffic information nothing limits the roads anywhere.
    EXPECT_EQ(noTraffic.DynamicInfoNearPoint(TPoint(0, 0), 0x7FE00000, 100), std::make_pair(255.0, 0.0));
}

// Covers methods that the stub does not override. Operations that need a real router kind throw
// KErrorUnimplemented, while queries give neutral answers such as an empty list, null or a scale
// of 1.
TEST(Router, DefaultSlots)
{
    Galdrimon::Test::CFindlessRoutingMap map;
    CTestRouter router(map, 1);
    EXPECT_EQ(ThrownCode([&] { router.SelectStoredProfile(0); }), uint32_t(KErrorUnimplemented));
    std::vector<uint32_t> matrix;
    EXPECT_EQ(ThrownCode([&] { router.TimeDistanceMatrix(matrix, {}, {}, {}); }), uint32_t(KErrorUnimplemented));
    EXPECT_EQ(ThrownCode([&] { router.ProbeConnectivity(TRoutePoint(), 0.5, 0); }), uint32_t(KErrorUnimplemented));
    EXPECT_TRUE(router.NearestArcs({}).empty());
    const TRect bounds = router.DataBounds();
    EXPECT_EQ(bounds.minX, 0);
    EXPECT_EQ(bounds.maxX, 0);
    EXPECT_EQ(bounds.minY, 0);
    EXPECT_EQ(bounds.maxY, 0);
    EXPECT_EQ(router.StoredProfileCount(), 0);
    EXPECT_EQ(router.StoredProfile(0), nullptr);
    // The index is 0 even when no profile is stored, so it does not prove that StoredProfile(0)
    // gives one; here that is null.
    EXPECT_EQ(router.StoredProfileIndex(), 0);
    EXPECT_EQ(router.ExtendedRoadTypes(), nullptr);
    EXPECT_FALSE(router.ArcIsInArea(0, {}));
    EXPECT_EQ(router.Scale(), 1.0);
    EXPECT_TRUE(router.Language().empty());
}

TEST(Router, CreateRoute)
{
    Galdrimon::Test::CFindlessRoutingMap map;
    CTestRouter router(map, 2);
    router.SetProfile(TRouteProfile(TRouteProfile::KWalk), false);
    // No search runs before this call. The route must carry the router's current walking profile,
    // not the default one set in the constructor.
    auto route = router.CreateRoute();
    EXPECT_EQ(route->Segments().size(), 1u);
    EXPECT_EQ(route->Profile(), TRouteProfile(TRouteProfile::KWalk));
    router.m_fail = true;
    // A failure while the path is appended must reach the caller with its own code, not end in an
    // empty route.
    EXPECT_EQ(ThrownCode([&] { router.CreateRoute(); }), uint32_t(KErrorRouteStartAndEndNotConnected));
}
