// Voronoi areas round point objects: one polygon a distinct point, with the point's
// attributes, optionally clipped.
#include "import/VoronoiAreas.h"

#include "geometry/Outline.h"
#include "mapdata/ContourMapObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Galdrimon;

namespace
{

// Each test gets a fresh fixture: it adds points with AddPoint, runs the generator through Areas
// and compares rings through Points. The fixture owns the points, so they can still be compared
// with the areas afterwards.
class VoronoiAreas : public testing::Test
{
protected:
    // The label is stored a second time as a string attribute, so a test can check that both reach
    // the area. The order of the calls matters, as the first of several equal points supplies the
    // attributes.
    void AddPoint(int32_t x, int32_t y, const char* label, uint32_t attribute = 0)
    {
        auto point = std::make_unique<COnCurveMapObject>(m_pointLayer, KMapObjectPoint);
        point->AppendContour().AppendPoint(TOutlinePoint(x, y));
        point->SetLabel(CString(label));
        point->SetStringAttribute(CString("addr:housenumber"), CString(label));
        point->SetIntegerAttribute(attribute);
        m_points.push_back(std::move(point));
    }

    std::vector<std::unique_ptr<CMapObject>> Areas(const MPath* clip = nullptr, const TRect* cover = nullptr)
    {
        std::vector<std::unique_ptr<CMapObject>> out;
        // Local to the call, so each run starts again at the first point. The callback hands out
        // borrowed pointers and ends the input with a null pointer.
        size_t next = 0;
        CreateVoronoiAreas(
            out, [&]() -> const CMapObject* { return next < m_points.size() ? m_points[next++].get() : nullptr; },
            m_areaLayer, clip, 1, cover);
        return out;
    }

    // The points of a ring, starting from the lowest (by y, then x).
    static std::vector<TPoint> Points(const CMapObject& object, size_t contour = 0)
    {
        std::vector<TPoint> points;
        const TContour c = object.ContourAt(contour);
        for (size_t i = 0; i < c.PointCount(); i++)
            points.push_back(c.PointAt(i));
        const auto lowest = std::min_element(points.begin(), points.end(), [](const TPoint& a, const TPoint& b) {
            return a.y < b.y || (a.y == b.y && a.x < b.x);
        });
        // Rotation changes only where the ring starts, not its direction, so the comparisons still
        // check the winding. A ring {110, 210}, {90, 210}, {90, 190}, {110, 190} becomes {90,
        // 190}, {110, 190}, {110, 210}, {90, 210}.
        std::rotate(points.begin(), lowest, points.end());
        return points;
    }

    TLayerName m_pointLayer = std::make_shared<const CString>("address-point");
    // Differs from the layer of the points, so an area that kept its point's layer would be
    // noticed.
    TLayerName m_areaLayer = std::make_shared<const CString>("address-area");
    std::vector<std::unique_ptr<CMapObject>> m_points;
};

TEST_F(VoronoiAreas, NoPointsNoAreas)
{
    EXPECT_TRUE(Areas().empty());
}

TEST_F(VoronoiAreas, OnePointGivesTheWidenedBox)
{
    AddPoint(100, 200, "12", 0x1234);
    const auto areas = Areas();
    ASSERT_EQ(areas.size(), 1u);
    const CMapObject& area = *areas[0];
    EXPECT_EQ(area.Type(), KMapObjectPolygon);
    EXPECT_EQ(*area.LayerName(), *m_areaLayer);
    EXPECT_EQ(area.Id(), 0u);
    EXPECT_EQ(area.ExtraValue(), 1u);
    EXPECT_EQ(area.IntegerAttribute(), 0x1234u);
    EXPECT_EQ(area.Label().ToUtf8(), "12");
    EXPECT_EQ(area.StringAttributes().ToUtf8(), m_points[0]->StringAttributes().ToUtf8());
    ASSERT_EQ(area.ContourCount(), 1u);
    EXPECT_TRUE(area.ContourAt(0).IsClosed());
    // The box of a single point has no size, so it is widened by 10 units on each side: 100 gives
    // 90 to 110 and 200 gives 190 to 210. The closing point is not repeated in the ring.
    EXPECT_EQ(Points(area), (std::vector<TPoint>{{90, 190}, {110, 190}, {110, 210}, {90, 210}}));
}

TEST_F(VoronoiAreas, EqualPointsShareOneCellAndNeighboursShareEdges)
{
    AddPoint(0, 0, "1");
    AddPoint(0, 0, "1a");
    AddPoint(30, 0, "2");
    const auto areas = Areas();
    // Three points give two cells, because the second point at (0, 0) adds none and its label 1a
    // is dropped. The shared edge lies halfway, at (0 + 30) / 2 = 15.
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0]->Label().ToUtf8(), "1");
    EXPECT_EQ(areas[1]->Label().ToUtf8(), "2");
    EXPECT_EQ(Points(*areas[0]), (std::vector<TPoint>{{-10, -10}, {15, -10}, {15, 10}, {-10, 10}}));
    EXPECT_EQ(Points(*areas[1]), (std::vector<TPoint>{{15, -10}, {40, -10}, {40, 10}, {15, 10}}));
}

