// TPlaceTypeQuery: a kind of place (a fuel station, a hotel, ...), with an optional name and
// location, turned into a ready object query by TObjectQuery's constructor.
#pragma once

#include "base/String.h"
#include "mapdata/Geometry.h"

#include <cstdint>

namespace Galdrimon
{

// The kinds of place. Any other value chooses no layers and no condition.
enum class TPlaceType : int32_t
{
    Airport = 1,
    Bar,
    Beach,
    BusStation,
    Cafe,
    Campsite,
    FastFood,
    Fuel,
    Golf,
    Hospital,
    Hotel,
    Pharmacy,
    Police,
    Restaurant,
    Shop,
    SportsCentre,
    Supermarket,
    SwimmingPool,
    Tourism,
    Station
};

struct TPlaceTypeQuery
{
    // A TPlaceType value.
    int32_t placeType = 0;
    CString text;
    TGeometry location;
};

} // namespace Galdrimon
