// The step-wise address search over a small synthetic map in map units of one metre.
#include "ContourText.h"

#include "draw/AddressSearch.h"
#include "draw/Map.h"
#include "geometry/Projection.h"
#include "mapdata/Geometry.h"
#include "mapdata/MapObject.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/ObjectQuery.h"

#include <gtest/gtest.h>

#include <vector>

namespace Galdrimon
{
namespace
{

using Test::MakeOutline;

// The integer attribute that Road() gives its lines. 0x480 is 1152, and its set bits lie within
// 0xFC0, the field that holds the road type.
constexpr uint32_t KResidential = 0x480;

// Lists the corners counter-clockwise from the lower left one: Square(200, 110, 10) gives "200,110
// 210,110 210,120 200,120". The first corner is not repeated at the end, because Add() asks
// MakeOutline to close the outline of a polygon.
std::string Square(int x, int y, int size)
{
    const std::string x0 = std::to_string(x), y0 = std::to_string(y), x1 = std::to_string(x + size),
                      y1 = std::to_string(y + size);
    return x0 + "," + y0 + " " + x1 + "," + y0 + " " + x1 + "," + y1 + " " + x0 + "," + y1;
}

class AddressSearchTest : public testing::Test
{
protected:
    // The projection is set before a test inserts its first object. The precision of zero goes
    // with the whole-metre map units in which the tests write their coordinates.
    AddressSearchTest()
    {
        m_db->SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    }
    // Inserts one object and returns the id that the database gave it, which tests compare with
    // the search results. The value is read only when a key is given, so the two go together.
    uint64_t Add(int32_t type, const char* layer, const std::string& points, const char* label,
                 const char* key = nullptr, const char* value = nullptr, uint32_t attribute = 0)
    {
        CString text(label);
        if (key)
            text.SetAttribute(key, value);
        uint64_t id = 0;
        m_db->InsertObject(type, CString(layer), MakeOutline(points, type == KMapObjectPolygon), text, attribute, id,
                           false);
        return id;
    }
    uint64_t Road(const std::string& points, const char* name)
    {
        return Add(KMapObjectLine, "road/minor", points, name, nullptr, nullptr, KResidential);
    }
    // Runs a search to its end; the ids of its results, or nothing when it was not created.
    std::vector<uint64_t> Run(const CAddressParts& address, uint64_t maximum = 100, bool* created = nullptr)
    {
        // A new map over the shared database for each run: the search sees what the test has
        // inserted so far, and nothing of an earlier search is carried over.
        CMap map({m_db});
        std::unique_ptr<CAddressSearch> search = CAddressSearch::Create(map, maximum, nullptr, address);
        if (created)
            *created = search != nullptr;
        std::vector<uint64_t> ids;
        // An empty list has two meanings, no search or a search without results. A test that must
        // tell them apart passes created, which is set before this return.
        if (!search)
            return ids;
        // Each call does one part of the work and returns true while more remains, so the results
        // are taken only after the first false.
        while (CAddressSearch::Step(map, search.get()))
        {
        }
        // A finished search must stay finished when it is stepped again.
        EXPECT_FALSE(CAddressSearch::Step(map, search.get()));
        // The ids keep the order in which the search returns its objects, so comparing whole
        // vectors also checks the order.
        for (const auto& object : search->TakeResults())
            ids.push_back(object->Id());
        DeleteAddressSearch(search);
        return ids;
    }

