/*
CAddressSearch: the step-wise address search. It finds the streets and buildings of an
address inside its higher parts. Create first finds the candidate countries, admin areas,
localities and postcodes of the address, optionally inside an area given by the caller; every
combination of one candidate of each kind is then one step. Step takes the next combination,
cuts the search area down to it, finds the objects named like the street inside it and, when
a building is asked for, the named or numbered buildings along them, and collects the
results up to a maximum. Unlike FindAddress it does not rank: TakeResults gives every object
found, in the order of their identifiers, each once.

A part text that is exactly "*" or "~" stands for any value and is not searched; a text ending
in "*" is searched as a prefix and one ending in "~" approximately
(TObjectQuery::ApplyWildcardSuffix).

A search belongs to one thread at a time and takes no lock of its own. Result codes of the
finds pass out of Create and Step; the objects held are destroyed with their owners.
*/
#pragma once

#include "draw/FindAddress.h"
#include "geometry/Outline.h"
#include "mapdata/AddressParts.h"
#include "mapdata/MapObject.h"

#include <cstdint>
#include <memory>

namespace Galdrimon
{

class CMap;
class TGeometry;
class TMapTransform;
struct TObjectQuery;

class CAddressSearch
{
public:
    virtual ~CAddressSearch();
    CAddressSearch(const CAddressSearch&) = delete;
    CAddressSearch& operator=(const CAddressSearch&) = delete;

    // A search for at most `maximum` results inside the area (when given; display
    // coordinates go through the view), with its candidates found; null when an admin-area,
    // locality or postcode was searched and nothing was found. A country that matches
    // nothing does not stop the search.
    static std::unique_ptr<CAddressSearch> Create(const CMap& map, uint64_t maximum, const TGeometry* area,
                                                  const CAddressParts& address, const TMapTransform* view = nullptr);
    // Runs the next step; true while further steps remain. False at once for no search, a
    // finished search or no steps left.
    static bool Step(const CMap& map, CAddressSearch* search);
    // Removes duplicates and hands over the results, leaving the search without results.
    TMapObjectVector TakeResults();
    // Takes a result; false (the object destroyed) when the search is finished or full.
    bool AddResult(std::unique_ptr<CMapObject> object);
    // Sorts the results by identifier and drops each that repeats the one before.
    void RemoveDuplicates();

    uint64_t StepCount() const { return m_stepCount; }
    uint64_t NextStep() const { return m_step; }
    bool Finished() const { return m_finished; }

private:
    explicit CAddressSearch(uint64_t maximum) : m_maximum(maximum) {}
    bool RunStep(const CMap& map);

    COutline m_area;
    bool m_hasArea = false;
    TMapObjectVector m_countries;
    TMapObjectVector m_adminAreas;
    TMapObjectVector m_localities;
    TMapObjectVector m_postcodes;
    CString m_country;
    CString m_street;
    CString m_building;
    uint64_t m_step = 0;
    uint64_t m_stepCount = 0;
    uint64_t m_maximum = 0;
    TMapObjectVector m_results;
    bool m_finished = false;
};

// Destroys a search and everything it holds.
void DeleteAddressSearch(std::unique_ptr<CAddressSearch>& search);

// Keeps the objects in which CMapObject::FindTextMatch finds the query's text under its
// attributes and method, destroying the others; the order is kept.
void KeepTextMatches(TMapObjectVector& objects, const TObjectQuery& query);

// Whether the object lies in a postcode area (a polygon of the template's layers containing
// it) whose first postcode point names a country ("_c") other than the country text.
bool IsInOtherCountry(const CMap& map, const MString& country, const TObjectQuery& templateQuery,
                      const CMapObject& object);

} // namespace Galdrimon
