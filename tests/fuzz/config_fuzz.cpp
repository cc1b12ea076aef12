// fuzz-library: draw
// Feeds arbitrary bytes to the engine as a configuration file. Every outcome must be a
// result code: no crash, no hang.
#include "base/MemoryStream.h"
#include "draw/Engine.h"

#include <cstddef>
#include <cstdint>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CEngine engine;
    TMemoryInputStream stream(data, int64_t(size));
    CatchResult([&] { engine.LoadConfig(stream); });
    return 0;
}
