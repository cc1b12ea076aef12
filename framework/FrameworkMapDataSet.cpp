/*
 * Keeps the map databases of a framework in one ordered, shared array and finds them by handle or
 * by index. A database opened from a file, cloned or newly created goes through Add, which checks
 * it against the main map, numbers it and has the clip outlines rebuilt; the main map alone is put
 * in place by the constructor. Loading into a map goes through WritableMap, which turns a handle
 * into a database that can be written or throws. The inner functions throw TResult, and the
 * operations that report a code run them inside CatchResult.
 */
#include "framework/FrameworkMapDataSet.h"

#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/XmlReader.h"
#include "draw/Map.h"
#include "framework/FrameworkEngine.h"
#include "geometry/PathClip.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataBaseSave.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/MapObject.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/ObjectQuery.h"
#include "mapdata/SqliteAccessor.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/WritableMapDataBase.h"

#include <algorithm>
#include <limits>

namespace Galdrimon
{

namespace
{

// The two values go together to the file streams that LoadGpx and LoadMapFile open: 32 blocks of
// 65536 make 2097152 in all.
constexpr size_t KFileBlockSize = 65536;
constexpr size_t KFileBlockCount = 32;

} // namespace

CFrameworkMapDataSet::CFrameworkMapDataSet(std::shared_ptr<CFrameworkEngine> engine,
                                           std::unique_ptr<CMapDataBase> mainMap) :
    m_engine(std::move(engine)), m_databases(std::make_shared<CMapDataBaseArray>())
{
    if (!mainMap)
        throw TResult(KErrorInvalidArgument);
    // The main map cannot go through Add, which compares each new database with the front of the
    // array and so needs one there already. The counter still holds its starting value here, so
    // the main map gets 0x10000.
    mainMap->SetMapHandle(m_handleCounter);
    m_databases->push_back(std::move(mainMap));
    Add(NewWritableMap(KWritableMapMemory, CString()));
    // Add has just raised the counter to the handle it gave, 0x10000 + 1 = 0x10001, so the counter
    // now names the new writable map.
    m_defaultWritableMapHandle = m_handleCounter;
}

std::unique_ptr<CFrameworkMapDataSet> CFrameworkMapDataSet::CloneForEngine(TResult& code,
                                                                           std::shared_ptr<CFrameworkEngine> engine,
                                                                           bool cloneFlag) const
{
    // Only compiled maps have a Clone that takes the flag, hence the cast. Both returns must have
    // the same pointer type, because the lambda's return type is deduced from them.
    const auto clone = [cloneFlag](CMapDataBase& database) {
        if (auto* compiled = dynamic_cast<CType1MapDataBase*>(&database))
            return compiled->Clone(cloneFlag);
        return database.Clone();
    };
    std::unique_ptr<CFrameworkMapDataSet> result;
    code = CatchResult([&] {
        // The copy keeps the fresh, empty default writable map its construction made, under the
        // handle it reports, so that everything done on map 0 works on a copy as on the
        // original (routes shown, pins, tracks on another thread). The clones of this set's
        // other maps follow it, this set's own default writable map among them, so a copy still
        // shows what the original shows.
        result = std::make_unique<CFrameworkMapDataSet>(std::move(engine), clone(MainMapDataBase()));
        // Starts at 1 because the main map's clone went to the constructor. Handles therefore
        // shift: with one loaded map at 0x10002, the copy has its own empty map at 0x10001, the
        // clone of the default writable map at 0x10002 and the loaded map's clone at 0x10003. A
        // handle of this set must not be used on the copy.
        for (size_t i = 1; i < m_databases->size(); i++)
            if (const TResult added = result->AddMapDataBase(clone(*(*m_databases)[i])))
                throw added;
    });
    // A clone that fails late leaves a partly filled set in result; it is dropped so that the
    // caller gets either a full copy or none.
    if (code)
        result.reset();
    return result;
}

std::unique_ptr<CMap> CFrameworkMapDataSet::CreateMap(int32_t width, int32_t height) const
{
    return std::make_unique<CMap>(m_engine->Engine(), m_databases, width, height);
}

int32_t CFrameworkMapDataSet::MapHandle(int32_t index) const
{
    // 0 can stand for "no map" because real handles start at 0x10000.
    if (index < 0 || size_t(index) >= m_databases->size())
        return 0;
    return (*m_databases)[size_t(index)]->MapHandle();
}

CMapDataBase* CFrameworkMapDataSet::MapDataBase(int32_t handle, bool absentAllowed) const
{
    if (handle == 0)
        handle = m_defaultWritableMapHandle;
    // Handles have to be searched for, since they stop matching positions after an unload: with
    // 0x10002 removed, 0x10003 sits at index 2. The pointer returned does not keep the database
    // alive, so it must not be used after the map is unloaded.
    for (const auto& database : *m_databases)
        if (database->MapHandle() == handle)
            return database.get();
    if (absentAllowed)
        return nullptr;
    throw TResult(KErrorInvalidArgument);
}

bool CFrameworkMapDataSet::MapIsEmpty(int32_t handle) const
{
    CMapDataBase* database = MapDataBase(handle, true);
    return !database || database->IsEmpty();
}

bool CFrameworkMapDataSet::MapIsWritable(int32_t index) const
{
    // Takes an array index, whereas MapIsEmpty takes a handle.
    return index >= 0 && size_t(index) < m_databases->size() && (*m_databases)[size_t(index)]->Writable();
}

std::vector<CString> CFrameworkMapDataSet::LayerNames() const
{
    std::vector<CString> names;
    for (const auto& database : *m_databases)
        database->ForEachLayer([&](const TLayerName& layer) {
            names.emplace_back(*layer);
            return true;
        });
    // std::unique removes only neighbouring duplicates, so the names are sorted first: roads,
    // water, roads becomes roads, roads, water and then roads, water. Both steps compare View(),
    // so equal names are sure to end up side by side.
    std::sort(names.begin(), names.end(), [](const CString& a, const CString& b) { return a.View() < b.View(); });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const CString& a, const CString& b) { return a.View() == b.View(); }),
                names.end());
    return names;
}

