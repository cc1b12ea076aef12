// The framework's accessors and settings: what each setter keeps and returns, whether it
// clears the drawn flag, which notification it sends and what reaches the navigator.
#include "FrameworkTestSupport.h"

#include "base/CaseConversion.h"
#include "draw/Map.h"
#include "framework/navigator/Navigator.h"
#include "graphics/ColorGraphicsContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// Owns a small framework with one recording observer attached. Tests that loop over cases make a
// new one for each case, so a setting changed by one case cannot carry over into the next.
struct TAccessorFixture
{
    TAccessorFixture()
    {
        TResult code;
        framework = SmallFramework(code);
        // The fatal ASSERT macros contain a return that a constructor may not have, so a failed
        // load is recorded as a non-fatal failure and construction goes on.
        EXPECT_EQ(code.Code(), 0u);
        framework->AddObserver(observer);
    }
    // Draws so that the drawn flag is set, and forgets the notifications so far.
    void Drawn()
    {
        TResult code;
        // A failing ASSERT leaves only this helper, not the test that called it; the test is still
        // marked as failed.
        ASSERT_TRUE(framework->DrawMap(code));
        ASSERT_EQ(framework->Drawn(), 1);
        // Cleared after the draw, so that whatever was recorded up to and during it is not counted
        // as an effect of the setter tested next.
        observer->events.clear();
    }
    std::unique_ptr<CFramework> framework;
    // This initializer runs before the constructor's body, so the observer exists when it is added
    // to the framework. The fixture keeps its own reference to read the events afterwards.
    std::shared_ptr<CRecordingObserver> observer = std::make_shared<CRecordingObserver>();
};

} // namespace

