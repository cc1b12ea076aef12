/*
 * Checks what the framework draws, when it reuses the picture it has, and which events its
 * observer receives. The map and label drawings share one bitmap, and Drawn tells which of them
 * filled it last, so one drawing can make another's picture stale. Most tests use a small
 * framework with a recording observer: they draw once to bring the picture up to date, clear the
 * recorded events, change a setting, and then look at the events and at whether the next drawing
 * is a new one. The tests with a label sink also check that the drawing settings are put back,
 * even after an exception.
 */
#include "FrameworkTestSupport.h"

#include "draw/Legend.h"
#include "draw/LegendNotice.h"
#include "draw/Map.h"
#include "graphics/ColorGraphicsContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// A small framework with an observer attached. The observer's initializer runs before the
// constructor's body, so it exists when it is added, and since it is added after creation, nothing
// from the creation is recorded.
struct TDrawFixture
{
    TDrawFixture()
    {
        TResult code;
        framework = SmallFramework(code);
        EXPECT_EQ(code.Code(), 0u);
        framework->AddObserver(observer);
    }
    // Draws the map and tells whether it was drawn anew.
    bool Redrawn()
    {
        // Asking has an effect: the call brings the picture up to date, so a second call with no
        // change between gives false. The tests also use it just to reach that state.
        TResult code;
        bool redrawn = false;
        EXPECT_TRUE(framework->DrawMap(code, &redrawn));
        EXPECT_EQ(code.Code(), 0u);
        return redrawn;
    }
    std::unique_ptr<CFramework> framework;
    // Shared, so the test can read and clear the events while the framework notifies the same
    // object.
    std::shared_ptr<CRecordingObserver> observer = std::make_shared<CRecordingObserver>();
};

class CCountingSink : public MLabelSink
{
public:
    void HandleLabel(const CBitmap&, const TRect&, const TPoint&) override { count++; }
    int count = 0;
};

// Fails in the middle of a label drawing, to show what the framework leaves behind when an
// exception passes through it.
class CThrowingSink : public MLabelSink
{
public:
    void HandleLabel(const CBitmap&, const TRect&, const TPoint&) override { throw std::runtime_error("sink"); }
};

} // namespace

TEST(FrameworkDraw, EachCachingDrawingDrawsOnceAndTheOthersDrawAgain)
{
    TDrawFixture f;
    TResult code;
    bool redrawn = false;
    // The pointer is kept to show that later drawings, those of the labels included, return the
    // same bitmap and not one of their own.
    CBitmap* first = f.framework->DrawMap(code, &redrawn);
    ASSERT_TRUE(first);
    EXPECT_TRUE(redrawn);
    EXPECT_EQ(f.framework->Drawn(), 1);
    EXPECT_EQ(f.framework->DrawMap(code, &redrawn), first);
    EXPECT_FALSE(redrawn);

    // The labels overwrite the map's picture in the shared bitmap. That is why they report a new
    // drawing, and why the map has to be drawn again a few lines below.
    EXPECT_EQ(f.framework->DrawLabelBitmap(code, &redrawn), first);
    EXPECT_TRUE(redrawn);
    EXPECT_EQ(f.framework->Drawn(), 3);
    f.framework->DrawLabelBitmap(code, &redrawn);
    EXPECT_FALSE(redrawn);
    EXPECT_TRUE(f.Redrawn());

    f.framework->DrawWritableMapLabelBitmap(code, &redrawn);
    EXPECT_TRUE(redrawn);
    // Drawn names the kind of picture held: 1 after DrawMap, 3 after DrawLabelBitmap and 2 here.
    EXPECT_EQ(f.framework->Drawn(), 2);
    EXPECT_TRUE(f.Redrawn());

    // The labels drawn alone replace the picture: the map must be drawn again.
    EXPECT_EQ(f.framework->DrawLabels(nullptr, 0).Code(), 0u);
    EXPECT_TRUE(f.Redrawn());
    EXPECT_FALSE(f.Redrawn());
    // None of these drawings changed a setting, so the observer must have heard nothing at all.
    EXPECT_EQ(f.observer->events, "");
}

