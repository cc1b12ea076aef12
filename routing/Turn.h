// TTurn: the manoeuvre at the start of a route segment, leading from the previous segment
// onto it, with the counts of the junction it happens at.
#pragma once

#include "base/String.h"

#include <cstdint>

namespace Galdrimon
{

// The kind of a turn (the names are those written in route XML).
enum TTurnType : int32_t
{
    ETurnNone = 0, // the first segment of a route
    ETurnAhead = 1,
    ETurnBearRight = 2,
    ETurnRight = 3,
    ETurnSharpRight = 4,
    ETurnAround = 5,
    ETurnSharpLeft = 6,
    ETurnLeft = 7,
    ETurnBearLeft = 8
};

enum TRoundaboutState : int32_t
{
    ERoundaboutNone = 0,
    ERoundaboutEnter = 1,
    ERoundaboutContinue = 2,
    ERoundaboutExit = 3
};

class TTurn
{
public:
    /*
    Stores the directions and counts and classifies the turn from the angle between the
    directions (degrees, anticlockwise from the map's x axis). An ahead turn onto a lesser
    road, or with a near-straight rival at a junction of exactly two choices, becomes a bear
    to the side away from the other ways. exit, roundabout, continue and the texts stay.
    */
    void Set(double inDirection, double outDirection, int32_t choices, int32_t leftWays, int32_t rightWays,
             bool nearStraightRival, bool ontoLesserRoad);

    TTurnType type = ETurnNone;
    // The route carries on along the same road; no instruction is needed.
    bool continue_ = true;
    TRoundaboutState roundabout = ERoundaboutNone;
    // Degrees, -180 to 180; positive turns right.
    double angle = 0;
    double in_direction = 0;
    double out_direction = 0;
    // Roundabout exit taken, 1 for the first; 0 for none.
    int32_t exit = 0;
    int32_t choices = 0;
    int32_t left_ways = 0;
    int32_t right_ways = 0;
    bool near_straight_rival = false;
    bool onto_lesser_road = false;
    CString junction_name;
    CString junction_ref;
};

} // namespace Galdrimon
