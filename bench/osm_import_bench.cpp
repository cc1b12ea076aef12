// bench-library: import
// Imports one OpenStreetMap XML file under the built-in rules, as the compiler does, and
// prints the time taken and the objects made. Arguments: the file (default: the Monaco
// extract of the shared sample data), the number of runs (default 1; the best is
// printed), the size of the thread pool (default: the hardware thread count) and the size in
// bytes from which the tokenising is split among the pool's workers (default: the importer's;
// a size larger than the file measures the parse without the split). bench/osm_import_bench.sh
// runs it beside another XML parser for comparison.
#include "base/Logger.h"
#include "base/ThreadPool.h"
#include "import/OsmDataBase.h"
#include "import/StandardImportRules.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Galdrimon;

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
    if (argc > 3)
        CThreadPool::Shared().SetSize(uint32_t(std::max(1, atoi(argv[3]))));
    if (argc > 4)
        SetOsmSplitParseBytes(std::max<int64_t>(0, atoll(argv[4])));
    Logger.SetMaxLevel(KLogWarning);

    std::unique_ptr<ImportRules::CRuleSet> rules;
    TResult result;
    ImportRules::LoadStandardImportRules(rules, result, 7, 1);
    if (result)
    {
        fprintf(stderr, "built-in rules: %s\n", ErrorText(result).c_str());
        return 1;
    }
    // PBF and compressed XML take the rules of ".osm" files.
    ImportRules::CRuleArrayForFile* array =
        rules->FindRulesForFile(CString(OsmInputKindOf(CString(path)) == TOsmInputKind::Xml ? path : "x.osm"));

    double best = 1e9;
    uint64_t objects = 0;
    for (int run = 0; run < runs; run++)
    {
        const auto start = std::chrono::steady_clock::now();
        CMemoryArena arena;
        CStringTable table;
        std::unique_ptr<COsmDataBase> database = CreateOsmDataBase(path, *array, false, arena, table, false);
        objects = 0;
        for (const auto& layer : database->LayerRecords())
            objects += layer->count;
        database.reset();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
    }
    printf("import of %s: %.3f s (best of %d), %llu objects\n", path.c_str(), best, runs, (unsigned long long)objects);
    return 0;
}
