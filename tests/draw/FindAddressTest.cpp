// Address search over a small synthetic map in map units of one metre.
#include "ContourText.h"

#include "draw/FindAddress.h"
#include "draw/Map.h"
#include "geometry/Projection.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapObject.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <set>

namespace Galdrimon
{
namespace
{

using Test::MakeOutline;

constexpr uint32_t KResidential = 0x480;

// GoogleTest builds this fixture anew for each test, so every test starts with an empty database.
// Add fills it and returns ids, Find runs a search over what has been added so far, and the tests
// often compare results by id.
class FindAddressTest : public testing::Test
{
protected:
    FindAddressTest()
    {
        m_db->SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    }
    // Inserts an object; attributes are "key=value" items after the label, separated by '|'.
    uint64_t Add(int32_t type, const char* layer, const std::string& points, const std::string& attributes,
                 uint32_t integerAttribute = 0)
    {
        CString text;
        size_t start = 0;
        // Each turn takes one item up to the next '|' or the end. "|addr:housenumber=10" has 20
        // characters: the first item is empty and sets an empty label, start becomes 1, the second
        // item runs to 20, and start 21 ends the loop. The test is <= so that an empty string
        // still gives one item.
        for (bool first = true; start <= attributes.size(); first = false)
        {
            const size_t end = std::min(attributes.find('|', start), attributes.size());
            const std::string item = attributes.substr(start, end - start);
            // Only the first item can be the label, even when it holds an '='. A later item is
            // split at its first '=', so a value may contain more of them; one without '=' is
            // dropped.
            if (first)
                text.SetUtf8(item);
            else if (const size_t equals = item.find('='); equals != std::string::npos)
                text.SetAttribute(item.substr(0, equals).c_str(), item.substr(equals + 1).c_str());
            start = end + 1;
        }
        uint64_t id = 0;
        m_db->InsertObject(type, CString(layer), MakeOutline(points, type == KMapObjectPolygon), text,
                           integerAttribute, id, false);
        return id;
    }
    TMapObjectVector Find(const CAddressParts& address, int64_t maxCount = 10, bool approximate = false)
    {
        CMap map({m_db});
        return FindAddress(map, address, maxCount, approximate);
    }

    std::shared_ptr<CMemoryMapDataBase> m_db = std::make_shared<CMemoryMapDataBase>();
};

CAddressParts Address(const char* building, const char* street, const char* postcode = "")
{
    CAddressParts address;
    address.building = CString(building);
    address.street = CString(street);
    address.postcode = CString(postcode);
    return address;
}

// Number 12 does not exist, so the search has to make a point for it from the even neighbours 10
// and 14, on their side of the street.
TEST_F(FindAddressTest, HouseNumberInterpolatedBetweenNeighbours)
{
    const uint64_t street = Add(KMapObjectLine, "road/minor", "0,0 1000,0", "High Street", KResidential);
    // Buildings 10 and 14 left of the street (y up), 8 metres off; 11 on the right.
    Add(KMapObjectPolygon, "building/house", "96,4 104,4 104,12 96,12", "|addr:housenumber=10");
    Add(KMapObjectPolygon, "building/house", "296,4 304,4 304,12 296,12", "|addr:housenumber=14");
    Add(KMapObjectPolygon, "building/house", "196,-4 204,-4 204,-12 196,-12", "|addr:housenumber=11");
    // Too far from the street without an addr:street.
    Add(KMapObjectPolygon, "building/house", "596,16 604,16 604,24 596,24", "|addr:housenumber=20");

    const TMapObjectVector found = Find(Address("12", "High St"));
    ASSERT_GE(found.size(), 2u);
    const CMapObject& made = *found[0];
    EXPECT_EQ(made.Type(), KMapObjectPoint);
    // The brackets set a made number apart from a mapped one; the next two tests look for them to
    // show that none was made.
    EXPECT_EQ(made.StringAttributes().Attribute("addr:housenumber").ToUtf8(), "[12]");
    EXPECT_TRUE(made.Label().IsEmpty());
    ASSERT_EQ(made.ContourCount(), 1u);
    // Houses 10 and 14 have their centres at x 100 and 300, so 12 lies at 100 + 200 * (12 - 10) /
    // (14 - 10) = 200. The positive y is the side of the even numbers; 11 at y -8 must not pull
    // the point across.
    EXPECT_EQ(made.ContourAt(0).PointAt(0), TOutlinePoint(200, 5));
    // The street, found as written and as "high street", matched exactly.
    EXPECT_EQ(found[1]->Id(), street);
    EXPECT_EQ(found[1]->ExtraValue() & (KAddressPartial | KAddressApproximate), 0u);
    EXPECT_EQ(made.ExtraValue() & (KAddressPartial | KAddressApproximate), 0u);
}

TEST_F(FindAddressTest, ExistingHouseNumberIsFoundNotMade)
{
    Add(KMapObjectLine, "road/minor", "0,0 1000,0", "High Street", KResidential);
    // This house has its centre at x 200, where the test above expects the made point, but here
    // the mapped object has to win.
    const uint64_t house =
        Add(KMapObjectPolygon, "building/house", "196,4 204,4 204,12 196,12", "|addr:housenumber=12");
    Add(KMapObjectPolygon, "building/house", "96,4 104,4 104,12 96,12", "|addr:housenumber=10");
    const TMapObjectVector found = Find(Address("12", "High Street"));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0]->Id(), house);
    for (const auto& object : found)
        EXPECT_NE(object->StringAttributes().Attribute("addr:housenumber").ToUtf8(), "[12]");
}

