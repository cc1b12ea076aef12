// A whole route worded as text, on routes built by hand.
#include "ContourText.h"
#include "SkelborMonaco.h"

#include "geometry/Projection.h"
#include "mapdata/MapObject.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/Route.h"
#include "routing/RouteProfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// One row of a hand-made route. Rows are filled by position, so the order of the fields matters,
// and those with defaults come last so that a plain stretch needs just name, distance, time and
// points. Distance is taken as given and not measured from the points.
struct TSegmentPlan
{
    const char* name;
    double distance;
    double time;
    std::vector<TPoint> points;
    TTurnType turn = ETurnNone;
    bool continues = false;
    TRoundaboutState roundabout = ERoundaboutNone;
    int32_t exit = 0;
    int32_t section = 0;
    uint32_t word = 0x400;
};

// Turns the rows into segments and keeps the route's totals and its joined path in step with them,
// since the headline and the start and end descriptions depend on those and not on the segments
// alone.
CRoute MakeRoute(const std::vector<TSegmentPlan>& plans, int32_t profileType = TRouteProfile::KCar)
{
    CRoute route(TRouteProfile(profileType), 1.0);
    for (const auto& plan : plans)
    {
        auto segment = std::make_unique<TRouteSegment>();
        segment->name = CString(plan.name);
        segment->type = plan.word;
        segment->distance = plan.distance;
        segment->time = plan.time;
        segment->section = plan.section;
        segment->path.Points() = plan.points;
        segment->turn.type = plan.turn;
        segment->turn.continue_ = plan.continues;
        segment->turn.roundabout = plan.roundabout;
        segment->turn.exit = plan.exit;
        route.SetDistance(route.Distance() + plan.distance);
        route.SetTime(route.Time() + plan.time);
        // Neighbouring segments share their joint, which must appear once in the route's path:
        // {0,0},{300,0} followed by {300,0},{500,0} gives three points, not four.
        for (const TPoint& p : plan.points)
            if (route.Path().Points().empty() || !(route.Path().Points().back() == p))
                route.Path().Points().push_back(p);
        // The segment is handed over last, because the pointer is empty after the move.
        route.Segments().push_back(std::move(segment));
    }
    return route;
}

// Start "A", end "B", anything else "C".
CString Describe(const CRoute& route, const TPoint& p)
{
    // The start is tested first, so a route that returns to its start would be called "A" at both
    // ends. front() and back() need a path with points, so this must not be called for an empty
    // route.
    if (p == route.Path().Points().front())
        return CString("A");
    if (p == route.Path().Points().back())
        return CString("B");
    return CString("C");
}

// Words the route without a map: the lambda supplies the place descriptions instead. It holds the
// route by reference, which is enough as the text is complete before this returns.
std::string Text(const CRoute& route, const char* language, bool metric = true)
{
    return route
        .InstructionsAsText(nullptr, language, metric, false, [&](const TPoint& p) { return Describe(route, p); })
        .ToUtf8();
}

} // namespace

