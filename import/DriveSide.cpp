/*
 * Answers driving-side queries from a constant tree of rectangles. KWorld is the top level; a
 * region's children refine it, and its own side holds wherever no child applies. FindPoint and
 * FindRect both walk down from KWorld, comparing in units of 2^-21 degree after BoundsOf has
 * converted the table's degrees. Siblings are tried in table order, so the order of entries
 * matters where they overlap.
 */
#include "import/DriveSide.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace Galdrimon
{

namespace
{

struct TRegion
{
    double minLon, minLat, maxLon, maxLat;
    int32_t side;
    std::span<const TRegion> children;
};

constexpr int32_t L = 1;
constexpr int32_t R = 2;

// Great Britain and Ireland, with the Channel coast of France cut out again.
constexpr TRegion KBritain[] = {{-1.99, 49, 2, 50.5, R, {}}, {1.5, 50.5, 2, 51, R, {}}};
// At longitude 0, latitude 52 the first entry answers L; at latitude 49.5 its child list KBritain
// turns the answer back to R.
constexpr TRegion KEurope[] = {
    {-14, 49, 2, 61, L, KBritain}, {14, 35.5, 15, 36.3, L, {}}, {32, 34, 35, 36, L, {}}};
constexpr TRegion KNorthAmerica[] = {{-65, 32, -64, 33, L, {}}, {-79.7, 24, -74, 28, L, {}}};
constexpr TRegion KJapanCut[] = {{126, 45.6, 145, 46.5, R, {}},
                                 {126, 38, 138, 45.6, R, {}},
                                 {126, 34.98, 132, 38, R, {}},
                                 {126, 33, 128.8, 34.98, R, {}}};
constexpr TRegion KJapan[] = {{126, 24, 152, 46.5, L, KJapanCut}};
constexpr TRegion KOceania[] = {{119.35, 4.4, 126.65, 7.4, R, {}},
                                {118.1, 6, 119.35, 7.4, R, {}},
                                {162, -24, 174, -12.7, R, {}},
                                {140, 0, 164, 7.4, R, {}}};
constexpr TRegion KCaribbeanRight[] = {
    {-74, 17, -70, 21, R, {}}, {-76, 17, -74, 22, R, {}}, {-82, 19.8, -76, 23.5, R, {}}};
constexpr TRegion KCaribbean[] = {{-82, 17, -70, 24, L, KCaribbeanRight},
                                  {-62, 10, -61.81, 10.2, L, {}},
                                  {-61.81, 9.96, -59, 14.2, L, {}},
                                  {-62, 15, -61, 15.7, L, {}},
                                  {-65.1, 16.5, -61.6, 19, L, {}}};
// The second child covers the Guianas, where the side is mixed: no answer.
constexpr TRegion KSouthAmerica[] = {{-62, -55, -30, -50, L, {}}, {-61.5, 1, 53.9, 8.5, 0, {}}};
// The third and fourth entries overlap between longitudes 126 and 127, and the earlier one answers
// there. A place in no entry, such as longitude 75, latitude 20, gets 0.
constexpr TRegion KWorld[] = {
    {-30, 7, 60, 90, R, KEurope},         {-180, 24, -30, 90, R, KNorthAmerica}, {126, 12, 180, 90, R, KJapan},
    {105.7, 7.4, 127, 37.2, R, {}},       {60, 37.2, 126, 90, R, {}},            {93, -60, 180, 7.4, L, KOceania},
    {-180, 9, -30, 24, R, KCaribbean},    {-100, -90, -30, 9, R, KSouthAmerica}, {-30, -50, 41, -18.05, L, {}}};

// One degree is 2^21 units, so 180 degrees give 377487360, well within 32 bits.
int32_t Units(double degrees) { return int32_t(std::lround(degrees * 2097152.0)); }

struct TBounds
{
    int32_t minX, minY, maxX, maxY;
};

TBounds BoundsOf(const TRegion& region)
{
    return {Units(region.minLon), Units(region.minLat), Units(region.maxLon), Units(region.maxLat)};
}

const TRegion* FindPoint(std::span<const TRegion> list, const TPoint& p)
{
    for (const TRegion& region : list)
    {
        TBounds b = BoundsOf(region);
        if (p.x >= b.minX && p.x < b.maxX && p.y >= b.minY && p.y < b.maxY)
        {
            // There is no way back to the siblings: once a region contains the point, the answer
            // is its deepest match or the region itself.
            const TRegion* child = FindPoint(region.children, p);
            return child ? child : &region;
        }
    }
    return nullptr;
}

// The side found, or -1 when no region of the list overlaps the rectangle.
int32_t FindRect(std::span<const TRegion> list, const TRect& r)
{
    for (const TRegion& region : list)
    {
        TBounds b = BoundsOf(region);
        if (!(b.minX < r.maxX && r.minX < b.maxX && b.minY < r.maxY && r.minY < b.maxY))
            continue;
        if (b.minX > r.minX || b.minY > r.minY || b.maxX < r.maxX || b.maxY < r.maxY)
            return 0;
        int32_t child = FindRect(region.children, r);
        // A child's 0 counts as an answer and overrides this region's side; only -1, when no child
        // overlaps, falls back to it. For longitudes 1 to 3 and latitudes 51 to 52 the first entry
        // of KEurope ends at 2, so the result is 0.
        return child >= 0 ? child : region.side;
    }
    return -1;
}

} // namespace

int32_t FindDrivingSideOfPoint(const TPoint& point)
{
    const TRegion* region = FindPoint(KWorld, point);
    return region ? region->side : 0;
}

int32_t FindDrivingSideOfRect(const TRect& rect)
{
    return std::max(FindRect(KWorld, rect), 0);
}

} // namespace Galdrimon