// Each boolean setter returns the value it replaces; the drawn flag and the notification
// follow only a change, and only where the setting changes the picture.
TEST(FrameworkAccessors, BooleanSettersReturnThePreviousValueAndClearTheDrawnFlagOnlyWhenThePictureChanges)
{
    struct TCase
    {
        const char* name;
        std::function<bool(CFramework&, bool)> set;
        std::function<bool(const CFramework&)> get;
        // The value a new small framework holds. It is asserted before the first set, because both
        // the "same value" and the "new value" steps are derived from it.
        bool initial;
        bool redraws;
        // The exact record expected after one change: "l" is a layer change, an empty text means
        // that nobody was told. It is separate from `redraws`: option 2 clears the drawn flag but
        // sends nothing.
        const char* events;
    };
    const TCase cases[] = {
        {"option 2: background inside the extent", [](CFramework& f, bool on) { return f.SetDrawOption2(on); },
         [](const CFramework& f) { return f.DrawParam()->options[KDrawOptionBackgroundInExtent] != 0; }, false, true,
         ""},
        {"option 5: extrusion", [](CFramework& f, bool on) { return f.SetDrawOption5(on); },
         [](const CFramework& f) { return f.DrawOption5(); }, true, true, "l"},
        {"option 6: the framework's own", [](CFramework& f, bool on) { return f.SetDrawOption6(on); },
         [](const CFramework& f) { return f.DrawOption6(); }, false, false, ""},
        {"no clip", [](CFramework& f, bool on) { return f.SetNoClip(on); },
         [](const CFramework& f) { return f.NoClip(); }, true, false, ""},
        {"navigation", [](CFramework& f, bool on) { return f.EnableNavigation(on); },
         [](const CFramework& f) { return f.NavigationEnabled(); }, true, false, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TAccessorFixture f;
        CFramework& framework = *f.framework;
        ASSERT_EQ(c.get(framework), c.initial);

        // The same value: returned, nothing else happens.
        f.Drawn();
        EXPECT_EQ(c.set(framework, c.initial), c.initial);
        EXPECT_EQ(framework.Drawn(), 1);
        EXPECT_EQ(f.observer->events, "");

        // A new value: kept, the old one returned, redrawn and told as the setting says.
        EXPECT_EQ(c.set(framework, !c.initial), c.initial);
        EXPECT_EQ(c.get(framework), !c.initial);
        // No second draw is needed before the change, as the checks above have shown the flag
        // still at 1 and the record empty. Extrusion thus goes from true to false with the flag
        // falling to 0 and "l" recorded, while "no clip" also goes from true to false but leaves
        // the flag at 1.
        EXPECT_EQ(framework.Drawn(), c.redraws ? 0 : 1);
        EXPECT_EQ(f.observer->events, c.events);
    }
}

TEST(FrameworkAccessors, HiddenLayersReplaceTheSetAndSendALayerChange)
{
    TAccessorFixture f;
    CFramework& framework = *f.framework;
    // Hidden through the single-layer setter, and before the draw so that its own effects are not
    // counted. It shows below that the new set replaces the old one: water is not in it and
    // becomes visible again.
    framework.SetLayerShown(CString("water"), false);
    f.Drawn();
    framework.SetHiddenLayers({CString("land"), CString("road/minor")});
    EXPECT_EQ(framework.Drawn(), 0);
    // One notification for the whole call, although it hides two layers and shows a third.
    EXPECT_EQ(f.observer->events, "l");
    EXPECT_FALSE(framework.LayerShown(CString("land")));
    EXPECT_FALSE(framework.LayerShown(CString("road/minor")));
    EXPECT_TRUE(framework.LayerShown(CString("water")));
    framework.SetHiddenLayers({});
    EXPECT_TRUE(framework.LayerShown(CString("land")));
}

// Every navigator setting reaches a navigator made before it and one made after it.
TEST(FrameworkAccessors, NavigatorSettingsArePushedToTheNavigator)
{
    std::unique_ptr<CFramework> framework = MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    struct TCase
    {
        const char* name;
        std::function<void(CFramework&)> set;
        // One predicate serves three checks: the framework's own copy, the navigator that existed
        // before the setter ran, and the navigator made afterwards.
        std::function<bool(const TNavigatorParam&)> holds;
    };
    const TCase cases[] = {
        {"minimum fix distance", [](CFramework& f) { f.SetMinimumFixDistance(17); },
         [](const TNavigatorParam& p) { return p.MinimumFixDistance == 17; }},
        {"route distance tolerance", [](CFramework& f) { f.SetRouteDistanceTolerance(44); },
         [](const TNavigatorParam& p) { return p.RouteDistanceTolerance == 44; }},
        {"route time tolerance", [](CFramework& f) { f.SetRouteTimeTolerance(9); },
         [](const TNavigatorParam& p) { return p.RouteTimeTolerance == 9; }},
        {"automatic rerouting", [](CFramework& f) { f.SetAutoReRoute(false); },
         [](const TNavigatorParam& p) { return !p.AutoReRoute; }},
        {"navigation", [](CFramework& f) { (void)f.EnableNavigation(false); },
         [](const TNavigatorParam& p) { return !p.NavigationEnabled; }},
        {"the whole set",
         [](CFramework& f) {
             // NavigationEnabled is left at its default, which the predicate below expects to be
             // on.
             TNavigatorParam param;
             param.MinimumFixDistance = 3;
             param.RouteDistanceTolerance = 30;
             param.RouteTimeTolerance = 60;
             param.AutoReRoute = false;
             f.SetNavigatorParam(param);
         },
         [](const TNavigatorParam& p) {
             return p.MinimumFixDistance == 3 && p.RouteDistanceTolerance == 30 && p.RouteTimeTolerance == 60 &&
                    !p.AutoReRoute && p.NavigationEnabled;
         }},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Puts the defaults back, since all cases share one framework. Otherwise the values of
        // earlier cases, such as navigation turned off, would still be in force.
        framework->SetNavigatorParam(TNavigatorParam());
        // Made before the setter runs, so that the setter has a live navigator to reach. The
        // reference is used only until the router type is set below; after that the navigator is
        // fetched again.
        CNavigator& navigator = framework->EnsureNavigator();
        c.set(*framework);
        EXPECT_TRUE(c.holds(framework->NavigatorParam()));
        EXPECT_TRUE(c.holds(navigator.Parameters()));
        // A navigator made later starts with the framework's settings.
        framework->SetRouterType(0);
        EXPECT_TRUE(c.holds(framework->EnsureNavigator().Parameters()));
    }
}

TEST(FrameworkAccessors, TurningNavigationOffSetsTheStateToNoneUntold)
{
    std::unique_ptr<CFramework> framework = MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    auto observer = std::make_shared<CRecordingObserver>();
    framework->AddObserver(observer);
    ASSERT_EQ(framework->StartNavigation(7.4165, 43.7290, KCoordTypeDegrees, 7.4250, 43.7380, KCoordTypeDegrees)
                  .Code(),
              0u);
    // A fix at the route's start point. The state must differ from the default one before
    // navigation is turned off, or the later comparison with an empty state would prove nothing.
    ASSERT_EQ(framework->Navigate(PositionFix({7.4165, 43.7290}, 1, 20)).Code(), 0u);
    ASSERT_NE(framework->NavigationState(), TNavigationState{});
    EXPECT_TRUE(framework->Navigating());
    EXPECT_GT(framework->RemainingRouteDistance(), 0);
    EXPECT_LE(framework->RemainingRouteDistance(), framework->CurrentRoute()->Distance());
    // Starting and the first fix may have been recorded; only what the switch itself sends is of
    // interest.
    observer->events.clear();

    EXPECT_TRUE(framework->EnableNavigation(false));
    EXPECT_EQ(framework->NavigationState(), TNavigationState{});
    EXPECT_EQ(observer->events, "");
    EXPECT_FALSE(framework->Navigating());
    EXPECT_FALSE(framework->EnableNavigation(true));
    // Navigating again without another StartNavigation: turning navigation off pauses it and does
    // not discard the route.
    EXPECT_TRUE(framework->Navigating());

    // Without a navigator: nothing remains and nothing is navigated.
    framework->SetRouterType(0);
    EXPECT_FALSE(framework->Navigating());
    EXPECT_EQ(framework->RemainingRouteDistance(), 0);
    EXPECT_TRUE(framework->NearbyObjects().empty());
}

TEST(FrameworkAccessors, EdgeCasesOfTheSmallSetters)
{
    TAccessorFixture f;
    CFramework& framework = *f.framework;
    // The count is one past the last valid index, for which the handle is 0.
    EXPECT_EQ(framework.MapHandle(framework.MapCount()), 0);

    // The follow offset is taken only inside -0.5 .. 0.5 on both axes.
    framework.SetFollowOffset(0.5, -0.5);
    EXPECT_EQ(framework.FollowOffset(), TPointFP(0.5, -0.5));
    // One axis out of range rejects the whole call: y stays at -0.5 although the 0 given for it is
    // valid. The call before shows that the limits themselves are accepted.
    framework.SetFollowOffset(0.6, 0);
    EXPECT_EQ(framework.FollowOffset(), TPointFP(0.5, -0.5));

    // Tracking started twice without points leaves one empty segment.
    framework.StartTracking();
    framework.StartTracking();
    ASSERT_EQ(framework.Track().size(), 1u);
    EXPECT_TRUE(framework.Track().front().empty());
    EXPECT_FALSE(framework.TrackIsDisplayed());

    // Profiles and style-sheet entries out of range are none or empty.
    ASSERT_NE(framework.RouteProfile(0), nullptr);
    EXPECT_EQ(framework.RouteProfile(framework.RouteProfiles().size()), nullptr);
    EXPECT_EQ(framework.StoredRouteProfile(framework.StoredRouteProfileCount()), nullptr);
    EXPECT_EQ(framework.StyleSheetText(0), KPlainStyleSheet);
    EXPECT_TRUE(framework.StyleSheetText(1).empty());
    EXPECT_TRUE(framework.StyleSheetData(1).Text().empty());
    EXPECT_EQ(framework.LastPathSearchResult(), 0);

    // Lengths between pixels and projected metres go through the view's pixels per metre.
    const double metres = framework.PixelsToMeters(100);
    EXPECT_NEAR(framework.MetersToPixels(metres), 100, 1e-9);
    // The length is the pixel count divided by the pixels per metre: at 0.5 pixels per metre, 100
    // pixels would be 200 metres.
    EXPECT_NEAR(metres, 100 / framework.Map()->Transform().PixelsPerUnit(), 1e-9);
    EXPECT_EQ(framework.ScaleDenominator(), framework.Map()->ScaleDenominator());
}

TEST(FrameworkAccessors, ConvertGeometryStopsAtTheFirstFailingContourAndLeavesTheType)
{
    TAccessorFixture f;
    CFramework& framework = *f.framework;
    TGeometry geometry;
    geometry.SetCoordType(KCoordTypeDegrees);
    // Three contours of one point each. The middle one has latitude 95, beyond the pole, so its
    // conversion fails after the first contour has been converted and before the third is reached.
    geometry.Contours() = {{{7.42, 43.73, 0}}, {{7.42, 95.0, 0}}, {{7.43, 43.74, 0}}};
    const TGeometry original = geometry;
    EXPECT_NE(framework.ConvertGeometry(geometry, KCoordTypeMap).Code(), 0u);
    // After a failure the geometry is mixed: the type still says degrees, but the first contour
    // already holds map coordinates. A caller that needs the old values has to copy them
    // beforehand, as done here.
    EXPECT_EQ(geometry.CoordType(), KCoordTypeDegrees);
    EXPECT_NE(geometry.Contours()[0], original.Contours()[0]);
    EXPECT_EQ(geometry.Contours()[2], original.Contours()[2]);

    // The same type changes nothing.
    TGeometry same = original;
    EXPECT_EQ(framework.ConvertGeometry(same, KCoordTypeDegrees).Code(), 0u);
    EXPECT_EQ(same.Contours(), original.Contours());
}

TEST(FrameworkAccessors, ValuesOfTheMainMap)
{
    std::unique_ptr<CFramework> framework = MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    const CMapDataBase& main = framework->MapDataSet()->MainMapDataBase();
    EXPECT_EQ(framework->Copyright(), main.Copyright());
    EXPECT_EQ(framework->DataSetName(), main.DataSetName());
    // Checked first, because the comparison that follows would also hold for two empty texts.
    EXPECT_FALSE(framework->Proj4Param().IsEmpty());
    EXPECT_EQ(framework->Proj4Param().ToUtf8(), framework->MapDataSet()->Proj4Param());
    EXPECT_FALSE(framework->MainMapHasRouteGradients());

    // Title case with the engine's word list; the letter case of the text changes in place.
    CString text("la condamine");
    framework->SetCase(text, KLetterCaseTitle);
    EXPECT_EQ(text.ToUtf8()[0], 'L');

    TResult code;
    std::unique_ptr<CFramework> small = SmallFramework(code);
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->Proj4Param().Length() > 0);
    EXPECT_FALSE(small->MainMapHasRouteGradients());
}