// The second building stands where 14 stood in the interpolation test, and only its addr:street
// differs. If that were ignored, 10 and 14 would enclose 12 and a point would be made.
TEST_F(FindAddressTest, InterpolationSkipsOtherStreetsAndNeedsAPair)
{
    Add(KMapObjectLine, "road/minor", "0,0 1000,0", "High Street", KResidential);
    Add(KMapObjectPolygon, "building/house", "96,4 104,4 104,12 96,12", "|addr:housenumber=10");
    // Names another street: not used, so no pair encloses 12.
    Add(KMapObjectPolygon, "building/house", "296,4 304,4 304,12 296,12",
        "|addr:housenumber=14|addr:street=Low Street");
    for (const auto& object : Find(Address("12", "High Street")))
        EXPECT_NE(object->StringAttributes().Attribute("addr:housenumber").ToUtf8(), "[12]");
}

TEST_F(FindAddressTest, LocalitiesCutToTheBest100)
{
    for (int i = 0; i < 150; i++)
        Add(KMapObjectPoint, "place/town", std::to_string(i * 10000) + ",0", "Springfield",
            PackOsmType('t', 'o', 'w'));
    CAddressParts address;
    address.locality = CString("Springfield");
    // 1000 is more than the 150 towns, so the cut to 100 comes from the locality search and not
    // from maxCount.
    const TMapObjectVector found = Find(address, 1000);
    EXPECT_EQ(found.size(), 100u);
}

