#include "compiler/LayerTreeNode.h"

#include "base/ThreadPool.h"
#include "geometry/Outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// Objects as outlines with a type, a record size and an attribute.
class TTestObjects : public MLayerTreeObjects
{
public:
    struct TObject
    {
        COutline outline;
        int32_t type = 0;
        size_t size = 20;
        uint32_t attribute = 0;
        bool present = true;
    };

    TObjectIndex AddPoint(int32_t x, int32_t y, size_t size = 20)
    {
        TObject& object = m_objects.emplace_back();
        object.outline.AppendContour().AppendPoint(TOutlinePoint(TPoint(x, y)));
        object.size = size;
        return TObjectIndex(m_objects.size() - 1);
    }
    TObjectIndex AddLine(TPoint a, TPoint b)
    {
        TObject& object = m_objects.emplace_back();
        CContour& contour = object.outline.AppendContour();
        contour.AppendPoint(TOutlinePoint(a));
        contour.AppendPoint(TOutlinePoint(b));
        object.type = 1;
        return TObjectIndex(m_objects.size() - 1);
    }
    // An object of any kind from point lists: each list a contour, closed or open.
    TObjectIndex AddContours(const std::vector<std::vector<TPoint>>& contours, bool closed, int32_t type)
    {
        TObject& object = m_objects.emplace_back();
        for (const std::vector<TPoint>& points : contours)
        {
            CContour& contour = object.outline.AppendContour();
            for (const TPoint& point : points)
                contour.AppendPoint(TOutlinePoint(point));
            contour.SetClosed(closed);
        }
        object.type = type;
        return TObjectIndex(m_objects.size() - 1);
    }
    TObject& operator[](TObjectIndex index) { return m_objects[index]; }

    const MPath* TreeObject(TObjectIndex index) const override
    {
        return m_objects[index].present ? &m_objects[index].outline : nullptr;
    }
    int32_t TreeObjectType(TObjectIndex index) const override { return m_objects[index].type; }
    uint32_t TreeObjectAttribute(TObjectIndex index) const override { return m_objects[index].attribute; }
    size_t EstimatedRecordSize(TObjectIndex index) const override { return m_objects[index].size; }
    std::string TreeObjectLabel(TObjectIndex) const override { return ""; }

private:
    std::vector<TObject> m_objects;
};

size_t NodeCount(const CLayerTreeNode& root)
{
    size_t count = 0;
    root.Walk([&count](const CLayerTreeNode&) { count++; });
    return count;
}

size_t ObjectCount(const CLayerTreeNode& root)
{
    size_t count = 0;
    root.Walk([&count](const CLayerTreeNode& node) { count += node.Objects().size(); });
    return count;
}

TEST(LayerTreeNode, ObjectLimit)
{
    for (size_t objects : {4096u, 4097u})
    {
        SCOPED_TRACE(objects);
        TTestObjects table;
        CLayerTreeNode root(nullptr, table);
        for (size_t i = 0; i < objects; i++)
            root.Objects().push_back(table.AddPoint(int32_t(i % 64) * 16, int32_t(i / 64) * 16));
        root.SetRect(TRect(0, 0, 1025, 1025));
        TLayerCounts counts = {int32_t(objects), 0, 0, 0};
        root.Subdivide(counts, 4096, 100000, true, 0);
        EXPECT_EQ(root.Children().empty(), objects == 4096);
        EXPECT_EQ(ObjectCount(root), objects);
        EXPECT_EQ(counts[0], int32_t(objects));
    }
}

