// CMap: a map view over a set of open map databases, drawn with a shared engine. So far it
// gives routers what they use of a map: its databases, object searches, the engine's
// abbreviations and the address at a point.
#pragma once

#include "draw/Engine.h"
#include "geometry/MapTransform.h"
#include "geometry/Outline.h"
#include "mapdata/ObjectQuery.h"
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

    // Finding objects and addresses (MapFind.cpp). A view transform converts geometries given
    // in display pixels; without one such a geometry throws 7.
    //
    // Appends the objects that the query selects in every database of the map (owned copies;
    // FindInMapDataBases), its clip and location geometries taken to map units. Throws the
    // databases' result codes.
    void Find(std::vector<std::unique_ptr<CMapObject>>& objects, const TObjectQuery& query,
              const TMapTransform* view = nullptr) const;
    // Ranks the objects from `start` on for the text and, with a path, their distance from it,
    // and sorts them by that key (FoundObjectOrder.h), with the point unit of the first database.
    void SortFoundObjects(std::vector<std::unique_ptr<CMapObject>>& objects, const MString& text, size_t start,
                          const MPath* path = nullptr) const;
    // Joins the pieces of roads among the objects from `start` on (MergeRoadObjects).
    void MergeRoads(std::vector<std::unique_ptr<CMapObject>>& objects, size_t start = 0) const;
    // The size in metres of one coordinate unit of the map's objects: the point unit of the
    // first database (1 without databases).
    double PointUnitSize() const;
    // A geometry as an outline in map units: map units as they stand, degrees through the
    // first database's projection, display pixels through the view. With widen, a geometry
    // of one point becomes a square one unit wide. Throws 7 when it cannot be converted.
    COutline GeometryToMapOutline(const TGeometry& geometry, const TMapTransform* view, bool widen) const;

private:
    std::vector<std::shared_ptr<CMapDataBase>> m_databases;
    std::shared_ptr<CEngine> m_engine;
};

} // namespace Galdrimon
