// bench-library: compiler
//
// The layer builder with 1, 2, 4 and 8 threads for its parallel passes: the whole builder
// (gathering, projection, extent and border, string coding, subdivision, ordering) and the
// projection pass alone, with the speed-up over one thread.
//
// Arguments: an OpenStreetMap file (default: the Monaco extract of the shared sample data),
// read once under the built-in rules; or a number, for a synthetic map database of that
// many points, roads and buildings spread over a degree square.
#include "BuilderTestDataBase.h"
#include "base/Logger.h"
#include "compiler/LayerBuilder.h"
#include "compiler/ParallelSlices.h"
#include "geometry/Projection.h"
#include "import/OsmDataBase.h"
#include "import/StandardImportRules.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

using namespace Galdrimon;

namespace
{

constexpr int32_t D = 1 << 21;
const char* const KLayers[] = {"road/major", "road/mid", "road", "path", "building", "amenity", "land/wood",
                               "waterway", "place", "tourism"};

void FillDataBase(TBuilderTestDataBase& dataBase, int objects)
{
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        return int32_t((seed >> 8) % uint32_t(D));
    };
    for (int i = 0; i < objects; i++)
    {
        const char* layer = KLayers[i % 10];
        int32_t x = 7 * D + next(), y = 43 * D + next();
        switch (i % 3)
        {
        case 0: dataBase.Add(layer, 0, {{x, y}}); break;
        case 1:
        {
            std::vector<TPoint> points;
            for (int p = 0; p < 12; p++)
                points.emplace_back(x + p * 300, y + (p % 3) * 200);
            dataBase.Add(layer, 1, std::move(points));
            break;
        }
        default: dataBase.Add(layer, 2, {{x, y}, {x + 900, y}, {x + 900, y + 700}, {x, y + 700}}); break;
        }
    }
}

double Seconds(const std::function<void()>& f)
{
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    std::string argument = argc > 1 ? argv[1] : std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    bool synthetic = !argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos;
    Logger.SetMaxLevel(KLogWarning);
    CProjection projection(TCoordPrecision{5, 5}, CString("+proj=merc +datum=WGS84"));

    // The run's string table and arena outlive the database, as in a compiler run.
    CStringTable strings;
    CMemoryArena arena;
    std::unique_ptr<ImportRules::CRuleSet> rules;
    std::unique_ptr<CMapDataBase> dataBase;
    if (synthetic)
    {
        auto testDataBase = std::make_unique<TBuilderTestDataBase>();
        FillDataBase(*testDataBase, std::atoi(argument.c_str()));
        dataBase = std::move(testDataBase);
    }
    else
    {
        if (!std::filesystem::exists(argument))
        {
            std::fprintf(stderr, "%s not found\n", argument.c_str());
            return 1;
        }
        TResult result;
        ImportRules::LoadStandardImportRules(rules, result, 7, 1);
        if (result)
        {
            std::fprintf(stderr, "built-in rules: %s\n", ErrorText(result).c_str());
            return 1;
        }
        dataBase = CreateOsmDataBase(argument, *rules->FindRulesForFile(CString(argument.c_str())), false, arena,
                                     strings, false);
    }
    // Every run reads the objects again.
    dataBase->SetMultiplePasses(true);

    size_t objects = 0;
    std::printf("%s, %u hardware threads\n", argument.c_str(), std::thread::hardware_concurrency());
    std::printf("%8s %12s %8s %14s %8s\n", "threads", "builder s", "speed-up", "projection s", "speed-up");
    double builderOne = 0, projectionOne = 0;
    for (uint32_t threads : {1u, 2u, 4u, 8u})
    {
        SetParallelThreadCount(threads);
        double builderTime = 1e300, projectionTime = 1e300;
        for (int repeat = 0; repeat < 3; repeat++)
        {
            TLayerBuilderInput input;
            input.strings = &strings;
            input.dataBases = {dataBase.get()};
            input.projection = &projection;
            builderTime = std::min(builderTime, Seconds([&] {
                                       CLayerBuilder builder(input, TRect());
                                       objects = builder.ObjectTable().Size();
                                   }));

            // The projection pass alone, on a table of fresh copies.
            CMapObjectTable table;
            for (size_t layer = 0; layer < dataBase->LayerCount(); layer++)
            {
                TLayerQuery query;
                query.layer = dataBase->LayerName(layer).get();
                query.clipRegion = TClipRegion(TRect::Unbounded());
                auto context = dataBase->NewContext();
                if (context->Start(query))
                    while (auto object = context->NextObject())
                        table.Append(std::move(object));
            }
            projectionTime = std::min(projectionTime, Seconds([&] { table.ProjectionPass(projection, 0); }));
        }
        if (threads == 1)
        {
            builderOne = builderTime;
            projectionOne = projectionTime;
        }
        std::printf("%8u %12.3f %8.2f %14.3f %8.2f\n", threads, builderTime, builderOne / builderTime, projectionTime,
                    projectionOne / projectionTime);
    }
    std::printf("%zu objects in the map\n", objects);
    return 0;
}
