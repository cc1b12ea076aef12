/*
 * Turns the higher parts of an address into lists of candidate map objects, then works through
 * their combinations one at a time. Create runs the candidate finds through one reused query and
 * fixes the number of combinations. RunStep decodes m_step into a choice from each list,
 * intersects the chosen shapes into a clip area, searches it for the street and filters the finds
 * by postcode and country. What remains, or the buildings along it, goes through AddResult, which
 * sets m_finished when the maximum is held and another object arrives.
 */
#include "draw/AddressSearch.h"

#include "draw/Map.h"
#include "mapdata/CountryCodes.h"
#include "mapdata/Geometry.h"
#include "mapdata/MapObject.h"
#include "mapdata/ObjectQuery.h"

#include <algorithm>
#include <climits>

namespace Galdrimon
{

namespace
{

// "*" and "~" stand for any value.
bool IsAnyValue(const MString& text)
{
    return text.Length() == 1 && (text[0] == u'*' || text[0] == u'~');
}

bool Searched(const MString& text)
{
    return !text.IsEmpty() && !IsAnyValue(text);
}

// Clamping keeps a box near the edge of the 32-bit range from wrapping round: 2147483000 + 2000,
// summed in 64 bits, becomes 2147483647 instead of a negative coordinate.
int32_t Saturate(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

TGeometry MapGeometry(const MPath& path, bool closed)
{
    return TGeometry(path, KCoordTypeMap, closed);
}

// The central point of an object as a search rectangle reaching d units each way.
TRect RectAround(const TPointFP& centre, int64_t d)
{
    const int64_t x = int64_t(centre.x), y = int64_t(centre.y);
    return TRect(Saturate(x - d), Saturate(y - d), Saturate(x + d), Saturate(y + d));
}

// Narrows the area to a shape: the shape itself when there is no area yet.
void Narrow(COutline& area, bool& hasArea, const MPath& shape)
{
    // The first shape is taken whole, as there is nothing to intersect it with. From then on an
    // empty area means that the parts do not overlap, not that there is no limit.
    area = hasArea ? area.Intersection(shape) : COutline(shape);
    hasArea = true;
}

} // namespace

CAddressSearch::~CAddressSearch() = default;

void DeleteAddressSearch(std::unique_ptr<CAddressSearch>& search)
{
    search.reset();
}

void KeepTextMatches(TMapObjectVector& objects, const TObjectQuery& query)
{
    const CString* keys = query.attributes.IsEmpty() ? nullptr : &query.attributes;
    for (std::unique_ptr<CMapObject>& object : objects)
    {
        TTextMatch match;
        // A true return means the text was not found: the object is destroyed here and its null
        // slot is taken out after the loop.
        if (object->FindTextMatch(match, query.text, query.matchMethod, keys, false))
            object.reset();
    }
    objects.erase(std::remove(objects.begin(), objects.end(), nullptr), objects.end());
}

// Works by two finds with the template's layers: polygons at the object, then points inside the
// first polygon. When the country cannot be told, because there is no area, no point or no code,
// the answer is false and RunStep keeps the object.
bool IsInOtherCountry(const CMap& map, const MString& country, const TObjectQuery& templateQuery,
                      const CMapObject& object)
{
    // The postcode areas around the object.
    TObjectQuery query = templateQuery;
    query.condition = CString("@=2");
    query.merge = false;
    query.clip = TGeometry(object);
    // A point has no extent, so a box one unit wide stands in for it: a point at (10, 20) searches
    // (10, 20) to (11, 21).
    if (object.Type() == KMapObjectPoint)
        query.clip = TGeometry(TRectFP(TRect(object.Bounds().minX, object.Bounds().minY, object.Bounds().minX + 1,
                                             object.Bounds().minY + 1)),
                               KCoordTypeMap);
    TMapObjectVector areas;
    map.Find(areas, query);
    if (areas.empty())
        return false;
    // The postcode points in the first of them.
    query.condition = CString("@=0");
    query.clip = MapGeometry(*areas.front(), true);
    TMapObjectVector points;
    map.Find(points, query);
    if (points.empty())
        return false;
    const TText code = points.front()->StringAttributes().Attribute("_c");
    return !code.IsEmpty() && !CountriesMatch(country, code);
}

std::unique_ptr<CAddressSearch> CAddressSearch::Create(const CMap& map, uint64_t maximum, const TGeometry* area,
                                                       const CAddressParts& address, const TMapTransform* view)
{
    std::unique_ptr<CAddressSearch> search(new CAddressSearch(maximum));
    if (area && !area->IsEmpty())
    {
        search->m_area = map.GeometryToMapOutline(*area, view, false);
        search->m_hasArea = true;
    }
    TObjectQuery query;
    query.attributes = CString("$ name:* alt_name int_name");
    query.merge = false;
    query.maxCount = int64_t(std::min<uint64_t>(maximum, 10000));
    if (search->m_hasArea)
        query.clip = MapGeometry(search->m_area, true);
    // separators: hyphens and other symbols and white space are left out of the comparison,
    // so that "Escaldes Engordany" finds "Escaldes-Engordany" and the other way round.
    const auto find = [&](TMapObjectVector& objects, const char* layers, const MString& text, const char* condition,
                          bool wildcard, bool separators = false) {
        // The text and match method stay behind in the shared query, where KeepTextMatches reads
        // them, so that call has to come before the next find.
        query.layers = CString(layers);
        query.text = CString(text);
        query.condition = CString(condition);
        if (wildcard)
            query.ApplyWildcardSuffix();
        if (separators)
            query.matchMethod = TStringMatchMethod(query.matchMethod.Flags(), TStringMatchMethod::KIgnoreSymbols,
                                                   TStringMatchMethod::KIgnoreWhiteSpace);
        map.Find(objects, query);
    };

    // A country without a match does not end the search, unlike the parts below: m_countries stays
    // empty and RunStep tests the objects it finds with IsInOtherCountry.
    if (Searched(address.country))
    {
        find(search->m_countries, "boundary/major", CountryCodeToName(address.country),
             "(@=2) and ((Type bitand #FFFF)=2)", true);
        KeepTextMatches(search->m_countries, query);
    }
    if (Searched(address.adminArea))
    {
        find(search->m_adminAreas, "boundary/minor", address.adminArea, "@=2", true);
        KeepTextMatches(search->m_adminAreas, query);
        if (search->m_adminAreas.empty())
            return nullptr;
    }
    // A later kind of locality is tried only while the earlier ones gave nothing: place polygons,
    // minor boundaries whose low 16 type bits are 6 or more, then place points. The list therefore
    // never mixes them.
    if (Searched(address.locality))
    {
        TMapObjectVector& localities = search->m_localities;
        find(localities, "place/", address.locality, "@=2", true, true);
        KeepTextMatches(localities, query);
        if (localities.empty())
        {
            find(localities, "boundary/minor", address.locality, "(@=2) and ((Type bitand #FFFF) ge 6)", true, true);
            KeepTextMatches(localities, query);
        }
        if (localities.empty())
        {
            find(localities, "place/", address.locality, "@=0", true, true);
            KeepTextMatches(localities, query);
        }
        if (localities.empty())
            return nullptr;
    }
    if (Searched(address.postcode))
    {
        // This replaces the name attributes in the shared query, so postcodes have to come after
        // the finds by name. Points are only the fallback for polygons.
        query.attributes = CString("pco");
        find(search->m_postcodes, "postcode/", address.postcode, "@=2", true);
        if (search->m_postcodes.empty())
            find(search->m_postcodes, "postcode/", address.postcode, "@=0", true);
        if (search->m_postcodes.empty())
            return nullptr;
    }
    search->m_country = address.country;
    search->m_street = address.street;
    search->m_building = address.building;
    // An empty list counts as one choice, so an address with no searched parts still runs one
    // step. No countries, 2 admin areas, 3 localities and 2 postcodes make 1 * 2 * 3 * 2 = 12
    // steps.
    search->m_stepCount = 1;
    for (const TMapObjectVector* candidates :
         {&search->m_countries, &search->m_adminAreas, &search->m_localities, &search->m_postcodes})
        search->m_stepCount *= std::max<uint64_t>(candidates->size(), 1);
    return search;
}

bool CAddressSearch::Step(const CMap& map, CAddressSearch* search)
{
    if (!search || search->m_finished || search->m_step >= search->m_stepCount)
        return false;
    return search->RunStep(map);
}

bool CAddressSearch::RunStep(const CMap& map)
{
    // One candidate of each kind, postcodes varying fastest.
    uint64_t i = m_step;
    // Reads m_step as a number with one digit per list, lowest first. With 2 postcodes, 3
    // localities and 2 admin areas, step 7 takes postcode 1 and leaves 3, takes locality 0 and
    // leaves 1, then takes admin area 1. An empty list uses up no digit.
    const auto take = [&](const TMapObjectVector& candidates) -> const CMapObject* {
        if (candidates.empty())
            return nullptr;
        const CMapObject* chosen = candidates[i % candidates.size()].get();
        i /= candidates.size();
        return chosen;
    };
    const CMapObject* postcode = take(m_postcodes);
    const CMapObject* locality = take(m_localities);
    const CMapObject* adminArea = take(m_adminAreas);
    const CMapObject* country = take(m_countries);

    const double unit = map.PointUnitSize();
    COutline area = m_area;
    bool hasArea = m_hasArea;
    for (const CMapObject* candidate : {country, adminArea, locality, postcode})
        if (candidate && candidate->Type() == KMapObjectPolygon)
            Narrow(area, hasArea, *candidate);
    if (locality && locality->Type() == KMapObjectPoint)
    {
        // A point has no outline to cut with, so a box round it is used, wider for higher
        // categories. Dividing by the unit size converts to map units: category 34 at unit 0.5
        // reaches 4000 / 0.5 = 8000 units each way.
        const int32_t category = locality->FeatureCategory();
        const double radius = category <= 32 ? 1000 : category <= 35 ? 4000 : 8000;
        const TRect bounds = locality->Bounds();
        const int64_t d = int64_t(radius / unit);
        Narrow(area, hasArea,
               COutline(TRect(Saturate(bounds.minX - d), Saturate(bounds.minY - d), Saturate(bounds.maxX + d),
                              Saturate(bounds.maxY + d))));
    }

    TMapObjectVector found;
    // Parts that do not overlap leave no area: nothing can lie in it.
    if (!hasArea || !area.IsEmpty())
    {
        TObjectQuery query;
        if (hasArea)
            query.clip = MapGeometry(area, true);
        query.layers =
            CString("road/ minor-road mid-road major-road place/minor land/minor path/ building/ address/ tourism/ amenity/");
        query.attributes = CString("$ name:* alt_name int_name ref");
        query.text = m_street;
        query.merge = false;
        query.maxCount = int64_t(std::min<uint64_t>(m_maximum, 10000));
        query.ApplyWildcardSuffix();
        map.Find(found, query);
    }

    // A postcode polygon has already cut the area; a point has not, so it is applied here by
    // comparing distances.
    if (postcode && postcode->Type() == KMapObjectPoint && !found.empty())
    {
        // Objects nearer to another postcode point than to the chosen one belong to that one.
        const TPointFP centre = postcode->CenterPoint();
        TObjectQuery query;
        query.layers = CString("postcode/");
        query.attributes = CString("pco");
        query.condition = CString("@=0");
        query.merge = false;
        query.clip = TGeometry(TRectFP(RectAround(centre, int64_t(16000 / unit))), KCoordTypeMap);
        TMapObjectVector points;
        map.Find(points, query);
        std::vector<TPointFP> others;
        for (const std::unique_ptr<CMapObject>& point : points)
        {
            const TPointFP p = point->CenterPoint();
            if (point->Id() != postcode->Id() && !(p == centre))
                others.push_back(p);
        }
        for (std::unique_ptr<CMapObject>& object : found)
        {
            // Only a strictly nearer rival removes an object: at 300 from the chosen point and 200
            // from another it goes, at 300 from both it stays.
            const double d = object->DistanceToPoint(centre);
            if (std::any_of(others.begin(), others.end(),
                            [&](const TPointFP& other) { return object->DistanceToPoint(other) < d; }))
                object.reset();
        }
        found.erase(std::remove(found.begin(), found.end(), nullptr), found.end());
    }

    // Country candidates, when there were some, have already narrowed the area, so this slower
    // test is left for a country that matched nothing.
    if (Searched(m_country) && m_countries.empty())
    {
        TObjectQuery postcodes;
        postcodes.layers = CString("postcode/");
        postcodes.attributes = CString("pco");
        for (std::unique_ptr<CMapObject>& object : found)
            if (IsInOtherCountry(map, m_country, postcodes, *object))
                object.reset();
        found.erase(std::remove(found.begin(), found.end(), nullptr), found.end());
    }

    if (!m_building.IsEmpty())
    {
        TObjectQuery buildingQuery;
        buildingQuery.text = m_building;
        buildingQuery.ApplyWildcardSuffix();
        if (IsAnyValue(m_building))
            buildingQuery.text.Clear();
        const CString* text = buildingQuery.text.IsEmpty() ? nullptr : &buildingQuery.text;
        for (const std::unique_ptr<CMapObject>& street : found)
        {
            TMapObjectVector buildings =
                FindBuildingsNearStreet(map, *street, buildingQuery.matchMethod, text, false, false);
            for (std::unique_ptr<CMapObject>& building : buildings)
            {
                // Buildings of other categories, and those with neither a house number nor a house
                // name, are passed over.
                const int32_t category = building->FeatureCategory();
                TText value;
                if (category != 2 && category != 3)
                    continue;
                building->FindLabelAttribute(CString(";addr:housenumber;addr:housename"), CString(), value);
                if (!value.IsEmpty() && !AddResult(std::move(building)))
                    break;
            }
            // The inner break ends only this street's buildings; a full search has to leave the
            // outer loop too.
            if (m_finished)
                break;
        }
    }
    else
    {
        for (std::unique_ptr<CMapObject>& object : found)
            if (!AddResult(std::move(object)))
                break;
    }
    // Advanced only at the end, so a result code thrown by a find leaves m_step as it was and the
    // next Step repeats the combination. Objects added twice that way fall to RemoveDuplicates.
    m_step++;
    return !m_finished && m_step < m_stepCount;
}

bool CAddressSearch::AddResult(std::unique_ptr<CMapObject> object)
{
    if (m_finished)
        return false;
    // Duplicates are removed only when the list is full, which avoids sorting at every call. With
    // a maximum of 3 and identifiers 5, 5, 9 held, a slot comes free and the new object fits; with
    // 5, 7, 9 the search finishes.
    if (m_results.size() >= m_maximum)
    {
        RemoveDuplicates();
        if (m_results.size() >= m_maximum)
        {
            m_finished = true;
            return false;
        }
    }
    m_results.push_back(std::move(object));
    return true;
}

void CAddressSearch::RemoveDuplicates()
{
    // Sorting brings equal identifiers side by side, as std::unique drops only neighbours. The
    // pointers are dereferenced, so no null may have been added.
    std::sort(m_results.begin(), m_results.end(),
              [](const std::unique_ptr<CMapObject>& a, const std::unique_ptr<CMapObject>& b) { return a->Id() < b->Id(); });
    m_results.erase(std::unique(m_results.begin(), m_results.end(),
                                [](const std::unique_ptr<CMapObject>& a, const std::unique_ptr<CMapObject>& b) {
                                    return a->Id() == b->Id();
                                }),
                    m_results.end());
}

TMapObjectVector CAddressSearch::TakeResults()
{
    RemoveDuplicates();
    TMapObjectVector results = std::move(m_results);
    // A moved-from vector has unspecified contents, hence the clear. m_step and m_finished stay:
    // an unfinished search can go on collecting, a finished one stays finished.
    m_results.clear();
    return results;
}

} // namespace Galdrimon
