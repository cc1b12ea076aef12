#include "compiler/LayerTreeNode.h"

#include "geometry/Outline.h"

#include <gtest/gtest.h>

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

} // namespace
