#include "draw/Map.h"

#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"

namespace Galdrimon
{

CMap::CMap(std::vector<std::shared_ptr<CMapDataBase>> databases, std::shared_ptr<CEngine> engine)
    : m_databases(std::make_shared<CMapDataBaseArray>(std::move(databases))), m_engine(engine ? std::move(engine) : CEngine::CreateShared())
{
    Construct(0, 0);
}

CMap::~CMap() = default;

std::vector<CMapDataBase*> CMap::MapDataBases() const
{
    std::vector<CMapDataBase*> result;
    for (const auto& database : *m_databases)
        if (database)
            result.push_back(database.get());
    return result;
}

void CMap::Find(const Router::TMapQuery& query, std::vector<std::unique_ptr<CMapObject>>& objects) const
{
    Router::FindInDataBases(MapDataBases(), query, objects);
}

// The engine keeps one dictionary, the one its configuration chose (the built-in words to
// begin with), whatever the language asked for.
const TAbbreviationDictionary* CMap::Abbreviations(const std::string& language) const
{
    (void)language;
    return m_engine ? &m_engine->Abbreviations() : nullptr;
}

} // namespace Galdrimon
