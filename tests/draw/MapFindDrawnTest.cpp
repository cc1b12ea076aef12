/*
 * Checks that asking a map what lies under a disc of pixels gives the objects painted there, in
 * drawing order, and not those merely near it. The small tests insert objects into an in-memory
 * database, build a map over it with a style made in code, and compare the layer names found; the
 * map has to exist before the first find. The last test draws the lines of a real city map one at
 * a time into pixel masks and uses these as an independent answer for 500 random points.
 */
#include "CodeStyle.h"
#include "ContourText.h"
#include "SkelborMonaco.h"
#include "TestMapStyle.h"

#include "base/Result.h"
#include "draw/MapDrawer.h"
#include "draw/MapStore.h"
#include "geometry/Projection.h"
#include "graphics/ColorGraphicsContext.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <random>
#include <set>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// A view of 200 x 200 pixels over 200 x 200 map units: map (x, y) is at pixel (x, 200 - y).
struct TFindMap
{
    std::shared_ptr<CEngine> engine = CEngine::CreateShared();
    std::shared_ptr<CMemoryMapDataBase> db = std::make_shared<CMemoryMapDataBase>();
    // Null until Open, or a test itself, creates the map, and Find dereferences it without a
    // check.
    std::unique_ptr<CMap> map;

    TFindMap()
    {
        db->SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
        // The two corner points fix the extent at 200 x 200 units, so one unit stays one pixel
        // whatever else a test inserts. Neither layer name is styled by the tests, so the points
        // do not turn up in the results.
        Insert(KMapObjectPoint, "corner", "0,0");
        Insert(KMapObjectPoint, "corner", "200,200");
    }
    // Points in pixels, contours parted by " | "; returns the object's identifier.
    uint64_t Insert(int32_t type, const char* layer, const std::string& pixels)
    {
        std::string points;
        std::istringstream in(pixels);
        std::string item;
        while (in >> item)
        {
            if (item == "|")
            {
                points += "|";
                continue;
            }
            const size_t comma = item.find(',');
            // Only y is turned over: pixel "20,50" is stored as map "20,150". The trailing space
            // parts this point from the next one.
            points += item.substr(0, comma) + "," + std::to_string(200 - std::stoi(item.substr(comma + 1))) + " ";
        }
        uint64_t id = 0;
        db->InsertObject(type, CString(layer), MakeOutline(points, type == KMapObjectPolygon), CString(), 0, id,
                         false);
        return id;
    }
    void Open(TStyleFiller build)
    {
        // The map is made over the database as filled so far, so the tests insert their objects
        // before calling this.
        map = std::make_unique<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{db}, 200, 200);
        UseCodeStyle(*map, [build](CMapStyle& style, const TStyleSheetHandlerContext& context) {
            build(style, context);
            // Finish runs only after build has added its layers and set them up.
            for (const auto& layer : style.layers)
                layer->Finish();
        });
    }
    // The layer names of what is found, in order.
    std::vector<std::string> Find(int32_t x, int32_t y, int32_t radius, size_t maximum = 100,
                                  const CMapDrawParam* param = nullptr)
    {
        std::vector<std::unique_ptr<CMapObject>> objects;
        // The defaults ask for up to 100 objects and hide nothing, so a short list in a test means
        // few hits and not a cut.
        map->FindAtDisplayPoint(objects, x, y, radius, maximum, param);
        std::vector<std::string> names;
        for (const auto& object : objects)
            names.push_back(object->LayerName()->ToUtf8());
        return names;
    }
};

using TNames = std::vector<std::string>;

} // namespace

