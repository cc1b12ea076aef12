// The address at a point and the address of an object on small maps drawn from a few
// objects, and the part rules of the address builder.
#include "ContourText.h"

#include "draw/AddressBuilder.h"
#include "draw/Map.h"
#include "geometry/Projection.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <string>

namespace Galdrimon
{
namespace
{

using Test::MakeOutline;

// Road types (the integer attribute under 0xFC0).
constexpr uint32_t KTertiary = 896;
// The type field under 0xFC0 starts at bit 6, so road types are multiples of 64: 896 is 14 * 64
// and 1152 is 18 * 64.
constexpr uint32_t KResidential = 1152;

// The attribute text from "label|key=value|key=value" ('|' standing for NUL).
CString Attributes(std::string text)
{
    // The text before the first bar is the label, so "|addr:housenumber=5" gives an object with an
    // empty label and one attribute. The change is made in the by-value copy, which is passed on
    // as a std::string because a plain C string would end at the first NUL.
    for (char& c : text)
        if (c == '|')
            c = '\0';
    return CString(text);
}

// A map over one memory database in Web Mercator with whole metres as map units, so that
// distances in the tests are metres near the equator.
class AddressTest : public ::testing::Test
{
protected:
    // The map is made over a database that is still empty. Tests insert through m_db afterwards
    // and expect the map to find those objects.
    AddressTest()
    {
        TMapDataBaseParam param;
        param.pointFormat = KPointFormatMapUnits;
        param.projection = CString(KDefaultWebMercatorParameters);
        m_db = std::make_shared<CMemoryMapDataBase>(param);
        m_map = std::make_unique<CMap>(std::vector<std::shared_ptr<CMapDataBase>>{m_db});
    }

    // The attributes use the bar notation of Attributes(), label first. Only polygons are closed;
    // lines and points keep their points as written. The returned id is what Object() needs to
    // load the object again.
    uint64_t Add(const char* layer, int32_t type, const std::string& points, const char* attributes = "",
                 uint32_t integerAttribute = 0)
    {
        uint64_t id = 0;
        m_db->InsertObject(type, CString(layer), MakeOutline(points, type == KMapObjectPolygon), Attributes(attributes),
                           integerAttribute, id, false);
        return id;
    }
    // The caller owns the loaded object and must keep it alive while a raw pointer to it is in
    // use, as the builder tests do.
    std::unique_ptr<CMapObject> Object(uint64_t id) { return m_db->LoadObject(id); }
    // Takes the point in map units. Places are off unless a test asks for them, as the park test
    // does to get a feature name.
    CAddressParts At(double x, double y, bool places = false)
    {
        return m_map->GetAddressAtPoint(TPointFP(x, y), std::string(), places);
    }

