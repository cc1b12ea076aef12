// CMap: a map view over a set of open map databases, drawn with a shared engine. So far it
// gives routers what they use of a map: its databases, object searches, the engine's
// abbreviations and the address at a point.
#pragma once

#include "draw/Engine.h"
#include "mapdata/AddressParts.h"
#include "mapdata/Geometry.h"
#include "routing/RoutingMap.h"

#include <memory>
#include <vector>

namespace Galdrimon
{

struct TObjectQuery;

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
    // The street of the address at the point (map units); false when there is none or only
    // the description of an unnamed road.
    bool GetAddressAtPoint(const TPoint& point, CString& streetName) const override;

    const std::shared_ptr<CEngine>& Engine() const { return m_engine; }

    // Addresses of points and objects (MapAddress.cpp, AddressBuilder.h). Languages are
    // UTF-8 texts choosing the names ("" for the default names). Search and conversion
    // errors are thrown as result codes.
    //
    // The address at a point in map units: the building or address point, the street and
    // the feature that best describe the place from the objects within 250 m; with `places`
    // also the containing areas, nearby places and the postcode.
    CAddressParts GetAddressAtPoint(const TPointFP& mapPoint, const std::string& language, bool places) const;
    // The same for a point in degrees (KCoordTypeDegrees), map units (KCoordTypeMap) or the
    // database's projected metres (KCoordTypeMapDataBase); display pixels give 7 here.
    CAddressParts GetAddressAtPoint(double x, double y, TCoordType coordType, const std::string& language,
                                    bool places) const;
    // The full address of an object, with the places around it.
    CAddressParts GetObjectAddress(const CMapObject& object, const std::string& language) const;
    // A quick address from the object's own attributes; `useful` tells whether it says
    // enough (TAddressBuilder::IsUseful).
    CAddressParts GetObjectAddressIfUseful(const CMapObject& object, const std::string& language, bool& useful) const;
    // The polygons that meet the geometry (condition "@=2"), and the point objects inside it
    // (condition "@=0"), searched with the template's layers (every layer without one).
    std::vector<std::unique_ptr<CMapObject>> FindPolygonsContaining(const TGeometry& geometry,
                                                                    const TObjectQuery* queryTemplate = nullptr) const;
    std::vector<std::unique_ptr<CMapObject>> FindPointObjectsNear(const TGeometry& geometry,
                                                                  const TObjectQuery* queryTemplate = nullptr) const;

private:
    std::vector<std::shared_ptr<CMapDataBase>> m_databases;
    std::shared_ptr<CEngine> m_engine;
};

} // namespace Galdrimon