TEST_F(FindAddressTest, PostcodeAreasOfEveryPostcodePointCount)
{
    // One postcode with two areas, each with its point; a street in each and one outside.
    for (const int x : {0, 10000})
    {
        const std::string x0 = std::to_string(x), x1 = std::to_string(x + 2000);
        Add(KMapObjectPolygon, "postcode/area", x0 + ",0 " + x1 + ",0 " + x1 + ",2000 " + x0 + ",2000", "AB1|pco=AB1");
        Add(KMapObjectPoint, "postcode/point", std::to_string(x + 1000) + ",1000", "AB1|pco=AB1|_c=GB");
    }
    const uint64_t first = Add(KMapObjectLine, "road/minor", "100,100 900,100", "Mill Road", KResidential);
    const uint64_t second = Add(KMapObjectLine, "road/minor", "10100,100 10900,100", "Mill Road", KResidential);
    Add(KMapObjectLine, "road/minor", "5100,100 5900,100", "Mill Road", KResidential); // outside both

    const struct
    {
        const char* name;
        const char* country;
        bool approximate;
        std::set<uint64_t> expected;
    } cases[] = {
        {"postcode", "", false, {first, second}},
        {"postcode and country", "United Kingdom", false, {first, second}},
        {"approximate keeps inside only when found", "", true, {first, second}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAddressParts address = Address("", "Mill Road", "AB1");
        // United Kingdom has to be matched with the _c=GB of the postcode points; with an empty
        // country the postcode alone selects them.
        address.country = CString(c.country);
        std::set<uint64_t> ids;
        for (const auto& object : Find(address, 10, c.approximate))
            ids.insert(object->Id());
        // The street at x 5100 lies between the two areas and must be missing in all three cases,
        // also when approximate results are allowed, because streets inside were found.
        EXPECT_EQ(ids, c.expected);
    }
    // With a country whose postcode points do not match there are no areas: nothing is
    // placed outside.
    CAddressParts address = Address("", "Mill Road", "");
    address.country = CString("France");
    EXPECT_EQ(Find(address).size(), 3u);
}

TEST_F(FindAddressTest, PostcodeAloneAndEmptyAddress)
{
    const uint64_t point = Add(KMapObjectPoint, "postcode/point", "1000,1000", "AB1 2CD|pco=AB1 2CD");
    Add(KMapObjectPoint, "postcode/point", "5000,1000", "XY9|pco=XY9");
    CAddressParts address;
    address.postcode = CString("AB1 2CD");
    const TMapObjectVector found = Find(address);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->Id(), point);
    EXPECT_TRUE(Find(CAddressParts()).empty());
}

TEST_F(FindAddressTest, CountryBoundaryInTheMajorBoundaryLayer)
{
    // Maps built with the built-in rules keep countries in "boundary/major".
    const uint64_t country = Add(KMapObjectPolygon, "boundary/major", "0,0 5000,0 5000,5000 0,5000", "Monaco",
                                 0xBA80000 | 2);
    // This polygon and the line below bear the same name but must not be found: this one is in the
    // minor layer with another integer attribute, the other is no area.
    Add(KMapObjectPolygon, "boundary/minor", "0,0 1000,0 1000,1000 0,1000", "Monaco", 0xBA80000 | 8);
    Add(KMapObjectLine, "boundary/major", "0,0 5000,0", "Monaco", 0xBA80000 | 2);
    CAddressParts address;
    address.country = CString("Monaco");
    const TMapObjectVector found = Find(address);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->Id(), country);
}

TEST(AddressRank, CompareOrdersByPlaceScorePostcodeAndCategory)
{
    auto object = [](uint32_t rank) {
        auto o = std::make_unique<CBasicMapObject>(MakeLayerName("x"), KMapObjectPoint, nullptr);
        o->SetExtraValue(rank);
        return o;
    };
    // In each pair a has to come before b. Lower scores come first, 0xFFFFF marks an unscored
    // object, and the category sits above the 20 score bits. In the penalty pair b counts 10000 +
    // 10 = 10010 against 9000, so a wins although its plain score is higher.
    const struct
    {
        uint32_t a;
        uint32_t b;
    } before[] = {
        {0xFFFFF, KAddressPlaceLast},                 // inside first, even unscored
        {5, 0xFFFFF},                                 // scored first
        {900, KAddressPostcodeMismatch | 10},         // matching postcode first
        {9000, KAddressScorePenalty | 10},            // the penalty counts 10000
        {0x100000 | 7, 0x200000 | 7},                 // smaller category byte
    };
    for (const auto& c : before)
    {
        SCOPED_TRACE(c.a);
        EXPECT_TRUE(CompareAddressRank(*object(c.a), *object(c.b)));
        // The swapped call must be false, as sorting needs a strict order.
        EXPECT_FALSE(CompareAddressRank(*object(c.b), *object(c.a)));
    }
}

} // namespace
} // namespace Galdrimon
