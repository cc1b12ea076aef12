/*
 * Checks how a road's integer word, layer, object type and string attributes become the flag word
 * used for routing. Road() builds a throwaway map object; RouteFlagsFromRoadWord is checked first
 * on bare words, then TStandardFilter on whole objects, where surface and speed limit also change
 * the result. In the flag word the low bits hold the road class, 0x100 to 0x800 hold direction,
 * roundabout and toll, and the speed limit in whole km/h starts at bit 12. Access bits lie above
 * that. The tests share no state, so they can run in any order.
 */
#include "routing/RouteFlags.h"

#include "mapdata/ContourMapObject.h"
#include "mapdata/IntegerAttribute.h"
#include "routing/RouteProfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Galdrimon;

namespace
{

// The defaults describe a line without string attributes, so a case names another type only to
// show that the filter turns it down.
std::unique_ptr<COnCurveMapObject> Road(const char* layer, uint32_t word,
                                        std::vector<std::pair<const char*, const char*>> attributes = {},
                                        int32_t type = KMapObjectLine)
{
    auto object = std::make_unique<COnCurveMapObject>(MakeLayerName(layer), type);
    object->SetIntegerAttribute(word);
    for (const auto& [key, value] : attributes)
        object->SetStringAttribute(CString(key), CString(value));
    return object;
}

} // namespace

// The expected values pin each bit's new place: 0x10 becomes 0x100, 0x20 becomes 0x200, 0x4
// becomes 0x400 and 0x2 becomes 0x800. The last row also sets 0x1, 0x8, 0x10000 and 0xF000, which
// must leave no trace: 0x30 alone gives the 0x300.
TEST(RouteFlags, FromRoadWord)
{
    struct TCase
    {
        uint32_t word;
        uint32_t flags;
    } cases[] = {
        {0x100, 0},
        {0x140, 1},
        {0x3C0, 8},
        {0x480, 10},
        {0x600, 1},
        {0x900, 0x5FC0000F},
        {0xB00, 0x5FC0000D},
        {0xC00, 0x5FC00011},
        {0xE40, 26},
        {0xE80, 25},
        {0xF40, 30},
        {0xF80, 29},
        {0xFC0, 31},
        // Types between the listed ones go by their 0xF00 group.
        {0x000, 22},
        {0x040, 22},
        {0x1C0, 0},
        {0x440, 8},
        {0x4C0, 8},
        {0x540, 11},
        {0x940, 0x7FC0000F},
        {0xA40, 0x7FC0000D},
        {0xB40, 0x5FE00015},
        {0xC40, 0x7FC00011},
        {0xD40, 0x7FC00012},
        // Access bits 17 to 25 move four places up, 28 to 30 and 29 to 31.
        {0x480 | 0x20000, 10 | 0x200000},
        {0x480 | 0x2000000, 10 | 0x20000000},
        {0x480 | 0x10000000, 10 | 0x40000000},
        {0x480 | 0x20000000, 10 | 0x80000000},
        {0x480 | 0x4000000 | 0x8000000 | 0x40000000 | 0x80000000, 10},
        // One-way, roundabout and toll.
        {0x100 | 0x10 | 0x4 | 0x2, 0x100 | 0x400 | 0x800},
        {0x100 | 0x20, 0x200},
        {0x100 | 0x30 | 0x1 | 0x8 | 0x10000 | 0xF000, 0x300},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(RouteFlagsFromRoadWord(c.word), c.flags);
    }
}

// By default "road" and "path" also take in what follows a slash, while "major-road" matches only
// as a whole, and case counts. A filled layer list replaces these defaults instead of adding to
// them, and its entries match whole names, so "lanes/x" fails even with "lanes" listed.
TEST(RouteFlags, AcceptLayer)
{
    Router::TStandardFilter defaults;
    for (const char* layer : {"road", "road/minor", "path", "path/x", "ferry", "major-road", "mid-road", "minor-road"})
        EXPECT_TRUE(defaults.AcceptLayer(CString(layer))) << layer;
    for (const char* layer : {"roads", "Road", "major-road/x", "railway", "", "minor-roads"})
        EXPECT_FALSE(defaults.AcceptLayer(CString(layer))) << layer;

    Router::TStandardFilter listed;
    listed.layers = {CString("major-road"), CString("lanes")};
    EXPECT_TRUE(listed.AcceptLayer(CString("major-road")));
    EXPECT_TRUE(listed.AcceptLayer(CString("lanes")));
    EXPECT_FALSE(listed.AcceptLayer(CString("road/x")));
    EXPECT_FALSE(listed.AcceptLayer(CString("lanes/x")));
}

