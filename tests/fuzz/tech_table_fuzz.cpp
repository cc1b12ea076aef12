// fuzz-library: routing
// Feeds arbitrary bytes to the reader of turn-expanded hierarchy tables. The first byte
// chooses the position width (bit 0: 5 bytes, else 4), the tiled form of the table (bit 1)
// and the chunk size of the stream (bits 2 to 7); the rest is the section. Every profile block's records at the first
// identifiers are read as nodes (with their labels) and as arcs, and the records they refer
// to once more. Every outcome must be a table or a result code: no crash, no hang, no
// unbounded memory.
#include "base/Result.h"
#include "routing/TECHTable.h"

#include "ChunkedInputStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned width = (data[0] & 1) ? 5 : 4;
    Galdrimon::Test::TChunkedInputStream stream(std::vector<uint8_t>(data + 1, data + size), {size_t(data[0] >> 2) + 1});
    CatchResult([&] {
        CTECHTable table = (data[0] & 2) ? CTECHTable(stream, 0, int64_t(size - 1), width, CTECHTable::TTiled{})
                                         : CTECHTable(stream, 0, int64_t(size - 1), width);
        for (size_t p = 0; p <= table.ProfileCount(); p++)
        {
            // One past the last profile must be refused.
            const uint64_t ids = std::min<uint64_t>(size, 256);
            for (uint64_t id = 0; id < ids; id++)
            {
                CatchResult([&] {
                    const TTECHStoredNode node = table.Node(p, id);
                    table.Label(p, node);
                    for (uint64_t arc : node.out_arcs)
                        CatchResult([&] { table.Arc(p, arc); });
                });
                CatchResult([&] {
                    const TTECHStoredArc arc = table.Arc(p, id);
                    CatchResult([&] { table.Node(p, arc.from); });
                });
            }
        }
    });
    return 0;
}
