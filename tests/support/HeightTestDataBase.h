// A database of terrain heights for routing tests: one layer "terrain-height-metres" with one
// array of 16-bit heights in Web Mercator map units.
#pragma once

#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon::Test
{

// A database of one layer "terrain-height-metres" holding one array of 16-bit heights.
class CHeightDataBase : public CMapDataBase
{
public:
    // Heights by column over a grid of columns 1,000 units apart from x = 0, three rows 100
    // units apart from y = -100.
    explicit CHeightDataBase(const std::vector<int16_t>& columns) : m_columns(columns)
    {
        SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
        AddLayer(CString("terrain-height-metres"));
        SetExtent(TRect(-1, -101, int32_t(columns.size() - 1) * 1000 + 1, 101));
    }
    std::unique_ptr<CMapDataContext> NewContext() override { return std::make_unique<CContext>(*this); }

private:
    class CContext : public CMapDataContext
    {
    public:
        explicit CContext(CHeightDataBase& database) : m_database(database) {}
        bool StartQuery() override
        {
            m_done = !(Query().layer && *Query().layer == "terrain-height-metres");
            return !m_done;
        }
        std::unique_ptr<CMapObject> NextObject() override
        {
            if (m_done)
                return nullptr;
            m_done = true;
            return m_database.MakeArray();
        }

    private:
        CHeightDataBase& m_database;
        bool m_done = false;
    };

    std::unique_ptr<CMapObject> MakeArray()
    {
        auto object = std::make_unique<CBasicArrayMapObject>(MakeLayerName("terrain-height-metres"), Projection());
        const int32_t width = int32_t(m_columns.size());
        CBitmap bitmap(16, width, 3, width * 2);
        for (int32_t row = 0; row < 3; row++)
            for (int32_t column = 0; column < width; column++)
            {
                bitmap.Row(row)[column * 2] = uint8_t(uint16_t(m_columns[size_t(column)]) >> 8);
                bitmap.Row(row)[column * 2 + 1] = uint8_t(m_columns[size_t(column)]);
            }
        *object->ArrayData() = std::move(bitmap);
        *object->ArrayTransform() = TTransform(1000, 0, 0, 100, 0, -100);
        CContour& contour = object->AppendContour();
        const TRect& e = Extent();
        for (const TPoint& p : {TPoint(e.minX, e.minY), TPoint(e.maxX, e.minY), TPoint(e.maxX, e.maxY), TPoint(e.minX, e.maxY)})
            contour.AppendPoint(TOutlinePoint(p));
        return object;
    }

    std::vector<int16_t> m_columns;
};

} // namespace Galdrimon::Test
