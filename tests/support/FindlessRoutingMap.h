// A routing map over one database that finds no map objects, has no abbreviations and no
// addresses: enough for routers that read only their own route tables or the given objects.
#pragma once

#include "routing/Router.h"

#include <memory>
#include <string>
#include <vector>

namespace Galdrimon::Test
{

class CFindlessRoutingMap : public Router::MRoutingMap
{
public:
    explicit CFindlessRoutingMap(CMapDataBase* db) : m_db(db) {}
    std::vector<CMapDataBase*> MapDataBases() const override { return {m_db}; }
    void Find(const Router::TMapQuery&, std::vector<std::unique_ptr<CMapObject>>&) const override {}
    const TAbbreviationDictionary* Abbreviations(const std::string&) const override { return nullptr; }
    bool GetAddressAtPoint(const TPoint&, CString&) const override { return false; }

private:
    CMapDataBase* m_db;
};

} // namespace Galdrimon::Test