    // Declared before m_map, so that on destruction the map goes first and the fixture's hold on
    // the database after it.
    std::shared_ptr<CMemoryMapDataBase> m_db;
    std::unique_ptr<CMap> m_map;
};

TEST_F(AddressTest, AtPoint_UnnamedRoadNearANamedOne)
{
    Add("road/minor", KMapObjectLine, "-500,60 500,60", "High Street", KTertiary);
    Add("road/minor", KMapObjectLine, "-500,10 500,10", "", KResidential);
    // The unnamed road is 10 m away and the named one 60 m. The nearest road stays the street,
    // described by its type, and the named road is added only as a hint.
    EXPECT_EQ(At(0, 0).street.ToUtf8(), "[unnamed residential road] near High Street");
}

// What routers ask of the map: the street at a point, when it has a name.
TEST_F(AddressTest, StreetForRouting)
{
    Add("road/minor", KMapObjectLine, "-500,30 500,30", "Main Street", KTertiary);
    Add("road/minor", KMapObjectLine, "-500,-2000 500,-2000", "", KResidential);
    CString street;
    // This overload takes whole map units, writes the name into its argument and returns whether
    // there was one. Main Street is 30 m from the point.
    EXPECT_TRUE(m_map->GetAddressAtPoint(TPoint(0, 0), street));
    EXPECT_EQ(street.ToUtf8(), "Main Street");
    // Cleared so that the name from the first call cannot remain. The second point is 10 m from
    // the unnamed road and 2,040 m from Main Street, and the call gives no "[unnamed ...]" text as
    // the full address does.
    street.Clear();
    EXPECT_FALSE(m_map->GetAddressAtPoint(TPoint(0, -2010), street));
    EXPECT_TRUE(street.IsEmpty());
}

TEST_F(AddressTest, AtPoint_BuildingTooFarGivesOnlyTheStreet)
{
    Add("building", KMapObjectPoint, "0,120", "|addr:housenumber=5|addr:street=Main Street");
    Add("road/minor", KMapObjectLine, "-500,-30 500,-30", "Main Street", KTertiary);
    const CAddressParts address = At(0, 0);
    // The building point is 120 m away and the road 30 m. Both carry the same street name, so it
    // is the empty building part that shows the point was not used.
    EXPECT_EQ(address.building.ToUtf8(), "");
    EXPECT_EQ(address.street.ToUtf8(), "Main Street");
}

TEST_F(AddressTest, AtPoint_SmallParkDescribesThePlace)
{
    Add("land/park", KMapObjectPolygon, "20,-25 70,-25 70,25 20,25", "City Park", PackOsmType('p', 'a', 'r'));
    Add("road/minor", KMapObjectLine, "-500,-80 500,-80", "Main Street", KTertiary);
    Add("building", KMapObjectPoint, "-60,0", "|addr:housenumber=7");
    // The park's edge is 20 m from the point, the numbered building 60 m and the road 80 m. The
    // park becomes the feature and the building is left out, while the street is still given.
    const CAddressParts address = At(0, 0, true);
    EXPECT_EQ(address.building.ToUtf8(), "");
    EXPECT_EQ(address.feature.ToUtf8(), "City Park");
    EXPECT_EQ(address.street.ToUtf8(), "Main Street");
}

// Inside a building polygon the address point nearest to the point and its partner, a
// building point 5 m away, are read; the building point's fields win.
TEST_F(AddressTest, AtPoint_BuildingPointOverwritesAddressPoint)
{
    Add("building", KMapObjectPolygon, "-50,-50 50,-50 50,50 -50,50");
    Add("address", KMapObjectPoint, "2,0", "|addr:housenumber=1|addr:street=A Street");
    Add("building", KMapObjectPoint, "7,0", "|addr:housenumber=3|addr:street=B Street");
    const CAddressParts address = At(0, 0);
    // The polygon has no number of its own, so both parts come from the points. By distance alone
    // the address point, 2 m away against 7 m, would have given "1" and "A Street".
    EXPECT_EQ(address.building.ToUtf8(), "3");
    EXPECT_EQ(address.street.ToUtf8(), "B Street");
}

// The points read inside a building polygon: not those in its bounds but outside it, those a
// unit inside its edge, and those beyond the square searched round the point.
TEST_F(AddressTest, AtPoint_BuildingPointsAreThoseOnThePolygon)
{
    // In the first case the polygon has a notch at the upper right. Seen from (-5, -5), the point
    // in the notch is 35 m away and the one on the polygon 49 m, so the nearer one must be
    // rejected. In the second, the point by the edge is 4 m away and the other 99 m. In the third,
    // a point 300 m away still counts because it is on the same building.
    const struct
    {
        const char* polygon;
        const char* points[2];
        TPointFP at;
        const char* building;
        const char* street;
    } cases[] = {
        {"-50,-50 50,-50 50,0 0,0 0,50 -50,50",
         {"20,20|addr:housenumber=9|addr:street=Notch Street", "-40,-40|addr:housenumber=1|addr:street=A Street"},
         TPointFP(-5, -5), "1", "A Street"},
        {"-50,-50 50,-50 50,50 -50,50",
         {"-49,-10|addr:housenumber=4|addr:street=Edge Street", "40,40|addr:housenumber=6|addr:street=Far Street"},
         TPointFP(-45, -10), "4", "Edge Street"},
        {"-400,-50 400,-50 400,50 -400,50", {"300,0|addr:housenumber=8|addr:street=Far Street", nullptr},
         TPointFP(0, 0), "8", "Far Street"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.polygon);
        TMapDataBaseParam param;
        param.pointFormat = KPointFormatMapUnits;
        param.projection = CString(KDefaultWebMercatorParameters);
        // Each case gets a new database and a map over it; otherwise the buildings and points of
        // earlier cases, which lie around the same origin, would take part in the search.
        m_db = std::make_shared<CMemoryMapDataBase>(param);
        m_map = std::make_unique<CMap>(std::vector<std::shared_ptr<CMapDataBase>>{m_db});
        Add("building", KMapObjectPolygon, c.polygon);
        for (const char* point : c.points)
            if (point)
            {
                const std::string text(point);
                // Splits "20,20|addr:housenumber=9" into the coordinates and the attributes. The
                // bar stays with the attributes, which makes the label empty. Each entry needs a
                // bar: without one, the second substr would throw.
                const size_t bar = text.find('|');
                Add("address", KMapObjectPoint, text.substr(0, bar), text.substr(bar).c_str());
            }
        const CAddressParts address = At(c.at.x, c.at.y);
        EXPECT_EQ(address.building.ToUtf8(), c.building);
        EXPECT_EQ(address.street.ToUtf8(), c.street);
    }
}

TEST_F(AddressTest, AtPoint_EmptyAreaGivesAnEmptyAddress)
{
    Add("road/minor", KMapObjectLine, "5000,0 6000,0", "Far Road", KTertiary);
    const CAddressParts address = At(0, 0, true);
    // The only road is 5,000 m away. The key-value text covers the whole address, so one
    // comparison shows that no part was filled in.
    EXPECT_EQ(address.ToKeyValueText().ToUtf8(), "");
}

TEST_F(AddressTest, AtPoint_DegreesProjectedMetresAndDisplay)
{
    Add("road/minor", KMapObjectLine, "-500,-20 500,-20", "Main Street", KTertiary);
    // Zero degrees is the origin of Web Mercator, so (0, 0) is the same place in degrees and in
    // map units, 20 m from the road.
    EXPECT_EQ(m_map->GetAddressAtPoint(0, 0, KCoordTypeDegrees, std::string(), false).street.ToUtf8(), "Main Street");
    EXPECT_EQ(m_map->GetAddressAtPoint(0, 0, KCoordTypeMapDataBase, std::string(), false).street.ToUtf8(),
              "Main Street");
    // A display point goes through the view transform.
    m_map->Resize(400, 300);
    // Starts as the map point (0, 0) and is converted in place to display coordinates. The map
    // must already have its size, because the view transform depends on it; the address call then
    // has to undo the conversion.
    double x = 0, y = 0;
    m_map->ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDisplay);
    EXPECT_EQ(m_map->GetAddressAtPoint(x, y, KCoordTypeDisplay, std::string(), false).street.ToUtf8(), "Main Street");
}

TEST_F(AddressTest, Builder_PartRules)
{
    CAddressParts address;
    TAddressBuilder builder(*m_map, nullptr, address, std::string());
    // Fills in only what the rules under test look at: the category, the name, the postcode and
    // the distance. The builder writes straight into address, so the parts can be checked between
    // calls.
    const auto part = [&](int32_t category, const char* name, double distance, const char* postcode = "") {
        TFeatureSummary summary;
        summary.category = category;
        summary.name = CString(name);
        summary.postcode = CString(postcode);
        builder.AddPart(summary, distance, false);
    };
    part(35, "Far Town", 900);
    part(35, "Near Town", 400);
    part(31, "Village", 100);
    // Within category 35 the nearer town replaces the farther one, 400 against 900. The village of
    // category 31 is nearer still, at 100, but does not displace a 35: the category is weighed
    // before the distance.
    EXPECT_EQ(address.locality.ToUtf8(), "Near Town");
    part(3, "12", 5, "AB1 2CD;AB1 2CE");
    EXPECT_EQ(address.building.ToUtf8(), "12");
    // Two postcodes in one summary are ambiguous, so neither is taken.
    EXPECT_EQ(address.postcode.ToUtf8(), "");
    part(3, "14", 50, "AB1 2CD");
    // Number 14 is farther away, 50 against 5, and does not replace the building. Its single
    // postcode is still used, since that part was empty: parts are decided one by one.
    EXPECT_EQ(address.building.ToUtf8(), "12");
    EXPECT_EQ(address.postcode.ToUtf8(), "AB1 2CD");
    part(40, "State", 0);
    part(41, "Other state", 0);
    // At equal distance the later part of category 41 does not replace what category 40 has set.
    EXPECT_EQ(address.adminArea.ToUtf8(), "State");
}

TEST_F(AddressTest, Builder_StreetNamedAfterItselfHasNoNear)
{
    const uint64_t named = Add("road/minor", KMapObjectLine, "0,0 100,0", "Main Street", KTertiary);
    const uint64_t service = Add("road/minor", KMapObjectLine, "0,10 100,10", "", 1792);
    const std::unique_ptr<CMapObject> road = Object(named);
    const std::unique_ptr<CMapObject> unnamed = Object(service);
    const std::unique_ptr<CMapObject> house = Object(Add("address", KMapObjectPoint, "0,5"));
    struct TCase
    {
        const CMapObject* street;
        const CMapObject* namedRoad;
        const char* expected;
    };
    // The "near" hint needs a street without a name and a named road. When the street is itself
    // the named road, its name stands alone, and without a street the named road is not used in
    // its place. The pointers are borrowed from the objects above, which outlive the loop.
    const TCase cases[] = {{road.get(), road.get(), "Main Street"},
                           {unnamed.get(), road.get(), "[unnamed service road] near Main Street"},
                           {unnamed.get(), nullptr, "[unnamed service road]"},
                           {nullptr, road.get(), ""}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.expected);
        CAddressParts address;
        TAddressBuilder builder(*m_map, house.get(), address, std::string());
        builder.SetStreet(c.street, c.namedRoad, 5);
        EXPECT_EQ(address.street.ToUtf8(), c.expected);
    }
}

