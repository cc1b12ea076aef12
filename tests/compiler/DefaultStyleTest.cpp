// The default style sheet (styles/default.xml): it compiles at every zoom level, by day and
// by night, and has a layer for every layer the built-in import rules write, and draws the
// images, hill shading and generated lines skelbor writes besides them; on the Monaco
// extract it draws roads, water and parks in their colours.
#include "ContourText.h"
#include "SkelborMonaco.h"
#include "SkelborRun.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "draw/Engine.h"
#include "draw/Map.h"
#include "draw/MapDrawParam.h"
#include "draw/MapDrawer.h"
#include "draw/MapStore.h"
#include "draw/TileServer.h"
#include "geometry/Projection.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/FreeTypeTypeface.h"
#include "import/StandardImportRules.h"
#include "mapdata/Geometry.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <functional>
#include <regex>
#include <set>
#include <string>

namespace Galdrimon
{
namespace
{

const std::string KDefaultStyle = std::string(GALDRIMON_TEST_DATA) + "/../../styles/default.xml";

// The layers the built-in rules write ("layer" attributes and "set_layer" names).
std::set<std::string> RuleLayers()
{
    const std::string rules(ImportRules::StandardImportRulesText());
    std::set<std::string> layers;
    const std::regex pattern(R"re((?:\slayer|<set_layer[^>]*\sname)="([^"]+)")re");
    for (auto it = std::sregex_iterator(rules.begin(), rules.end(), pattern); it != std::sregex_iterator(); ++it)
        layers.insert((*it)[1].str());
    return layers;
}

TEST(DefaultStyle, CompilesAtEveryZoomWithALayerForEveryRuleLayer)
{
    std::set<std::string> wanted = RuleLayers();
    ASSERT_GE(wanted.size(), 20u);
    wanted.insert("map-extent");
    wanted.insert("map-border");
    const std::vector<TStyleSheetData> sheets{TStyleSheetData(KDefaultStyle)};

    TMapDataBaseParam param;
    param.pointFormat = KPointFormatMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    auto database = std::make_shared<CMemoryMapDataBase>(param);
    uint64_t id = 0;
    // An object spanning a continent leaves room to zoom out to level 0.
    database->InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline("0,0 4000000,3000000"), CString(),
                           0, id, false);
    for (const bool night : {false, true})
        for (int zoom = 0; zoom <= 21; zoom++)
        {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << (night ? " at night" : ""));
            CMap map(nullptr, {database}, 256, 256);
            map.SetScaleLimits(1, 1e9);
            map.SetScaleDenominator(map.ZoomLevelToScale(zoom, 256));
            map.SetNightMode(night);
            TXmlErrorLocation where;
            const uint32_t code =
                CatchResult([&] { map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr, &where); });
            ASSERT_EQ(code, 0u) << "line " << where.line << ", column " << where.column;
            std::set<std::string> names;
            for (const auto& layer : map.Style().layers)
                names.insert(layer->name.ToUtf8());
            for (const std::string& name : wanted)
                EXPECT_TRUE(names.count(name)) << "no layer " << name;
            EXPECT_NE(map.Style().landLayer, nullptr);
            // The layers skelbor writes besides those of the rules (images, hill shading from
            // height tiles, urban areas, graticule and grid) are drawn too: a map of an image
            // or a height tile alone, or made with -graticule, showed nothing of them.
            for (const char* name : {"image", "terrain-shadow", "urban-area", "graticule", "grid"})
            {
                bool drawn = false;
                for (const auto& layer : map.Style().layers)
                    drawn = drawn || (layer->name.ToUtf8() == name && !DrawsNothing(*layer));
                EXPECT_TRUE(drawn) << "layer " << name << " draws nothing";
            }
        }
}

// An engine that reads compiled maps and draws text in DejaVu Sans, so the sheet's labels
// and the letters of its icons are drawn too.
std::shared_ptr<CEngine> MonacoEngine()
{
    auto engine = CEngine::CreateShared();
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS));
    engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS_BOLD));
    return engine;
}

// The tests that draw the Monaco extract: the map compiled without route data and opened on
// an engine of MonacoEngine(); skipped when the extract is not there.
class DefaultStyleOnMonaco : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string osm = Galdrimon::Test::MonacoOsmFile();
        if (!std::filesystem::exists(osm))
            GTEST_SKIP() << "the Monaco extract is not available: " << osm;
        path = Galdrimon::Test::CompiledSampleMap("monaco-2021-04-21.osm", "-route=no");
        ASSERT_FALSE(path.empty());
        database = engine->OpenMapDataBase(CString(path));
    }

    std::string path;
    std::shared_ptr<CEngine> engine = MonacoEngine();
    std::shared_ptr<CMapDataBase> database;
};

// A drawing of the Monaco extract with the default sheet.
struct TMonacoDrawing
{
    static constexpr int32_t KWidth = 1024, KHeight = 768;
    std::vector<uint8_t> png;
    std::vector<TColor> pixels;
    // Objects of the view by layer, and the conversion of their points to display pixels.
    CMap* map = nullptr;

