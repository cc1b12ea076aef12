/*
 * Words an instruction in three steps. States with a fixed phrase, or with none, return before a
 * builder is made. Otherwise the road type and the distance left pick a band, and the band and
 * turn type choose between a continue phrase and a turn phrase. One builder collects the pieces in
 * spoken order, so the order of the append calls is the word order, and the sentence is finished
 * just before its text is moved out.
 */
#include "routing/TurnInstructionText.h"

#include "base/CaseConversion.h"
#include "routing/InstructionText.h"
#include "routing/RouteProfile.h"
#include "routing/TurnInstruction.h"
#include "routing/VehicleType.h"

namespace Galdrimon
{

namespace
{

enum class TTurnDistance
{
    AtHand,
    Near,
    Far
};

// Major roads are announced from further away: the near band starts at a tenth of the far
// distance, and both halve with each step down the road types.
TTurnDistance DistanceBand(int32_t roadWord, double distance)
{
    const int32_t type = roadWord & 0xFC0;
    double far = 250;
    // The mask leaves multiples of 64, so each bound takes in whole types. Type 640 gets 1000:
    // 1001 m is Far, 1000 m is Near and 100 m is AtHand, since both comparisons are strict.
    if (type <= 639)
        far = 2000;
    else if (type <= 767)
        far = 1000;
    else if (type <= 1023)
        far = 500;
    if (distance > far)
        return TTurnDistance::Far;
    if (distance > far / 10)
        return TTurnDistance::Near;
    return TTurnDistance::AtHand;
}

bool HasRoad(const MString& name, const MString& ref)
{
    return !name.IsEmpty() || !ref.IsEmpty();
}

} // namespace

CString TurnInstructionText(const TTurnInstruction& instruction, const TAbbreviationDictionary* abbreviations,
                            const TRouteProfile& profile, const char* language, bool metric, bool abbreviate,
                            TNavigationState state, const TTurnInstruction* following)
{
    switch (state)
    {
    case TNavigationState::None:
    case TNavigationState::NoPosition: return CString();
    case TNavigationState::ReRouteNeeded:
    {
        CString text;
        text.AppendUtf8(InstructionPhraseTable(language)[KPhraseRerouting]);
        SetSentenceCase(text);
        return text;
    }
    case TNavigationState::TurnRound:
    case TNavigationState::Arrival:
    {
        CString text;
        // The turn-round phrase is reached by offset, four entries after KPhraseAhead, so it
        // depends on the order of the phrase constants.
        text.AppendUtf8(InstructionPhraseTable(language)[state == TNavigationState::Arrival ? KPhraseArrived
                                                                                            : KPhraseAhead + 4]);
        text.AppendUtf8(".");
        SetSentenceCase(text);
        return text;
    }
    default: break;
    }

    const uint32_t flags = profile.vehicle.access_flags;
    CInstructionTextBuilder builder(abbreviations, language, metric, abbreviate, (flags & KVehicleObeysOneWay) != 0);
    // Motor flags are tested first, so a profile with both motor and bicycle bits gets 100.
    builder.SetRoundingUnit((flags & KVehicleAllMotor) ? 100 : (flags & KVehicleBicycle) ? 25 : 10);

    const double d = instruction.distance;
    const TTurnDistance band = DistanceBand(instruction.road_word, d);
    // Without a turn to announce, even a short distance gets the continue phrase.
    if (band == TTurnDistance::Far || instruction.turn.type == ETurnNone)
        builder.AppendContinuePhrase(instruction.road_word, instruction.name, instruction.ref, d, -1);
    else
    {
        // A distance of at most half the rounding unit is left out. With a unit of 100 on a road
        // whose far distance is 250, 40 m is Near (over 25) but not over 50, so the turn is named
        // alone.
        if (band == TTurnDistance::Near && d > builder.RoundingUnit() / 2.0)
        {
            builder.AppendDistanceAndTime(d, -1);
            builder.Text().AppendUtf8(" ");
        }
        builder.AppendTurnPhrase(instruction);
        // The following distance is the stretch between the two turns. Once they are joined, the
        // road after the first turn is not named, even when the second leads to a road without
        // name or reference.
        if (instruction.turn.roundabout == ERoundaboutNone && following && following->turn.type != ETurnNone &&
            following->distance <= 25)
        {
            builder.Text().AppendUtf8(" ");
            builder.AppendPhrase(KPhraseThen);
            builder.Text().AppendUtf8(" ");
            builder.AppendTurnPhrase(*following);
            if (HasRoad(following->next_name, following->next_ref))
            {
                builder.Text().AppendUtf8(" ");
                builder.AppendPhrase(KPhraseOnTo);
                builder.Text().AppendUtf8(" ");
                builder.AppendRoadName(following->next_road_word, following->next_name, following->next_ref);
            }
        }
        else if (HasRoad(instruction.next_name, instruction.next_ref))
        {
            builder.Text().AppendUtf8(" ");
            builder.AppendPhrase(KPhraseOnTo);
            builder.Text().AppendUtf8(" ");
            builder.AppendRoadName(instruction.next_road_word, instruction.next_name, instruction.next_ref);
        }
    }
    builder.FinishSentence();
    return std::move(builder.Text());
}

} // namespace Galdrimon
