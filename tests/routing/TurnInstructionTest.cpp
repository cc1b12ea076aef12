// Turn instructions: building from segments, the merge rule and absorbing.
#include "routing/TurnInstruction.h"

#include "routing/Route.h"
#include "routing/RouteProfile.h"
#include "routing/VehicleType.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

// An instruction whose stretch is `distance` metres long and ends at a turn of the given
// type, angle and counts.
TTurnInstruction Instruction(double distance, TTurnType type, double angle = 0, bool continues = false,
                             TRoundaboutState roundabout = ERoundaboutNone, int32_t choices = 2,
                             int32_t leftWays = 0, int32_t rightWays = 0)
{
    // Fields not set here, such as the names, time, position and directions, keep what a
    // default-constructed TTurnInstruction holds, so a test that depends on one of them sets it
    // afterwards.
    TTurnInstruction instruction;
    instruction.distance = distance;
    instruction.turn.type = type;
    instruction.turn.angle = angle;
    // Set on every call because an instruction can come out of its constructor with this flag
    // true, as the last one of a route does in FromSegments. A case that needs it passes true.
    instruction.turn.continue_ = continues;
    instruction.turn.roundabout = roundabout;
    instruction.turn.choices = choices;
    instruction.turn.left_ways = leftWays;
    instruction.turn.right_ways = rightWays;
    return instruction;
}

// The instruction along a road of the given name, onto a road of the next name.
TTurnInstruction Named(TTurnInstruction instruction, const char* name, const char* nextName)
{
    // The instruction comes in by value, so this changes a copy and the call can wrap an
    // Instruction(...) directly inside a table row.
    instruction.name = CString(name);
    instruction.next_name = CString(nextName);
    return instruction;
}

// The flags pick the distance limit of the merge rule. With a straight-on first junction, the
// cases below put it at 50 m for the car, 15 m for the bicycle and 5 m for walking, each limit
// itself being too far.
constexpr uint32_t KCarFlags = KVehicleCar | KVehicleObeysOneWay;
constexpr uint32_t KCycleFlags = KVehicleBicycle | KVehicleObeysOneWay;
constexpr uint32_t KWalkFlags = KVehiclePedestrian;

} // namespace

// An instruction joins two segments: name, ref, road word and end position come from the segment
// being driven, while the turn and the next road come from the segment after it. The second half
// checks what is left when no segment follows.
TEST(TurnInstruction, FromSegments)
{
    TRouteSegment segment;
    segment.name = CString("High Street");
    segment.ref = CString("B1");
    // The top bit is set, so the value does not fit a positive int32_t. It has to reach road_word
    // bit for bit, where it reads as -2147482622, hence the cast in the expectation.
    segment.type = 0x80000402;
    // The two points differ so that the position check can tell the path's last point, where the
    // turn is, from its first.
    segment.path.Points() = {{0, 0}, {10, 20}};
    TRouteSegment next;
    next.name = CString("Mill Lane");
    next.type = 0x440;
    // The turn sits on the segment it leads onto. Setting it on `next` alone shows that the
    // constructor does not read the turn of the segment being left.
    next.turn.type = ETurnRight;
    next.turn.junction_name = CString("Cross");

    const TTurnInstruction inner(segment, &next, 12, 3);
    EXPECT_EQ(inner.turn.type, ETurnRight);
    EXPECT_EQ(inner.turn.junction_name.ToUtf8(), "Cross");
    EXPECT_EQ(inner.name.ToUtf8(), "High Street");
    EXPECT_EQ(inner.ref.ToUtf8(), "B1");
    EXPECT_EQ(inner.road_word, int32_t(0x80000402));
    EXPECT_EQ(inner.next_name.ToUtf8(), "Mill Lane");
    EXPECT_EQ(inner.next_road_word, 0x440);
    EXPECT_EQ(inner.distance, 12);
    EXPECT_EQ(inner.time, 3);
    EXPECT_EQ(inner.position, (TPoint{10, 20}));

    // With no points there is no last point to take, and the position must fall back to {0, 0}.
    segment.path.Points().clear();
    // A null next segment marks the end of the route: no turn type, the continue flag set, and an
    // empty next road.
    const TTurnInstruction last(segment, nullptr, 12, 3);
    EXPECT_EQ(last.turn.type, ETurnNone);
    EXPECT_TRUE(last.turn.continue_);
    EXPECT_TRUE(last.next_name.IsEmpty());
    EXPECT_EQ(last.next_road_word, 0);
    EXPECT_EQ(last.position, (TPoint{0, 0}));
}

