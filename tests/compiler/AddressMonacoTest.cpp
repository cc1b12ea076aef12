// The address at a point on a real compiled map: at the positions of the extract's objects
// that carry a house number and a street, the lookup gives that street and number for most
// of them, and the locality Monaco for most of the others.
#include "SkelborMonaco.h"

#include "draw/Map.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace Galdrimon
{
namespace
{

// An object of the extract with a house number and a street, at its node or at the mean of
// its way's nodes.
struct TAddressedObject
{
    std::string what;
    double longitude = 0;
    double latitude = 0;
    std::string street;
    std::string number;
};

std::string XmlAttribute(const std::string& line, const char* name)
{
    const std::string key = std::string(" ") + name + "=\"";
    const size_t start = line.find(key);
    if (start == std::string::npos)
        return std::string();
    const size_t from = start + key.size();
    std::string value = line.substr(from, line.find('"', from) - from);
    // The few entities the extract's street names use.
    for (const auto& [entity, text] : {std::pair<std::string, std::string>{"&apos;", "'"}, {"&quot;", "\""},
                                       {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (size_t at = value.find(entity); at != std::string::npos; at = value.find(entity, at + 1))
            value.replace(at, entity.size(), text);
    return value;
}

// The extract is written one element or tag per line.
std::vector<TAddressedObject> ReadAddressedObjects(const std::string& osm)
{
    std::ifstream in(osm);
    std::unordered_map<std::string, std::pair<double, double>> nodes;
    std::vector<TAddressedObject> objects;
    TAddressedObject current;
    std::vector<std::string> wayNodes;
    bool inElement = false;
    std::string line;
    const auto finish = [&] {
        if (!current.street.empty() && !current.number.empty())
        {
            if (!wayNodes.empty())
            {
                double x = 0;
                double y = 0;
                size_t n = 0;
                for (const std::string& ref : wayNodes)
                    if (auto found = nodes.find(ref); found != nodes.end())
                    {
                        x += found->second.first;
                        y += found->second.second;
                        ++n;
                    }
                if (n == 0)
                    return;
                current.longitude = x / double(n);
                current.latitude = y / double(n);
            }
            objects.push_back(current);
        }
    };
    while (std::getline(in, line))
    {
        const bool node = line.find("<node ") != std::string::npos;
        const bool way = line.find("<way ") != std::string::npos;
        if (node || way)
        {
            current = TAddressedObject();
            wayNodes.clear();
            current.what = (node ? "node " : "way ") + XmlAttribute(line, "id");
            if (node)
            {
                current.longitude = std::stod(XmlAttribute(line, "lon"));
                current.latitude = std::stod(XmlAttribute(line, "lat"));
                nodes[XmlAttribute(line, "id")] = {current.longitude, current.latitude};
            }
            inElement = line.find("/>") == std::string::npos;
            continue;
        }
        if (line.find("<relation ") != std::string::npos)
            break;
        if (!inElement)
            continue;
        if (line.find("<nd ") != std::string::npos)
            wayNodes.push_back(XmlAttribute(line, "ref"));
        else if (line.find("<tag ") != std::string::npos)
        {
            const std::string key = XmlAttribute(line, "k");
            if (key == "addr:street")
                current.street = XmlAttribute(line, "v");
            else if (key == "addr:housenumber")
                current.number = XmlAttribute(line, "v");
        }
        else if (line.find("</node>") != std::string::npos || line.find("</way>") != std::string::npos)
        {
            finish();
            inElement = false;
        }
    }
    return objects;
}

TEST(AddressMonaco, AddressAtAddressedObjects_GivesTheirStreetAndNumber)
{
    const std::string path = Galdrimon::Test::CompiledMonacoMap();
    if (path.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    const std::vector<TAddressedObject> objects = ReadAddressedObjects(Galdrimon::Test::MonacoOsmFile());
    ASSERT_GT(objects.size(), 100u);

    CType1MapDataAccessor accessor;
    std::shared_ptr<CMapDataBase> database(accessor.OpenFile(CString(path)));
    const CMap map({database});
    size_t streetAndNumber = 0;
    size_t monaco = 0;
    std::string misses;
    for (const TAddressedObject& object : objects)
    {
        const CAddressParts address =
            map.GetAddressAtPoint(object.longitude, object.latitude, KCoordTypeDegrees, std::string(), true);
        const std::string building = address.building.ToUtf8();
        const bool numbered = building == object.number || building.ends_with(", " + object.number);
        if (address.street.ToUtf8() == object.street && numbered)
            ++streetAndNumber;
        else if (misses.size() < 2000)
            misses += object.what + ": wanted " + object.street + " " + object.number + ", got " +
                      address.ToKeyValueText().ToUtf8() + "\n";
        if (address.locality.ToUtf8() == "Monaco")
            ++monaco;
    }
    const double share = double(streetAndNumber) / double(objects.size());
    const double monacoShare = double(monaco) / double(objects.size());
    std::printf("address at %zu addressed objects: street and number %zu (%.0f%%), locality Monaco %zu (%.0f%%)\n",
                objects.size(), streetAndNumber, share * 100, monaco, monacoShare * 100);
    // The misses are objects whose position lies nearer another addressed building or
    // road; the other localities are the quarters that objects name as their city
    // ("Monte-Carlo", "Fontvieille").
    EXPECT_GT(share, 0.9) << misses;
    EXPECT_GT(monacoShare, 0.75) << misses;
}


// The street routers ask for at a point (settled within a smaller square where it can be) is
// the street of the whole address search, at points on and between the roads and at sea.
TEST(AddressMonaco, StreetAtPoint_EqualsTheStreetOfTheWholeSearch)
{
    const std::string path = Galdrimon::Test::CompiledMonacoMap();
    if (path.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    CType1MapDataAccessor accessor;
    std::shared_ptr<CMapDataBase> database(accessor.OpenFile(CString(path)));
    const CMap map({database});
    std::mt19937 random(3);
    std::uniform_real_distribution<double> longitude(7.405, 7.440), latitude(43.724, 43.752);
    size_t named = 0;
    for (int i = 0; i < 400; i++)
    {
        const TPointFP q = database->DegreesToMapPoint(longitude(random), latitude(random));
        const TPoint point(RoundToInt32(q.x), RoundToInt32(q.y));
        const CString whole = map.GetAddressAtPoint(TPointFP(point.x, point.y), std::string(), false).street;
        const bool expected = !whole.IsEmpty() && whole[0] != u'[';
        CString street;
        const bool found = map.GetAddressAtPoint(point, street);
        SCOPED_TRACE(i);
        ASSERT_EQ(found, expected);
        if (found)
        {
            EXPECT_EQ(street.ToUtf8(), whole.ToUtf8());
            named++;
        }
    }
    EXPECT_GT(named, 100u);
}

} // namespace
} // namespace Galdrimon
