/*
 * Holds the program's help as static tables of messages and prints them. UsageMessages joins the
 * opening lines with either a pointer to the full help or the full help itself, and PrintUsage
 * sends the result through the global logger, one call per message. For that time the logger's
 * prefix, code and time stamp settings are switched off, and they are put back before the program
 * ends. The tables are plain text that nothing here ties to the option parser, so a new option or
 * a changed default has to be written into them by hand.
 */
#include "compiler/UsageText.h"

#include "base/Logger.h"

#include <cstdlib>

namespace Galdrimon
{

namespace
{

// Shared by both forms of the help and placed first in each. A leading line end, here and in the
// long text, leaves a blank line before the message, since the logger puts each message on a line
// of its own.
const char* const KOpening[] = {
    "\nUsage: Skelbor { options } { inputfile { outputfile } }",
    "Purpose: to create Galdrimon map data files (QVF1 files).",
    "'Skelbor myfile.osm' creates a Mercator map from an OpenStreetMap data file.",
};

// Ends the short form only. The long form leaves it out, as it would send readers to the text they
// are already looking at.
const char KMoreHelp[] = "For more help type 'Skelbor -help'.";

// One entry is one message, and the commas matter: adjacent literals without a comma between them
// are joined by the language. Long messages are broken over several source lines in this way, as
// with /interval, where "by " and "default" form one text. A comma forgotten at the end of an
// entry would therefore compile and silently merge two messages. An entry that starts with a line
// end opens a new topic or option, and one that starts with a tab continues the topic above it, so
// entries have to stay in their groups when the list is changed.
const char* const KLongText[] = {
    "\nFilenames and options may be given in any order.",
    "\nAny filename may be suffixed with a comma and an extent (degrees: W,S,E,N; or tile coords: zoom,x,y).",
    "\nFile types are deduced from the file extension:",
    "\t.qvf1 - the output map file",
    "\t.hgt - USGS height data",
    "\t.skelbor - an XML file containing data import commands:",
    "\t\trules for processing OSM and SHP files,",
    "\t\tand commands to import specific files; see docs/compiler.md in the source,",
    "\t\tand 'Skelbor -writerules' for the built-in rules",
    "\t.osm - OpenStreetMap data",
    "\t.png - PNG image (layer 'image') - must be accompanied by a world file and a .prj file",
    "\t\ta world file may have the extension .wld, .tfw, .tifw, .pgw or .pngw",
    "\t.shp - ESRI shapefile - must be accompanied by a .dbf file and a .prj file",
    "\t.tif - TIFF image (layer 'image') - must be accompanied by a world file and a .prj file",
    "\tXX.txt - postcode data file from the GeoNames service (https://download.geonames.org/export/zip/); "
    "XX is the country code",
    "\tJMnedict.xml - dictionary of Japanese placenames for romaji transcription",
    "\tZlevels.shp - an ESRI shapefile containing Z levels for NAVSTREETS data;",
    "\t\tfor this to work, you must add the line\n\t\t<set name='_L' value='LINK_ID'/> to the Streets.shp code",
    "\nIf no output file is given, the output filename is created from the name of the\n\tfirst input file specified "
    "on its own, without /input",
    "\nuse '-' for the first part of the filename to mean standard input: e.g, '-.osm'",
    "\t(for .osm or .skelbor files only)",
    "\nAn <extent> can be specified either as",
    "\t<min-long (west)>,<min-lat (south)>,<max-long (east)>,<max-lat (north)> or as",
    "\t<zoom>,<x>,<y> using OpenStreetMap tile coordinates",
    "\tThe extent is generated automatically if not specified.",
    "\tExtents may be suffixed (following a comma) to input and output filenames.",
    "\nOptions:",
    "\n/cg=yes|no - store centre of gravity of polygon objects to help tile labelling; default is no",
    "\n/clip=yes|no - clip map objects to the extent, if set; default is yes",
    "\n/compress=no|{a}{s} - compress terrain and other arrays (a) or string attributes (s) or both; default is 'as'",
    "\n/copyright=<copyright text> - set the copyright text stored in the QVF1 file",
    "\n/drivingside=auto|left|right| - set the driving side (rule of the road)\n\tneeded for turn times and routing to "
    "a certain side of the road\n\t(default = auto: set the driving side automatically)",
    "\n/extent=<extent> - load only objects in this rectangle (degrees: W,S,E,N; or tile coords: zoom,x,y)",
    "\tmultiple extents may be given, along with multiple output files, to create multiple maps;",
    "\tany projection parameters derived from the extent, like the UTM zone, are taken from the first extent",
    "\n/graticule=<interval>{<interval>, ...} - create a graticule with lines at given degree (d), minute (m) or "
    "second (s) intervals",
    "\n/grid=<interval>{<interval>, ...} - create a grid with lines at given kilometre (k) or metre (m) intervals",
    "\n/hublabels={yes|no} - if using TECH routing, create hub labels for time/distance matrix calculation "
    "(default=no)",
    "\n/imageprojection=<EPSG code> - projection assumed for image files if projection is unknown (default=3857)",
    "\n/input=<file> - input file (more than one is allowed)",
    "\n/interval=<number> - sample interval for terrain and urban areas in metres; determined automatically by "
    "default",
    "\n/largefile={yes|no} - create files larger than 4Gb by using 5-byte file positions (default=no)",
    "\n/layer=<layer> - use this layer name instead of the default one for images, height data, etc.",
    "\t/layer affects all following input files except .osm, .shp and .txt (postcode) files",
    "\n/locale=<locale> - set the locale for transliteration, etc.; e.g., 'ru' for Russian",
    "\n/location=<lon>,<lat>,<width>,<height> - load only objects in this rectangle; width and height are in map km",
    "\n/log=<max message level>{t{format}} - set the maximum message level for logging "
    "(3=error,4=warn,5=notice,6=info,7=debug);",
    "\tadd time stamps if 't' follows the number",
    "\t't' may optionally be followed by a time format as used by strftime",
    "\n/lowres=<res>{<res>, ...} - generate the main data at a lower resolution given in metres;",
    "\ta <res> group is a number optionally followed by a comma-separated layer list;",
    "\tif no layer list is present, the resolution is used for all layers not named in other layer lists",
    "\n/lowreslayers=yes|no|<res>{<res>, ...} - generate extra layers at lower resolutions for faster map drawing; "
    "default is yes",
    "\n/margin=<number> - add a margin in km to the map rectangle specified by /extent",
    "\n/mastermap=<directory> - load Ordnance Survey MasterMap files from the directory [EXPERIMENTAL]",
    "\n/name=<name> - set the map name stored in the QVF1 file; convert underscores to spaces",
    "\n/output=<file> - set the output file name",
    "\n/project=<projection name or EPSG code> - set the projection;\n\tdefault is m (Web Mercator)",
    "\talmost any Proj projection name (see https://proj.org/en/stable/operations/projections/) or EPSG code can be "
    "used (e.g., laea, lcc, ortho, 4326, 27700;",
    "\tif a plain projection name is used, parameters like central point, UTM zone, etc., are inferred);",
    "\tor the projection can be specified fully using Proj parameters starting with '+';",
    "\tfor a list of supported projections, type 'Skelbor /writeprojections",
    "\n+<Proj parameter> - an option starting with '+' is a parameter to the Proj library "
    "(see https://proj.org/en/stable/usage/projections.html)",
    "\n/res=0|5 - fractional bits per metre of output resolution; default is 5 (1/32 metre)",
    "\n/route=yes|a|c|ch|cs|ct{N}|t|tc|tech|tt{N}|no - write the route information table; default is yes;\n\ta or yes - "
    "a-star\n\tc or ch - contraction hierarchy\n\tcs - contraction hierarchy stand-alone; also creates a qvf1 file with "
    "extension .qvf1.cs,\n\t\twhich routes on its own\n\tct{N} - contraction hierarchy, tiled; also creates a map for "
    "each tile, named <map>_<tile>.qvf1\n\t\t(e.g. map_N43E007.qvf1), which holds the tile's part of the table;\n\t\tN is "
    "the optional tile size in degrees (1,2,4,8, or 16; default=1)\n\tt - turn-expanded\n\ttc - turn-expanded, "
    "compact; uses less RAM at run-time at the cost of a larger qvf1 file\n\ttech - turn-expanded contraction "
    "hierarchy; also creates a stand-alone qvf1 file with extension .qvf1.tech\n\ttt{N} - turn-expanded contraction "
    "hierarchy, tiled; tile maps and N as for ct{N}; no hub labels\n\tno - no route table\n\tThe map itself holds the "
    "whole table and needs no side file to route; the tile maps let an\n\tapplication route with only the tiles it "
    "opens (all those a route passes through);\n\tdata within one tile gets the untiled table (cs or tech) instead",
    "\n/routelayers=<layer name>{,<layer name> ... }\n\t - use these layers to create the route information "
    "table\n\tdefault = road,road{/*},major-road,mid-road,minor-road,path{/*},ferry{/*}",
    "\n/routeprofile=car|walk|hike|bike|<file> {,car|walk|hike|bike|<file> ... } - use these route profiles "
    "to\n\tcreate the contraction hierarchy route table (default=car)\n\tfiles must be in XML format as written by "
    "TRouteProfile::WriteAsXml",
    "\n/setaddresslayers=<layer name>{,<layer name> ... }\n\t - add address data from postcodes to these layers; "
    "default=(none)",
    "\n/split=<number> - split line objects so they have no more than <number> points",
    "\n/sun=<direction>{,<height>{,<multiplier}} - position of the sun in degrees for terrain shadows,\n\tand height "
    "multiplier; default is 315,45,2 (northwest, half way to zenith, double heights)",
    "\n/textindex=yes|full|no - generate a text index; default is 'full':\n\t'yes' indexes all string "
    "attributes;\n\t'full' also indexes individual words in attributes",
    "\n/terrain=height|height-feet|height-metres|shadow|height-shadow\n\t - generate height or shadow or combined "
    "arrays from height data;\n\taffects following USGS input; default is shadow",
    "\theight - metres, 1 byte per point, logarithmic",
    "\theight-feet - feet, 1 byte per point; 0 = unknown; 1-195 = -1,400'-18,000' in 100' intervals;\n\t\t196-255 "
    "= 18,200'-30,000' in 200' intervals",
    "\theight-metres - metres, signed 2-byte integers; -32768 = unknown",
    "\tshadow - 1 byte per point, shadow as alpha value",
    "\theight-shadow - height-feet and height-shadow combined and interleaved; 2 bytes per point",
    "\n/tilelist=<zoom>{,<layer>{,<label>}} - print a list of tiles required for this map at a certain zoom "
    "level,\n\toptionally giving layer (default='outline') and object label",
    "\n/transliterate=locale - transliterate non-Latin names if possible;\n\tusing the specified locale",
    "\n/urbanareas=yes|no - generate an urban-area array layer from street data; default is no",
    "\n/usgs=<directory> - load USGS height data (.hgt) files from the directory",
    "\n/v=<4|5|6|7|7.1> - choose QVF1 version to write; default is 7.1; this option must come before any input "
    "files",
    "\n/world=yes|no - allocate a 64GB node array; used when creating a map of the world from OSM data",
    "\n/writeprojections - write a list of projections to standard output and quit",
    "\n/writerules - write the default Skelbor rules to standard output and quit",
};

} // namespace

// Returns pointers to the string literals, not copies. They stay valid for the whole run, and the
// caller must not free them. The function neither prints nor touches the logger, so the text can
// be fetched without ending the program.
std::vector<const char*> UsageMessages(bool shortText)
{
    // The length is taken from the array itself, so adding an opening line needs no change here.
    std::vector<const char*> messages(std::begin(KOpening), std::end(KOpening));
    // The short form comes to four messages, the three opening lines and the pointer to more help.
    // The long form has the same three followed by every entry of KLongText in table order.
    if (shortText)
        messages.push_back(KMoreHelp);
    else
        messages.insert(messages.end(), std::begin(KLongText), std::end(KLongText));
    return messages;
}

// Works by changing the settings of the shared logger, not by writing to the console itself, so
// the help goes wherever log messages go. Since the function does not return, a caller needs no
// code after it, and any work that must be finished, such as closing an output file, has to be
// done before the call.
void PrintUsage(bool shortText)
{
    // Each setter hands back the value it replaces, which is kept for the restoring calls below. A
    // further logger setting that changes how a line looks would need the same pair of calls, or
    // it would show up in the help text.
    int prefixStyle = Logger.SetPrefixStyle(0);
    int codeStyle = Logger.SetCodeStyle(0);
    bool timeStamp = Logger.SetTimeStamp(false);
    // The vector returned by UsageMessages is a temporary, but the range-based loop keeps it alive
    // until the last message is out. The message stands where other callers pass a printf-style
    // format with its arguments, so texts in the tables should hold no per cent signs; a sign
    // there could be read as the start of a conversion with no argument to go with it.
    for (const char* message : UsageMessages(shortText))
        Logger.Info(message);
    // Put back although the program is about to end: std::exit still runs exit handlers and the
    // destructors of static objects, and whatever they log then appears in the usual form.
    Logger.SetPrefixStyle(prefixStyle);
    Logger.SetCodeStyle(codeStyle);
    Logger.SetTimeStamp(timeStamp);
    // Status 0 tells a calling script that asking for help is no failure. std::exit does not
    // unwind the stack, so local objects of this function and of its callers are not destroyed,
    // and a buffer that relies on such a destructor to be written out would be lost.
    std::exit(0);
}

} // namespace Galdrimon