// Asks whether the first junction may vanish into the second. The length that counts is b's
// distance, the stretch between the two junctions. For example, two plain turns 9 m apart merge
// and 10 m apart do not.
TEST(TurnInstruction, ShouldMergeTurns)
{
    const struct
    {
        const char* label;
        // The earlier instruction. Its own length is 100 m in each row, so no result hangs on it;
        // what varies is its turn, its counts and its names.
        TTurnInstruction a;
        // The instruction after it. For a car 40 m past a straight-on junction, a right turn
        // merges only if the first junction has no way on the right: with left_ways 1 and
        // right_ways 0 it merges, with 0 and 1 it does not. A left turn mirrors this. Otherwise
        // the driver could take the earlier road by mistake.
        TTurnInstruction b;
        // Roundabout pairs are not held to the car's limit: an entry followed by the ring merges
        // at 50 m, where a straight-on junction before a plain turn does not.
        uint32_t flags;
        // Equal names let a straight-on junction merge even 300 m before the next turn, but two
        // empty names do not count as the same street, and a right turn along one street stays an
        // instruction of its own.
        bool expected;
    } cases[] = {
        {"continue junction", Instruction(100, ETurnAhead, 0, true), Instruction(300, ETurnRight, 90), KCarFlags,
         true},
        {"plain turns", Instruction(100, ETurnLeft, -90), Instruction(300, ETurnRight, 90), KCarFlags, false},
        {"turn 9 m later", Instruction(100, ETurnLeft, -90), Instruction(9, ETurnRight, 90), KCarFlags, true},
        {"turn 10 m later", Instruction(100, ETurnLeft, -90), Instruction(10, ETurnRight, 90), KCarFlags, false},
        {"ahead 9 m later", Instruction(100, ETurnLeft, -90), Instruction(9, ETurnAhead), KCarFlags, false},
        {"continue 9 m later", Instruction(100, ETurnLeft, -90), Instruction(9, ETurnRight, 90, true), KCarFlags,
         false},
        {"car: straight then right 40 m", Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 3, 1, 0),
         Instruction(40, ETurnRight, 90), KCarFlags, true},
        {"car: straight then right 50 m", Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 3, 1, 0),
         Instruction(50, ETurnRight, 90), KCarFlags, false},
        {"car: road on the right", Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 3, 0, 1),
         Instruction(40, ETurnRight, 90), KCarFlags, false},
        {"car: left, no road on the left", Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 3, 0, 1),
         Instruction(40, ETurnLeft, -90), KCarFlags, true},
        {"car: no choices", Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 0),
         Instruction(40, ETurnRight, 90), KCarFlags, false},
        {"cycle: 14 m", Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 3),
         Instruction(14, ETurnRight, 90), KCycleFlags, true},
        {"cycle: 15 m", Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 3),
         Instruction(15, ETurnRight, 90), KCycleFlags, false},
        // A turn without the continue flag merges below 10 m anyway; one with it shows the
        // walking threshold.
        {"walk: 5 m", Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 3),
         Instruction(5, ETurnRight, 90, true), KWalkFlags, false},
        {"walk: 4.9 m", Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 3),
         Instruction(4.9, ETurnRight, 90, true), KWalkFlags, true},
        {"entry takes the ring", Instruction(100, ETurnRight, 60, false, ERoundaboutEnter),
         Instruction(50, ETurnAhead, 0, false, ERoundaboutContinue), KCarFlags, true},
        {"ring takes the exit", Instruction(100, ETurnAhead, 0, false, ERoundaboutContinue),
         Instruction(50, ETurnRight, 60, false, ERoundaboutExit), KCarFlags, true},
        {"ring never takes what follows the exit", Instruction(100, ETurnRight, 60, false, ERoundaboutEnter),
         Instruction(50, ETurnRight, 60, true), KCarFlags, false},
        {"no roundabout joins a plain turn", Instruction(100, ETurnLeft, -90),
         Instruction(5, ETurnRight, 60, false, ERoundaboutEnter), KCarFlags, false},
        {"straight on 49 m before a roundabout enters it", Instruction(100, ETurnAhead, 0, false),
         Instruction(49, ETurnRight, 60, false, ERoundaboutEnter), KCarFlags, true},
        {"a junction with no instruction 5 m before a roundabout", Instruction(100, ETurnBearLeft, -20, true),
         Instruction(5, ETurnRight, 60, false, ERoundaboutEnter), KCarFlags, true},
        {"straight on 50 m before a roundabout", Instruction(100, ETurnAhead, 0, false),
         Instruction(50, ETurnRight, 60, false, ERoundaboutEnter), KCarFlags, false},
        {"cycling: straight on 14 m before a roundabout", Instruction(100, ETurnAhead, 0, false),
         Instruction(14, ETurnRight, 60, false, ERoundaboutEnter), KCycleFlags, true},
        {"cycling: straight on 15 m before a roundabout", Instruction(100, ETurnAhead, 0, false),
         Instruction(15, ETurnRight, 60, false, ERoundaboutEnter), KCycleFlags, false},
        {"straight on along the same street", Named(Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 4),
                                                     "Long Street", "Long Street"),
         Instruction(300, ETurnRight, 90), KWalkFlags, true},
        {"straight on onto another street", Named(Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 4),
                                                   "Long Street", "Short Street"),
         Instruction(300, ETurnRight, 90), KCarFlags, false},
        {"straight on along unnamed roads", Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 4),
         Instruction(300, ETurnRight, 90), KCarFlags, false},
        {"right along the same street", Named(Instruction(100, ETurnRight, 90, false, ERoundaboutNone, 4),
                                               "Long Street", "Long Street"),
         Instruction(300, ETurnRight, 90), KCarFlags, false},
        {"bearing along the only way on", Named(Instruction(100, ETurnBearLeft, -30, false, ERoundaboutNone, 1),
                                                 "Long Street", "Short Street"),
         Instruction(300, ETurnRight, 90), KCarFlags, true},
        {"turning along the only way on", Instruction(100, ETurnLeft, -90, false, ERoundaboutNone, 1),
         Instruction(300, ETurnRight, 90), KCarFlags, false},
        {"walking ignores roundabout states", Instruction(100, ETurnAhead, 0, true),
         Instruction(5, ETurnRight, 60, false, ERoundaboutEnter), KWalkFlags, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ShouldMergeTurns(c.a, c.b, c.flags), c.expected);
    }
}

