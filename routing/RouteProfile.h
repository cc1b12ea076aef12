// TRouteProfile: how a kind of traveller uses the road network - its vehicle, its speed and
// preference on each of 32 road types, the restrictions it may ignore per road type, the
// times of turns and traffic lights, fastest or shortest routes, the toll penalty and the
// effect of gradients. Profiles are plain values: copied, compared, written as profile XML
// (RouteProfileXml.h) and stored inside route tables; routers compile them into integer
// costs (CompiledProfile.h).
#pragma once

#include "base/Result.h"
#include "routing/VehicleType.h"

#include <array>
#include <cstdint>
#include <string>

namespace Galdrimon
{

class MInputStream;
class MOutputStream;

// Road types, the index into a profile's speed, bonus and override tables and the bit
// number in gradients_apply_to; the low five bits of arc route flags.
constexpr int32_t KRouteMotorway = 0;
constexpr int32_t KRouteMotorwayLink = 1;
constexpr int32_t KRouteTrunk = 2;
constexpr int32_t KRouteTrunkLink = 3;
constexpr int32_t KRoutePrimary = 4;
constexpr int32_t KRoutePrimaryLink = 5;
constexpr int32_t KRouteSecondary = 6;
constexpr int32_t KRouteSecondaryLink = 7;
constexpr int32_t KRouteTertiary = 8;
constexpr int32_t KRouteUnclassified = 9;
constexpr int32_t KRouteResidential = 10;
constexpr int32_t KRouteTrack = 11;
constexpr int32_t KRouteServiceRoad = 12;
constexpr int32_t KRoutePedestrianRoad = 13;
constexpr int32_t KRouteVehicularFerry = 14;
constexpr int32_t KRoutePassengerFerry = 15;
constexpr int32_t KRouteLivingStreet = 16;
constexpr int32_t KRouteCycleway = 17;
constexpr int32_t KRoutePath = 18;
constexpr int32_t KRouteFootway = 19;
constexpr int32_t KRouteBridleway = 20;
constexpr int32_t KRouteSteps = 21;
constexpr int32_t KRouteUnknownRoadType = 22;
constexpr int32_t KRouteUnpavedRoad = 23;
constexpr int32_t KRouteOtherRoadType0 = 24;
constexpr int32_t KRouteRoadTypeCount = 32;
// Gradient classes: 0 to 3 uphill of increasing steepness, 4 to 7 downhill; class 0 is
// also that of level arcs and of arcs without heights.
constexpr int32_t KRouteGradientClassCount = 8;

// The profile-XML name of road type 0 to 31 ("motorway" ... "other_road_type_7").
const char* RoadTypeName(int32_t roadType);
// The profile-XML name of gradient class 0 to 7 ("up0" ... "up3", "down0" ... "down3").
const char* GradientClassName(int32_t gradientClass);

class TRouteProfile
{
public:
    // The profile types of the built-in profiles.
    enum : int32_t
    {
        KCar = 0,
        KWalk = 1,
        KBicycle = 2,
        KHike = 3
    };

    // The built-in car profile.
    TRouteProfile() : TRouteProfile(KCar) {}
    // The built-in profile of a profile type: 0 car, 1 walk, 2 cycle, 3 hike; any other
    // type gives the car profile.
    explicit TRouteProfile(int32_t profileType);

    // The starting point of a profile read from XML: no name, a car that obeys one-way
    // rules, no speeds, turn times 4, 300, 12 and 10 seconds, fastest routes, and gradients
    // applying to every road type but the ferries and steps.
    static TRouteProfile Empty();

    // Reads a profile from profile XML (RouteProfileXml.h) over the empty profile; a
    // profile left without a name is named after its vehicle (NameAfterVehicle). Throws the
    // reader's codes: 10 for a known element in the wrong place, the XML code of a syntax
    // error, the stream's code of a failed read.
    static TRouteProfile ReadFromXml(MInputStream& stream);

    // Writes the profile as profile XML (UTF-8, no declaration, one element a line). Every
    // failure is returned: a thrown code as it is, exhausted memory as 2, anything else 1.
    TResult WriteAsXml(MOutputStream& stream) const;
    // Writes the vehicle-type elements of a vehicle under the element name, and its limits
    // element when it has limits. Throws the stream's codes.
    static void WriteVehicleXml(MOutputStream& stream, const TVehicleType& vehicle, const char* elementName);

    // Names the profile after the first vehicle-type bit set, in the order bicycle "cycle",
    // motorcycle, car, high occupancy "hov", light goods "lgv", heavy goods "hgv", bus,
    // taxi, pedestrian ("hike" when path is faster than unclassified counting bonuses,
    // else "walk"), emergency; "other" with none.
    void NameAfterVehicle();

    // Equal when the names are equal byte for byte and every other field is equal (doubles
    // by value, so a NaN makes profiles unequal).
    bool operator==(const TRouteProfile&) const = default;

    // Profile name in UTF-8, such as "car".
    std::string name;
    TVehicleType vehicle;
    // Kilometres per hour by road type; 0 or less: the road type is not used.
    std::array<double, KRouteRoadTypeCount> speed{};
    // Kilometres per hour added to the speed when routes are compared, not when times are.
    std::array<double, KRouteRoadTypeCount> bonus{};
    // By road type: each set bit of 20 to 30 lifts that restriction (bit 20: one-way rules).
    std::array<uint32_t, KRouteRoadTypeCount> override_flags{};
    // Seconds added for an ordinary turn, a U-turn, a turn across oncoming traffic and a
    // traffic light.
    int32_t turn_time = 4;
    int32_t u_turn_time = 300;
    int32_t cross_traffic_turn_time = 12;
    int32_t traffic_light_time = 10;
    // Minimise distance instead of time; with it, minimise time ignoring bonuses.
    bool shortest = false;
    bool shortest_by_time = false;
    // 0 to 1: the fraction by which speeds on toll roads drop when the fastest route is sought.
    double toll_penalty = 0;
    // Kilometres per hour added to the speed and the bonus by gradient class.
    std::array<double, KRouteGradientClassCount> gradient_speed{};
    std::array<double, KRouteGradientClassCount> gradient_bonus{};
    // Bit i set: gradient speeds and bonuses apply to road type i.
    uint32_t gradients_apply_to = 0xFFDF3FFF;
};

// Reads a profile from profile XML into a temporary and copies it into `profile` only on
// success. Returns 0, or the failure: a thrown code as it is (see ReadFromXml), exhausted
// memory as 2, anything else 1.
TResult ReadRouteProfile(TRouteProfile& profile, MInputStream& stream);

} // namespace Galdrimon