// The cells reach the edges of the area to cover where that lies beyond the widened box of
// the points, and keep the widened box where the cover is smaller or empty.
TEST_F(VoronoiAreas, CellsReachTheEdgesOfTheCover)
{
    AddPoint(0, 0, "1");
    AddPoint(30, 0, "2");
    struct TCase
    {
        const char* name;
        TRect cover;
        std::vector<TPoint> first, second;
    };
    // Without a cover the box is -10 to 40 by -10 to 10. Each side moves out on its own: the cover
    // to one side shifts only the right edge, from 40 to 5000, and its smaller height leaves y at
    // -10 to 10.
    const TCase cases[] = {
        {"cover around the points", TRect(-1000, -500, 2000, 700),
         {{-1000, -500}, {15, -500}, {15, 700}, {-1000, 700}},
         {{15, -500}, {2000, -500}, {2000, 700}, {15, 700}}},
        {"cover to one side", TRect(20, 0, 5000, 5),
         {{-10, -10}, {15, -10}, {15, 10}, {-10, 10}},
         {{15, -10}, {5000, -10}, {5000, 10}, {15, 10}}},
        {"empty cover", TRect(),
         {{-10, -10}, {15, -10}, {15, 10}, {-10, 10}},
         {{15, -10}, {40, -10}, {40, 10}, {15, 10}}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto areas = Areas(nullptr, &c.cover);
        ASSERT_EQ(areas.size(), 2u);
        EXPECT_EQ(Points(*areas[0]), c.first);
        EXPECT_EQ(Points(*areas[1]), c.second);
    }
}

TEST_F(VoronoiAreas, CellsAreRoundedHalfAwayFromZero)
{
    // The bisector of x = 0 and x = 5 lies at 2.5 and rounds to 3.
    AddPoint(0, 0, "1");
    AddPoint(5, 0, "2");
    const auto areas = Areas();
    ASSERT_EQ(areas.size(), 2u);
    // Cutting off the fraction, or rounding halves to even, would put the edge at 2.
    EXPECT_EQ(Points(*areas[0]), (std::vector<TPoint>{{-10, -10}, {3, -10}, {3, 10}, {-10, 10}}));
}

TEST_F(VoronoiAreas, ClipCutsTheCellsAndAMissedCellHasNoContours)
{
    AddPoint(0, 0, "1");
    AddPoint(100, 0, "2");
    // The bisector is at x = 50, so this clip lies wholly inside the first cell and comes back as
    // that cell's shape.
    COutline clip(TRect(-5, -5, 20, 5));
    const auto areas = Areas(&clip);
    ASSERT_EQ(areas.size(), 2u);
    ASSERT_EQ(areas[0]->ContourCount(), 1u);
    TRect bounds = areas[0]->Bounds();
    EXPECT_EQ(bounds, TRect(-5, -5, 20, 5));
    // The second cell starts at 50, beyond the clip's right edge at 20. Its object is still
    // returned with its label, so callers must expect areas without contours.
    EXPECT_EQ(areas[1]->ContourCount(), 0u);
    EXPECT_EQ(areas[1]->Label().ToUtf8(), "2");
}

} // namespace
