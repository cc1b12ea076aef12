/*
 * Checks the angle and turn type that TTurn::Set derives from an incoming and an outgoing
 * direction in degrees, first with one choice, then for a nearly straight turn that the other
 * choices can shift.
 */
#include "routing/Turn.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Galdrimon;

TEST(Turn, ClassifiesFromDirections)
{
    // The angle is in minus out, wrapped by 360 once beyond a half circle: 10 - 200 = -190 gives
    // 170, while -180 and 180 both stay. The sides differ: 45 only bears right, -45 is a full
    // left.
    struct TCase
    {
        double in, out;
        TTurnType type;
        double angle;
    } cases[] = {
        {10, 200, ETurnSharpRight, 170}, {0, 180, ETurnSharpLeft, -180}, {180, 0, ETurnSharpRight, 180},
        {15, 0, ETurnAhead, 15},         {45, 0, ETurnBearRight, 45},    {120, 0, ETurnRight, 120},
        {0, 15, ETurnBearLeft, -15},     {0, 45, ETurnLeft, -45},        {0, 120, ETurnSharpLeft, -120},
        {-45, 0, ETurnLeft, -45},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.in << " to " << c.out);
        TTurn turn;
        turn.Set(c.in, c.out, 1, 0, 0, false, false);
        EXPECT_EQ(turn.type, c.type);
        EXPECT_DOUBLE_EQ(turn.angle, c.angle);
    }
    // No range contains NaN, yet the type must still be definite.
    TTurn nan;
    nan.Set(std::nan(""), 0, 1, 0, 0, false, false);
    EXPECT_EQ(nan.type, ETurnSharpLeft);
}

TEST(Turn, AheadBecomesBearTowardFreeSide)
{
    // The angle stays 5, so only counts and flags decide: a rival shifts the type with two
    // choices, not with three.
    struct TCase
    {
        int32_t choices, left;
        bool rival, lesser;
        TTurnType type;
    } cases[] = {
        {3, 1, false, true, ETurnBearRight}, {3, 0, false, true, ETurnBearLeft}, {2, 1, true, false, ETurnBearRight},
        {3, 1, true, false, ETurnAhead},     {2, 0, false, false, ETurnAhead},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.choices << " " << c.left << " " << c.rival << " " << c.lesser);
        TTurn turn;
        // Set beforehand to show that Set leaves both fields alone.
        turn.exit = 4;
        turn.continue_ = false;
        turn.Set(5, 0, c.choices, c.left, 0, c.rival, c.lesser);
        EXPECT_EQ(turn.type, c.type);
        EXPECT_EQ(turn.exit, 4);
        EXPECT_FALSE(turn.continue_);
    }
}
