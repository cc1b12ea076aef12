// Router::MRoutingMap: what routers use of the map they are made for. The map view of the
// drawing layer implements it; routing sees the map only through this interface.
#pragma once

#include "base/Abbreviation.h"
#include "base/String.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CMapObject;

namespace Router
{

// A search for map objects.
struct TMapQuery
{
    // The layers searched; empty searches every layer.
    std::vector<CString> layers;
    // The area searched, map coordinates; an empty rectangle searches everywhere.
    TRect clip;
    // The most objects returned; -1 for all.
    int32_t max_count = -1;
};

// Appends the objects matching the query from the databases, first database first, until
// the query's most objects are found.
void FindInDataBases(const std::vector<CMapDataBase*>& databases, const TMapQuery& query,
                     std::vector<std::unique_ptr<CMapObject>>& objects);

class MRoutingMap
{
public:
    // The open map databases, first one first: it decides units and driving side.
    virtual std::vector<CMapDataBase*> MapDataBases() const = 0;
    // Appends the objects matching the query from every map database.
    virtual void Find(const TMapQuery& query, std::vector<std::unique_ptr<CMapObject>>& objects) const = 0;
    // The abbreviation dictionary of the language, or null when there is none.
    virtual const TAbbreviationDictionary* Abbreviations(const std::string& language) const = 0;
    // The street name of the address at a point in map coordinates; false when none is known.
    virtual bool GetAddressAtPoint(const TPoint& point, CString& streetName) const = 0;

protected:
    ~MRoutingMap() = default;
};

} // namespace Router
} // namespace Galdrimon
