// fuzz-library: routing
// Feeds arbitrary bytes to the route-profile reader. The first byte chooses the chunk size of
// the stream (1 to 256 bytes); the rest is the document. A profile that is read must write
// itself out and read back as the same profile, apart from what the document form cannot
// carry (values that are not finite, override bit 31 and limits that are not positive); every other outcome
// must be a result code: no crash, no hang, no unbounded memory.
#include "base/MemoryStream.h"
#include "routing/RouteProfile.h"

#include "../base/ChunkedInputStream.h"

#include <cmath>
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
    if (!HasNonFinite(expected) && !(read == expected))
        std::abort();
    return 0;
}
