/*
 * Fills the parts of an address (building, street, locality, larger areas, postcode) for a map
 * object or a point on it. Candidates found by searching the map are reduced to a category, a
 * name, a postcode and a distance, and AddPart writes a name only where it beats the best so far;
 * street and city fields of address objects and the details of postcode points are written
 * directly. The ranks and distances behind these contests are shared by the adding methods, so the
 * order of calls matters. A locality already present, for example, makes AddPlaces skip its place
 * search outside object mode.
 */
#include "draw/AddressBuilder.h"

#include "base/StringMatch.h"
#include "draw/Map.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "mapdata/AddressFields.h"
#include "mapdata/CountryCodes.h"
#include "mapdata/FindInMapDataBases.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/ObjectQuery.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Galdrimon
{

namespace
{

// The text of an unnamed road of a road type (the integer attribute under 0xFC0).
const char* UnnamedRoadText(uint32_t roadType)
{
    // The caller masks with 0xFC0, so only multiples of 64 up to 4032 arrive here; a type without
    // a text of its own gets the general one.
    switch (roadType)
    {
    case 256: return "[unnamed motorway]";
    case 320: return "[unnamed motorway link]";
    case 512: return "[unnamed trunk road]";
    case 576: return "[unnamed trunk road link]";
    case 640: return "[unnamed primary road]";
    case 704: return "[unnamed primary road link]";
    case 768: return "[unnamed secondary road]";
    case 832: return "[unnamed secondary road link]";
    case 896: return "[unnamed tertiary road]";
    case 960: return "[unnamed tertiary road link]";
    case 1024: return "[unnamed minor road]";
    case 1152: return "[unnamed residential road]";
    case 1280: return "[unnamed track]";
    case 1792: return "[unnamed service road]";
    case 2560: return "[unnamed pedestrian road]";
    default: return "[unnamed road]";
    }
}

bool Contains(const MString& text, char16_t unit)
{
    return text.View().find(unit) != std::u16string_view::npos;
}

// The first point of the object's first non-empty contour.
bool FirstPoint(const MPath& path, TPointFP& point)
{
    // Empty contours are passed over. When the object has no point at all the result is false and
    // the output point stays untouched.
    for (size_t c = 0; c < path.ContourCount(); ++c)
    {
        const TContour contour = path.ContourAt(c);
        if (contour.PointCount())
        {
            const TOutlinePoint p = contour.PointAt(0);
            point = TPointFP(p.x, p.y);
            return true;
        }
    }
    return false;
}

// Turns categories 25, 26 and 31 into 32. In AddPart, 31 would compete for the locality, while 32
// goes to the sublocality and, as the highest category accepted there, cannot be displaced by a
// later one.
int32_t CountedAsSuburb(int32_t category)
{
    return category == 25 || category == 26 || category == 31 ? 32 : category;
}

} // namespace

// A point inside a polygon is at distance 0, whatever its distance to the outline. Callers rely on
// the exact 0 to tell "inside" from "near".
double ObjectDistance(const CMapObject& object, const TPointFP& point)
{
    if (object.Type() == KMapObjectPolygon && object.Contains(point))
        return 0;
    return object.DistanceToPoint(point);
}

// Tests just the first point of each object against the other, when that one is a polygon. This is
// enough for an object lying wholly inside the other; in the remaining cases the distance between
// the paths decides.
double ObjectDistance(const CMapObject& a, const CMapObject& b)
{
    TPointFP point;
    if (a.Type() == KMapObjectPolygon && FirstPoint(b, point) && a.Contains(point))
        return 0;
    if (b.Type() == KMapObjectPolygon && FirstPoint(a, point) && b.Contains(point))
        return 0;
    return DistanceBetweenPaths(a, b);
}

TAddressBuilder::TAddressBuilder(const CMap& map, const CMapObject* object, CAddressParts& address,
                                 std::string language) :
    m_map(map), m_address(address), m_language(std::move(language))
{
    m_address.Clear();
    if (map.Engine())
        m_words = &map.Engine()->TitleCaseWords();
    const std::vector<CMapDataBase*> databases = map.MapDataBases();
    // Map units in a metre, taken from the first database: a unit shift of 5 gives 32. Limits
    // written in metres are multiplied by this before they meet map coordinates. Without a
    // database or projection the member keeps its initial value.
    if (!databases.empty() && databases.front()->Projection())
        m_metre = double(1 << databases.front()->Projection()->UnitShift());
    SetObject(object);
}

// Changes the object but neither the address nor the best values so far, so parts found for the
// previous object go on competing until ResetBestSoFar and a cleared address end them.
void TAddressBuilder::SetObject(const CMapObject* object)
{
    m_object = object;
    m_summary = TFeatureSummary();
    if (object)
        object->GetFeatureSummary(m_summary, m_language.c_str());
    // Only objects below category 27 get a street from AddPart; larger ones skip that case.
    m_smallObject = m_summary.category < 27;
}

// Sets each contest so that the first candidate wins: distances and the locality rank, where lower
// is better, start at their maximum, and categories where higher is better start at 0. The
// postcode category starts at 37, so parts above 37 never supply a postcode. The address itself is
// not cleared here.
void TAddressBuilder::ResetBestSoFar()
{
    m_bestFeatureCategory = 0;
    m_bestStreetCategory = 0;
    m_streetDistance = DBL_MAX;
    m_localityRank = INT32_MAX;
    m_bestSubLocalityCategory = 0;
    m_postcodeCategory = 37;
    m_buildingDistance = DBL_MAX;
    m_postcodeDistance = DBL_MAX;
    m_localityDistance = DBL_MAX;
    m_protectedPart = nullptr;
}

// Picks the address part by category, then decides by that part's own rule whether the new name
// replaces the old one. The postcode is judged separately at the end, so a part whose name loses
// can still supply it.
void TAddressBuilder::AddPart(const TFeatureSummary& summary, double distance, bool protect)
{
    if (summary.name.IsEmpty() && summary.postcode.IsEmpty())
        return;
    const int32_t c = summary.category;
    CString* target = nullptr;
    // The lower rank wins whatever the distance, and the distance decides only between equal
    // ranks. With ranks 2 for category 37 and 4 for category 34, a 37 at distance 5000 beats a 34
    // at distance 10.
    const auto locality = [&](int32_t rank) {
        if (rank < m_localityRank || (rank == m_localityRank && distance < m_localityDistance))
        {
            m_localityRank = rank;
            m_localityDistance = distance;
            target = &m_address.locality;
        }
    };
    switch (c)
    {
    case 2:
    case 3:
        // Among categories 2 and 3 the nearest wins, and the first one on a tie.
        if (distance < m_buildingDistance)
        {
            m_buildingDistance = distance;
            target = &m_address.building;
        }
        break;
    case 4:
        // Category 4 is a stopgap: it fills an empty building and leaves m_buildingDistance alone,
        // so a later 2 or 3 can still replace it.
        if (m_address.building.IsEmpty())
            target = &m_address.building;
        break;
    case 5:
    case 6:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
        // The higher category wins, not the nearer street: a 16 at distance 80 replaces a 14 at
        // distance 30. A street at distance 0 is final, because the object lies on it or its
        // address names it.
        if (m_smallObject && c > m_bestStreetCategory && m_streetDistance > 0)
        {
            m_streetDistance = distance;
            m_bestStreetCategory = c;
            target = &m_address.street;
        }
        break;
    case 9:
    case 10:
    case 23:
    case 24:
        // The highest category wins, and the first of equals stays.
        if (c > m_bestFeatureCategory)
        {
            m_bestFeatureCategory = c;
            target = &m_address.feature;
        }
        break;
    case 25:
    case 26:
    case 30:
    case 32:
        if (c > m_bestSubLocalityCategory)
        {
            m_bestSubLocalityCategory = c;
            target = &m_address.subLocality;
        }
        break;
    case 35: locality(0); break;
    case 31: locality(1); break;
    case 37: locality(2); break;
    case 34: locality(4); break;
    case 36: locality(5); break;
    case 33: target = &m_address.island; break;
    case 38: target = &m_address.subAdminArea; break;
    case 39:
        // Category 39 only fills a gap, while 38 overwrites, so the 38 ends up in the address in
        // whichever order the two arrive. Categories 41 and 40 work the same way for the
        // administrative area.
        if (m_address.subAdminArea.IsEmpty())
            target = &m_address.subAdminArea;
        break;
    case 40: target = &m_address.adminArea; break;
    case 41:
        if (m_address.adminArea.IsEmpty())
            target = &m_address.adminArea;
        break;
    case 42:
    case 43: target = &m_address.country; break;
    default: break;
    }
    // A protected part keeps its text once it has one, so the object's own name is not replaced by
    // that of something around it.
    if (target && !(target == m_protectedPart && !target->IsEmpty()))
        *target = summary.name;
    // Set even when the name did not win: the target is then null and no part is protected any
    // longer. One part at most is protected at a time.
    if (protect)
        m_protectedPart = target;
    // The postcode of the lowest category wins, then the nearest: one from a building (3) replaces
    // one from a 36, never the reverse. Texts with a comma or semicolon are passed over, since
    // they list several codes and not the one of this place.
    const MString& postcode = summary.postcode;
    if (!postcode.IsEmpty() &&
        (c < m_postcodeCategory || (c == m_postcodeCategory && distance < m_postcodeDistance)) &&
        !Contains(postcode, u',') && !Contains(postcode, u';'))
    {
        m_address.postcode = summary.postcode;
        m_postcodeDistance = distance;
        m_postcodeCategory = c;
    }
}

// Takes the chosen street and the nearest road with a name, which may be the same object; then its
// own name is used. Otherwise a road of category 11 to 20 gets a text in brackets, such as
// "[unnamed residential road] near High Street" for type 1152, or without the "near" when
// namedRoad is null.
void TAddressBuilder::SetStreet(const CMapObject* street, const CMapObject* namedRoad, double distance)
{
    if (!street)
        return;
    TFeatureSummary summary;
    street->GetFeatureSummary(summary, m_language.c_str());
    if (street != namedRoad && summary.category >= 11 && summary.category <= 20)
    {
        summary.name = CString(UnnamedRoadText(street->IntegerAttribute() & 0xFC0));
        if (namedRoad)
        {
            TFeatureSummary named;
            namedRoad->GetFeatureSummary(named, m_language.c_str());
            summary.name.Append(CString(" near "));
            summary.name.Append(named.name);
        }
    }
    AddPart(summary, distance, false);
}

void TAddressBuilder::AddAddressObject(const CMapObject& object, int32_t category, double distance)
{
    TAddressFields fields;
    GetAddressFields(object, fields, m_language.c_str(), true);
    TFeatureSummary summary;
    summary.category = category;
    summary.name = NameAndHouseNumber(fields);
    summary.postcode = CString(fields.postcode);
    // Kept to see whether AddPart takes this object's postcode. If the postcode changed, the
    // object counts as being at distance 0, so that street and city come from the same source as
    // the postcode: at distance 40 it then still beats a road at distance 12.
    const CString postcode = m_address.postcode;
    AddPart(summary, distance, false);
    if (!(m_address.postcode == postcode))
        distance = 0;
    // The comparison is strict, so a street already at distance 0 stays. Category 14 is recorded
    // so that AddPart can weigh later streets against this one.
    if (!fields.street.IsEmpty() && distance < m_streetDistance)
    {
        m_address.street = fields.street;
        m_streetDistance = distance;
        m_bestStreetCategory = 14;
    }
    // Rank 0 is the best there is, the same as category 35 gets in AddPart; from then on only a
    // nearer candidate of rank 0 wins there.
    if (!fields.city.IsEmpty() && distance < m_localityDistance)
    {
        m_address.locality = fields.city;
        m_localityDistance = distance;
        m_localityRank = 0;
    }
}

void TAddressBuilder::AddPlace(const CMapObject& object, double distance)
{
    TFeatureSummary summary;
    object.GetFeatureSummary(summary, m_language.c_str());
    AddPart(summary, distance, false);
    // An object of the postcode layer also names a place, by its label or else by "_p". It is
    // offered as category 36, which has the weakest locality rank, so it serves only where nothing
    // better was found.
    if (object.Layer() == CString("postcode"))
    {
        TFeatureSummary place;
        place.category = 36;
        place.name = CString(object.Label());
        if (place.name.IsEmpty())
            place.name = CString(object.StringAttributes().Attribute("_p"));
        AddPart(place, distance, false);
    }
}

// Finds the nearest postcode object, measured from the point when one is given and otherwise from
// the whole object. Nothing is added when the largest square, 16 km to each side, is empty.
void TAddressBuilder::AddPostcode(const CMapObject& object, const TPointFP* point)
{
    const TPointFP q = point ? *point : object.CenterPoint();
    std::vector<std::unique_ptr<CMapObject>> found;
    for (double radius = 500; radius <= 16000; radius *= 2)
    {
        found = Search("postcode/", Square(q, radius * m_metre));
        if (!found.empty())
        {
            // The first hit may sit in a corner of the square, about 1.4142 times the radius away,
            // while a nearer object lies just outside one of its sides. The wider square takes
            // those in: for 500 m the corner is 707.1 m away and the second search reaches 707.15
            // m, before rounding down to whole units.
            found = Search("postcode/", Square(q, std::trunc(radius * m_metre * 1.4143)));
            break;
        }
    }
    const CMapObject* nearest = nullptr;
    double nearestDistance = DBL_MAX;
    for (const auto& candidate : found)
    {
        const double distance = point ? ObjectDistance(*candidate, q) : ObjectDistance(*candidate, object);
        if (distance < nearestDistance)
        {
            nearestDistance = distance;
            nearest = candidate.get();
        }
    }
    if (!nearest)
        return;
    // Must come before the details below, which use the locality and the rank that this call may
    // have changed.
    AddPlace(*nearest, nearestDistance);
    if (nearest->Type() == KMapObjectPoint)
        AddPostcodePointDetails(m_address, *nearest, m_localityRank);
    else if (nearestDistance == 0 && nearest->Type() == KMapObjectPolygon)
    {
        // The postcode's point lies in its area: searching the area's bounds finds it.
        const TText code = nearest->StringAttributes().Attribute("pco");
        // Several points can lie within the area's bounds, so the one wanted must carry the same
        // "pco" code and also lie in the area itself.
        for (const auto& candidate : Search("postcode/", nearest->Bounds(), "@=0"))
            if (candidate->StringAttributes().Attribute("pco") == code && ObjectDistance(*nearest, *candidate) == 0)
            {
                AddPostcodePointDetails(m_address, *candidate, m_localityRank);
                break;
            }
    }
}

// Fills gaps from the attributes of a postcode point. Country and administrative areas are written
// only when empty; the place is the exception and can replace the locality, except for "GB", where
// it is ignored.
void TAddressBuilder::AddPostcodePointDetails(CAddressParts& address, const CMapObject& point, int32_t localityRank)
{
    const TText attributes = point.StringAttributes();
    const TText country = attributes.Attribute("_c");
    const TText place = attributes.Attribute("_p");
    const TText admin1 = attributes.Attribute("_a1");
    const TText admin2 = attributes.Attribute("_a2");
    const bool britain = country == CString("GB");
    if (!country.IsEmpty() && address.country.IsEmpty())
    {
        address.country = CountryCodeToName(country);
        SetCase(address.country, KLetterCaseTitle, m_words);
    }
    if (!place.IsEmpty() && !britain)
    {
        // Rank 2 means that the locality came from a category 37 part, which is kept. Any other
        // locality gives way to the point's place, and moves down to the sublocality if that is
        // empty: locality A with place B becomes sublocality A, locality B. If the sublocality is
        // taken, the old locality is dropped.
        if (localityRank != 2)
        {
            if (!(address.locality == place) && address.subLocality.IsEmpty())
                address.subLocality = address.locality;
            address.locality = CString(place);
        }
    }
    if (address.adminArea.IsEmpty() && !admin1.IsEmpty())
        address.adminArea = CString(admin1);
    if (address.subAdminArea.IsEmpty() && !admin2.IsEmpty())
    {
        address.subAdminArea = CString(admin2);
        const CString county(" County");
        // Cuts the seven characters of " County", so "Durham County" becomes "Durham". The length
        // is checked first because Last needs that many characters. Names that were in the address
        // before are not touched.
        if (britain && address.subAdminArea.Length() >= county.Length() &&
            address.subAdminArea.Last(county.Length()) == county)
            address.subAdminArea.SetLength(address.subAdminArea.Length() - county.Length());
    }
}

// Gathers address fields from the points on a building's polygon and from the polygon itself, then
// adds them as one part of category 3. An object that is not a polygon contributes only its own
// fields.
void TAddressBuilder::AddBuilding(const TPointFP* point, double distance)
{
    const CMapObject* o = m_object;
    if (!o)
        return;
    TAddressFields fields;
    // The points found stay alive to the end: the postcode view of the fields may refer to
    // one of them.
    std::vector<std::unique_ptr<CMapObject>> searched;
    std::vector<const CMapObject*> found;
    if (o->Type() == KMapObjectPolygon)
    {
        const TPointFP r = point ? *point : o->CenterPoint();
        // Tries the objects already fetched first, which spares a search of the databases. A false
        // result may leave some points in the list, hence the clear before it is filled again.
        if (!NearbyPointsIn(*o, found))
        {
            TObjectQuery query;
            query.layers = CString("building address");
            query.merge = false;
            searched = m_map.FindPointObjectsNear(TGeometry(*o), &query);
            found.clear();
            for (const std::unique_ptr<CMapObject>& object : searched)
                found.push_back(object.get());
        }
        // One past the last index stands for "no object" in the code below.
        const size_t none = found.size();
        std::vector<int32_t> categories(found.size());
        for (size_t i = 0; i < found.size(); ++i)
            categories[i] = found[i]->FeatureCategory();
        // The nearest object of another category within 20 m (strictly below).
        const auto partnerOf = [&](size_t p) {
            size_t partner = none;
            double best = 20 * m_metre;
            for (size_t i = 0; i < found.size(); ++i)
            {
                if (i == p || categories[i] == categories[p])
                    continue;
                const double d = ObjectDistance(*found[i], *found[p]);
                if (d < best)
                {
                    best = d;
                    partner = i;
                }
            }
            return partner;
        };
        size_t a = none;
        double nearest = DBL_MAX;
        for (size_t i = 0; i < found.size(); ++i)
        {
            // Only categories 2 and 3 can be the main point, the one nearest to the reference
            // point; its partner may have any other category.
            if (categories[i] != 2 && categories[i] != 3)
                continue;
            const double d = ObjectDistance(*found[i], r);
            if (d < nearest)
            {
                nearest = d;
                a = i;
            }
        }
        if (a != none)
        {
            size_t partner = partnerOf(a);
            // The pair must choose each other. If the main point's nearest partner is 5 m away but
            // has another candidate at 3 m, it belongs to that one and is dropped.
            if (partner != none && partnerOf(partner) != a)
                partner = none;
            // The last argument is true for exactly one of the two: the main point if its category
            // is 3, otherwise the partner.
            GetAddressFields(*found[a], fields, m_language.c_str(), categories[a] == 3);
            if (partner != none)
                GetAddressFields(*found[partner], fields, m_language.c_str(), categories[a] != 3);
        }
    }
    GetAddressFields(*o, fields, m_language.c_str(), false);
    TFeatureSummary summary;
    summary.category = 3;
    summary.name = NameAndHouseNumber(fields);
    summary.postcode = CString(fields.postcode);
    AddPart(summary, distance, false);
    // Street and city are taken only if the address now holds this building's postcode, so that
    // the parts do not mix two sources. Two empty postcodes count as equal.
    if (m_address.postcode == summary.postcode)
    {
        if (!fields.street.IsEmpty())
            m_address.street = fields.street;
        if (!fields.city.IsEmpty())
        {
            m_address.locality = fields.city;
            // Rank 0 at distance 0 cannot be beaten in AddPart or AddAddressObject, whose
            // comparisons are strict.
            m_localityDistance = 0;
            m_localityRank = 0;
        }
    }
}

// Only the pointer is handed over, so the vector must stay alive while it is in use. The rectangle
// has to be the one the objects were searched with, since NearbyPointsIn concludes from it that
// none is missing. Null turns the shortcut off.
void TAddressBuilder::SetNearbyObjects(const std::vector<std::unique_ptr<CMapObject>>* objects, const TRect& rect)
{
    m_nearby = objects;
    m_nearbyRect = rect;
}

// Answers from the objects at hand what a search for points on the polygon would find, and returns
// false whenever the two could differ. The caller must then search and ignore the list.
bool TAddressBuilder::NearbyPointsIn(const CMapObject& polygon, std::vector<const CMapObject*>& points) const
{
    points.clear();
    // A search stops collecting at 1,024 objects; a database's clip boundary and the
    // thinning of long clip outlines change what it finds.
    if (!m_nearby || m_nearby->size() >= 1024)
        return false;
    for (CMapDataBase* database : m_map.MapDataBases())
        if (!database->NoClip() && !database->ClipBoundary().IsEmpty())
            return false;
    const TGeometry geometry(polygon);
    const COutline outline = m_map.GeometryToMapOutline(geometry, nullptr, false);
    size_t pointCount = 0;
    for (const CContour& contour : outline.Contours())
        pointCount += contour.PointCount();
    // Above 500 points the search might thin the outline, and without any point there is nothing
    // to test.
    if (pointCount == 0 || pointCount > 500)
        return false;
    // Well inside the rectangle, every point object on the polygon met the rectangle too.
    const TRect bounds = outline.Bounds();
    if (bounds.minX <= m_nearbyRect.minX + 2 || bounds.minY <= m_nearbyRect.minY + 2 ||
        bounds.maxX >= m_nearbyRect.maxX - 2 || bounds.maxY >= m_nearbyRect.maxY - 2)
        return false;
    const bool area = geometry.IsClosed() && outline.Area() != 0;
    for (const std::unique_ptr<CMapObject>& object : *m_nearby)
    {
        if (object->Type() != KMapObjectPoint)
            continue;
        const TText layer = object->Layer();
        // These two layers must stay the same as those of the query in AddBuilding, which this
        // replaces.
        if (!LayerNameMatch(layer, "building") && !LayerNameMatch(layer, "address"))
            continue;
        // The search's rectangle test grows a point's box by a unit: two units off the
        // bounds' edges it cannot differ from this one.
        const TRect box = object->Bounds();
        if (box.maxX < bounds.minX - 2 || box.minX > bounds.maxX + 2 || box.maxY < bounds.minY - 2 ||
            box.minY > bounds.maxY + 2)
            continue;
        // A point within two units of the bounds' edges might be judged differently by the search,
        // so the whole shortcut is given up. With a left edge at 100, a point at 97 is skipped
        // above, one at 102 ends here and one at 103 goes on to the exact test.
        if (box.minX <= bounds.minX + 2 || box.maxX >= bounds.maxX - 2 || box.minY <= bounds.minY + 2 ||
            box.maxY >= bounds.maxY - 2)
            return false;
        if (!outline.Intersects(*object, &bounds))
            continue;
        if (area)
        {
            const TPointFP p = object->PointAtLength(0);
            // A point exactly on the outline still counts, even if Contains says no, because its
            // distance is 0.
            if (!outline.Contains(p) && outline.DistanceToPoint(p) > 0)
                continue;
        }
        points.push_back(object.get());
    }
    return true;
}

// Completes the address from the object's surroundings, from the most certain source to the least:
// the object itself, the areas around it, a street, the nearest settlements, and the postcode
// last. Outside object mode the street search is left out.
void TAddressBuilder::AddPlaces(const TPointFP* point, TAddressMode mode)
{
    const CMapObject* o = m_object;
    if (!o)
        return;
    const bool objectMode = mode == TAddressMode::Object;
    const int32_t c = m_summary.category;
    const TPointFP r = point ? *point : o->CenterPoint();

    // The object's own part.
    bool skipPlaces = false;
    if (!objectMode)
    {
        if (c == 23)
            AddPart(m_summary, 0, true);
        skipPlaces = !m_address.locality.IsEmpty();
    }
    else
    {
        // Categories up to 3 get their name through AddAddressObject, which joins it with the
        // house number; the others are added under their own name, which is then protected.
        if (c > 3)
            AddPart(m_summary, 0, true);
        AddAddressObject(*o, CountedAsSuburb(c), 0);
    }

    // The areas that contain the place.
    const CMapObject* building = objectMode && c == 3 && o->Type() == KMapObjectPolygon ? o : nullptr;
    const CMapObject* region = nullptr;
    int32_t regionCategory = INT32_MAX;
    TObjectQuery areaQuery;
    areaQuery.layers = CString("outline boundary/ place/major land/");
    areaQuery.merge = false;
    const TPointFP at = point ? *point : o->Centroid();
    TGeometry single;
    single.Contours().front().push_back(TGeometryPoint{at.x, at.y, 0});
    // Owns the areas. The building and region pointers refer into this list until the end of the
    // method.
    const std::vector<std::unique_ptr<CMapObject>> areas = m_map.FindPolygonsContaining(single, &areaQuery);
    for (const auto& area : areas)
    {
        TFeatureSummary s;
        area->GetFeatureSummary(s, m_language.c_str());
        if (objectMode && !building && o->Type() == KMapObjectPoint && s.category == 3)
            building = area.get();
        // Only something of a higher category than the object can be its surroundings. The area
        // with the lowest category from 38 to 44 becomes the region in which the settlements must
        // lie.
        if (s.category > c && !s.name.IsEmpty())
        {
            if (s.category >= 38 && s.category <= 44 && s.category < regionCategory)
            {
                region = area.get();
                regionCategory = s.category;
            }
            // An area's postcode would enter the contest at distance 0 and could shut out the one
            // searched for later.
            s.postcode.Clear();
            AddPart(s, 0, false);
        }
    }

    // A street for an object without one.
    TRect bounds = o->Bounds();
    const bool hasName = !m_summary.name.IsEmpty();
    // Roads of category 11 to 16 are included only when they have no name, to describe them by a
    // named road nearby.
    if (objectMode && ((c >= 1 && c <= 10) || c == 23 || c == 24 || (c >= 11 && c <= 16 && !hasName)))
    {
        bool tooLarge = false;
        if (o->Type() != KMapObjectPoint)
        {
            const CMapDataBase* first = m_map.MapDataBases().empty() ? nullptr : m_map.MapDataBases().front();
            if (first && first->Projection())
            {
                const TPointFP a = first->MapPointToDegrees(TPoint(bounds.minX, bounds.minY));
                const TPointFP b = first->MapPointToDegrees(TPoint(bounds.maxX, bounds.maxY));
                const double toRadians = M_PI / 180;
                // Great-circle length of the bounds' diagonal, by the cosine rule on a sphere.
                // Rounding can push the cosine just past 1 or -1, where acos gives NaN, so both
                // ends are caught. Over 1000 m no single street would describe the object.
                const double cosine = std::sin(a.y * toRadians) * std::sin(b.y * toRadians) +
                                      std::cos(a.y * toRadians) * std::cos(b.y * toRadians) *
                                          std::cos((b.x - a.x) * toRadians);
                const double metres = cosine >= 1 ? 0 : std::acos(std::max(-1.0, cosine)) * 6378137.0;
                tooLarge = metres > 1000;
            }
        }
        if (!tooLarge)
        {
            const std::vector<std::unique_ptr<CMapObject>> found = Search("road/ address", Grown(bounds, 100 * m_metre));
            const CMapObject* address = nullptr;
            double addressRank = DBL_MAX;
            const CMapObject* road = nullptr;
            double roadDistance = DBL_MAX;
            const CMapObject* namedRoad = nullptr;
            double namedDistance = DBL_MAX;
            for (const auto& q : found)
            {
                if (q->Layer() == CString("address"))
                {
                    double rank = 0;
                    if (building)
                    {
                        // Addresses in the building rank by their distance to the reference point;
                        // those outside by their distance to the building plus 1,000,000. One
                        // inside at 900 thus beats one just 2 units outside, which ranks
                        // 1,000,002. Without a building the same amount is added to all.
                        rank = ObjectDistance(*building, *q);
                        rank = rank != 0 ? rank + 1000000 : ObjectDistance(*q, r);
                    }
                    else
                        rank = ObjectDistance(*q, r) + 1000000;
                    if (rank < addressRank)
                    {
                        addressRank = rank;
                        address = q.get();
                    }
                    continue;
                }
                if (q->IntegerAttribute() & 1)
                    continue;
                bool named = false;
                size_t position = 0;
                TText key;
                TText value;
                // A road counts as named if it has a non-empty text under the empty key, or a
                // "ref".
                while (!named && q->NextStringAttribute(position, key, value))
                    named = key.IsEmpty() ? !value.IsEmpty() : key == CString("ref");
                const double d = ObjectDistance(*o, *q);
                if (d < roadDistance)
                {
                    roadDistance = d;
                    road = q.get();
                }
                if (named && d < namedDistance)
                {
                    namedDistance = d;
                    namedRoad = q.get();
                }
            }
            // A named road within 50 m is preferred to a nearer one without a name. With an
            // unnamed service road at 5 m and a named road at 40 m the named one is used; at 60 m
            // the result is "[unnamed service road] near" that road. The distance passed is that
            // of the nearest road in either case.
            SetStreet(namedRoad && namedDistance <= 50 * m_metre ? namedRoad : road, namedRoad, roadDistance);
            // The rank serves as the distance, so an address outside the building hardly displaces
            // a street found above, unless its postcode is taken and AddAddressObject counts it as
            // distance 0.
            if (address)
                AddAddressObject(*address, c, addressRank);
        }
    }

    // The nearest city, town, village, hamlet, suburb or neighbourhood.
    if (!skipPlaces && c < 37 && c != 33)
    {
        struct TCandidate
        {
            const CMapObject* object = nullptr;
            double distance;
        };
        // The limits are the starting distances, so a place farther away than its limit never
        // becomes a candidate.
        TCandidate town{nullptr, 15000 * m_metre};
        TCandidate village{nullptr, 3000 * m_metre};
        TCandidate suburb{nullptr, 1500 * m_metre};
        const std::vector<std::unique_ptr<CMapObject>> places = Search("place/", Grown(bounds, 15000 * m_metre));
        for (const auto& place : places)
        {
            if (!place->ContourCount() || place->StringAttributeInLanguage(TText(), m_language.c_str()).IsEmpty())
                continue;
            const std::string type = place->OsmType();
            TCandidate* candidate = nullptr;
            double offset = 0;
            if (type == "cit")
            {
                candidate = &town;
                offset = 3000;
            }
            else if (type == "tow" && c < 35)
            {
                candidate = &town;
                offset = 1500;
            }
            else if (type == "vil" && c < 31)
            {
                candidate = &village;
                offset = 250;
            }
            else if (type == "ham" && c < 31)
                candidate = &village;
            else if ((type == "sub" || type == "nei") && c < 30)
                candidate = &suburb;
            if (!candidate)
                continue;
            TPointFP first;
            // Keeps a settlement across a border out, however near it is.
            if (region && (!FirstPoint(*place, first) || !region->Contains(first)))
                continue;
            double d = ObjectDistance(*place, r);
            // A point stands for the middle of a settlement that extends around it, so larger
            // kinds are moved closer: a city at 4000 m counts as 1000 m and beats a town at 3000
            // m, which counts as 1500 m. The floor of 1 keeps a point behind a polygon that
            // contains the place, at distance 0.
            if (place->Type() == KMapObjectPoint)
                d = std::max(d - offset * m_metre, 1.0);
            if (d < candidate->distance)
            {
                candidate->distance = d;
                candidate->object = place.get();
            }
        }
        const double suburbDistance = suburb.object ? suburb.distance : DBL_MAX;
        const double villageDistance = village.object ? village.distance : DBL_MAX;
        const double townDistance = town.object ? town.distance : DBL_MAX;
        // Only one of village and town is added, the village on a tie. The suburb is weighed
        // against the village alone, so it can join either: with a suburb at 400, a village at 900
        // and a town at 2000, the suburb and the village are added.
        if (suburb.object && suburbDistance < villageDistance)
            AddPlace(*suburb.object, suburbDistance);
        if (village.object && villageDistance <= townDistance)
            AddPlace(*village.object, villageDistance);
        if (town.object && townDistance < villageDistance)
            AddPlace(*town.object, townDistance);
    }

    // Must precede AddPostcode. Rank 1 lets a postcode point's place take over as locality, and
    // the name moved up here then goes back to the emptied sublocality.
    if (m_address.locality.IsEmpty() && !m_address.subLocality.IsEmpty())
    {
        m_address.locality = m_address.subLocality;
        m_address.subLocality.Clear();
        m_localityRank = 1;
    }

    AddPostcode(*o, &r);

    // The building is the object itself or, for a point object, the first area of category 3
    // around it. Its house number helps out only when the object has none, after a comma if the
    // building part already has text.
    if (building && c <= 3 && o->StringAttributes().Attribute("addr:housenumber").IsEmpty())
    {
        const TText number = building->StringAttributes().Attribute("addr:housenumber");
        if (!number.IsEmpty())
        {
            if (!m_address.building.IsEmpty())
                m_address.building.Append(CString(", "));
            m_address.building.Append(number);
        }
    }

    // The building part is for categories up to 3 only. With a street known, categories 1 to 3 and
    // 5 to 20 also lose the feature; category 4 and those above 20 keep it.
    if (c > 3)
        m_address.building.Clear();
    else if (!m_address.street.IsEmpty())
        m_address.feature.Clear();
    if (c >= 5 && c <= 20 && !m_address.street.IsEmpty())
        m_address.feature.Clear();
}

// Larger objects need fewer parts: above category 20 the street is excused, above 37 the locality
// too. A road of category 14 needs street, locality and one larger area, while a 38 needs only the
// area.
bool TAddressBuilder::IsUseful() const
{
    const int32_t c = CountedAsSuburb(m_summary.category);
    const bool street = c > 20 || !m_address.street.IsEmpty();
    const bool locality = c > 37 || !m_address.locality.IsEmpty();
    const bool area = !m_address.island.IsEmpty() || !m_address.subAdminArea.IsEmpty() ||
                      !m_address.adminArea.IsEmpty() || !m_address.country.IsEmpty();
    return street && locality && area;
}

// The caller owns the objects found, so raw pointers picked from the result are good only as long
// as the vector lives.
std::vector<std::unique_ptr<CMapObject>> TAddressBuilder::Search(const char* layers, const TRect& rect,
                                                                 const char* condition) const
{
    TObjectQuery query;
    query.layers = CString(layers);
    query.condition = CString(condition);
    query.merge = false;
    query.timeLimit = std::numeric_limits<double>::quiet_NaN();
    const COutline clip = TGeometry(TRectFP{double(rect.minX), double(rect.minY), double(rect.maxX), double(rect.maxY)},
                                    KCoordTypeMap)
                              .ToOutline();
    std::vector<std::unique_ptr<CMapObject>> found;
    FindInMapDataBases(found, m_map.MapDataBases(), query, clip, COutline());
    return found;
}

// The sums are made in double and clamped before the conversion, because a value beyond the
// int32_t range has no defined result there: 2147483000 grown by 1000 stops at 2147483647.
// Truncation goes towards zero, so an edge can fall short by less than a unit.
TRect TAddressBuilder::Grown(const TRect& rect, double distance)
{
    const auto clamp = [](double v) {
        return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
    };
    return TRect(clamp(rect.minX - distance), clamp(rect.minY - distance), clamp(rect.maxX + distance),
                 clamp(rect.maxY + distance));
}

// Rounds to the nearest unit, unlike Grown, as the centre may lie between units; clamped for the
// same reason.
TRect TAddressBuilder::Square(const TPointFP& centre, double halfSize)
{
    const auto clamp = [](double v) {
        return int32_t(std::clamp(std::round(v), double(INT32_MIN), double(INT32_MAX)));
    };
    return TRect(clamp(centre.x - halfSize), clamp(centre.y - halfSize), clamp(centre.x + halfSize),
                 clamp(centre.y + halfSize));
}

} // namespace Galdrimon
