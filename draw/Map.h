// CMap: a map view over a set of open map databases, drawn with a shared engine. So far it
// gives routers what they use of a map: its databases, object searches, the engine's
// abbreviations and the address at a point.
#pragma once

#include "draw/Engine.h"
#include "routing/RoutingMap.h"

#include <memory>
#include <vector>

namespace Galdrimon
{

class CMap : public Router::MRoutingMap
{
public:
    // A map over the databases (the first decides units and driving side); a null engine
    // gets a new one.
    CMap(std::vector<std::shared_ptr<CMapDataBase>> databases, std::shared_ptr<CEngine> engine = nullptr);
    virtual ~CMap();
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;

    std::vector<CMapDataBase*> MapDataBases() const override;
    void Find(const Router::TMapQuery& query, std::vector<std::unique_ptr<CMapObject>>& objects) const override;
    const TAbbreviationDictionary* Abbreviations(const std::string& language) const override;
    // No address lookup yet: always false.
    bool GetAddressAtPoint(const TPoint& point, CString& streetName) const override;

    const std::shared_ptr<CEngine>& Engine() const { return m_engine; }

private:
    std::vector<std::shared_ptr<CMapDataBase>> m_databases;
    std::shared_ptr<CEngine> m_engine;
};

} // namespace Galdrimon
