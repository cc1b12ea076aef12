// Address search over a real map: the Monaco extract compiled by the program with the
// built-in rules, checked against the addresses and street names of the extract itself.
#include "OsmAddressList.h"
#include "SkelborMonaco.h"

#include "base/StringMatch.h"
#include "draw/AddressSearch.h"
#include "draw/FindAddress.h"
#include "draw/Map.h"
#include "mapdata/MapObject.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace Galdrimon
{
namespace
{

class MonacoAddressSearch : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string map = Galdrimon::Test::CompiledMonacoMap();
        if (map.empty())
            return;
        const std::string osm = Galdrimon::Test::MonacoOsmFile();
        CType1MapDataAccessor accessor;
        std::shared_ptr<CMapDataBase> database = accessor.OpenFile(CString(map.c_str()));
        s_database = database.get();
        s_map = new CMap({database});
        s_osm = new Galdrimon::Test::TOsmAddressList(Galdrimon::Test::ReadOsmAddressList(osm));
    }
    static void TearDownTestSuite()
    {
        delete s_map;
        delete s_osm;
        s_map = nullptr;
        s_osm = nullptr;
    }
    void SetUp() override
    {
        if (!s_map)
            GTEST_SKIP() << "the Monaco extract was not found or did not compile";
    }

    // The distance in metres from the object to the rectangle of the OSM feature.
    static double MetresTo(const CMapObject& object, const Galdrimon::Test::TOsmFeature& feature)
    {
        const TPoint low = s_database->DegreesToMapPointInt(feature.minLon, feature.minLat);
        const TPoint high = s_database->DegreesToMapPointInt(feature.maxLon, feature.maxLat);
        const TRect box(std::min(low.x, high.x), std::min(low.y, high.y), std::max(low.x, high.x),
                        std::max(low.y, high.y));
        const TRect bounds = object.Bounds();
        // The nearest points of the two rectangles.
        const auto nearest = [](int32_t aMin, int32_t aMax, int32_t bMin, int32_t bMax, int32_t& a, int32_t& b) {
            if (aMax < bMin)
                a = aMax, b = bMin;
            else if (bMax < aMin)
                a = aMin, b = bMax;
            else
                a = b = std::max(aMin, bMin);
        };
        TPoint a, b;
        nearest(bounds.minX, bounds.maxX, box.minX, box.maxX, a.x, b.x);
        nearest(bounds.minY, bounds.maxY, box.minY, box.maxY, a.y, b.y);
        return s_database->DistanceInMetres(a, b);
    }

    static inline CMapDataBase* s_database = nullptr;
    static inline CMap* s_map = nullptr;
    static inline Galdrimon::Test::TOsmAddressList* s_osm = nullptr;
};

TEST_F(MonacoAddressSearch, StreetAndHouseNumberFindTheAddressedObject)
{
    size_t nodes = 0, ways = 0, relations = 0;
    for (const auto& address : s_osm->addresses)
        (address.kind == 'n' ? nodes : address.kind == 'w' ? ways : relations)++;
    EXPECT_EQ(s_osm->addresses.size(), 243u);
    EXPECT_EQ(nodes, 164u);
    EXPECT_EQ(ways, 76u);
    EXPECT_EQ(relations, 3u);
    size_t near = 0;
    std::string misses;
    for (const auto& osm : s_osm->addresses)
    {
        CAddressParts address;
        address.street.SetUtf8(osm.Tag("addr:street"));
        address.building.SetUtf8(osm.Tag("addr:housenumber"));
        const TMapObjectVector found = FindAddress(*s_map, address, 10, false);
        if (!found.empty() && MetresTo(*found[0], osm) <= 100)
            near++;
        else if (misses.size() < 2000)
            misses += " " + std::string(1, osm.kind) + std::to_string(osm.id) + " '" + osm.Tag("addr:housenumber") + " " +
                      osm.Tag("addr:street") + "'";
    }
    std::printf("addresses: %zu of %zu first within 100 m\n", near, s_osm->addresses.size());
    EXPECT_GE(near * 100, s_osm->addresses.size() * 80) << near << " of " << s_osm->addresses.size() << "; missed:" << misses;
}