    TColor Pixel(double x, double y) const
    {
        return pixels[size_t(int32_t(y)) * KWidth + size_t(int32_t(x))];
    }

};

// With or without the names and icons, which are drawn over everything else.
TMonacoDrawing DrawMonaco(CMap& map, const std::shared_ptr<CEngine>& engine, bool labels = true)
{
    TMonacoDrawing drawing;
    C32BitColorBitmapGraphicsContext target(CEngine::DrawingResources(engine), TMonacoDrawing::KWidth,
                                            TMonacoDrawing::KHeight);
    CMapDrawParam param;
    param.options[KDrawOptionLabels] = labels ? 1 : 0;
    map.Draw(target, &param);
    CMemoryOutputStream stream;
    TResult result;
    target.Bitmap()->WritePng(result, stream, false);
    EXPECT_FALSE(result);
    drawing.png = stream.Data();
    for (int32_t y = 0; y < TMonacoDrawing::KHeight; y++)
    {
        // Pixels are stored alpha, blue, green, red.
        const uint8_t* row = target.Bitmap()->Row(y);
        for (int32_t x = 0; x < TMonacoDrawing::KWidth; x++)
            drawing.pixels.push_back(TColor::FromRgba(row[4 * x + 3], row[4 * x + 2], row[4 * x + 1], row[4 * x]));
    }
    drawing.map = &map;
    return drawing;
}

