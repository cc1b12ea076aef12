// A test fixture holding a small road network in a database of whole metres near (0, 0):
// roads are added as lists of points, with their road word, attributes and layer. Also the
// road word of a residential road and the attribute text of a turn restriction.
#pragma once

#include "ContourText.h"

#include "base/String.h"
#include "geometry/Projection.h"
#include "mapdata/MapObject.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace Galdrimon::Test
{

constexpr uint32_t KResidential = 10 << 6;

// The attribute text giving a road the turn restriction values.
inline CString Restriction(std::initializer_list<uint32_t> values)
{
    std::u16string units;
    for (uint32_t value : values)
        units += std::u16string{char16_t(1 + value / 32768 * 2), char16_t(value % 32768 * 2)};
    CString text;
    text.SetAttribute("_R", CString(units));
    return text;
}
inline CString Restriction(uint32_t value)
{
    return Restriction({value});
}

template <class TDataBase = CMemoryMapDataBase> class CSmallRoadNetwork : public testing::Test
{
protected:
    CSmallRoadNetwork()
    {
        m_db.SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    }
    void AddRoad(const std::string& points, uint32_t roadWord = KResidential, const CString& attributes = CString(),
                 const char* layer = "road/minor")
    {
        uint64_t id = 0;
        m_db.InsertObject(KMapObjectLine, CString(layer), MakeOutline(points), attributes, roadWord, id, false);
    }

    TDataBase m_db;
};

} // namespace Galdrimon::Test
