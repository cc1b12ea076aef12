// fuzz-library: mapdata
// Opens arbitrary bytes as an SQLite map database (written to a temporary file, since SQLite
// reads files by name), searches every layer and loads the first identifiers; a bad file
// must end in a thrown code, never a crash or hang.
#include "TemporaryFolder.h"

#include "base/Result.h"
#include "geometry/ClipRegion.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/SqliteDataBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>


using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Test::CTemporaryFolder folder("sqlite_map_fuzz");
    const std::string path = folder / "map.sqlite";
    if (std::FILE* file = std::fopen(path.c_str(), "wb"))
    {
        const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
        std::fclose(file);
        if (written)
        {
            CatchResult([&] {
                CSqliteDataBase database(path);
                for (size_t i = 0; i < database.LayerCount() && i < 64; ++i)
                {
                    TLayerQuery query;
                    query.layer = database.LayerName(i).get();
                    std::unique_ptr<CMapDataContext> context = database.NewContext();
                    if (!context->Start(query))
                        continue;
                    for (int count = 0; count < 10000 && context->NextObject(); ++count)
                    {
                    }
                }
                for (uint64_t id = 1; id <= 16; ++id)
                    CatchResult([&] { database.LoadObject(id); });
            });
        }
    }
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
    return 0;
}
