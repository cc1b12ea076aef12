/*
 * Checks the route container itself: clearing, copying, leaving out restricted segments, joining
 * two routes and building waypoint lists. Most route tests share a hand-made route of three
 * segments, whose totals and path are set separately from the segments. As each segment has a
 * different distance and time, the totals after an operation tell which segments are left.
 */
#include "routing/Route.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

std::unique_ptr<TRouteSegment> Segment(std::vector<TPoint> points, double distance, double time, bool restricted)
{
    auto s = std::make_unique<TRouteSegment>();
    s->path.Points() = std::move(points);
    s->distance = distance;
    s->time = time;
    s->restricted = restricted;
    s->name = CString("Road");
    s->turn.junction_name = CString("Oxford");
    return s;
}

// The flags say which segments are restricted. Distances 10, 20, 30 and times 1, 2, 3 add up to
// the totals 60 and 6 set below; they are not measured from the points, which lie 10 units apart.
CRoute ThreeSegments(bool r0, bool r1, bool r2)
{
    CRoute route(TRouteProfile(TRouteProfile::KWalk), 0.03125);
    route.Segments().push_back(Segment({{0, 0}, {10, 0}}, 10, 1, r0));
    route.Segments().push_back(Segment({{10, 0}, {20, 0}}, 20, 2, r1));
    route.Segments().push_back(Segment({{20, 0}, {30, 0}}, 30, 3, r2));
    route.Path().Points() = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    route.SetDistance(60);
    route.SetTime(6);
    route.StartContinuation().length = 5;
    route.EndContinuation().length = 7;
    return route;
}

} // namespace

TEST(Route, DefaultAndClear)
{
    CRoute route;
    EXPECT_EQ(route.Distance(), 0);
    EXPECT_TRUE(route.Segments().empty());
    EXPECT_EQ(route.Profile(), TRouteProfile());
    EXPECT_EQ(route.Scale(), 1.0);

    CRoute walk = ThreeSegments(false, false, false);
    // false empties the segments and the path but keeps the profile and the continuation lengths;
    // true also puts the profile back to the default car.
    walk.Clear(false);
    EXPECT_EQ(walk.Profile(), TRouteProfile(TRouteProfile::KWalk));
    EXPECT_TRUE(walk.Segments().empty());
    EXPECT_EQ(walk.Path().PointCount(), 0u);
    EXPECT_EQ(walk.StartContinuation().length, 5);
    walk.Clear(true);
    EXPECT_EQ(walk.Profile(), TRouteProfile());
}

TEST(Route, CopyIsDeep)
{
    CRoute route = ThreeSegments(false, true, false);
    auto copy = route.Copy();
    // Segments are held by pointer, so a copy that shared them would show this new name.
    route.Segments()[0]->turn.junction_name = CString("Other");
    ASSERT_EQ(copy->Segments().size(), 3u);
    EXPECT_EQ(copy->Segments()[0]->turn.junction_name, CString("Oxford"));
    EXPECT_EQ(copy->Distance(), 60);
    EXPECT_EQ(copy->Scale(), 0.03125);
    EXPECT_EQ(copy->EndContinuation().length, 7);
    EXPECT_EQ(copy->Path().PointCount(), 4u);
}

TEST(Route, CopyWithoutRestrictedSegments)
{
    // Without the middle segment 10 + 30 = 40 and 1 + 3 = 4 remain; without the first, 20 + 30 =
    // 50 and 2 + 3 = 5, and the start continuation drops from 5 to 0 while the end keeps its 7.
    // With no segment left all numbers are 0, but the profile is still kept.
    struct TCase
    {
        bool r0, r1, r2;
        size_t segments, points;
        double distance, time, start, end;
    } cases[] = {
        {false, true, false, 2, 3, 40, 4, 5, 7},
        {true, false, false, 2, 3, 50, 5, 0, 7},
        {true, true, true, 0, 0, 0, 0, 0, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.r0 << c.r1 << c.r2);
        auto copy = ThreeSegments(c.r0, c.r1, c.r2).CopyWithoutRestrictedSegments();
        EXPECT_EQ(copy->Segments().size(), c.segments);
        EXPECT_EQ(copy->Path().PointCount(), c.points);
        EXPECT_EQ(copy->Distance(), c.distance);
        EXPECT_EQ(copy->Time(), c.time);
        EXPECT_EQ(copy->StartContinuation().length, c.start);
        EXPECT_EQ(copy->EndContinuation().length, c.end);
        EXPECT_EQ(copy->Profile(), TRouteProfile(TRouteProfile::KWalk));
    }
}

TEST(Route, AppendAddsEverything)
{
    CRoute a = ThreeSegments(false, false, false);
    CRoute b = ThreeSegments(false, false, false);
    // The end (30, 0) of a and the start (0, 0) of b differ, and all 4 + 4 points are kept.
    a.Append(b);
    EXPECT_EQ(a.Segments().size(), 6u);
    EXPECT_EQ(a.Path().PointCount(), 8u);
    EXPECT_EQ(a.Distance(), 120);
    EXPECT_EQ(a.Time(), 12);
}

TEST(Route, WaypointSets)
{
    TLocationMatchParam match;
    match.max_road_distance = 50;
    // The third member separates the coordinate pairs, so the pointer form must step by the size
    // of TXY to reach 3 and 4.
    struct TXY
    {
        double x, y, other;
    } strided[] = {{1, 2, 0}, {3, 4, 0}};
    TRouteWaypointSet a({1, 2, 3, 4}, 2, match);
    TRouteWaypointSet b(&strided[0].x, &strided[0].y, sizeof(TXY), 2, 2, match);
    for (const TRouteWaypointSet* s : {&a, &b})
    {
        ASSERT_EQ(s->waypoints.size(), 2u);
        EXPECT_EQ(s->waypoints[1].x, 3);
        EXPECT_EQ(s->waypoints[1].y, 4);
        EXPECT_EQ(s->waypoints[1].match.max_road_distance, 50);
        EXPECT_EQ(s->coordinate_type, 2);
    }
}
