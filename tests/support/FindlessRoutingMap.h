// A routing map over one database (or none) that finds no map objects, has no abbreviations
// and no addresses: enough for routers that read only their own route tables or the given
// objects, and for routers that read nothing at all.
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
    explicit CFindlessRoutingMap(CMapDataBase* db = nullptr) : m_db(db) {}
    std::vector<CMapDataBase*> MapDataBases() const override
    {
        return m_db ? std::vector<CMapDataBase*>{m_db} : std::vector<CMapDataBase*>{};
    }
    void Find(const Router::TMapQuery&, std::vector<std::unique_ptr<CMapObject>>&) const override {}
    const TAbbreviationDictionary* Abbreviations(const std::string&) const override { return nullptr; }
    bool GetAddressAtPoint(const TPoint&, CString&) const override { return false; }

private:
    CMapDataBase* m_db = nullptr;
};

} // namespace Galdrimon::Test
