/*
 * Builds the built-in travel profiles from constant tables and supplies the names that the XML
 * code writes and matches. The constructor picks one table column by profile type, copies it over
 * the member defaults and works out which road types gradients affect. Empty strips the car
 * profile down to a base for reading, and NameAfterVehicle derives a name once vehicle bits and
 * speeds are filled in. ReadRouteProfile leaves its caller's profile alone until a read has
 * succeeded.
 */
#include "routing/RouteProfile.h"

namespace Galdrimon
{

namespace
{

// One name table: gradient classes 0 to 7, then road types 0 to 31.
constexpr const char* KTypeNames[KRouteGradientClassCount + KRouteRoadTypeCount] = {
    "up0", "up1", "up2", "up3", "down0", "down1", "down2", "down3",
    "motorway", "motorway_link", "trunk", "trunk_link", "primary", "primary_link", "secondary", "secondary_link",
    "tertiary", "unclassified", "residential", "track", "service_road", "pedestrian_road", "vehicular_ferry",
    "passenger_ferry", "living_street", "cycleway", "path", "footway", "bridleway", "steps", "unknown_road_type",
    "unpaved_road", "other_road_type_0", "other_road_type_1", "other_road_type_2", "other_road_type_3",
    "other_road_type_4", "other_road_type_5", "other_road_type_6", "other_road_type_7"};

// Default speed and bonus in kilometres per hour of road types 0 to 23, by profile type
// (car, walk, cycle, hike); the other road types keep 0.
struct TSpeedAndBonus
{
    // Eight bits hold -128 to 127; the table runs from -30 to 100, and a value outside that range
    // would not compile, being a narrowing.
    int8_t speed;
    int8_t bonus;
};
constexpr int KDefaultRoadTypes = 24;
// The row index is the road type and the column index the profile type, so both orders must follow
// the constants in the header. A walker on a ferry has speed 30 and bonus -29, and so counts as 1
// kilometre per hour when routes are compared.
constexpr TSpeedAndBonus KDefaultSpeeds[KDefaultRoadTypes][4] = {
    {{100, 30}, {0, 0}, {0, 0}, {0, 0}},       // motorway
    {{80, 0}, {0, 0}, {0, 0}, {0, 0}},         // motorway_link
    {{80, 20}, {5, -2}, {15, -6}, {5, -2}},    // trunk
    {{70, 0}, {5, -2}, {15, -6}, {5, -2}},     // trunk_link
    {{80, 10}, {5, -1}, {15, -5}, {5, -1}},    // primary
    {{60, 0}, {5, -1}, {15, -5}, {5, -1}},     // primary_link
    {{70, 0}, {5, 0}, {15, 0}, {5, 0}},        // secondary
    {{50, 0}, {5, 0}, {15, 0}, {5, 0}},        // secondary_link
    {{50, -10}, {5, 0}, {15, 0}, {5, 0}},      // tertiary
    {{50, -20}, {5, 0}, {15, 2}, {5, 1}},      // unclassified
    {{40, -20}, {5, 0}, {15, 2}, {5, 1}},      // residential
    {{30, -30}, {5, 0}, {15, -2}, {5, 1}},     // track
    {{30, -20}, {5, 0}, {15, 2}, {5, 1}},      // service_road
    {{20, -20}, {5, 0}, {15, 0}, {5, 2}},      // pedestrian_road
    {{30, 0}, {30, -29}, {30, -25}, {30, -29}}, // vehicular_ferry
    {{0, 0}, {30, -29}, {30, -25}, {30, -29}}, // passenger_ferry
    {{10, 0}, {5, 0}, {15, 2}, {5, 2}},        // living_street
    {{0, 0}, {5, -4}, {15, 4}, {5, -4}},       // cycleway
    {{0, 0}, {5, 0}, {15, 0}, {5, 3}},         // path
    {{0, 0}, {5, 0}, {15, -10}, {5, 3}},       // footway
    {{0, 0}, {5, 0}, {15, -4}, {5, 3}},        // bridleway
    {{0, 0}, {2, 0}, {1, 0}, {2, 1}},          // steps
    {{40, 0}, {5, 0}, {15, 0}, {5, 0}},        // unknown_road_type
    {{30, -30}, {5, 0}, {10, 0}, {5, 0}},      // unpaved_road
};

// Kilometres per hour added to the speed by gradient class, by profile type.
constexpr double KDefaultGradientSpeeds[4][KRouteGradientClassCount] = {
    {0, -4, -8, -12, 0, 0, 0, 0},        // car
    {0, -0.5, -1, -1.5, 0, 0.5, 1, 1},   // walk
    {0, -3, -6, -9, 0, 2, 4, 6},         // cycle
    {0, -0.5, -1, -1.5, 0, 0.5, 1, 1}};  // hike

// Road types at least this fast (kilometres per hour) get the gradient adjustment.
constexpr double KGradientThreshold[4] = {50, 5, 15, 5};

// Gradients never apply to the two ferries and steps.
constexpr uint32_t KGradientsNeverApply = ~((1u << KRouteVehicularFerry) | (1u << KRoutePassengerFerry) | (1u << KRouteSteps));

} // namespace

const char* RoadTypeName(int32_t roadType)
{
    return roadType >= 0 && roadType < KRouteRoadTypeCount ? KTypeNames[KRouteGradientClassCount + roadType] : "";
}

const char* GradientClassName(int32_t gradientClass)
{
    // The check also keeps the two halves of the table apart: index 8 would already give
    // "motorway".
    return gradientClass >= 0 && gradientClass < KRouteGradientClassCount ? KTypeNames[gradientClass] : "";
}

TRouteProfile TRouteProfile::Empty()
{
    TRouteProfile profile(KCar);
    profile.name.clear();
    profile.speed.fill(0);
    profile.bonus.fill(0);
    profile.gradient_speed.fill(0);
    // The constant is the mask of road types that may take gradients: every bit but 14, 15 and 21,
    // which is 0xFFDF3FFF.
    profile.gradients_apply_to = KGradientsNeverApply;
    return profile;
}

TRouteProfile::TRouteProfile(int32_t profileType)
{
    // The type serves as a column index below, so it must be 0 to 3 from here on.
    if (profileType < KCar || profileType > KHike)
        profileType = KCar;
    vehicle.access_flags = KVehicleCar | KVehicleObeysOneWay;
    switch (profileType)
    {
    case KCar:
        name = "car";
        break;
    case KWalk:
    case KHike:
        name = profileType == KWalk ? "walk" : "hike";
        vehicle.access_flags = KVehiclePedestrian;
        turn_time = 2;
        u_turn_time = 0;
        cross_traffic_turn_time = 4;
        traffic_light_time = 5;
        break;
    // Only the U-turn time differs from the member defaults; ordinary turns, crossing turns and
    // lights keep 4, 12 and 10 seconds.
    case KBicycle:
        name = "cycle";
        vehicle.access_flags = KVehicleBicycle | KVehicleObeysOneWay;
        u_turn_time = 2;
        break;
    }
    // The member default has bits set already, and the loop only adds bits.
    gradients_apply_to = 0;
    for (int i = 0; i < KDefaultRoadTypes; i++)
    {
        speed[i] = KDefaultSpeeds[i][profileType].speed;
        bonus[i] = KDefaultSpeeds[i][profileType].bonus;
        // The bonus does not count here: for a car, unclassified at 50 reaches the threshold of
        // 50, residential at 40 does not.
        if (speed[i] >= KGradientThreshold[profileType])
            gradients_apply_to |= 1u << i;
    }
    // Needed for the ferries, whose walking speed of 30 passes the threshold of 5.
    gradients_apply_to &= KGradientsNeverApply;
    for (int j = 0; j < KRouteGradientClassCount; j++)
        gradient_speed[j] = KDefaultGradientSpeeds[profileType][j];
}

void TRouteProfile::NameAfterVehicle()
{
    static constexpr struct
    {
        uint32_t bit;
        const char* name;
    } KNames[] = {{KVehicleBicycle, "cycle"},   {KVehicleMotorcycle, "motorcycle"}, {KVehicleCar, "car"},
                  {KVehicleHighOccupancy, "hov"}, {KVehicleLightGoods, "lgv"},     {KVehicleHeavyGoods, "hgv"},
                  {KVehicleBus, "bus"},          {KVehicleTaxi, "taxi"},           {KVehiclePedestrian, nullptr},
                  {KVehicleEmergency, "emergency"}};
    for (const auto& entry : KNames)
        if (vehicle.access_flags & entry.bit)
        {
            // The built-in walk profile has 5 + 0 on both road types, which is not faster, so it
            // stays "walk"; the hike profile has 5 + 3 = 8 against 5 + 1 = 6.
            if (entry.name)
                name = entry.name;
            else
                name = speed[KRoutePath] + bonus[KRoutePath] > speed[KRouteUnclassified] + bonus[KRouteUnclassified]
                           ? "hike"
                           : "walk";
            return;
        }
    // Reached also when only bits outside the table are set, such as the one-way rule.
    name = "other";
}

TResult ReadRouteProfile(TRouteProfile& profile, MInputStream& stream)
{
    TRouteProfile read;
    const uint32_t code = CatchResult([&] { read = TRouteProfile::ReadFromXml(stream); });
    if (code == 0)
        profile = std::move(read);
    return TResult(code);
}

} // namespace Galdrimon
