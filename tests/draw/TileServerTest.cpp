#include "CodeStyle.h"
#include "ContourText.h"
#include "ThrownCode.h"

#include "base/Result.h"
#include "draw/MapDrawParam.h"
#include "draw/TileServer.h"
#include "geometry/Projection.h"
#include "geometry/WebTiles.h"
#include "base/MemoryStream.h"
#include "graphics/BitmapIcon.h"
#include "graphics/ColorGraphicsContext.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// A memory map that counts the drawing passes that collect from it, and fails every
// search while `failing` is set.
class TCountingDataBase : public CMemoryMapDataBase
{
public:
    void BeginDrawing() override { passes += DrawingStore() != nullptr; }
    std::unique_ptr<CMapDataContext> NewContext() override
    {
        if (failing)
            throw TResult(KErrorIo);
        return CMemoryMapDataBase::NewContext();
    }
    int passes = 0;
    bool failing = false;
};

struct TTileMap
{
    std::shared_ptr<CEngine> engine = CEngine::CreateShared();
    std::shared_ptr<TCountingDataBase> db = std::make_shared<TCountingDataBase>();
    std::shared_ptr<CMap> map;

    explicit TTileMap(const char* projection = KDefaultWebMercatorParameters)
    {
        db->SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(projection)));
        // Over the web Mercator block (4, 5, 6): a polygon across it and a road along a
        // diagonal, so that each of its quarters looks different.
        Insert(KMapObjectPolygon, "area", "-7514065,2504688 -5009377,5009377 -7514065,5009377");
        Insert(KMapObjectLine, "road", "-7514065,2504688 -5009377,3757033");
        map = std::make_shared<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{db}, 64, 64);
        UseCodeStyle(*map, [](CMapStyle& style, const TStyleSheetHandlerContext&) {
            style.background = TPaint(TColor(0xFFFFFFFF));
            AddPolygonLayer(style, "area", 0xFF00FF00, 1).Finish();
            AddLineLayer(style, "road", 6, 0xFF0000FF, 0, 0, 2).Finish();
        });
    }
    void Insert(int32_t type, const char* layer, const char* points)
    {
        uint64_t id = 0;
        db->InsertObject(type, CString(layer), MakeOutline(points, type == KMapObjectPolygon), CString(), 0, id,
                         false);
    }
};

bool SamePixels(const CBitmap& a, const CBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int32_t y = 0; y < a.Height(); y++)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width()) * 4) != 0)
            return false;
    return true;
}

// The number of distinct pixel values: a tile of one colour has 1.
size_t Colours(const CBitmap& bitmap)
{
    std::set<uint32_t> values;
    for (int32_t y = 0; y < bitmap.Height(); y++)
        for (int32_t x = 0; x < bitmap.Width(); x++)
        {
            uint32_t v;
            std::memcpy(&v, bitmap.Row(y) + x * 4, 4);
            values.insert(v);
        }
    return values.size();
}

} // namespace

TEST(TileServer, QuadKeys)
{
    struct TCase
    {
        const char* key;
        bool plate;
        uint32_t code;
        int32_t zoom, column, row;
    };
    const TCase cases[] = {
        {"123", false, 0, 3, 5, 3},
        {"", false, 0, 0, 0, 0},
        {"5", true, 0, 1, 3, 0},
        {"7", true, 0, 1, 3, 1},
        {"", true, KErrorInvalidArgument, 0, 0, 0},
        {"4", false, KErrorInvalidArgument, 0, 0, 0},
        {"04", true, KErrorInvalidArgument, 0, 0, 0},
        {"1a", false, KErrorInvalidArgument, 0, 0, 0},
        {"333333333333333333333", false, 0, 21, (1 << 21) - 1, (1 << 21) - 1},
        {"3333333333333333333333", false, KErrorInvalidArgument, 0, 0, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string("'") + c.key + (c.plate ? "' plate carree" : "' web Mercator"));
        int32_t zoom = -1, column = -1, row = -1;
        EXPECT_EQ(QuadKeyToTile(c.key, c.plate, zoom, column, row), c.code);
        if (c.code == 0)
        {
            EXPECT_EQ((std::array<int32_t, 3>{zoom, column, row}), (std::array<int32_t, 3>{c.zoom, c.column, c.row}));
        }
    }
}

