/*
 * Gives unset matching parameters their defaults and holds all three within fixed limits through
 * one helper.
 */
#include "routing/LocationMatchParam.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

double Normalized(double value, double defaultValue, double low, double high)
{
    // A negative value is no request for the default: a heading_match_distance of -3 becomes 1,
    // not 8.
    if (value == 0 || std::isnan(value))
        value = defaultValue;
    return std::clamp(value, low, high);
}

} // namespace

void TLocationMatchParam::Normalize()
{
    heading_match_distance = Normalized(heading_match_distance, 8, 1, 1000);
    heading_tolerance = Normalized(heading_tolerance, 22.5, 0.1, 90);
    max_road_distance = Normalized(max_road_distance, 100, 5, 10000);
}

} // namespace Galdrimon