TEST(MapFindDrawn, StrokesFillsAndPointsAreHitWhereTheyAreDrawn)
{
    // The expected lists follow the layer order given in the style (park 1, road 2, poi 3),
    // although the road is inserted before the park.
    TFindMap m;
    // A road 10 pixels wide along y = 50, a polygon with a hole and a point.
    m.Insert(KMapObjectLine, "road", "20,50 180,50");
    m.Insert(KMapObjectPolygon, "park", "20,100 180,100 180,180 20,180 | 80,120 80,160 120,160 120,120");
    m.Insert(KMapObjectPoint, "poi", "150,20");
    m.Open([](CMapStyle& style, const TStyleSheetHandlerContext&) {
        AddPolygonLayer(style, "park", 0xFF00FF00, 1);
        AddLineLayer(style, "road", 10, 0xFF0000FF, 0, 0, 2);
        AddLineLayer(style, "poi", 1, 0xFF000000, 0, 0, 3);
    });

    struct TCase
    {
        const char* name;
        int32_t x, y, radius;
        TNames found;
    };
    // The road covers y 45 to 55. A disc of radius 1 at y = 59 reaches up to 58 and misses it,
    // while radius 5 reaches 54 and hits. The hole spans 80 to 120 by 120 to 160, so its middle is
    // 20 pixels from the nearest fill. In the last case the disc ends near x = 60: it meets the
    // road and the park, which start at x = 20, but not the point at x = 150.
    const TCase cases[] = {
        {"on the centre line", 60, 50, 1, {"road"}},
        {"4 px off the centre of a 10-px road", 60, 54, 1, {"road"}},
        {"4 px off the other side", 60, 46, 1, {"road"}},
        {"9 px off the centre", 60, 59, 1, {}},
        {"9 px off, reached by a radius of 5", 60, 59, 5, {"road"}},
        {"outer part of the holed polygon", 40, 140, 1, {"park"}},
        {"inside the hole", 100, 140, 1, {}},
        {"on the point object", 150, 20, 1, {"poi"}},
        {"3 px from the point object", 153, 20, 1, {}},
        {"radius 0 counts as 1", 60, 54, 0, {"road"}},
        {"a negative radius counts as 1", 60, 59, -7, {}},
        {"a radius beyond 32767 is cut to it", 100, 10, 100000, {"park", "road", "poi"}},
        {"a point far off the view", INT32_MAX, INT32_MIN, 100000, {}},
        {"a disc reaching into the view from far off", -30000, 50, 30060, {"park", "road"}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m.Find(c.x, c.y, c.radius), c.found);
    }
}

TEST(MapFindDrawn, MaximumHiddenLayersAndViewWithoutSize)
{
    TFindMap m;
    m.Insert(KMapObjectPolygon, "lower", "0,0 200,0 200,200 0,200");
    m.Insert(KMapObjectPolygon, "upper", "50,50 150,50 150,150 50,150");
    m.Insert(KMapObjectPolygon, "upper", "60,60 140,60 140,140 60,140");
    m.Open([](CMapStyle& style, const TStyleSheetHandlerContext&) {
        AddPolygonLayer(style, "lower", 0xFF00FF00, 1);
        AddPolygonLayer(style, "upper", 0xFF0000FF, 2);
    });

    // All three polygons cover the point, and the result runs from the lowest layer to the
    // highest. A maximum therefore keeps the objects drawn first: with 1, only "lower" is left.
    EXPECT_EQ(m.Find(100, 100, 2), (TNames{"lower", "upper", "upper"}));
    EXPECT_EQ(m.Find(100, 100, 2, 1), TNames{"lower"});
    EXPECT_EQ(m.Find(100, 100, 2, 2), (TNames{"lower", "upper"}));

    // A hidden layer does not use up the maximum: with "lower" hidden, the single place goes to
    // "upper".
    CMapDrawParam hidden;
    hidden.InsertLayerName(CString("lower"));
    EXPECT_EQ(m.Find(100, 100, 2, 1, &hidden), TNames{"upper"});

    // A view of zero width has no pixel to test, so the find must return with an empty list.
    CMap empty(m.engine, {m.db}, 0, 200);
    std::vector<std::unique_ptr<CMapObject>> objects;
    empty.FindAtDisplayPoint(objects, 0, 0, 5, 10);
    EXPECT_TRUE(objects.empty());
}

