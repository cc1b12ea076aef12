// bench-library: graphics
// The SVG documents of the comparison suite (tests/support/SvgSuite.h: shapes, strokes,
// transforms, viewports, opacities, gradients and text in DejaVu Sans) drawn as icons of
// 24 and 256 pixels a side:
//   BM_CreateBitmapFromSvg   by this library's interpreter, each into a new bitmap;
//   BM_Librsvg               by librsvg in the same process (rsvg_handle_new_from_data, then
//                            rsvg_handle_render_document on a new ARGB32 cairo image surface),
//                            when librsvg2-dev is installed.
// Both report icons per second (items_per_second) and microseconds per icon (us_per_icon).
#include "DejaVuSans.h"
#include "SvgSuite.h"
#include "TestTypefaceSource.h"

#include "base/MemoryStream.h"
#include "graphics/SvgInterpreter.h"

#include <benchmark/benchmark.h>

#ifdef GALDRIMON_BENCH_LIBRSVG
#include <cairo.h>
#include <librsvg/rsvg.h>
#endif

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace Galdrimon;

const std::vector<std::string>& Documents()
{
    static const std::vector<std::string> documents = [] {
        std::vector<std::string> all;
        for (const Test::TSvgSuiteCase& c : Test::KSvgSuite)
            all.push_back(Test::SvgSuiteDocument(c));
        return all;
    }();
    return documents;
}

void Report(benchmark::State& state)
{
    const double icons = double(state.iterations()) * double(Documents().size());
    state.SetItemsProcessed(int64_t(icons));
    state.counters["us_per_icon"] =
        benchmark::Counter(icons / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CreateBitmapFromSvg(benchmark::State& state)
{
    const std::string font = Bench::DejaVuSansFile();
    if (font.empty())
    {
        state.SkipWithError("DejaVu Sans not found by fc-match");
        return;
    }
    static const auto source =
        std::make_shared<Test::CTestTypefaceSource>(std::initializer_list<std::string>{font});
    auto engine = CDrawingResources::CreateShared();
    engine->SetTypefaceSource(source.get());
    const int32_t size = int32_t(state.range(0));
    for (auto _ : state)
        for (const std::string& svg : Documents())
        {
            CSvgXmlHandler handler(engine, size, 0);
            TMemoryInputStream stream(svg.data(), int64_t(svg.size()));
            std::unique_ptr<CBitmap> bitmap = CreateBitmapFromSvg(handler, stream, nullptr, nullptr);
            if (!bitmap)
            {
                state.SkipWithError("a suite document gave no bitmap");
                return;
            }
            benchmark::DoNotOptimize(bitmap->Row(0));
        }
    Report(state);
}
BENCHMARK(BM_CreateBitmapFromSvg)->Arg(24)->Arg(256)->Unit(benchmark::kMicrosecond);

#ifdef GALDRIMON_BENCH_LIBRSVG
void BM_Librsvg(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    for (auto _ : state)
        for (const std::string& svg : Documents())
        {
            GError* error = nullptr;
            RsvgHandle* handle =
                rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
            if (!handle)
            {
                state.SkipWithError("librsvg could not read a suite document");
                g_clear_error(&error);
                return;
            }
            // The suite's documents are square but for one of 2:1.
            const bool wide = svg.find("width='64' height='32'") != std::string::npos;
            const int32_t height = wide ? size / 2 : size;
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, height);
            cairo_t* cr = cairo_create(surface);
            const RsvgRectangle viewport{0, 0, double(size), double(height)};
            rsvg_handle_render_document(handle, cr, &viewport, &error);
            g_clear_error(&error);
            cairo_surface_flush(surface);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            g_object_unref(handle);
        }
    Report(state);
}
BENCHMARK(BM_Librsvg)->Arg(24)->Arg(256)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK_MAIN();
