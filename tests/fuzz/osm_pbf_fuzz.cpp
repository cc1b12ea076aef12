// fuzz-library: import
// Feeds arbitrary bytes to the OpenStreetMap PBF reader under a small rule set that commits
// points, lines, polygons and relation objects. Every outcome must be a database or a
// reported failure of one line that names the file: no crash, no hang, no allocation driven
// by a size the file declares beyond the format's limits. Each file is read twice, with its
// blocks decoded on one thread and on three (and the rules on a pool of one and of four); both
// must give the same objects and failure.
#include "base/Logger.h"
#include "base/ThreadPool.h"
#include "import/ImportRulesXml.h"
#include "import/OsmDataBase.h"
#include "FuzzOsmRules.h"
#include "LayersAsText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using namespace Galdrimon;

namespace
{

std::string Read(const uint8_t* data, size_t size, int threads, uint32_t poolThreads)
{
    CThreadPool::Shared().SetSize(poolThreads);
    CMemoryArena arena;
    CStringTable table;
    COsmDataBase database(Test::FuzzOsmRules(), false, arena, table, false);
    const TOsmReadFailure failure = database.ReadPbf(data, size, "fuzz.osm.pbf", threads);
    if (failure.code && (failure.message.rfind("PBF error in file 'fuzz.osm.pbf': ", 0) != 0 ||
                         failure.message.find('\n') != std::string::npos))
    {
        std::fprintf(stderr, "failure %u without its one line: %s\n", failure.code, failure.message.c_str());
        __builtin_trap();
    }
    std::string outcome = std::to_string(failure.code) + " " + failure.message + "\n";
    outcome += Test::LayersAsText(database);
    CThreadPool::Shared().SetSize(0);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Logger.SetMaxLevel(-1);
    if (Read(data, size, 1, 1) != Read(data, size, 3, 4))
        __builtin_trap();
    return 0;
}
