// View control and the perspective view of the framework.
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/PerspectiveGraphicsContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// A NaN is unequal even to itself, so a test cannot compare against it. Results are checked with
// std::isnan, or by comparing the transform before and after the call.
constexpr double KNaN = std::numeric_limits<double>::quiet_NaN();

// Keeps a framework together with the observer that logs its notifications as letters in one
// string. A test clears or reads that string between calls, which is why it needs its own shared
// pointer to the observer.
struct TObserved
{
    // Null when creation failed, so a test asserts it before the first use.
    std::unique_ptr<CFramework> framework;
    std::shared_ptr<CRecordingObserver> observer = std::make_shared<CRecordingObserver>();
};

// Builds the framework first and adds the observer last, so the log starts empty and holds what
// the test itself causes. With withProjection false the map is put together by hand here, because
// its database must be created without projection parameters.
TObserved ObservedFramework(bool withProjection = true)
{
    TObserved o;
    TResult code;
    if (withProjection)
        o.framework = SmallFramework(code);
    else
    {
        // The projection is left unset on purpose: map units and display pixels still convert into
        // each other, but degrees do not.
        TMapDataBaseParam mapParam;
        mapParam.pointFormat = KPointFormat32ndMapUnits;
        auto database = std::make_unique<CMemoryMapDataBase>(mapParam);
        uint64_t id = 0;
        // One square gives the map an extent, so there is something to view even though no
        // projection is set.
        database->InsertObject(2, CString("land"), COutline(TRect(0, 0, 100000, 100000)), CString(), 0, id, false);
        std::shared_ptr<CFrameworkEngine> engine = CreateFrameworkEngine(code, {}, 0, 0, 0);
        TFrameworkParam param;
        param.Engine = engine;
        // The data set and the framework parameters share one engine, and the database is handed
        // over to the data set, so it must be filled before this line.
        param.MapDataSet = CreateFrameworkMapDataSet(code, engine, std::move(database));
        param.StyleSheetText = KPlainStyleSheet;
        o.framework = CFramework::Create(code, param);
    }
    // The result code is not passed on. A failed creation shows as a null framework, which this
    // check lets through to the caller's assertion.
    if (o.framework)
        o.framework->AddObserver(o.observer);
    return o;
}

// The point is taken by value because ConvertPoint overwrites its arguments; the caller's map
// point stays usable after a view change. A failed conversion is recorded as a test failure but
// does not stop the test.
TPointFP ToDisplay(const CFramework& framework, TPointFP mapPoint)
{
    EXPECT_EQ(framework.ConvertPoint(mapPoint.x, mapPoint.y, KCoordTypeMap, KCoordTypeDisplay).Code(), 0u);
    return mapPoint;
}

// Uses the view as it is at the time of the call. The tests take a map point under a known pixel,
// change the view, and then ask ToDisplay where the same place has gone.
TPointFP ToMap(const CFramework& framework, TPointFP displayPoint)
{
    EXPECT_EQ(framework.ConvertPoint(displayPoint.x, displayPoint.y, KCoordTypeDisplay, KCoordTypeMap).Code(), 0u);
    return displayPoint;
}

// The map extent's box in display pixels.
TRectFP ExtentOnDisplay(const CFramework& framework)
{
    // The extent is converted as a geometry rather than by two corners, because under rotation or
    // perspective its smallest and largest display coordinates may lie at other corners.
    TGeometry extent(framework.Map()->MapExtent(), KCoordTypeMap);
    framework.Map()->ConvertGeometry(extent, KCoordTypeDisplay, framework.ViewPerspective());
    // Starts inside out, so the first point sets all four sides.
    TRectFP box(1e300, 1e300, -1e300, -1e300);
    for (const TGeometryPoint& p : extent.Contours()[0])
        box = TRectFP(std::min(box.minX, p.x), std::min(box.minY, p.y), std::max(box.maxX, p.x),
                      std::max(box.maxY, p.y));
    return box;
}

} // namespace