// Two left turns 8 m apart become one manoeuvre: counts, distances and times add up, while what
// lies beyond the junction comes from the second instruction.
TEST(TurnInstruction, AbsorbCloseJunctionSumsCounts)
{
    TTurnInstruction a = Instruction(100, ETurnLeft, -90, false, ERoundaboutNone, 2, 1, 0);
    a.turn.in_direction = 0;
    // Directions grow anticlockwise, so going from 0 to 90 is a left turn, although the turn's
    // angle is negative to the left.
    a.turn.out_direction = 90;
    a.name = CString("Avenue");
    a.time = 10;
    TTurnInstruction b = Instruction(8, ETurnLeft, -90, false, ERoundaboutNone, 3, 0, 2);
    b.turn.in_direction = 90;
    b.turn.out_direction = 180;
    // Only b has a rival and a junction ref, so finding them on `a` afterwards shows that they are
    // carried over.
    b.turn.near_straight_rival = true;
    b.turn.junction_ref = CString("4");
    b.name = CString("Link");
    b.time = 1;
    b.next_name = CString("Quay");
    b.next_road_word = 0x440;
    b.position = {7, 8};

    a.Absorb(b);
    // From the first arrival (east) to the last departure (west): a U-turn, counted as sharp.
    EXPECT_EQ(a.turn.in_direction, 0);
    EXPECT_EQ(a.turn.out_direction, 180);
    // The type is worked out anew from the joined directions; neither instruction was a sharp turn
    // by itself.
    EXPECT_EQ(a.turn.type, ETurnSharpLeft);
    EXPECT_EQ(a.turn.choices, 5);
    EXPECT_EQ(a.turn.left_ways, 1);
    EXPECT_EQ(a.turn.right_ways, 2);
    EXPECT_TRUE(a.turn.near_straight_rival);
    EXPECT_FALSE(a.turn.continue_);
    EXPECT_EQ(a.turn.junction_ref.ToUtf8(), "4");
    EXPECT_EQ(a.distance, 108);
    EXPECT_EQ(a.time, 11);
    // Under 16 m the name stays.
    EXPECT_EQ(a.name.ToUtf8(), "Avenue");
    EXPECT_EQ(a.next_name.ToUtf8(), "Quay");
    EXPECT_EQ(a.next_road_word, 0x440);
    EXPECT_EQ(a.position, (TPoint{7, 8}));
}

