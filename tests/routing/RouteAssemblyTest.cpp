#include "routing/RouteAssembly.h"

#include "geometry/Path.h"
#include "routing/Junction.h"
#include "routing/Route.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace Galdrimon;

namespace
{

constexpr uint32_t KResidentialWord = 10 << 6; // road type 10 in the road word's type field

// A junction record of the given choices between ways of road type 10 (flags as given).
TJunction Junction(int32_t choices, uint32_t in = 10, uint32_t out = 10, uint32_t lowestOther = 32,
                   uint32_t turnTime = 0)
{
    TJunction j;
    j.choices = choices;
    j.in_flags = in;
    j.out_flags = out;
    j.lowest_other_type = lowestOther;
    j.turn_time = turnTime;
    return j;
}

struct TArc
{
    std::vector<TPoint> points;
    const char* name = "High Street";
    uint32_t word = KResidentialWord;
    int32_t section = 0;
};

void Add(CRoute& route, const TJunction& junction, const TArc& arc, const char* junctionName = "",
         const char* junctionRef = "", double distance = 100)
{
    const TContour points(arc.points.data(), arc.points.size(), false);
    AddSegment(route, junction, CString(junctionName), CString(junctionRef), points, CString(arc.name), CString(),
               arc.word, 0, distance, 10, arc.section, false);
}

} // namespace

TEST(RouteAssembly, FirstSegmentAndMerging)
{
    CRoute route;
    Add(route, Junction(3), {{{0, 0}, {100, 0}}});
    ASSERT_EQ(route.Segments().size(), 1u);
    EXPECT_EQ(route.Segments()[0]->turn.type, ETurnNone);
    EXPECT_FALSE(route.Segments()[0]->turn.continue_);

    // Same road, one choice: merged, the turn time kept in the sum.
    Add(route, Junction(1, 10, 10, 32, 4), {{{100, 0}, {200, 0}}});
    ASSERT_EQ(route.Segments().size(), 1u);
    EXPECT_EQ(route.Segments()[0]->distance, 200);
    EXPECT_EQ(route.Segments()[0]->time, 24);
    // The turn time passed stays junction time: time - turntime is the driving.
    EXPECT_EQ(route.Segments()[0]->turntime, 4);
    EXPECT_EQ(route.Time(), 24);
    EXPECT_EQ(route.Segments()[0]->path.PointCount(), 3u);
    EXPECT_EQ(route.Path().PointCount(), 3u);

    // The name changes: a new segment that does not continue.
    TArc renamed{{{200, 0}, {300, 0}}, "Low Street"};
    Add(route, Junction(1), renamed);
    ASSERT_EQ(route.Segments().size(), 2u);
    EXPECT_FALSE(route.Segments()[1]->turn.continue_);

    // A new section never merges nor continues.
    TArc next{{{300, 0}, {400, 0}}, "Low Street"};
    next.section = 1;
    Add(route, Junction(1), next);
    ASSERT_EQ(route.Segments().size(), 3u);
    EXPECT_FALSE(route.Segments()[2]->turn.continue_);
    EXPECT_EQ(route.Distance(), 400);
}

