// Labels of maps compiled from the OpenStreetMap extracts of the shared sample data, drawn with
// the test style: every label keeps clear of the others, names of the extract are placed, and
// names in Cyrillic script too. Skipped when the sample data is absent.
#include "SkelborMonaco.h"
#include "TestMapStyle.h"

#include "draw/Engine.h"
#include "draw/MapDrawer.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/FreeTypeTypeface.h"
#include "mapdata/Geometry.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

struct TDrawnLabels
{
    std::vector<TPlacedLabel> labels;
    std::vector<uint8_t> pixels;
};

// Draws the map 1024 x 768 over the extent (degrees; the whole map when null), at the scale
// about its centre when the scale is not 0, recording the labels placed.
TDrawnLabels DrawLabels(const std::string& path, bool labels, const TRectFP* extent, double scale = 0)
{
    auto engine = CEngine::CreateShared();
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS));
    engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS_BOLD));
    std::shared_ptr<CMapDataBase> database = engine->OpenMapDataBase(CString(path));
    TDrawnLabels drawn;
    const int32_t width = 1024, height = 768;
    CMap map(engine, {database}, width, height);
    UseTestMapStyle(map, labels);
    if (extent)
        map.ViewGeometry(TGeometry(*extent, KCoordTypeDegrees), 0, 0, false);
    else
        map.ViewWholeMap();
    if (scale > 0)
        map.SetScaleDenominator(scale);
    C32BitColorBitmapGraphicsContext target(CEngine::DrawingResources(engine), width, height);
    const TPlacedLabelHook previous =
        SetPlacedLabelHook([&](const TPlacedLabel& label) { drawn.labels.push_back(label); });
    map.Draw(target, nullptr);
    SetPlacedLabelHook(previous);
    for (int32_t row = 0; row < height; row++)
    {
        const uint8_t* p = target.Bitmap()->Row(row);
        drawn.pixels.insert(drawn.pixels.end(), p, p + size_t(width) * 4);
    }
    return drawn;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Whether the .osm text holds the value as a tag value.
bool IsTagValue(const std::string& osm, const std::u16string& text)
{
    std::string escaped;
    for (char c : Utf16ToUtf8(text.data(), text.size()))
        switch (c)
        {
        case '&':
            escaped += "&amp;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    return osm.find("v=\"" + escaped + "\"") != std::string::npos;
}

// The central half of a glyph box: a quarter of its width and height off each side.
TRect CentralHalf(const TRect& r)
{
    const int32_t dx = (r.maxX - r.minX) / 4, dy = (r.maxY - r.minY) / 4;
    return TRect(r.minX + dx, r.minY + dy, r.maxX - dx, r.maxY - dy);
}

bool Meet(const TRect& a, const TRect& b)
{
    return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

} // namespace

TEST(MapLabelsRealData, MonacoLabelsKeepClearAndNameTheExtract)
{
    const std::string path = CompiledMonacoMap("-route=no");
    if (path.empty())
        GTEST_SKIP() << "no Monaco extract in the shared sample data";
    const std::string osm = ReadFile(MonacoOsmFile());
    // A view of 1:5000 about a point in Monte-Carlo, and one of the whole principality.
    const TRectFP centre{7.4246 - 0.001, 43.7384 - 0.001, 7.4246 + 0.001, 43.7384 + 0.001};
    const TRectFP whole{7.4075, 43.7235, 7.4405, 43.7530};
    const TDrawnLabels drawn = DrawLabels(path, true, &centre, 5000);
    const TDrawnLabels wide = DrawLabels(path, true, &whole);

    std::set<std::u16string> streets, places, areas;
    for (const TDrawnLabels* view : {&drawn, &wide})
    {
        // Glyphs of different labels may touch at their anti-aliased edges, never further in.
        const auto& labels = view->labels;
        for (size_t i = 0; i < labels.size(); i++)
            for (size_t j = i + 1; j < labels.size(); j++)
                for (const TRect& a : labels[i].glyphs)
                    for (const TRect& b : labels[j].glyphs)
                        ASSERT_FALSE(Meet(CentralHalf(a), CentralHalf(b)))
                            << Utf16ToUtf8(labels[i].text.data(), labels[i].text.size()) << " meets "
                            << Utf16ToUtf8(labels[j].text.data(), labels[j].text.size());
    }
    for (const TDrawnLabels* view : {&drawn, &wide})
        for (const TPlacedLabel& label : view->labels)
        {
            EXPECT_FALSE(label.glyphs.empty());
            if (!IsTagValue(osm, label.text))
                continue;
            if (label.kind == TPlacedLabel::ELine && label.layer.starts_with(u"road/"))
                streets.insert(label.text);
            else if (label.kind == TPlacedLabel::EPoint && label.layer.starts_with(u"place/"))
                places.insert(label.text);
            else if (label.kind == TPlacedLabel::EArea)
                areas.insert(label.text);
        }
    EXPECT_GE(streets.size(), 10u);
    EXPECT_GE(places.size(), 2u);
    EXPECT_GE(areas.size(), 1u);

    // Without labels the picture differs inside the glyph boxes listed.
    const TDrawnLabels plain = DrawLabels(path, false, &centre, 5000);
    ASSERT_EQ(plain.pixels.size(), drawn.pixels.size());
    size_t differing = 0, inside = 0;
    for (const TPlacedLabel& label : drawn.labels)
        for (const TRect& glyph : label.glyphs)
            for (int32_t y = std::max(glyph.minY, 0); y < std::min(glyph.maxY, 768); y++)
                for (int32_t x = std::max(glyph.minX, 0); x < std::min(glyph.maxX, 1024); x++)
                {
                    const size_t at = (size_t(y) * 1024 + size_t(x)) * 4;
                    inside++;
                    differing +=
                        std::equal(plain.pixels.begin() + ptrdiff_t(at), plain.pixels.begin() + ptrdiff_t(at + 4),
                                   drawn.pixels.begin() + ptrdiff_t(at))
                            ? 0
                            : 1;
                }
    EXPECT_GT(differing, inside / 10) << differing << " of " << inside;
}

TEST(MapLabelsRealData, CyrillicNamesArePlaced)
{
    const std::string path = CompiledSampleMap("moscow-ostankino-small.osm", "-route=no");
    if (path.empty())
        GTEST_SKIP() << "no Moscow extract in the shared sample data";
    const std::string osm = ReadFile(std::string(GALDRIMON_SHARED_DATA) + "/osm/moscow-ostankino-small.osm");
    const TDrawnLabels drawn = DrawLabels(path, true, nullptr);
    size_t cyrillic = 0;
    for (const TPlacedLabel& label : drawn.labels)
    {
        const bool hasCyrillic =
            std::any_of(label.text.begin(), label.text.end(), [](char16_t c) { return c >= 0x400 && c <= 0x4FF; });
        if (hasCyrillic && IsTagValue(osm, label.text) && !label.glyphs.empty())
            cyrillic++;
    }
    EXPECT_GE(cyrillic, 3u);
}