// At 40 m the junctions are too far apart to count as one, so b's turn replaces a's: choices end
// as 1, not 2 + 1 = 3, and left_ways as 0, not 1.
TEST(TurnInstruction, AbsorbFarJunctionTakesItsTurn)
{
    TTurnInstruction a = Instruction(100, ETurnAhead, 0, true, ERoundaboutNone, 2, 1, 1);
    a.turn.in_direction = 0;
    a.turn.out_direction = 0;
    a.name = CString("Avenue");
    // The refs agree and the names do not. The joined stretch keeps only what holds for its whole
    // length, so "A1" stays and the name is emptied.
    a.ref = CString("A1");
    TTurnInstruction b = Instruction(40, ETurnRight, 90, true, ERoundaboutNone, 1, 0, 0);
    b.turn.in_direction = 0;
    b.turn.out_direction = -90;
    b.name = CString("Boulevard");
    b.ref = CString("A1");
    a.Absorb(b);
    EXPECT_EQ(a.turn.type, ETurnRight);
    EXPECT_EQ(a.turn.choices, 1);
    EXPECT_EQ(a.turn.left_ways, 0);
    EXPECT_TRUE(a.turn.continue_);
    EXPECT_TRUE(a.name.IsEmpty());
    EXPECT_EQ(a.ref.ToUtf8(), "A1");

    // The roundabout state and exit of an instruction that has one stay.
    TTurnInstruction entry = Instruction(100, ETurnRight, 60, false, ERoundaboutEnter);
    // Exit numbers 2 and 7 differ so that the checks show whose number survived.
    entry.turn.exit = 2;
    TTurnInstruction exit = Instruction(30, ETurnRight, 60, false, ERoundaboutExit);
    exit.turn.exit = 7;
    entry.Absorb(exit);
    EXPECT_EQ(entry.turn.roundabout, ERoundaboutEnter);
    EXPECT_EQ(entry.turn.exit, 2);
    // This one has no roundabout state of its own, so it takes both the state and the exit number
    // from the instruction it absorbs.
    TTurnInstruction plain = Instruction(100, ETurnAhead, 0, true);
    plain.Absorb(exit);
    EXPECT_EQ(plain.turn.roundabout, ERoundaboutExit);
    EXPECT_EQ(plain.turn.exit, 7);
}

// Merge tests the rule with the profile's vehicle and absorbs only if it holds. The 12 m gap lies
// above the walking limit of 5 m and the 10 m for plain turns, but below the car's 50 m, so the
// profile alone decides.
TEST(TurnInstruction, MergeUsesTheProfile)
{
    TTurnInstruction a = Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 3);
    const TTurnInstruction b = Instruction(12, ETurnRight, 90);
    // The refusal comes first because it must leave `a` untouched at 100 m; the car's merge then
    // starts from the same instruction and reaches 100 + 12 = 112.
    EXPECT_FALSE(a.Merge(b, TRouteProfile(TRouteProfile::KWalk)));
    EXPECT_EQ(a.distance, 100);
    EXPECT_TRUE(a.Merge(b, TRouteProfile(TRouteProfile::KCar)));
    EXPECT_EQ(a.distance, 112);

    // The free function is the same rule.
    TTurnInstruction c = Instruction(100, ETurnAhead, 0, false, ERoundaboutNone, 3);
    EXPECT_FALSE(MergeTurnInstructions(c, b, TRouteProfile(TRouteProfile::KWalk)));
    EXPECT_EQ(c.distance, 100);
    EXPECT_TRUE(MergeTurnInstructions(c, b, TRouteProfile(TRouteProfile::KCar)));
    EXPECT_EQ(c.distance, 112);
}
