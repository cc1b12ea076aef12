// fuzz-library: routing
// Reads arbitrary bytes as the TECH route table (section 15) of a small compiled map and
// routes over it as an application does: the TECH router reads the table's header, profiles
// and road layer, attaches route points to its roads, searches, unpacks the path and builds
// the route, and makes a time and distance matrix from the hub labels. A bad table must end
// in a thrown code: never a crash, a hang, another kind of exception or memory out of
// proportion to the input.
//
// Input: the section's bytes, placed where the map's own section 15 starts. The map is
// tests/data/route/grid-tech.qvf1: skelbor's map of tests/data/route/tiles.osm (a grid of
// twelve junctions with a one-way street and a turn restriction) with -route=tech
// -hublabels=yes -textindex=no, whose section 15 is its last. The seeds are that section, the
// same grid's with the car and walking profiles and without hub labels, and corrupt sections
// that made the router loop without end while growing its path, or throw
// std::out_of_range, before their fixes.
#include "DataBaseRoutingMap.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/Route.h"
#include "routing/TECHRouter.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

using namespace Galdrimon;

namespace
{

// The map's bytes up to its section 15.
const std::vector<uint8_t>& MapBeforeTable()
{
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(std::string(GALDRIMON_TEST_DATA) + "/route/grid-tech.qvf1", std::ios::binary);
        std::vector<uint8_t> map{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        TMemoryInputStream stream(map.data(), int64_t(map.size()));
        CType1MapDataBase database(stream, 6);
        map.resize(size_t(database.SectionLookup(KSectionRouteTurnExpandedContractionHierarchy).position));
        return map;
    }();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t>& base = MapBeforeTable();
    if (base.empty())
        return 0;
    std::vector<uint8_t> map = base;
    map.insert(map.end(), data, data + size);
    try
    {
        TMemoryInputStream stream(map.data(), int64_t(map.size()));
        CType1MapDataBase database(stream, 6);
        Galdrimon::Test::TDataBaseRoutingMap routingMap({&database});
        Router::CTECHRouter router(routingMap, {&database}, KSectionRouteTurnExpandedContractionHierarchy);
        // Points (degrees) between and on the grid's streets: across the grid both ways, and
        // two on one street.
        const double places[][2] = {{7.9975, 43.7005}, {8.0025, 43.7035}, {7.9981, 43.7000}, {7.9986, 43.7001}};
        std::vector<TPoint> points;
        for (const auto& place : places)
            points.push_back(database.DegreesToMapPointInt(place[0], place[1]));
        for (int32_t p = 0; p < router.StoredProfileCount() && p < 2; p++)
        {
            router.SelectStoredProfile(p);
            for (const auto& [from, to] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{2, 3}})
            {
                TRoutePoint start, end;
                start.point = points[size_t(from)];
                end.point = points[size_t(to)];
                try
                {
                    router.FindPath(start, end, 0, nullptr, nullptr);
                    router.CreateRoute();
                }
                catch (const TResult&)
                {
                }
            }
            std::vector<uint32_t> matrix;
            router.TimeDistanceMatrix(matrix, points, points, TLocationMatchParam());
        }
    }
    catch (const TResult&)
    {
    }
    return 0;
}
