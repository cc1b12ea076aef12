// An application of the Galdrimon library: opens a compiled map, finds an object by its
// name, prints the address at a point, routes between two points and prints the directions,
// and draws the map into a PNG file with a style made in code.
//
//   consumer map.qvf1 [picture.png]
#include "base/OutputStream.h"
#include "draw/CodeStyleSheetHandler.h"
#include "draw/Engine.h"
#include "draw/Map.h"
#include "graphics/ColorGraphicsContext.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/AStarRouter.h"
#include "routing/Route.h"

#include <cstdio>

using namespace Galdrimon;

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: consumer map.qvf1 [picture.png]\n");
        return 15;
    }
    try
    {
        // The engine opens maps through the readers registered with it: here the compiled-map reader.
        auto engine = CEngine::CreateShared();
        engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
        std::shared_ptr<CMapDataBase> database = engine->OpenMapDataBase(CString(argv[1]));
        CMap map(engine, {database}, 800, 600);

        // Find an object by its name.
        TObjectQuery query;
        query.text = CString("Rathaus");
        std::vector<std::unique_ptr<CMapObject>> found;
        map.Find(found, query);
        for (const auto& object : found)
            std::printf("found: %s in layer %s\n", CString(object->Label()).ToUtf8().c_str(),
                        CString(object->Layer()).ToUtf8().c_str());

        // The address at a point given in degrees (longitude, latitude).
        const CAddressParts address = map.GetAddressAtPoint(8.5322, 47.3719, KCoordTypeDegrees, "", true);
        std::printf("address: %s\n", address.ToString(true).ToUtf8().c_str());

        // A route by car between two points, with directions in English.
        AStar::CRouter router(map, map.MapDataBases(), true, nullptr, nullptr);
        TRoutePoint start, end;
        start.point = database->DegreesToMapPointInt(8.5312, 47.3711);
        end.point = database->DegreesToMapPointInt(8.5362, 47.3771);
        router.FindPath(start, end, 0, nullptr, nullptr);
        std::unique_ptr<CRoute> route = router.CreateRoute();
        std::printf("route: %.0f m, %.0f s\n%s\n", route->Distance(), route->Time(),
                    route->InstructionsAsText(map, "en", true, true).ToUtf8().c_str());

        // Draw the whole map with a style made in code: a layer style for each layer drawn, in
        // drawing order (colours are 0xAABBGGRR).
        map.SetStyleSheetHandlerFactory(CodeStyleSheetHandlerFactory([](const TStyleSheetHandlerContext& context) {
            CMapStyle& style = context.style;
            style.background = TPaint(TColor(0xFFE9EFF2));
            const struct { const char* layer; uint32_t color; double width; } layers[] = {
                {"map-extent", 0xFFE9EFF2, 0}, {"land/minor", 0xFFCCFAC8, 0}, {"waterway/major", 0xFFDFD3AA, 6},
                {"waterway/minor", 0xFFDFD3AA, 3}, {"building", 0xFFC9D0D9, 0}, {"road/minor", 0xFF999999, 3},
                {"road/mid", 0xFF6EA0A0, 4}, {"road/major", 0xFF3282C8, 5}};
            for (const auto& l : layers)
            {
                CStyleLayer& layer = style.AddLayer(CString(l.layer));
                layer.roadFlags = -1;
                layer.baseStyle.polygonFill = TPaint(TColor(l.color));
                layer.baseStyle.line.width = l.width;
                layer.baseStyle.line.fill = TPaint(TColor(l.color));
                layer.Finish();
            }
        }));
        const std::vector<TStyleSheetData> sheets{TStyleSheetData::FromText("<GaldrimonStyleSheet/>")};
        map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
        map.ViewWholeMap();
        C32BitColorBitmapGraphicsContext picture(CEngine::DrawingResources(engine), 800, 600);
        map.Draw(picture, nullptr);
        CFileOutputStream png(argc > 2 ? argv[2] : "map.png");
        TResult result;
        picture.Bitmap()->WritePng(result, png, false);
        if (result)
            throw result;
        png.Close();
        return 0;
    }
    catch (const TResult& result)
    {
        // Every failure of the library is a result code with an English text.
        std::fprintf(stderr, "error %u: %s\n", result.Code(), ErrorText(result).c_str());
        return int(result.Code() > 255 ? 1 : result.Code());
    }
}
