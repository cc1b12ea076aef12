// TLocationMatchParam: how far from a route point roads are looked for and how a heading
// given with the point picks among them. The framework fills it from its callers; routing
// normalises it before use.
#pragma once

namespace Galdrimon
{

struct TLocationMatchParam
{
    // A value of 0 takes its default; every value is then held within its limits:
    // heading-match distance 8 metres (1 to 1000), heading tolerance 22.5 degrees (0.1 to
    // 90), maximum distance 100 metres (5 to 10000). A NaN counts as 0.
    void Normalize();

    // Within this distance of the point (metres) a road running along the heading is
    // preferred.
    double heading_match_distance = 0;
    // Degrees either side of the heading.
    double heading_tolerance = 0;
    // Roads farther than this from the point (metres) are not considered.
    double max_road_distance = 0;
};

} // namespace Galdrimon
