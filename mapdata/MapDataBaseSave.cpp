#include "mapdata/MapDataBaseSave.h"

#include "base/MemoryArena.h"
#include "base/ReplacingFileWriter.h"
#include "base/Result.h"
#include "base/StringMatch.h"
#include "base/Tokenizer.h"
#include "geometry/Projection.h"
#include "mapdata/ArenaInstallation.h"
#include "mapdata/KmlWriter.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/ObjectQuery.h"
#include "mapdata/SqliteAccessor.h"
#include "mapdata/SqliteDataBase.h"
#include "mapdata/WritableMapDataBase.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace Galdrimon
{

namespace
{

// Objects are handed to the SQLite database in batches of this many.
constexpr size_t KSqliteBatchSize = 16384;

// Copies the objects of the accepted layers into a new SQLite database of that file name.
void WriteSqlite(CMapDataBase& database, const std::string& fileName, const TLayerFilter& accept)
{
    TMapDataBaseParam param;
    param.pointFormat = database.PointFormat();
    param.xAxisRight = database.XAxisRight();
    param.yAxisUp = database.YAxisUp();
    if (database.Projection())
        param.projection = database.Projection()->ProjectionString();
    param.dataSetName = database.DataSetName();
    param.copyright = database.Copyright();
    param.fileName = CString(fileName);
    CSqliteAccessor accessor;
    std::unique_ptr<CMapDataBase> target = accessor.Create(param);
    MWritableMapDataBase* writable = target ? target->Writable() : nullptr;
    if (!writable)
        throw TResult(KErrorReadOnlyMapDataBase);

    CMemoryArena arena;
    TArenaInstallation installation(database, arena);
    std::vector<std::unique_ptr<CMapObject>> batch;
    ForEachObjectOfLayers(database, accept, [&](std::unique_ptr<CMapObject> object) {
        if (object->Type() == KMapObjectArray)
            return;
        batch.push_back(std::move(object));
        if (batch.size() == KSqliteBatchSize)
        {
            writable->InsertObjects(batch, false);
            batch.clear();
        }
    });
    if (!batch.empty())
        writable->InsertObjects(batch, false);
}

} // namespace

void ForEachObjectOfLayers(CMapDataBase& database, const std::function<bool(const MString& layer)>& accept,
                           const std::function<void(std::unique_ptr<CMapObject> object)>& callback)
{
    database.ForEachLayer([&](const TLayerName& layer) {
        if (accept && !accept(*layer))
            return true;
        TLayerQuery query;
        query.layer = layer.get();
        std::unique_ptr<CMapDataContext> context = database.NewContext();
        if (!context->Start(query))
            return true;
        while (std::unique_ptr<CMapObject> object = context->NextObject())
            callback(std::move(object));
        return true;
    });
}

std::function<bool(const MString& layer)> LayerListFilter(const MString& layers)
{
    if (layers.Length() == 0)
        return {};
    TTextTokenizer tokenizer(layers, u" ,");
    std::vector<CString> patterns = tokenizer.Tokens();
    return [patterns = std::move(patterns)](const MString& layer) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const CString& pattern) { return LayerNameMatch(layer, pattern); });
    };
}

void SaveMapDataBase(CMapDataBase& database, const MString& fileName, int32_t type, const MString& layers,
                     const TKmlStyleSource& kmlStyles)
{
    const TLayerFilter accept = LayerListFilter(layers);
    if (type == KMapDataSerialized)
    {
        // Every object as stored: road pieces are not merged and no time limit cuts a large
        // save short.
        TObjectQuery query;
        query.layers = CString(layers);
        query.merge = false;
        query.timeLimit = std::numeric_limits<double>::quiet_NaN();
        WriteFileReplacing(fileName, [&](MOutputStream& file) { WriteSerializedMapData(database, file, query); });
        return;
    }
    if (type == KMapDataKml)
    {
        WriteFileReplacing(fileName, [&](MOutputStream& file) { WriteKml(database, file, accept, kmlStyles); });
        return;
    }
    if (type == KMapDataSqlite)
    {
        // A database saved onto its own file has its connections on the file replaced: they
        // are opened again on the new one, which then holds what was saved.
        auto* sqlite = dynamic_cast<CSqliteDataBase*>(&database);
        std::error_code error;
        const bool ontoItself = sqlite && std::filesystem::equivalent(sqlite->FileName(), fileName.ToUtf8(), error);
        // The temporary file and its journal go with the replacement.
        CreateFileReplacing(fileName, [&](const std::string& temporary) { WriteSqlite(database, temporary, accept); });
        if (ontoItself)
            sqlite->Reopen();
        return;
    }
    throw TResult(KErrorUnimplemented);
}

} // namespace Galdrimon
