#include "CodeStyle.h"

#include "draw/BuildDate.h"
#include "draw/Map.h"
#include "draw/NoticeManager.h"
#include "graphics/FreeTypeTypeface.h"
#include "geometry/Projection.h"
#include "graphics/ColorGraphicsContext.h"
#include "mapdata/MemoryMapDataBase.h"
#include "platform/ProgramFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/time.h>
#include <unistd.h>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

std::shared_ptr<CEngine> EngineWithFont()
{
    auto engine = CEngine::CreateShared();
    engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS));
    return engine;
}

// A map view of the size over an empty memory database, drawn with an empty style.
std::unique_ptr<CMap> NoticeMap(const std::shared_ptr<CEngine>& engine, int32_t width, int32_t height)
{
    auto db = std::make_shared<CMemoryMapDataBase>();
    db->SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    db->SetExtent(TRect(0, 0, 1000, 1000));
    auto map = std::make_unique<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{db}, width, height);
    UseCodeStyle(*map, [](CMapStyle&, const TStyleSheetHandlerContext&) {});
    return map;
}

// The width of the notice text drawn at a size on a display wide enough for it.
int32_t TextWidth(const std::shared_ptr<CEngine>& engine, const char* text, double size)
{
    // The 2000-pixel display keeps the measurement from depending on the display widths under
    // test. The result is 0 if no bitmap was made, which the comparisons between widths in the
    // caller would then reveal.
    auto map = NoticeMap(engine, 2000, 100);
    std::unique_ptr<CBitmap> bitmap;
    DrawNoticeText(bitmap, *map, CString(text), size, TColor(0xFF000000), TColor(0), false);
    return bitmap ? bitmap->Width() : 0;
}

class TRecordingSink : public MLabelSink
{
public:
    void HandleLabel(const CBitmap& bitmap, const TRect&, const TPoint& position) override
    {
        // Both vectors grow together, so entry i of sizes and entry i of positions belong to the
        // same label.
        sizes.emplace_back(bitmap.Width(), bitmap.Height());
        positions.push_back(position);
    }
    std::vector<std::pair<int32_t, int32_t>> sizes;
    std::vector<TPoint> positions;
};

} // namespace

