// The navigator's wording of a turn instruction in each navigation state.
#include "routing/TurnInstructionText.h"

#include "routing/InstructionText.h"
#include "routing/RouteProfile.h"
#include "routing/TurnInstruction.h"
#include "routing/VehicleType.h"

#include <gtest/gtest.h>

#include <string>

using namespace Galdrimon;

namespace
{

// These end up in the profile's access flags and steer the rounding: the cases below round to 100
// m by car, 25 m by bicycle and 10 m on foot.
constexpr uint32_t KCar = KVehicleCar | KVehicleObeysOneWay;
constexpr uint32_t KCycle = KVehicleBicycle | KVehicleObeysOneWay;
constexpr uint32_t KWalk = KVehiclePedestrian;

// A turn `distance` metres ahead from a road of the given word onto a named road.
TTurnInstruction Turn(double distance, TTurnType type, int32_t roadWord = 0x400, const char* nextName = "High Street")
{
    TTurnInstruction instruction;
    instruction.distance = distance;
    instruction.turn.type = type;
    instruction.turn.continue_ = false;
    // Only the road being driven varies between cases; the next road keeps one word, so a change
    // in wording comes from the current road.
    instruction.road_word = roadWord;
    instruction.name = CString("Mill Lane");
    instruction.next_name = CString(nextName);
    instruction.next_road_word = 0x400;
    return instruction;
}

std::string Text(const TTurnInstruction& instruction, uint32_t flags = KCar, const char* language = "en",
                 TNavigationState state = TNavigationState::Turn, const TTurnInstruction* following = nullptr)
{
    // Apart from the access flags the profile keeps its defaults, so cases with different flags
    // differ in nothing else.
    TRouteProfile profile;
    profile.vehicle.access_flags = flags;
    return TurnInstructionText(instruction, nullptr, profile, language, true, false, state, following).ToUtf8();
}

} // namespace

// Close by, the turn is told without a distance; further off with "After"; beyond that only the
// road to stay on. The middle band reaches further on a motorway, where 300 m still announces the
// turn. Rounding takes 150 m to 200 by car, and 144 m to 140 on foot but 150 by bicycle.
TEST(TurnInstructionText, DistanceBandsAndRounding)
{
    struct TCase
    {
        const char* id;
        TTurnInstruction instruction;
        uint32_t flags;
        const char* expected;
    };
    const TCase cases[] = {
        {"near, rounded to 100 m", Turn(150, ETurnRight), KCar, "After 200 metres turn right on to High Street."},
        {"at hand", Turn(20, ETurnRight), KCar, "Turn right on to High Street."},
        {"walking rounds to 10 m", Turn(144, ETurnRight), KWalk, "After 140 metres turn right on to High Street."},
        {"cycling rounds to 25 m", Turn(144, ETurnRight), KCycle, "After 150 metres turn right on to High Street."},
        {"far on a minor road", Turn(300, ETurnRight), KCar, "Stay on Mill Lane for 300 metres."},
        {"near on a motorway", Turn(300, ETurnRight, 0x100), KCar, "After 300 metres turn right on to High Street."},
        // A flag above the road type leaves the motorway a motorway.
        {"flag above the type", Turn(300, ETurnRight, 0x1100), KCar,
         "After 300 metres turn right on to High Street."},
        {"no junction ahead", Turn(70, ETurnNone), KWalk, "Stay on Mill Lane for 70 metres."},
        // Short of the destination a distance the unit would round to nothing is told to 10 m;
        // a few metres are not told at all.
        {"destination 45 m ahead", Turn(45, ETurnNone), KCar, "Stay on Mill Lane for 50 metres."},
        {"destination 4 m ahead", Turn(4, ETurnNone), KCar, "Stay on Mill Lane."},
        {"no road after", Turn(20, ETurnLeft, 0x400, ""), KCar, "Turn left."},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Text(c.instruction, c.flags), c.expected);
    }
}

// Each row words the same right turn 20 m ahead, so the state alone makes the difference. Some
// states replace the turn with a fixed message or with nothing; OffRoute and an unknown value such
// as 99 still word the turn.
TEST(TurnInstructionText, States)
{
    struct TCase
    {
        TNavigationState state;
        const char* language;
        const char* expected;
    };
    const TCase cases[] = {
        {TNavigationState::None, "en", ""},
        {TNavigationState::NoPosition, "en", ""},
        {TNavigationState::ReRouteNeeded, "en", "Rerouting..."},
        {TNavigationState::ReRouteNeeded, "de", "Neuberechnung im Gang..."},
        {TNavigationState::TurnRound, "en", "Turn around where possible."},
        {TNavigationState::Arrival, "de", "Sie haben Ihr Ziel erreicht."},
        {TNavigationState::Arrival, "fr", "Vous avez atteint votre destination."},
        {TNavigationState::OffRoute, "en", "Turn right on to High Street."},
        {TNavigationState(99), "en", "Turn right on to High Street."},
    };
    for (const TCase& c : cases)
    {
        // The state is traced as a number because 99 has no enumerator, and a scoped enum needs
        // the cast.
        SCOPED_TRACE(std::to_string(uint32_t(c.state)) + " " + c.language);
        EXPECT_EQ(Text(Turn(20, ETurnRight), KCar, c.language, c.state), c.expected);
    }
}

TEST(TurnInstructionText, FollowingTurnJoinedWithThen)
{
    const TTurnInstruction first = Turn(20, ETurnRight, 0x400, "");
    TTurnInstruction second = Turn(20, ETurnLeft, 0x400, "Low Road");
    EXPECT_EQ(Text(first, KCar, "en", TNavigationState::Turn, &second), "Turn right then turn left on to Low Road.");
    // The following turn's distance runs from the first turn. At 20 m it is joined, at 30 m it is
    // left for its own instruction.
    second.distance = 30;
    EXPECT_EQ(Text(first, KCar, "en", TNavigationState::Turn, &second), "Turn right.");

    // A turn in a roundabout is never joined.
    TTurnInstruction entry = first;
    entry.turn.roundabout = ERoundaboutEnter;
    entry.turn.exit = 2;
    // Back to the distance that was joined above. At 30 m the second turn would be left out
    // anyway, and the check would not show that the roundabout prevents the joining.
    second.distance = 20;
    EXPECT_EQ(Text(entry, KCar, "en", TNavigationState::Turn, &second),
              "Enter the roundabout and take the second exit.");
}

// Ending a sentence raises its first letter and adds a full stop unless one is there. Empty text
// stays empty, without a lone stop. The "ü" takes two bytes in UTF-8, so raising only the first
// byte would fail that row.
TEST(InstructionTextBuilder, FinishSentence)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {{"", ""}, {"turn left", "Turn left."}, {"stop.", "Stop."}, {"über", "Über."}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A new builder for each row, since text is appended to what the builder already holds.
        CInstructionTextBuilder builder(nullptr, "en", true, false, true);
        builder.Text().AppendUtf8(c.text);
        builder.FinishSentence();
        EXPECT_EQ(builder.Text().ToUtf8(), c.expected);
    }
}
