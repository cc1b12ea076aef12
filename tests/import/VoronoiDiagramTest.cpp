// The Voronoi generator: small diagrams checked cell by cell, and large ones checked for
// tiling and against GEOS's diagram of the same points clipped to the same box.
#include "import/VoronoiDiagram.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <vector>

using namespace Galdrimon;

namespace
{

using TPolygon = std::vector<TVoronoiPoint>;

// Holds one generated diagram for the length of a test block, so the buffers are released even
// when an ASSERT leaves the test early. A null rect leaves the generator to work out the box from
// the points.
struct TDiagram
{
    explicit TDiagram(const std::vector<TVoronoiPoint>& points, const TVoronoiPoint* rect = nullptr)
    {
        GenerateVoronoiDiagram(int32_t(points.size()), points.data(), rect, diagram);
    }
    ~TDiagram() { FreeVoronoiDiagram(diagram); }

    const TVoronoiSite& Site(int32_t i) const { return VoronoiSites(diagram)[i]; }
    // Takes only the start of each edge in the site's linked list. The edges form a closed ring,
    // so the end of one edge is the start of the next and no corner appears twice. The order of
    // the list is kept, because the signed area and the inside test below depend on it being
    // anticlockwise.
    TPolygon Cell(int32_t i) const
    {
        TPolygon polygon;
        for (const TVoronoiGraphEdge* e = Site(i).edges; e; e = e->next)
            polygon.push_back(e->pos[0]);
        return polygon;
    }
    // The box comes from the diagram and not from the input, so it is right both for a given
    // rectangle and for one the generator widened itself.
    double BoxArea() const { return (diagram.max.x - diagram.min.x) * (diagram.max.y - diagram.min.y); }

