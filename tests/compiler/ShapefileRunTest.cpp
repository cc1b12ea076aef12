// Shapefiles compiled by the skelbor program: a file in a projected system keeps every
// vertex at the edges of its extent, and a world file reaching the poles compiles in the
// default Web Mercator.
#include "SkelborRun.h"

#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

using namespace SkelborRun;

const std::string KShp = std::string(GALDRIMON_SHARED_DATA) + "/shp/";

// The contours of every object of a layer, as their points.
std::vector<std::vector<TPoint>> LayerContours(const std::string& path, const char* layer)
{
    CFileInputStream stream(path, 65536, 8);
    CType1MapDataBase database(stream, 6);
    std::vector<std::vector<TPoint>> contours;
    database.FindInLayer(CString(layer), TRect::Unbounded(), [&](std::unique_ptr<CMapObject> object) {
        for (size_t c = 0; c < object->ContourCount(); c++)
        {
            const TContour contour = object->ContourAt(c);
            std::vector<TPoint>& points = contours.emplace_back();
            for (size_t i = 0; i < contour.PointCount(); i++)
                points.push_back(contour.XY(i));
        }
        return true;
    });
    return contours;
}

size_t PointCount(const std::vector<std::vector<TPoint>>& contours)
{
    size_t count = 0;
    for (const auto& contour : contours)
        count += contour.size();
    return count;
}

// The New York boroughs (state-plane feet, a conic system): the map's extent comes from the
// file, and clipping to it must cut nothing. The same file compiled without clipping gives
// the vertices to expect (the map keeps fewer than the file's 75,957 distinct vertices, as
// `ogrinfo -dialect sqlite -sql "select sum(ST_NPoints(geometry)) - sum(ST_NRings(geometry))
// from nybb"` counts them, because neighbours closer than a map unit become one). Converted
// by the two corners of the file's box, the extent cut 6 vertices, by up to 40 m.
TEST(ShapefileRun, ProjectedFileKeepsEveryVertexAtItsEdges)
{
    const std::string shp = KShp + "nybb/nybb.shp";
    if (!std::filesystem::exists(shp))
        GTEST_SKIP() << "sample data not found: " << shp;
    const std::string folder = MakeFolder();
    struct TCase
    {
        const char* name;
        std::string projection;
    };
    const TCase cases[] = {{"Web Mercator", ""}, {"the file's own system", "-project=2263"}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TRun clipped = RunSkelbor(folder, "-route=no " + c.projection + " '" + shp + "' clipped.qvf1");
        ASSERT_EQ(clipped.status, 0) << clipped.log;
        TRun whole = RunSkelbor(folder, "-route=no -clip=no " + c.projection + " '" + shp + "' whole.qvf1");
        ASSERT_EQ(whole.status, 0) << whole.log;
        const auto expected = LayerContours(folder + "/whole.qvf1", "nybb");
        const auto contours = LayerContours(folder + "/clipped.qvf1", "nybb");
        EXPECT_EQ(contours.size(), 106u);
        EXPECT_EQ(PointCount(contours), PointCount(expected));
        EXPECT_TRUE(contours == expected);
    }
    std::filesystem::remove_all(folder);
}

// The countries of Natural Earth reach -90 degrees (Antarctica), which Web Mercator cannot
// hold: the points beyond its limit move onto it with one warning naming the file, and every
// country is in the map (177 records, as ogrinfo counts them).
TEST(ShapefileRun, CountriesReachingThePoleCompileInWebMercator)
{
    const std::string shp = KShp + "natural-earth/ne_110m_admin_0_countries.shp";
    if (!std::filesystem::exists(shp))
        GTEST_SKIP() << "sample data not found: " << shp;
    const std::string folder = MakeFolder();
    TRun run = RunSkelbor(folder, "-route=no '" + shp + "' countries.qvf1");
    ASSERT_EQ(run.status, 0) << run.log;
    const std::string warning = "points of '" + shp + "' lay beyond latitude 85.0511 north or south";
    const size_t first = run.log.find(warning);
    EXPECT_NE(first, std::string::npos) << run.log;
    EXPECT_EQ(run.log.find(warning, first + 1), std::string::npos) << run.log;
    auto layers = ReadMap(folder + "/countries.qvf1");
    const auto& countries = layers["ne_110m_admin_0_countries"];
    EXPECT_EQ(countries.size(), 177u);
    EXPECT_TRUE(std::any_of(countries.begin(), countries.end(),
                            [](const std::string& text) { return text.find("Antarctica") != std::string::npos; }));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Galdrimon