// A temporary folder of the test, removed with everything in it.
struct TFolder
{
    std::string path = SkelborRun::MakeFolder();
    ~TFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

bool Near(TColor a, TColor b, int32_t tolerance)
{
    return std::abs(int32_t(a.Red()) - int32_t(b.Red())) + std::abs(int32_t(a.Green()) - int32_t(b.Green())) +
               std::abs(int32_t(a.Blue()) - int32_t(b.Blue())) <=
           tolerance;
}

// The share of samples that meet a test, over points taken from the objects of some layers:
// along lines every 3 pixels, or on a grid of 4 pixels inside polygons. The test gives 1 for
// a sample that meets it, 0 for one that does not and -1 for one that does not count (a
// pixel of something drawn over the object).
struct TSampleCount
{
    size_t samples = 0;
    size_t met = 0;
    double Share() const { return samples ? double(met) / double(samples) : 0; }
};

TSampleCount Sample(const TMonacoDrawing& drawing, const std::vector<const char*>& layers,
                    const std::function<bool(const CMapObject&)>& select, const std::function<int(TColor)>& test)
{
    CMap& map = *drawing.map;
    Router::TMapQuery query;
    for (const char* layer : layers)
        query.layers.emplace_back(layer);
    double x0 = 0, y0 = 0, x1 = TMonacoDrawing::KWidth, y1 = TMonacoDrawing::KHeight;
    map.ConvertPoint(x0, y0, KCoordTypeDisplay, KCoordTypeMap);
    map.ConvertPoint(x1, y1, KCoordTypeDisplay, KCoordTypeMap);
    query.clip = TRect(int32_t(std::min(x0, x1)), int32_t(std::min(y0, y1)), int32_t(std::max(x0, x1)),
                       int32_t(std::max(y0, y1)));
    std::vector<std::unique_ptr<CMapObject>> objects;
    map.Find(query, objects);
    TSampleCount count;
    auto visit = [&](double x, double y) {
        map.ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDisplay);
        // Away from the edges, where a line may run out of the picture.
        if (x < 2 || y < 2 || x >= TMonacoDrawing::KWidth - 2 || y >= TMonacoDrawing::KHeight - 2)
            return;
        const int outcome = test(drawing.Pixel(x, y));
        if (outcome < 0)
            return;
        count.samples++;
        count.met += outcome;
    };
    double metresPerPixel = 0;
    {
        double ax = 0, ay = 0, bx = 1, by = 0;
        map.ConvertPoint(ax, ay, KCoordTypeDisplay, KCoordTypeMap);
        map.ConvertPoint(bx, by, KCoordTypeDisplay, KCoordTypeMap);
        metresPerPixel = std::hypot(bx - ax, by - ay);
    }
    for (const auto& object : objects)
    {
        if (!select(*object))
            continue;
        for (size_t c = 0; c < object->ContourCount(); c++)
        {
            const TContour contour = object->ContourAt(c);
            const size_t n = contour.PointCount();
            if (object->Type() == KMapObjectLine)
                for (size_t i = 0; i + 1 < n; i++)
                {
                    const TOutlinePoint a = contour.PointAt(i), b = contour.PointAt(i + 1);
                    const double length = std::hypot(double(b.x - a.x), double(b.y - a.y)) / metresPerPixel;
                    for (double t = 0; t < length; t += 3)
                        visit(a.x + (b.x - a.x) * t / length, a.y + (b.y - a.y) * t / length);
                }
            else if (object->Type() == KMapObjectPolygon && n >= 3)
            {
                TRect bounds(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
                for (size_t i = 0; i < n; i++)
                    bounds.Combine(TPoint(contour.PointAt(i).x, contour.PointAt(i).y));
                const double step = 4 * metresPerPixel;
                for (double y = bounds.minY + step / 2; y < bounds.maxY; y += step)
                    for (double x = bounds.minX + step / 2; x < bounds.maxX; x += step)
                        if (contour.Contains(x, y))
                            visit(x, y);
            }
        }
    }
    return count;
}

// True when the pixel lies on the way from colour a to colour b, within a tolerance: an
// anti-aliased edge of something of colour b drawn over colour a.
bool Between(TColor pixel, TColor a, TColor b, double tolerance)
{
    const double d[3] = {double(b.Red()) - a.Red(), double(b.Green()) - a.Green(), double(b.Blue()) - a.Blue()};
    const double p[3] = {double(pixel.Red()) - a.Red(), double(pixel.Green()) - a.Green(),
                         double(pixel.Blue()) - a.Blue()};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (dd == 0)
        return false;
    const double t = std::clamp((p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / dd, 0.0, 1.0);
    return std::fabs(p[0] - t * d[0]) + std::fabs(p[1] - t * d[1]) + std::fabs(p[2] - t * d[2]) <= tolerance;
}

// The base style and the conditional styles of a layer.
std::vector<const TLayerStyle*> SubStyles(const CStyleLayer& layer)
{
    std::vector<const TLayerStyle*> styles{&layer.baseStyle};
    for (const auto& conditional : layer.conditionalStyles)
        styles.push_back(&conditional->style);
    return styles;
}

// The visible colours of the lines and areas of the layers whose names are wanted: what may
// be drawn over the objects whose colours a test samples.
std::vector<TColor> LayerColours(const CMapStyle& style, const std::function<bool(const std::string&)>& wanted)
{
    std::vector<TColor> colours;
    for (const auto& layer : style.layers)
        if (wanted(layer->name.ToUtf8()))
            for (const TLayerStyle* sub : SubStyles(*layer))
                for (const TPaint* paint : {&sub->line.fill, &sub->line.border, &sub->polygonFill, &sub->polygonBorder})
                    if (paint->color.Alpha() != 0)
                        colours.push_back(paint->color);
    return colours;
}

TEST_F(DefaultStyleOnMonaco, MonacoRoadsWaterAndParksInTheirColours)
{
    const std::vector<TStyleSheetData> sheets{TStyleSheetData(KDefaultStyle)};

    const TColor water(0xFFE0CDAF);
    struct TCase
    {
        const char* name;
        double scale;
        double zoom;
        bool night;
        // Roads, water and green areas are checked (in the day at large scales).
        bool colours;
    } const cases[] = {
        {"1:5,000", 5000, -1, false, true}, {"zoom 12", 0, 12, false, false}, {"zoom 15", 0, 15, false, true},
        {"zoom 17", 0, 17, false, true},    {"1:5,000 at night", 5000, -1, true, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMap map(engine, {database}, TMonacoDrawing::KWidth, TMonacoDrawing::KHeight);
        map.ViewGeometry(TGeometry(TRectFP{7.409205, 43.72335, 7.448637, 43.75169}, KCoordTypeDegrees), 0, 0, false);
        map.SetScaleDenominator(c.zoom >= 0 ? map.ZoomLevelToScale(c.zoom, 256) : c.scale);
        map.SetNightMode(c.night);
        map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
        const TMonacoDrawing labelled = DrawMonaco(map, engine);
        ASSERT_GT(labelled.png.size(), 8u);
        EXPECT_EQ(std::string(labelled.png.begin() + 1, labelled.png.begin() + 4), "PNG");
        EXPECT_TRUE(DrawMonaco(map, engine).png == labelled.png) << "a second drawing differs";
        if (!c.colours)
            continue;
        // The colours of the areas and lines are sampled where no name or icon covers them.
        const TMonacoDrawing drawing = DrawMonaco(map, engine, false);

        // The colours of road lines as drawn at this scale (thin lines take their casing
        // into their fill), and those of buildings, roads and paths, which may lie over parks.
        std::vector<TColor> roadColours;
        for (const auto& layer : map.Style().layers)
            if (layer->name.ToUtf8().starts_with("road/"))
                for (const TLayerStyle* style : SubStyles(*layer))
                    for (const TPaint* paint : {&style->line.fill, &style->line.border, &style->bridge.bridgeBorder})
                        if (paint->color.Alpha() != 0)
                            roadColours.push_back(paint->color);
        const std::vector<TColor> overColours = LayerColours(map.Style(), [](const std::string& name) {
            return name.starts_with("road/") || name == "path" || name == "building" || name == "railway";
        });
        auto nearAny = [](TColor pixel, const std::vector<TColor>& colours, int32_t tolerance) {
            for (const TColor& colour : colours)
                if (Near(pixel, colour, tolerance))
                    return true;
            return false;
        };

        const TSampleCount roads = Sample(
            drawing, {"road/major", "road/mid", "road/minor"},
            // Tunnels and roads below ground level are drawn under what lies above them.
            [](const CMapObject& o) {
                return (o.IntegerAttribute() & KRoadTunnel) == 0 && RoadLevel(o.IntegerAttribute()) >= 0;
            },
            [&](TColor pixel) { return nearAny(pixel, roadColours, 60) ? 1 : 0; });
        EXPECT_GT(roads.samples, 200u);
        EXPECT_GE(roads.Share(), 0.9) << roads.met << " of " << roads.samples << " road samples";

        const TSampleCount blue = Sample(
            drawing, {"waterway/major", "land/minor"},
            [](const CMapObject& o) {
                return o.Type() == KMapObjectPolygon &&
                       (o.LayerName() && *o.LayerName() == CString("waterway/major") ? true : o.OsmType() == "mna");
            },
            [&](TColor pixel) { return nearAny(pixel, overColours, 20) ? -1 : Near(pixel, water, 30) ? 1 : 0; });
        EXPECT_GT(blue.samples, 50u);
        EXPECT_GE(blue.Share(), 0.7) << blue.met << " of " << blue.samples << " water samples";

        const TSampleCount green = Sample(
            drawing, {"land/minor", "land/major"},
            [](const CMapObject& o) {
                const std::string code = o.OsmType();
                return o.Type() == KMapObjectPolygon && (code == "par" || code == "gdn" || code == "woo" || code == "for");
            },
            [&](TColor pixel) {
                if (nearAny(pixel, overColours, 20))
                    return -1;
                return pixel.Green() > pixel.Red() + 10 && pixel.Green() > pixel.Blue() + 10 ? 1 : 0;
            });
        // Samples under buildings, roads, paths and railways do not count; the others that
        // are not green fall on pitches, playgrounds and ponds inside the parks.
        EXPECT_GT(green.samples, 50u);
        EXPECT_GE(green.Share(), 0.65) << green.met << " of " << green.samples << " park and wood samples";
    }
}

// The Monaco views of the colour test.
struct TMonacoView
{
    const char* name;
    double scale;
    double zoom;
    bool night;
};
const TMonacoView KMonacoViews[] = {
    {"1:5,000", 5000, -1, false}, {"zoom 12", 0, 12, false}, {"zoom 15", 0, 15, false},
    {"zoom 17", 0, 17, false},    {"1:5,000 at night", 5000, -1, true},
};

void SetView(CMap& map, const TMonacoView& view)
{
    map.ViewGeometry(TGeometry(TRectFP{7.409205, 43.72335, 7.448637, 43.75169}, KCoordTypeDegrees), 0, 0, false);
    map.SetScaleDenominator(view.zoom >= 0 ? map.ZoomLevelToScale(view.zoom, 256) : view.scale);
    map.SetNightMode(view.night);
}

// The pictures of the Monaco views are PNG files that pngcheck and Pillow accept.
TEST_F(DefaultStyleOnMonaco, MonacoPicturesPassPngcheckAndPillow)
{
    const bool pngcheck = std::system("command -v pngcheck > /dev/null 2>&1") == 0;
    const bool pillow = std::system("/usr/bin/python3 -c 'import PIL' > /dev/null 2>&1") == 0;
    if (!pngcheck && !pillow)
        GTEST_SKIP() << "neither pngcheck nor Pillow for /usr/bin/python3 is installed";
    const std::vector<TStyleSheetData> sheets{TStyleSheetData(KDefaultStyle)};
    const TFolder folder;
    for (const TMonacoView& view : KMonacoViews)
    {
        SCOPED_TRACE(view.name);
        CMap map(engine, {database}, TMonacoDrawing::KWidth, TMonacoDrawing::KHeight);
        SetView(map, view);
        map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
        const TMonacoDrawing drawing = DrawMonaco(map, engine);
        const std::string file = folder.path + "/view.png";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(drawing.png.data()),
                                                    std::streamsize(drawing.png.size()));
        if (pngcheck)
        {
            EXPECT_EQ(std::system(("pngcheck -q '" + file + "' > /dev/null 2>&1").c_str()), 0) << "pngcheck";
        }
        if (pillow)
        {
            const std::string script = "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.verify(); "
                                       "im = Image.open(sys.argv[1]); im.load(); "
                                       "sys.exit(0 if im.size == (1024, 768) else 1)";
            EXPECT_EQ(std::system(("/usr/bin/python3 -c '" + script + "' '" + file + "' > /dev/null 2>&1").c_str()), 0)
                << "Pillow";
        }
    }
}

// The names of streets and places of the Monaco extract, drawn with the default sheet at
// 1:5,000 about Monte-Carlo and over the whole principality: at least ten streets and two
// places, and glyphs of different labels meet at most at their anti-aliased edges.
TEST_F(DefaultStyleOnMonaco, MonacoNamesOfStreetsAndPlacesKeepClear)
{
    const std::vector<TStyleSheetData> sheets{TStyleSheetData(KDefaultStyle)};
    const TRectFP centre{7.4246 - 0.001, 43.7384 - 0.001, 7.4246 + 0.001, 43.7384 + 0.001};
    const TRectFP whole{7.4075, 43.7235, 7.4405, 43.7530};
    // The central half of a glyph box: a quarter of its width and height off each side.
    auto centralHalf = [](const TRect& r) {
        const int32_t dx = (r.maxX - r.minX) / 4, dy = (r.maxY - r.minY) / 4;
        return TRect(r.minX + dx, r.minY + dy, r.maxX - dx, r.maxY - dy);
    };
    std::set<std::u16string> streets, places;
    for (const auto& [extent, scale] : {std::pair{centre, 5000.0}, {whole, 0.0}})
    {
        CMap map(engine, {database}, TMonacoDrawing::KWidth, TMonacoDrawing::KHeight);
        map.ViewGeometry(TGeometry(extent, KCoordTypeDegrees), 0, 0, false);
        if (scale > 0)
            map.SetScaleDenominator(scale);
        map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
        std::vector<TPlacedLabel> labels;
        const TPlacedLabelHook previous =
            SetPlacedLabelHook([&](const TPlacedLabel& label) { labels.push_back(label); });
        DrawMonaco(map, engine);
        SetPlacedLabelHook(previous);
        // Names only: icons of the label stage are reported too, with their boxes as glyphs,
        // and are tested against names on their own.
        std::erase_if(labels, [](const TPlacedLabel& label) { return label.kind == TPlacedLabel::EIcon; });
        for (size_t i = 0; i < labels.size(); i++)
            for (size_t j = i + 1; j < labels.size(); j++)
                for (const TRect& a : labels[i].glyphs)
                    for (const TRect& b : labels[j].glyphs)
                    {
                        const TRect p = centralHalf(a), q = centralHalf(b);
                        ASSERT_FALSE(p.minX < q.maxX && q.minX < p.maxX && p.minY < q.maxY && q.minY < p.maxY)
                            << Utf16ToUtf8(labels[i].text.data(), labels[i].text.size()) << " meets "
                            << Utf16ToUtf8(labels[j].text.data(), labels[j].text.size());
                    }
        for (const TPlacedLabel& label : labels)
        {
            // Icons without a name are placed as labels without glyphs.
            EXPECT_TRUE(label.text.empty() || !label.glyphs.empty())
                << Utf16ToUtf8(label.text.data(), label.text.size());
            if (label.kind == TPlacedLabel::ELine && label.layer.starts_with(u"road/"))
                streets.insert(label.text);
            else if (label.kind == TPlacedLabel::EPoint && label.layer.starts_with(u"place/"))
                places.insert(label.text);
        }
    }
    EXPECT_GE(streets.size(), 10u);
    EXPECT_GE(places.size(), 2u);
}

// On the Monaco extract at 1:3,000 and zoom 15 to 19, as a new user would look at it: about
// the town's place node no icon of a point of interest covers a name placed in the view
// (names are placed beside their icons, and an icon is tested against the names placed
// before it) and the town keeps its name at every scale; about the park of Fontvieille parks
// are drawn in their own colour, not covered by the areas around them. Footpaths cross the
// parks at every scale, drawn at least a pixel wide: from zoom 16 down their anti-aliased
// edges, in colours between theirs and the park's, cover a fifth to a third of the park
// samples, and count as the lines over the park that they are.
TEST_F(DefaultStyleOnMonaco, MonacoIconsBesideNamesPlacesNamedAndParksInTheirColour)
{
    const std::vector<TStyleSheetData> sheets{TStyleSheetData(KDefaultStyle)};
    const TColor park(0xFFB2E4C6);
    // The central half of a glyph box: anti-aliased edges may touch an icon.
    auto centralHalf = [](const TRect& r) {
        const int32_t dx = (r.maxX - r.minX) / 4, dy = (r.maxY - r.minY) / 4;
        return TRect(r.minX + dx, r.minY + dy, r.maxX - dx, r.maxY - dy);
    };
    // The middle of the park of Fontvieille, the principality's largest.
    const TPointFP parkCentre(7.418950, 43.726635);
    const TMonacoView views[] = {{"1:3,000", 3000, -1, false}, {"zoom 15", 0, 15, false}, {"zoom 16", 0, 16, false},
                                 {"zoom 17", 0, 17, false},    {"zoom 18", 0, 18, false}, {"zoom 19", 0, 19, false}};
    size_t icons = 0;
    for (const TMonacoView& view : views)
    {
        SCOPED_TRACE(view.name);
        CMap map(engine, {database}, TMonacoDrawing::KWidth, TMonacoDrawing::KHeight);
        SetView(map, view);
        map.SetViewPosition(TPointFP(7.4197576, 43.7311424), KCoordTypeDegrees, TPointFP(0, 0), false);
        map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
        std::vector<TPlacedLabel> placed;
        const TPlacedLabelHook previous =
            SetPlacedLabelHook([&](const TPlacedLabel& label) { placed.push_back(label); });
        DrawMonaco(map, engine);
        SetPlacedLabelHook(previous);
        for (const TPlacedLabel& icon : placed)
        {
            if (icon.kind != TPlacedLabel::EIcon)
                continue;
            icons++;
            for (const TPlacedLabel& name : placed)
                for (const TRect& glyph : name.kind == TPlacedLabel::EIcon ? std::vector<TRect>() : name.glyphs)
                    EXPECT_FALSE(centralHalf(glyph).Intersects(icon.glyphs.front()))
                        << "an icon of " << Utf16ToUtf8(icon.layer.data(), icon.layer.size()) << " covers "
                        << Utf16ToUtf8(name.text.data(), name.text.size());
        }
        EXPECT_TRUE(std::any_of(placed.begin(), placed.end(), [](const TPlacedLabel& name) {
            return name.kind == TPlacedLabel::EPoint && name.layer == u"place/major" && name.text == u"Monaco";
        })) << "the town's name is not placed";

        // The park colour is sampled about the park, without labels.
        map.SetViewPosition(parkCentre, KCoordTypeDegrees, TPointFP(0, 0), false);
        const TMonacoDrawing drawing = DrawMonaco(map, engine, false);
        // Roads, paths, buildings, railways, pitches, playgrounds and ponds lie over parks;
        // so do the anti-aliased edges of their lines, in colours between theirs and the park's.
        const std::vector<TColor> overColours = LayerColours(map.Style(), [](const std::string& name) {
            return name.starts_with("road/") || name == "path" || name == "building" || name == "railway" ||
                   name.starts_with("amenity/") || name.starts_with("waterway/");
        });
        const TSampleCount parks = Sample(
            drawing, {"land/minor"}, [](const CMapObject& o) { return o.Type() == KMapObjectPolygon && o.OsmType() == "par"; },
            [&](TColor pixel) {
                for (const TColor& colour : overColours)
                    if (Near(pixel, colour, 20))
                        return -1;
                if (Near(pixel, park, 20))
                    return 1;
                for (const TColor& colour : overColours)
                    if (Between(pixel, park, colour, 12))
                        return -1;
                return 0;
            });
        EXPECT_GE(parks.samples, 100u);
        EXPECT_GE(parks.Share(), 0.85) << parks.met << " of " << parks.samples << " park samples";
    }
    EXPECT_GT(icons, 20u);
}

// Tiles of 256 pixels about the places of the Monaco extract at zoom 15 to 19, drawn with the
// default sheet through the tile server: every place keeps its name at every zoom, in the
// tile of its node or a neighbour (tiles that placed only what fitted inside them lost
// Monte-Carlo at zoom 15 to 17, the town at 18 and Les Moneghetti at 18 and 19), and a name
// placed in a tile whose letters reach into a neighbouring tile is placed by that tile too,
// at the same pixels, so that a tile edge neither cuts a name nor leaves it out.
TEST_F(DefaultStyleOnMonaco, MonacoTilesKeepPlaceNamesAcrossTheirEdges)
{
    const std::vector<TStyleSheetData> sheets{TStyleSheetData(KDefaultStyle)};
    auto source = std::make_shared<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{database}, 256, 256);
    source->SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
    CTileServer server(source, nullptr, 256, 0);
    const int32_t margin = CTileServer::LabelMargin(256);

    // The named places of the principality, in degrees.
    struct TPlace
    {
        std::u16string name;
        double lon, lat;
    };
    std::vector<TPlace> places;
    {
        Router::TMapQuery query;
        query.layers = {CString("place/major"), CString("place/minor")};
        double x0 = 7.4095, y0 = 43.7250, x1 = 7.4390, y1 = 43.7490;
        source->ConvertPoint(x0, y0, KCoordTypeDegrees, KCoordTypeMap);
        source->ConvertPoint(x1, y1, KCoordTypeDegrees, KCoordTypeMap);
        query.clip = TRect(int32_t(std::min(x0, x1)), int32_t(std::min(y0, y1)), int32_t(std::max(x0, x1)),
                           int32_t(std::max(y0, y1)));
        std::vector<std::unique_ptr<CMapObject>> objects;
        source->Find(query, objects);
        for (const auto& object : objects)
        {
            const TText name = object->Label();
            if (object->Type() != KMapObjectPoint || name.Length() == 0 || object->ContourCount() == 0)
                continue;
            double x = object->ContourAt(0).PointAt(0).x, y = object->ContourAt(0).PointAt(0).y;
            source->ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDegrees);
            places.push_back(TPlace{std::u16string(name.Text(), name.Length()), x, y});
        }
    }
    ASSERT_GE(places.size(), 3u);