    TVoronoiDiagram diagram;
};

// Shoelace sum: positive for an anticlockwise ring, negative for a clockwise one, 0 for an empty
// one. For (0,0), (2,0), (2,2), (0,2) the terms are 0, 4, 4 and 0, which makes 8 / 2 = 4.
double Area(const TPolygon& polygon)
{
    double sum = 0;
    for (size_t i = 0; i < polygon.size(); i++)
    {
        const TVoronoiPoint& a = polygon[i];
        const TVoronoiPoint& b = polygon[(i + 1) % polygon.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2;
}

// Inside an anticlockwise convex polygon, border excluded.
bool StrictlyInside(const TPolygon& polygon, const TVoronoiPoint& p)
{
    for (size_t i = 0; i < polygon.size(); i++)
    {
        const TVoronoiPoint& a = polygon[i];
        const TVoronoiPoint& b = polygon[(i + 1) % polygon.size()];
        // The cross product is positive when p lies to the left of the edge from a to b, and 0
        // when it lies on its line. An anticlockwise convex ring has its inside to the left of
        // each edge, so one value of 0 or less is enough to refuse.
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) <= 0)
            return false;
    }
    return true;
}

std::string Describe(const TPolygon& polygon)
{
    std::string text;
    for (const TVoronoiPoint& p : polygon)
        text += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return text;
}

// Compares two rings that may start at different corners but must run the same way round. The
// ASSERTs leave only this helper, so the calling test goes on to its next check.
void ExpectPolygon(const TPolygon& actual, const TPolygon& expected)
{
    ASSERT_EQ(actual.size(), expected.size()) << Describe(actual);
    // The same ring, starting anywhere.
    size_t start = 0;
    // The first expected corner is searched for with exact equality, while the comparison below
    // allows a few units in the last place. Corners given first in a table must therefore be
    // values the generator reaches exactly.
    while (start < actual.size() && !(actual[start].x == expected[0].x && actual[start].y == expected[0].y))
        start++;
    ASSERT_LT(start, actual.size()) << Describe(actual);
    for (size_t i = 0; i < expected.size(); i++)
    {
        EXPECT_DOUBLE_EQ(actual[(start + i) % actual.size()].x, expected[i].x) << Describe(actual);
        EXPECT_DOUBLE_EQ(actual[(start + i) % actual.size()].y, expected[i].y) << Describe(actual);
    }
}

TEST(VoronoiDiagram, SmallDiagrams)
{
    {
        // An empty vector may pass a null pointer along with the count 0.
        TDiagram none({});
        EXPECT_EQ(none.diagram.siteCount, 0);
    }
    {
        // One point: the box of the point widened by 10, a 20 by 20 square.
        TDiagram one({{5, 7}});
        ASSERT_EQ(one.diagram.siteCount, 1);
        ExpectPolygon(one.Cell(0), {{-5, -3}, {15, -3}, {15, 17}, {-5, 17}});
    }
    {
        // A point off the grid widens the box to whole units first.
        TDiagram one({{5.5, -0.25}});
        // In x, 5.5 lies between 5 and 6, so the box runs from 5 - 10 to 6 + 10. In y, -0.25 lies
        // between -1 and 0, which gives -11 and 10.
        EXPECT_EQ(one.diagram.min.x, -5);
        EXPECT_EQ(one.diagram.min.y, -11);
        EXPECT_EQ(one.diagram.max.x, 16);
        EXPECT_EQ(one.diagram.max.y, 10);
    }
    {
        // Equal points give one site: the first of them in sorted order.
        TDiagram equal({{3, 3}, {3, 3}, {3, 3}});
        ASSERT_EQ(equal.diagram.siteCount, 1);
        EXPECT_EQ(Area(equal.Cell(0)), 400);
    }
    {
        // Three points on a line: three strips across the box.
        TDiagram strips({{0, 0}, {10, 0}, {20, 0}});
        ASSERT_EQ(strips.diagram.siteCount, 3);
        // The borders lie halfway between neighbours, at x = 5 and x = 15. The box runs from -10
        // to 30 in x and from -10 to 10 in y.
        ExpectPolygon(strips.Cell(0), {{-10, -10}, {5, -10}, {5, 10}, {-10, 10}});
        ExpectPolygon(strips.Cell(1), {{5, -10}, {15, -10}, {15, 10}, {5, 10}});
        ExpectPolygon(strips.Cell(2), {{15, -10}, {30, -10}, {30, 10}, {15, 10}});
    }
    {
        // The same vertically.
        TDiagram strips({{0, 20}, {0, 0}, {0, 10}});
        ASSERT_EQ(strips.diagram.siteCount, 3);
        // Sites are sorted, but index still names the position in the input: (0,0) came second and
        // is site 0, (0,20) came first and is site 2.
        EXPECT_EQ(strips.Site(0).index, 1u);
        EXPECT_EQ(strips.Site(2).index, 0u);
        ExpectPolygon(strips.Cell(1), {{-10, 5}, {10, 5}, {10, 15}, {-10, 15}});
    }
    {
        // Points that are not finite numbers are dropped.
        TDiagram odd({{NAN, 0}, {1, INFINITY}, {2, 3}, {-INFINITY, NAN}});
        ASSERT_EQ(odd.diagram.siteCount, 1);
        // Dropped points leave the numbering alone: the survivor keeps its input position 2.
        EXPECT_EQ(odd.Site(0).index, 2u);
        EXPECT_EQ(Area(odd.Cell(0)), 400);
    }
    {
        // With a rectangle: a point on its border stays, one outside it goes.
        const TVoronoiPoint rect[2] = {{0, 0}, {10, 10}};
        // The rectangle is used as given, without the widening by 10. Inputs 0 and 2 remain, and
        // the border between x = 0 and x = 5 falls at 2.5.
        TDiagram clipped({{0, 5}, {11, 5}, {5, 5}}, rect);
        ASSERT_EQ(clipped.diagram.siteCount, 2);
        EXPECT_EQ(clipped.Site(0).index, 0u);
        ExpectPolygon(clipped.Cell(0), {{0, 0}, {2.5, 0}, {2.5, 10}, {0, 10}});
        ExpectPolygon(clipped.Cell(1), {{2.5, 0}, {10, 0}, {10, 10}, {2.5, 10}});
    }
}

TEST(VoronoiDiagram, VertexAtMinusOneMinusOne)
{
    // Four points round (-1, -1): every cell has its corner there, an edge end at the very
    // coordinates that once meant "unset".
    TDiagram diagram({{0, -1}, {-1, 0}, {-2, -1}, {-1, -2}});
    ASSERT_EQ(diagram.diagram.siteCount, 4);
    double total = 0;
    for (int32_t i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        const TPolygon cell = diagram.Cell(i);
        total += Area(cell);
        bool corner = false;
        for (const TVoronoiPoint& p : cell)
            corner = corner || (p.x == -1 && p.y == -1);
        EXPECT_TRUE(corner) << Describe(cell);
        EXPECT_TRUE(StrictlyInside(cell, diagram.Site(i).p)) << Describe(cell);
    }
    EXPECT_DOUBLE_EQ(total, diagram.BoxArea());
}

// Handler for GEOS notices and errors that drops the text. A failure shows up instead as a null
// result or in the counts and areas compared below.
void GeosMessage(const char*, ...)
{
}

// Checks that every cell holds its site, that the cells tile the box, and that each cell has
// the area of GEOS's cell of the same site clipped to the box.
void CheckAgainstGeos(const std::vector<TVoronoiPoint>& points)
{
    TDiagram diagram(points);
    const int32_t count = diagram.diagram.siteCount;
    double total = 0;
    std::vector<double> areas(size_t(count), 0);
    for (int32_t i = 0; i < count; i++)
    {
        const TPolygon cell = diagram.Cell(i);
        areas[size_t(i)] = Area(cell);
        total += areas[size_t(i)];
        if (!StrictlyInside(cell, diagram.Site(i).p))
            ADD_FAILURE() << "site " << i << " outside its cell " << Describe(cell);
    }
    // The allowance grows with the box, since the total adds up the rounding of thousands of
    // cells. A box of about 100020 by 100020 may be off by about 10 square units.
    EXPECT_NEAR(total, diagram.BoxArea(), diagram.BoxArea() * 1e-9);

    GEOSContextHandle_t geos = initGEOS_r(GeosMessage, GeosMessage);
    std::vector<GEOSGeometry*> sites;
    // GEOS is given the sites that were kept, not the raw input, so repeated points do not upset
    // the comparison of cell counts.
    for (int32_t i = 0; i < count; i++)
        sites.push_back(GEOSGeom_createPointFromXY_r(geos, diagram.Site(i).p.x, diagram.Site(i).p.y));
    // The collection takes over the points, so they are freed with multiPoint and must not be
    // destroyed one by one.
    GEOSGeometry* multiPoint = GEOSGeom_createCollection_r(geos, GEOS_MULTIPOINT, sites.data(), unsigned(count));
    const TVoronoiPoint& lo = diagram.diagram.min;
    const TVoronoiPoint& hi = diagram.diagram.max;
    GEOSGeometry* box = GEOSGeom_createRectangle_r(geos, lo.x, lo.y, hi.x, hi.y);
    // GEOS treats the box as the least extent to cover, and its outer cells may reach beyond it.
    // That is why each cell is intersected with the box before its area is taken.
    GEOSGeometry* cells = GEOSVoronoiDiagram_r(geos, multiPoint, box, 0, 0);
    ASSERT_NE(cells, nullptr);

    // Each GEOS cell is matched to the site it holds through a tree of the sites.
    GEOSSTRtree* tree = GEOSSTRtree_create_r(geos, 10);
    std::vector<GEOSGeometry*> sitePoints;
    // Sized in full before the loop, because the tree keeps pointers to the elements and a growing
    // vector would move them.
    std::vector<int32_t> indexes(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++)
    {
        indexes[size_t(i)] = i;
        // A second set of points, as the first now belongs to multiPoint. The query callback reads
        // them too, so they must live until the last query is done.
        sitePoints.push_back(GEOSGeom_createPointFromXY_r(geos, diagram.Site(i).p.x, diagram.Site(i).p.y));
        GEOSSTRtree_insert_r(geos, tree, sitePoints.back(), &indexes[size_t(i)]);
    }
    const int cellCount = GEOSGetNumGeometries_r(geos, cells);
    EXPECT_EQ(cellCount, count);
    int matched = 0;
    int mismatched = 0;
    for (int k = 0; k < cellCount; k++)
    {
        const GEOSGeometry* cell = GEOSGetGeometryN_r(geos, cells, k);
        GEOSGeometry* clipped = GEOSIntersection_r(geos, cell, box);
        double geosArea = 0;
        GEOSArea_r(geos, clipped, &geosArea);
        const GEOSPreparedGeometry* prepared = GEOSPrepare_r(geos, cell);
        // The C callback gets a single data pointer, so this bundles what the lambda would
        // otherwise capture. A found of -1 means that no site lies in the cell.
        struct TQuery
        {
            GEOSContextHandle_t geos;
            const GEOSPreparedGeometry* cell;
            const std::vector<GEOSGeometry*>* points;
            int32_t found;
        } query{geos, prepared, &sitePoints, -1};
        // The tree only compares bounding boxes and may offer sites of neighbouring cells, so each
        // candidate is tested exactly. Contains leaves out the border, so a site cannot match two
        // cells that share an edge.
        GEOSSTRtree_query_r(geos, tree, cell,
                            [](void* item, void* data) {
                                auto* q = static_cast<TQuery*>(data);
                                const int32_t index = *static_cast<int32_t*>(item);
                                if (GEOSPreparedContains_r(q->geos, q->cell, (*q->points)[size_t(index)]))
                                    q->found = index;
                            },
                            &query);
        GEOSPreparedGeom_destroy_r(geos, prepared);
        GEOSGeom_destroy_r(geos, clipped);
        // A cell without a site is not reported here, but it leaves matched below count and fails
        // the check after the loop.
        if (query.found < 0)
            continue;
        matched++;
        const double ours = areas[size_t(query.found)];
        // The counter is raised only when the areas differ, because && stops before it otherwise.
        // The first five mismatches are described in full and later ones are just counted.
        if (std::fabs(ours - geosArea) > 1e-6 * std::fabs(geosArea) && mismatched++ < 5)
            ADD_FAILURE() << "site " << query.found << ": area " << ours << ", GEOS " << geosArea << " "
                          << Describe(diagram.Cell(query.found));
    }
    EXPECT_EQ(matched, count);
    EXPECT_EQ(mismatched, 0);

    GEOSSTRtree_destroy_r(geos, tree);
    for (GEOSGeometry* p : sitePoints)
        GEOSGeom_destroy_r(geos, p);
    GEOSGeom_destroy_r(geos, cells);
    GEOSGeom_destroy_r(geos, box);
    GEOSGeom_destroy_r(geos, multiPoint);
    finishGEOS_r(geos);
}

TEST(VoronoiDiagram, RandomPointsMatchGeos)
{
    // The fixed seed gives the same points on every run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> coordinate(0, 100000);
    std::vector<TVoronoiPoint> points;
    for (int i = 0; i < 10000; i++)
        points.push_back({coordinate(random), coordinate(random)});
    CheckAgainstGeos(points);
}

TEST(VoronoiDiagram, GridPointsMatchGeos)
{
    // A square grid: every vertex is shared by four cells (four cocircular sites); the
    // points come in shuffled, with some twice.
    std::vector<TVoronoiPoint> points;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 60; x++)
            points.push_back({x * 7.0, y * 7.0});
    // Steps of 13 pick 200 different points, the last at 199 * 13 = 2587 of the 3600. If the
    // generator kept both of a pair, its site count would exceed the number of GEOS cells.
    for (int i = 0; i < 200; i++)
        points.push_back(points[size_t(i * 13)]);
    std::mt19937 random(7);
    std::shuffle(points.begin(), points.end(), random);
    CheckAgainstGeos(points);
}