// The calls build on one another: each block starts from the size, scale or rotation the previous
// one left, so moving a block changes the expected values of those after it.
TEST(FrameworkView, SizeScaleAndRotation)
{
    TObserved o = ObservedFramework();
    ASSERT_TRUE(o.framework);
    CFramework& f = *o.framework;
    const auto bitmap = f.BitmapContext();
    // Setting the size the display already has is no view change: no event is sent and the same
    // bitmap context stays in use.
    EXPECT_EQ(f.Resize(256, 256).Code(), 0u);
    EXPECT_EQ(o.observer->events, "");
    EXPECT_EQ(f.BitmapContext(), bitmap);
    // A width below 1 is raised to 1 while the height is used as given, so -4 by 100 becomes a
    // display of 1 by 100 pixels and still succeeds.
    EXPECT_EQ(f.Resize(-4, 100).Code(), 0u);
    EXPECT_EQ(o.observer->events, "v");
    EXPECT_EQ(f.Map()->Width(), 1);
    EXPECT_EQ(f.BitmapContext()->Bounds(), TRect(0, 0, 1, 100));
    // Back to the starting size, so that the failed resize below has a known state to keep.
    ASSERT_EQ(f.Resize(256, 256).Code(), 0u);
    // A size no bitmap can have fails and keeps the view.
    EXPECT_NE(f.Resize(INT32_MAX, INT32_MAX).Code(), 0u);
    EXPECT_EQ(f.Map()->Width(), 256);
    EXPECT_EQ(f.BitmapContext()->Bounds(), TRect(0, 0, 256, 256));

    // A scale that is not positive keeps the scale but is still a view change; 0 zooms in to
    // the minimum; the limits hold at both ends.
    o.observer->events.clear();
    const double scale = f.Map()->ScaleDenominator();
    EXPECT_EQ(f.SetScaleDenominator(-5).Code(), 0u);
    EXPECT_EQ(f.Map()->ScaleDenominator(), scale);
    EXPECT_EQ(o.observer->events, "v");
    // Zero is below the minimum scale denominator of 100, so the result is 100 and not an error.
    ASSERT_EQ(f.SetScaleDenominator(0).Code(), 0u);
    EXPECT_NEAR(f.Map()->ScaleDenominator(), 100, 0.01);
    // A value inside the limits comes first, so that the next call meets the upper limit from an
    // ordinary scale: 5e9 is cut to 1e9.
    ASSERT_EQ(f.SetScaleDenominator(1e6).Code(), 0u);
    ASSERT_EQ(f.SetScaleDenominator(5e9).Code(), 0u);
    EXPECT_NEAR(f.Map()->ScaleDenominator(), 1e9, 1);
    // One step from the minimum to beyond the maximum (a zoom factor of 2e-8) stops at the
    // maximum, and back.
    ASSERT_EQ(f.SetScaleDenominator(100).Code(), 0u);
    EXPECT_NEAR(f.Map()->ScaleDenominator(), 100, 0.01);
    ASSERT_EQ(f.SetScaleDenominator(5e9).Code(), 0u);
    EXPECT_NEAR(f.Map()->ScaleDenominator(), 1e9, 1);
    ASSERT_EQ(f.SetScaleDenominator(1).Code(), 0u);
    EXPECT_NEAR(f.Map()->ScaleDenominator(), 100, 0.01);

    // Rotate adds to the present angle, so two turns of 90 make a half turn. It may be reported as
    // 180 or -180, hence the absolute value.
    ASSERT_EQ(f.Rotate(90).Code(), 0u);
    ASSERT_EQ(f.Rotate(90).Code(), 0u);
    EXPECT_NEAR(std::abs(f.Rotation()), 180, 1e-9);
    // SetRotation is absolute: the second call with the same angle must not turn the map further.
    ASSERT_EQ(f.SetRotation(90).Code(), 0u);
    ASSERT_EQ(f.SetRotation(90).Code(), 0u);
    EXPECT_NEAR(f.Rotation(), 90, 1e-9);
    // The transforms are compared exactly, without a tolerance, so a refused call must leave the
    // view untouched rather than set it back approximately.
    const TTransform before = f.Map()->Transform().Forward();
    EXPECT_EQ(f.SetRotation(KNaN).Code(), uint32_t(KErrorInvalidArgument));
    EXPECT_TRUE(f.Map()->Transform().Forward() == before);

    // A new resolution keeps the map's size in pixels; the scale follows the pixel size.
    EXPECT_DOUBLE_EQ(f.ResolutionDpi(), 144);
    // The map point under pixel (10, 20) is taken before the change. Finding it under the same
    // pixel afterwards shows that the ground covered by one pixel did not change.
    const TPointFP corner = ToMap(f, TPointFP(10, 20));
    const double scaleAt144 = f.Map()->ScaleDenominator();
    f.SetResolutionDpi(72);
    EXPECT_DOUBLE_EQ(f.ResolutionDpi(), 72);
    const TPointFP same = ToDisplay(f, corner);
    EXPECT_NEAR(same.x, 10, 1e-6);
    EXPECT_NEAR(same.y, 20, 1e-6);
    // A pixel at 72 dpi is twice as wide as one at 144 dpi. With the same ground behind each
    // pixel, the scale denominator is therefore half as large.
    EXPECT_NEAR(f.Map()->ScaleDenominator(), scaleAt144 / 2, 0.001);
}

// Follows one map point through three kinds of view movement and checks the pixel it lands on each
// time.
TEST(FrameworkView, PanMovesTheContentTheOtherWay)
{
    TObserved o = ObservedFramework();
    ASSERT_TRUE(o.framework);
    CFramework& f = *o.framework;
    // The map is turned first, so that a pan along the map's axes instead of the display's would
    // miss the expected pixels.
    ASSERT_EQ(f.SetRotation(30).Code(), 0u);
    const TPointFP p = ToMap(f, TPointFP(100, 100));
    // The view moves 10 pixels to the right, so the content moves to the left: from x = 100 to x =
    // 90.
    ASSERT_EQ(f.Pan(10, 0).Code(), 0u);
    TPointFP moved = ToDisplay(f, p);
    EXPECT_NEAR(moved.x, 90, 1e-6);
    EXPECT_NEAR(moved.y, 100, 1e-6);
    // The two-point form works like dragging: what was at the first point goes to the second. The
    // content moves by (-40, -40), so the point at (90, 100) ends at (50, 60).
    ASSERT_EQ(f.Pan(TPoint(90, 100), TPoint(50, 60)).Code(), 0u);
    moved = ToDisplay(f, p);
    EXPECT_NEAR(moved.x, 50, 1e-6);
    EXPECT_NEAR(moved.y, 60, 1e-6);
    // The centre of a display of 256 by 256 pixels is (128, 128), whatever the rotation.
    ASSERT_EQ(f.SetViewCenter(p.x, p.y, KCoordTypeMap).Code(), 0u);
    moved = ToDisplay(f, p);
    EXPECT_NEAR(moved.x, 128, 1e-6);
    EXPECT_NEAR(moved.y, 128, 1e-6);
}

