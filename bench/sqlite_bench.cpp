// bench-library: compiler
// The SQLite map database against the memory database on real objects: compiles the medium
// extract (Monaco) with the built-in rules, reads every object of the compiled map, then
// prints the time to insert them all in one list (one transaction for SQLite), the time to
// insert a share of them one transaction each into SQLite, and the time of the same set of
// searches of 500 m squares over every layer in both databases, with the ratios SQLite / memory.
#include "BenchTiming.h"
#include "MonacoMap.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "geometry/ClipRegion.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/SqliteAccessor.h"
#include "mapdata/SqliteDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <vector>

using namespace Galdrimon;

namespace
{

using TObjects = std::vector<std::unique_ptr<CMapObject>>;

// Every rectangle searched in every layer; the number of objects found.
size_t SearchAll(CMapDataBase& db, const std::vector<TRect>& rects)
{
    size_t found = 0;
    db.Writable()->RefreshLayers();
    for (const TRect& rect : rects)
        for (size_t i = 0; i < db.LayerCount(); ++i)
        {
            TLayerQuery query;
            query.layer = db.LayerName(i).get();
            query.clipRegion = TClipRegion(rect);
            std::unique_ptr<CMapDataContext> context = db.NewContext();
            if (context->Start(query))
                while (std::unique_ptr<CMapObject> object = context->NextObject())
                    ++found;
        }
    return found;
}

} // namespace

int main()
{
    const std::string osm = MonacoOsmPathOrSkip();
    if (osm.empty())
        return 0;
    Logger.SetMaxLevel(KLogWarning);
    const std::string mapPath = BenchTemporaryPath("galdrimon_sqlite_bench", ".qvf1");
    const std::string sqlitePath = BenchTemporaryPath("galdrimon_sqlite_bench", ".sqlite");
    CompileMonacoMap(osm, mapPath, KDefaultWebMercatorParameters);

    TObjects objects;
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.fileName = CString(sqlitePath);
    {
        CFileInputStream stream(mapPath, 65536, 32);
        CType1MapDataBase map(stream, 6);
        param.projection = map.Projection()->ProjectionString();
        for (size_t i = 0; i < map.LayerCount(); ++i)
            map.FindInLayer(*map.LayerName(i), TRect::Unbounded(), [&](std::unique_ptr<CMapObject> object) {
                if (object->Type() != KMapObjectArray && !object->IsEmpty())
                    objects.push_back(std::move(object));
                return true;
            });
    }
    std::filesystem::remove(mapPath);

    CSqliteAccessor accessor;
    const double sqliteInsert = BestSeconds(3, [&] {
        std::unique_ptr<CMapDataBase> db = accessor.Create(param);
        db->Writable()->InsertObjects(objects, false);
    });
    std::unique_ptr<CMemoryMapDataBase> memory;
    const double memoryInsert = BestSeconds(3, [&] {
        memory = std::make_unique<CMemoryMapDataBase>(param);
        memory->InsertObjects(objects, false);
    });

    // One transaction per object: what an editing application pays for each change.
    const size_t single = std::min<size_t>(objects.size(), 500);
    const double sqliteSingle = BestSeconds(1, [&] {
        TMapDataBaseParam other = param;
        other.fileName = CString(sqlitePath + ".single");
        std::unique_ptr<CMapDataBase> db = accessor.Create(other);
        for (size_t i = 0; i < single; ++i)
        {
            uint64_t id = 0;
            db->Writable()->InsertObject(objects[i]->Type(), objects[i]->Layer(), *objects[i],
                                         objects[i]->StringAttributes(), objects[i]->IntegerAttribute(), id, false);
        }
    });
    std::filesystem::remove(sqlitePath + ".single");

    std::unique_ptr<CMapDataBase> sqlite = accessor.OpenFile(param.fileName);
    std::mt19937 random(27);
    std::vector<TRect> rects;
    // Squares of 500 m, as an address lookup searches, round the first points of randomly
    // chosen objects.
    const int32_t half = 250 << sqlite->Projection()->UnitShift();
    std::uniform_int_distribution<size_t> pick(0, objects.size() - 1);
    for (int i = 0; i < 200; ++i)
    {
        const TOutlinePoint centre = objects[pick(random)]->ContourAt(0).PointAt(0);
        rects.emplace_back(centre.x - half, centre.y - half, centre.x + half, centre.y + half);
    }
    size_t sqliteFound = 0;
    size_t memoryFound = 0;
    const double sqliteSearch = BestSeconds(3, [&] { sqliteFound = SearchAll(*sqlite, rects); });
    const double memorySearch = BestSeconds(3, [&] { memoryFound = SearchAll(*memory, rects); });
    sqlite.reset();
    const auto fileSize = std::filesystem::file_size(sqlitePath);
    std::filesystem::remove(sqlitePath);

    const double n = double(std::max<size_t>(objects.size(), 1));
    std::printf("monaco: %zu objects, SQLite file %llu bytes\n", objects.size(), (unsigned long long)fileSize);
    std::printf("insert all (one list): SQLite %.1f ms (%.1f us/object), memory %.1f ms (%.2f us/object), ratio %.1f\n",
                sqliteInsert * 1e3, sqliteInsert * 1e6 / n, memoryInsert * 1e3, memoryInsert * 1e6 / n,
                sqliteInsert / memoryInsert);
    std::printf("insert one transaction each: SQLite %.2f ms/object (%zu objects)\n", sqliteSingle * 1e3 / double(single),
                single);
    std::printf("search %zu squares of 500 m x %zu layers: SQLite %.1f ms (%zu found), memory %.1f ms (%zu found), "
                "ratio %.1f\n",
                rects.size(), memory->LayerCount(), sqliteSearch * 1e3, sqliteFound, memorySearch * 1e3, memoryFound,
                sqliteSearch / memorySearch);
    return 0;
}
