#include "compiler/MapObjectTable.h"

#include "mapdata/ContourMapObject.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

std::unique_ptr<CMapObject> MakeObject(int32_t type, std::vector<TPoint> points)
{
    auto object = NewOnCurveMapObject(MakeLayerName("x"), type, nullptr);
    if (!points.empty())
    {
        COnCurveContour& contour = object->AppendContour();
        contour.SetClosed(type == KMapObjectPolygon);
        contour.Points() = std::move(points);
    }
    return object;
}

TEST(MapObjectTable, DataExtent)
{
    CMapObjectTable table;
    EXPECT_EQ(table.DataExtent(), TRect());
    table.Append(MakeObject(KMapObjectPoint, {}));  // no point: left out
    table.Append(MakeObject(KMapObjectPoint, {{10, 20}}));
    EXPECT_EQ(table.DataExtent(), TRect(10, 20, 11, 21));
    EXPECT_EQ(table.Append(MakeObject(KMapObjectLine, {{-5, 0}, {5, 0}})), 2u);
    EXPECT_EQ(table.DataExtent(), TRect(-5, 0, 11, 21));
    table.Entry(1).reset();
    table.Entry(2).reset();
    table.Append(MakeObject(KMapObjectArray, {{0, 0}, {100, 100}}));
    EXPECT_EQ(table.DataExtent(), TRect(0, 0, 100, 100));
}

TEST(MapObjectTable, ClipPass)
{
    CStringTable strings;
    CMapObjectTable table(&strings);
    table.Append(MakeObject(KMapObjectLine, {{10, 10}, {20, 20}}));
    table.Append(MakeObject(KMapObjectLine, {{50, 50}, {150, 50}}));
    table.Append(MakeObject(KMapObjectPolygon, {{200, 200}, {300, 200}, {300, 300}}));
    CMapObject* inside = table.Object(0);
    table.ClipPass(TRect(0, 0, 100, 100), strings);
    EXPECT_EQ(table.Object(0), inside);
    ASSERT_TRUE(table.Object(1));
    EXPECT_EQ(table.Object(1)->Bounds(), TRect(50, 50, 100, 50));
    EXPECT_FALSE(table.Object(2));
}

TEST(MapObjectTable, SmallObjectRule)
{
    struct TCase
    {
        const char* name;
        int32_t type;
        std::vector<TPoint> points;
        bool survives;
    };
    const TCase cases[] = {
        {"line half the resolution long", KMapObjectLine, {{0, 0}, {50, 0}}, true},
        {"shorter line", KMapObjectLine, {{0, 0}, {49, 0}}, false},
        {"polygon three times the resolution", KMapObjectPolygon, {{0, 0}, {300, 0}, {0, 10}}, true},
        {"smaller polygon", KMapObjectPolygon, {{0, 0}, {299, 0}, {0, 10}}, false},
        {"point", KMapObjectPoint, {{0, 0}}, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMapObjectTable::TEntry entry = MakeObject(c.type, c.points);
        CMapObjectTable::ApplySmallObjectRule(entry, 100);
        EXPECT_EQ(entry != nullptr, c.survives);
    }
}

} // namespace
