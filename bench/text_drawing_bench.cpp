// bench-library: import
// The country names of Natural Earth (English, Russian, Greek, Arabic; read through the
// import layer's DBF reader) split into words and repeated to 2,000 words, set in lines of
// ten words in DejaVu Sans 12 px (found through fc-match):
//   BM_DrawText / BM_CairoShowText       drawn into a 1024 x 1024 32-bit context, line under
//                                        line (cairo: an ARGB32 image surface, unhinted
//                                        outlines and metrics, grey antialiasing);
//   BM_MeasureText / BM_CairoTextExtents measured only (no context; cairo_text_extents).
// All report glyphs per second (items_per_second). Without the shared data the benchmarks
// skip.
#include "DejaVuSans.h"

#include "base/DataInputStream.h"
#include "base/FileInputStream.h"
#include "draw/Engine.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/FreeTypeTypeface.h"
#include "graphics/TextDrawing.h"
#include "import/DbfTable.h"

#include <benchmark/benchmark.h>

#ifdef GALDRIMON_BENCH_CAIRO
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace Galdrimon;

// Width and height of the drawing target, and also the bound at which the baseline wraps in both
// timed loops.
constexpr int32_t KSize = 1024;
constexpr int32_t KLineHeight = 16;

// Lines of ten words; empty when the data is not there.
std::vector<CString> Lines()
{
    const std::filesystem::path dbf =
        std::filesystem::path(GALDRIMON_SHARED_DATA) / "shp/natural-earth/ne_110m_admin_0_countries.dbf";
    std::vector<CString> words;
    // An empty list tells the callers to skip the benchmark instead of failing.
    if (!std::filesystem::exists(dbf))
        return {};
    CSimpleFileInputStream file(dbf.string(), 65536);
    TDataInputStream stream(file);
    TDbfHeader header;
    ReadDbfHeader(stream, header);
    for (uint64_t i = 0; i < header.recordCount; i++)
    {
        TDbfValueList values;
        bool deleted = false;
        ReadDbfRecord(stream, header, 0, i, values, deleted);
        for (const auto& [key, value] : values)
        {
            const std::string k = key.ToUtf8();
            if (k != "NAME_EN" && k != "NAME_RU" && k != "NAME_EL" && k != "NAME_AR")
                continue;
            size_t start = 0;
            // Runs one step past the last character, so the end of the value closes the last word
            // as a space would; the length test comes first, so value[j] is not read there. "Costa
            // Rica" gives (0, 5) at j = 5 and (6, 4) at j = 10.
            for (size_t j = 0; j <= value.Length(); j++)
                if (j == value.Length() || value[j] == ' ')
                {
                    // Empty values and leading, trailing or doubled spaces yield no empty word.
                    if (j > start)
                        words.emplace_back(value.Text() + start, j - start);
                    start = j + 1;
                }
        }
    }
    std::vector<CString> lines;
    // Gives 200 lines. The test for an empty list also protects the modulo below from dividing by
    // zero.
    for (size_t w = 0; w < 2000 && !words.empty(); w += 10)
    {
        CString line;
        for (size_t j = w; j < w + 10 && j < 2000; j++)
        {
            if (j > w)
                line.Append(u' ');
            // Starts again at the first word when the list runs out: with 700 words, j = 700 takes
            // word 0.
            line.Append(words[j % words.size()]);
        }
        lines.push_back(line);
    }
    return lines;
}

// Counts string units, spaces included, as the glyph figure. Both libraries are credited with this
// same number whatever glyphs they really produce, which keeps their rates comparable.
int64_t Units(const std::vector<CString>& lines)
{
    int64_t n = 0;
    for (const CString& line : lines)
        n += int64_t(line.Length());
    return n;
}

