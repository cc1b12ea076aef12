#include "SkelborMonaco.h"

#include "base/FileInputStream.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/ArcLayerIndex.h"
#include "routing/RoadObjects.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>

using namespace Galdrimon;
using namespace Galdrimon::Test;
using Router::CArcLayerIndex;

namespace
{

// The object a route point joins by the routers' rule: the nearest by NearestPointOnRoad,
// the last of equally near ones; its position in the list, or -1.
template <class TScore>
int Nearest(size_t count, TScore score)
{
    double best = DBL_MAX;
    int winner = -1;
    for (size_t i = 0; i < count; i++)
        if (const double d = score(i); d <= best && d < DBL_MAX)
        {
            best = d;
            winner = int(i);
        }
    return winner;
}

} // namespace

// Random squares over Monaco: the index gives the objects of a layer search of the same
// square, in its order, whatever the cells, the memory budget (cells dropped between
// searches) or the squares too wide for the cells, and whether a cell was read on its own or
// filled from the first search that needed it; and the same nearest arc.
TEST(ArcLayerIndex, FindsWhatTheLayerSearchFinds)
{
    const std::string path = CompiledMonacoMap("-route=c");
    if (path.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    CFileInputStream stream(path, 65536, 64);
    CType1MapDataBase db(stream, 6);
    // Points near the layer's lines: a random point of a random object, moved by up to two
    // search radii either way.
    std::vector<std::unique_ptr<CMapObject>> all;
    Router::TMapQuery whole;
    whole.layers.push_back(CString("_route"));
    Router::FindInDataBases({&db}, whole, all);
    ASSERT_GT(all.size(), 100u);
    // Metres per map unit, as the routers take them.
    const double scale = db.PointFormat() == KPointFormat32ndMapUnits ? 0.03125 : 1.0;
    const struct
    {
        const char* name;
        double cellMetres;
        size_t budget;
        size_t maxCells;
    } cases[] = {
        {"cells of 128 m", 128, size_t(32) << 20, 16},
        {"cells dropped after each search", 128, 1, 16},
        {"small cells, wide squares searched directly", 16, size_t(32) << 20, 4},
        {"cells larger than the map", 100000, size_t(32) << 20, 16},
    };
    // Cells filled from the search of a rectangle around them, not read on their own.
    size_t filled = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CArcLayerIndex index({{&db, 0}}, CString("_route"), CArcLayerIndex::CellShiftFor(c.cellMetres, scale),
                             c.budget);
        std::mt19937 random(51);
        std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
        std::uniform_real_distribution<double> move(-2, 2);
        const double radii[] = {5, 30, 100, 300};
        std::vector<CArcLayerIndex::TFound> found;
        size_t nonEmpty = 0, matched = 0;
        for (int i = 0; i < 120; i++)
        {
            TWaypointLocation location;
            const double radius = radii[i % 4];
            location.match.max_road_distance = radius;
            const int32_t r = int32_t(radius / scale);
            const TContour line = all[pick(random)]->ContourAt(0);
            const TPoint at = line.XY(size_t(random() % line.PointCount()));
            location.point = TPoint(at.x + int32_t(move(random) * r), at.y + int32_t(move(random) * r));
            const TRect square(location.point.x - r, location.point.y - r, location.point.x + r, location.point.y + r);
            SCOPED_TRACE(testing::Message() << "point " << location.point.x << ", " << location.point.y << " within "
                                            << radius << " m");
            Router::TMapQuery query;
            query.layers.push_back(CString("_route"));
            query.clip = square;
            std::vector<std::unique_ptr<CMapObject>> objects;
            Router::FindInDataBases({&db}, query, objects);
            index.Find(square, found, c.maxCells);
            ASSERT_EQ(found.size(), objects.size());
            for (size_t k = 0; k < objects.size(); k++)
            {
                ASSERT_EQ(found[k].object->id, objects[k]->Id()) << "object " << k;
                EXPECT_EQ(found[k].object->reference, objects[k]->IntegerAttribute());
                const TContour contour = objects[k]->ContourAt(0);
                ASSERT_EQ(found[k].points.size(), contour.PointCount());
                for (size_t p = 0; p < contour.PointCount(); p++)
                    EXPECT_EQ(found[k].points[p], contour.XY(p));
            }
            nonEmpty += !objects.empty();
            const int expected = Nearest(objects.size(), [&](size_t k) {
                return NearestPointOnRoad(location, *objects[k], objects[k].get(), scale, nullptr, nullptr);
            });
            const int actual = Nearest(found.size(), [&](size_t k) {
                return found[k].whole ? NearestPointOnRoad(location, *found[k].whole, found[k].whole, scale, nullptr, nullptr)
                                      : NearestPointOnRoad(location, found[k].Contour(), found[k].object->integer_attribute,
                                                           scale, nullptr);
            });
            EXPECT_EQ(actual, expected);
            matched += expected >= 0;
        }
        EXPECT_GT(nonEmpty, 80u);
        EXPECT_GT(matched, 40u);
        filled += index.CellsFilled();
        if (c.budget < 1024)
        {
            EXPECT_LT(index.MemoryUsed(), size_t(4) << 20);
        }
    }
    EXPECT_GT(filled, 0u);
    // An empty square finds nothing.
    CArcLayerIndex index({{&db, 0}}, CString("_route"), 10);
    std::vector<CArcLayerIndex::TFound> found;
    index.Find(TRect(), found);
    EXPECT_TRUE(found.empty());
}