TEST(FrameworkView, LabelUpVectorsAreUnitVectors)
{
    TObserved o = ObservedFramework();
    ASSERT_TRUE(o.framework);
    CFramework& f = *o.framework;
    struct TCase
    {
        TPoint2<double> given, stored;
    };
    // The vector (3, 4) has length 5 and becomes (0.6, 0.8). The zero vector has no direction to
    // keep and becomes (0, 1). The last case shows that shortening a vector keeps its sign.
    for (const TCase& c : {TCase{{3, 4}, {0.6, 0.8}}, TCase{{0, 0}, {0, 1}}, TCase{{0, -2}, {0, -1}}})
    {
        SCOPED_TRACE(testing::Message() << c.given.x << "," << c.given.y);
        f.SetLabelUpVector(c.given);
        EXPECT_NEAR(f.LabelUpVector().x, c.stored.x, 1e-12);
        EXPECT_NEAR(f.LabelUpVector().y, c.stored.y, 1e-12);
    }
    // The up vector is (0, -1) at this point, so an angle of 0 has to turn it round to the exact
    // value (0, 1).
    f.SetLabelUpAngle(0);
    EXPECT_EQ(f.LabelUpVector(), TPointFP(0, 1));
    // One event for each of the four setter calls, including the one given a zero vector.
    EXPECT_EQ(o.observer->events, "vvvv");
}

// No view limit area is passed at first, so the map's extent takes that role. The zoom and pan
// below then ask for views outside it, and the calls succeed with a corrected view.
TEST(FrameworkView, TheExtentAsViewLimitPullsTheViewBack)
{
    TObserved o = ObservedFramework();
    ASSERT_TRUE(o.framework);
    CFramework& f = *o.framework;
    const TViewState start = f.GetViewState();
    // The starting view already satisfies these limits, so setting them moves nothing and sends no
    // event.
    ASSERT_EQ(f.SetViewLimits(100, 1e9).Code(), 0u);
    EXPECT_EQ(f.GetViewState(), start);
    EXPECT_EQ(o.observer->events, "");

    // Zoomed out, the extent snaps back to fill the display in one direction.
    ASSERT_EQ(f.Zoom(0.1).Code(), 0u);
    // Both sides are measured and the larger one is compared, because the extent need not have the
    // display's proportions: one side fills the 256 pixels and the other may be shorter.
    TRectFP box = ExtentOnDisplay(f);
    EXPECT_NEAR(std::max(box.maxX - box.minX, box.maxY - box.minY), 256, 0.5);

    // Zoomed in and panned beyond the right edge, the view comes back only to that edge.
    ASSERT_EQ(f.Zoom(4).Code(), 0u);
    // After the zoom the larger side of the extent measures about 4 * 256 = 1024 pixels, so a pan
    // of 5000 pixels would leave it completely.
    ASSERT_EQ(f.Pan(5000, 0).Code(), 0u);
    box = ExtentOnDisplay(f);
    // The right edge of the extent lies on the right edge of the display, while the left edge is
    // still outside. The view was moved back by the least distance and was neither centred nor
    // zoomed out.
    EXPECT_NEAR(box.maxX, 256, 1);
    EXPECT_LT(box.minX, 0);

    // An area in degrees is taken in map units; one that cannot be converted keeps the old.
    TGeometry degrees(TRectFP(0, 0, 0.001, 0.001), KCoordTypeDegrees);
    // A maximum of 0 means no new maximum: the minimum becomes 200 and the 1e9 set earlier stays.
    ASSERT_EQ(f.SetViewLimits(200, 0, degrees).Code(), 0u);
    EXPECT_EQ(f.Map()->MinScaleDenominator(), 200);
    EXPECT_EQ(f.Map()->MaxScaleDenominator(), 1e9);
    TGeometry unknown(TRectFP(0, 0, 1, 1), TCoordType(9));
    // The error concerns the area alone. The scale limits of the same call are in force
    // afterwards, as the maximum of 400 shows.
    EXPECT_EQ(f.SetViewLimits(300, 400, unknown).Code(), uint32_t(KErrorInvalidArgument));
    EXPECT_EQ(f.Map()->MaxScaleDenominator(), 400);
}

