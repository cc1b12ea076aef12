// The wording of one turn instruction as the navigator speaks it: what to do at the next
// junction (or "stay on" the road when it is still far), in one of the instruction languages,
// or the message of a navigation state that has no junction to describe.
#pragma once

#include "base/Abbreviation.h"
#include "base/String.h"
#include "routing/NavigationState.h"

namespace Galdrimon
{

class TRouteProfile;
class TTurnInstruction;

/*
The text of an instruction in a navigation state.
- None and NoPosition give the empty text; ReRouteNeeded the rerouting phrase; TurnRound and
  Arrival their phrases as a sentence. Any other state gives the instruction for the turn.
- How near the turn is depends on the road followed (its type, word & 0xFC0: major roads are
  announced from further away). A far turn (or no junction ahead) is "stay on" the road
  "for" the distance; a near one starts "after" the distance; a turn at hand is named alone.
- Distances below 1000 m are rounded to 100 m for motor vehicles, 25 m for cycles and
  10 m otherwise; roundabout exits are named for vehicles that obey one-way rules.
- A following instruction (may be null) no more than 25 m after a turn that is not in a
  roundabout is joined to it with "then", and its road is named instead.

abbreviations: the dictionary for road names (may be null); language: the phrase table's
code (see InstructionPhraseTable); abbreviate: unit symbols and abbreviated road names.
Never fails on any number; exhausted memory throws.
*/
CString TurnInstructionText(const TTurnInstruction& instruction, const TAbbreviationDictionary* abbreviations,
                            const TRouteProfile& profile, const char* language, bool metric, bool abbreviate,
                            TNavigationState state, const TTurnInstruction* following);

} // namespace Galdrimon