    // A placed name in whole pixels of the zoom level: its text and glyph boxes.
    struct TName
    {
        std::u16string text;
        std::vector<TRect> glyphs;
        bool operator==(const TName&) const = default;
    };
    std::map<std::tuple<int32_t, int32_t, int32_t>, std::vector<TName>> tiles;
    auto tileNames = [&](int32_t zoom, int32_t column, int32_t row) -> const std::vector<TName>& {
        auto [at, added] = tiles.try_emplace({zoom, column, row});
        if (!added)
            return at->second;
        std::vector<TPlacedLabel> placed;
        const TPlacedLabelHook previous =
            SetPlacedLabelHook([&](const TPlacedLabel& label) { placed.push_back(label); });
        server.DrawTile(zoom, column, row);
        SetPlacedLabelHook(previous);
        const TRect tile(column * 256, row * 256, column * 256 + 256, row * 256 + 256);
        for (const TPlacedLabel& label : placed)
        {
            if (label.kind != TPlacedLabel::EPoint || !label.layer.starts_with(u"place/"))
                continue;
            TName name{label.text, {}};
            bool inTile = false;
            for (const TRect& g : label.glyphs)
            {
                const int32_t dx = column * 256 - margin, dy = row * 256 - margin;
                name.glyphs.push_back(TRect(g.minX + dx, g.minY + dy, g.maxX + dx, g.maxY + dy));
                inTile = inTile || name.glyphs.back().Intersects(tile);
            }
            if (inTile)
                at->second.push_back(name);
        }
        return at->second;
    };

