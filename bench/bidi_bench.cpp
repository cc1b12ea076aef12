// bench-library: import
// Costs of preparing real texts: translating the sample .prj files into PROJ parameters,
// and reordering and shaping the Arabic country names (NAME_AR of the Natural Earth
// countries), timed against FriBidi doing the same to the same strings.
#include "base/Bidirectional.h"
#include "geometry/PrjFile.h"
#include "import/DbfTable.h"

#include <benchmark/benchmark.h>
#include <fribidi.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// Root of the sample data, fixed when the benchmark is built. Both readers below return an empty
// list when their part of it is absent, and the benchmarks turn that into a reported error.
const std::filesystem::path KShared(GALDRIMON_SHARED_DATA);

// Reads each file whole into memory, so the timed loop that uses the texts does no disk access.
std::vector<std::string> PrjTexts()
{
    std::vector<std::string> texts;
    for (const char* folder : {"shp", "img"})
    {
        // The recursive iterator's constructor throws on a folder that does not exist, so an
        // absent one is passed over first.
        if (!std::filesystem::is_directory(KShared / folder))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(KShared / folder))
            if (entry.path().extension() == ".prj")
            {
                std::ifstream in(entry.path(), std::ios::binary);
                std::stringstream s;
                s << in.rdbuf();
                texts.push_back(s.str());
            }
    }
    return texts;
}

std::vector<CString> ArabicNames()
{
    std::vector<CString> names;
    const auto path = KShared / "shp/natural-earth/ne_110m_admin_0_countries.dbf";
    if (!std::filesystem::exists(path))
        return names;
    CDbfTable table(path.string(), CString(), CString("NAME_AR"), CString(), 0);
    const CString all("*"), field("NAME_AR");
    // A record without a value gives null and is left out, so there may be fewer names than
    // records.
    for (uint64_t i = 0; i < table.CountRecords(all); i++)
        if (const TText* value = table.FieldValue(all, field, i))
            names.emplace_back(*value);
    return names;
}

} // namespace

static void BM_PrjTranslate(benchmark::State& state)
{
    const std::vector<std::string> texts = PrjTexts();
    if (texts.empty())
    {
        // The return must follow, since SkipWithError only marks the run as failed and does not
        // leave the function.
        state.SkipWithError("no .prj files");
        return;
    }
    // Parsing a text and building its parameters are timed together, as the object is made anew
    // for each text.
    for (auto _ : state)
        for (const std::string& text : texts)
            benchmark::DoNotOptimize(CPrjFile(text.data(), text.size()).GetProj4());
    // One iteration handles the whole list, so the rate is per text: 100 iterations over 5 texts
    // count as 500 items.
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(BM_PrjTranslate);

static void BM_ReorderArabicNames(benchmark::State& state)
{
    const std::vector<CString> names = ArabicNames();
    if (names.empty())
    {
        state.SkipWithError("no NAME_AR values");
        return;
    }
    for (auto _ : state)
        for (const CString& name : names)
        {
            // The reordering changes its argument in place, so each pass needs a fresh copy;
            // otherwise the second pass would work on text already reordered. The copy is part of
            // the time.
            CString text(name);
            ReorderBidirectional(text, KBidiDirectionAutoLeftToRight);
            benchmark::DoNotOptimize(text.Text());
        }
    state.SetItemsProcessed(int64_t(state.iterations() * names.size()));
}
BENCHMARK(BM_ReorderArabicNames);

// FriBidi's full pipeline for one line: types, brackets, levels, joining, shaping (forms,
// ligatures, mirroring) and reordering.
static void BM_FriBidiArabicNames(benchmark::State& state)
{
    const std::vector<CString> names = ArabicNames();
    if (names.empty())
    {
        state.SkipWithError("no NAME_AR values");
        return;
    }
    // Declared outside the loop so that their capacity is kept from name to name and allocation
    // soon drops out of the time.
    std::vector<FriBidiChar> text;
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
    std::vector<FriBidiArabicProp> joining;
    for (auto _ : state)
        for (const CString& name : names)
        {
            // Shaping and reordering overwrite this buffer, so it is filled again from the name
            // each time.
            text.assign(name.Text(), name.Text() + name.Length());
            const FriBidiStrIndex n = FriBidiStrIndex(text.size());
            types.resize(n);
            brackets.resize(n);
            levels.resize(n);
            joining.resize(n);
            fribidi_get_bidi_types(text.data(), n, types.data());
            fribidi_get_bracket_types(text.data(), n, types.data(), brackets.data());
            // Neutral on input, so FriBidi takes the direction from the first strong character and
            // writes the resolved one back here for the reordering call.
            FriBidiParType direction = FRIBIDI_PAR_ON;
            benchmark::DoNotOptimize(
                fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()));
            // These raw joining types are refined in place by the next call, which shaping then
            // reads.
            fribidi_get_joining_types(text.data(), n, joining.data());
            fribidi_join_arabic(types.data(), n, levels.data(), joining.data());
            // Shaping comes before reordering because joining depends on neighbours in logical
            // order. A ligature leaves a fill character in the freed place, so n still holds
            // afterwards.
            fribidi_shape(FRIBIDI_FLAG_SHAPE_MIRRORING | FRIBIDI_FLAG_SHAPE_ARAB_PRES | FRIBIDI_FLAG_SHAPE_ARAB_LIGA,
                          levels.data(), n, joining.data(), text.data());
            benchmark::DoNotOptimize(
                fribidi_reorder_line(0, types.data(), n, 0, direction, levels.data(), text.data(), nullptr));
        }
    state.SetItemsProcessed(int64_t(state.iterations() * names.size()));
}
BENCHMARK(BM_FriBidiArabicNames);

BENCHMARK_MAIN();
