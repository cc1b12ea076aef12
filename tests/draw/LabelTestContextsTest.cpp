/*
 * Checks drawing contexts that answer whether a shape would collide with what is already there: 1
 * for a hit, 0 for none. The tests first draw into a label bitmap or store a level, then ask with
 * fills, rectangles and strokes. The last test draws through resources lent by an engine whose own
 * pointer was dropped.
 */
#include <gtest/gtest.h>

#include "ContourText.h"
#include "base/Result.h"
#include "draw/Engine.h"
#include "draw/LabelTestContexts.h"
#include "graphics/ColorGraphicsContext.h"

namespace Galdrimon
{
namespace
{

using Test::MakeContour;

// Path coordinates are 64ths of a pixel and rectangles whole pixels: 128 to 384 covers pixels 2 to
// 5, the same area as TRect(2, 2, 6, 6).
const CContour KSquare = MakeContour("128,128 384,128 384,384 128,384", true);

TEST(LabelTestContexts, OccupancyTests)
{
    const std::shared_ptr<CEngine> engine = CEngine::CreateShared();
    C32BitColorBitmapGraphicsContext label(CEngine::DrawingResources(engine), 16, 16);
    TTestLabelGraphicsContext test(CEngine::DrawingResources(engine), 16, 16, label);
    EXPECT_EQ(test.Bitmap(), nullptr);
    EXPECT_EQ(test.FillPath(KSquare), 0);
    label.FillPath(KSquare);
    EXPECT_EQ(test.FillPath(KSquare), 1);
    // Rectangles partly outside the view collide; strokes go through the fills.
    EXPECT_EQ(test.FillRect(TRect(14, 10, 17, 12)), 1);
    EXPECT_EQ(test.FillRect(TRect(10, 10, 12, 12)), 0);
    test.SetStroke(TStrokeStyle(TStrokeParameters{4, KStrokeCapButt, KStrokeJoinRound, 2}));
    // Centred on 640 / 64 = 10, a stroke 4 wide covers rows 8 to 11 and misses the square; centred
    // on 448 / 64 = 7 it reaches row 5, the square's last.
    EXPECT_EQ(test.StrokePath(MakeContour("0,640 640,640"), nullptr, true), 0);
    EXPECT_EQ(test.StrokePath(MakeContour("0,448 640,448"), nullptr, true), 1);
    // Clear leaves the label context as it was.
    test.Clear();
    EXPECT_EQ(test.FillPath(KSquare), 1);
}

TEST(LabelTestContexts, ZLevels)
{
    const std::shared_ptr<CEngine> engine = CEngine::CreateShared();
    C32BitColorBitmapGraphicsContext label(CEngine::DrawingResources(engine), 16, 16);
    TTestZGraphicsContext test(CEngine::DrawingResources(engine), 16, 16, label);
    // In mode 1 the fill leaves level 3 on the square and reports 0; in mode 0 the same fill hits
    // at level 3 but not at level 4.
    test.mode = 1;
    test.level = 3;
    EXPECT_EQ(test.FillPath(KSquare), 0);
    test.mode = 0;
    EXPECT_EQ(test.FillPath(KSquare), 1);
    test.level = 4;
    EXPECT_EQ(test.FillPath(KSquare), 0);
    EXPECT_EQ(test.FillRect(TRect(2, 2, 6, 6)), 0);
    test.level = 3;
    EXPECT_EQ(test.FillRect(TRect(-5, -5, 3, 3)), 1);
    test.Clear();
    // The stored levels outlive Clear, so the square is still hit.
    EXPECT_EQ(test.FillRect(TRect(2, 2, 6, 6)), 1);
    try
    {
        test.DrawBitmap(CBitmap(KBitmapTypeMono8Bit, 1, 1), TPoint(0, 0));
        ADD_FAILURE() << "no error";
    }
    catch (const TResult& e)
    {
        EXPECT_EQ(e.Code(), KErrorUnimplemented);
    }
}

TEST(Engine, LendsItsDrawingResourcesAndStaysAlive)
{
    std::shared_ptr<CEngine> engine = CEngine::CreateShared();
    CEngine* raw = engine.get();
    std::shared_ptr<CDrawingResources> lent = CEngine::DrawingResources(engine);
    EXPECT_EQ(lent.get(), &raw->Drawing());
    engine.reset();
    // The context's reference keeps the engine.
    C32BitColorBitmapGraphicsContext context(lent, 4, 4);
    EXPECT_EQ(context.FillPath(MakeContour("0,0 256,0 256,256 0,256", true)), 0);
    EXPECT_EQ(context.Bitmap()->Row(3)[12], 255);
}

} // namespace
} // namespace Galdrimon