TEST(MapFindDrawn, HiddenMapsAreNotSearched)
{
    TFindMap m;
    // Hiding works by map handle, so the two databases need different ones.
    m.db->SetMapHandle(0x10000);
    m.Insert(KMapObjectPolygon, "park", "0,0 200,0 200,200 0,200");
    auto other = std::make_shared<CMemoryMapDataBase>();
    other->SetProjection(m.db->Projection());
    other->SetMapHandle(0x10002);
    uint64_t id = 0;
    other->InsertObject(KMapObjectPolygon, CString("lake"), MakeOutline("50,50 150,50 150,150 50,150", true),
                        CString(), 0, id, false);
    // Open builds a map over one database only, so this test makes its own over two and finishes
    // the layers itself.
    m.map = std::make_unique<CMap>(m.engine, std::vector<std::shared_ptr<CMapDataBase>>{m.db, other}, 200, 200);
    UseCodeStyle(*m.map, [](CMapStyle& style, const TStyleSheetHandlerContext&) {
        AddPolygonLayer(style, "park", 0xFF00FF00, 1);
        AddPolygonLayer(style, "lake", 0xFF0000FF, 2);
        for (const auto& layer : style.layers)
            layer->Finish();
    });

    CMapDrawParam param;
    EXPECT_EQ(m.Find(100, 100, 2, 100, &param), (TNames{"park", "lake"}));
    // Hidden maps add up: after the second HideMap both are out and nothing is found, until
    // ShowAllMaps brings both back.
    param.HideMap(0x10002);
    EXPECT_EQ(m.Find(100, 100, 2, 100, &param), TNames{"park"});
    param.HideMap(0x10000);
    EXPECT_EQ(m.Find(100, 100, 2, 100, &param), TNames{});
    param.ShowAllMaps();
    EXPECT_EQ(m.Find(100, 100, 2, 100, &param), (TNames{"park", "lake"}));
}

TEST(MapFindDrawn, DiscIsOpaqueWhateverThePaintAndThePaintIsKept)
{
    TFindMap m;
    m.Insert(KMapObjectLine, "road", "20,50 180,50");
    m.Open([](CMapStyle& style, const TStyleSheetHandlerContext&) {
        AddLineLayer(style, "road", 10, 0xFF0000FF, 0, 0, 1);
    });
    // A transparent paint left on the label context must not make the disc invisible.
    C32BitColorBitmapGraphicsContext& label = m.map->BitmapContext();
    label.SetColor(TColor(0x00000000));
    EXPECT_EQ(m.Find(60, 52, 1), TNames{"road"});
    EXPECT_EQ(label.Color(), TColor(0x00000000));
    // The disc stays marked: opaque at its centre, free far from it.
    EXPECT_GT(label.Bitmap()->Row(52)[60 * 4], 0);
    EXPECT_EQ(label.Bitmap()->Row(150)[150 * 4], 0);

    // Half-transparent paint is the second case: the disc must still count in full, and this
    // colour too has to come back unchanged.
    label.SetColor(TColor(0x80FF0000));
    EXPECT_EQ(m.Find(60, 52, 1), TNames{"road"});
    EXPECT_EQ(label.Color(), TColor(0x80FF0000));
}