std::string CFrameworkMapDataSet::Proj4Param() const
{
    const std::shared_ptr<CProjection>& projection = MainMapDataBase().Projection();
    return projection ? projection->ProjectionString().ToUtf8() : std::string();
}

TResult CFrameworkMapDataSet::LoadMap(const MString& fileName, const std::string& key, bool noClip)
{
    return CatchResult([&] {
        std::unique_ptr<CMapDataBase> database = m_engine->Engine()->OpenMapDataBase(fileName, key);
        // The flag has to be set before Add, which rebuilds the clip outlines and reads NoClip
        // while doing so.
        database->SetNoClip(noClip);
        // A cache size of zero or less leaves the database with the setting it was opened with.
        if (m_engine->MapCacheSize() > 0)
            database->SetCacheSize(m_engine->MapCacheSize());
        Add(std::move(database));
    });
}

TResult CFrameworkMapDataSet::AddMapDataBase(std::unique_ptr<CMapDataBase> database)
{
    return CatchResult([&] { Add(std::move(database)); });
}

void CFrameworkMapDataSet::Add(std::unique_ptr<CMapDataBase> database)
{
    if (!database)
        throw TResult(KErrorInvalidArgument);
    if (!database->SameCoordinateSystem(MainMapDataBase()))
        throw TResult(KErrorIncompatibleMaps);
    // Files that one compiler run wrote together (a map, its route side file, its tile maps)
    // are used together only when they come from the same run: a side file or tile map left
    // beside a map of another run (a run killed while it put its files in place) is refused.
    uint32_t id = 0;
    std::string set;
    if (database->MapSet(id, set))
        for (const auto& loaded : *m_databases)
        {
            uint32_t loadedId = 0;
            std::string loadedSet;
            // With set "a" of id 5 loaded, a database of set "a" with id 7 is refused, while one
            // of set "b" passes whatever its id. A database that reports no set is not compared at
            // all.
            if (loaded && loaded->MapSet(loadedId, loadedSet) && loadedSet == set && loadedId != id)
                throw TResult(KErrorIncompatibleMaps);
        }
    // Make room first, so that nothing below can fail once the handle is taken.
    m_databases->reserve(m_databases->size() + 1);
    database->SetMapHandle(m_handleCounter + 1);
    m_databases->push_back(std::move(database));
    // The counter rises only once the database is in the array, so a refused map uses up no
    // number, and UnloadMap does not lower it.
    m_handleCounter++;
    UpdateClipRegions();
}