TEST(TileServer, ConstructionAndRangeErrors)
{
    TTileMap m;
    for (const int32_t magnification : {-1, 3, 100})
    {
        SCOPED_TRACE(magnification);
        EXPECT_EQ(ThrownCode([&] { CTileServer(m.map, nullptr, 16, magnification); }), KErrorInvalidArgument);
    }
    EXPECT_EQ(ThrownCode([&] { CTileServer(m.map, nullptr, 0, 0); }), KErrorInvalidArgument);

    // Projection texts are compared exactly.
    TTileMap spaced("+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0  +a=6378137 +b=6378137 +no_defs");
    EXPECT_EQ(ThrownCode([&] { CTileServer(spaced.map, nullptr, 16, 0); }), KErrorUnimplemented);
    TTileMap plate(KPlateCarreeParameters);
    EXPECT_EQ(CTileServer(plate.map, nullptr, 16, 0).ProjectionCode(), KTileProjectionPlateCarree);

    CTileServer server(m.map, nullptr, 16, 0);
    EXPECT_EQ(server.ProjectionCode(), KTileProjectionWebMercator);
    EXPECT_EQ(ThrownCode([&] { server.DrawTile(22, 0, 0); }), KErrorInvalidArgument);
    EXPECT_EQ(server.DrawTile(21, 100, 100).Width(), 16);
    EXPECT_EQ(ThrownCode([&] { server.DrawTile(1, 2, 0); }), KErrorInvalidArgument);
    EXPECT_EQ(ThrownCode([&] { server.DrawTile(1, 0, -1); }), KErrorInvalidArgument);
    EXPECT_EQ(ThrownCode([&] { server.DrawTileByQuadKey("5"); }), KErrorInvalidArgument);
    const double corners[4] = {0, 0, 1000, 1000};
    EXPECT_EQ(ThrownCode([&] { server.DrawArea(0, 10, corners); }), KErrorInvalidArgument);

    // Plate carree has two columns at zoom 0.
    CTileServer plateServer(plate.map, nullptr, 16, 0);
    EXPECT_EQ(plateServer.DrawTile(0, 1, 0).Width(), 16);
    EXPECT_EQ(ThrownCode([&] { plateServer.DrawTile(0, 2, 0); }), KErrorInvalidArgument);
    EXPECT_EQ(ThrownCode([&] { plateServer.DrawTileByQuadKey(""); }), KErrorInvalidArgument);
}

TEST(TileServer, ViewIsTheTileAndTheTileIsNoted)
{
    TTileMap m;
    CTileServer server(m.map, nullptr, 256, 0);
    struct TCase
    {
        int32_t zoom, column, row;
    };
    for (const TCase c : {TCase{0, 0, 0}, TCase{4, 5, 6}, TCase{13, 4265, 2989}, TCase{21, 1091435, 765154}})
    {
        SCOPED_TRACE(std::to_string(c.zoom) + "/" + std::to_string(c.column) + "/" + std::to_string(c.row));
        server.DrawTile(c.zoom, c.column, c.row);
        EXPECT_EQ(m.db->CurrentTileZoom(), c.zoom);
        EXPECT_EQ(m.db->CurrentTileColumn(), c.column);
        EXPECT_EQ(m.db->CurrentTileRow(), c.row);
        const double side = TileSizeInMapUnits(c.zoom, 0);
        const double x0 = c.column * side - 20037508.34278922;
        const double y1 = 20037508.34278922 - c.row * side;
        // The view is the tile and the margin in which its labels are placed.
        const double margin = side * CTileServer::LabelMargin(256) / 256;
        const TRectFP view = server.Map().DisplayBoundsInMapUnits();
        EXPECT_NEAR(view.minX, x0 - margin, 1e-6);
        EXPECT_NEAR(view.maxX, x0 + side + margin, 1e-6);
        EXPECT_NEAR(view.maxY, y1 + margin, 1e-6);
        EXPECT_NEAR(view.minY, y1 - side - margin, 1e-6);
    }
}