// Monaco at 1:5,000: the lines found at a point are those whose own stroke, drawn alone,
// covers a pixel of the disc; a pixel of rasterisation difference is allowed on either side.
TEST(MapFindDrawn, MonacoLinesFoundWhereTheirStrokeCoversTheDisc)
{
    const std::string path = CompiledMonacoMap("-route=no");
    if (path.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";
    auto engine = CEngine::CreateShared();
    // The accessor has to be registered before OpenMapDataBase, which needs it to read the
    // compiled file.
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    std::shared_ptr<CMapDataBase> database = engine->OpenMapDataBase(CString(path));
    const int32_t side = 300;
    CMap map(engine, {database}, side, side);
    UseTestMapStyle(map);
    map.SetScaleDenominator(5000);
    // Streets round the harbour.
    map.SetViewPosition(TPointFP(7.4235, 43.7365), KCoordTypeDegrees, TPointFP(0, 0), false);
    // Taken after the scale is set, because the test style works out its line widths from the
    // scale.
    const CMapStyle& style = map.Style();

    // Every line drawn alone: its stroke's pixels, by identifier.
    struct TStroke
    {
        std::string layer;
        // One byte per pixel, row after row: pixel (x, y) is at y * side + x, and nonzero means
        // covered.
        std::vector<uint8_t> mask;
    };
    std::map<uint64_t, TStroke> strokes;
    {
        C32BitColorBitmapGraphicsContext canvas(CEngine::DrawingResources(engine), side, side);
        const TMapTransform& transform = map.Transform();
        // The margin of 64 pixels takes in lines that run just outside the view but whose wide
        // strokes reach into it.
        const TRect mapRect = transform.DisplayRectToMapRect(TRect(-64, -64, side + 64, side + 64), false);
        for (const auto& layer : style.layers)
        {
            TLayerQuery query;
            query.clipRegion = TClipRegion(mapRect);
            query.clipMode = 1;
            query.resolution = style.mapUnitsPerPixel;
            QueryStyleLayer(*database, query, *layer, nullptr, [&](std::unique_ptr<CMapObject> object) {
                if (object->Type() != KMapObjectLine)
                    return true;
                // A negative extra value means the layer's base style; otherwise it is the index
                // of the conditional style that applies, so 2 picks conditionalStyles[2].
                const int64_t extra = int64_t(object->ExtraValue());
                const TLayerStyle& s =
                    extra < 0 ? layer->baseStyle : layer->conditionalStyles[size_t(extra)]->style;
                // A width below 0.5 rounds to 0 and leaves the line out. An object that comes back
                // from a later layer keeps the stroke recorded first.
                const double width = RoundHalfAway(s.line.width);
                if (width <= 0 || strokes.count(object->Id()))
                    return true;
                // The canvas is shared by all lines, so without clearing it the mask would also
                // hold the strokes drawn before.
                canvas.Clear();
                TStrokeParameters shape;
                shape.lineWidth = width;
                shape.cap = KStrokeCapRound;
                canvas.SetStroke(TStrokeStyle(shape));
                canvas.SetColor(TColor(0xFF000000));
                // Moves the object itself from map units to pixels, which StrokePath and the line
                // width are measured in.
                object->Transform(transform);
                canvas.StrokePath(*object, nullptr, false);
                TStroke stroke{object->LayerName()->ToUtf8(), std::vector<uint8_t>(size_t(side) * side)};
                for (int32_t y = 0; y < side; y++)
                    for (int32_t x = 0; x < side; x++)
                        stroke.mask[size_t(y) * side + size_t(x)] = canvas.Bitmap()->Row(y)[x * 4] != 0;
                strokes[object->Id()] = std::move(stroke);
                return true;
            });
        }
    }
    // Too few strokes would let the comparison below pass with hardly anything compared.
    ASSERT_GT(strokes.size(), 50u);

    // Whether the stroke covers a pixel within r of the point.
    auto covers = [&](const TStroke& stroke, int32_t px, int32_t py, double r) {
        // The box is cut to the view, and the distance is taken to pixel centres. With r = 1.5 at
        // (100, 100) only the four pixels around that corner qualify, since the next centres are
        // about 1.58 away.
        for (int32_t y = std::max(0, int32_t(py - r - 1)); y <= std::min(side - 1, int32_t(py + r + 1)); y++)
            for (int32_t x = std::max(0, int32_t(px - r - 1)); x <= std::min(side - 1, int32_t(px + r + 1)); x++)
                if (stroke.mask[size_t(y) * side + size_t(x)] && std::hypot(x + 0.5 - px, y + 0.5 - py) <= r)
                    return true;
        return false;
    };

    std::mt19937 random(47);
    // Keeps the disc of radius 3 wholly inside the view: coordinates run from 4 to 295.
    std::uniform_int_distribution<int32_t> coordinate(4, side - 5);
    const int32_t radius = 3;
    size_t hits = 0;
    for (int i = 0; i < 500; i++)
    {
        const int32_t x = coordinate(random), y = coordinate(random);
        std::vector<std::unique_ptr<CMapObject>> objects;
        map.FindAtDisplayPoint(objects, x, y, radius, 100000);
        std::set<uint64_t> found;
        for (const auto& object : objects)
            if (object->Type() == KMapObjectLine)
                found.insert(object->Id());
        for (const auto& [id, stroke] : strokes)
        {
            SCOPED_TRACE("point " + std::to_string(x) + "," + std::to_string(y) + " line " + stroke.layer + " " +
                         std::to_string(id));
            // A found line must have a stroke pixel within 4.5 of the point, and a line not found
            // must have none within 1.5. Strokes whose nearest pixel lies between the two limits
            // may go either way.
            if (found.count(id))
            {
                EXPECT_TRUE(covers(stroke, x, y, radius + 1.5));
            }
            else if (covers(stroke, x, y, radius - 1.5))
            {
                // Joined road pieces take the identifier of one piece: a missing piece is
                // only an error when no found object shares its layer at the point.
                EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [&layer = stroke.layer](const auto& o) {
                    // The layer name comes in through an init-capture because lambdas before C++20
                    // cannot capture a structured binding such as stroke.
                    return o->LayerName()->ToUtf8() == layer;
                }));
            }
        }
        hits += found.size();
    }
    // Shows that the points really met lines; a find that returned nothing could otherwise pass
    // wherever strokes are sparse.
    EXPECT_GT(hits, 100u);
}
