// galdrimon tile: one web tile as PNG.
#include "galdrimon/CommandLine.h"
#include "galdrimon/Commands.h"
#include "galdrimon/MapSet.h"
#include "galdrimon/PngOutput.h"

#include "draw/TileServer.h"

#include <cstdio>

namespace Galdrimon::Program
{

namespace
{

const char KTileUsage[] =
    "usage: galdrimon tile MAP... (Z X Y | --quadkey=Q) [--size=PIXELS] [--style=FILE] [--night] -o OUT.png\n"
    "\n"
    "Draws the web-Mercator tile at zoom Z (0 to 21), column X and row Y (0 to 2^Z - 1), or the\n"
    "tile the quadkey Q names, as a PNG of 256 pixels square (--size: 64 to 1024). The file is\n"
    "written whole or not at all; -o - writes the PNG to standard output.\n";

constexpr int32_t KMaxZoom = 21;

} // namespace

// The output name, tile and size are checked before OpenMaps, so a mistake in them is reported
// without opening a map. Failures leave as exceptions; 0 is the only status returned.
int RunTile(const std::vector<std::string>& args)
{
    const CCommandLine line(args, {{"quadkey"}, {"size"}, {"style"}, {"night", false}, {"o"}});
    if (line.Help())
    {
        std::fputs(KTileUsage, stdout);
        return 0;
    }
    const auto [maps, rest] = SplitMapArguments(line.Positional());
    const auto output = line.Value("o");
    if (!output || output->empty())
        ThrowBadArgument("no output file (-o OUT.png)");
    // The style sheet, whether given or the default, counts as an input beside the maps when the
    // output path is checked.
    std::vector<std::string> inputs = maps;
    inputs.push_back(line.Value("style").value_or(DefaultStyleSheetPath()));
    CheckOutputReplacesNoInput(*output, inputs);
    int32_t zoom = 0, column = 0, row = 0;
    const auto quadKey = line.Value("quadkey");
    if (quadKey)
    {
        if (!rest.empty())
            ThrowBadArgument("give either Z X Y or --quadkey, not both");
        if (QuadKeyToTile(*quadKey, false, zoom, column, row) != 0)
            ThrowBadArgument("bad quadkey (digits 0 to 3, at most 21): '" + *quadKey + "'");
    }
    else
    {
        if (rest.size() != 3)
            ThrowBadArgument("give the tile as Z X Y or --quadkey=Q");
        zoom = int32_t(ParseInteger(rest[0], 0, KMaxZoom, "Z"));
        // The zoom is read first because it sets the range of the other two: at zoom 3 last is 7.
        // At zoom 21 it is 2097151, which still fits int32_t.
        const int64_t last = (int64_t(1) << zoom) - 1;
        column = int32_t(ParseInteger(rest[1], 0, last, "X at zoom " + rest[0]));
        row = int32_t(ParseInteger(rest[2], 0, last, "Y at zoom " + rest[0]));
    }
    int32_t size = 256;
    if (const auto value = line.Value("size"))
        size = int32_t(ParseInteger(*value, 64, 1024, "--size"));

    std::unique_ptr<CFramework> framework = OpenMaps(maps, line.Value("style").value_or(""), size, size);
    if (line.Has("night"))
        framework->SetNightMode(true);
    TResult code;
    const std::unique_ptr<CBitmap> tile = framework->DrawTile(code, size, zoom, column, row);
    // This code gets its own message, naming the first map, and must be tested before the general
    // failure below, which would also catch it.
    if (!tile && code.Code() == KErrorUnimplemented)
        throw CCommandError(code.Code(), "cannot draw the tile: " + std::string(KNoWebTilesText) + ", not '" +
                                             maps[0] + "'");
    // Without a tile an error must be thrown even if code reports success, hence the fallback to
    // KErrorGeneral; otherwise the null tile would be dereferenced below.
    if (!tile)
        ThrowIfFailed(code ? code : TResult(KErrorGeneral), "cannot draw the tile");
    WritePngFile(*tile, *output);
    return 0;
}

} // namespace Galdrimon::Program
