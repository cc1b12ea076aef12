// Pictures of a synthetic map drawn with the test style, compared byte for byte with the
// reference PNG files in tests/data/draw. After an intended change of the drawing, run the
// test with GALDRIMON_UPDATE_GOLDEN=1 to write the references again, and look at them.
#include "ContourText.h"
#include "TestMapStyle.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "draw/MapStore.h"
#include "geometry/Projection.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/FreeTypeTypeface.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// A small deterministic generator (the same numbers on every platform).
class TRandom
{
public:
    uint32_t Next()
    {
        // A linear congruential step modulo 2^64, where the unsigned overflow is intended and well
        // defined.
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the upper 31 are used.
        return uint32_t(m_state >> 33);
    }
    // Both ends are included: Between(4, 60) picks from 57 values. High must not be below low.
    // Equal ends give that value but still use up a number.
    int32_t Between(int32_t low, int32_t high) { return low + int32_t(Next() % uint32_t(high - low + 1)); }

private:
    // The whole map follows from this seed and the sequence of draws. Another seed, or one more
    // draw in the middle, moves the objects that come after it and makes the reference pictures
    // stale.
    uint64_t m_state = 20261212;
};

std::string Point(int32_t x, int32_t y)
{
    // The trailing space lets points be joined with + into one outline.
    return std::to_string(x) + "," + std::to_string(y) + " ";
}

std::string Attribute(const char* key, const std::string& value)
{
    // Each entry starts with a NUL character, so several can be appended to one another. It is
    // built by count because the literal "\0" would be read as an empty string.
    return std::string(1, '\0') + key + "=" + value;
}