    // The column and row of the tile of a place at a zoom level.
    auto tileOf = [](const TPlace& place, int32_t zoom) {
        constexpr double KPi = 3.14159265358979323846;
        const double tiles = double(1 << zoom), lat = place.lat * KPi / 180;
        return TPoint(int32_t((place.lon + 180) / 360 * tiles),
                      int32_t((1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / KPi) / 2 * tiles));
    };
    for (int32_t zoom = 15; zoom <= 19; zoom++)
    {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        for (const TPlace& place : places)
        {
            const int32_t column = tileOf(place, zoom).x, row = tileOf(place, zoom).y;
            bool named = false;
            for (int32_t r = row - 1; r <= row + 1; r++)
                for (int32_t c = column - 1; c <= column + 1; c++)
                    for (const TName& name : tileNames(zoom, c, r))
                    {
                        named = named || name.text == place.name;
                        // Every neighbour of the 3 x 3 tiles that the name reaches into has
                        // it too, at the same pixels.
                        for (int32_t nr = row - 1; nr <= row + 1; nr++)
                            for (int32_t nc = column - 1; nc <= column + 1; nc++)
                            {
                                const TRect neighbour(nc * 256, nr * 256, nc * 256 + 256, nr * 256 + 256);
                                if ((nc == c && nr == r) ||
                                    std::none_of(name.glyphs.begin(), name.glyphs.end(),
                                                 [&](const TRect& g) { return g.Intersects(neighbour); }))
                                    continue;
                                const std::vector<TName>& there = tileNames(zoom, nc, nr);
                                EXPECT_NE(std::find(there.begin(), there.end(), name), there.end())
                                    << Utf16ToUtf8(name.text.data(), name.text.size()) << " of tile " << c << ","
                                    << r << " is not in tile " << nc << "," << nr;
                            }
                    }
            EXPECT_TRUE(named) << Utf16ToUtf8(place.name.data(), place.name.size()) << " has no name";
        }
    }