TEST_F(AddressTest, Builder_PostcodePointDetails)
{
    struct TCase
    {
        const char* attributes;
        const char* subLocality;
        const char* locality;
        const char* subAdminArea;
        const char* adminArea;
    };
    // In the first case the post town Maidstone is dropped, the locality stays and "Kent County"
    // is shortened to "Kent". In the second, Nice becomes the locality and moves "Old Town" down
    // to the sub-locality. In the third, the two names are equal, so nothing moves and the name is
    // not repeated.
    const TCase cases[] = {
        {"AB1|_c=GB|_p=Maidstone|_a1=England|_a2=Kent County", "", "Old Town", "Kent", "England"},
        {"06000|_c=FR|_p=Nice|_a1=Provence|_a2=Alpes-Maritimes", "Old Town", "Nice", "Alpes-Maritimes", "Provence"},
        {"06000|_c=FR|_p=Old Town", "", "Old Town", "", ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        const std::unique_ptr<CMapObject> point = Object(Add("postcode/point", KMapObjectPoint, "0,0", c.attributes));
        CAddressParts address;
        TAddressBuilder builder(*m_map, nullptr, address, std::string());
        // Set before the details are added, because the outcome depends on the locality already
        // found.
        address.locality = CString("Old Town");
        builder.AddPostcodePointDetails(address, *point, 0);
        EXPECT_EQ(address.subLocality.ToUtf8(), c.subLocality);
        EXPECT_EQ(address.locality.ToUtf8(), c.locality);
        EXPECT_EQ(address.subAdminArea.ToUtf8(), c.subAdminArea);
        EXPECT_EQ(address.adminArea.ToUtf8(), c.adminArea);
        EXPECT_FALSE(address.country.IsEmpty());
    }
}

TEST_F(AddressTest, ObjectAddress_ContainingAreas)
{
    Add("boundary/county", KMapObjectPolygon, "-9000,-9000 9000,-9000 9000,9000 -9000,9000", "Big County", 6);
    Add("place/major", KMapObjectPolygon, "-5000,-5000 5000,-5000 5000,5000 -5000,5000", "Capital",
        PackOsmType('c', 'i', 't'));
    Add("place/major", KMapObjectPolygon, "-1000,-1000 1000,-1000 1000,1000 -1000,1000", "Leafy",
        PackOsmType('s', 'u', 'b'));
    // The house lies in all three nested areas. The two places share a layer and are told apart by
    // the type in their integer attribute: 'cit' gives the locality and 'sub' the sub-locality.
    const std::unique_ptr<CMapObject> house = Object(Add("address", KMapObjectPoint, "10,10", "|addr:housenumber=4"));
    const CAddressParts address = m_map->GetObjectAddress(*house, std::string());
    EXPECT_EQ(address.building.ToUtf8(), "4");
    EXPECT_EQ(address.subLocality.ToUtf8(), "Leafy");
    EXPECT_EQ(address.locality.ToUtf8(), "Capital");
    EXPECT_EQ(address.subAdminArea.ToUtf8(), "Big County");
}

TEST_F(AddressTest, ObjectAddress_NearestPlaces)
{
    // A city 2 km away counts as 1 (2,000 m less 3,000 m, at least 1), a village 1.2 km away
    // as 950 m: the city is the locality.
    Add("place/point", KMapObjectPoint, "2000,0", "Capital", PackOsmType('c', 'i', 't'));
    // The 950 m are 1,200 m less 250 m. By plain distance the village would be nearer than the
    // city, so it is the allowance for the type of place that decides.
    Add("place/point", KMapObjectPoint, "0,1200", "Hamlet Green", PackOsmType('v', 'i', 'l'));
    const std::unique_ptr<CMapObject> house = Object(Add("address", KMapObjectPoint, "0,0", "|addr:housenumber=1"));
    EXPECT_EQ(m_map->GetObjectAddress(*house, std::string()).locality.ToUtf8(), "Capital");
}

TEST_F(AddressTest, ObjectAddress_PlacesOutsideTheRegionIgnored)
{
    // The county reaches 3,000 m from the house. The village at 2,000 m is inside it and the city
    // at 5,000 m outside.
    Add("boundary/county", KMapObjectPolygon, "-3000,-3000 3000,-3000 3000,3000 -3000,3000", "Small County", 6);
    Add("place/point", KMapObjectPoint, "5000,0", "Outside City", PackOsmType('c', 'i', 't'));
    Add("place/point", KMapObjectPoint, "0,2000", "Inside Village", PackOsmType('v', 'i', 'l'));
    const std::unique_ptr<CMapObject> house = Object(Add("address", KMapObjectPoint, "0,0", "|addr:housenumber=1"));
    const CAddressParts address = m_map->GetObjectAddress(*house, std::string());
    EXPECT_EQ(address.locality.ToUtf8(), "Inside Village");
    EXPECT_EQ(address.subAdminArea.ToUtf8(), "Small County");
}

TEST_F(AddressTest, ObjectAddress_SubLocalityAloneBecomesLocality)
{
    Add("place/major", KMapObjectPolygon, "-1000,-1000 1000,-1000 1000,1000 -1000,1000", "Leafy",
        PackOsmType('s', 'u', 'b'));
    const std::unique_ptr<CMapObject> house = Object(Add("address", KMapObjectPoint, "10,10", "|addr:housenumber=4"));
    const CAddressParts address = m_map->GetObjectAddress(*house, std::string());
    // With no city around it the suburb moves up a level, and the sub-locality is emptied so that
    // the name does not appear twice.
    EXPECT_EQ(address.locality.ToUtf8(), "Leafy");
    EXPECT_EQ(address.subLocality.ToUtf8(), "");
}

TEST_F(AddressTest, ObjectAddress_StreetOnlyForSmallObjects)
{
    Add("road/minor", KMapObjectLine, "-5000,1050 5000,1050", "Shore Road", KTertiary);
    const std::unique_ptr<CMapObject> pond =
        Object(Add("land/water", KMapObjectPolygon, "0,1000 200,1000 200,1040 0,1040", "Pond", PackOsmType('w', 'a', 't')));
    // The pond measures 200 m by 40 m and its upper edge is 10 m from the road.
    EXPECT_EQ(m_map->GetObjectAddress(*pond, std::string()).street.ToUtf8(), "Shore Road");
    // The upper edge is also 10 m from the road, so only the size, 4,000 m by 2,040 m, differs.
    // The lake covers the pond's place and is added after the pond's address was read, so it is
    // not on the map for that query.
    const std::unique_ptr<CMapObject> lake = Object(
        Add("land/water", KMapObjectPolygon, "-2000,-1000 2000,-1000 2000,1040 -2000,1040", "Lake", PackOsmType('w', 'a', 't')));
    const CAddressParts address = m_map->GetObjectAddress(*lake, std::string());
    EXPECT_EQ(address.street.ToUtf8(), "");
    EXPECT_EQ(address.feature.ToUtf8(), "Lake");
}

TEST_F(AddressTest, ObjectAddressIfUseful)
{
    const std::unique_ptr<CMapObject> village = Object(Add("place/point", KMapObjectPoint, "0,0",
                                                           "Ville|_c=FR|_p=Ville|_a1=Provence|_a2=Var",
                                                           PackOsmType('v', 'i', 'l')));
    bool useful = false;
    const CAddressParts address = m_map->GetObjectAddressIfUseful(*village, std::string(), useful);
    // The name and the admin area come from the object's own attributes, _p and _a1; the map holds
    // nothing else yet.
    EXPECT_TRUE(useful);
    EXPECT_EQ(address.locality.ToUtf8(), "Ville");
    EXPECT_EQ(address.adminArea.ToUtf8(), "Provence");

    const std::unique_ptr<CMapObject> road = Object(Add("road/minor", KMapObjectLine, "0,0 10,0", "", KResidential));
    // The flag is still true from the first call, so the call itself must set it to false. The
    // returned address is not looked at.
    m_map->GetObjectAddressIfUseful(*road, std::string(), useful);
    EXPECT_FALSE(useful);
}

TEST_F(AddressTest, FindPolygonsAndPoints_KeepWhatMeetsTheGeometry)
{
    const uint64_t triangleId = Add("area", KMapObjectPolygon, "0,0 100,0 0,100");
    Add("area", KMapObjectPolygon, "200,200 300,200 300,300");
    const uint64_t insideId = Add("area", KMapObjectPoint, "10,10");
    Add("area", KMapObjectPoint, "90,90");
    TGeometry point;
    // A new geometry already has one contour, which takes the single point. (20, 20) is inside the
    // triangle because 20 + 20 is less than 100, the limit set by its slanted side.
    point.Contours().front().push_back(TGeometryPoint{20, 20, 0});
    EXPECT_EQ(m_map->FindPolygonsContaining(point).size(), 1u);
    // 80 + 80 is over 100, so this point is outside the triangle though still within its bounds; a
    // test by bounds alone would find one polygon here.
    point.Contours().front().front() = TGeometryPoint{80, 80, 0};
    EXPECT_EQ(m_map->FindPolygonsContaining(point).size(), 0u);
    // The point at (90, 90) lies in the triangle's bounds, not in the triangle.
    const std::unique_ptr<CMapObject> triangle = Object(triangleId);
    const auto inside = m_map->FindPointObjectsNear(TGeometry(*triangle));
    // An assertion that stops the test, since the next line reads the first element.
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0]->Id(), insideId);
}

} // namespace
} // namespace Galdrimon
