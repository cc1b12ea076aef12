// A routing map over map databases that the caller keeps open, for the routers' tests and
// fuzz targets.
#pragma once

#include "mapdata/MapObject.h"
#include "routing/RoutingMap.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Galdrimon::Test
{

// A routing map over databases the caller keeps open: object searches over all of them, no
// abbreviations and no addresses.
class TDataBaseRoutingMap : public Router::MRoutingMap
{
public:
    explicit TDataBaseRoutingMap(std::vector<CMapDataBase*> databases) : m_databases(std::move(databases)) {}
    std::vector<CMapDataBase*> MapDataBases() const override { return m_databases; }
    void Find(const Router::TMapQuery& query, std::vector<std::unique_ptr<CMapObject>>& objects) const override
    {
        Router::FindInDataBases(m_databases, query, objects);
    }
    const TAbbreviationDictionary* Abbreviations(const std::string&) const override { return nullptr; }
    bool GetAddressAtPoint(const TPoint&, CString&) const override { return false; }

private:
    std::vector<CMapDataBase*> m_databases;
};

} // namespace Galdrimon::Test