TEST(FrameworkDraw, PerspectiveDrawsThroughTheTiltedView)
{
    TResult code;
    std::shared_ptr<CFrameworkEngine> engine = CreateFrameworkEngine(code, {}, 0, 0, 0);
    ASSERT_TRUE(engine);
    TFrameworkParam param;
    param.Engine = engine;
    param.MapDataSet = CreateFrameworkMapDataSet(code, engine, SmallMemoryMap());
    // The test makes its own framework because it needs a style for the layer "spot", in a colour
    // it can look for in the pixels.
    param.StyleSheetText = "<GaldrimonStyleSheet><layer name='spot'><shape fill='red'/></layer></GaldrimonStyleSheet>";
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_TRUE(framework) << code.Code();
    CFramework& fw = *framework;
    // Returns a copy, because the next drawing reuses the framework's bitmap and would change the
    // picture being compared.
    const auto picture = [&] {
        const CBitmap* bitmap = fw.DrawMap(code);
        EXPECT_EQ(code.Code(), 0u);
        return bitmap ? *bitmap : CBitmap();
    };
    // Sizes are compared first so that no row is read beyond the smaller bitmap. Only the visible
    // pixels of each row count, at four bytes each.
    const auto same = [](const CBitmap& a, const CBitmap& b) {
        if (a.Width() != b.Width() || a.Height() != b.Height())
            return false;
        for (int32_t y = 0; y < a.Height(); y++)
            if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width()) * 4) != 0)
                return false;
        return true;
    };

    // A small square placed, with perspective on, around a display point is drawn there.
    fw.SetPerspective(true);
    const double x = 60, y = 40;
    TGeometry square;
    square.Contours().clear();
    // Eight pixels a side, from (56, 36) to (64, 44), so the pixel looked at lies well inside and
    // not on an edge.
    square.Contours().push_back({{x - 4, y - 4}, {x + 4, y - 4}, {x + 4, y + 4}, {x - 4, y + 4}});
    square.SetClosed(true);
    square.SetCoordType(KCoordTypeDisplay);
    uint64_t id = 0;
    ASSERT_EQ(fw.InsertMapObject(0, CString("spot"), square, CString(), 0, id, false).Code(), 0u);
    const CBitmap tilted = picture();
    // Makes sure the column looked at exists before its pixel is read.
    ASSERT_GT(tilted.Width(), int32_t(x));
    EXPECT_EQ(tilted.PixelColor(uint32_t(x), uint32_t(y)), TColor::FromRgba(255, 0, 0));
    // The picture lands in the framework's own bitmap; the flat view draws the square elsewhere.
    EXPECT_TRUE(same(*fw.BitmapContext()->Bitmap(), tilted));
    // The square keeps its place on the map, so the flat view shows it at another display position
    // and the pixel is no longer red.
    fw.SetPerspective(false);
    const CBitmap flat = picture();
    EXPECT_FALSE(same(flat, tilted));
    EXPECT_NE(flat.PixelColor(uint32_t(x), uint32_t(y)), TColor::FromRgba(255, 0, 0));
}

TEST(FrameworkDraw, LabelDrawingsPutTheSettingsBack)
{
    TDrawFixture f;
    CMapDrawParam& param = *f.framework->DrawParam();
    // Settings that differ from the usual ones, so that putting back defaults instead of the
    // caller's values would be noticed.
    param.HideMap(0x12345);
    param.options[KDrawOptionBackground] = 0;
    // These are copies, not references; otherwise the comparisons below would compare the settings
    // with themselves.
    const auto options = param.options;
    const auto hidden = param.HiddenObjectIds();
    TResult code;
    ASSERT_TRUE(f.framework->DrawWritableMapLabelBitmap(code));
    EXPECT_EQ(param.options, options);
    EXPECT_EQ(param.HiddenObjectIds(), hidden);
    ASSERT_TRUE(f.framework->DrawLabelBitmap(code));
    EXPECT_EQ(param.options, options);
    EXPECT_EQ(f.framework->Map()->BitmapContext().labelSink, nullptr);
}

TEST(FrameworkDraw, SettingsSurviveADrawingLeftByAnException)
{
    const TFrameworkParam param = MonacoParam();
    if (param.MapFileName.Length() == 0)
        GTEST_SKIP() << "the shared sample data is absent";
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_TRUE(framework) << code.Code();
    // The copyright notice goes to the sink, which throws.
    framework->SetCopyright(CString("x"));
    const auto options = framework->DrawParam()->options;

    CThrowingSink sink;
    // The exception doesn't reach the caller: DrawLabels turns it into the general error code.
    EXPECT_EQ(framework->DrawLabels(&sink, 0).Code(), uint32_t(KErrorGeneral));
    EXPECT_EQ(framework->Map()->BitmapContext().labelSink, nullptr);
    EXPECT_EQ(framework->DrawParam()->options, options);
    // No picture counts as drawn after the failure, so the next DrawMap can't return a half-made
    // one.
    EXPECT_EQ(framework->Drawn(), 0);
    ASSERT_TRUE(framework->DrawMap(code));
    EXPECT_EQ(framework->Drawn(), 1);
}

