// bench-library: compiler
// The serialized memory-database form on real objects: compiles the medium extract (Monaco)
// with the built-in rules, copies every object of the compiled map into a memory database,
// then prints the time to save it in the serialized form (to memory), the time to load that
// into an empty database of the same projection and into one in UTM zone 32, and the
// serialized size against the compiled map.
#include "BenchTiming.h"
#include "MonacoMap.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "geometry/ClipRegion.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/ObjectQuery.h"
#include "mapdata/Type1MapDataBase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <vector>

using namespace Galdrimon;

namespace
{

// Every database here gets the same point format, so the two timed loads differ in their
// projection alone.
std::unique_ptr<CMemoryMapDataBase> NewDataBase(const std::string& projection)
{
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString(projection.c_str());
    return std::make_unique<CMemoryMapDataBase>(param);
}

} // namespace

int main()
{
    const std::string osm = MonacoOsmPathOrSkip();
    if (osm.empty())
        return 0;
    Logger.SetMaxLevel(KLogWarning);
    const std::string mapPath = BenchTemporaryPath("galdrimon_serialized_bench", ".qvf1");
    CompileMonacoMap(osm, mapPath, KDefaultWebMercatorParameters);
    // Read now because the file is deleted before the figures are printed.
    const auto mapSize = std::filesystem::file_size(mapPath);

    std::unique_ptr<CMemoryMapDataBase> source;
    size_t objects = 0;
    {
        // The stream is declared before the map that reads from it, so it is destroyed after the
        // map. Both are gone at the end of this block, before the file is removed, while source
        // lives on with the copied objects.
        CFileInputStream stream(mapPath, 65536, 32);
        CType1MapDataBase map(stream, 6);
        source = NewDataBase(map.Projection()->ProjectionString().ToUtf8());
        for (size_t i = 0; i < map.LayerCount(); ++i)
        {
            TLayerQuery query;
            query.layer = map.LayerName(i).get();
            std::unique_ptr<CMapDataContext> context = map.NewContext();
            if (!context->Start(query))
                continue;
            while (std::unique_ptr<CMapObject> object = context->NextObject())
            {
                // Arrays are left out of both the copy and the count, so the per-object figures do
                // not include them.
                if (object->Type() == KMapObjectArray)
                    continue;
                uint64_t id = object->Id();
                source->InsertObject(object->Type(), object->Layer(), *object, object->StringAttributes(),
                                     object->IntegerAttribute(), id, false);
                ++objects;
            }
        }
    }
    std::filesystem::remove(mapPath);

    // One query serves every save. The time limit is NaN, and no ordered comparison with NaN is
    // true.
    TObjectQuery everything;
    everything.merge = false;
    everything.timeLimit = std::numeric_limits<double>::quiet_NaN();
    std::vector<uint8_t> bytes;
    // Each run writes to a fresh stream and replaces bytes instead of appending, so after the last
    // run bytes holds one complete serialized form, which both load timings read.
    const double saveSeconds = BestSeconds(5, [&] {
        CMemoryOutputStream out;
        source->WriteSerialized(out, everything);
        bytes = std::move(out.Data());
    });
    size_t loaded = 0;
    // A new target and a new input stream per run make each load start with an empty database at
    // the first byte. Creating and destroying the target is part of the measured time.
    const double loadSeconds = BestSeconds(5, [&] {
        std::unique_ptr<CMemoryMapDataBase> target = NewDataBase(KDefaultWebMercatorParameters);
        TMemoryInputStream in(bytes.data(), int64_t(bytes.size()));
        target->Load(in, KMapDataSerialized);
        loaded = target->ObjectCount();
    });
    // The same bytes as above, but the target's projection differs from the one they were saved
    // in, so the extra time over loadSeconds is the price of the other projection.
    const double loadUtmSeconds = BestSeconds(5, [&] {
        std::unique_ptr<CMemoryMapDataBase> target = NewDataBase("+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs");
        TMemoryInputStream in(bytes.data(), int64_t(bytes.size()));
        target->Load(in, KMapDataSerialized);
    });
    std::printf("monaco: %zu objects; serialized %zu bytes (%.1f%% of the compiled map's %llu bytes)\n", objects,
                bytes.size(), 100.0 * double(bytes.size()) / double(mapSize), (unsigned long long)mapSize);
    // Seconds times 1e6 over the object count gives microseconds each: 0.05 s for 100000 objects
    // prints as 50.0 ms and 0.50 us/object. The maximum with 1 avoids dividing by zero when
    // nothing was copied.
    std::printf("save %.1f ms (%.2f us/object); load %.1f ms (%zu objects kept); load into UTM 32 %.1f ms\n",
                saveSeconds * 1e3, saveSeconds * 1e6 / double(std::max<size_t>(objects, 1)), loadSeconds * 1e3, loaded,
                loadUtmSeconds * 1e3);
    return 0;
}
