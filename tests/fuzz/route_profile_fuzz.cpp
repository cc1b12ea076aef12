// fuzz-library: routing
// Feeds arbitrary bytes to the route-profile reader. The first byte chooses the chunk size of
// the stream (1 to 256 bytes); the rest is the document. A profile that is read must write
// itself out and read back as the same profile, apart from what the document form cannot
// carry (values that are not finite, override bit 31, limits that are not positive) and the
// precision of the text-to-double conversion; every other outcome must be a result code: no
// crash, no hang, no unbounded memory.
#include "base/MemoryStream.h"
#include "routing/RouteProfile.h"

#include "ChunkedInputStream.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Galdrimon;

namespace
{

bool HasNonFinite(const TRouteProfile& p)
{
    bool nonFinite = !std::isfinite(p.toll_penalty);
    for (const double v : {p.vehicle.weight, p.vehicle.axleload, p.vehicle.doubleaxleload, p.vehicle.tripleaxleload,
                           p.vehicle.height, p.vehicle.width, p.vehicle.length})
        nonFinite |= !std::isfinite(v);
    for (int i = 0; i < KRouteRoadTypeCount; i++)
        nonFinite |= !std::isfinite(p.speed[i]) || !std::isfinite(p.bonus[i]);
    for (int j = 0; j < KRouteGradientClassCount; j++)
        nonFinite |= !std::isfinite(p.gradient_speed[j]) || !std::isfinite(p.gradient_bonus[j]);
    return nonFinite;
}

// Reals equal to within the text-to-double conversion's precision, which may miss the
// nearest double by an ulp and flushes magnitudes near the smallest normal to 0.
bool Close(double a, double b)
{
    const double scale = std::max(std::fabs(a), std::fabs(b));
    return a == b || scale < 1e-290 || std::fabs(a - b) <= scale * 1e-14;
}

bool Close(const TRouteProfile& a, const TRouteProfile& b)
{
    TRouteProfile x = a;
    TRouteProfile y = b;
    double* const xs[] = {&x.toll_penalty, &x.vehicle.weight, &x.vehicle.axleload, &x.vehicle.doubleaxleload,
                          &x.vehicle.tripleaxleload, &x.vehicle.height, &x.vehicle.width, &x.vehicle.length};
    double* const ys[] = {&y.toll_penalty, &y.vehicle.weight, &y.vehicle.axleload, &y.vehicle.doubleaxleload,
                          &y.vehicle.tripleaxleload, &y.vehicle.height, &y.vehicle.width, &y.vehicle.length};
    bool close = true;
    for (size_t i = 0; i < std::size(xs); i++)
    {
        close &= Close(*xs[i], *ys[i]);
        *xs[i] = *ys[i];
    }
    for (int i = 0; i < KRouteRoadTypeCount; i++)
    {
        close &= Close(x.speed[i], y.speed[i]) && Close(x.bonus[i], y.bonus[i]);
        x.speed[i] = y.speed[i];
        x.bonus[i] = y.bonus[i];
    }
    for (int j = 0; j < KRouteGradientClassCount; j++)
    {
        close &= Close(x.gradient_speed[j], y.gradient_speed[j]) && Close(x.gradient_bonus[j], y.gradient_bonus[j]);
        x.gradient_speed[j] = y.gradient_speed[j];
        x.gradient_bonus[j] = y.gradient_bonus[j];
    }
    return close && x == y;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t chunk = size_t(data[0]) + 1;
    Test::TChunkedInputStream stream(std::vector<uint8_t>(data + 1, data + size), {chunk});
    TRouteProfile profile;
    if (ReadRouteProfile(profile, stream))
        return 0;

    CMemoryOutputStream out;
    if (profile.WriteAsXml(out))
        std::abort();
    TMemoryInputStream again(out.Data().data(), int64_t(out.Data().size()));
    TRouteProfile read;
    if (ReadRouteProfile(read, again))
        std::abort();
    // Writing normalises: bit 31 of override words goes, and so do limits of a vehicle
    // without positive ones.
    TRouteProfile expected = profile;
    for (uint32_t& word : expected.override_flags)
        word &= ~0x80000000u;
    expected.vehicle.Normalize();
    if (!(expected.vehicle.access_flags & KVehicleHasLimits))
        read.vehicle = expected.vehicle;
    if (!HasNonFinite(expected) && !Close(read, expected))
        std::abort();
    return 0;
}