TEST(LayerTreeNode, SizeLimitAndSmallNodes)
{
    TTestObjects table;
    CLayerTreeNode root(nullptr, table);
    root.Objects() = {table.AddPoint(10, 10, 150000), table.AddPoint(900, 900, 150000)};
    TLayerCounts counts = {2, 0, 0, 0};
    // Smaller than 256 units high: never cut.
    root.SetRect(TRect(0, 0, 1000, 255));
    root.Subdivide(counts, 4096, 100000, true, 0);
    EXPECT_TRUE(root.Children().empty());
    // The two records pass 256 KiB together.
    root.SetRect(TRect(0, 0, 1000, 1000));
    root.Subdivide(counts, 4096, 100000, true, 0);
    ASSERT_EQ(root.Children().size(), 2u);
    EXPECT_EQ(root.Children()[0]->Key(), 500);
    EXPECT_EQ(root.Children()[1]->Key(), 1000);
    EXPECT_EQ(root.Children()[0]->Objects(), std::vector<TObjectIndex>{0});
    EXPECT_EQ(root.Children()[1]->Objects(), std::vector<TObjectIndex>{1});
}

TEST(LayerTreeNode, CrossingObjectsStayAndOffMapObjectsGo)
{
    TTestObjects table;
    CLayerTreeNode root(nullptr, table);
    for (int i = 0; i < 5; i++)
        root.Objects().push_back(table.AddLine(TPoint(0, i * 100), TPoint(1000, i * 100)));
    TObjectIndex offMap = table.AddPoint(5000, 5000);
    root.Objects().push_back(offMap);
    TLayerCounts counts = {1, 5, 0, 0};
    root.SetRect(TRect(0, 0, 1000, 1000));
    testing::internal::CaptureStderr();
    // Cut across x: every line crosses it, so the cut is useless.
    root.Subdivide(counts, 1, 100000, false, 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(root.Children().empty());
    EXPECT_EQ(root.Objects(), (std::vector<TObjectIndex>{0, 1, 2, 3, 4}));
    EXPECT_EQ(counts, (TLayerCounts{0, 5, 0, 0}));
    EXPECT_NE(log.find("object 'unknown' ignored because it is off the map"), std::string::npos) << log;
}

TEST(LayerTreeNode, AxesAlternateWithoutShapeFlag)
{
    TTestObjects table;
    CLayerTreeNode root(nullptr, table);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            root.Objects().push_back(table.AddPoint(x * 1000 + 500, y * 1000 + 500));
    root.SetRect(TRect(0, 0, 4000, 4000));
    TLayerCounts counts = {16, 0, 0, 0};
    root.Subdivide(counts, 4, 100000, false, 0);
    // Across y first (key on the y axis), then across x.
    ASSERT_EQ(root.Children().size(), 2u);
    EXPECT_EQ(root.Children()[0]->Rect(), TRect(0, 0, 4000, 2000));
    ASSERT_EQ(root.Children()[0]->Children().size(), 2u);
    EXPECT_EQ(root.Children()[0]->Children()[0]->Rect(), TRect(0, 0, 2000, 2000));
    EXPECT_EQ(NodeCount(root), 7u);
    EXPECT_EQ(ObjectCount(root), 16u);
}

// Every object kept at a node with children meets both children's rectangles and every
// object below a child meets that child's and not its sibling's, by the exact bounds test:
// objects lying on the cuts, lines bending round a corner of a child, empty contours and
// objects with no points among them.
void ExpectPlacedByBounds(const CLayerTreeNode& node, const TTestObjects& table)
{
    if (node.Children().empty())
        return;
    ASSERT_EQ(node.Children().size(), 2u);
    const CLayerTreeNode& first = *node.Children()[0];
    const CLayerTreeNode& second = *node.Children()[1];
    auto meets = [&table](TObjectIndex index, const TRect& rect) {
        const MPath* path = table.TreeObject(index);
        return !path || path->BoundsIntersectRect(rect);
    };
    for (TObjectIndex index : node.Objects())
        EXPECT_TRUE(meets(index, first.Rect()) && meets(index, second.Rect())) << index;
    for (const CLayerTreeNode* child : {&first, &second})
    {
        const CLayerTreeNode* other = child == &first ? &second : &first;
        child->Walk([&](const CLayerTreeNode& below) {
            for (TObjectIndex index : below.Objects())
                EXPECT_TRUE(meets(index, child->Rect()) && !meets(index, other->Rect())) << index;
        });
        ExpectPlacedByBounds(*child, table);
    }
}

TEST(LayerTreeNode, ObjectsPlacedByTheirExactBounds)
{
    for (const bool byShape : {false, true})
    {
        SCOPED_TRACE(byShape);
        TTestObjects table;
        CLayerTreeNode root(nullptr, table);
        std::vector<TObjectIndex>& objects = root.Objects();
        // Points on a grid whose lines fall on the cuts of a 4096-unit square.
        for (int32_t y = 0; y <= 4096; y += 256)
            for (int32_t x = 0; x <= 4096; x += 256)
                objects.push_back(table.AddPoint(x, y));
        for (int32_t i = 1; i < 16; i++)
        {
            const int32_t c = i * 256;
            // Lines bending round the corner where two cuts meet, just on either side.
            for (const int32_t d : {-1, 0, 1})
            {
                objects.push_back(table.AddContours({{TPoint(c - 1 + d, c + 40), TPoint(c - 1 + d, c - 1 + d),
                                                      TPoint(c + 40, c - 1 + d)}},
                                                     false, 1));
                objects.push_back(table.AddContours({{TPoint(c + d, c + d), TPoint(c + 40, c + d), TPoint(c + 40, c + 40)}},
                                                     true, 2));
            }
            // A line ending one unit before a cut, one ending on it, and a long one across.
            objects.push_back(table.AddLine(TPoint(c - 100, 7), TPoint(c - 1, 9)));
            objects.push_back(table.AddLine(TPoint(c - 100, 7), TPoint(c, 9)));
            objects.push_back(table.AddLine(TPoint(5, c - 300), TPoint(4000, c + 300)));
            // An empty contour beside a point, and an object with no points at all.
            objects.push_back(table.AddContours({{}, {TPoint(c + 3, 4000 - c)}}, false, 0));
            objects.push_back(table.AddContours({{}}, false, 1));
        }
        // An emptied entry stays at the root.
        const TObjectIndex emptied = table.AddPoint(100, 100);
        table[emptied].present = false;
        objects.push_back(emptied);
        const size_t count = objects.size();
        root.SetRect(TRect(0, 0, 4097, 4097));
        TLayerCounts counts = {0, 0, 0, 0};
        testing::internal::CaptureStderr();
        root.Subdivide(counts, 8, 100000, byShape, 0);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(root.Children().empty());
        ExpectPlacedByBounds(root, table);
        EXPECT_NE(std::find(root.Objects().begin(), root.Objects().end(), emptied), root.Objects().end());
        // Only the objects without points go off the map.
        EXPECT_EQ(ObjectCount(root), count - 15);
    }
}

// A large layer is placed, cut and sorted on the thread pool, its halves side by side: the
// tree, the counts and the messages are those of one thread, and each node's objects are in
// the order of their attributes (signed), then of their indices.
TEST(LayerTreeNode, SameTreeOnAnyNumberOfThreads)
{
    TTestObjects table;
    std::vector<TObjectIndex> objects;
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % 100000);
    };
    for (int i = 0; i < 30000; i++)
    {
        objects.push_back(i % 5 == 0 ? table.AddLine(TPoint(next(), next()), TPoint(next(), next()))
                                     : table.AddPoint(next(), next()));
        // A few values, negative ones among them, so that many objects share one.
        table[objects.back()].attribute = uint32_t(next() % 7) - 3u;
    }
    // Off the map, and without points: dropped with a message each.
    objects.push_back(table.AddPoint(200000, 5));
    objects.push_back(table.AddContours({{}}, false, 1));
    objects.push_back(table.AddPoint(5, -300));
    const auto build = [&](uint32_t threads, TLayerCounts& counts, std::string& log) {
        CThreadPool::Shared().SetSize(threads);
        CLayerTreeNode root(nullptr, table);
        root.Objects() = objects;
        root.SetRect(TRect(0, 0, 100000, 100000));
        counts = {24002, 6001, 0, 0};
        testing::internal::CaptureStderr();
        root.Subdivide(counts, 64, 100000, true, 0);
        log = testing::internal::GetCapturedStderr();
        root.SortObjects();
        CThreadPool::Shared().SetSize(0);
        EXPECT_EQ(ObjectCount(root), 30000u);
        ExpectPlacedByBounds(root, table);
        size_t unsorted = 0;
        root.Walk([&](const CLayerTreeNode& node) {
            const auto& list = node.Objects();
            for (size_t i = 1; i < list.size(); i++)
            {
                const int32_t a = int32_t(table[list[i - 1]].attribute), b = int32_t(table[list[i]].attribute);
                unsorted += a > b || (a == b && list[i - 1] > list[i]);
            }
        });
        EXPECT_EQ(unsorted, 0u);
        std::string tree;
        root.Walk([&tree](const CLayerTreeNode& node) {
            const TRect& r = node.Rect();
            tree += std::to_string(node.Key()) + " " + std::to_string(r.minX) + " " + std::to_string(r.minY) + " " +
                    std::to_string(r.maxX) + " " + std::to_string(r.maxY) + ":";
            for (TObjectIndex index : node.Objects())
                tree += " " + std::to_string(index);
            tree += "\n";
        });
        return tree;
    };
    TLayerCounts oneCounts, manyCounts;
    std::string oneLog, manyLog;
    const std::string one = build(1, oneCounts, oneLog);
    const std::string many = build(8, manyCounts, manyLog);
    EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 500);
    EXPECT_TRUE(one == many);
    EXPECT_EQ(oneCounts, (TLayerCounts{24000, 6000, 0, 0}));
    EXPECT_EQ(manyCounts, oneCounts);
    EXPECT_EQ(std::count(oneLog.begin(), oneLog.end(), '\n'), 3) << oneLog;
    EXPECT_EQ(manyLog, oneLog);
}

