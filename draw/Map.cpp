#include "draw/Map.h"

#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MapObject.h"

#include <algorithm>

namespace Galdrimon
{

CMap::CMap(std::vector<std::shared_ptr<CMapDataBase>> databases, std::shared_ptr<CEngine> engine)
    : m_databases(std::move(databases)), m_engine(engine ? std::move(engine) : CEngine::CreateShared())
{
    Construct(0, 0);
}

CMap::~CMap() = default;

std::vector<CMapDataBase*> CMap::MapDataBases() const
{
    std::vector<CMapDataBase*> result;
    for (const auto& database : m_databases)
        if (database)
            result.push_back(database.get());
    return result;
}

void CMap::Find(const Router::TMapQuery& query, std::vector<std::unique_ptr<CMapObject>>& objects) const
{
    size_t found = 0;
    const auto full = [&] { return query.max_count >= 0 && found >= size_t(query.max_count); };
    for (CMapDataBase* database : MapDataBases())
    {
        if (full())
            return;
        database->ForEachLayer(
            [&](const TLayerName& layer)
            {
                if (!query.layers.empty() &&
                    std::find(query.layers.begin(), query.layers.end(), *layer) == query.layers.end())
                    return true;
                TLayerQuery layerQuery;
                layerQuery.layer = layer.get();
                layerQuery.clipRegion = TClipRegion(query.clip);
                std::unique_ptr<CMapDataContext> context = database->NewContext();
                if (!context->Start(layerQuery))
                    return true;
                while (!full())
                {
                    std::unique_ptr<CMapObject> object = context->NextObject();
                    if (!object)
                        break;
                    objects.push_back(std::move(object));
                    found++;
                }
                return !full();
            });
    }
}

// The engine keeps one dictionary, the one its configuration chose (the built-in words to
// begin with), whatever the language asked for.
const TAbbreviationDictionary* CMap::Abbreviations(const std::string& language) const
{
    (void)language;
    return m_engine ? &m_engine->Abbreviations() : nullptr;
}

} // namespace Galdrimon
