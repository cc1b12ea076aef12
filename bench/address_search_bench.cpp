// bench-library: compiler
// Address search over the medium extract (Monaco): compiles it with the built-in rules and
// runs FindAddress with the street and house number of every address in the extract,
// printing the median and 95th-percentile time per query, the slowest query and how many
// queries put an object first.
#include "MonacoMap.h"
#include "OsmAddressList.h"

#include "draw/FindAddress.h"
#include "draw/Map.h"
#include "geometry/Projection.h"
#include "mapdata/MapObject.h"
#include "mapdata/Type1MapDataBase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Galdrimon;

int main()
{
    const std::string osm = MonacoOsmPathOrSkip();
    if (osm.empty())
        return 0;
    const std::string mapPath = BenchTemporaryPath("address_search_bench", ".qvf1");
    CompileMonacoMap(osm, mapPath, KDefaultWebMercatorParameters);
    const Test::TOsmAddressList list = Test::ReadOsmAddressList(osm);
    {
        CType1MapDataAccessor accessor;
        std::shared_ptr<CMapDataBase> database = accessor.OpenFile(CString(mapPath.c_str()));
        const CMap map({database});
        std::vector<double> micros;
        size_t answered = 0;
        // Two rounds: the first warms the map's block cache, the second is timed.
        for (int round = 0; round < 2; round++)
        {
            micros.clear();
            answered = 0;
            for (const Test::TOsmFeature& osmAddress : list.addresses)
            {
                CAddressParts address;
                address.street.SetUtf8(osmAddress.Tag("addr:street"));
                address.building.SetUtf8(osmAddress.Tag("addr:housenumber"));
                const auto start = std::chrono::steady_clock::now();
                const TMapObjectVector found = FindAddress(map, address, 10, false);
                micros.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
                answered += found.empty() ? 0 : 1;
            }
        }
        std::vector<double> sorted = micros;
        std::sort(sorted.begin(), sorted.end());
        const auto percentile = [&](double p) {
            return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5))];
        };
        std::printf("FindAddress over %zu Monaco addresses (street and house number): median %.0f us, 95th percentile "
                    "%.0f us, slowest %.0f us per query; %zu with a result\n",
                    sorted.size(), percentile(0.5), percentile(0.95), sorted.empty() ? 0.0 : sorted.back(), answered);
    }
    std::filesystem::remove(mapPath);
    return 0;
}
