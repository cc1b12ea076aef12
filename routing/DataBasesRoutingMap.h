// A routing map over map databases that the caller keeps open: object searches over all of
// them, no abbreviations and no addresses. Serves route-table builders and anything else that
// routes over bare databases.
#pragma once

#include "mapdata/MapObject.h"
#include "routing/RoutingMap.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Galdrimon::Router
{

class TDataBasesRoutingMap : public MRoutingMap
{
public:
    explicit TDataBasesRoutingMap(std::vector<CMapDataBase*> databases) : m_databases(std::move(databases)) {}
    std::vector<CMapDataBase*> MapDataBases() const override { return m_databases; }
    void Find(const TMapQuery& query, std::vector<std::unique_ptr<CMapObject>>& objects) const override
    {
        FindInDataBases(m_databases, query, objects);
    }
    const TAbbreviationDictionary* Abbreviations(const std::string&) const override { return nullptr; }
    bool GetAddressAtPoint(const TPoint&, CString&) const override { return false; }

private:
    std::vector<CMapDataBase*> m_databases;
};

} // namespace Galdrimon::Router