// A tile shows exactly its area whatever its size: small tiles at low zoom lie beyond the
// scale limits of interactive zooming (a 128-pixel tile of zoom 0 is about 1:2,260,000,000
// at 0.5 points per pixel), which the tile view does not apply. The map view's own limits
// stay for its later zooms.
TEST(TileServer, SmallTilesAtLowZoomShowTheWholeTile)
{
    TTileMap m;
    const double world = 2 * 20037508.34278922;
    for (const int32_t size : {16, 64, 128, 256})
        for (const int32_t magnification : {0, 1})
        {
            SCOPED_TRACE(std::to_string(size) + " pixels, magnification " + std::to_string(magnification));
            CTileServer server(m.map, nullptr, size, magnification);
            // With magnification 1 the zoom-1 tile is cut from the zoom-0 block.
            server.DrawTile(magnification, 0, 0);
            // The view is the world and the margin in which its labels are placed.
            const int32_t block = size << magnification;
            const double margin = world * CTileServer::LabelMargin(block) / block;
            const TRectFP view = server.Map().DisplayBoundsInMapUnits();
            EXPECT_NEAR(view.maxX - view.minX, world + 2 * margin, 1e-3);
            EXPECT_NEAR(view.maxY - view.minY, world + 2 * margin, 1e-3);
            EXPECT_NEAR(view.minX, -world / 2 - margin, 1e-3);
            EXPECT_EQ(server.Map().MaxScaleDenominator(), 1000000000);
            EXPECT_EQ(server.Map().MinScaleDenominator(), 100);
        }
}

