// fuzz-library: routing
// Reads arbitrary bytes as the A* route table (sections 10 and 12) of a small compiled map
// and writes the graph read again; a bad table must end in a thrown code, never a crash, a
// hang or an allocation out of proportion to the input.
//
// Input: a big-endian u32, the offset of section 12 within the table (none when it is not
// below the table's length), then the table's bytes. The map is tests/data/route/lane.qvf1:
// skelbor's map of lane.osm beside it, cut before its route table, whose directory entries
// for sections 10 and 12 are set here to the appended bytes.
#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/RoadGraph.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

using namespace Galdrimon;

namespace
{

const std::vector<uint8_t>& BaseMap()
{
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(std::string(GALDRIMON_TEST_DATA) + "/route/lane.qvf1", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// Sets the position of a directory entry of the header (format 5 and later).
void SetEntry(std::vector<uint8_t>& map, uint16_t type, uint32_t position)
{
    const size_t width = map[8];
    const size_t count = size_t(map[13]) << 8 | map[14];
    for (size_t i = 0, at = 15; i < count && at + 2 + width <= map.size(); i++, at += 2 + width)
        if ((size_t(map[at]) << 8 | map[at + 1]) == type)
            for (size_t k = 0; k < width; k++)
                map[at + 2 + k] = k + 4 < width ? 0 : uint8_t(uint64_t(position) >> (8 * (width - 1 - k)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t>& base = BaseMap();
    if (base.size() < 16 || size < 4)
        return 0;
    const uint32_t tail = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    std::vector<uint8_t> map = base;
    const uint32_t start = uint32_t(map.size());
    map.insert(map.end(), data + 4, data + size);
    const size_t tableSize = size - 4;
    if (tableSize > 0)
        SetEntry(map, KSectionRouteAStar, start);
    if (tail < tableSize)
        SetEntry(map, KSectionRouteAStarSecondPart, start + tail);
    try
    {
        TMemoryInputStream stream(map.data(), int64_t(map.size()));
        CType1MapDataBase database(stream, 6);
        CRoadGraph graph({&database}, true, nullptr, false, nullptr, nullptr);
        CMemoryOutputStream out;
        uint64_t written = 0;
        graph.Write(out, written);
    }
    catch (const TResult&)
    {
    }
    return 0;
}