// About 200 objects of every kind the test style draws on a square of 1000 m: an island
// (outline) in the sea, woods and parks, lakes, rivers and streams, buildings with heights,
// railways, paths, and roads of three classes with bridges, tunnels, ramps, levels and
// one-way flags, some points, and places of three ranks. Woods, parks, waters and roads
// have names, major roads refs.
std::shared_ptr<CMemoryMapDataBase> SyntheticMap()
{
    auto db = std::make_shared<CMemoryMapDataBase>();
    db->SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    TRandom random;
    auto insert = [&](int32_t type, const char* layer, const std::string& points, uint32_t attribute = 0,
                      const std::string& attributes = std::string()) {
        uint64_t id = 0;
        db->InsertObject(type, CString(layer), MakeOutline(points, type == KMapObjectPolygon), CString(attributes),
                         attribute, id, false);
    };
    auto box = [](int32_t x, int32_t y, int32_t w, int32_t h) {
        // The four corners in order, without repeating the first: a box at 100,100 of 40 by 30
        // gives 100,100 140,100 140,130 100,130.
        return Point(x, y) + Point(x + w, y) + Point(x + w, y + h) + Point(x, y + h);
    };
    // A polyline wandering from one point to another.
    auto wander = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t steps) {
        std::string points;
        for (int32_t i = 0; i <= steps; i++)
        {
            // The ends stay exact so that lines start and finish where they were asked to; points
            // between move by up to 12 units each way.
            const int32_t jitter = i == 0 || i == steps ? 0 : 12;
            // Multiplying before dividing keeps the integer steps even: from 0 to 1000 in 3 steps
            // gives 333, 666 and 1000 before the jitter.
            points += Point(x0 + (x1 - x0) * i / steps + random.Between(-jitter, jitter),
                            y0 + (y1 - y0) * i / steps + random.Between(-jitter, jitter));
        }
        return points;
    };

    insert(KMapObjectPolygon, "outline",
           Point(60, 80) + Point(500, 30) + Point(950, 90) + Point(970, 600) + Point(900, 950) + Point(400, 960) +
               Point(40, 880) + Point(90, 500));
    const char* areas[] = {"Oak Wood", "Mill Park", "Fox Covert", "Green", "Long Wood"};
    // Five names over ten areas that alternate between two layers: i and i + 5 share a name but
    // differ in layer, so each name occurs once in both.
    for (int i = 0; i < 10; i++)
        insert(KMapObjectPolygon, i % 2 ? "land/major" : "land/minor",
               box(random.Between(100, 800), random.Between(100, 800), random.Between(40, 140), random.Between(40, 140)),
               0, Attribute("name", areas[i % 5]));
    const char* lakes[] = {"Swan Lake", "Mere", "Upper Pond", "Tarn"};
    for (int i = 0; i < 4; i++)
        insert(KMapObjectPolygon, "waterway/major",
               box(random.Between(150, 800), random.Between(150, 800), random.Between(30, 90), random.Between(30, 90)),
               0, Attribute("name", lakes[i]));
    insert(KMapObjectLine, "waterway/major", wander(0, 420, 1000, 520, 8), 0, Attribute("name", "River Wend"));
    for (int i = 0; i < 6; i++)
        insert(KMapObjectLine, "waterway/minor",
               wander(random.Between(100, 900), random.Between(100, 300), random.Between(100, 900), 440, 4), 0,
               Attribute("name", i % 2 ? "Brook" : "Mill Stream"));
    for (int i = 0; i < 90; i++)
    {
        const int32_t x = random.Between(120, 860), y = random.Between(120, 860);
        std::string attributes = Attribute("_t", std::to_string(random.Between(4, 60)));
        // Ten buildings get "_b" and seven get a colour of their own; building 0 has both, which
        // covers the two together.
        if (i % 9 == 0)
            attributes += Attribute("_b", "3");
        if (i % 13 == 0)
            attributes += Attribute("_color", "#d08080");
        insert(KMapObjectPolygon, "building", box(x, y, random.Between(12, 40), random.Between(12, 40)), 0, attributes);
    }
    for (int i = 0; i < 6; i++)
    {
        // The second railway is a tunnel and the third a bridge on level 1, with the same flag
        // bits as the roads below.
        const uint32_t flags = i == 1 ? 0x1 : i == 2 ? 0x10000 | 0x1000 : 0;
        insert(KMapObjectLine, "railway", wander(random.Between(0, 300), 0, random.Between(700, 1000), 1000, 6), flags);
    }
    for (int i = 0; i < 15; i++)
        insert(KMapObjectLine, "path",
               wander(random.Between(50, 950), random.Between(50, 950), random.Between(50, 950),
                      random.Between(50, 950), 5));
    const char* roads[] = {"road/minor", "road/mid", "road/major"};
    const char* streets[] = {"Church", "Station", "Mill", "Harbour", "Market", "Chapel", "Bridge", "Hill"};
    const char* kinds[] = {"Street", "Road", "Avenue"};
    for (int i = 0; i < 40; i++)
    {
        // Even roads run from y = 0 to 1000 and odd ones from x = 0 to 1000, so they cross a lot.
        // The special cases below all fall on odd numbers, which puts bridges and tunnels across
        // the vertical roads.
        const bool vertical = i % 2 == 0;
        const int32_t a = random.Between(0, 1000), b = random.Between(0, 1000);
        const std::string points = vertical ? wander(a, 0, b, 1000, 3) : wander(0, a, 1000, b, 3);
        // Gives 0x400, 0x480, 0x500 or 0x580 in turn. None of these share a bit with the flags
        // added below, so road 7 ends up with 0x590.
        uint32_t flags = uint32_t(0x400 + 0x80 * (i % 4));
        switch (i % 10)
        {
        case 1: flags |= 0x10000 | 0x1000; break; // bridge on level 1
        case 3: flags |= 0x1; break;              // tunnel
        case 5: flags |= 0x40; break;             // ramp
        case 7: flags |= 0x10; break;             // one-way
        case 9: flags |= 0x2000 | 0x10000; break; // bridge on level 2
        default: break;
        }
        // Layer and kind both go by i % 3, so minor roads are Streets, mid ones Roads and major
        // ones Avenues. Names repeat after 24 roads.
        std::string attributes = Attribute("name", std::string(streets[i % 8]) + " " + kinds[i % 3]);
        if (i % 3 == 2)
            attributes += Attribute("ref", "A" + std::to_string(i));
        // Roads 0, 17 and 34, which are one minor, one major and one mid road.
        if (i % 17 == 0)
            attributes += Attribute("_color", "orange");
        insert(KMapObjectLine, roads[i % 3], points, flags, attributes);
    }
    for (int i = 0; i < 15; i++)
        insert(KMapObjectPoint, "amenity/minor", Point(random.Between(0, 1000), random.Between(0, 1000)));
    // Places: rank in the low 16 bits of the integer attribute.
    struct TPlace
    {
        const char* layer;
        const char* name;
        uint32_t rank;
    } const places[] = {{"place/major", "Portsea", 3},   {"place/major", "Kingsbridge", 5},
                        {"place/minor", "Ashby", 8},     {"place/minor", "Little Ford", 9},
                        {"place/minor", "Northend", 8}, {"place/minor", "Westcot", 9}};
    for (const TPlace& place : places)
        insert(KMapObjectPoint, place.layer, Point(random.Between(100, 900), random.Between(100, 900)), place.rank,
               Attribute("name", place.name));
    return db;
}

