// galdrimon address: the address at a point.
#include "galdrimon/CommandLine.h"
#include "galdrimon/Commands.h"
#include "galdrimon/MapSet.h"
#include "galdrimon/StandardOutput.h"

#include <cstdio>

namespace Galdrimon::Program
{

namespace
{

const char KAddressUsage[] =
    "usage: galdrimon address MAP... LON,LAT\n"
    "\n"
    "Prints the address at the point (degrees) on one line: the point, then the building,\n"
    "street, places and areas the maps know there.\n";

} // namespace

int RunAddress(const std::vector<std::string>& args)
{
    const CCommandLine line(args, {});
    if (line.Help())
    {
        std::fputs(KAddressUsage, stdout);
        return 0;
    }
    const auto [maps, rest] = SplitMapArguments(line.Positional());
    if (rest.size() != 1)
        ThrowBadArgument("give one point LON,LAT");
    const TLonLat point = ParseLonLat(rest[0], "the point");
    std::unique_ptr<CFramework> framework = OpenMaps(maps, std::string(), 256, 256);
    CAddressParts address;
    ThrowIfFailed(framework->GetAddressAtPoint(address, point.lon, point.lat, KCoordTypeDegrees, true),
                  "no address at " + rest[0]);
    // A point where the maps know nothing (off the map, or where no object gives a part)
    // has no address, as the web page's /address says too: the point alone is none.
    bool known = false;
    for (int32_t i = 0; i < KAddressPartCount; i++)
        known = known || address.Part(i).Length() != 0;
    if (!known)
        throw CCommandError(KErrorNotFound, "no address at " + rest[0] + ": the maps know nothing there");
    const TPointFP location(point.lon, point.lat);
    WriteStandardOutput(address.ToString(true, &location).ToUtf8() + "\n");
    return 0;
}

} // namespace Galdrimon::Program
