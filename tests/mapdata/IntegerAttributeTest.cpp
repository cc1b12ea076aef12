/*
 * Checks the two readings of one 32-bit attribute, as a packed three-letter code or as a road
 * word, and the choice of road reading by layer name.
 */
#include "mapdata/IntegerAttribute.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

TEST(IntegerAttribute, DecodesTypeCodeOrRoadWordByLayer)
{
    // Each letter takes five bits from the top, with a as 0: c is 2 << 27, i is 8 << 22 and t is
    // 19 << 17, together 0x12260000. 0x1FFFF lies wholly in the 17 bits below and gives no text.
    EXPECT_EQ(PackOsmType('c', 'i', 't'), 0x12260000u);
    EXPECT_EQ(OsmTypeText(0x12260000), "cit");
    EXPECT_EQ(OsmTypeFromText(TText(u"cit")), 0x12260000u);
    EXPECT_EQ(OsmTypeFromText(TText(u"Cit")), 0u);
    EXPECT_EQ(OsmTypeText(0x1FFFF), "");

    // The same value read as a road word: road type 0, two-way, and no access for
    // bicycles, motorcycles, light goods vehicles, pedestrians and emergency vehicles.
    const uint32_t value = 0x12260000;
    EXPECT_EQ(RoadType(value), KRoadTypeMajorRoad);
    EXPECT_EQ(RoadDirection(value), 0u);
    EXPECT_EQ(RoadAccessBans(value),
              KAccessBicycle | KAccessMotorCycle | KAccessLightGoods | KAccessPedestrian | KAccessEmergency);
}

TEST(IntegerAttribute, RoadLayersAndLevels)
{
    struct
    {
        const char16_t* layer;
        bool road;
    } layers[] = {{u"road", true},        {u"road/minor", true}, {u"roads", false},      {u"major-road", true},
                  {u"mid-road", true},    {u"minor-road", true}, {u"major-road/x", false}, {u"path/foot", false}};
    for (const auto& c : layers)
    {
        SCOPED_TRACE(CString(c.layer).ToUtf8());
        EXPECT_EQ(IsRoadLayer(TText(c.layer)), c.road);
    }
    // The level is a signed number in bits 12 to 15, from -8 to 7: 0xF is -1 and 0x8 is -8.
    EXPECT_EQ(RoadLevel(0xF000), -1);
    EXPECT_EQ(RoadLevel(0x7000), 7);
    EXPECT_EQ(RoadLevel(0x8000), -8);
    EXPECT_EQ(RoadLevel(SetRoadLevel(0xFFFF0FFF, -3)), -3);
    // OR-ing the mask back in gives all ones only if SetRoadLevel left the other bits alone.
    EXPECT_EQ(SetRoadLevel(0xFFFF0FFF, -3) | KRoadLevelMask, 0xFFFFFFFFu);
}

} // namespace
} // namespace Galdrimon