std::unique_ptr<CMapDataBase> CFrameworkMapDataSet::NewWritableMap(int32_t kind, const MString& name) const
{
    const CMapDataBase& main = MainMapDataBase();
    TMapDataBaseParam param;
    // Point format, axes and projection are taken from the main map because Add refuses a database
    // whose coordinate system differs from it.
    param.pointFormat = main.PointFormat();
    param.xAxisRight = main.XAxisRight();
    param.yAxisUp = main.YAxisUp();
    if (main.Projection())
        param.projection = main.Projection()->ProjectionString();
    param.fileName = name;
    if (kind == KWritableMapMemory)
        return std::make_unique<CMemoryMapDataBase>(param);
    // If the engine hands back null, Add turns that into KErrorInvalidArgument.
    return m_engine->Engine()->CreateMapDataBaseOfType(kind, param);
}

TResult CFrameworkMapDataSet::CreateWritableMap(int32_t kind, const MString& name)
{
    return CatchResult([&] { Add(NewWritableMap(kind, name)); });
}

TResult CFrameworkMapDataSet::UnloadMap(int32_t handle)
{
    for (size_t i = 0; i < m_databases->size(); i++)
    {
        if ((*m_databases)[i]->MapHandle() != handle)
            continue;
        // Testing the position is enough: new maps are appended and these two are never erased, so
        // the main map stays at 0 and the default writable map at 1. MainMapDataBase and handle 0
        // rely on both being there.
        if (i < 2)
            return KErrorInvalidArgument;
        return CatchResult([&] {
            m_databases->erase(m_databases->begin() + std::ptrdiff_t(i));
            // The area that the removed map covered has to go back to the clipping maps after it.
            // Those maps move down one index but keep their handles.
            UpdateClipRegions();
        });
    }
    return KErrorNotFound;
}

void CFrameworkMapDataSet::UpdateClipRegions()
{
    // The area of the clipping maps met so far; a later clipping map is searched only
    // outside it, so that where clipped maps overlap the earlier one wins.
    COutline covered;
    for (const auto& database : *m_databases)
    {
        if (database->NoClip())
        {
            // Clears any outline left from an earlier call. The map also adds nothing to covered,
            // so it takes no area from the maps after it.
            database->ClipBoundary() = COutline();
            continue;
        }
        const MPath& boundary = database->BoundaryPath();
        // The outline must be computed before covered grows, or the map would be subtracted from
        // itself. In one dimension, maps over 0..10, 5..15 and 12..20 are searched in 0..10,
        // 10..15 and 15..20, with covered growing to 0..15 before the third.
        database->ClipBoundary() = covered.IsEmpty() ? COutline(boundary) : boundary.Clip(KClipDifference, covered);
        covered = covered.IsEmpty() ? COutline(boundary) : covered.Clip(KClipUnion, boundary);
    }
}

std::unique_ptr<CMapObject> CFrameworkMapDataSet::LoadMapObject(int32_t handle, uint64_t id, TResult& code) const
{
    std::unique_ptr<CMapObject> object;
    code = CatchResult([&] {
        CMapDataBase* database = MapDataBase(handle, true);
        if (!database)
            throw TResult(KErrorNotFound);
        object = database->LoadObject(id);
    });
    // A null object counts as a failure even when nothing was thrown, so code is zero exactly when
    // an object is returned.
    if (code || !object)
    {
        code = KErrorNotFound;
        object.reset();
    }
    return object;
}

CMapDataBase* CFrameworkMapDataSet::WritableMap(int32_t handle) const
{
    CMapDataBase* database = MapDataBase(handle, false);
    // MapDataBase throws for an unknown handle, so the pointer is not null here. Callers rely on
    // this test when they use Writable() without checking it.
    if (!database->Writable())
        throw TResult(KErrorReadOnlyMapDataBase);
    return database;
}

TResult CFrameworkMapDataSet::LoadGpx(int32_t handle, const MString& fileName)
{
    return CatchResult([&] {
        CMapDataBase* database = WritableMap(handle);
        CFileInputStream stream(fileName.ToUtf8(), KFileBlockSize, KFileBlockCount);
        TXmlErrorLocation where;
        database->LoadGpx(stream, &where);
    });
}

