// bench-library: import
// Reads a generated MasterMap folder of 100,000 road links (a grid of named roads, each
// road split into links that the reader joins again) with turn, vehicle and access
// restrictions, under the built-in rules, as the compiler does.
#include "base/Logger.h"
#include "import/MasterMapDataBase.h"
#include "import/StandardImportRules.h"

#include "MasterMapFixture.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace Galdrimon;
using namespace Galdrimon::MasterMapFixture;

namespace
{

// Keep this a multiple of 100: links are written out only after each hundredth road, so a
// remainder would never reach a file.
constexpr int KRoads = 1000;
constexpr int KLinksPerRoad = 100;

// The process id in the name keeps simultaneous runs apart. The caller removes the folder.
std::filesystem::path WriteFolder()
{
    const auto folder = std::filesystem::temp_directory_path() / ("mastermap_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const char* hierarchies[] = {"Motorway", "A Road", "B Road", "Minor Road", "Local Road"};
    std::string links;
    std::string turns;
    std::string vehicles;
    std::string access;
    // Ids run on across roads, so they are unique in the whole folder: road 1 starts at 101.
    int64_t id = 1;
    for (int road = 0; road < KRoads; road++)
    {
        const double northing = 170000 + road * 20.0;
        for (int k = 0; k < KLinksPerRoad; k++, id++)
        {
            // Each link is 30 long and starts exactly where the one before it ends (link 0 ends at
            // 520030, where link 1 starts), which gives the reader shared ends to join.
            const double easting = 520000 + k * 30.0;
            links += RoadLink({id, {{easting, northing}, {easting + 10, northing + 2}, {easting + 30, northing}},
                               hierarchies[road % 5], "Single Carriageway", "Road " + std::to_string(road), "", ""});
            // Links 1 and 51 of each road; never link 0, so id - 1 is always the preceding link of
            // the same road.
            if (k % 50 == 1)
                turns += TurnRestriction(id, "No Turn", {id - 1, id});
            if (k % 40 == 7)
                vehicles += VehicleRestriction(id, id, "maximum height", "4.5");
            if (k % 60 == 9)
                access += AccessRestriction(id, id, {"Goods Vehicles Exceeding 7.5T"});
        }
        // Roads 0 to 99 go to file 0 and roads 900 to 999 to file 9, each with 10,000 links.
        // Without the clear, later files would repeat earlier links.
        if (road % 100 == 99)
        {
            WriteFile(folder / ("bench_RoadLink_" + std::to_string(road / 100) + ".gml"), Document(links));
            links.clear();
        }
    }
    WriteFile(folder / "bench_TurnRestriction_1.gml", Document(turns));
    WriteFile(folder / "bench_RestrictionForVehicles_1.gml", Document(vehicles));
    WriteFile(folder / "bench_AccessRestriction_1.gml", Document(access));
    return folder;
}

void ReadMasterMapFolder(benchmark::State& state)
{
    Logger.SetMaxLevel(KLogError);
    const auto folder = WriteFolder();
    std::unique_ptr<ImportRules::CRuleSet> rules;
    TResult result;
    ImportRules::LoadStandardImportRules(rules, result, 7, 1);
    ImportRules::CRuleArrayForFile* array = rules->FindRulesForFile(CString("ordnance_survey_mastermap"));
    size_t objects = 0;
    for (auto _ : state)
    {
        // New for each iteration, so no pass reuses another's strings or objects; setting them up
        // and destroying them is timed too. The database is declared last and so is destroyed
        // before the arena and table it was given.
        CMemoryArena arena;
        CStringTable table;
        CMasterMapDataBase database(*array, arena, table);
        const TMasterMapReadFailure failure = database.Read(folder.string());
        // SkipWithError does not leave the function, so the folder is still removed after a failed
        // read.
        if (failure.code)
            state.SkipWithError(failure.message.c_str());
        objects = database.Links().size();
    }
    state.counters["links"] = double(objects);
    // Counts the links written to the folder, while the counter above shows those the database
    // holds after reading.
    state.SetItemsProcessed(state.iterations() * int64_t(KRoads) * KLinksPerRoad);
    std::filesystem::remove_all(folder);
}

} // namespace

// A fixed iteration count spares the trial runs that would otherwise search for one, each of which
// would generate the folder again.
BENCHMARK(ReadMasterMapFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
