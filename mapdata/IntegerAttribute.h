// The packed 32-bit integer attribute of a map object.
//
// The import rules set it; finding, routing and drawing read it. It is read in one of two
// ways, chosen by the object's layer (IsRoadLayer):
//
// Road objects carry a road word:
//   bit 0        0x1         tunnel
//   bit 1        0x2         toll
//   bit 2        0x4         roundabout
//   bit 3        0x8         restricted turn (the road is a member of a turn restriction
//                            listed in its string attribute "_R")
//   bits 4-5     0x30        direction: 0 two-way driving on the right, 16 one-way along
//                            the points, 32 one-way against them, 48 two-way on the left
//   bits 6-11    0xFC0       road type (KRoadType...)
//   bits 12-15   0xF000      level, a signed 4-bit number (-8 to 7)
//   bit 16       0x10000     bridge
//   bits 17-31   0xFFFE0000  access: one bit per class of user, set for no access
//
// All other objects carry a three-letter lower-case type code in bits 17-31, five bits a
// letter ('a' = 0): the first letter in bits 27-31, the second in 22-26, the third in
// 17-21, so "cit" is 0x12260000; 0 means no type. The low 17 bits belong to the import
// rules; in layers matching "path/", "railway/" and "amenity/" bit 0, the level bits and
// bit 16 keep their road meaning, and polygons of "boundary/" layers keep their
// administrative level (1 to 10) in the low 16 bits.
#pragma once

#include "base/String.h"

#include <cstdint>
#include <string>

namespace Galdrimon
{

enum : uint32_t
{
    // Road word bits.
    KRoadTunnel = 0x1,
    KRoadToll = 0x2,
    KRoadRoundabout = 0x4,
    KRoadRestrictedTurn = 0x8,
    KRoadDirectionMask = 0x30,
    KRoadOneWayForward = 0x10,
    KRoadOneWayBackward = 0x20,
    KRoadTwoWayLeft = 0x30,
    KRoadTypeMask = 0xFC0,
    KRoadLevelMask = 0xF000,
    KRoadLevelShift = 12,
    KRoadBridge = 0x10000,
    KRoadAccessMask = 0xFFFE0000,

    // Access bits: a set bit means no access for that class of user.
    KAccessBicycle = 0x20000,
    KAccessMotorCycle = 0x40000,
    KAccessCar = 0x80000,
    KAccessHighOccupancyVehicle = 0x100000,
    KAccessLightGoods = 0x200000,
    KAccessHeavyGoods = 0x400000,
    KAccessBus = 0x800000,
    KAccessTaxi = 0x1000000,
    KAccessPedestrian = 0x2000000,
    KAccessAgricultural = 0x4000000,
    KAccessForestry = 0x8000000,
    KAccessEmergency = 0x10000000,
    KAccessOther = 0x20000000,
    KAccessWheelChair = 0x40000000,
    KAccessDisabled = 0x80000000,

    // The type code of objects other than roads, and the bits left to the import rules.
    KOsmTypeMask = 0xFFFE0000,
    KOsmTypeShift = 17,
    KImportRuleBitsMask = 0x1FFFF
};

// Road types: the values under KRoadTypeMask. A link road is its road's value plus
// KRoadLinkOffset. The other road types do not ascend with their number.
enum : uint32_t
{
    KRoadTypeMajorRoad = 0x000,
    KRoadTypeMotorway = 0x100,
    KRoadTypeTrunkRoad = 0x200,
    KRoadTypePrimaryRoad = 0x280,
    KRoadTypeSecondaryRoad = 0x300,
    KRoadTypeTertiaryRoad = 0x380,
    KRoadTypeMinorRoad = 0x400,
    KRoadTypeResidentialRoad = 0x480,
    KRoadTypeTrack = 0x500,
    KRoadTypeAccessRamp = 0x600,
    KRoadTypeServiceRoad = 0x700,
    KRoadTypeVehicularFerry = 0x800,
    KRoadTypePassengerFerry = 0x900,
    KRoadTypePedestrianRoad = 0xA00,
    KRoadTypeStairway = 0xB00,
    KRoadTypeCyclePath = 0xC00,
    KRoadTypeFootpath = 0xD00,
    KRoadTypeOther0 = 0xE00,
    KRoadTypeOther1 = 0xE80,
    KRoadTypeOther2 = 0xE40,
    KRoadTypeOther3 = 0xEC0,
    KRoadTypeOther4 = 0xF00,
    KRoadTypeOther5 = 0xF80,
    KRoadTypeOther6 = 0xF40,
    KRoadTypeOther7 = 0xFC0,
    KRoadLinkOffset = 0x40
};

// True for the layers whose objects carry a road word: "road", every layer below "road/",
// and the layers named exactly "major-road", "mid-road" and "minor-road".
bool IsRoadLayer(const MString& layer);

// The type code of three lower-case letters, already in place (bits 17 to 31).
constexpr uint32_t PackOsmType(char first, char second, char third)
{
    return (uint32_t(first - 'a') << 27) | (uint32_t(second - 'a') << 22) | (uint32_t(third - 'a') << 17);
}

// The type code of a text of exactly three lower-case ASCII letters; 0 for any other text.
uint32_t OsmTypeFromText(const MString& text);

// The three letters of the type code in bits 17 to 31 of an attribute; empty when the
// code is 0. Each letter is 'a' plus its five bits, so codes above 'z' read as the
// characters that follow 'z'.
std::string OsmTypeText(uint32_t attribute);

// The road type of a road word (the bits under KRoadTypeMask).
constexpr uint32_t RoadType(uint32_t attribute) { return attribute & KRoadTypeMask; }

// The level of a road word: bits 12 to 15 as a signed 4-bit number, so 0xF is -1 and 0x8
// is -8.
constexpr int32_t RoadLevel(uint32_t attribute)
{
    const int32_t nibble = int32_t((attribute & KRoadLevelMask) >> KRoadLevelShift);
    return nibble >= 8 ? nibble - 16 : nibble;
}

// The road word with its level replaced; levels outside -8 to 7 keep their low 4 bits.
constexpr uint32_t SetRoadLevel(uint32_t attribute, int32_t level)
{
    return (attribute & ~uint32_t(KRoadLevelMask)) | ((uint32_t(level) & 0xF) << KRoadLevelShift);
}

// The direction field of a road word (0, KRoadOneWayForward, KRoadOneWayBackward or
// KRoadTwoWayLeft).
constexpr uint32_t RoadDirection(uint32_t attribute) { return attribute & KRoadDirectionMask; }

// The access bits of a road word: a set bit (KAccess...) means no access for that class.
constexpr uint32_t RoadAccessBans(uint32_t attribute) { return attribute & KRoadAccessMask; }

} // namespace Galdrimon