TEST(FrameworkAccessors, DeleteAllObjectsEmptiesAWritableMapOnly)
{
    TAccessorFixture f;
    CFramework& framework = *f.framework;
    CFrameworkMapDataSet& dataSet = *framework.MapDataSet();
    uint64_t id = 0;
    ASSERT_EQ(framework.InsertPointObject(0, CString("pushpin"), 1000, 1000, KCoordTypeMap, CString(), 0, id, false)
                  .Code(),
              0u);
    // The id is passed by reference, so it is set back to 0 to let the second insertion start like
    // the first.
    id = 0;
    ASSERT_EQ(framework.InsertPointObject(0, CString("pushpin"), 2000, 1000, KCoordTypeMap, CString(), 0, id, false)
                  .Code(),
              0u);
    // A value that no correct result here gives, so the 2 expected below must have been written by
    // the call.
    uint64_t deleted = 99;
    EXPECT_EQ(dataSet.DeleteAllObjects(0, deleted).Code(), 0u);
    EXPECT_EQ(deleted, 2u);
    EXPECT_TRUE(framework.MapIsEmpty(0));
    // No map goes by this number. The call fails and also sets the count, still 2 from the
    // deletion before, to 0, so a caller never reads an old count after an error.
    EXPECT_EQ(dataSet.DeleteAllObjects(0x7777, deleted).Code(), uint32_t(KErrorInvalidArgument));
    EXPECT_EQ(deleted, 0u);
}