TEST(FrameworkDraw, OptionsNotifyOnlyOnChange)
{
    TDrawFixture f;
    CFramework& fw = *f.framework;
    const int32_t writable = fw.DefaultWritableMapHandle();
    struct TCase
    {
        const char* name;
        std::function<void()> action;
        const char* events;
        bool redrawn;
    };
    // The cases run in this order on one framework and build on each other: "layer hidden again"
    // is silent only because the case before hid the layer. Showing the default writable map is
    // the exception to the rule: it notifies and causes a redraw even when repeated. Enabling the
    // legend notifies without a redraw.
    const TCase cases[] = {
        {"draw flag as it is", [&] { EXPECT_TRUE(fw.SetDrawFlag(true)); }, "", false},
        {"draw flag off", [&] { EXPECT_TRUE(fw.SetDrawFlag(false)); }, "v", true},
        {"layer already shown", [&] { fw.SetLayerShown(CString("land"), true); }, "", false},
        {"layer hidden", [&] { fw.SetLayerShown(CString("land"), false); }, "l", true},
        {"layer hidden again", [&] { fw.SetLayerShown(CString("land"), false); }, "", false},
        {"map already shown", [&] { EXPECT_EQ(fw.SetMapShown(writable, true).Code(), 0u); }, "", false},
        {"map hidden", [&] { EXPECT_EQ(fw.SetMapShown(writable, false).Code(), 0u); }, "mv", true},
        {"writable map shown", [&] { fw.SetDefaultWritableMapShown(true); }, "v", true},
        {"writable map shown again", [&] { fw.SetDefaultWritableMapShown(true); }, "v", true},
        {"night mode on", [&] { EXPECT_FALSE(fw.SetNightMode(true)); }, "s", true},
        {"night mode on again", [&] { EXPECT_TRUE(fw.SetNightMode(true)); }, "", false},
        {"legend enabled", [&] { fw.EnableLegend(true); }, "n", false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Brings the picture up to date and then forgets the events, so that both checks below see
        // the effect of this one action only.
        f.Redrawn();
        f.observer->events.clear();
        c.action();
        EXPECT_EQ(f.observer->events, c.events);
        EXPECT_EQ(f.Redrawn(), c.redrawn);
    }
    // The state left by the whole sequence: the layer is still hidden, another layer was not
    // touched, and the writable map is shown again.
    EXPECT_FALSE(fw.LayerShown(CString("land")));
    EXPECT_TRUE(fw.LayerShown(CString("water")));
    EXPECT_TRUE(fw.DrawParam()->MapShown(writable));
}

TEST(FrameworkDraw, TheTurnLegendSpeaksTheFrameworksLocale)
{
    TDrawFixture f;
    CFramework& fw = *f.framework;
    ASSERT_EQ(fw.SetTurnInstructions(true, false, 200, "px", TNoticePlacement(), 14, "px").Code(), 0u);
    const std::shared_ptr<CLegend> legend = fw.TurnInstructionLegend();
    ASSERT_TRUE(legend);
    // A right turn 300 ahead gives the legend something to say. It gets the turn first and the
    // state afterwards.
    TTurnInstruction turn;
    turn.turn.type = ETurnRight;
    turn.turn.angle = 90;
    turn.distance = 300;
    legend->OnTurns(turn, nullptr, nullptr);
    legend->OnState(TNavigationState::Turn);
    // The lines are read after a new bitmap has been made, so they reflect the locale of the
    // moment. Without lines the result is empty, which the checks below reject.
    const auto sentence = [&] {
        uint32_t result = 99;
        legend->CreateBitmap(20, "", 10000, 10000, nullptr, result);
        return legend->Lines().empty() ? std::string() : legend->Lines()[0].text.ToUtf8();
    };
    const std::string english = sentence();
    EXPECT_NE(english, "");
    // A locale set after the legend was made reaches it; null is the default again.
    fw.SetLocale("de");
    EXPECT_EQ(fw.Locale(), "de");
    const std::string german = sentence();
    EXPECT_NE(german, "");
    EXPECT_NE(german, english);
    fw.SetLocale(nullptr);
    EXPECT_EQ(fw.Locale(), "");
    EXPECT_EQ(sentence(), english);
}

TEST(FrameworkDraw, ANewNightColourInNightModeTakesEffect)
{
    TDrawFixture f;
    CFramework& fw = *f.framework;
    const TColor other(0xFF204080);
    // By day the colour is only kept for later.
    const TColor original = fw.SetNightModeColor(other);
    EXPECT_EQ(f.observer->events, "");
    EXPECT_EQ(fw.NightModeColor().value, other.value);

    fw.SetNightMode(true);
    // Switching night mode on notifies and makes the picture stale by itself. Drawing and clearing
    // here leaves only the effect of the colour change to be seen.
    f.Redrawn();
    f.observer->events.clear();
    EXPECT_EQ(fw.SetNightModeColor(original).value, other.value);
    EXPECT_EQ(f.observer->events, "s");
    EXPECT_TRUE(fw.NightMode());
    // The new colour must reach the styles in use, not just the stored setting.
    EXPECT_TRUE(fw.Map()->BlendStyleSet() == fw.Map()->NightBlendStyleSet());
    EXPECT_TRUE(f.Redrawn());
    f.observer->events.clear();
    // The same colour a second time is no change, so there is no event.
    fw.SetNightModeColor(original);
    EXPECT_EQ(f.observer->events, "");
}

TEST(FrameworkDraw, NoticesComeAndGoWithoutClearingThePicture)
{
    TDrawFixture f;
    CFramework& fw = *f.framework;
    EXPECT_FALSE(fw.HasNotices());
    // Starts out non-empty to show that the rectangle is reset when there is no notice to draw.
    TRect rect(1, 2, 3, 4);
    EXPECT_FALSE(fw.NoticeBitmap(rect));
    EXPECT_EQ(rect, TRect());

    f.Redrawn();
    f.observer->events.clear();
    fw.SetCopyright(CString("x"));
    EXPECT_TRUE(fw.HasNotices());
    fw.EnableLegend(false);
    fw.SetNoticesDrawnWithMap(true);
    // One event for each of the three calls above, and none that would make the map's picture
    // stale, as the next check confirms.
    EXPECT_EQ(f.observer->events, "nnn");
    EXPECT_FALSE(f.Redrawn());
    // An empty text takes the notice away again.
    fw.SetCopyright(CString());
    EXPECT_FALSE(fw.HasNotices());
}

TEST(FrameworkDraw, StyleForScaleLeavesTheViewAsItWas)
{
    TDrawFixture f;
    // Compared exactly below: asking for the style of another scale must not leave even a rounding
    // difference in the view's own scale.
    const double scale = f.framework->Map()->ScaleDenominator();
    std::shared_ptr<CMapStyle> style = f.framework->StyleForScale(5000);
    EXPECT_TRUE(style);
    EXPECT_EQ(f.framework->Map()->ScaleDenominator(), scale);
}

TEST(FrameworkDraw, MonacoLabelsGoToTheSinkAndLeaveThePicture)
{
    TFrameworkParam param = MonacoParam();
    if (param.MapFileName.Length() == 0)
        GTEST_SKIP() << "the shared sample data is absent";
    // The sheet's text is emptied and a file named in its place, so the labels come from the full
    // default style.
    param.StyleSheetText.clear();
    param.StyleSheetFileName = CString(std::string(GALDRIMON_TEST_DATA) + "/../../styles/default.xml");
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_TRUE(framework) << code.Code();
    framework->Map()->SetScaleDenominator(10000);
    framework->Map()->SetViewPosition(TPointFP(7.4246, 43.7384), KCoordTypeDegrees, TPointFP(0, 0), false);

    const CBitmap* labels = framework->DrawLabelBitmap(code);
    ASSERT_TRUE(labels) << code.Code();
    // Copied at once, because DrawMap below draws into the same bitmap.
    const CBitmap labelPicture = *labels;
    const CBitmap* map = framework->DrawMap(code);
    ASSERT_TRUE(map) << code.Code();
    const CBitmap mapPicture = *map;
    // Sizes aren't compared here: both pictures come from one framework that isn't resized in
    // between.
    const auto same = [](const CBitmap& a, const CBitmap& b) {
        for (int32_t y = 0; y < a.Height(); y++)
            if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width()) * 4) != 0)
                return false;
        return true;
    };
    EXPECT_FALSE(same(labelPicture, mapPicture));

    CCountingSink sink;
    ASSERT_EQ(framework->DrawLabels(&sink, 0).Code(), 0u);
    EXPECT_GT(sink.count, 0);
    // With a sink the labels go there and the map's picture stays, whereas drawing them with a
    // null sink replaces it.
    EXPECT_TRUE(same(*framework->BitmapContext()->Bitmap(), mapPicture));
    // The sink is a local object of this test, so the map must not keep a pointer to it after the
    // call.
    EXPECT_EQ(framework->Map()->BitmapContext().labelSink, nullptr);
}
