/*
 * Tests the legend laid over a map: its scale bar arithmetic, its size limits, the bitmap made
 * from its lines, and its life as a notice on the map. The drawing tests start from TLegendMap,
 * add lines, have the legend drawn and then look at sizes, exact colours or line texts. Turns,
 * states and texts reach a turn line through a navigation state that counts changes and may be
 * written from another thread. They must be set before the drawing that should show them, because
 * the line is worded during the drawing.
 */
#include "CodeStyle.h"

#include "base/Result.h"
#include "draw/Legend.h"
#include "draw/LegendNotice.h"
#include "draw/Map.h"
#include "draw/NoticeManager.h"
#include "draw/TurnDiagram.h"
#include "geometry/Projection.h"
#include "graphics/FreeTypeTypeface.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/TurnInstructionText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

constexpr uint32_t KRoadColour = 0xFF0000FF;

// A map view at 72 dots per inch with a style drawing the layer "road" as a red line, and
// legends over it.
struct TLegendMap
{
    std::shared_ptr<CEngine> engine = CEngine::CreateShared();
    std::shared_ptr<CMap> map;

    TLegendMap()
    {
        engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
        engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS));
        auto db = std::make_shared<CMemoryMapDataBase>();
        db->SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
        db->SetExtent(TRect(0, 0, 100000, 100000));
        map = std::make_shared<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{db}, 300, 200);
        // One point per pixel is what the unit checks in SizesAndLimits rely on: 1 in gives 72
        // pixels and 1 pc gives 12.
        map->SetPointsPerPixel(1);
        map->UpdateScale();
        // The style gets a layer for "road" and none for "river", which BitmapsOfLines uses as the
        // sample that cannot be drawn.
        UseCodeStyle(*map, [](CMapStyle& style, const TStyleSheetHandlerContext&) {
            AddLineLayer(style, "road", 4, KRoadColour, 0, 0, 1).Finish();
        });
    }
    std::unique_ptr<CLegend> NewLegend() { return std::make_unique<CLegend>(CreateMapLegendFramework(*map)); }
};

// Counts the pixels that have exactly this colour and are fully opaque. A pixel is four bytes:
// opacity, blue, green, red. Partly transparent pixels at smoothed edges are left out, so callers
// compare with a lower bound or with a count that also takes opaque pixels only.
size_t CountColour(const CBitmap& bitmap, uint32_t colour)
{
    size_t n = 0;
    const TColor c(colour);
    for (int32_t y = 0; y < bitmap.Height(); y++)
        for (int32_t x = 0; x < bitmap.Width(); x++)
        {
            const uint8_t* p = bitmap.Row(y) + x * 4;
            n += p[0] == 255 && p[3] == c.Red() && p[2] == c.Green() && p[1] == c.Blue();
        }
    return n;
}

} // namespace