TEST(Notice, DateOfAFileAndOfTheProgram)
{
    // The process id keeps test processes that run at the same time from sharing the file.
    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / ("dated-" + std::to_string(getpid()) + ".txt");
    // The temporary stream is closed at the end of this statement. That has to happen before
    // utimes, since a later flush would set the modification time anew.
    std::ofstream(file) << "x";
    // 2024-03-05 23:59:30 UTC: late in the day, so a local-time conversion would show.
    const timeval times[2] = {{1709683170, 0}, {1709683170, 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
    const std::string text = DateText(Platform::FileModificationTime(file.string()));
    std::filesystem::remove(file);
    EXPECT_EQ(text, "2024-03-05");
    EXPECT_EQ(DateText(0), "1970-01-01");

    const std::string build = BuildDateText();
    // With ten characters in year-month-day order, comparing the strings also compares the dates,
    // so the next check is a true lower bound.
    ASSERT_EQ(build.size(), 10u);
    EXPECT_GE(build, "2020-01-01");
}

TEST(Notice, PositionsByKind)
{
    struct TCase
    {
        // A plain integer, so that the table can also hold 9 and -1, which are no named position
        // and must give back the custom point.
        int32_t kind;
        TPoint expected;
    };
    // A 40 x 10 bitmap on a 101 x 51 display with offsets (3, 4).
    const TCase cases[] = {
        {KNoticePositionTopLeft, {3, 4}},      {KNoticePositionTopRight, {58, 4}},
        {KNoticePositionBottomLeft, {3, 37}},  {KNoticePositionBottomRight, {58, 37}},
        {KNoticePositionTop, {33, 4}},         {KNoticePositionRight, {58, 24}},
        {KNoticePositionLeft, {3, 24}},        {KNoticePositionBottom, {33, 37}},
        {KNoticePositionCenter, {33, 24}},     {9, {-5, -6}},
        {-1, {-5, -6}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // With these sizes, right is 101 - 40 - 3 = 58 and bottom is 51 - 10 - 4 = 37. Centred
        // values add the offset: (101 - 40) / 2 + 3 = 33 and (51 - 10) / 2 + 4 = 24.
        EXPECT_EQ(NoticePosition(c.kind, 101, 51, 40, 10, 3, 4, TPoint(-5, -6)), c.expected);
    }
    // Halves truncate: kind 8 without offsets on a 101-pixel display.
    EXPECT_EQ(NoticePosition(KNoticePositionCenter, 101, 51, 40, 10, 0, 0, TPoint()).x, 30);
    // Toward zero when the bitmap is wider than the display.
    EXPECT_EQ(NoticePosition(KNoticePositionTop, 40, 51, 45, 10, 0, 0, TPoint()).x, -2);
}

TEST(Notice, CopyrightTextShrinksToTheDisplay)
{
    auto engine = EngineWithFont();
    const char* full = "(c) OpenStreetMap contributors";
    const int32_t wide = TextWidth(engine, full, 5);
    const int32_t abbreviated = TextWidth(engine, "(c) OSM contributors", 5);
    const int32_t small = TextWidth(engine, full, 4);
    // The cases below tell the chosen text by its width alone, so the full text at 5 points has to
    // be wider than both fallbacks.
    ASSERT_GT(wide, abbreviated);
    ASSERT_GT(wide, small);

    struct TCase
    {
        const char* name;
        int32_t displayWidth;
        int32_t expectedWidth;
    };
    // In the second case the bitmap starts at x = (abbreviated + 4) - abbreviated - 2 = 2, which
    // leaves 2 pixels on either side. In the last, x is 18 - small, which is negative once the
    // text is wider than 18 pixels.
    const TCase cases[] = {
        {"fits in full", wide + 10, wide},
        {"abbreviated at 5 points", abbreviated + 4, abbreviated},
        {"too narrow for anything: full at 4 points", 20, small},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto map = NoticeMap(engine, c.displayWidth, 60);
        // The extra parentheses are needed: without them this would declare a function named
        // notice that takes a CString.
        CCopyrightNotice notice((CString(full)));
        const auto [bitmap, position] = notice.Draw(*map);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->Width(), c.expectedWidth);
        // The bottom right corner, 2 pixels in.
        EXPECT_EQ(position, TPoint(c.displayWidth - bitmap->Width() - 2, 60 - bitmap->Height() - 2));
    }
}

TEST(Notice, ManagerKeepsFlagsAcrossReplacementAndMapOperations)
{
    auto engine = EngineWithFont();
    auto map = NoticeMap(engine, 200, 100);
    CNoticeManager& manager = *map->NoticeManager();
    EXPECT_FALSE(map->HasSeveralNotices());

    // No notice of class 0: no bitmap.
    auto none = map->NoticeBitmap();
    EXPECT_FALSE(none.first);
    EXPECT_EQ(none.second, TPoint(0, 0));

    map->SetCopyright(CString("Data: OpenStreetMap"));
    map->EnableAllNotices(false);
    map->SetCopyright(CString("Data: somebody else"));
    size_t shown = 0;
    // The visit passes over the disabled notice, whereas Count includes it. A count of 1 also
    // shows that the second SetCopyright replaced the first notice instead of adding another.
    manager.ForEach([&](CNotice&) { shown++; }, 1);
    EXPECT_EQ(shown, 0u) << "the enabled flag set in between is kept";
    EXPECT_EQ(manager.Count(), 1u);

    // Enabling a notice that is not there changes nothing.
    map->EnableScaleBar(true);
    map->EnableLegend(true);
    EXPECT_EQ(manager.Count(), 1u);

    map->EnableAllNotices(true);
    // This moves the notice to class 0, the class NoticeBitmap collects; before it the notice
    // belongs to the map's own drawing.
    map->SetNoticesDrawnWithMap(false);
    auto [bitmap, position] = map->NoticeBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(position, TPoint(200 - bitmap->Width() - 2, 100 - bitmap->Height() - 2));
    // Counts pixels whose first byte is not zero, to show that the bitmap holds drawn text and is
    // not just allocated.
    size_t lit = 0;
    for (int32_t y = 0; y < bitmap->Height(); y++)
        for (int32_t x = 0; x < bitmap->Width(); x++)
            lit += bitmap->Row(y)[x * 4] != 0;
    EXPECT_GT(lit, 10u);

    // Drawn by the application at the position less the offset.
    C32BitColorBitmapGraphicsContext target(CEngine::DrawingResources(engine), 200, 100);
    // Passing the notice's own position as the offset puts its top left corner at (0, 0) of the
    // target, so the two bitmaps can be compared from the start of their first rows.
    map->DrawNotices(target, TPoint(position.x, position.y));
    EXPECT_EQ(0, std::memcmp(target.Bitmap()->Row(0), bitmap->Row(0), size_t(bitmap->Width()) * 4));

    map->SetCopyright(CString());
    EXPECT_EQ(manager.Count(), 0u);
    EXPECT_FALSE(map->NoticeBitmap().first);
}

TEST(Notice, DrawingPassDrawsClassOneNoticesOrHandsThemToTheSink)
{
    auto engine = EngineWithFont();
    auto map = NoticeMap(engine, 200, 100);
    map->SetCopyright(CString("Data: OpenStreetMap"));
    C32BitColorBitmapGraphicsContext target(CEngine::DrawingResources(engine), 200, 100);
    TRecordingSink sink;
    // The context is given the address of a local object, so the sink must stay alive for as long
    // as drawing can reach it.
    map->BitmapContext().labelSink = &sink;
    map->Draw(target, nullptr);
    ASSERT_EQ(sink.positions.size(), 1u);
    EXPECT_EQ(sink.positions[0],
              TPoint(200 - sink.sizes[0].first - 2, 100 - sink.sizes[0].second - 2));

    // Without the sink the notice lands on the target; as class 0 it does not.
    map->BitmapContext().labelSink = nullptr;
    // The pixels are copied out because both pictures are drawn into the same target. The copy
    // spans whole rows, including any padding, so it can be indexed by RowBytes later.
    auto picture = [&] {
        map->Draw(target, nullptr);
        const CBitmap& b = *target.Bitmap();
        return std::vector<uint8_t>(b.Row(0), b.Row(0) + size_t(b.RowBytes()) * size_t(b.Height()));
    };
    const std::vector<uint8_t> with = picture();
    map->SetNoticesDrawnWithMap(false);
    const std::vector<uint8_t> without = picture();
    size_t changed = 0, outside = 0;
    // The place reported to the sink serves as the expected rectangle, so this also checks that
    // direct drawing puts the notice in the same spot.
    const TPoint p = sink.positions[0];
    for (int32_t y = 0; y < 100; y++)
        for (int32_t x = 0; x < 200; x++)
        {
            // Rows are stepped by RowBytes rather than by 200 * 4, as a row may be longer than its
            // pixels.
            const size_t i = size_t(y) * size_t(target.Bitmap()->RowBytes()) + size_t(x) * 4;
            const bool differs = std::memcmp(&with[i], &without[i], 4) != 0;
            const bool inside = x >= p.x && y >= p.y && x < p.x + sink.sizes[0].first && y < p.y + sink.sizes[0].second;
            changed += differs && inside;
            outside += differs && !inside;
        }
    EXPECT_GT(changed, 20u);
    EXPECT_EQ(outside, 0u);
}