std::string GoldenPath(const std::string& name)
{
    return std::string(GALDRIMON_TEST_DATA) + "/draw/" + name + ".png";
}

std::vector<uint8_t> DrawPng(CMap& map, const std::shared_ptr<CEngine>& engine)
{
    C32BitColorBitmapGraphicsContext target(CEngine::DrawingResources(engine), map.Width(), map.Height());
    // A fresh bitmap of the map's own size for each call, so that two calls can be compared byte
    // for byte.
    map.Draw(target, nullptr);
    CMemoryOutputStream stream;
    TResult result;
    target.Bitmap()->WritePng(result, stream, false);
    // A TResult is true when it holds an error.
    EXPECT_FALSE(result);
    return stream.Data();
}

} // namespace

TEST(MapGolden, SyntheticMapPicturesMatchTheirReferences)
{
    auto engine = CEngine::CreateShared();
    // The accessor and the fonts must be in the engine before the first drawing, or the labels
    // would have no glyphs.
    engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS));
    engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS_BOLD));
    auto db = SyntheticMap();
    struct TCase
    {
        const char* name;
        double scale; // 0: the whole map
        bool night;
        double rotation;
        bool labels;
        TPointFP up;
    } const cases[] = {
        {"synthetic-whole", 0, false, 0, true, TPointFP(0, 1)},
        {"synthetic-8000", 8000, false, 0, true, TPointFP(0, 1)},
        {"synthetic-2500", 2500, false, 0, true, TPointFP(0, 1)},
        {"synthetic-8000-night", 8000, true, 0, false, TPointFP(0, 1)},
        {"synthetic-8000-rotated", 8000, false, 0.5, true, TPointFP(0, 1)},
        {"synthetic-8000-up", 8000, false, 0, true, TPointFP(1, 0)},
    };
    // Only the presence of the variable counts, so setting it to 0 also writes the references.
    const bool update = std::getenv("GALDRIMON_UPDATE_GOLDEN") != nullptr;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new map for each case, so that no night mode, rotation or up vector carries over; only
        // the engine and the database are shared.
        CMap map(engine, {db}, 160, 160);
        UseTestMapStyle(map, c.labels);
        if (c.up.x != 0 || c.up.y != 1)
            map.SetLabelUpVector(c.up);
        // Zero leaves the scale alone, and the map stays fitted to its whole extent.
        if (c.scale)
            map.SetScaleDenominator(c.scale);
        if (c.night)
            map.SetNightMode(true);
        if (c.rotation)
            map.SetRotation(c.rotation);
        const std::vector<uint8_t> png = DrawPng(map, engine);
        // The same bytes on a second pass over the same map.
        EXPECT_TRUE(DrawPng(map, engine) == png);
        if (update)
        {
            std::ofstream(GoldenPath(c.name), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
            // While updating, nothing is compared with the old reference; the check of the second
            // pass has already been made.
            continue;
        }
        std::ifstream file(GoldenPath(c.name), std::ios::binary);
        // A missing file ends the whole test here, so the later cases do not run.
        ASSERT_TRUE(file) << GoldenPath(c.name) << " is missing; run with GALDRIMON_UPDATE_GOLDEN=1";
        // The extra parentheses keep this from being parsed as a function declaration. Stream
        // buffer iterators are used because they do not skip bytes that look like white space.
        const std::vector<uint8_t> golden((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(golden == png) << "differs from " << GoldenPath(c.name);
    }
}

namespace
{

// Keeps the rectangles of what it is handed.
class TRecordingSink : public MLabelSink
{
public:
    void HandleLabel(const CBitmap& bitmap, const TRect& rect, const TPoint&) override
    {
        // The bitmap must fit its rectangle one to one, without scaling. The casts allow the
        // comparison whatever the integer types of the two sides.
        EXPECT_EQ(int64_t(bitmap.Width()), int64_t(rect.Width()));
        EXPECT_EQ(int64_t(bitmap.Height()), int64_t(rect.Height()));
        rects.push_back(rect);
    }
    std::vector<TRect> rects;
};

} // namespace

// With a label sink, the labels go to it as bitmaps where they belong in the view, and the
// picture is the one drawn without labels.
TEST(MapGolden, LabelSinkReceivesTheLabelsInTheView)
{
    auto engine = CEngine::CreateShared();
    engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS));
    auto db = SyntheticMap();
    CMap unlabelled(engine, {db}, 160, 160);
    UseTestMapStyle(unlabelled, false);
    unlabelled.SetScaleDenominator(8000);
    CMap map(engine, {db}, 160, 160);
    UseTestMapStyle(map);
    map.SetScaleDenominator(8000);
    TRecordingSink sink;
    // The map keeps a bare pointer. It is reset after drawing because the sink, declared later
    // than the map, is destroyed before it.
    map.BitmapContext().labelSink = &sink;
    const std::vector<uint8_t> png = DrawPng(map, engine);
    map.BitmapContext().labelSink = nullptr;
    EXPECT_TRUE(png == DrawPng(unlabelled, engine));
    // Without a minimum, a sink that never received a label would pass the loop below.
    EXPECT_GE(sink.rects.size(), 5u);
    const TRect view(0, 0, 160, 160);
    for (const TRect& rect : sink.rects)
    {
        TRect inside = rect;
        // Labels may stick out over the edge of the view, but some part of each has to lie inside.
        // The copy keeps the full rectangle for the message.
        inside.Intersection(view);
        EXPECT_FALSE(inside.IsEmpty()) << rect.minX << "," << rect.minY << "," << rect.maxX << "," << rect.maxY;
    }
}