// Drawing and measuring share this one path and differ only in whether DrawText gets a context.
// Reading the words, loading the font and creating the context happen before the loop and are not
// timed.
void RunDrawText(benchmark::State& state, bool draw)
{
    const std::vector<CString> lines = Lines();
    if (lines.empty())
    {
        state.SkipWithError("Natural Earth countries not found");
        return;
    }
    auto engine = CEngine::CreateShared();
    engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    engine->LoadFontFile(CString(Bench::DejaVuSansFile()));
    TFontSpec fontSpec;
    fontSpec.SetSize(12);
    TFont font(engine, fontSpec);
    C32BitColorBitmapGraphicsContext context(CEngine::DrawingResources(engine), KSize, KSize);
    context.SetColor(TColor(0xFF000000));
    const TTextParam param;
    for (auto _ : state)
    {
        int32_t y = KLineHeight;
        for (const CString& line : lines)
        {
            TTextMetrics metrics;
            DrawText(font, draw ? &context : nullptr, line, TPoint(2, y), param, metrics);
            // Keeps the compiler from discarding the measurement as unused.
            benchmark::DoNotOptimize(metrics.total);
            // Baselines run from 16 to 1008, 63 in all, then return to 16, because 1008 + 16
            // reaches KSize. The 200 lines therefore go over the page more than three times,
            // drawing on top of earlier text.
            y = y + KLineHeight >= KSize ? KLineHeight : y + KLineHeight;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Units(lines));
}

void BM_DrawText(benchmark::State& state)
{
    RunDrawText(state, true);
}
BENCHMARK(BM_DrawText);

void BM_MeasureText(benchmark::State& state)
{
    RunDrawText(state, false);
}
BENCHMARK(BM_MeasureText);

#ifdef GALDRIMON_BENCH_CAIRO
// Counterpart of RunDrawText with the same lines, start position and wrapping, so that the two
// loops do matching work.
void RunCairo(benchmark::State& state, bool draw)
{
    const std::vector<CString> lines = Lines();
    if (lines.empty())
    {
        state.SkipWithError("Natural Earth countries not found");
        return;
    }
    // cairo takes UTF-8, so the conversion is done here, outside the timed loop.
    std::vector<std::string> utf8;
    for (const CString& line : lines)
        utf8.push_back(line.ToUtf8());
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    // FreeType returns 0 on success, so any other value means that the font did not open.
    if (FT_New_Face(library, Bench::DejaVuSansFile().c_str(), 0, &face))
    {
        state.SkipWithError("font not found");
        return;
    }
    // cairo does not take ownership of the FreeType face, which has to outlive this font face.
    cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, KSize, KSize);
    cairo_t* cr = cairo_create(surface);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_set_font_face(cr, fontFace);
    cairo_set_font_size(cr, 12);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (auto _ : state)
    {
        int32_t y = KLineHeight;
        for (const std::string& line : utf8)
        {
            if (draw)
            {
                cairo_move_to(cr, 2, y);
                cairo_show_text(cr, line.c_str());
            }
            else
            {
                cairo_text_extents_t extents;
                cairo_text_extents(cr, line.c_str(), &extents);
                benchmark::DoNotOptimize(extents.x_advance);
            }
            y = y + KLineHeight >= KSize ? KLineHeight : y + KLineHeight;
        }
        // Completes any pending drawing inside the iteration, so that its cost is timed too.
        if (draw)
            cairo_surface_flush(surface);
    }
    // Counts the original strings, not the UTF-8 bytes: a Cyrillic letter is one unit but two
    // bytes, which would inflate the rate.
    state.SetItemsProcessed(int64_t(state.iterations()) * Units(lines));
    // cairo's objects go first because they refer to the face; the face then goes before the
    // library that made it.
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(fontFace);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void BM_CairoShowText(benchmark::State& state)
{
    RunCairo(state, true);
}
BENCHMARK(BM_CairoShowText);

void BM_CairoTextExtents(benchmark::State& state)
{
    RunCairo(state, false);
}
BENCHMARK(BM_CairoTextExtents);
#endif

} // namespace

// Supplies main, which runs the benchmarks registered above; without GALDRIMON_BENCH_CAIRO these
// are only BM_DrawText and BM_MeasureText.
BENCHMARK_MAIN();
