// galdrimon draw: a picture of the maps as PNG.
#include "galdrimon/CommandLine.h"
#include "galdrimon/Commands.h"
#include "galdrimon/MapSet.h"
#include "galdrimon/PngOutput.h"

#include <cstdio>

namespace Galdrimon::Program
{

namespace
{

const char KDrawUsage[] =
    "usage: galdrimon draw MAP... (--center=LON,LAT --scale=N | --bbox=W,S,E,N) --size=WxH\n"
    "                      [--style=FILE] [--night] [--tilt=DEG] -o OUT.png\n"
    "\n"
    "Draws the maps as a PNG picture of WxH pixels: around the point (degrees) at the scale 1:N,\n"
    "or the box W,S,E,N (degrees) as large as it fits. --style gives a style sheet instead of the\n"
    "default one, --night draws in night colours, --tilt looks at the map from DEG degrees off\n"
    "straight down (0 to 80). The file is written whole or not at all; -o - writes the PNG to\n"
    "standard output.\n";

// The tilt at which the view still shows the ground ahead; beyond it the horizon fills most
// of the picture.
constexpr double KMaxTilt = 80;
// The scales a picture may be drawn at: from a house to the whole world.
constexpr double KMinScale = 100;
// Both limits are themselves allowed. The error message in RunDraw spells them out as text, so
// change the two together.
constexpr double KMaxScale = 1e9;

} // namespace

// Options are checked before OpenMaps, so a bad command line is reported without loading any map.
int RunDraw(const std::vector<std::string>& args)
{
    // "night" is the only flag here; the others keep takesValue at its default, true.
    const CCommandLine line(args, {{"center"}, {"scale"}, {"bbox"}, {"size"}, {"style"}, {"night", false},
                                   {"tilt"}, {"o"}});
    if (line.Help())
    {
        std::fputs(KDrawUsage, stdout);
        return 0;
    }
    const auto [maps, rest] = SplitMapArguments(line.Positional());
    if (!rest.empty())
        ThrowBadArgument("unexpected argument '" + rest[0] + "'");
    const auto output = line.Value("o");
    if (!output || output->empty())
        ThrowBadArgument("no output file (-o OUT.png)");
    // The style sheet counts as an input even when it is the default one, so the output path is
    // checked against it as well as against the maps.
    std::vector<std::string> inputs = maps;
    inputs.push_back(line.Value("style").value_or(DefaultStyleSheetPath()));
    CheckOutputReplacesNoInput(*output, inputs);
    const auto size = line.Value("size");
    if (!size)
        ThrowBadArgument("no picture size (--size=WxH)");
    const auto [width, height] = ParseImageSize(*size, "--size");
    const bool byCenter = line.Has("center") || line.Has("scale");
    // The two sides are equal when both ways of placing the view are given or neither is. A lone
    // --center or --scale gets past this test and is caught just below.
    if (byCenter == line.Has("bbox"))
        ThrowBadArgument("give either --center and --scale or --bbox");
    TLonLat center;
    double scale = 0;
    std::vector<double> box;
    if (byCenter)
    {
        if (!line.Has("center") || !line.Has("scale"))
            ThrowBadArgument("--center and --scale go together");
        center = ParseLonLat(*line.Value("center"), "--center");
        scale = ParseNumber(*line.Value("scale"), "--scale");
        if (scale < KMinScale || scale > KMaxScale)
            ThrowBadArgument("--scale must be from 100 to 1e9: '" + *line.Value("scale") + "'");
    }
    else
    {
        box = ParseNumbers(*line.Value("bbox"), 4, "--bbox");
        // West must be less than east, so a box cannot cross the 180th meridian: 170,-20,-170,-10
        // is refused because 170 >= -170.
        if (box[0] < -180 || box[2] > 180 || box[1] < -90 || box[3] > 90 || box[0] >= box[2] || box[1] >= box[3])
            ThrowBadArgument("--bbox must be W,S,E,N in degrees with W < E and S < N: '" + *line.Value("bbox") + "'");
    }
    double tilt = 0;
    if (const auto value = line.Value("tilt"))
    {
        tilt = ParseNumber(*value, "--tilt");
        if (tilt < 0 || tilt > KMaxTilt)
            ThrowBadArgument("--tilt must be from 0 to 80 degrees: '" + *value + "'");
    }

    std::unique_ptr<CFramework> framework = OpenMaps(maps, line.Value("style").value_or(""), width, height);
    if (byCenter)
    {
        ThrowIfFailed(framework->SetViewCenter(center.lon, center.lat, KCoordTypeDegrees), "cannot centre the view");
        ThrowIfFailed(framework->SetScaleDenominator(scale), "cannot set the scale");
    }
    else
        ThrowIfFailed(framework->SetView(box[0], box[1], box[2], box[3], KCoordTypeDegrees, 0, 0),
                      "cannot show the box");
    if (line.Has("night"))
        framework->SetNightMode(true);
    // A tilt of 0 leaves the perspective as OpenMaps set it up.
    if (tilt > 0)
    {
        TPerspectiveParam perspective = framework->PerspectiveParam();
        // The option counts from straight down and the declination from the horizontal: a tilt of
        // 30 gives 60, and the largest tilt, 80, gives 10.
        perspective.declinationDegrees = 90 - tilt;
        framework->SetPerspective(perspective);
        // The parameters go in first; this overload, taking a bool, then switches the perspective
        // on.
        framework->SetPerspective(true);
    }
    TResult code;
    const CBitmap* bitmap = framework->DrawMap(code);
    // ThrowIfFailed returns quietly on code 0, so a missing bitmap without an error code gets
    // KErrorGeneral. Otherwise the null pointer would be dereferenced in the call below.
    if (!bitmap)
        ThrowIfFailed(code ? code : TResult(KErrorGeneral), "cannot draw the map");
    WritePngFile(*bitmap, *output);
    return 0;
}

} // namespace Galdrimon::Program
