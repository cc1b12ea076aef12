// TAddressBuilder: fills a CAddressParts record from the map objects found around a place,
// for the address at a point and the address of a map object (CMap, MapAddress.cpp).
//
// Every candidate object offers a text for one part of the address (its feature category,
// CMapObject::FeatureCategory, decides which), and whether it may overwrite what is there
// depends on its category and its distance; the builder keeps the best-so-far state of every
// part. Distances are in map units; the metre used by the thresholds is the number of map
// units per metre of the first database's projection (1 without a projection).
//
// A builder lives for one lookup on the thread that uses the map; it owns nothing but its
// bookkeeping. The map searches it runs turn road merging off and have no time limit (the
// areas searched are bounded instead); their result codes, and those of the distance and
// area computations, are thrown.
#pragma once

#include "base/CaseConversion.h"
#include "base/String.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "mapdata/AddressParts.h"
#include "mapdata/Geometry.h"
#include "mapdata/MapObject.h"

#include <cfloat>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CMap;
class COutline;
struct TObjectQuery;

// How AddPlaces treats the builder's object.
enum class TAddressMode
{
    // The object describes a point whose address is wanted.
    Point,
    // The address of the object itself.
    Object
};

class TAddressBuilder
{
public:
    // A builder filling `address` (emptied here) for the object (may be null; not owned),
    // with names in the language (UTF-8; empty for the default names).
    TAddressBuilder(const CMap& map, const CMapObject* object, CAddressParts& address, std::string language);

    // Makes the object (not owned) the one whose address is built: its summary, and whether
    // it is small (category below 27) and so may take a street.
    void SetObject(const CMapObject* object);
    // Puts the best-so-far state of every part back to its initial values.
    void ResetBestSoFar();

    // The part rules: the part that the category chooses receives the name, subject to the
    // distance and the best so far; the postcode part receives the postcode under its own
    // rule. With `protect` the chosen part may not be overwritten later while it is filled.
    void AddPart(const TFeatureSummary& summary, double distance, bool protect);
    // The street part from a street object (nothing when null): an unnamed road is named
    // after its road type and, when a named road other than itself is given, " near " and
    // that road's name.
    void SetStreet(const CMapObject* street, const CMapObject* namedRoad, double distance);
    // An address point or an object's own address fields, as a part of that category; its
    // street and city fill the street and the locality when nearer than those so far.
    void AddAddressObject(const CMapObject& object, int32_t category, double distance);
    // A place or postcode object; the place name of a postcode area ("postcode" layer)
    // becomes a locality of last resort.
    void AddPlace(const CMapObject& object, double distance);
    // The nearest postcode object within 16 km of the point (the object's centre when none
    // is given), and the details its postcode point carries.
    void AddPostcode(const CMapObject& object, const TPointFP* point);
    // The country, place and administrative areas a postcode point carries ("_c", "_p",
    // "_a1", "_a2"), given the locality rank so far.
    void AddPostcodePointDetails(CAddressParts& address, const CMapObject& point, int32_t localityRank);
    // The building part of the builder's object: inside a building polygon the nearest
    // address or building point to the reference point (the polygon's centre when none is
    // given) and its partner, then the object's own fields.
    void AddBuilding(const TPointFP* point, double distance);
    // The objects a search found meeting a rectangle (kept alive by the caller while the
    // builder is used; null for none): AddBuilding takes a building's points from them
    // when the building lies inside the rectangle, instead of searching again.
    void SetNearbyObjects(const std::vector<std::unique_ptr<CMapObject>>* objects, const TRect& rect);
    // Completes the address with what surrounds the place: containing areas, a street,
    // the nearest places and the postcode.
    void AddPlaces(const TPointFP* point, TAddressMode mode);
    // Whether the address says enough: a street for small objects, a locality below county
    // level, and some island, county, state or country.
    bool IsUseful() const;

    // Map units per metre.
    double Metre() const { return m_metre; }
    int32_t LocalityRank() const { return m_localityRank; }
    const TFeatureSummary& Summary() const { return m_summary; }
    CAddressParts& Address() { return m_address; }

private:
    // The objects of the layers (space-separated names and patterns) that meet the
    // rectangle and the condition (empty for none).
    std::vector<std::unique_ptr<CMapObject>> Search(const char* layers, const TRect& rect,
                                                    const char* condition = "") const;
    // The point objects of the layers "building" and "address" inside or on the polygon, in
    // the order CMap::FindPointObjectsNear gives them, taken from the nearby objects; false
    // when those cannot tell (the polygon reaches out of their rectangle, or a point lies on
    // the edge of its bounds, where the search's rectangle test decides).
    bool NearbyPointsIn(const CMapObject& polygon, std::vector<const CMapObject*>& points) const;
    // The rectangle grown by a distance on every side, saturating at the 32-bit limits.
    static TRect Grown(const TRect& rect, double distance);
    // The square of that half-size round the point.
    static TRect Square(const TPointFP& centre, double halfSize);

    const CMap& m_map;
    const CMapObject* m_object = nullptr;
    TFeatureSummary m_summary;
    bool m_smallObject = false;
    CAddressParts& m_address;
    std::string m_language;
    int32_t m_bestFeatureCategory = 0;
    int32_t m_bestStreetCategory = 0;
    double m_streetDistance = DBL_MAX;
    int32_t m_localityRank = INT32_MAX;
    int32_t m_bestSubLocalityCategory = 0;
    int32_t m_postcodeCategory = 37;
    double m_buildingDistance = DBL_MAX;
    double m_postcodeDistance = DBL_MAX;
    double m_localityDistance = DBL_MAX;
    CString* m_protectedPart = nullptr;
    const TCaseDictionary* m_words = nullptr;
    double m_metre = 1;
    const std::vector<std::unique_ptr<CMapObject>>* m_nearby = nullptr;
    TRect m_nearbyRect;
};

// The distance between two objects in map units: 0 when either is a polygon holding a point
// of the other, else the distance between their paths.
double ObjectDistance(const CMapObject& a, const CMapObject& b);
// The distance from an object to a point in map units: 0 inside a polygon.
double ObjectDistance(const CMapObject& object, const TPointFP& point);

} // namespace Galdrimon
