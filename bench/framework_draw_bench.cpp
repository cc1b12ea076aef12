// bench-library: compiler
// What the framework adds to drawing tiles and inserting points on the medium extract
// (Monaco, default style sheet, DejaVu Sans): the best time of drawing every Monaco tile of
// zoom levels 15 to 17 through CFramework::DrawTile against a CTileServer of the same size
// and magnification used directly, and of inserting 10000 points (five times, into the same
// map) through CFramework::InsertPointObject against MWritableMapDataBase::InsertPoint into
// a memory map. Prints both times and their ratio. A measuring tool, not installed; the map
// file is removed at the end.
#include "BenchTiming.h"
#include "MonacoFrameworkMap.h"

#include "draw/TileServer.h"
#include "framework/Framework.h"
#include "mapdata/MemoryMapDataBase.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace Galdrimon;

namespace
{

struct TTile
{
    int32_t zoom, x, y;
};

// Every tile of the zoom levels that covers the longitude and latitude range.
std::vector<TTile> Tiles(double west, double south, double east, double north, int32_t firstZoom, int32_t lastZoom)
{
    const double pi = 3.14159265358979323846;
    const auto column = [](double longitude, double n) { return int32_t(std::floor((longitude + 180) / 360 * n)); };
    const auto row = [pi](double latitude, double n) {
        return int32_t(std::floor((1 - std::asinh(std::tan(latitude * pi / 180)) / pi) / 2 * n));
    };
    std::vector<TTile> tiles;
    for (int32_t zoom = firstZoom; zoom <= lastZoom; zoom++)
    {
        const double n = std::ldexp(1.0, zoom);
        for (int32_t x = column(west, n); x <= column(east, n); x++)
            for (int32_t y = row(north, n); y <= row(south, n); y++)
                tiles.push_back({zoom, x, y});
    }
    return tiles;
}

} // namespace

int main()
{
    TFrameworkParam param;
    const std::string mapPath = CompileMonacoForFramework("galdrimon_framework_draw_bench", param);
    if (mapPath.empty())
        return 0;
    param.StyleSheetFileName = CString(std::string(GALDRIMON_TEST_DATA) + "/../../styles/default.xml");
    param.ViewWidth = 256;
    param.ViewHeight = 256;

    int status = 0;
    {
        TResult code;
        std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
        if (!framework)
        {
            std::fprintf(stderr, "error: %s\n", ErrorText(code).c_str());
            std::filesystem::remove(mapPath);
            return int(code.Code());
        }
        const std::vector<TTile> tiles = Tiles(7.409, 43.725, 7.439, 43.751, 15, 17);
        const double frameworkTiles = BestSeconds(5, [&] {
            for (const TTile& t : tiles)
                if (!framework->DrawTile(code, 256, t.zoom, t.x, t.y))
                    status = 1;
        });
        CTileServer server(framework->Map(), framework->DrawParam(), 256, framework->TileMagnification());
        const double serverTiles = BestSeconds(5, [&] {
            for (const TTile& t : tiles)
                (void)server.DrawTile(t.zoom, t.x, t.y);
        });
        std::printf("%zu tiles z15-z17: framework %.1f ms, tile server %.1f ms, ratio %.3f\n", tiles.size(),
                    frameworkTiles * 1e3, serverTiles * 1e3, frameworkTiles / serverTiles);

        constexpr int KPoints = 10000;
        const CString layer("pin");
        const double frameworkInsert = BestSeconds(5, [&] {
            for (int i = 0; i < KPoints; i++)
            {
                uint64_t id = 0;
                if (framework->InsertPointObject(0, layer, i * 10.0, i * 7.0, KCoordTypeMap, CString(), 0, id, false))
                    status = 1;
            }
        });
        TMapDataBaseParam memoryParam;
        memoryParam.pointFormat = KPointFormat32ndMapUnits;
        memoryParam.projection = CString(KDefaultWebMercatorParameters);
        CMemoryMapDataBase memory(memoryParam);
        const double directInsert = BestSeconds(5, [&] {
            for (int i = 0; i < KPoints; i++)
            {
                uint64_t id = 0;
                memory.InsertPoint(layer, TPoint(i * 10, i * 7), CString(), 0, id, false);
            }
        });
        std::printf("%d points: framework %.2f ms, writable map %.2f ms, ratio %.3f\n", KPoints, frameworkInsert * 1e3,
                    directInsert * 1e3, frameworkInsert / directInsert);
    }
    std::filesystem::remove(mapPath);
    return status;
}
