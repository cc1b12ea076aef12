// bench-library: compiler
// Compiled route profiles over the roads of the medium extract (Monaco): imports it with the
// built-in rules, turns every road line into route flags with the standard filter and
// collects their extended road types, then prints the time of TCompiledProfile::Compile
// (with those types) and the time per arc of TCompiledProfile::ArcCost over every road arc
// in both directions, for the car and the walk profile.
#include "MonacoMap.h"

#include "base/Logger.h"
#include "geometry/ClipRegion.h"
#include "mapdata/MapDataContext.h"
#include "routing/CompiledProfile.h"
#include "routing/ExtendedRoadType.h"
#include "routing/RouteFlags.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

struct TArc
{
    uint32_t flags;
    uint32_t length; // metres
};

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

// The length in metres of a line in 2^-21 degree units, on a sphere.
uint32_t LengthInMetres(const CMapObject& object)
{
    constexpr double KUnit = 1.0 / (1 << 21) * M_PI / 180;
    double metres = 0;
    if (object.ContourCount() == 0)
        return 0;
    const TContour contour = object.ContourAt(0);
    for (size_t i = 1; i < contour.PointCount(); i++)
    {
        const TPoint a = contour.PointAt(i - 1);
        const TPoint b = contour.PointAt(i);
        const double dx = (b.x - a.x) * KUnit * std::cos((a.y + b.y) / 2.0 * KUnit);
        const double dy = (b.y - a.y) * KUnit;
        metres += 6378137 * std::sqrt(dx * dx + dy * dy);
    }
    return uint32_t(std::lround(metres));
}

} // namespace

int main()
{
    const std::string osm = MonacoOsmPathOrSkip();
    if (osm.empty())
        return 0;
    Logger.SetMaxLevel(KLogWarning);
    TMonacoImport monaco(osm);
    if (monaco.result)
        return int(monaco.result.Code());
    COsmDataBase* database = monaco.database.get();

    // Every road line in both directions, as the road graph would see it.
    Router::TStandardFilter filter;
    Router::TExtendedRoadTypeSet types;
    std::vector<TArc> arcs;
    std::vector<uint32_t> arcTypes;
    for (size_t i = 0; i < database->LayerCount(); i++)
    {
        const CString layer = *database->LayerName(i);
        if (!filter.AcceptLayer(layer))
            continue;
        TLayerQuery query;
        query.layer = &layer;
        query.clipRegion = TClipRegion(TRect());
        std::unique_ptr<CMapDataContext> context = database->NewContext();
        if (!context->Start(query))
            continue;
        while (std::unique_ptr<CMapObject> object = context->NextObject())
        {
            uint32_t flags = 0;
            if (!filter.GetRouteFlags(*object, flags))
                continue;
            const uint32_t length = LengthInMetres(*object);
            const bool forwardForbidden = (flags & 0x300) == KRouteFlagOneWayBackward;
            const bool backwardForbidden = (flags & 0x300) == KRouteFlagOneWayForward;
            const uint32_t plain = flags & ~0x300u;
            arcs.push_back({plain | (forwardForbidden ? KRouteFlagWrongWay : 0), length});
            arcs.push_back({plain | (backwardForbidden ? KRouteFlagWrongWay : 0), length});
            arcTypes.push_back(GetExtendedRoadTypeIndex(types, flags, *object, false));
        }
    }
    auto typeList = std::make_shared<const std::vector<Router::TExtendedRoadType>>(types.ByIndex());
    std::printf("monaco: %zu road arcs (both directions of %zu lines), %zu extended road types\n", arcs.size(),
                arcTypes.size(), typeList->size());

    for (const int32_t profileType : {TRouteProfile::KCar, TRouteProfile::KWalk})
    {
        const TRouteProfile profile(profileType);
        TCompiledProfile compiled;
        constexpr int KCompiles = 2000;
        TClock::time_point start = TClock::now();
        for (int i = 0; i < KCompiles; i++)
            compiled.Compile(profile, nullptr, true, typeList);
        const double compileSeconds = Seconds(start) / KCompiles;

        constexpr int KRounds = 2000;
        uint64_t sum = 0;
        size_t passable = 0;
        start = TClock::now();
        for (int round = 0; round < KRounds; round++)
            for (const TArc& arc : arcs)
            {
                const uint32_t cost = compiled.ArcCost(-1, arc.flags, arc.length, false, true);
                passable += cost != KImpassable;
                sum += cost;
            }
        const double arcSeconds = Seconds(start) / (double(KRounds) * double(arcs.size()));
        std::printf("%s: Compile %.1f us; ArcCost %.2f ns per arc (%zu of %zu arcs passable, checksum %llu)\n",
                    profile.name.c_str(), compileSeconds * 1e6, arcSeconds * 1e9, passable / KRounds, arcs.size(),
                    static_cast<unsigned long long>(sum % 1000003));
    }
    return 0;
}