TEST(LayerTreeNode, RecountAndSort)
{
    TTestObjects table;
    CLayerTreeNode root(nullptr, table);
    root.Objects() = {table.AddPoint(0, 0), table.AddLine(TPoint(0, 0), TPoint(5, 5)), table.AddPoint(1, 1),
                      table.AddPoint(2, 2)};
    table[0].attribute = 5;
    table[1].attribute = 0xFFFFFFFF;  // -1 as a signed value
    table[3].attribute = 5;
    table[2].present = false;
    TLayerCounts counts = {9, 9, 9, 9};
    root.Recount(counts);
    EXPECT_EQ(counts, (TLayerCounts{2, 1, 0, 0}));
    root.SortObjects();
    EXPECT_EQ(root.Objects(), (std::vector<TObjectIndex>{1, 0, 3}));
}

// A node of many objects is counted on the pool in runs: the same counts, and the same objects
// left in their order once the gone ones are dropped, on any number of threads.
TEST(LayerTreeNode, RecountOfALargeNodeSameOnAnyNumberOfThreads)
{
    TTestObjects table;
    std::vector<TObjectIndex> objects;
    std::vector<TObjectIndex> expectedObjects;
    TLayerCounts expectedCounts = {0, 0, 0, 0};
    for (int32_t i = 0; i < 40000; i++)
    {
        const TObjectIndex index = i % 3 == 0 ? table.AddLine(TPoint(i, 0), TPoint(i, 5)) : table.AddPoint(i, i);
        objects.push_back(index);
        // Gone objects in the first runs only, none in the last ones.
        if (i < 20000 && i % 7 == 0)
            table[index].present = false;
        else
        {
            expectedObjects.push_back(index);
            expectedCounts[size_t(table[index].type)]++;
        }
    }
    for (const uint32_t threads : {1u, 8u})
    {
        SCOPED_TRACE(threads);
        CThreadPool::Shared().SetSize(threads);
        CLayerTreeNode root(nullptr, table);
        root.Objects() = objects;
        TLayerCounts counts = {9, 9, 9, 9};
        root.Recount(counts);
        CThreadPool::Shared().SetSize(0);
        EXPECT_EQ(counts, expectedCounts);
        EXPECT_TRUE(root.Objects() == expectedObjects);
    }
}

} // namespace