    // A label sink receives the labels that reach into the tile, in the tile's pixels: at
    // zoom 17 about the first place some of them cross the tile's edges.
    class TSink : public MLabelSink
    {
    public:
        void HandleLabel(const CBitmap&, const TRect& rect, const TPoint&) override { rects.push_back(rect); }
        std::vector<TRect> rects;
    } sink;
    TTileDrawOptions options;
    options.labelSink = &sink;
    const int32_t column = tileOf(places.front(), 17).x, row = tileOf(places.front(), 17).y;
    size_t crossing = 0;
    for (int32_t r = row - 1; r <= row + 1; r++)
        for (int32_t c = column - 1; c <= column + 1; c++)
        {
            sink.rects.clear();
            server.DrawTile(17, c, r, &options);
            EXPECT_FALSE(sink.rects.empty());
            for (const TRect& rect : sink.rects)
            {
                EXPECT_TRUE(rect.Intersects(TRect(0, 0, 256, 256)));
                crossing += rect.minX < 0 || rect.minY < 0 || rect.maxX > 256 || rect.maxY > 256;
            }
        }
    EXPECT_GT(crossing, 0u);
}

// An icon whose picture cannot be made (here: the default sheet with a hot spot that is no
// length) is left out and the map is drawn all the same; asked for directly, such an icon
// gives its error, the same each time without being made again.
TEST_F(DefaultStyleOnMonaco, IconsThatCannotBeMadeLeaveTheDrawingWhole)
{
    std::ifstream file(KDefaultStyle, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string icon = "<icon id=\"~id~\"";
    const size_t at = text.find(icon);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + icon.size(), " hotSpotX=\"wide\"");
    const std::vector<TStyleSheetData> sheets{TStyleSheetData::FromText(text)};
    CMap map(engine, {database}, TMonacoDrawing::KWidth, TMonacoDrawing::KHeight);
    map.ViewGeometry(TGeometry(TRectFP{7.409205, 43.72335, 7.448637, 43.75169}, KCoordTypeDegrees), 0, 0, false);
    map.SetScaleDenominator(map.ZoomLevelToScale(17, 256));
    map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
    TMonacoDrawing drawing;
    ASSERT_EQ(CatchResult([&] { drawing = DrawMonaco(map, engine); }), 0u);
    EXPECT_GT(drawing.png.size(), 1000u);

    std::shared_ptr<CIcon> parking;
    for (const auto& own : map.Style().icons)
        if (own && own->name == CString("parking"))
            parking = own;
    ASSERT_NE(parking, nullptr);
    EXPECT_FALSE(parking->Usable());
    const uint32_t code = CatchResult([&] { parking->Bitmap(); });
    EXPECT_NE(code, 0u);
    EXPECT_EQ(CatchResult([&] { parking->Bitmap(); }), code);
}

