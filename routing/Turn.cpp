#include "routing/Turn.h"

namespace Galdrimon
{

void TTurn::Set(double inDirection, double outDirection, int32_t aChoices, int32_t leftWays, int32_t rightWays,
                bool nearStraightRival, bool ontoLesserRoad)
{
    angle = inDirection - outDirection;
    if (angle > 180)
        angle -= 360;
    else if (angle < -180)
        angle += 360;

    // Strict comparisons: a boundary angle falls into the class toward ahead on the right and
    // toward sharp left on the left; NaN ends up as sharp left.
    if (angle > 120)
        type = ETurnSharpRight;
    else if (angle > 45)
        type = ETurnRight;
    else if (angle > 15)
        type = ETurnBearRight;
    else if (angle > -15)
        type = ETurnAhead;
    else if (angle > -45)
        type = ETurnBearLeft;
    else if (angle > -120)
        type = ETurnLeft;
    else
        type = ETurnSharpLeft;

    in_direction = inDirection;
    out_direction = outDirection;
    choices = aChoices;
    left_ways = leftWays;
    right_ways = rightWays;
    near_straight_rival = nearStraightRival;
    onto_lesser_road = ontoLesserRoad;

    if (type == ETurnAhead && (ontoLesserRoad || (nearStraightRival && choices == 2)))
        type = left_ways != 0 ? ETurnBearRight : ETurnBearLeft;
}

} // namespace Galdrimon