// Eight threads draw tiles at once, each with an engine, map and tile server of its own,
// all with one style whose point icon is made from SVG text on first use: every thread
// gets the same tiles, with the icon in them. (Checked for races in the ThreadSanitizer
// build.)
TEST(TileServer, TilesOnEightThreadsShareOneStylesIcons)
{
    const std::string svg = "<svg width='12' height='12'><circle cx='6' cy='6' r='5' fill='red'/>";
    TMemoryInputStream stream(svg.data(), int64_t(svg.size()));
    const CString half("50%");
    const MString* const dimensions[4] = {&half, &half, nullptr, nullptr};
    const std::shared_ptr<CIcon> icon = std::make_shared<CBitmapIcon>(CDrawingResources::CreateShared(), stream, 0,
                                                                      int64_t(svg.size()), 0, 0, dimensions);
    std::vector<std::vector<CBitmap>> tiles(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < tiles.size(); t++)
        threads.emplace_back([&icon, &tiles, t] {
            TTileMap m;
            m.Insert(KMapObjectPoint, "poi", "-6000000,4000000");
            m.Insert(KMapObjectPoint, "poi", "-7000000,3000000");
            UseCodeStyle(*m.map, [&icon](CMapStyle& style, const TStyleSheetHandlerContext&) {
                style.background = TPaint(TColor(0xFFFFFFFF));
                CStyleLayer& layer = style.AddLayer(CString("poi"));
                layer.baseStyle.icon = icon;
                layer.Finish();
            });
            CTileServer server(m.map, nullptr, 64, 0);
            for (const auto& [zoom, column, row] : {std::array<int32_t, 3>{2, 1, 1}, {3, 2, 3}, {4, 5, 6}})
                tiles[t].push_back(server.DrawTile(zoom, column, row));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < tiles[0].size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_GT(Colours(tiles[0][i]), 1u);
        for (size_t t = 1; t < tiles.size(); t++)
            EXPECT_TRUE(SamePixels(tiles[t][i], tiles[0][i]));
    }
}

TEST(TileServer, TilesOfOneZoomShareTheCompiledStyle)
{
    TTileMap m;
    CTileServer server(m.map, nullptr, 256, 0);
    server.DrawTile(13, 4265, 2989);
    const std::shared_ptr<CMapStyle> first = server.Map().CurrentStyle();
    ASSERT_TRUE(first);
    // Every tile zooms the view away and back to its own rectangle; the style of the zoom
    // level survives that.
    for (const std::array<int32_t, 2> tile : {std::array<int32_t, 2>{4266, 2989}, {4265, 2990}, {4100, 3001}})
    {
        SCOPED_TRACE(std::to_string(tile[0]) + "/" + std::to_string(tile[1]));
        server.DrawTile(13, tile[0], tile[1]);
        EXPECT_EQ(server.Map().CurrentStyle().get(), first.get());
    }
    server.DrawTile(12, 2132, 1494);
    const std::shared_ptr<CMapStyle> other = server.Map().CurrentStyle();
    EXPECT_NE(other.get(), first.get());
    server.DrawTile(12, 2133, 1494);
    EXPECT_EQ(server.Map().CurrentStyle().get(), other.get());
    // A changed sheet is compiled anew, also for the zoom level that was kept.
    server.OnStyleChange();
    server.DrawTile(12, 2132, 1494);
    EXPECT_NE(server.Map().CurrentStyle().get(), other.get());
}

TEST(TileServer, MagnifiedTilesAreCutFromOneBlock)
{
    TTileMap m;
    // The reference: block (4, 5, 6) drawn whole as one 64-pixel tile.
    CTileServer whole(m.map, nullptr, 64, 0);
    const CBitmap block = whole.DrawTile(4, 5, 6);
    ASSERT_GT(Colours(block), 2u);

    CTileServer server(m.map, nullptr, 32, 1);
    const int before = m.db->passes;
    const CBitmap topLeft = server.DrawTile(5, 10, 12);
    const CBitmap bottomRight = server.DrawTile(5, 11, 13);
    EXPECT_EQ(m.db->passes, before + 1) << "one drawing for both tiles";
    EXPECT_EQ(m.db->CurrentTileZoom(), 4);
    EXPECT_EQ(m.db->CurrentTileColumn(), 5);
    EXPECT_EQ(m.db->CurrentTileRow(), 6);
    EXPECT_TRUE(SamePixels(topLeft, block.Crop(TRect(0, 0, 32, 32))));
    EXPECT_TRUE(SamePixels(bottomRight, block.Crop(TRect(32, 32, 64, 64))));
    EXPECT_FALSE(SamePixels(topLeft, bottomRight));

    // Other options make the block be drawn again.
    TTileDrawOptions noObjects;
    noObjects.drawObjects = 0;
    EXPECT_EQ(Colours(server.DrawTile(5, 11, 13, &noObjects)), 1u);
    EXPECT_EQ(m.db->passes, before + 2);
    EXPECT_TRUE(SamePixels(server.DrawTile(5, 11, 13), bottomRight));
    EXPECT_EQ(m.db->passes, before + 3);

    // Below the magnification the tile is drawn on its own.
    CTileServer four(m.map, nullptr, 16, 2);
    four.DrawTile(1, 0, 1);
    EXPECT_EQ(m.db->CurrentTileZoom(), 1);
}

TEST(TileServer, TilesDrawnIntoOneBitmapKeepItsMemoryAndMatchNewTiles)
{
    TTileMap m;
    // Without clearing and without a background the pass draws over whatever the target
    // holds: a bitmap handed back must still give the pixels of a new one.
    auto keepTarget = std::make_shared<CMapDrawParam>();
    keepTarget->options[KDrawOptionClearFirst] = 0;
    TTileDrawOptions noBackground;
    noBackground.firstOption = 0;
    TTileDrawOptions noBackgroundNoLabels = noBackground;
    noBackgroundNoLabels.drawLabels = 0;
    struct TCase
    {
        const char* name;
        int32_t magnification;
        std::shared_ptr<CMapDrawParam> param;
        const TTileDrawOptions* options;
    } const cases[] = {
        {"plain", 0, nullptr, nullptr},
        {"no clearing, no background", 0, keepTarget, &noBackground},
        {"magnified", 1, nullptr, nullptr},
        {"magnified, no clearing, no background", 1, keepTarget, &noBackground},
        {"magnified, no clearing, no background, no labels", 1, keepTarget, &noBackgroundNoLabels},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTileServer server(m.map, c.param, 32, c.magnification);
        CTileServer fresh(m.map, c.param, 32, c.magnification);
        CBitmap tile(KBitmapTypeColor32Bit, 32, 32);
        const uint8_t* memory = tile.Pixels();
        for (const std::array<int32_t, 3> t :
             {std::array<int32_t, 3>{5, 10, 12}, {5, 11, 13}, {0, 0, 0}, {5, 10, 13}, {5, 12, 13}, {5, 11, 11}})
        {
            SCOPED_TRACE(std::to_string(t[0]) + "/" + std::to_string(t[1]) + "/" + std::to_string(t[2]));
            std::memset(tile.Pixels(), 0x5A, size_t(tile.RowBytes()) * 32);
            server.DrawTile(tile, t[0], t[1], t[2], c.options);
            EXPECT_EQ(tile.Pixels(), memory) << "the bitmap's pixel memory is drawn into";
            EXPECT_TRUE(SamePixels(tile, fresh.DrawTile(t[0], t[1], t[2], c.options)));
            // Nor may a block drawn over an earlier one keep anything of it.
            CTileServer once(m.map, c.param, 32, c.magnification);
            EXPECT_TRUE(SamePixels(tile, once.DrawTile(t[0], t[1], t[2], c.options)));
        }
        // A bitmap of another size or kind is replaced by a tile.
        CBitmap other(KBitmapTypeMono8Bit, 7, 3);
        server.DrawTile(other, 5, 10, 12, c.options);
        EXPECT_EQ(other.Type(), uint32_t(KBitmapTypeColor32Bit));
        EXPECT_TRUE(SamePixels(other, fresh.DrawTile(5, 10, 12, c.options)));
    }

    // A tile below the magnification goes through a context of its own: the cached block
    // stays and its next tile is cut without drawing again.
    CTileServer server(m.map, nullptr, 32, 1);
    CBitmap tile;
    server.DrawTile(tile, 5, 10, 12);
    server.DrawTile(tile, 0, 0, 0);
    const int before = m.db->passes;
    server.DrawTile(tile, 5, 11, 13);
    EXPECT_EQ(m.db->passes, before);
}

TEST(TileServer, FailedBlockIsNotKept)
{
    TTileMap m;
    CTileServer server(m.map, nullptr, 32, 1);
    m.db->failing = true;
    EXPECT_EQ(ThrownCode([&] { server.DrawTile(5, 10, 12); }), KErrorIo);
    m.db->failing = false;
    const int before = m.db->passes;
    const CBitmap tile = server.DrawTile(5, 10, 12);
    EXPECT_EQ(m.db->passes, before + 1) << "the failed block is drawn again";
    CTileServer whole(m.map, nullptr, 64, 0);
    EXPECT_TRUE(SamePixels(tile, whole.DrawTile(4, 5, 6).Crop(TRect(0, 0, 32, 32))));

    // An event forgets the block.
    server.OnLayerChange();
    server.DrawTile(5, 11, 12);
    EXPECT_EQ(m.db->passes, before + 3);
}

TEST(TileServer, AreaAndLabelSink)
{
    TTileMap m;
    CTileServer server(m.map, nullptr, 64, 0);
    // Tile (4, 5, 6), its corners given the other way round.
    const double side = TileSizeInMapUnits(4, 0);
    const double corners[4] = {6 * side - 20037508.34278922, 20037508.34278922 - 7 * side,
                               5 * side - 20037508.34278922, 20037508.34278922 - 6 * side};
    const CBitmap area = server.DrawArea(64, 64, corners);
    EXPECT_TRUE(SamePixels(area, server.DrawTile(4, 5, 6)));

    // Areas of no size or far beyond the map's coordinates give a picture or a result code.
    const double nowhere[4] = {5, 5, 5, 5};
    const double huge[4] = {-1e300, -1e300, 1e300, 1e300};
    for (const double* c : {nowhere, huge})
    {
        uint32_t code = 0;
        try
        {
            EXPECT_EQ(server.DrawArea(32, 16, c).Width(), 32);
        }
        catch (const TResult& result)
        {
            code = result.Code();
        }
        EXPECT_NE(code, uint32_t(KErrorGeneral));
    }

    // The sink given with labels on is the map's during the draw only.
    class TSink : public MLabelSink
    {
    public:
        void HandleLabel(const CBitmap&, const TRect&, const TPoint&) override {}
    } sink;
    TTileDrawOptions options;
    options.labelSink = &sink;
    server.DrawTile(4, 5, 6, &options);
    EXPECT_EQ(const_cast<CMap&>(server.Map()).BitmapContext().labelSink, nullptr);
}

// A labelled tile is drawn in a view grown by the label margin, where the objects of
// labelled layers are collected for their labels; those whose strokes cannot reach the tile
// are not drawn, and those that can are, as in the tile drawn without labels (which has no
// margin): here a wide road just above the tile whose stroke comes 4
// pixels into it, one farther away and one across the tile, all without names.
TEST(TileServer, LabelledTilesDrawTheShapesThatReachInFromTheirMargin)
{
    TTileMap m;
    const double pixel = 40075016.68557844 / 16 / 64; // metres a pixel of 64-pixel tiles at zoom 4
    const double x0 = -7514065.63, y0 = 5009377.09, x1 = -5009377.09;
    auto horizontal = [&](double above) {
        return std::to_string(x0 - 20 * pixel) + "," + std::to_string(y0 + above * pixel) + " " +
               std::to_string(x1 + 20 * pixel) + "," + std::to_string(y0 + above * pixel);
    };
    m.Insert(KMapObjectLine, "wide", horizontal(8).c_str());
    m.Insert(KMapObjectLine, "wide", horizontal(24).c_str());
    m.Insert(KMapObjectLine, "wide", "-7514065,2504688 -5009377,5009377");
    UseCodeStyle(*m.map, [](CMapStyle& style, const TStyleSheetHandlerContext&) {
        style.background = TPaint(TColor(0xFFFFFFFF));
        CStyleLayer& wide = AddLineLayer(style, "wide", 24, 0xFFFF0000, 0, 0, 1);
        wide.baseStyle.hasLabel = true;
        wide.Finish();
    });
    CTileServer server(m.map, nullptr, 64, 0);
    TTileDrawOptions noLabels;
    noLabels.drawLabels = 0;
    const CBitmap labelled = server.DrawTile(4, 5, 6), unlabelled = server.DrawTile(4, 5, 6, &noLabels);
    auto at = [](const CBitmap& tile, int32_t x, int32_t y) {
        uint32_t v;
        std::memcpy(&v, tile.Row(y) + 4 * x, 4);
        return v;
    };
    // The views differ by fractions of a pixel at the stroke's edge (row 4), not within it.
    for (int32_t y : {0, 2, 3, 6, 20})
        for (int32_t x : {4, 30, 60})
            EXPECT_EQ(at(labelled, x, y), at(unlabelled, x, y)) << x << "," << y;
    EXPECT_NE(at(labelled, 30, 2), 0xFFFFFFFFu) << "the road above reaches into the tile";
    EXPECT_EQ(at(labelled, 30, 6), 0xFFFFFFFFu);
    EXPECT_GT(Colours(labelled), 2u);
}
