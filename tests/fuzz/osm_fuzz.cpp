// fuzz-library: import
// Feeds arbitrary bytes to the OpenStreetMap reader under a small rule set that commits
// points, lines, polygons and relation objects. The first byte chooses the chunk size of the
// stream (1 to 256 bytes); the rest is the document. Every outcome must be a database or a
// reported failure: no crash, no hang, no unbounded memory. Each document is read twice: on
// one thread, and on four with the document tokenised in pieces on the pool (start tags read
// ahead there) and the rules run in batches; both must give the same objects and failure.
#include "base/Logger.h"
#include "base/ThreadPool.h"
#include "import/ImportRulesXml.h"
#include "import/OsmDataBase.h"

#include "ChunkedInputStream.h"
#include "FuzzOsmRules.h"
#include "LayersAsText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// The outcome of one read: the failure and every object handed out, as the compiler takes
// them.
std::string Read(const uint8_t* data, size_t size, uint32_t threads)
{
    CThreadPool::Shared().SetSize(threads);
    const int64_t splitBytes = OsmSplitParseBytes();
    SetOsmSplitParseBytes(0);
    CMemoryArena arena;
    CStringTable table;
    Test::TChunkedInputStream stream(std::vector<uint8_t>(data + 1, data + size), {size_t(data[0]) + 1});
    COsmDataBase database(Test::FuzzOsmRules(), data[0] & 1, arena, table, false);
    const TOsmReadFailure failure = database.Read(stream);
    std::string outcome = std::to_string(failure.code) + " " + failure.message + "\n";
    outcome += Test::LayersAsText(database);
    CThreadPool::Shared().SetSize(0);
    SetOsmSplitParseBytes(splitBytes);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Logger.SetMaxLevel(-1);
    if (Read(data, size, 1) != Read(data, size, 4))
        __builtin_trap();
    return 0;
}