// The sea shows where land polygons were compiled in: land made from the water polygons of
// the Monaco coast (by ogr2ogr) gives blue sea beside the coast; without them that place is
// land.
TEST(DefaultStyle, MonacoSeaWithLandPolygonsElseLand)
{
    const std::string osm = Galdrimon::Test::MonacoOsmFile();
    const std::string water = std::string(GALDRIMON_SHARED_DATA) + "/shp/water-polygons-monaco/water_polygons.shp";
    if (!std::filesystem::exists(osm) || !std::filesystem::exists(water))
        GTEST_SKIP() << "the Monaco extract or its water polygons are not available";
    if (std::system("ogr2ogr --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ogr2ogr is not installed";
    const TFolder folder;
    // Land: a rectangle about Monaco (Web Mercator metres) less the water polygons.
    const std::string land = "cd '" + folder.path +
                             "' && ogr2ogr -f 'ESRI Shapefile' -a_srs EPSG:3857 land_polygons.shp '" + water +
                             "' -dialect sqlite -sql \"SELECT ST_Difference(BuildMBR(821537.8, 5417593.6, "
                             "832669.8, 5431459.6), ST_Union(geometry)) AS geometry FROM water_polygons\" "
                             "> ogr.txt 2>&1";
    if (std::system(land.c_str()) != 0 || !std::filesystem::exists(folder.path + "/land_polygons.shp"))
        GTEST_SKIP() << "ogr2ogr cannot make the land polygons (no SQLite dialect with spatial functions?)";
    SkelborRun::WriteFile(folder.path + "/land.skelbor", "<GaldrimonImportRules><file_type name=\"land_polygons.shp\">"
                                                         "<commit layer=\"outline\"/></file_type></GaldrimonImportRules>");
    const SkelborRun::TRun run =
        SkelborRun::RunSkelbor(folder.path, "-route=no '" + osm + "' land.skelbor land_polygons.shp land.qvf1");
    ASSERT_EQ(run.status, 0) << run.log;
    const std::string withoutLand = Galdrimon::Test::CompiledSampleMap("monaco-2021-04-21.osm", "-route=no");
    ASSERT_FALSE(withoutLand.empty());

    auto engine = MonacoEngine();
    const std::vector<TStyleSheetData> sheets{TStyleSheetData(KDefaultStyle)};
    for (const auto& [path, sea] : {std::pair{folder.path + "/land.qvf1", true}, {withoutLand, false}})
    {
        SCOPED_TRACE(sea ? "with land polygons" : "without land polygons");
        std::shared_ptr<CMapDataBase> database = engine->OpenMapDataBase(CString(path));
        CMap map(engine, {database}, TMonacoDrawing::KWidth, TMonacoDrawing::KHeight);
        map.ViewGeometry(TGeometry(TRectFP{7.409205, 43.72335, 7.448637, 43.75169}, KCoordTypeDegrees), 0, 0, false);
        map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
        const TMonacoDrawing drawing = DrawMonaco(map, engine);
        // Open water south-east of the port, and a land point inland of the town.
        double x = 7.445, y = 43.728;
        map.ConvertPoint(x, y, KCoordTypeDegrees, KCoordTypeDisplay);
        const TColor pixel = drawing.Pixel(x, y);
        EXPECT_EQ(Near(pixel, TColor(0xFFE0CDAF), 10), sea) << std::hex << pixel.value;
        EXPECT_EQ(Near(pixel, TColor(0xFFE7EEF1), 10), !sea) << std::hex << pixel.value;
    }
}

} // namespace
} // namespace Galdrimon