// Surface replaces the class and leaves the other bits: gravel turns class 10 into 23, but dirt
// leaves the tertiary road at 8. The speed limit is rounded to whole km/h, so 30 mph is 48.28 and
// stored as 48, and 254.6 becomes 255. A limit of 255.5 is left out altogether, so it cannot spill
// into the access bits.
TEST(RouteFlags, StandardFilter)
{
    struct TCase
    {
        const char* what;
        std::unique_ptr<COnCurveMapObject> object;
        bool routable;
        uint32_t flags;
    };
    TCase cases[] = {
        {"point", Road("road/minor", 0x480, {}, KMapObjectPoint), false, 0},
        {"polygon", Road("road/minor", 0x480, {}, KMapObjectPolygon), false, 0},
        {"residential", Road("road/minor", 0x480), true, 10},
        {"bridleway with toll", Road("path/bridleway", 0x0C500000 | 0x2), true, 0x5FC00814},
        {"cycleway one-way", Road("path", 0x16040000 | 0x10 | 0x4), true, 0x5FC00511},
        {"footway", Road("path", 0x2B9C0000 | 0x20), true, 0x5FC00213},
        {"steps", Road("path", 0x94C80000), true, 0x5FC00015},
        {"other path", Road("path", 0x12260000), true, 0x5FC00012},
        {"gravel residential", Road("road/minor", 0x480, {{"_su", "gravel"}}), true, 23},
        {"Gravel residential", Road("road/minor", 0x480, {{"_su", "Gravel"}}), true, 10},
        {"grass track keeps its bits", Road("road", 0x500 | 0x10 | 0x20000, {{"_su", "grass"}}), true,
         0x200000 | 0x100 | 23},
        {"dirt tertiary", Road("road", 0x380, {{"_su", "dirt"}}), true, 8},
        {"paved residential", Road("road", 0x480, {{"_su", "asphalt"}}), true, 10},
        {"speed limit 254.6", Road("road", 0x480, {{"_s", "254.6"}}), true, 10 | (255 << 12)},
        {"speed limit 255.5", Road("road", 0x480, {{"_s", "255.5"}}), true, 10},
        {"speed limit 0", Road("road", 0x480, {{"_s", "0"}}), true, 10},
        {"speed limit 30 mph", Road("road", 0x480, {{"_s", "30 mph"}}), true, 10 | (48 << 12)},
        {"speed limit by name", Road("road", 0x480, {{"_s", "DE:urban"}}), true, 10 | (50 << 12)},
        {"speed limit on a path", Road("path", 0x2B9C0000, {{"_s", "10"}}), true, 0x5FC00013 | (10 << 12)},
    };
    Router::TStandardFilter filter;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The marker value shows whether the filter wrote to flags: for an object it rejects, the
        // caller's value must stay as it was.
        uint32_t flags = 0xDEAD;
        EXPECT_EQ(filter.GetRouteFlags(*c.object, flags), c.routable);
        EXPECT_EQ(flags, c.routable ? c.flags : 0xDEAD);
    }
}

// An unknown unit makes the whole value 0 instead of falling back to the bare number, as "50
// furlongs" shows. Named limits depend on the country and on case: "RU:urban" is 60, "de:urban" is
// 0. "GB:nsl_single" is 60 mph, 60 * 1.609344 = 96.56064.
TEST(MapObject, SpeedLimitKph)
{
    struct TCase
    {
        const char* value;
        double kph;
    } cases[] = {
        {"", 0},           {"50", 50},         {"50 km/h", 50},  {"50kph", 50},       {"30 mph", 30 * 1.609344},
        {"10 knots", 18.52}, {"50 furlongs", 0}, {"walk", 0},    {"GB:nsl_single", 96.56064},
        {"RU:urban", 60},  {"AT:motorway", 130}, {"de:urban", 0}, {"none", 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(Road("road", 0x480, {{"_s", c.value}})->SpeedLimitKph(), c.kph);
    }
}