// The same 1500 metres and 150 seconds in each language. Besides the words, the decimal sign
// changes: a point in English, a comma in the other five. The code "se" selects the Swedish
// wording.
TEST(RouteInstructionText, WorkedExampleInSixLanguages)
{
    const CRoute route = MakeRoute({{"N", 1500, 150, {{0, 0}, {1500, 0}}}});
    const struct
    {
        const char* language;
        const char* expected;
    } cases[] = {
        {"en", "A => B\n1.5 km (2 minutes 30 seconds)\n\n[00:00:00]Stay on N for 1.5 km (2 minutes 30 seconds)."},
        {"de", "A => B\n1,5 km (2 Minuten 30 Sekunden)\n\n[00:00:00]Folgen Sie N für 1,5 km (2 Minuten 30 Sekunden)."},
        {"fr", "A => B\n1,5 km (2 minutes 30 secondes)\n\n[00:00:00]Suivez N pour 1,5 km (2 minutes 30 secondes)."},
        {"es", "A => B\n1,5 km (2 minutos 30 segundos)\n\n[00:00:00]Siga N durante 1,5 km (2 minutos 30 segundos)."},
        {"se", "A => B\n1,5 km (2 minuter 30 sekunder)\n\n[00:00:00]Följ N för 1,5 km (2 minuter 30 sekunder)."},
        {"pt", "A => B\n1,5 km (2 minutos 30 segundos)\n\n[00:00:00]Siga N durante 1,5 km (2 minutos 30 segundos)."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(Text(route, c.language), c.expected);
    }
}

// An empty route gives no text at all, not even a headline. When neither end has a description,
// the whole "A => B" line goes, together with its line break, and the text begins with the totals.
TEST(RouteInstructionText, EmptyRouteAndMissingDescriptions)
{
    EXPECT_EQ(Text(CRoute(), "en"), "");
    const CRoute route = MakeRoute({{"N", 1500, 150, {{0, 0}, {1500, 0}}}});
    const CString text =
        route.InstructionsAsText(nullptr, "en", true, false, [](const TPoint&) { return CString(); });
    EXPECT_EQ(text.ToUtf8(), "1.5 km (2 minutes 30 seconds)\n\n[00:00:00]Stay on N for 1.5 km (2 minutes 30 seconds).");
}

TEST(RouteInstructionText, TurnsStampsAndSections)
{
    // The times add up to 30 + 20 + 25.4 + 3609.6 + 60 = 3745 seconds, shown as 1 hour 2 minutes
    // because seconds are dropped once there are hours. The fractions test rounding in the
    // durations and the stamps.
    const CRoute route = MakeRoute({
        {"High Street", 300, 30, {{0, 0}, {300, 0}}},
        // Carries on along the same road: one instruction with the stretch before.
        {"High Street", 200, 20, {{300, 0}, {500, 0}}, ETurnAhead, true},
        {"Mill Lane", 200, 25.4, {{500, 0}, {500, -200}}, ETurnRight},
        {"", 100, 3609.6, {{500, -200}, {600, -200}}, ETurnLeft},
        // A new leg starts with the description of its first point.
        {"", 1000, 60, {{600, -200}, {600, 800}}, ETurnLeft, false, ERoundaboutNone, 0, 1},
    });
    // Each stamp is the time before its instruction: 50 seconds after both High Street stretches,
    // 75.4 after Mill Lane, shown as 00:01:15, and 3685 after the unnamed road, shown as 01:01:25.
    // The stamps keep counting across the new section. An unnamed road is worded "Continue"
    // instead of "Stay on".
    EXPECT_EQ(Text(route, "en"), "A => B\n"
                                  "1.8 km (1 hour 2 minutes)\n"
                                  "\n[00:00:00]Stay on High Street for 500 metres (50 seconds)."
                                  "\n[00:00:50]Turn right. Stay on Mill Lane for 200 metres (25 seconds)."
                                  "\n[00:01:15]Turn left. Continue for 100 metres (1 hour 0 minutes)."
                                  "\n\nC\n"
                                  "\n[01:01:25]Turn left. Continue for 1 km (1 minute 0 seconds).");
    // Without metric units short stretches are in yards and longer ones in miles with one decimal:
    // 200 metres is 218.7, so 219 yards, while 500 metres is 0.31, so 0.3 miles. Times and stamps
    // do not change.
    EXPECT_EQ(Text(route, "en", false), "A => B\n"
                                         "1.1 miles (1 hour 2 minutes)\n"
                                         "\n[00:00:00]Stay on High Street for 0.3 miles (50 seconds)."
                                         "\n[00:00:50]Turn right. Stay on Mill Lane for 219 yards (25 seconds)."
                                         "\n[00:01:15]Turn left. Continue for 109 yards (1 hour 0 minutes)."
                                         "\n\nC\n"
                                         "\n[01:01:25]Turn left. Continue for 0.6 miles (1 minute 0 seconds).");
}

// A roundabout is one instruction: the entry names the exit, and the road after it up to the
// next instruction; the exit turn is not worded again.
TEST(RouteInstructionText, Roundabout)
{
    // The exit number is set on the entry and the ring segment, while the road name comes from the
    // exit segment. The same plans serve for driving in two languages and for walking, so the
    // differences come from the language and the profile alone.
    const std::vector<TSegmentPlan> plans = {
        {"Avenue", 200, 20, {{0, 0}, {200, 0}}},
        {"", 50, 6, {{200, 0}, {230, 30}}, ETurnBearLeft, false, ERoundaboutEnter, 2},
        {"", 40, 5, {{230, 30}, {230, 70}}, ETurnAhead, false, ERoundaboutContinue, 2},
        {"Boulevard", 300, 30, {{230, 70}, {230, 370}}, ETurnRight, false, ERoundaboutExit},
    };
    // The entry's instruction covers ring and exit road together: 50 + 40 + 300 = 390 metres and 6
    // + 5 + 30 = 41 seconds. Its stamp is the 20 seconds spent on Avenue.
    EXPECT_EQ(Text(MakeRoute(plans), "en"),
              "A => B\n590 metres (1 minute 1 second)\n"
              "\n[00:00:00]Stay on Avenue for 200 metres (20 seconds)."
              "\n[00:00:20]Enter the roundabout and take the second exit. Stay on Boulevard for 390 metres (41 "
              "seconds).");
    // The merging must not depend on the language: distances, times and stamps match the English
    // text, with the metres shortened to "m".
    EXPECT_EQ(Text(MakeRoute(plans), "de"),
              "A => B\n590 m (1 Minute 1 Sekunde)\n"
              "\n[00:00:00]Folgen Sie Avenue für 200 m (20 Sekunden)."
              "\n[00:00:20]Fahren Sie in den Kreisverkehr und nehmen Sie die zweite Ausfahrt. Folgen Sie Boulevard für "
              "390 m (41 Sekunden).");
    // Walking: no roundabout phrases; the entry is a turn like any other.
    EXPECT_EQ(Text(MakeRoute(plans, TRouteProfile::KWalk), "en"),
              "A => B\n590 metres (1 minute 1 second)\n"
              "\n[00:00:00]Stay on Avenue for 200 metres (20 seconds)."
              "\n[00:00:20]Turn slightly left, after 50 metres (6 seconds)."
              "\n[00:00:26]Continue for 40 metres (5 seconds)."
              "\n[00:00:31]Turn right. Stay on Boulevard for 300 metres (30 seconds).");
}

// A route that ends on the roundabout takes no exit: the entry names none.
TEST(RouteInstructionText, RouteEndingOnARoundabout)
{
    // Exit 0 stands for no exit, and no segment has the exit state. The 50 and 40 metres then stay
    // two instructions, unlike the merged 390 metres of a roundabout that is left.
    const std::vector<TSegmentPlan> plans = {
        {"Avenue", 200, 20, {{0, 0}, {200, 0}}},
        {"", 50, 6, {{200, 0}, {230, 30}}, ETurnBearLeft, false, ERoundaboutEnter, 0},
        {"", 40, 5, {{230, 30}, {230, 70}}, ETurnAhead, false, ERoundaboutContinue, 0},
    };
    EXPECT_EQ(Text(MakeRoute(plans), "en"),
              "A => B\n290 metres (31 seconds)\n"
              "\n[00:00:00]Stay on Avenue for 200 metres (20 seconds)."
              "\n[00:00:20]Enter the roundabout, after 50 metres (6 seconds)."
              "\n[00:00:26]Continue for 40 metres (5 seconds).");
}

// Two turns a few metres apart are one instruction; the line after it starts with the later
// turn.
TEST(RouteInstructionText, CloseTurnsMerge)
{
    // The 8 metres of Link are added to the line before, giving 200 + 8 = 208 metres and 20 + 1 =
    // 21 seconds. The turn onto Link and its name are not worded, and the stamp of the next line
    // moves to 21 seconds.
    const CRoute route = MakeRoute({
        {"Avenue", 200, 20, {{0, 0}, {200, 0}}},
        {"Link", 8, 1, {{200, 0}, {200, 8}}, ETurnLeft},
        {"Quay", 300, 30, {{200, 8}, {0, 8}}, ETurnLeft},
    });
    EXPECT_EQ(Text(route, "en"), "A => B\n508 metres (51 seconds)\n"
                                 "\n[00:00:00]Stay on Avenue for 208 metres (21 seconds)."
                                 "\n[00:00:21]Turn left. Stay on Quay for 300 metres (30 seconds).");
}

// The worked example over a map: start and end described by the labels of the nearest
// "pushpin waypoint" objects within 25 metres that have one.
TEST(RouteInstructionText, WorkedExampleOverAMapWithPushpins)
{
    // Declared before the map, which is given a pointer to it, so that the database is destroyed
    // after the map.
    CMemoryMapDataBase db;
    db.SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    const auto insert = [&](const char* layer, const char* point, const char* label) {
        // The insert call hands back the new object's id through this variable; the test has no
        // use for it.
        uint64_t id = 0;
        db.InsertObject(KMapObjectPoint, CString(layer), Galdrimon::Test::MakeOutline(point), CString(label), 0, id,
                        false);
    };
    insert("pushpin waypoint", "3,4", "A");
    insert("pushpin waypoint", "1", "");
    // Around the end at 1500,0 this pin is 10 units away and must win. The one at 1497,3 is nearer
    // but has no label, "Further" is within reach at about 22.4, "Too far" is 60 away, and the
    // object at 1500,1 is on another layer.
    insert("pushpin waypoint", "1490,0", "B");
    insert("pushpin waypoint", "1497,3", "");
    insert("pushpin waypoint", "1510,20", "Further");
    insert("pushpin waypoint", "1560,0", "Too far");
    insert("other", "1500,1", "Other layer");
    const Galdrimon::Test::TDataBaseRoutingMap map({&db});

    const CRoute route = MakeRoute({{"N", 1500, 150, {{0, 0}, {1500, 0}}}});
    EXPECT_EQ(route.InstructionsAsText(map, "en", true, false).ToUtf8(),
              "A => B\n1.5 km (2 minutes 30 seconds)\n\n[00:00:00]Stay on N for 1.5 km (2 minutes 30 seconds).");
    EXPECT_EQ(route.InstructionsAsText(map, "de", true, false).ToUtf8(),
              "A => B\n1,5 km (2 Minuten 30 Sekunden)\n\n[00:00:00]Folgen Sie N für 1,5 km (2 Minuten 30 Sekunden).");
    // A null language gives the English text.
    EXPECT_EQ(route.InstructionsAsText(map, nullptr, true, false).ToUtf8(),
              "A => B\n1.5 km (2 minutes 30 seconds)\n\n[00:00:00]Stay on N for 1.5 km (2 minutes 30 seconds).");
}