TEST_F(MonacoAddressSearch, StreetAloneFindsARoadOfThatName)
{
    std::set<std::string> names;
    for (const auto& way : s_osm->namedHighways)
        names.insert(way.Tag("name"));
    ASSERT_FALSE(names.empty());
    size_t first = 0;
    std::string misses;
    for (const std::string& name : names)
    {
        CAddressParts address;
        address.street.SetUtf8(name);
        const TMapObjectVector found = FindAddress(*s_map, address, 10, false);
        const CString wanted(name.c_str());
        if (!found.empty() && found[0]->Type() == KMapObjectLine && found[0]->Label() == wanted)
            first++;
        else
            misses += " '" + name + "'";
    }
    std::printf("street names: %zu of %zu with a road of the name first\n", first, names.size());
    EXPECT_GE(first * 100, names.size() * 95) << first << " of " << names.size() << "; missed:" << misses;
}

// The extract holds the country's boundary relation with only 8 of its 14 outer ways, so the
// map has no country polygon of level 2: the country search must then give nothing rather
// than another boundary. A postcode alone is found in the addr:postcode of the addresses.
TEST_F(MonacoAddressSearch, CountryAndPostcode)
{
    CAddressParts country;
    country.country = CString("Monaco");
    for (const auto& object : FindAddress(*s_map, country, 10, false))
    {
        SCOPED_TRACE(object->VerboseDescription());
        EXPECT_EQ(object->Type(), KMapObjectPolygon);
        EXPECT_TRUE(LayerNameMatch(object->Layer(), "boundary/"));
        EXPECT_EQ(object->IntegerAttribute() & 0xFFFF, 2u);
    }

    CAddressParts postcode;
    postcode.postcode = CString("98000");
    const TMapObjectVector found = FindAddress(*s_map, postcode, 10, false);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0]->StringAttributes().Attribute("addr:postcode").ToUtf8(), "98000");
}

// Runs a step-wise search to its end and checks that every result is a road named with the
// prefix, in identifier order, each once; gives the number of results.
size_t CheckBoulevards(const CMap& map, const char* locality)
{
    CAddressParts address;
    address.locality = CString(locality);
    address.street = CString("Boulevard*");
    std::unique_ptr<CAddressSearch> search = CAddressSearch::Create(map, 1000, nullptr, address);
    if (!search)
        return 0;
    while (CAddressSearch::Step(map, search.get()))
    {
    }
    const TMapObjectVector results = search->TakeResults();
    const CString prefix("Boulevard");
    const TStringMatchMethod method(TStringMatchMethod::KFoldCase, TStringMatchMethod::KFoldAccents,
                                    TStringMatchMethod::KPrefix);
    for (size_t i = 0; i < results.size(); i++)
    {
        const CMapObject& object = *results[i];
        SCOPED_TRACE(object.VerboseDescription());
        EXPECT_TRUE(object.IsRoad());
        bool named = false;
        size_t position = 0;
        TText key, value;
        while (!named && object.NextStringAttribute(position, key, value))
            named = (key.IsEmpty() || key.View().starts_with(u"name:") || key == CString("alt_name") ||
                     key == CString("int_name") || key == CString("ref")) &&
                    Compare(value, prefix, method) == 0;
        EXPECT_TRUE(named);
        if (i > 0)
        {
            EXPECT_LT(results[i - 1]->Id(), object.Id());
        }
    }
    return results.size();
}

// The locality Monaco is the commune's boundary, which the extract also holds incompletely:
// its polygon is a small piece with no boulevard in it. Monte-Carlo has several.
TEST_F(MonacoAddressSearch, StepwiseSearchFindsBoulevards)
{
    CheckBoulevards(*s_map, "Monaco");
    EXPECT_GE(CheckBoulevards(*s_map, "Monte-Carlo"), 2u);
}

} // namespace
} // namespace Galdrimon
