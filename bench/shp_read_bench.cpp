// bench-library: import
// Reading shapefiles: the shapefile reader (record headers, shapes, conversion to 2^-21
// degree through the .prj's projection) against libshp's SHPReadObject loop with PROJ
// converting every vertex to longitude and latitude, on the Natural Earth countries (WGS84)
// and the New York boroughs (State Plane, US feet). Without libshp the peer is left out.
#include "geometry/PrjFile.h"
#include "import/ShpDataBase.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#ifdef GALDRIMON_BENCH_LIBSHP
#include <proj.h>
#include <shapefil.h>
#endif

using namespace Galdrimon;

namespace
{

std::string SetPath(int which)
{
    return std::string(GALDRIMON_SHARED_DATA) +
           (which == 0 ? "/shp/natural-earth/ne_110m_admin_0_countries.shp" : "/shp/nybb/nybb.shp");
}

void BM_ShpReader(benchmark::State& state)
{
    const std::string path = SetPath(int(state.range(0)));
    if (!std::filesystem::exists(path))
    {
        state.SkipWithError("sample data not found");
        return;
    }
    size_t points = 0;
    for (auto _ : state)
    {
        CStandardShpReader reader(path, 0);
        reader.ReadHeaders();
        TLayerName layer = MakeLayerName("bench");
        while (!reader.AtEnd())
        {
            TShpRecordHeader header = reader.ReadRecordHeader();
            if (auto shape = NewShpMapObject(header.shapeType, layer))
            {
                shape->Read(reader, header);
                for (size_t c = 0; c < shape->ContourCount(); c++)
                    points += shape->ContourAt(c).PointCount();
            }
            reader.SkipToRecordEnd();
        }
    }
    state.counters["points"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShpReader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef GALDRIMON_BENCH_LIBSHP
void BM_LibshpAndProj(benchmark::State& state)
{
    const std::string path = SetPath(int(state.range(0)));
    if (!std::filesystem::exists(path))
    {
        state.SkipWithError("sample data not found");
        return;
    }
    // The same PROJ parameters as the reader's; WGS84 longitude and latitude need none.
    const std::string proj = CPrjFile(path.substr(0, path.size() - 4) + ".prj").GetProj4();
    const bool geographic = proj.find("longlat") != std::string::npos;
    PJ_CONTEXT* context = proj_context_create();
    PJ* transformation = nullptr;
    if (!geographic)
    {
        PJ* raw = proj_create_crs_to_crs(context, proj.c_str(), "EPSG:4326", nullptr);
        transformation = proj_normalize_for_visualization(context, raw);
        proj_destroy(raw);
    }
    size_t points = 0;
    for (auto _ : state)
    {
        SHPHandle handle = SHPOpen(path.c_str(), "rb");
        int count = 0;
        SHPGetInfo(handle, &count, nullptr, nullptr, nullptr);
        for (int i = 0; i < count; i++)
        {
            SHPObject* object = SHPReadObject(handle, i);
            if (transformation)
                proj_trans_generic(transformation, PJ_FWD, object->padfX, sizeof(double),
                                   size_t(object->nVertices), object->padfY, sizeof(double), size_t(object->nVertices),
                                   nullptr, 0, 0, nullptr, 0, 0);
            points += size_t(object->nVertices);
            benchmark::DoNotOptimize(object->padfX[0]);
            SHPDestroyObject(object);
        }
        SHPClose(handle);
    }
    state.counters["points"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
    proj_destroy(transformation);
    proj_context_destroy(context);
}
BENCHMARK(BM_LibshpAndProj)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