// Each case has one argument that is not finite among usable ones, so every argument is checked by
// itself.
TEST(FrameworkView, ZoomingAtAPointThatIsNotFiniteChangesNothing)
{
    TObserved o = ObservedFramework();
    ASSERT_TRUE(o.framework);
    CFramework& f = *o.framework;
    const TTransform before = f.Map()->Transform().Forward();
    struct TCase
    {
        double degrees, factor, x, y;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The last case has a factor of 1 and a usable point, which leaves the angle as the one reason
    // to refuse.
    for (const TCase& c : {TCase{0, 2, KNaN, 10}, TCase{0, 2, 10, inf}, TCase{0, KNaN, 10, 10},
                           TCase{0, inf, 10, 10}, TCase{KNaN, 1, 10, 10}})
    {
        SCOPED_TRACE(testing::Message() << c.degrees << " " << c.factor << " " << c.x << " " << c.y);
        EXPECT_EQ(f.ZoomAndRotateAt(c.degrees, c.factor, c.x, c.y, KCoordTypeDisplay).Code(),
                  uint32_t(KErrorProjectionOverflow));
        // Compared exactly and after each case, so that one case cannot hide a change made by
        // another.
        EXPECT_TRUE(f.Map()->Transform().Forward() == before);
    }
    EXPECT_EQ(o.observer->events, "");

    // Zooming about a point keeps that point where it is.
    const TPointFP p = ToMap(f, TPointFP(40, 200));
    // The point is well away from the display centre, where a zoom about the centre would move it
    // by many pixels.
    ASSERT_EQ(f.ZoomAt(3, 40, 200, KCoordTypeDisplay).Code(), 0u);
    const TPointFP q = ToDisplay(f, p);
    EXPECT_NEAR(q.x, 40, 1e-6);
    EXPECT_NEAR(q.y, 200, 1e-6);
}

TEST(FrameworkView, ACentreThatCannotBeConvertedIsNotANumber)
{
    // Without a projection there are no degrees: the state says so rather than handing out
    // pixels, and a zoom, which checks the new centre, is undone with 13.
    TObserved o = ObservedFramework(false);
    ASSERT_TRUE(o.framework);
    CFramework& f = *o.framework;
    // Reading the state has no result code, so a missing centre can be recognised by its NaN
    // coordinates alone.
    const TViewState state = f.GetViewState();
    EXPECT_TRUE(std::isnan(state.viewCenterLongitude));
    EXPECT_TRUE(std::isnan(state.viewCenterLatitude));
    const TTransform before = f.Map()->Transform().Forward();
    EXPECT_EQ(f.Zoom(2).Code(), uint32_t(KErrorProjectionOverflow));
    EXPECT_TRUE(f.Map()->Transform().Forward() == before);
    // The state just read cannot be set again, because its centre is NaN. The call is refused
    // before anything in the view changes.
    EXPECT_EQ(f.SetViewState(state).Code(), uint32_t(KErrorInvalidArgument));
    EXPECT_TRUE(f.Map()->Transform().Forward() == before);
}

// Size, rotation, scale, perspective and centre are all moved away from their starting values,
// saved, changed again and then restored in one call.
TEST(FrameworkView, SettingAViewStateRestoresIt)
{
    TObserved o = ObservedFramework();
    ASSERT_TRUE(o.framework);
    CFramework& f = *o.framework;
    ASSERT_EQ(f.Resize(320, 200).Code(), 0u);
    ASSERT_EQ(f.SetRotation(-25).Code(), 0u);
    ASSERT_EQ(f.Zoom(3).Code(), 0u);
    // Perspective is set before the pan, so the saved centre is one reached in a tilted view.
    TPerspectiveParam param;
    param.declinationDegrees = 50;
    f.SetPerspective(param);
    ASSERT_EQ(f.Pan(7, -3).Code(), 0u);
    const TViewState saved = f.GetViewState();
    EXPECT_TRUE(saved.perspective);

    // Everything that was saved is changed here; a value that SetViewState forgot to restore would
    // differ from the saved one below.
    ASSERT_EQ(f.Resize(100, 100).Code(), 0u);
    f.SetPerspective(false);
    ASSERT_EQ(f.SetRotation(80).Code(), 0u);
    ASSERT_EQ(f.Zoom(0.5).Code(), 0u);
    o.observer->events.clear();
    ASSERT_EQ(f.SetViewState(saved).Code(), 0u);
    // Only the last event is checked, so the number of notifications a restore sends is left open.
    EXPECT_EQ(o.observer->events.back(), 'v');
    const TViewState restored = f.GetViewState();
    EXPECT_EQ(restored.widthInPixels, 320);
    EXPECT_EQ(restored.heightInPixels, 200);
    EXPECT_NEAR(restored.viewCenterLongitude, saved.viewCenterLongitude, 1e-9);
    EXPECT_NEAR(restored.viewCenterLatitude, saved.viewCenterLatitude, 1e-9);
    // The tolerance is relative, 1e-9 of the scale itself, since an absolute one would depend on
    // how large the denominator happens to be.
    EXPECT_NEAR(restored.scaleDenominator, saved.scaleDenominator, saved.scaleDenominator * 1e-9);
    EXPECT_NEAR(restored.rotationDegrees, saved.rotationDegrees, 1e-9);
    EXPECT_TRUE(restored.perspective);
    EXPECT_EQ(restored.perspectiveParam.declinationDegrees, 50);

    o.observer->events.clear();
    f.InvalidateAndNotifyAll();
    // The string fixes the order of the notifications as well as their number, starting with the
    // view.
    EXPECT_EQ(o.observer->events, "vmdsln");
    // Notifying the observers does not draw anything by itself.
    EXPECT_EQ(f.Drawn(), 0);
}

// The states come from XML text that can be read without error, so the refusal must come from
// SetViewState. It has to check the whole state before applying any of it.
TEST(FrameworkView, AStateNoViewCanHoldIsRefusedAndTheOldOneKept)
{
    TObserved o = ObservedFramework();
    ASSERT_TRUE(o.framework);
    CFramework& f = *o.framework;
    ASSERT_EQ(f.Zoom(3).Code(), 0u);
    const TViewState before = f.GetViewState();
    // The texts as an application would have them: each reads, none can be shown.
    const struct
    {
        const char* name;
        const char* camera;
        const char* centre;
    } cases[] = {
        {"camera at 1e308 degrees", "position_degrees='1e308,0' auto_position='false'", "1,2"},
        {"camera at NaN degrees", "position_degrees='nan,0' auto_position='false'", "1,2"},
        {"centre beyond the pole", "", "1,95"},
        {"centre at infinity", "", "inf,0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The size of 300 by 200 and the scale of 5000 are usable values. If they were applied
        // before the camera or centre was found unusable, the comparison with the old state would
        // show it.
        const std::string text = std::string("<GaldrimonViewState width_in_pixels='300' height_in_pixels='200' "
                                             "view_center_degrees='") +
                                 c.centre + "' scale_denominator='5000' perspective='true'><GaldrimonPerspectiveParam " +
                                 c.camera + "/></GaldrimonViewState>";
        TViewState state;
        // Reading succeeds even for NaN and infinity; the reader does not judge whether a view
        // could show the values.
        ASSERT_EQ(state.ReadFromXml(text.c_str()).Code(), 0u);
        o.observer->events.clear();
        EXPECT_EQ(f.SetViewState(state).Code(), uint32_t(KErrorInvalidArgument));
        EXPECT_EQ(o.observer->events, "");
        EXPECT_TRUE(f.GetViewState() == before);
    }
    // Set directly, a camera position that is no place on the earth is not applied.
    TPerspectiveParam far;
    // The value 1e308 is finite, so a test for NaN and infinity alone would let it through. It has
    // to be compared with the range of real longitudes.
    far.positionLongitude = 1e308;
    far.autoPosition = false;
    const TTransform flat = f.Map()->Transform().Forward();
    f.SetPerspective(far);
    EXPECT_TRUE(f.Map()->Transform().Forward() == flat);
    // The centre can still be expressed in degrees, so the view was not carried off to a place
    // without coordinates.
    EXPECT_TRUE(std::isfinite(f.GetViewState().viewCenterLongitude));
}

TEST(FrameworkView, ShowingAreasAndObjects)
{
    TObserved o = ObservedFramework();
    ASSERT_TRUE(o.framework);
    CFramework& f = *o.framework;
    const TViewState start = f.GetViewState();
    // Three ways of showing nothing: an empty geometry, a null array with a count of 3, and an
    // array whose one entry is null. Each succeeds without moving the view or sending an event.
    EXPECT_EQ(f.SetView(TGeometry(), 0, 0).Code(), 0u);
    EXPECT_EQ(f.SetView(nullptr, 3, 0, 0).Code(), 0u);
    const CMapObject* nothing[] = {nullptr};
    EXPECT_EQ(f.SetView(nothing, 1, 0, 0).Code(), 0u);
    EXPECT_EQ(o.observer->events, "");
    EXPECT_EQ(f.GetViewState(), start);

    // A rectangle of no width is still shown, centred.
    ASSERT_EQ(f.SetView(1000, 2000, 1000, 6000, KCoordTypeMap, 0, 0).Code(), 0u);
    // The rectangle runs from y = 2000 to y = 6000 at x = 1000, so its middle is (1000, 4000). One
    // pixel of tolerance is allowed.
    TPointFP middle = ToDisplay(f, TPointFP(1000, 4000));
    EXPECT_NEAR(middle.x, 128, 1);
    EXPECT_NEAR(middle.y, 128, 1);

    std::vector<std::unique_ptr<CMapObject>> objects;
    TObjectQuery query;
    query.layers = CString("land");
    f.Map()->Find(objects, query);
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(f.SetView(objects, 0, 0).Code(), 0u);
    // The land object's middle is (50000, 50000), and it has to appear at the middle of the
    // display.
    middle = ToDisplay(f, TPointFP(50000, 50000));
    EXPECT_NEAR(middle.x, 128, 1);
    EXPECT_NEAR(middle.y, 128, 1);
    ASSERT_EQ(f.ViewWholeMap().Code(), 0u);
    EXPECT_GE(f.Map()->ScaleDenominator(), 500);
}

// Compares two routes from map to display: ConvertPoint, and the matrix that GetMapTransform3D
// hands out.
TEST(FrameworkView, TheMapTransform3DMatchesTheConversions)
{
    TObserved o = ObservedFramework();
    ASSERT_TRUE(o.framework);
    CFramework& f = *o.framework;
    ASSERT_EQ(f.SetRotation(20).Code(), 0u);
    // The flat view has to come first, because perspective is not switched off again inside the
    // loop.
    for (const bool tilted : {false, true})
    {
        SCOPED_TRACE(tilted);
        if (tilted)
        {
            TPerspectiveParam param;
            param.declinationDegrees = 45;
            f.SetPerspective(param);
        }
        // Taken after the perspective is set, since the returned transform is a copy that does not
        // follow later view changes.
        const TTransform3D transform = f.GetMapTransform3D();
        for (const TPointFP display : {TPointFP(128, 128), TPointFP(30, 200), TPointFP(250, 100)})
        {
            const TPointFP map = ToMap(f, display);
            // The map is the plane z = 0. The transformed x and y are compared with pixels
            // directly, so the division that perspective needs must already be done by
            // TransformPoint.
            TPoint3D p{map.x, map.y, 0};
            transform.TransformPoint(p);
            EXPECT_NEAR(p.x, display.x, 1e-6);
            EXPECT_NEAR(p.y, display.y, 1e-6);
        }
    }
}

TEST(FrameworkPerspective, SettingsTakeEffectAsDocumented)
{
    TObserved o = ObservedFramework();
    ASSERT_TRUE(o.framework);
    CFramework& f = *o.framework;
    // Perspective is off at the start, so switching it off is no change; likewise the second of
    // the two calls below that switch it on sends no further event.
    f.SetPerspective(false);
    EXPECT_EQ(o.observer->events, "");
    f.SetPerspective(true);
    f.SetPerspective(true);
    EXPECT_EQ(o.observer->events, "v");
    EXPECT_TRUE(f.Perspective());
    f.SetPerspective(false);

    // An explicit azimuth is applied once as the rotation.
    TPerspectiveParam param;
    param.azimuthDegrees = 90;
    param.autoAzimuth = false;
    f.SetPerspective(param);
    EXPECT_NEAR(f.Rotation(), 90, 1e-9);
    // The setting is back to automatic, so a later rotation is not pulled back to 90 degrees.
    EXPECT_TRUE(f.PerspectiveParam().autoAzimuth);

    // An explicit position comes to the display centre once; a resize does not go back to it.
    param = TPerspectiveParam();
    param.positionLongitude = 0.01;
    param.positionLatitude = 0.005;
    param.autoPosition = false;
    f.SetPerspective(param);
    // These are in-out values: pixels of the display centre on the way in, degrees on the way out.
    double x = 128, y = 128;
    ASSERT_EQ(f.ConvertPoint(x, y, KCoordTypeDisplay, KCoordTypeDegrees).Code(), 0u);
    EXPECT_NEAR(x, 0.01, 1e-7);
    EXPECT_NEAR(y, 0.005, 1e-7);
    // The pan takes the centre away from the given position. If the resize applied that position
    // again, the distance checked below would be nearly 0.
    ASSERT_EQ(f.Pan(30, 0).Code(), 0u);
    ASSERT_EQ(f.Resize(300, 300).Code(), 0u);
    // The display is now 300 by 300 pixels, so its centre is (150, 150).
    x = y = 150;
    ASSERT_EQ(f.ConvertPoint(x, y, KCoordTypeDisplay, KCoordTypeDegrees).Code(), 0u);
    EXPECT_GT(std::hypot(x - 0.01, y - 0.005), 1e-3);
}

// Looks at the camera values themselves instead of converted points. Settings outside the usable
// range are limited when the view is built.
TEST(FrameworkPerspective, TheCameraClampsWhatItUses)
{
    TObserved o = ObservedFramework();
    ASSERT_TRUE(o.framework);
    CFramework& f = *o.framework;
    // Sets the three values, leaves the rest at their defaults and builds the camera for a
    // viewport of 200 by 100 pixels, which is independent of the framework's own size. Each call
    // replaces the framework's perspective settings.
    const auto camera = [&](double declination, double fieldOfView, double height) {
        TPerspectiveParam param;
        param.declinationDegrees = declination;
        param.fieldOfViewDegrees = fieldOfView;
        param.heightInMeters = height;
        f.SetPerspective(param);
        TPerspectiveView view;
        f.BuildPerspectiveView(view, 200, 100);
        return view;
    };
    // A declination of 120 is limited to 90, straight down. The eye then stands above the middle
    // of the viewport, at y = 100 / 2 = 50.
    const TPerspectiveView steep = camera(120, 22.5, 0);
    const TPerspectiveView down = camera(90, 22.5, 0);
    EXPECT_EQ(steep.declination, 90);
    EXPECT_EQ(steep.eyeZ, down.eyeZ);
    EXPECT_NEAR(steep.eyeY, 50, 1e-9);

    // A declination of 0 is reported as 0, but the eye's height is the one used for 1 degree.
    const TPerspectiveView flat = camera(0, 22.5, 0);
    const TPerspectiveView one = camera(1, 22.5, 0);
    EXPECT_EQ(flat.declination, 0);
    EXPECT_EQ(flat.eyeZ, one.eyeZ);
    EXPECT_EQ(flat.viewportMaxX, 200);
    EXPECT_EQ(flat.viewportMaxY, 100);

    // The eye's distance follows the field of view, which the camera uses within 1 .. 179.
    const TPerspectiveView wide = camera(30, 200, 0);
    const TPerspectiveView widest = camera(30, 179, 0);
    EXPECT_EQ(wide.fieldOfView, 179);
    EXPECT_EQ(wide.eyeZ, widest.eyeZ);
    // Guards against an eye distance that ignores the field of view, which would make the
    // comparison above pass for the wrong reason.
    EXPECT_NE(widest.eyeZ, camera(30, 22.5, 0).eyeZ);
    EXPECT_TRUE(std::isfinite(wide.eyeZ));

    const TPerspectiveView high = camera(30, 22.5, 100);
    // A height other than 0 replaces the distance derived from the field of view. It is turned
    // into pixels with the current scale.
    EXPECT_DOUBLE_EQ(high.eyeZ, 100 * f.Map()->Transform().PixelsPerUnit());

    // Settings that are not finite are taken as their defaults: the camera stays usable.
    TPerspectiveParam broken;
    broken.positionLongitude = KNaN;
    broken.autoPosition = false;
    broken.declinationDegrees = KNaN;
    broken.fieldOfViewDegrees = std::numeric_limits<double>::infinity();
    broken.heightInMeters = -std::numeric_limits<double>::infinity();
    broken.rotationDegrees = KNaN;
    // The NaN position is switched on by autoPosition = false, so it would reach the map transform
    // if it were not dropped.
    const TTransform before = f.Map()->Transform().Forward();
    f.SetPerspective(broken);
    EXPECT_TRUE(f.Map()->Transform().Forward() == before);
    TPerspectiveView usable;
    f.BuildPerspectiveView(usable, 200, 100);
    // The defaults are a declination of 30, a field of view of 22.5 and a rotation of 0.
    EXPECT_EQ(usable.declination, 30);
    EXPECT_EQ(usable.fieldOfView, 22.5);
    EXPECT_EQ(usable.rotation, 0);
    EXPECT_TRUE(std::isfinite(usable.eyeZ));
    // The infinite height counts as 0, so the eye distance follows from the field of view again.
    // This call also replaces the broken settings, so the state and the copy below are taken with
    // usable ones.
    EXPECT_EQ(usable.eyeZ, camera(30, 22.5, 0).eyeZ);
    const TViewState state = f.GetViewState();
    EXPECT_TRUE(std::isfinite(state.viewCenterLongitude));

    // A copy looks through the same camera settings.
    TResult code;
    std::unique_ptr<CFramework> copy = f.Copy(code, true);
    ASSERT_TRUE(copy) << code.Code();
    EXPECT_TRUE(copy->Perspective());
    // Comparing the XML texts covers all the settings that are written out, without naming each
    // one.
    EXPECT_EQ(copy->PerspectiveParam().ToXml(), f.PerspectiveParam().ToXml());
    TPerspectiveView copied;
    copy->BuildPerspectiveView(copied, 200, 100);
    EXPECT_EQ(copied.declination, 30);
    EXPECT_EQ(copied.rotation, high.rotation);
}

// Repeats the round trips on real map data with a projection, and skips when the sample map is not
// there.
TEST(FrameworkViewMonaco, StatesAndConversionsHoldOnARealMap)
{
    const TFrameworkParam param = MonacoParam();
    if (param.MapFileName.Length() == 0)
        GTEST_SKIP() << "the shared sample data is absent";
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_TRUE(framework) << code.Code();
    CFramework& f = *framework;
    ASSERT_EQ(f.Resize(640, 480).Code(), 0u);
    ASSERT_EQ(f.SetScaleDenominator(8000).Code(), 0u);

    struct TCase
    {
        double rotation;
        bool tilted;
    };
    // The tilted case stands last because perspective, once set, stays on for the cases that
    // follow.
    for (const TCase c : {TCase{0, false}, TCase{37, false}, TCase{-120, true}})
    {
        SCOPED_TRACE(testing::Message() << c.rotation << " " << c.tilted);
        ASSERT_EQ(f.SetRotation(c.rotation).Code(), 0u);
        if (c.tilted)
        {
            TPerspectiveParam tilt;
            tilt.declinationDegrees = 40;
            f.SetPerspective(tilt);
        }
        // Set after rotation and tilt, so each case looks at the same place whatever the previous
        // case left behind.
        ASSERT_EQ(f.SetViewCenter(7.4236, 43.7386, KCoordTypeDegrees).Code(), 0u);

        const TViewState state = f.GetViewState();
        // The state is applied to the view it was read from, so any difference is the loss of one
        // round trip; repeated saving and restoring would add it up.
        ASSERT_EQ(f.SetViewState(state).Code(), 0u);
        const TViewState again = f.GetViewState();
        EXPECT_NEAR(again.viewCenterLongitude, state.viewCenterLongitude, 1e-9);
        EXPECT_NEAR(again.viewCenterLatitude, state.viewCenterLatitude, 1e-9);
        EXPECT_NEAR(again.scaleDenominator, state.scaleDenominator, 1e-9 * state.scaleDenominator);
        EXPECT_NEAR(again.rotationDegrees, state.rotationDegrees, 1e-9);
        EXPECT_EQ(again.perspective, c.tilted);

        // Degrees to the display and back, over points on the display.
        for (const TPointFP display : {TPointFP(320, 240), TPointFP(10, 470), TPointFP(630, 300)})
        {
            // The names tell what the variables hold after the conversion; until then they are
            // display pixels.
            double lon = display.x, lat = display.y;
            ASSERT_EQ(f.ConvertPoint(lon, lat, KCoordTypeDisplay, KCoordTypeDegrees).Code(), 0u);
            double x = lon, y = lat;
            ASSERT_EQ(f.ConvertPoint(x, y, KCoordTypeDegrees, KCoordTypeDisplay).Code(), 0u);
            ASSERT_EQ(f.ConvertPoint(x, y, KCoordTypeDisplay, KCoordTypeDegrees).Code(), 0u);
            // Compared in degrees: 1e-7 degrees of latitude is about one centimetre on the ground.
            EXPECT_NEAR(x, lon, 1e-7);
            EXPECT_NEAR(y, lat, 1e-7);
        }
    }
}

// Checks the framework's heights against a second, independent calculation from the raw tile.
TEST(FrameworkViewMonaco, HeightsFollowTheTerrainTile)
{
    const std::string tile = std::string(GALDRIMON_SHARED_DATA) + "/hgt/N43E007.hgt";
    FILE* file = std::fopen(tile.c_str(), "rb");
    if (!file)
        GTEST_SKIP() << "the shared terrain tile is absent";
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    // The format has no header, so the side follows from the size at two bytes a sample: 2,884,802
    // bytes give 1201 by 1201 samples. The assertion below refuses a file that is not square.
    const size_t side = size_t(std::lround(std::sqrt(bytes.size() / 2.0)));
    ASSERT_EQ(side * side * 2, bytes.size());
    const auto sample = [&](size_t row, size_t column) {
        // Samples are stored row by row with the high byte first. The cast to a signed type
        // matters for heights below zero: the bytes FF FE give -2 and not 65534.
        const size_t i = 2 * (row * side + column);
        return double(int16_t(uint16_t(bytes[i] << 8 | bytes[i + 1])));
    };
    // The tile's heights between its four nearest samples; rows run from north to south.
    const auto bilinear = [&](double lon, double lat) {
        // The tile covers longitude 7 to 8 and latitude 43 to 44. With 1201 samples a side,
        // longitude 7.5 is column 600 and latitude 43.75 is row 300.
        const double column = (lon - 7) * double(side - 1), row = (44 - lat) * double(side - 1);
        const size_t c = size_t(column), r = size_t(row);
        // The fractions are the weights of the right and lower neighbours. Samples r + 1 and c + 1
        // are read as well, so a point must lie inside the tile and not on its east or south edge.
        const double u = column - double(c), v = row - double(r);
        return (1 - u) * (1 - v) * sample(r, c) + u * (1 - v) * sample(r, c + 1) + (1 - u) * v * sample(r + 1, c) +
               u * v * sample(r + 1, c + 1);
    };

    const TFrameworkParam param = MonacoParam("-route=no -terrain=height-metres '" + tile + "'");
    if (param.MapFileName.Length() == 0)
        GTEST_SKIP() << "the shared sample data is absent";
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_TRUE(framework) << code.Code();

    // A grid of 10 by 10 points from (7.412, 43.727) to (7.4345, 43.7468), stored as longitude and
    // latitude in turn.
    std::vector<double> xy;
    for (int i = 0; i < 10; i++)
        for (int k = 0; k < 10; k++)
        {
            xy.push_back(7.412 + 0.0025 * i);
            xy.push_back(43.727 + 0.0022 * k);
        }
    // The y pointer starts one double after the x pointer, and both advance by two doubles, so the
    // interleaved array is read in place.
    const TWritableCoordSet points{xy.data(), xy.data() + 1, 2 * sizeof(double), 100};
    const std::vector<int32_t> heights = framework->GetHeights(code, points, KCoordTypeDegrees);
    ASSERT_EQ(code.Code(), 0u);
    ASSERT_EQ(heights.size(), 100u);
    std::vector<double> differences;
    // The value -32768 marks a point without a height. Counting it would add a difference of tens
    // of thousands of metres.
    for (size_t i = 0; i < 100; i++)
        if (heights[i] != -32768)
            differences.push_back(std::abs(heights[i] - bilinear(xy[2 * i], xy[2 * i + 1])));
    ASSERT_GE(differences.size(), 50u);
    // The median of the differences is used, so that a few points where the two calculations
    // disagree strongly do not decide the result. The assertion above makes sure that at least
    // half of the points take part.
    std::nth_element(differences.begin(), differences.begin() + differences.size() / 2, differences.end());
    EXPECT_LE(differences[differences.size() / 2], 10);
}