    // Initialised here, so it exists before the constructor body sets its projection.
    std::shared_ptr<CMemoryMapDataBase> m_db = std::make_shared<CMemoryMapDataBase>();
};

TEST(ObjectQuery, ApplyWildcardSuffix)
{
    const struct
    {
        const char16_t* text;
        const char* after;
        uint16_t method;
    } cases[] = {{u"Boulevard*", "Boulevard", 21}, {u"Bulevard~", "Bulevard", 62}, {u"Boulevard", "Boulevard", 20},
                 {u"*", "", 21},                   {u"", "", 20}};
    // Only the last character is taken off, and it selects the method: 21 for '*', 62 for '~', 20
    // for neither. A lone "*" leaves an empty text but keeps method 21, which separates it from a
    // text that was empty from the start.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.after);
        TObjectQuery query;
        query.text = CString(c.text);
        query.ApplyWildcardSuffix();
        EXPECT_EQ(query.text.ToUtf8(), c.after);
        EXPECT_EQ(query.matchMethod.Flags(), c.method);
    }
}

TEST_F(AddressSearchTest, StreetsInsideTheLocalityByPrefixOrderedOnce)
{
    Add(KMapObjectPolygon, "place/town", Square(0, 0, 1000), "Springfield");
    Add(KMapObjectPolygon, "place/town", Square(5000, 0, 1000), "Shelbyville");
    const uint64_t b = Road("100,500 900,500", "Boulevard Two");
    const uint64_t a = Road("100,100 900,100", "Boulevard One");
    Road("100,300 900,300", "Avenue Three");
    Road("5100,100 5900,100", "Boulevard Four");
    CAddressParts address;
    address.locality = CString("Springfield");
    address.street = CString("Boulevard*");
    // Boulevard Four matches the prefix but starts at x = 5100, outside Springfield, which ends at
    // 1000; Avenue Three is inside but fails the prefix. The results come by ascending id, each
    // once, and min and max keep the test independent of how ids are assigned.
    EXPECT_EQ(Run(address), (std::vector<uint64_t>{std::min(a, b), std::max(a, b)}));
    // Without a street every object of the step's layers in the locality is a result.
    address.street.Clear();
    // The two boulevards and Avenue Three.
    EXPECT_EQ(Run(address).size(), 3u);
    // A maximum of one ends the search at the second result.
    address.street = CString("Boulevard*");
    EXPECT_EQ(Run(address, 1).size(), 1u);
}

// A part that is filled in but matches nothing makes Create return null, even beside a part that
// matches: "ZZ9" fails although Springfield is found. An empty part sets no condition, and "*"
// passes for the admin area although this map has no such boundary.
TEST_F(AddressSearchTest, PartsThatMatchNothingGiveNoSearch)
{
    Add(KMapObjectPolygon, "place/town", Square(0, 0, 1000), "Springfield");
    Road("100,100 900,100", "Boulevard One");
    const struct
    {
        const char* name;
        const char* adminArea;
        const char* locality;
        const char* postcode;
        bool created;
    } cases[] = {
        {"admin area unknown", "Nowhere", "Springfield", "", false},
        {"locality unknown", "", "Atlantis", "", false},
        {"postcode unknown", "", "Springfield", "ZZ9", false},
        {"any admin area", "*", "Springfield", "", true},
        {"locality found", "", "Springfield", "", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAddressParts address;
        address.adminArea = CString(c.adminArea);
        address.locality = CString(c.locality);
        address.postcode = CString(c.postcode);
        bool created = false;
        Run(address, 100, &created);
        EXPECT_EQ(created, c.created);
    }
}

TEST_F(AddressSearchTest, PostcodePointKeepsTheObjectsNearestToIt)
{
    Add(KMapObjectPoint, "postcode/point", "0,0", "AB1", "pco", "AB1");
    Add(KMapObjectPoint, "postcode/point", "1000,0", "AB2", "pco", "AB2");
    // Both roads have the same name, so only their position can decide. This one comes within 112
    // m of AB1; the other stays over 800 m from AB1 and is 112 m from AB2.
    const uint64_t near = Road("100,50 200,50", "Mill Road");
    Road("800,50 900,50", "Mill Road");
    CAddressParts address;
    address.postcode = CString("AB1");
    address.street = CString("Mill Road");
    EXPECT_EQ(Run(address), std::vector<uint64_t>{near});
}

TEST_F(AddressSearchTest, PartsThatDoNotOverlapFindNothing)
{
    Add(KMapObjectPolygon, "place/town", Square(0, 0, 1000), "Springfield");
    Add(KMapObjectPolygon, "postcode/area", Square(5000, 0, 1000), "AB1", "pco", "AB1");
    Road("100,100 900,100", "Mill Road");
    Road("5100,100 5900,100", "Mill Road");
    CAddressParts address;
    address.locality = CString("Springfield");
    address.postcode = CString("AB1");
    address.street = CString("Mill Road");
    // Each part matches something by itself, but the town ends at x = 1000 and the postcode area
    // starts at 5000. A road in just one of them is not enough.
    EXPECT_TRUE(Run(address).empty());
}

TEST_F(AddressSearchTest, CountryStandsForAnyWhenWildcard)
{
    // A postcode area of another country around the road: a named country that matches no
    // boundary removes the road, a wildcard country keeps it.
    Add(KMapObjectPolygon, "postcode/area", Square(0, 0, 1000), "75001", "pco", "75001");
    // The area carries only its postcode; the country code is on this point, which lies inside the
    // area and has the same postcode. "France" must therefore match through the code FR.
    Add(KMapObjectPoint, "postcode/point", "500,500", "75001", "_c", "FR");
    const uint64_t road = Road("100,100 900,100", "Mill Road");
    CAddressParts address;
    address.street = CString("Mill Road");
    address.country = CString("Germany");
    EXPECT_TRUE(Run(address).empty());
    address.country = CString("France");
    EXPECT_EQ(Run(address), std::vector<uint64_t>{road});
    address.country = CString("*");
    EXPECT_EQ(Run(address), std::vector<uint64_t>{road});
}

TEST_F(AddressSearchTest, BuildingsAlongTheStreets)
{
    Add(KMapObjectPolygon, "place/town", Square(0, 0, 1000), "Springfield");
    Road("100,100 900,100", "High Street");
    // The label is empty, so the number can be found only in the attribute. The houses start 10 m
    // above the street, so they count as along it without touching it.
    const uint64_t ten = Add(KMapObjectPolygon, "building/house", Square(200, 110, 10), "", "addr:housenumber", "10");
    const uint64_t twelve =
        Add(KMapObjectPolygon, "building/house", Square(300, 110, 10), "", "addr:housenumber", "12");
    Add(KMapObjectPolygon, "building/house", Square(400, 110, 10), ""); // neither name nor number
    CAddressParts address;
    address.locality = CString("Springfield");
    address.street = CString("High Street");
    address.building = CString("*");
    // Even the wildcard leaves out the third building, as it has nothing to show as a building
    // part.
    EXPECT_EQ(Run(address), (std::vector<uint64_t>{ten, twelve}));
    address.building = CString("12");
    EXPECT_EQ(Run(address), std::vector<uint64_t>{twelve});
}

} // namespace
} // namespace Galdrimon
