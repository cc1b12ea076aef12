// TTurnInstruction: one instruction of a route, a stretch of road together with the turn
// that ends it; and the rule that folds a following instruction into one before it when the
// two are better said as one (a junction that needs no words, or two turns a few metres
// apart).
#pragma once

#include "base/String.h"
#include "geometry/Point.h"
#include "routing/Turn.h"

#include <cstdint>

namespace Galdrimon
{

class TRouteProfile;
struct TRouteSegment;

class TTurnInstruction
{
public:
    TTurnInstruction() = default;
    /*
    The instruction for a segment: its road (name, reference, road word) followed for the
    given distance and time, ending at its last path point ((0, 0) for an empty path). With a
    next segment, the turn is a copy of that segment's turn and the next road is its road;
    without one (the end of the route) the turn is a default turn and the next road is empty
    with road word 0.
    */
    TTurnInstruction(const TRouteSegment& segment, const TRouteSegment* nextSegment, double distance, double time);

    /*
    Asks whether the following instruction belongs to this one (ShouldMergeTurns under the
    profile's vehicle flags); when it does, absorbs it and returns true, else returns false
    and changes nothing. The same as MergeTurnInstructions(*this, following, profile).
    */
    bool Merge(const TTurnInstruction& following, const TRouteProfile& profile);

    /*
    Makes this instruction cover the following one too: the turn becomes the turn at the end
    of the following stretch, set again from the directions and counts of both junctions
    (summed, with this junction's arrival direction, when the following stretch is shorter
    than 10 m or either turn enters a roundabout; otherwise the later junction's own);
    distances and times add up; the next road and the position become the following one's;
    a road name or reference that changes along a following stretch of 16 m or more is
    dropped, since no single name then describes the whole stretch.
    */
    void Absorb(const TTurnInstruction& following);

    // The turn at the end of the stretch.
    TTurn turn;
    // Metres.
    double distance = 0;
    // Seconds.
    double time = 0;
    CString name;
    CString ref;
    // The road word of the road followed (road type under 0xFC0, toll bit 0x2 ...).
    int32_t road_word = 0;
    CString next_name;
    CString next_ref;
    int32_t next_road_word = 0;
    // The last point of the stretch, map coordinates.
    TPoint position;
    // The instruction's wording as the navigator builds it; empty here.
    CString text;
};

/*
Whether the following instruction b is part of a (true) rather than an instruction of its
own. vehicleFlags are the vehicle access flags of the route's profile.
- With one-way rules obeyed (a road vehicle or cycle), roundabouts go by their states: a
  roundabout turn never joins an instruction that is not in a roundabout, and an
  instruction that enters or passes a roundabout takes in the passing and exit turns that
  follow it and nothing else.
- A junction that needs no instruction (a's continue flag) always takes the next one in;
  so does a turn that needs one but comes less than 10 m later and is not straight ahead.
- Going straight at a junction with choices and then turning off within a few metres
  (5 m walking, 15 m cycling, 50 m otherwise) to a side that had no other road at the
  first junction is one manoeuvre.
*/
bool ShouldMergeTurns(const TTurnInstruction& a, const TTurnInstruction& b, uint32_t vehicleFlags);

// When b belongs to a (ShouldMergeTurns under the profile's vehicle flags), a absorbs b and
// the result is true; otherwise false, and a is unchanged.
bool MergeTurnInstructions(TTurnInstruction& a, const TTurnInstruction& b, const TRouteProfile& profile);

} // namespace Galdrimon
