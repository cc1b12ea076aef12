/*
 * Turns map objects into the route-flag words that routing works with. The filter first chooses
 * layers by name, then GetRouteFlags reads an object's integer attribute either as a path type
 * code or as a road word, and adds the surface and speed limit from other attributes. Both
 * readings share DirectionBits for the one-way, roundabout and toll bits. RouteFlagsFromRoadWord
 * also stands alone, for callers that have just a road word, as in AddSegment. No function here
 * keeps state between calls, which the concurrent calls of the filter depend on.
 */
#include "routing/RouteFlags.h"

#include "base/StringMatch.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapObject.h"
#include "routing/RouteProfile.h"

#include <cmath>

namespace Galdrimon
{

namespace
{

// Closed to every motor vehicle: motorcycle, car, high occupancy, light and heavy goods,
// bus, taxi and emergency.
constexpr uint32_t KClosedToMotorVehicles = 0x5FC00000;

// Type codes of path objects (three letters, five bits each, from bit 27 down).
constexpr uint32_t KTypeCycleway = 0x16040000;  // cyc
// Letters count from a = 0, so f is 5 and o is 14: 5 << 27, 14 << 22 and 14 << 17 together give
// 0x2B9C0000.
constexpr uint32_t KTypeFootway = 0x2B9C0000;   // foo
constexpr uint32_t KTypeBridleway = 0x0C500000; // bri
constexpr uint32_t KTypeSteps = 0x94C80000;     // ste

// The one-way, roundabout and toll bits of a road word as route bits.
uint32_t DirectionBits(uint32_t w)
{
    uint32_t flags = 0;
    if (w & KRoadOneWayForward)
        flags |= KRouteFlagOneWayForward;
    if (w & KRoadOneWayBackward)
        flags |= KRouteFlagOneWayBackward;
    if (w & KRoadRoundabout)
        flags |= KRouteFlagRoundabout;
    if (w & KRoadToll)
        flags |= KRouteFlagToll;
    return flags;
}

// Maps a road type field to a route type, with the closures that the type itself implies. Exact
// codes are tried first and then the family in the top four bits, so the order of the two switches
// matters: 0x400 is unclassified, while 0x440 is found just by its family 0x400 and becomes
// tertiary.
uint32_t BaseValue(uint32_t t)
{
    switch (t)
    {
    case 0x100: return KRouteMotorway;
    case 0x140: return KRouteMotorwayLink;
    case 0x200: return KRouteTrunk;
    case 0x240: return KRouteTrunkLink;
    case 0x280: return KRoutePrimary;
    case 0x2C0: return KRoutePrimaryLink;
    case 0x300: return KRouteSecondary;
    case 0x340: return KRouteSecondaryLink;
    case 0x380:
    case 0x3C0: return KRouteTertiary;
    case 0x400: return KRouteUnclassified;
    case 0x480: return KRouteResidential;
    case 0x500: return KRouteTrack;
    case 0x600: return KRouteMotorwayLink;
    case 0x700: return KRouteServiceRoad;
    case 0x800: return KRouteVehicularFerry;
    case 0x900: return KClosedToMotorVehicles | KRoutePassengerFerry;
    case 0xA00:
    case 0xB00:
    case 0xD00: return KClosedToMotorVehicles | KRoutePedestrianRoad;
    case 0xC00: return KClosedToMotorVehicles | KRouteCycleway;
    // The other road types 1 and 2, and 5 and 6, change places.
    case 0xE00: return 24;
    case 0xE40: return 26;
    case 0xE80: return 25;
    case 0xEC0: return 27;
    case 0xF00: return 28;
    case 0xF40: return 30;
    case 0xF80: return 29;
    case 0xFC0: return 31;
    }
    // The families 0xE00 and 0xF00 are listed in full above and need no case here. What reaches
    // the end as an unknown road type is the family 0.
    switch (t & 0xF00)
    {
    case 0x100: return KRouteMotorway;
    case 0x200: return KRouteTrunk;
    case 0x300: return KRouteSecondary;
    case 0x400: return KRouteTertiary;
    case 0x500: return KRouteTrack;
    case 0x600: return KRouteMotorwayLink;
    case 0x700: return KRouteServiceRoad;
    case 0x800: return KRouteVehicularFerry;
    // 0x7FC00000 is KClosedToMotorVehicles with bit 29 added, and 0x5FE00000 below is the same
    // with bit 21 added. So 0x900 leaves bit 29 open, while 0x940 closes it.
    case 0x900: return 0x7FC00000 | KRoutePassengerFerry;
    case 0xA00: return 0x7FC00000 | KRoutePedestrianRoad;
    case 0xB00: return 0x5FE00000 | KRouteSteps;
    case 0xC00: return 0x7FC00000 | KRouteCycleway;
    case 0xD00: return 0x7FC00000 | KRoutePath;
    }
    return KRouteUnknownRoadType;
}

bool IsUnpavedSurface(const MString& surface)
{
    return surface == "unpaved" || surface == "gravel" || surface == "ground" || surface == "dirt" ||
           surface == "grass";
}

} // namespace

uint32_t RouteFlagsFromRoadWord(uint32_t w)
{
    uint32_t flags = BaseValue(w & KRoadTypeMask);
    // Road-word access bits 17 to 25 are route bits 21 to 29.
    flags |= (w & 0x3FE0000) << 4;
    // Bits 28 and 29 move up by two, not four; the shift above would push them out of the 32-bit
    // word. Since everything is combined with OR, a road word can add closures but cannot lift
    // those of its type: 0x20900 adds bit 21 to the closures of 0x900.
    if (w & 0x10000000)
        flags |= 0x40000000;
    if (w & 0x20000000)
        flags |= KRouteFlagLimits;
    return flags | DirectionBits(w);
}

namespace Router
{

bool TStandardFilter::AcceptLayer(const MString& layerName) const
{
    if (layers.empty())
        return LayerNameMatch(layerName, "road/") || LayerNameMatch(layerName, "path/") ||
               LayerNameMatch(layerName, "ferry/") || layerName == "major-road" || layerName == "mid-road" ||
               layerName == "minor-road";
    for (const CString& layer : layers)
        if (layer == layerName)
            return true;
    return false;
}

bool TStandardFilter::GetRouteFlags(const CMapObject& object, uint32_t& flags) const
{
    if (object.Type() != KMapObjectLine)
        return false;
    const uint32_t w = object.IntegerAttribute();
    uint32_t result = 0;
    if (LayerNameMatch(object.Layer(), "path/"))
    {
        switch (w & KOsmTypeMask)
        {
        case KTypeCycleway: result = KClosedToMotorVehicles | KRouteCycleway; break;
        case KTypeFootway: result = KClosedToMotorVehicles | KRouteFootway; break;
        case KTypeBridleway: result = KClosedToMotorVehicles | KRouteBridleway; break;
        case KTypeSteps: result = KClosedToMotorVehicles | KRouteSteps; break;
        default: result = KClosedToMotorVehicles | KRoutePath; break;
        }
        result |= DirectionBits(w);
    }
    else
    {
        result = RouteFlagsFromRoadWord(w);
        // This relies on the order of the type numbers: renumbering the road types changes which
        // roads a surface can turn into unpaved ones.
        if ((result & KRouteFlagRoadTypeMask) >= KRouteResidential)
        {
            const TText surface = object.StringAttributes().Attribute("_su");
            // Just the type bits are exchanged, so closures, direction and toll bits survive.
            if (!surface.IsEmpty() && IsUnpavedSurface(surface))
                result = (result & ~uint32_t(KRouteFlagRoadTypeMask)) | KRouteUnpavedRoad;
        }
    }
    const double limit = object.SpeedLimitKph();
    // The field has eight bits, and 0 in it stands for no limit, so larger limits are dropped, not
    // cut to 255. A limit of 48.28 is stored as 48, which is 0x30000 after the shift; one below
    // 0.5 rounds to 0 and reads as none.
    if (limit > 0 && limit <= 255)
    {
        const uint32_t kph = uint32_t(std::lround(limit));
        result = (result & ~uint32_t(KRouteFlagMaxSpeedMask)) | (kph << KRouteFlagMaxSpeedShift);
    }
    flags = result;
    return true;
}

} // namespace Router
} // namespace Galdrimon
