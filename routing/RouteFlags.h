// Arc route flags and the road filter. Routing sees the map only through a filter
// (Router::MFilter): it says which layers hold roads and turns each road object into a
// 32-bit route-flag word carrying what the cost rules need.
//
// Route flags:
//   bits 0-4    0x1F        road type 0 to 31 (RouteProfile.h)
//   bits 5-6    0x60        gradient steepness 0 to 3
//   bit 7       0x80        downhill; bits 5-7 together are the gradient class 0 to 7
//   bit 8       0x100       one-way: travel only along the arc
//   bit 9       0x200       one-way: travel only against the arc
//   bit 10      0x400       roundabout
//   bit 11      0x800       toll
//   bits 12-19  0xFF000     maximum speed in km/h, 1 to 255; 0 for none
//   bit 20      0x100000    wrong way: this direction is forbidden by a one-way rule (set by
//                           the road graph, never by the filter)
//   bits 21-30  0x7FE00000  closed to the vehicle types of the same bits (VehicleType.h)
//   bit 31      0x80000000  weight, size or hazardous-goods limits apply (an extended road
//                           type carries them)
// The low byte plus 256 for toll indexes the compiled cost table. Travelling an arc against
// its direction swaps bits 8 and 9 and flips bit 7.
#pragma once

#include "base/String.h"

#include <cstdint>
#include <vector>

namespace Galdrimon
{

class CMapObject;

constexpr uint32_t KRouteFlagRoadTypeMask = 0x1F;
constexpr uint32_t KRouteFlagGradientMask = 0xE0;
constexpr uint32_t KRouteFlagGradientShift = 5;
constexpr uint32_t KRouteFlagDownhill = 0x80;
constexpr uint32_t KRouteFlagOneWayForward = 0x100;
constexpr uint32_t KRouteFlagOneWayBackward = 0x200;
constexpr uint32_t KRouteFlagRoundabout = 0x400;
constexpr uint32_t KRouteFlagToll = 0x800;
constexpr uint32_t KRouteFlagMaxSpeedMask = 0xFF000;
constexpr uint32_t KRouteFlagMaxSpeedShift = 12;
constexpr uint32_t KRouteFlagWrongWay = 0x100000;
constexpr uint32_t KRouteFlagAccessMask = 0x7FE00000;
constexpr uint32_t KRouteFlagLimits = 0x80000000;

// The route flags of a road word (the integer attribute of a road object): the road type
// from its type field 0xFC0, then its access bits 17 to 25 as route bits 21 to 29, bit 28
// as bit 30, bit 29 as bit 31, and its one-way, roundabout and toll bits.
uint32_t RouteFlagsFromRoadWord(uint32_t roadWord);

namespace Router
{

class MFilter
{
public:
    virtual ~MFilter() = default;
    // Whether objects of the layer are roads.
    virtual bool AcceptLayer(const MString& layerName) const = 0;
    // The route flags of a road object; false (flags untouched) for an object that is not
    // routable. Called from several threads at once (the road graph is built on the thread
    // pool), for different objects.
    virtual bool GetRouteFlags(const CMapObject& object, uint32_t& flags) const = 0;
};

// The filter of the route-table builders and the routers.
class TStandardFilter : public MFilter
{
public:
    // With no layers, the default road layers: those matching "road/", "path/" and "ferry/"
    // (each pattern matches the name without its slash and every name under it) and
    // exactly "major-road", "mid-road" and "minor-road". With layers, exactly those names.
    bool AcceptLayer(const MString& layerName) const override;
    // Lines only. On a layer matching "path/" the road type follows the object's type code
    // (cyc cycleway, foo footway, bri bridleway, ste steps, anything else path), closed to
    // motor vehicles, with the one-way, roundabout and toll bits of the road word; on any
    // other layer RouteFlagsFromRoadWord, with a residential or lesser road whose "_su"
    // (surface) is exactly unpaved, gravel, ground, dirt or grass becoming unpaved_road.
    // Both add the speed limit ("_s") when above 0 and at most 255 km/h, rounded.
    bool GetRouteFlags(const CMapObject& object, uint32_t& flags) const override;

    // The accepted layer names; empty for the defaults.
    std::vector<CString> layers;
};

} // namespace Router
} // namespace Galdrimon
