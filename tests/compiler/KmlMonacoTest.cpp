// The compiled Monaco map written as KML: one placemark per point, per line contour and per
// polygon, as many features for GDAL's ogrinfo; read back into a memory database (the
// contours of a line joined again into one object) and written again, every placemark in the
// same order with the same coordinates, and objects close to others of their kind kept.
#include "SkelborMonaco.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "mapdata/KmlReader.h"
#include "mapdata/KmlWriter.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace Galdrimon
{
namespace
{

std::string Written(CMapDataBase& db)
{
    CMemoryOutputStream out;
    WriteKml(db, out);
    return std::string(out.Data().begin(), out.Data().end());
}

// The text between the first open and the close after it, from `from` on; "" when absent.
std::string Between(const std::string& text, size_t from, const std::string& open, const std::string& close,
                    size_t* end = nullptr)
{
    const size_t start = text.find(open, from);
    if (start == std::string::npos)
        return std::string();
    const size_t stop = text.find(close, start + open.size());
    if (end)
        *end = stop;
    return text.substr(start + open.size(), stop - start - open.size());
}

// A polygon ring's coordinates as the same text whichever way it turns and wherever it
// starts: the map stores some outer rings turning the other way, which reading turns round.
std::string Ring(const std::string& coordinates)
{
    std::vector<std::string> points;
    std::istringstream stream(coordinates);
    for (std::string point; stream >> point;)
        points.push_back(point);
    if (points.size() > 1 && points.front() == points.back())
        points.pop_back();
    std::string best;
    for (int turn = 0; turn < 2 && !points.empty(); turn++)
    {
        std::rotate(points.begin(), std::min_element(points.begin(), points.end()), points.end());
        std::string text;
        for (const std::string& point : points)
            text += point + " ";
        if (best.empty() || text < best)
            best = text;
        std::reverse(points.begin(), points.end());
    }
    return best;
}

// What identifies a written placemark: layer, name, geometry element and coordinates.
std::vector<std::string> Placemarks(const std::string& text)
{
    std::vector<std::string> placemarks;
    size_t at = text.find("<Placemark>");
    while (at != std::string::npos)
    {
        const size_t end = text.find("</Placemark>", at);
        const std::string placemark = text.substr(at, end - at);
        std::string key = Between(placemark, 0, "<styleUrl>", "</") + "|" +
                          (placemark.find("<name>") != std::string::npos ? Between(placemark, 0, "<name>", "</") : "");
        for (const char* geometry : {"<Point ", "<LineString ", "<Polygon "})
            if (placemark.find(geometry) != std::string::npos)
                key += std::string("|") + geometry;
        const bool polygon = placemark.find("<Polygon ") != std::string::npos;
        size_t next = 0;
        while (next != std::string::npos && placemark.find("<coordinates>", next) != std::string::npos)
        {
            const std::string coordinates = Between(placemark, next, "<coordinates>", "</coordinates>", &next);
            key += "|" + (polygon ? Ring(coordinates) : coordinates);
        }
        placemarks.push_back(key);
        at = text.find("<Placemark>", end);
    }
    return placemarks;
}

// The sum of the feature counts that ogrinfo reports for the file; -1 when it cannot run.
int64_t OgrFeatureCount(const std::string& file)
{
    FILE* pipe = popen(("ogrinfo -ro -al -so '" + file + "' 2>/dev/null").c_str(), "r");
    if (!pipe)
        return -1;
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    if (pclose(pipe) != 0)
        return -1;
    int64_t count = 0;
    static const std::regex feature("Feature Count: ([0-9]+)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), feature); it != std::sregex_iterator(); ++it)
        count += std::stoll((*it)[1].str());
    return count;
}

TEST(KmlMonaco, WrittenReadAndWrittenAgain)
{
    const std::string path = Galdrimon::Test::CompiledMonacoMap();
    if (path.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    CType1MapDataAccessor accessor;
    std::unique_ptr<CMapDataBase> map(accessor.OpenFile(CString(path)));
    ASSERT_TRUE(map && map->Projection());

    // The placemarks to expect, counted from the objects.
    size_t expected = 0;
    map->ForEachLayer([&](const TLayerName& layer) {
        TLayerQuery query;
        query.layer = layer.get();
        std::unique_ptr<CMapDataContext> context = map->NewContext();
        if (context->Start(query))
            while (std::unique_ptr<CMapObject> object = context->NextObject())
            {
                if (object->Type() == KMapObjectPoint || object->Type() == KMapObjectPolygon)
                    expected += object->ContourCount() > 0 && object->ContourAt(0).PointCount() > 0;
                else if (object->Type() == KMapObjectLine)
                    for (size_t k = 0; k < object->ContourCount(); ++k)
                        expected += object->ContourAt(k).PointCount() > 0;
            }
        return true;
    });
    const std::string text = Written(*map);
    const std::vector<std::string> first = Placemarks(text);
    EXPECT_EQ(first.size(), expected);
    EXPECT_GT(expected, 5000u);

    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / ("monaco_" + std::to_string(getpid()) + ".kml");
    std::ofstream(file, std::ios::binary) << text;
    const int64_t features = OgrFeatureCount(file.string());
    std::filesystem::remove(file);
    if (features < 0)
        std::cout << "ogrinfo (Debian package gdal-bin) did not run: feature count not compared\n";
    else
        EXPECT_EQ(features, int64_t(expected));

    // Read into a memory database of the map's projection and written again.
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = map->Projection()->ProjectionString();
    param.xAxisRight = map->XAxisRight();
    param.yAxisUp = map->YAxisUp();
    CMemoryMapDataBase memory(param);
    TMemoryInputStream in(text.data(), int64_t(text.size()));
    ASSERT_EQ(CatchResult([&] { ReadKml(memory, in); }), 0u);
    const std::vector<std::string> second = Placemarks(Written(memory));
    // The second document holds every placemark of the first, in order.
    EXPECT_EQ(second.size(), first.size());
    size_t j = 0;
    for (size_t i = 0; i < first.size() && j < second.size(); ++i)
        j += first[i] == second[j];
    EXPECT_EQ(j, second.size()) << "placemark " << j << " of the second document is not in the first in order: "
                                << (j < second.size() ? second[j].substr(0, 300) : "");
    std::cout << "placemarks " << first.size() << ", written again " << second.size() << ", document "
              << text.size() << " bytes\n";
}

} // namespace
} // namespace Galdrimon
