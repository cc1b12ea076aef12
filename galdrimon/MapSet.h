// Opening the maps named on a galdrimon command line into one framework, with a style sheet:
// the one given, else the default style sheet installed with the program.
#pragma once

#include "framework/Framework.h"

#include <memory>
#include <string>
#include <vector>

namespace Galdrimon::Program
{

/*
The default style sheet: styles/default.xml installed beside the program
(<prefix>/share/galdrimon/styles/default.xml for <prefix>/bin/galdrimon), else the one of the
source tree the program was built from. Empty when neither file exists.
*/
std::string DefaultStyleSheetPath();

/*
A framework over the map files in order (the first is the main map, the others are loaded
after it) drawing with the style sheet (empty: DefaultStyleSheetPath()) into a view of
width by height pixels. Throws CCommandError with code 15 when no map is named, a map is
named twice, a tiled run's map is named with one of its own tile maps or the style sheet given
is another kind of XML document, 65 when no style sheet
is found, or the framework's code with the file's name when a map or the style sheet cannot
be opened (40 for a side file or tile map of another compiler run than a map named before it
says so).
*/
std::unique_ptr<CFramework> OpenMaps(const std::vector<std::string>& mapFiles, const std::string& styleSheet,
                                     int32_t width, int32_t height);

// Why a map gives no web tiles when drawing one fails with KErrorUnimplemented: the tile
// server draws only the tilings of Web Mercator and plate carree maps.
inline constexpr char KNoWebTilesText[] =
    "web tiles are drawn only from maps in Web Mercator (skelbor's default projection) or plate carree";

// The positional arguments before the first one that is no map: those that end in ".qvf1" or
// name a map's side file (".qvf1.cs", ".qvf1.tech"), in either case, as the maps; the rest
// after them.
// Throws CCommandError with code 15 when the first argument is no map.
std::pair<std::vector<std::string>, std::vector<std::string>> SplitMapArguments(
    const std::vector<std::string>& positional);

} // namespace Galdrimon::Program
