// CRoute::InstructionsAsText: a whole route worded as text, one instruction a line.
#include "routing/InstructionText.h"
#include "routing/Route.h"
#include "routing/TurnInstruction.h"
#include "routing/VehicleType.h"

#include "base/CaseConversion.h"

#include <fmt/format.h>

#include <cmath>

namespace Galdrimon
{

namespace
{

// The elapsed-time stamp of an instruction line, "[hh:mm:ss]", rounded to whole seconds
// (halves away from zero).
std::string TimeStamp(double elapsed)
{
    double rounded = std::isnan(elapsed) ? 0 : (elapsed >= 0 ? std::floor(elapsed + 0.5) : std::ceil(elapsed - 0.5));
    // Beyond any journey: held where the conversion stays defined.
    rounded = std::fmax(-9.0e18, std::fmin(rounded, 9.0e18));
    const int64_t s = int64_t(rounded);
    const int64_t hours = s / 3600;
    return fmt::format("[{:02d}:{:02d}:{:02d}]", hours, s / 60 - hours * 60, s % 60);
}

} // namespace

CString CRoute::InstructionsAsText(const TAbbreviationDictionary* abbreviations, const char* language, bool metric,
                                   bool abbreviate, const TPointDescriber& describe) const
{
    // Roundabouts are worded by their exits for vehicles that keep to one-way rules; a
    // walker may go round either way.
    const bool roundaboutPhrases = (m_profile.vehicle.access_flags & KVehicleObeysOneWay) != 0;
    const auto builder = [&] {
        return CInstructionTextBuilder(abbreviations, language, metric, abbreviate, roundaboutPhrases);
    };
    CInstructionTextBuilder whole = builder();
    CString& text = whole.Text();
    if (m_segments.empty())
        return text;

    const auto& firstPoints = m_segments.front()->path.Points();
    const auto& lastPoints = m_segments.back()->path.Points();
    CString start;
    CString end;
    if (!firstPoints.empty())
        start = describe(firstPoints.front());
    if (!lastPoints.empty())
        end = describe(lastPoints.back());
    if (!start.IsEmpty() && !end.IsEmpty())
    {
        text.Append(start);
        text.AppendUtf8(" => ");
        text.Append(end);
        text.AppendUtf8("\n");
    }
    whole.AppendDistance(m_distance);
    text.AppendUtf8(" (");
    whole.AppendTime(m_time);
    text.AppendUtf8(")\n");

    double elapsed = 0;
    bool previousEnteredRoundabout = false;
    const size_t count = m_segments.size();
    size_t i = 0;
    while (i < count)
    {
        const TRouteSegment& segment = *m_segments[i];
        if (i > 0 && segment.section != m_segments[i - 1]->section && !segment.path.Points().empty())
        {
            text.AppendUtf8("\n\n");
            text.Append(describe(segment.path.Points().front()));
            text.AppendUtf8("\n");
        }

        // The turn onto this segment. Routers leave the first segment without one; a route
        // read from a file may not, and then the road before it is unknown.
        CInstructionTextBuilder turnPhrase = builder();
        if (segment.turn.type != ETurnNone)
            turnPhrase.AppendJunctionPhrase(segment.turn, i > 0 ? int32_t(m_segments[i - 1]->type) : 0,
                                            int32_t(segment.type));
        const bool entering = segment.turn.roundabout == ERoundaboutEnter;

        // The stretch from here, taking in the following segments of the same leg for as long
        // as their turns belong to it. A segment that enters a roundabout always starts an
        // instruction of its own: that instruction names the exit to take. (Were it taken
        // into the stretch before it, nothing would name the roundabout but its exit turn,
        // which reads "take the next exit" whichever exit it is.)
        const auto next = [&](size_t k) { return k + 1 < count ? m_segments[k + 1].get() : nullptr; };
        // The instruction starting at segment `first`, its following segments taken in;
        // returns the segment after them.
        const auto gather = [&](size_t first, TTurnInstruction& instruction) {
            const TRouteSegment& start = *m_segments[first];
            instruction = TTurnInstruction(start, next(first), start.distance, start.time);
            size_t k = first + 1;
            for (; k < count && m_segments[k]->section == start.section &&
                   m_segments[k]->turn.roundabout != ERoundaboutEnter;
                 k++)
            {
                const TRouteSegment& following = *m_segments[k];
                if (!instruction.Merge(TTurnInstruction(following, next(k), following.distance, following.time),
                                       m_profile))
                    break;
            }
            return k;
        };
        TTurnInstruction instruction;
        size_t j = gather(i, instruction);

        // A roundabout is one instruction: the entry names the exit, and the road beyond
        // the exit, up to the next instruction, is said with it.
        bool throughRoundabout = false;
        if (entering && j < count && m_segments[j]->section == segment.section &&
            m_segments[j]->turn.roundabout == ERoundaboutExit)
        {
            TTurnInstruction beyond;
            j = gather(j, beyond);
            beyond.distance += instruction.distance;
            beyond.time += instruction.time;
            instruction = beyond;
            throughRoundabout = true;
        }
        const bool afterEntry = entering && !throughRoundabout;

        CInstructionTextBuilder continuePhrase = builder();
        if (afterEntry)
            continuePhrase.AppendDistanceAndTime(instruction.distance, instruction.time);
        else
            continuePhrase.AppendContinuePhrase(instruction.road_word, instruction.name, instruction.ref,
                                                instruction.distance, instruction.time);

        // The turn phrase after a roundabout entry is left out: the entry already named the exit.
        CString line;
        if (!turnPhrase.Text().IsEmpty() && !previousEnteredRoundabout)
        {
            CString& phrase = turnPhrase.Text();
            SetSentenceCase(phrase);
            line.Append(phrase);
            line.AppendUtf8(afterEntry ? ", " : ". ");
        }
        if (!continuePhrase.Text().IsEmpty())
        {
            CString& phrase = continuePhrase.Text();
            if (!afterEntry)
                SetSentenceCase(phrase);
            line.Append(phrase);
            line.AppendUtf8(".");
        }

        if (!text.IsEmpty())
            text.AppendUtf8("\n");
        text.AppendUtf8(TimeStamp(elapsed).c_str());
        text.Append(line);

        elapsed += instruction.time;
        previousEnteredRoundabout = afterEntry;
        i = j;
    }
    return text;
}

} // namespace Galdrimon