namespace
{

std::string Number(double value)
{
    char text[40];
    // Seventeen significant digits bring a double back exactly when it is parsed. Fewer could
    // shift a width slightly and change edge pixels in a comparison made byte for byte.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Colour(uint32_t value)
{
    char text[16];
    // Red is in the lowest byte of the value: 0xFF0000FF becomes "#FF0000". The top byte is
    // dropped.
    std::snprintf(text, sizeof text, "#%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    return text;
}

// The test style written as a style sheet for one scale: the widths that the code works out
// from the scale are written into the sheet in pixels.
std::string TestStyleSheet(double scale, double pointsPerPixel)
{
    // At 1:8000 with one point per pixel this is about 0.354 pixels per metre, and at 1:2500 about
    // 1.134. The lower limit of 1 keeps a scale of 0 from dividing by zero.
    const double pixelsPerMetre = 1 / (std::max(scale, 1.0) * pointsPerPixel * 0.00035277777777777776);
    auto width = [&](double metres, double minimum) { return Number(std::max(minimum, metres * pixelsPerMetre)); };
    auto polygon = [](const char* name, uint32_t fill, const std::string& more = std::string()) {
        return "<layer name='" + std::string(name) + "'><shape fill='" + Colour(fill) + "'/>" + more + "</layer>\n";
    };
    std::string sheet = "<GaldrimonStyleSheet background='" + Colour(KTestSea) + "' border='" + Colour(KTestOutside) +
                        "'>\n";
    // These layers have to match the test style built in code in number, order and looks. A change
    // to one of the two needs the same change in the other, or the comparison fails.
    sheet += polygon("map-extent", KTestSea) + polygon("outline", KTestLand) + polygon("land/major", KTestWood) +
             polygon("land/minor", KTestPark);
    sheet += polygon("waterway/major", KTestSea, "<line width='" + width(8, 2) + "' fill='" + Colour(KTestSea) + "'/>");
    sheet += "<layer name='waterway/minor'><line width='" + width(3, 1) + "' fill='" + Colour(KTestSea) + "'/></layer>\n";
    sheet += "<layer name='building'><shape fill='" + Colour(KTestBuilding) + "' border='" +
             Colour(KTestBuildingBorder) + "' borderWidth='1' height='yes'/></layer>\n";
    sheet += "<layer name='railway'><line width='" + width(3, 1.5) + "' fill='" + Colour(KTestRailway) +
             "'/><tunnel dashArray='3,2'/></layer>\n";
    sheet += "<layer name='path'><line width='" + width(2, 1.5) + "' fill='" + Colour(KTestPath) +
             "' dashArray='2,1.5'/></layer>\n";
    sheet += "<layerGroup>\n";
    struct TRoad
    {
        const char* name;
        double metres;
        double minimum;
        uint32_t fill;
        uint32_t border;
    } const roads[] = {{"road/minor", 6, 2, KTestMinorRoad, KTestMinorRoadBorder},
                       {"road/mid", 9, 3, KTestMidRoad, KTestMidRoadBorder},
                       {"road/major", 12, 4, KTestMajorRoad, KTestMajorRoadBorder}};
    for (const TRoad& r : roads)
    {
        // A major road at 1:8000 (one point per pixel) is 12 * 0.354 = 4.25 pixels wide, just over
        // its minimum of 4. Its border then takes the minimum of 0.75, the bridge is 8.25 wide and
        // the arrow 6. At 1:2500 the road is 13.6 wide, and border and arrow grow with it.
        const double w = std::max(r.minimum, r.metres * pixelsPerMetre);
        const double arrow = std::max(6.0, w);
        sheet += "<layer name='" + std::string(r.name) + "' road='yes'><line width='" + Number(w) + "' fill='" +
                 Colour(r.fill) + "' border='" + Colour(r.border) + "' borderWidth='" +
                 Number(std::max(0.75, w * 0.12)) + "'/>" + "<bridge width='" + Number(w + 4) +
                 "' borderWidth='1.5' border='" + Colour(KTestBridgeBorder) + "'/><tunnel dashArray='1,0.5'/>" +
                 "<oneWayArrow path='M-0.5 -0.3 L0.5 0 L-0.5 0.3 Z' unitsPerLineWidth='1' gap='12' width='" +
                 Number(arrow) + "' fill='" + Colour(r.border) + "' maxScale='2147483647'/></layer>\n";
    }
    return sheet + "</layerGroup>\n</GaldrimonStyleSheet>\n";
}

} // namespace

TEST(MapGolden, TestStyleAsASheetDrawsLikeTheCodeBuiltOne)
{
    auto engine = CEngine::CreateShared();
    auto db = SyntheticMap();
    for (const double scale : {0.0, 8000.0, 2500.0})
    {
        SCOPED_TRACE(scale);
        CMap coded(engine, {db}, 160, 160);
        CMap sheet(engine, {db}, 160, 160);
        if (scale)
        {
            coded.SetScaleDenominator(scale);
            sheet.SetScaleDenominator(scale);
        }
        // Labels are left out on both sides: this engine has no fonts loaded, and the sheet
        // defines none.
        UseTestMapStyle(coded, false);
        // The sheet holds fixed pixel widths, so it is written after the scale is set and from the
        // scale the map reports. For 0 that is the scale at which the whole map fits.
        const std::vector<TStyleSheetData> sheets{
            TStyleSheetData::FromText(TestStyleSheet(sheet.ScaleDenominator(), sheet.PointsPerPixel()))};
        sheet.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
        // A differing number of layers points to a missing or extra layer more directly than two
        // unequal pictures would.
        EXPECT_EQ(sheet.Style().layers.size(), coded.Style().layers.size());
        EXPECT_TRUE(DrawPng(sheet, engine) == DrawPng(coded, engine));
    }
}