TEST(VoronoiDiagram, CustomAllocatorGetsEverythingBack)
{
    // Passed as the allocator's context: live rises with each allocation and falls with each
    // release, so 0 at the end means everything came back.
    struct TCounter
    {
        int live = 0;
        size_t largest = 0;
    } counter;
    auto allocate = [](void* context, size_t size) -> void* {
        auto* c = static_cast<TCounter*>(context);
        c->live++;
        c->largest = std::max(c->largest, size);
        return std::malloc(size);
    };
    auto release = [](void* context, void* memory) {
        static_cast<TCounter*>(context)->live--;
        std::free(memory);
    };
    std::vector<TVoronoiPoint> points;
    // 3001 is prime and does not divide 7919, so x differs for each i and no two points are equal.
    // The largest product, 2999 * 104729, still fits in an int.
    for (int i = 0; i < 3000; i++)
        points.push_back({double((i * 7919) % 3001), double((i * 104729) % 2999)});
    TVoronoiDiagram diagram;
    GenerateVoronoiDiagram(int32_t(points.size()), points.data(), nullptr, &counter, allocate, release, diagram);
    EXPECT_GT(counter.live, 2);
    // Generating again frees the first result.
    GenerateVoronoiDiagram(int32_t(points.size()), points.data(), nullptr, &counter, allocate, release, diagram);
    const int afterSecond = counter.live;
    FreeVoronoiDiagram(diagram);
    // The free call releases the second result only. Blocks left over from the first would keep
    // the count above 0.
    EXPECT_EQ(counter.live, 0);
    EXPECT_GT(afterSecond, 2);
    EXPECT_EQ(diagram.internal, nullptr);
}

} // namespace
