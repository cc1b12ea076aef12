// TVehicleType: the vehicle of a route profile - which kind of traveller it is, whether it
// obeys one-way rules, and its weight, size and load - and equally the limits of a road,
// which are compared with the vehicle's values in the same units (the record never converts
// them).
#pragma once

#include <cstdint>

namespace Galdrimon
{

// Bits of TVehicleType::access_flags. The vehicle-type bits 21 to 30 sit at the same
// positions as the access-restriction bits of arc route flags (RouteFlags.h).
constexpr uint32_t KVehicleObeysOneWay = 0x100000;
constexpr uint32_t KVehicleBicycle = 0x200000;
constexpr uint32_t KVehicleMotorcycle = 0x400000;
constexpr uint32_t KVehicleCar = 0x800000;
constexpr uint32_t KVehicleHighOccupancy = 0x1000000;
constexpr uint32_t KVehicleLightGoods = 0x2000000;
constexpr uint32_t KVehicleHeavyGoods = 0x4000000;
constexpr uint32_t KVehicleBus = 0x8000000;
constexpr uint32_t KVehicleTaxi = 0x10000000;
constexpr uint32_t KVehiclePedestrian = 0x20000000;
constexpr uint32_t KVehicleEmergency = 0x40000000;
// Set by Normalize when any limit applies.
constexpr uint32_t KVehicleHasLimits = 0x80000000;
// Every vehicle-type bit.
constexpr uint32_t KVehicleTypeMask = 0x7FE00000;
// Every vehicle type but pedestrian; every motor vehicle.
constexpr uint32_t KVehicleAll = 0x5FE00000;
constexpr uint32_t KVehicleAllMotor = 0x5FC00000;

struct TVehicleType
{
    // Sets KVehicleHasLimits when any limit is above 0 or hazmat is set and clears it
    // otherwise; then every negative limit becomes 0.
    void Normalize();
    // Equal when every field is equal (limits by value: a NaN is unequal to everything).
    bool operator==(const TVehicleType&) const = default;

    uint32_t access_flags = 0;
    // Limits; 0 means not given.
    double weight = 0;
    double axleload = 0;
    double doubleaxleload = 0;
    double tripleaxleload = 0;
    double height = 0;
    double width = 0;
    double length = 0;
    // Carries hazardous goods.
    bool hazmat = false;
};

} // namespace Galdrimon
