// Turn diagrams: the picture's size and where the arrow's head lies for each direction.
#include "draw/TurnDiagram.h"

#include "base/Result.h"
#include "draw/Engine.h"
#include "routing/RouteProfile.h"
#include "routing/TurnInstruction.h"
#include "routing/VehicleType.h"

#include <gtest/gtest.h>

#include <string>

using namespace Galdrimon;

namespace
{

TTurnInstruction Turn(double angle, TRoundaboutState roundabout = ERoundaboutNone)
{
    TTurnInstruction instruction;
    instruction.turn.angle = angle;
    instruction.turn.roundabout = roundabout;
    return instruction;
}

uint32_t Alpha(const CBitmap& bitmap, int32_t x, int32_t y)
{
    return bitmap.Row(y)[x * 4];
}

// The summed alpha of the pixels of [x0, x1) x [y0, y1).
uint32_t Ink(const CBitmap& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    uint32_t sum = 0;
    for (int32_t y = y0; y < y1; y++)
        for (int32_t x = x0; x < x1; x++)
            sum += Alpha(bitmap, x, y);
    return sum;
}

} // namespace

TEST(TurnDiagram, SmallSizeDrawsTwelvePixelsAndTrims)
{
    const auto engine = CEngine::CreateShared();
    const CBitmap bitmap = CreateTurnDiagram(Turn(0), engine, TRouteProfile(), 5, TColor(0xFF0000FF));
    ASSERT_GT(bitmap.Width(), 0);
    ASSERT_GT(bitmap.Height(), 0);
    EXPECT_LE(bitmap.Width(), 12);
    EXPECT_LE(bitmap.Height(), 12);
    // Straight ahead is narrower than it is high once trimmed.
    EXPECT_LT(bitmap.Width(), bitmap.Height());
    // Every side of the trimmed picture holds a drawn pixel.
    EXPECT_GT(Ink(bitmap, 0, 0, 1, bitmap.Height()), 0u);
    EXPECT_GT(Ink(bitmap, bitmap.Width() - 1, 0, bitmap.Width(), bitmap.Height()), 0u);
    EXPECT_GT(Ink(bitmap, 0, 0, bitmap.Width(), 1), 0u);
    EXPECT_GT(Ink(bitmap, 0, bitmap.Height() - 1, bitmap.Width(), bitmap.Height()), 0u);
}

TEST(TurnDiagram, HeadPointsTheWayOfTheTurn)
{
    const auto engine = CEngine::CreateShared();
    const TRouteProfile car;
    const CBitmap right = CreateTurnDiagram(Turn(90), engine, car, 48, TColor());
    const CBitmap left = CreateTurnDiagram(Turn(-90), engine, car, 48, TColor());
    const CBitmap back = CreateTurnDiagram(Turn(180), engine, car, 48, TColor());

    // Right: the stem runs up the left, the head sits top right. Only the head reaches the
    // top row, right of the middle, and its apex makes the rightmost column, above the middle.
    {
        const int32_t w = right.Width(), h = right.Height();
        EXPECT_EQ(Ink(right, 0, 0, w / 2, 1), 0u);
        EXPECT_GT(Ink(right, w / 2, 0, w, 1), 0u);
        EXPECT_EQ(Ink(right, w - 1, h / 2, w, h), 0u);
        EXPECT_GT(Ink(right, w - 1, 0, w, h / 2), 0u);
    }
    // Left is its mirror image.
    ASSERT_EQ(left.Width(), right.Width());
    ASSERT_EQ(left.Height(), right.Height());
    uint32_t differences = 0;
    for (int32_t y = 0; y < left.Height(); y++)
        for (int32_t x = 0; x < left.Width(); x++)
            differences += Alpha(left, x, y) != Alpha(right, left.Width() - 1 - x, y);
    EXPECT_LE(differences, uint32_t(left.Height()));

    // Straight back: the widest row is in the lower half, where the head is.
    int32_t widestRow = 0, widest = 0;
    for (int32_t y = 0; y < back.Height(); y++)
    {
        int32_t count = 0;
        for (int32_t x = 0; x < back.Width(); x++)
            count += Alpha(back, x, y) > 0;
        if (count > widest)
            widest = count, widestRow = y;
    }
    EXPECT_GE(widestRow, back.Height() / 2);
}

TEST(TurnDiagram, RoundaboutAndBadSizes)
{
    const auto engine = CEngine::CreateShared();
    TRouteProfile car;
    car.vehicle.access_flags = KVehicleCar | KVehicleObeysOneWay;
    TRouteProfile walk;
    walk.vehicle.access_flags = KVehiclePedestrian;
    // The roundabout's circle widens the picture to both sides of the stem for a car only.
    const CBitmap roundabout = CreateTurnDiagram(Turn(0, ERoundaboutEnter), engine, car, 48, TColor());
    const CBitmap walked = CreateTurnDiagram(Turn(0, ERoundaboutEnter), engine, walk, 48, TColor());
    EXPECT_EQ(walked.Width(), CreateTurnDiagram(Turn(0), engine, car, 48, TColor()).Width());
    EXPECT_GT(roundabout.Height(), 0);
    EXPECT_GT(Ink(roundabout, 0, 0, roundabout.Width(), roundabout.Height()),
              Ink(walked, 0, 0, walked.Width(), walked.Height()));

    EXPECT_GT(CreateTurnDiagram(Turn(45), engine, car, -7, TColor()).Width(), 0);
    try
    {
        CreateTurnDiagram(Turn(45), engine, car, 1 << 30, TColor());
        FAIL() << "no error for a huge size";
    }
    catch (const TResult& e)
    {
        EXPECT_EQ(e.Code(), KErrorInvalidArgument);
    }
}