TResult CFrameworkMapDataSet::LoadMapData(int32_t handle, const uint8_t* begin, const uint8_t* end)
{
    return CatchResult([&] {
        CMapDataBase* database = WritableMap(handle);
        // end is exclusive, and a range that is empty or reversed gives a stream of length 0
        // rather than a negative one.
        TMemoryInputStream stream(begin, end > begin ? end - begin : 0);
        database->Writable()->Load(stream, KMapDataSerialized);
    });
}

TResult CFrameworkMapDataSet::LoadMapFile(int32_t handle, const MString& fileName, int32_t fileType)
{
    return CatchResult([&] {
        CMapDataBase* database = WritableMap(handle);
        if (fileType == KMapDataSqlite)
        {
            // An SQLite map (as SaveMapFile writes one) comes in as its serialized data: every
            // object as stored, placed through degrees whatever the two maps' projections.
            CSqliteAccessor accessor;
            // accessor is declared first so that it outlives source, which is destroyed before it.
            const std::unique_ptr<CMapDataBase> source = accessor.OpenFile(fileName);
            if (!source)
                throw TResult(KErrorUnknownDataFormat);
            TObjectQuery query;
            query.merge = false;
            query.timeLimit = std::numeric_limits<double>::quiet_NaN();
            CMemoryOutputStream data;
            WriteSerializedMapData(*source, data, query);
            // The stream is built on the bytes of data, which stays in scope until the load has
            // finished.
            TMemoryInputStream stream(data.Data().data(), int64_t(data.Data().size()));
            database->Writable()->Load(stream, KMapDataSerialized);
            return;
        }
        CFileInputStream stream(fileName.ToUtf8(), KFileBlockSize, KFileBlockCount);
        database->Writable()->Load(stream, fileType);
    });
}

TResult CFrameworkMapDataSet::SaveMapFile(int32_t handle, const MString& fileName, int32_t fileType,
                                          const MString& layers, const TKmlStyleSource& kmlStyles) const
{
    // Saving only reads, so this uses MapDataBase and not WritableMap, and read-only maps can be
    // saved too.
    return CatchResult(
        [&] { SaveMapDataBase(*MapDataBase(handle, false), fileName, fileType, layers, kmlStyles); });
}

std::unique_ptr<TMapMetaData> CFrameworkMapDataSet::MapMetaData(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_databases->size())
        return nullptr;
    return (*m_databases)[size_t(index)]->MetaData();
}

std::unique_ptr<CFrameworkMapDataSet> OpenFrameworkMapDataSet(TResult& code, std::shared_ptr<CFrameworkEngine> engine,
                                                              const MString& mapFileName, const std::string& key,
                                                              bool noClip)
{
    std::unique_ptr<CFrameworkMapDataSet> result;
    code = CatchResult([&] {
        // Tested before the engine is used to open the file; as this happens inside CatchResult,
        // the caller sees a code and not an exception.
        if (!engine)
            throw TResult(KErrorInvalidArgument);
        std::unique_ptr<CMapDataBase> database = engine->Engine()->OpenMapDataBase(mapFileName, key);
        database->SetNoClip(noClip);
        if (engine->MapCacheSize() > 0)
            database->SetCacheSize(engine->MapCacheSize());
        // engine is moved from only here, after its last use for opening the map and reading the
        // cache size.
        result = std::make_unique<CFrameworkMapDataSet>(std::move(engine), std::move(database));
        result->UpdateClipRegions();
    });
    if (code)
        result.reset();
    return result;
}

std::unique_ptr<CFrameworkMapDataSet> CreateFrameworkMapDataSet(TResult& code,
                                                                std::shared_ptr<CFrameworkEngine> engine,
                                                                std::unique_ptr<CMapDataBase> mainMap)
{
    std::unique_ptr<CFrameworkMapDataSet> result;
    code = CatchResult([&] {
        // The constructor tests mainMap for null but not the engine, so the engine is tested here.
        if (!engine)
            throw TResult(KErrorInvalidArgument);
        result = std::make_unique<CFrameworkMapDataSet>(std::move(engine), std::move(mainMap));
    });
    if (code)
        result.reset();
    return result;
}

} // namespace Galdrimon