TEST(RouteAssembly, ContinueAtJunctionsOfTwoChoices)
{
    struct TCase
    {
        const char* name;
        TPoint end;
        bool carryOn;
    } cases[] = {
        {"bear right", {200, -30}, true},
        {"right", {100, -100}, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRoute route;
        Add(route, Junction(1), {{{0, 0}, {100, 0}}});
        Add(route, Junction(2), {{{100, 0}, c.end}});
        ASSERT_EQ(route.Segments().size(), 2u);
        EXPECT_EQ(route.Segments()[1]->turn.continue_, c.carryOn);
    }
    // Primary roads with only lesser roads besides carry on even with several choices.
    CRoute route;
    TArc primary{{{0, 0}, {100, 0}}};
    primary.word = 4 << 6;
    Add(route, Junction(1), primary);
    primary.points = {{100, 0}, {100, -100}};
    Add(route, Junction(4, 4, 4, 6), primary);
    EXPECT_TRUE(route.Segments()[1]->turn.continue_);
}

TEST(RouteAssembly, RoundaboutExitsAndJunctionNames)
{
    CRoute route;
    Add(route, Junction(1), {{{0, 0}, {100, 0}}});
    // Enter with one choice, pass two junctions with other exits, then leave.
    Add(route, Junction(1, 10, 10 | 0x400), {{{100, 0}, {150, 50}}, "Circus"});
    Add(route, Junction(2, 10 | 0x400, 10 | 0x400), {{{150, 50}, {100, 100}}, "Circus"});
    Add(route, Junction(2, 10 | 0x400, 10 | 0x400), {{{100, 100}, {50, 50}}, "Circus"});
    Add(route, Junction(2, 10 | 0x400, 10), {{{50, 50}, {-50, 50}}, "Oxford Road"}, "Oxford", "12");
    const auto& s = route.Segments();
    ASSERT_EQ(s.size(), 5u);
    const TRoundaboutState states[] = {ERoundaboutNone, ERoundaboutEnter, ERoundaboutContinue, ERoundaboutContinue,
                                       ERoundaboutExit};
    const int32_t exits[] = {0, 3, 3, 2, 0};
    for (size_t i = 0; i < s.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i]->turn.roundabout, states[i]);
        EXPECT_EQ(s[i]->turn.exit, exits[i]);
        EXPECT_FALSE(s[i]->turn.continue_);
    }
    EXPECT_EQ(s[4]->turn.junction_name, CString("Oxford"));
    EXPECT_EQ(s[4]->turn.junction_ref, CString("12"));
    EXPECT_TRUE(s[1]->turn.junction_name.IsEmpty());
}

TEST(RouteAssembly, NoTurnIsTimedAtAJunctionWhereALegStartsOrEnds)
{
    struct TCase
    {
        const char* what;
        double first, last;
        // The turn times left on the second and the last segment.
        double second, end;
        bool light = false;
    };
    const TCase cases[] = {
        {"points away from junctions", 100, 100, 4, 12},
        {"a start 3 m before a junction", 3, 100, 0, 12},
        {"an end 2 m after a junction", 100, 2, 4, 0},
        {"both", 4.9, 0, 0, 0},
        // The second segment runs on past a traffic light (10 s), merged into it.
        {"a start 3 m before a junction, then a light", 3, 100, 10, 12, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRoute route;
        // A first leg, whose turns stay as they are.
        Add(route, Junction(3), {{{-200, 0}, {-100, 0}}, "West Street"});
        Add(route, Junction(3, 10, 10, 32, 4), {{{-100, 0}, {0, 0}}, "Low Street"});
        EndLeg(route, 0);
        for (const auto& [points, name, turn, distance] :
             {std::tuple{std::vector<TPoint>{{0, 0}, {100, 0}}, "High Street", 0u, c.first},
              std::tuple{std::vector<TPoint>{{100, 0}, {100, 100}}, "Cross Street", 4u, 100.0},
              std::tuple{std::vector<TPoint>{{100, 100}, {200, 100}}, "Side Street", 12u, c.last}})
        {
            Add(route, Junction(3, 10, 10, 32, turn), {points, name, KResidentialWord, 1}, "", "", distance);
            if (c.light && std::string(name) == "Cross Street")
                Add(route, Junction(1, 10, 10, 32, 10), {{{100, 100}, {100, 150}}, name, KResidentialWord, 1}, "",
                    "", 0);
        }
        EndLeg(route, 1);
        const auto& segments = route.Segments();
        ASSERT_EQ(segments.size(), 5u);
        const double driving = c.light ? 20 : 10;
        EXPECT_EQ(segments[1]->turntime, 4);
        EXPECT_EQ(segments[3]->turntime, c.second);
        EXPECT_EQ(segments[3]->time, driving + c.second);
        EXPECT_EQ(segments[4]->turntime, c.end);
        EXPECT_EQ(segments[4]->time, 10 + c.end);
        EXPECT_EQ(route.Time(), 4 * 10 + driving + 4 + c.second + c.end);
    }
}