TEST(Legend, ScaleBarDivisions)
{
    struct TCase
    {
        const char* name;
        double metres;
        bool metric;
        int32_t count;
        std::string unitText;
        std::vector<std::string> labels;
    };
    // The count is the number of round steps that fit, but it may be lowered to an even one: 3456
    // m holds 3 steps of 1 km, 7 km gives 6 steps, and 0.3 mile is 528 yards, which holds 5 steps
    // of 100 but gives 4. With 6 steps the odd ticks have empty labels; with 4 no label is
    // dropped.
    const TCase cases[] = {
        {"3456 m: kilometres", 3456, true, 3, "km", {"0", "1", "2", "3km"}},
        {"7 units: an even count, even ticks labelled", 7000, true, 6, "km", {"0", "", "2", "", "4", "", "6km"}},
        {"metres", 345, true, 3, "m", {"0", "100", "200", "300m"}},
        {"0.3 mile: yards", 0.3 * 1609.344, false, 4, " yd", {"0", "100", "200", "300", "400 yd"}},
        {"miles", 2.5 * 1609.344, false, 2, " mi", {"0", "1", "2 mi"}},
        {"under a metre: one unit, no division by zero", 0.3, true, 1, "m", {"0", "1m"}},
        {"no distance at all", 0, true, 1, "m", {"0", "1m"}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TScaleBarLayout layout = ScaleBarLayout(c.metres, 0.5, c.metric);
        EXPECT_EQ(layout.count, c.count);
        EXPECT_EQ(layout.unitText, c.unitText);
        EXPECT_EQ(layout.labels, c.labels);
        // The 0.5 passed above is pixels per metre, so 3 steps of 1000 m make a bar of 1500
        // pixels. The step is in metres for yards and miles too, which lets one formula serve both
        // systems.
        EXPECT_EQ(layout.length, std::round(layout.stepMetres * layout.count * 0.5));
    }
}

TEST(Legend, SizesAndLimits)
{
    TLegendMap m;
    auto legend = m.NewLegend();
    // Font sizes are held between 10 and 72 pixels: 200 pt would be 200 pixels here and is cut to
    // 72, and 1 is raised to 10.
    legend->SetFontSize(200, "pt");
    EXPECT_EQ(legend->FontPixelSize(), 72);
    legend->SetFontSize(1, "");
    EXPECT_EQ(legend->FontPixelSize(), 10);
    EXPECT_EQ(legend->ToPixels(1, "in"), 72);
    EXPECT_EQ(legend->ToPixels(1, "pc"), 12);
    EXPECT_EQ(legend->ToPixels(2.54, "cm"), 72);
    EXPECT_EQ(legend->ToPixels(7, "px"), 7);

    // A width of 0 stays 0, while a small one such as 50 is raised to 100. The flag decides
    // whether the second argument is taken off: 150 - 20 = 130 with it, 150 without.
    legend->SetWidth(0, "");
    EXPECT_EQ(legend->TextBoxWidthLimit(false, 0), 0);
    legend->SetWidth(50, "");
    EXPECT_EQ(legend->TextBoxWidthLimit(false, 0), 100);
    legend->SetWidth(150, "");
    EXPECT_EQ(legend->TextBoxWidthLimit(true, 20), 130);
    EXPECT_EQ(legend->TextBoxWidthLimit(false, 20), 150);
}

TEST(Legend, BitmapsOfLines)
{
    TLegendMap m;
    auto legend = m.NewLegend();
    // Starting from 99 shows that CreateBitmap writes the result itself, even when there is
    // nothing to draw.
    uint32_t result = 99;
    EXPECT_EQ(legend->CreateBitmap(40, "", 10000, 10000, nullptr, result).Width(), 0) << "no lines";
    EXPECT_EQ(result, 0u);

    legend->AddTextLine(CString("Roads"));
    const CBitmap text = legend->CreateBitmap(40, "", 10000, 10000, nullptr, result);
    // The legend has a line by now, so the empty bitmap comes from the negative width and not from
    // a lack of lines.
    EXPECT_EQ(legend->CreateBitmap(-1, "", 10000, 10000, nullptr, result).Width(), 0) << "negative width";
    ASSERT_GT(text.Height(), 0);

    // A sample the style cannot draw takes no room.
    legend->AddMapObjectLine(1, CString("river"), "abc", 1, CString(), CString("River"));
    EXPECT_EQ(legend->CreateBitmap(40, "", 10000, 10000, nullptr, result).Height(), text.Height());
    // The letters of "abc" are packed as 0, 1 and 2 into five-bit fields starting at bits 27, 22
    // and 17, with a 1 in the low bits: 4194304 + 262144 + 1 = 4456449.
    EXPECT_EQ(legend->Lines().back().integerAttribute, (0u << 27 | 1u << 22 | 2u << 17 | 1u));

    // A drawable sample adds a line with the road drawn in the sample column.
    legend->AddMapObjectLine(1, CString("road"), "no code", 0, CString(), CString("Road"));
    const CBitmap withRoad = legend->CreateBitmap(40, "", 10000, 10000, nullptr, result);
    EXPECT_EQ(result, 0u);
    EXPECT_GT(withRoad.Height(), text.Height());
    EXPECT_GT(CountColour(withRoad, KRoadColour), 40u);

    legend->AddScaleLine(true);
    EXPECT_GT(legend->CreateBitmap(40, "", 10000, 10000, nullptr, result).Height(), withRoad.Height());

    // Sizes and scales that cannot be drawn give an empty bitmap and 15.
    for (const auto& [width, scale] : {std::pair{1e9, 10000.0}, {40.0, 0.0}, {40.0, std::nan("")}})
    {
        SCOPED_TRACE(std::to_string(width) + " at " + std::to_string(scale));
        EXPECT_EQ(legend->CreateBitmap(width, "", scale, scale, nullptr, result).Width(), 0);
        // A legend without lines also gives an empty bitmap, but with result 0; the result is what
        // tells the two cases apart.
        EXPECT_EQ(result, uint32_t(KErrorInvalidArgument));
    }
    // NaN compares false with any bound, so a plain range check would not stop it; the conversion
    // has to give 0 for it.
    EXPECT_EQ(legend->ToPixels(std::nan(""), "pt"), 0);
}

TEST(Legend, NavigationStateCountsEveryChange)
{
    CThreadSafeNavigationState state;
    EXPECT_EQ(state.ChangeCount(), 0);
    state.SetText(CString("Turn left"));
    state.SetText(CString("Turn left"));
    // Setting the same text again counts too: the number tells how often the state was set, not
    // how often it differed.
    EXPECT_EQ(state.ChangeCount(), 2);
    EXPECT_EQ(state.Text().ToUtf8(), "Turn left");

    TTurnInstruction first, second;
    second.distance = 250;
    state.SetTurns(first, &second, &second);
    state.SetTurns(first, nullptr, nullptr);
    TNavigationStateRecord record;
    state.Get(record);
    EXPECT_EQ(record.next.distance, 0) << "earlier turns are replaced";

    record.profile = TRouteProfile(TRouteProfile::KWalk);
    state.Set(record);
    // Dropping the route puts the profile back from walking to the car. The six changes are two
    // texts, two SetTurns, one Set and one SetRoute; Get adds none.
    state.SetRoute(nullptr);
    state.Get(record);
    EXPECT_EQ(record.profile, TRouteProfile(TRouteProfile::KCar));
    EXPECT_EQ(state.ChangeCount(), 6);
}

// A turn line words the current turn and draws its arrow before the sentence; the state's own
// text takes the sentence's place, and without the picture option only the text is shown.
TEST(Legend, TurnLineShowsTheDiagramAndTheSentence)
{
    constexpr uint32_t KTextColour = 0xFF0000FF, KDiagramColour = 0xFF00FF00;
    TLegendMap m;
    auto legend = m.NewLegend();
    legend->SetTextColor(TColor(KTextColour));
    legend->SetDiagramColor(TColor(KDiagramColour));
    legend->SetFontSize(14, "px");
    legend->AddTurnLine(1, 1);
    uint32_t result = 99;
    EXPECT_EQ(legend->CreateBitmap(20, "", 10000, 10000, nullptr, result).Width(), 0)
        << "no route: nothing to say";
    EXPECT_EQ(result, 0u);

    TTurnInstruction turn;
    turn.turn.type = ETurnRight;
    turn.turn.angle = 90;
    turn.distance = 300;
    turn.next_name = CString("Rue Grimaldi");
    turn.road_word = 0;
    legend->OnTurns(turn, nullptr, nullptr);
    legend->OnState(TNavigationState::Turn);
    const CBitmap both = legend->CreateBitmap(20, "", 10000, 10000, nullptr, result);
    EXPECT_EQ(result, 0u);
    // The drawing stores the sentence it worded in the line, so the text can be read only after
    // CreateBitmap.
    const std::string sentence = legend->Lines()[0].text.ToUtf8();
    EXPECT_NE(sentence.find("right"), std::string::npos) << sentence;
    EXPECT_NE(sentence.find("300"), std::string::npos) << sentence;

    // The arrow's first and last columns, and the text's first column.
    auto columns = [](const CBitmap& bitmap, uint32_t colour) {
        // The range starts out empty, with first past the right edge and last at -1, and is
        // returned like that when the colour does not occur.
        int32_t first = bitmap.Width(), last = -1;
        const TColor c(colour);
        for (int32_t y = 0; y < bitmap.Height(); y++)
            for (int32_t x = 0; x < bitmap.Width(); x++)
            {
                const uint8_t* p = bitmap.Row(y) + x * 4;
                if (p[0] == 255 && p[3] == c.Red() && p[2] == c.Green() && p[1] == c.Blue())
                {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        return std::pair{first, last};
    };
    const auto [arrowFirst, arrowLast] = columns(both, KDiagramColour);
    const int32_t textFirst = columns(both, KTextColour).first;
    EXPECT_GT(CountColour(both, KDiagramColour), 20u);
    EXPECT_GT(CountColour(both, KTextColour), 20u);
    EXPECT_LT(arrowLast, textFirst) << "the arrow comes before the sentence";
    // The arrow is the turn's picture at three times the font size.
    const CBitmap arrow = CreateTurnDiagram(turn, m.engine, TRouteProfile(), 42, TColor(KDiagramColour));
    // Counts opaque pixels as CountColour does, so that equal numbers mean the picture reached the
    // legend at its own size, neither cropped nor covered. Its size of 42 is 3 times the 14 pixel
    // font.
    size_t opaque = 0;
    for (int32_t y = 0; y < arrow.Height(); y++)
        for (int32_t x = 0; x < arrow.Width(); x++)
            opaque += arrow.Row(y)[x * 4] == 255;
    EXPECT_EQ(CountColour(both, KDiagramColour), opaque);
    EXPECT_LE(arrowLast - arrowFirst + 1, arrow.Width());

    // The state's text replaces the sentence; the arrow stays.
    legend->NavigationState()->SetText(CString("Keep right"));
    legend->CreateBitmap(20, "", 10000, 10000, nullptr, result);
    EXPECT_EQ(legend->Lines()[0].text.ToUtf8(), "Keep right");
    // Takes the state's own text away again; otherwise it would also replace the sentences of the
    // lines drawn below.
    legend->NavigationState()->SetText(CString());

    // No picture without the option, or when the navigator reports no turn.
    legend->Clear();
    legend->AddTurnLine(1, 0);
    const CBitmap textOnly = legend->CreateBitmap(20, "", 10000, 10000, nullptr, result);
    EXPECT_EQ(CountColour(textOnly, KDiagramColour), 0u);
    EXPECT_GT(CountColour(textOnly, KTextColour), 20u);
    // The text now begins in columns that the arrow took up before.
    EXPECT_LT(columns(textOnly, KTextColour).first, arrowLast) << "no room is kept for a picture";
    legend->Clear();
    legend->AddTurnLine(1, 1);
    // This line does ask for a picture, so its absence comes from the arrival state and not from
    // the option.
    legend->OnState(TNavigationState::Arrival);
    const CBitmap arrived = legend->CreateBitmap(20, "", 10000, 10000, nullptr, result);
    EXPECT_EQ(CountColour(arrived, KDiagramColour), 0u);
    EXPECT_EQ(legend->Lines()[0].text.ToUtf8(), "You have arrived.");
}

TEST(Legend, TurnLineIsWordedInTheLocaleOfItsSource)
{
    TLegendMap m;
    std::string locale;
    // The lambda holds a reference to locale, so the string is declared before the legend and
    // outlives it. Changing the string later changes what the legend reads.
    CLegend legend(CreateMapLegendFramework(*m.map, [&] { return locale; }));
    legend.SetFontSize(14, "px");
    legend.AddTurnLine(1, 0);
    TTurnInstruction turn;
    turn.turn.type = ETurnRight;
    turn.turn.angle = 90;
    turn.distance = 300;
    legend.OnTurns(turn, nullptr, nullptr);
    legend.OnState(TNavigationState::Turn);
    // Draws first and then reads the line, since the wording is renewed by the drawing.
    const auto sentence = [&](CLegend& which) {
        uint32_t result = 99;
        which.CreateBitmap(20, "", 10000, 10000, nullptr, result);
        EXPECT_EQ(result, 0u);
        return which.Lines()[0].text.ToUtf8();
    };
    const auto expected = [&](const char* language) {
        return TurnInstructionText(turn, &m.engine->Abbreviations(), TRouteProfile(), language, true, false,
                                   TNavigationState::Turn, nullptr)
            .ToUtf8();
    };
    EXPECT_EQ(sentence(legend), expected(""));
    // The source is asked at each drawing, and a copy of the legend asks the same source.
    locale = "de";
    // If both languages gave the same sentence, the next check would pass even for a legend that
    // ignored the new locale.
    ASSERT_NE(expected("de"), expected(""));
    EXPECT_EQ(sentence(legend), expected("de"));
    CLegend copy(legend);
    EXPECT_EQ(sentence(copy), expected("de"));
}

// Navigator events on another thread while the legend is drawn (run under the thread
// sanitizer to check the locking).
TEST(Legend, NavigatorEventsWhileDrawing)
{
    TLegendMap m;
    auto legend = m.NewLegend();
    legend->AddTurnLine(0, 0);
    std::atomic<bool> started{false};
    std::thread navigator([&] {
        // The flag is set in the loop's increment, so it turns true only after a first full round.
        // By then a text is set, and the drawings below have something to show.
        for (int i = 0; i < 500; i++, started = true)
        {
            legend->NavigationState()->SetText(CString(i % 2 ? "Turn left" : "Keep right"));
            legend->OnState(TNavigationState::Turn);
            legend->OnRoute(nullptr);
        }
    });
    while (!started)
        std::this_thread::yield();
    uint32_t result = 0;
    size_t drawn = 0;
    for (int i = 0; i < 30; i++)
        drawn += legend->CreateBitmap(20, "", 10000, 10000, nullptr, result).Width() > 0;
    // The join must come before the count is read: 500 rounds with three changes each, a text, a
    // state and a route, make 1500.
    navigator.join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(legend->ChangeCount(), 1500);
    // Once the text is set, the turn line shows it.
    EXPECT_GT(legend->CreateBitmap(20, "", 10000, 10000, nullptr, result).Width(), 0);
    EXPECT_GT(drawn, 0u);
}

TEST(Legend, NoticesOfLegends)
{
    TLegendMap m;
    std::shared_ptr<CLegend> scaleBar = m.NewLegend();
    scaleBar->AddScaleLine(true);
    TNoticePlacement placement;
    placement.position = KNoticePositionCenter;
    m.map->SetNotice(scaleBar, 20, "", placement, 1);
    EXPECT_FALSE(m.map->HasSeveralNotices());
    m.map->SetCopyright(CString("Data: somebody"));
    EXPECT_TRUE(m.map->HasSeveralNotices());

    // Drawn with the map: centred, and below 1:5000 the scale counts as 1:5000.
    m.map->SetScaleDenominator(3000);
    CLegendNotice* notice = nullptr;
    // Draws the notices and remembers the legend's one on the way. Its bitmap, drawn scale and
    // position are read after this, as they result from Draw. The plain pointer is used only until
    // SetNotice replaces the legend further down.
    m.map->NoticeManager()->ForEach(
        [&](CNotice& n) {
            if (auto* legendNotice = dynamic_cast<CLegendNotice*>(&n))
                notice = legendNotice;
            n.Draw(*m.map);
        },
        1);
    ASSERT_TRUE(notice);
    ASSERT_TRUE(notice->Bitmap());
    EXPECT_EQ(notice->DrawnScale(), 5000);
    // The view made by TLegendMap is 300 pixels wide, so a bitmap 100 wide would start at 100.
    EXPECT_EQ(notice->Position().x, (300 - notice->Bitmap()->Width()) / 2);

    // Disabling the scale bar leaves only the copyright to draw.
    m.map->EnableScaleBar(false);
    size_t enabled = 0;
    // ForEach passes over disabled notices, so counting its calls gives the number enabled.
    m.map->NoticeManager()->ForEach([&](CNotice&) { enabled++; }, 1);
    EXPECT_EQ(enabled, 1u);

    // A replacing legend takes over the navigation state of the one it replaces, and the
    // enabled flag.
    std::shared_ptr<CLegend> other = m.NewLegend();
    other->AddScaleLine(false);
    // Taken before the replacement, so that the check compares the very same state object and not
    // just equal contents.
    const auto state = scaleBar->NavigationState();
    m.map->SetNotice(other, 20, "", placement, 1);
    EXPECT_EQ(other->NavigationState(), state);
    enabled = 0;
    m.map->NoticeManager()->ForEach([&](CNotice&) { enabled++; }, 1);
    EXPECT_EQ(enabled, 1u);
    m.map->SetNotice(nullptr, 20, "", placement, 1);
    EXPECT_FALSE(m.map->HasSeveralNotices());
}
