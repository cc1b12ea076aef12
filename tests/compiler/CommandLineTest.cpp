/*
 * Checks how a list of command-line arguments becomes a TCompileParameters block, and how bad
 * arguments end the run. Tests of good input call Parse and look at the returned fields or at the
 * global Logger. Tests of bad input run ParseOrDie in a child process and match its exit status
 * and its stderr text. Large tables hold the cases, and a loop parses each one from scratch, so
 * within a case the order and repetition of options matter, but between cases only the Logger
 * carries state over. The fixture resets that Logger state. Tests that need real files make them
 * in a temporary folder first.
 */
#include "compiler/CommandLine.h"

#include "TemporaryFolder.h"

#include "base/Logger.h"
#include "compiler/CompileParameters.h"
#include "compiler/FileArguments.h"
#include "compiler/ProjectionNames.h"
#include "compiler/RuleSetList.h"
#include "compiler/ParsedCommandLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace Galdrimon;
using testing::ElementsAre;

namespace
{

// Extent units in one degree. It is 2 to the power 21, so whole and half degrees are exact
// integers and can be compared with EXPECT_EQ, and 180 degrees, 377487360, still fits in an
// int32_t.
constexpr int32_t KDegree = 2097152;

// Lets a TResult thrown by the parser pass through to the caller; ParseOrDie and
// ThrownCodes_LeaveTheParser depend on that.
TCompileParameters Parse(const std::vector<std::string>& args)
{
    return ParseArguments(args);
}

// For death tests: parses and exits with 0, or with the code the parser throws, as main
// would.
void ParseOrDie(const std::vector<std::string>& args)
{
    try
    {
        Parse(args);
    }
    catch (const TResult& r)
    {
        // An exit status keeps only the low 8 bits on POSIX systems; the codes expected in the
        // tables, 6, 15 and 46, fit.
        std::exit(int(r.Code()));
    }
    // Reached only when the parser neither threw nor ended the process itself, so a bad argument
    // that is wrongly accepted shows up as status 0 in place of the expected code.
    std::exit(0);
}

// An empty OpenStreetMap file of that name (and its folders) in the folder; returns its path.
std::string TouchOsm(const Galdrimon::Test::CTemporaryFolder& folder, const std::string& name)
{
    const std::string path = folder / name;
    // An ofstream does not create missing folders, so names such as "data/berlin.osm" need them
    // made first. Folders that are already there are no error, which lets several files share one.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the caller can hand the path to the parser.
    std::ofstream(path) << "<osm/>";
    return path;
}

// The log option changes the global Logger, which outlives a test, so every test here uses this
// fixture to put the settings back.
class CommandLine : public testing::Test
{
protected:
    // GoogleTest calls this after each test, and the loop over the option table also calls it by
    // hand after each case. A further Logger setting changed by an option would have to be reset
    // here too.
    void TearDown() override
    {
        Logger.SetMaxLevel(KLogInfo);
        Logger.SetTimeStamp(false);
        Logger.SetTimeFormat("%c");
    }
};

// One row of the option table: arguments without an input file, which the loop adds, and a check
// that runs on the parsed result.
struct TOptionCase
{
    std::vector<std::string> args;
    // The log cases ignore the parameter and look at the Logger, so the check must run after Parse
    // and before the settings are reset.
    std::function<void(const TCompileParameters&)> check;
};

TEST_F(CommandLine, Options_SetTheirFields)
{
    using P = TCompileParameters;
    // Repeated options in a case show how they combine. The compress letters add to what is set,
    // so those cases start with "no" to clear the default; drivingside lets the later value win;
    // graticule appends, so 1d, 30m and then 36s give 1, 0.5 and 0.01 degrees. Empty list entries
    // are skipped, as in "2,500m,,3k".
    const TOptionCase cases[] = {
        {{"-cg=yes"}, [](const P& p) { EXPECT_TRUE(p.storeCentres); }},
        {{"-clip=no"}, [](const P& p) { EXPECT_FALSE(p.clip); }},
        {{"-compress=no"}, [](const P& p) { EXPECT_EQ(p.compression, 0u); }},
        {{"-compress=no", "-compress=a"}, [](const P& p) { EXPECT_EQ(p.compression, P::KCompressArrays); }},
        {{"-compress=no", "-compress=s"}, [](const P& p) { EXPECT_EQ(p.compression, P::KCompressStrings); }},
        {{"-compress=a"}, [](const P& p) { EXPECT_EQ(p.compression, 0x30000u); }},
        {{"-compress=no", "-compress=sa"}, [](const P& p) { EXPECT_EQ(p.compression, 0x30000u); }},
        {{"-copyright=a=b"}, [](const P& p) { EXPECT_EQ(p.copyright.ToUtf8(), "a"); }},
        {{"-drivingside=yes"}, [](const P& p) { EXPECT_EQ(p.drivingSide, P::KDrivingSideLeft); }},
        {{"-driveonleft=no"}, [](const P& p) { EXPECT_EQ(p.drivingSide, P::KDrivingSideRight); }},
        {{"-drivingside=left", "-drivingside=auto"},
         [](const P& p) {
             // The later "auto" replaces "left" completely, and drivingSideKnown is true again, as
             // it is when the option is not given.
             EXPECT_EQ(p.drivingSide, P::KDrivingSideAuto);
             EXPECT_TRUE(p.drivingSideKnown);
         }},
        {{"-graticule=1d,30m", "-graticule=36s"}, [](const P& p) { EXPECT_THAT(p.graticuleIntervals, ElementsAre(1, 0.5, 0.01)); }},
        {{"-graticule=abc"}, [](const P& p) { EXPECT_TRUE(p.graticuleIntervals.empty()); }},
        {{"-grid=2,500m,,3k"}, [](const P& p) { EXPECT_THAT(p.gridIntervals, ElementsAre(2, 0.5, 3)); }},
        {{"-hublabels=yes", "-hublabels=no"}, [](const P& p) { EXPECT_TRUE(p.hubLabels); }},
        {{"-imageprojection=27700"}, [](const P& p) { EXPECT_EQ(p.imageEpsgCode, 27700u); }},
        {{"-interval=90x"}, [](const P& p) { EXPECT_EQ(p.compression, 0x30000u | 90); }},
        {{"-largefile=yes", "-largefile=no"}, [](const P& p) { EXPECT_EQ(p.positionWidth, 5); }},
        {{"-layer=terrain", "-usgs=.", "-layer=x"}, [](const P& p) { EXPECT_EQ(p.inputs[0].layer.ToUtf8(), "terrain"); }},
        {{"-locale=ru"}, [](const P& p) { EXPECT_EQ(p.locale, "ru"); }},
        {{"-lowres=20,road"}, [](const P& p) { EXPECT_EQ(p.coordinateResolution.ToUtf8(), "20,road"); }},
        {{"-lowreslayers=512,64,512"}, [](const P& p) { EXPECT_THAT(p.lowResolutionLevels, ElementsAre(64, 512, 512)); }},
        {{"-lowreslayers=no"}, [](const P& p) { EXPECT_TRUE(p.lowResolutionLevels.empty()); }},
        {{"-lowreslayers=no", "-lowreslayers=yes"},
         [](const P& p) { EXPECT_THAT(p.lowResolutionLevels, ElementsAre(64, 128, 256, 512, 1024, 2048, 4096)); }},
        {{"-name=My_Big_Map"}, [](const P& p) { EXPECT_EQ(p.mapName.ToUtf8(), "My Big Map"); }},
        {{"-output=out.qvf1"}, [](const P& p) { EXPECT_EQ(p.outputs[0].name.ToUtf8(), "out.qvf1"); }},
        {{"-output=out"}, [](const P& p) { EXPECT_EQ(p.outputs[0].name.ToUtf8(), "out.qvf1"); }},
        {{"-project=laea"}, [](const P& p) { EXPECT_EQ(p.projectionName.ToUtf8(), "laea"); }},
        {{"-project=4326"},
         [](const P& p) { EXPECT_EQ(p.projectionParameters.ToUtf8(), "+proj=longlat +datum=WGS84 +no_defs"); }},
        {{"+proj=utm", "+zone=32"}, [](const P& p) { EXPECT_EQ(p.projectionParameters.ToUtf8(), "+proj=utm +zone=32"); }},
        {{"-res=0"}, [](const P& p) { EXPECT_EQ(p.outputResolution, 0u); }},
        {{"-res=6"}, [](const P& p) { EXPECT_EQ(p.outputResolution, 6u); }},
        {{"-route=no", "-routelayers=road"},
         [](const P& p) {
             // Naming route layers turns routing on with KRouteAStar, even though "route=no" came
             // before it.
             EXPECT_EQ(p.routeTableKind, P::KRouteAStar);
             EXPECT_EQ(p.routeLayers.ToUtf8(), "road");
         }},
        {{"-route=ch"}, [](const P& p) { EXPECT_EQ(p.routeTableKind, P::KRouteContractionHierarchy); }},
        {{"-route=cs"}, [](const P& p) { EXPECT_EQ(p.routeTableKind, P::KRouteContractionHierarchyStandAlone); }},
        {{"-route=t"}, [](const P& p) { EXPECT_EQ(p.routeTableKind, P::KRouteTurnExpanded); }},
        {{"-route=tc"}, [](const P& p) { EXPECT_EQ(p.routeTableKind, P::KRouteTurnExpandedCompact); }},
        {{"-route=tech"}, [](const P& p) { EXPECT_EQ(p.routeTableKind, P::KRouteTurnExpandedContractionHierarchy); }},
        {{"-route=ct16abc"},
         [](const P& p) {
             // A tiled kind sets two fields: the kind of the whole table and, in tiledRouteKind,
             // the kind used for the tiles.
             EXPECT_EQ(p.routeTableKind, P::KRouteContractionHierarchyStandAlone);
             EXPECT_EQ(p.tiledRouteKind, P::KRouteTiledContractionHierarchy);
             // The number is read up to the first character that is not a digit, so "abc" is
             // dropped. The size itself is still checked: ct3 and tt32 are in the table of refused
             // values.
             EXPECT_EQ(p.tileSize, 16u);
         }},
        {{"-route=tt", "-route=a"},
         [](const P& p) {
             // A later route kind without tiles must also undo what "tt" set, so tiledRouteKind
             // goes back to KRouteNone and tileSize to 1. Otherwise the tiled setting would linger
             // beside the new kind.
             EXPECT_EQ(p.routeTableKind, P::KRouteAStar);
             EXPECT_EQ(p.tiledRouteKind, P::KRouteNone);
             EXPECT_EQ(p.tileSize, 1u);
         }},
        {{"-route=tt8"},
         [](const P& p) {
             EXPECT_EQ(p.tiledRouteKind, P::KRouteTiledTurnExpandedContractionHierarchy);
             EXPECT_EQ(p.tileSize, 8u);
         }},
        {{"-routeprofile=walk,,hike,bike,car"},
         [](const P& p) {
             // Five entries, one of them empty, leave four profiles. ASSERT ends the check here if
             // the count is wrong, as the lines after it index the list.
             ASSERT_EQ(p.routeProfiles.size(), 4u);
             EXPECT_EQ(p.routeProfiles[0], TRouteProfile(TRouteProfile::KWalk));
             // The empty entry takes no place: walk is 0, hike is 1 and bike is 2.
             EXPECT_EQ(p.routeProfiles[2], TRouteProfile(TRouteProfile::KBicycle));
         }},
        {{"-setaddresslayers=a,b"}, [](const P& p) { EXPECT_EQ(p.addressLayers.ToUtf8(), "a,b"); }},
        {{"-split=2"}, [](const P& p) { EXPECT_EQ(p.split, 2); }},
        {{"-sun=270"},
         [](const P& p) {
             // With only the direction given, the height and the multiplier keep their defaults of
             // 45 and 2.
             EXPECT_EQ(p.sunDirection, 270);
             EXPECT_EQ(p.sunHeight, 45);
             EXPECT_EQ(p.heightMultiplier, 2);
         }},
        {{"-sun=x"}, [](const P& p) { EXPECT_EQ(p.sunDirection, 315); }},
        {{"-sun=90,30,1.5"}, [](const P& p) { EXPECT_EQ(p.heightMultiplier, 1.5); }},
        {{"-terrain=height-metres", "-usgs=."},
         [](const P& p) {
             // The terrain option applies to inputs that follow it, so it stands before "-usgs=.".
             // That folder is inputs[0] because the loop adds "-.osm" at the very end.
             EXPECT_EQ(p.inputs[0].terrainKind, P::KTerrainHeightMetres);
             EXPECT_EQ(p.inputs[0].inputKind, TInputFileSpec::KUsgsFolder);
         }},
        {{"-textindex=no"}, [](const P& p) { EXPECT_EQ(p.textIndexMode, P::KTextIndexNone); }},
        {{"-textindex=yes"}, [](const P& p) { EXPECT_EQ(p.textIndexMode, P::KTextIndexAttributes); }},
        {{"-tilelist=12,'a,b',\"c\\\"d\""},
         [](const P& p) {
             // Quotes protect a comma, so 'a,b' is one layer name and not two fields, and a
             // backslash keeps a quote inside a quoted label: the argument "c\"d" gives c"d.
             EXPECT_EQ(p.tileListZoom, 12);
             EXPECT_EQ(p.tileListLayer.ToUtf8(), "a,b");
             EXPECT_EQ(p.tileListLabel.ToUtf8(), "c\"d");
         }},
        {{"-tilelist=3"}, [](const P& p) { EXPECT_EQ(p.tileListLayer.ToUtf8(), "outline"); }},
        {{"-transliterate=el"},
         [](const P& p) {
             // The language given here also becomes the locale, with no separate locale option.
             EXPECT_TRUE(p.transliterate);
             EXPECT_EQ(p.locale, "el");
         }},
        {{"-urbanareas=yes"}, [](const P& p) { EXPECT_TRUE(p.urbanAreas); }},
        {{"-v=4"}, [](const P& p) { EXPECT_EQ(p.majorVersion * 10 + p.minorVersion, 42); }},
        {{"-v=7.0"}, [](const P& p) { EXPECT_EQ(p.majorVersion * 10 + p.minorVersion, 70); }},
        {{"-v=8"}, [](const P& p) { EXPECT_EQ(p.majorVersion * 10 + p.minorVersion, 71); }},
        {{"-world=yes"},
         [](const P& p) {
             // A world map uses 5-byte positions in place of the default 4, just as
             // "largefile=yes" does, which is why both options are refused together with "v=4".
             EXPECT_TRUE(p.world);
             EXPECT_EQ(p.positionWidth, 5);
         }},
        {{"-world=no"}, [](const P& p) { EXPECT_FALSE(p.world); }},
        {{"-extent=13,52.3,13.8,52.7"},
         [](const P& p) {
             // The option gives west, south, east, north, the same order as TRect. 13 degrees is
             // exactly 27262976 units; the fractional values go through DegreesToExtentUnits so
             // that both sides round alike.
             EXPECT_EQ(p.outputs[0].extent,
                       TRect(13 * KDegree, DegreesToExtentUnits(52.3), DegreesToExtentUnits(13.8), DegreesToExtentUnits(52.7)));
         }},
        {{"-extent=0,0,1,1", "-extent=1,1,2,2", "-output=a", "b.qvf1"},
         [](const P& p) {
             // "b.qvf1" has no option in front, but its extension makes it an output. Extents and
             // outputs pair up in the order given, so the second extent, 1 to 2 degrees, belongs
             // to it.
             ASSERT_EQ(p.outputs.size(), 2u);
             EXPECT_EQ(p.outputs[1].name.ToUtf8(), "b.qvf1");
             EXPECT_EQ(p.outputs[1].extent, TRect(KDegree, KDegree, 2 * KDegree, 2 * KDegree));
         }},
        {{"-margin=111.31949079327357", "-extent=0,0,1,1"},
         [](const P& p) {
             // One degree of latitude; of longitude at the northern edge, where it is widest.
             int32_t lon = int32_t(std::round(KDegree / std::cos(std::numbers::pi / 180)));
             // Here lon is 2097471, which is 319 units more than KDegree. The margin option stands
             // before the extent and still takes effect, so the two may come in either order.
             EXPECT_EQ(p.outputs[0].extent, TRect(-lon, -KDegree, KDegree + lon, 2 * KDegree));
         }},
        {{"-margin=-55.659745396636785", "-extent=0,0,2,2"},
         [](const P& p) {
             // Half a degree off every side (the longitude's at the equator, where it is narrowest).
             EXPECT_EQ(p.outputs[0].extent.minY, KDegree / 2);
             // The extent of 0 to 2 degrees shrinks to 0.5 to 1.5, that is 1048576 to 3145728
             // units.
             EXPECT_EQ(p.outputs[0].extent.maxY, 3 * KDegree / 2);
             // Only the order of the edges is checked for longitude, to show that a negative
             // margin that fits does not turn the rectangle inside out.
             EXPECT_LT(p.outputs[0].extent.minX, p.outputs[0].extent.maxX);
         }},
        {{"-location=0,0,10,10"},
         [](const P& p) {
             // 5 km either side of the equator's origin in spherical Mercator metres.
             const TRect& e = p.outputs[0].extent;
             // 5 km divided by 111.319 km per degree is about 0.0449 degrees. The tolerance covers
             // the rounding of that figure; the symmetry around the origin is checked exactly
             // below.
             EXPECT_NEAR(e.maxX / double(KDegree), 0.0449, 0.0001);
             EXPECT_EQ(e.minX, -e.maxX);
             EXPECT_EQ(e.minY, -e.maxY);
             EXPECT_EQ(p.locationWidth, 10);
         }},
        {{"-log=5tx"},
         [](const P&) {
             // The digit is the level and the "t" turns on time stamps; the "x" after it does not
             // become the time format, which is still "%c".
             EXPECT_EQ(Logger.MaxLevel(), 5);
             EXPECT_TRUE(Logger.TimeStamp());
             EXPECT_EQ(Logger.TimeFormat(), "%c");
         }},
        {{"-log=7t%H:%M"}, [](const P&) { EXPECT_EQ(Logger.TimeFormat(), "%H:%M"); }},
    };
    for (const TOptionCase& c : cases)
    {
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        // Adds the arguments of the case to any failure message, since all cases fail on lines of
        // the same table or test.
        SCOPED_TRACE(trace);
        std::vector<std::string> args = c.args;
        // A run without an input ends the process, so each case needs one. It goes last because
        // the layer and terrain options act on later inputs and the v option must come before any
        // input.
        args.push_back("-.osm");
        c.check(Parse(args));
        // All cases run inside one test, so GoogleTest does not reset the Logger between them.
        // Without this call the level and format of one log case would still hold in the next.
        TearDown();
    }
}

TEST_F(CommandLine, Defaults_AfterTheInputOnly)
{
    TCompileParameters p = Parse({"-.osm"});
    // ASSERT stops the test before the next line indexes an empty list.
    ASSERT_EQ(p.inputs.size(), 1u);
    EXPECT_EQ(p.inputs[0].name.ToUtf8(), "-.osm");
    ASSERT_EQ(p.outputs.size(), 1u);
    EXPECT_EQ(p.outputs[0].name.ToUtf8(), "map.qvf1");
    EXPECT_TRUE(p.outputs[0].extent.IsEmpty());
    ASSERT_EQ(p.routeProfiles.size(), 1u);
    EXPECT_EQ(p.routeProfiles[0], TRouteProfile(TRouteProfile::KCar));
    EXPECT_THAT(p.lowResolutionLevels, ElementsAre(64, 128, 256, 512, 1024, 2048, 4096));
    EXPECT_EQ(p.textIndexMode, 3u);
    EXPECT_EQ(p.majorVersion, 7);
    EXPECT_EQ(p.minorVersion, 1);
    EXPECT_EQ(p.positionWidth, 4);
    EXPECT_EQ(p.drivingSide, 0);
    EXPECT_TRUE(p.drivingSideKnown);
    EXPECT_EQ(p.imageEpsgCode, 3857u);
    // Both compression flags are on and the low 16 bits are zero. The interval option puts its
    // number into those bits, so "-interval=90" gives 0x3005A, and its limit of 65535 keeps it
    // clear of the flags.
    EXPECT_EQ(p.compression, 0x30000u);
    EXPECT_EQ(p.tileListLayer.ToUtf8(), "outline");
    EXPECT_NE(p.stringTable, nullptr);
    // Inputs named by rules files reach the block where it is now, after its moves.
    ASSERT_NE(p.ruleSets, nullptr);
    // Adds an input through ruleSets and expects it in the inputs of this very p. A link that
    // still led to the parser's own block would leave p with one input.
    TRulesFileInput named;
    named.name = CString("rules/roads.shp");
    named.codePage = 1252;
    p.ruleSets->AddInput(std::move(named));
    // The input from the command line stays first and the added one follows it.
    ASSERT_EQ(p.inputs.size(), 2u);
    EXPECT_EQ(p.inputs[1].name.ToUtf8(), "rules/roads.shp");
    EXPECT_EQ(p.inputs[1].codePage, 1252);
}

TEST_F(CommandLine, Prefix_FirstOneWins)
{
    // After '/', an argument beginning with '-' is a file; "-." is always standard input.
    TCompileParameters p = Parse({"/clip=no", "-.osm", "-x.osm", "/output=o"});
    // Two inputs mean that "/clip=no" and "/output=o" were both read as options. The first option
    // alone sets the prefix for the whole command line.
    ASSERT_EQ(p.inputs.size(), 2u);
    EXPECT_EQ(p.inputs[1].name.ToUtf8(), "-x.osm");
    EXPECT_FALSE(p.clip);
    EXPECT_EQ(p.outputs[0].name.ToUtf8(), "o.qvf1");
}

TEST_F(CommandLine, DefaultOutputName_FromFirstInputOnItsOwn)
{
    // The input files have to exist, because the parser ends the run on an input name it cannot
    // find.
    const Galdrimon::Test::CTemporaryFolder dir("skelbor-test");
    std::string berlin = TouchOsm(dir, "data/berlin.osm");
    // With more than one input no single file can name the map, so the default "map.qvf1" is used.
    EXPECT_EQ(Parse({"-input=" + berlin, "-.osm"}).outputs[0].name.ToUtf8(), "map.qvf1");
    // An input given by the option keeps its folder in the output name, while the same path given
    // as a bare argument, as below, leaves only the file name, in the current folder.
    EXPECT_EQ(Parse({"-input=" + berlin}).outputs[0].name.ToUtf8(), dir.Path() + "/data/berlin.qvf1");
    // An absolute path can only follow an option that made '-' the prefix.
    EXPECT_EQ(Parse({"-clip=yes", berlin}).outputs[0].name.ToUtf8(), "berlin.qvf1");
    EXPECT_EQ(Parse({"-clip=yes", berlin, "x.y.qvf1"}).outputs[0].name.ToUtf8(), "x.y.qvf1");
    // Compressed XML and PBF are named as their XML would be.
    for (const char* name : {"data/berlin.osm.pbf", "data/berlin.osm.gz", "data/berlin.osm.bz2"})
        EXPECT_EQ(Parse({"-clip=yes", TouchOsm(dir, name)}).outputs[0].name.ToUtf8(), "berlin.qvf1") << name;
    // Standard input has no file name to borrow, so the name falls back to the default even when
    // it is the only input.
    EXPECT_EQ(Parse({"-.pbf"}).outputs[0].name.ToUtf8(), "map.qvf1");
}

TEST_F(CommandLine, Margin_NearThePoleStaysInTheWorld)
{
    // 500 km is about 4.49 degrees of latitude, so the south edge moves from 80 to about 75.51.
    // The north edge is already at the pole and must stay at 90.
    TCompileParameters p = Parse({"-extent=10,80,20,90", "-margin=500", "-.osm"});
    const TRect& e = p.outputs[0].extent;
    // At the pole a degree of longitude has no width, so the margin widens the extent to the full
    // circle. Comparing minY with itself leaves it out of the exact comparison; the next line
    // checks it with a tolerance.
    EXPECT_EQ(e, TRect(-180 * KDegree, e.minY, 180 * KDegree, 90 * KDegree));
    EXPECT_NEAR(e.minY / double(KDegree), 80 - 500 / 111.31949079327357, 1e-6);

    // Across the antimeridian the extent keeps its east edge beyond 180 degrees.
    TCompileParameters q = Parse({"-extent=170,0,-170,10", "-margin=111.31949079327357", "-.osm"});
    // The longitude margin is taken at 10 degrees north, the edge farthest from the equator, and
    // comes to about 1.0154 degrees. The west edge is then about 168.985, and the east edge, -170
    // held as 190, about 191.015.
    double margin = 1 / std::cos(10 * std::numbers::pi / 180);
    EXPECT_NEAR(q.outputs[0].extent.minX / double(KDegree), 170 - margin, 1e-6);
    EXPECT_NEAR(q.outputs[0].extent.maxX / double(KDegree), 190 + margin, 1e-6);
}

// One expected failure, used by both the bad-value test and the test of outputs that clash with
// sources.
struct TErrorCase
{
    std::vector<std::string> args;
    // A regular expression searched for in the child's stderr, not a whole text: a fragment is
    // enough, but brackets, braces and plus signs meant literally need a backslash.
    const char* message;
    // Exit status of the child, whether the parser ended the process itself or ParseOrDie turned a
    // thrown TResult into a status.
    int code;
};

TEST_F(CommandLine, BadValues_EndTheProgramWithTheirMessage)
{
    // The threadsafe style starts the test program anew for each death test instead of only
    // forking, which is slower but does not depend on what other threads hold at that moment.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Order counts within a case: "+proj=merc" before "-project=utm" gives a different message
    // from the reverse, so both are listed.
    const TErrorCase cases[] = {
        {{}, "No input files. At least one input file is needed. Type 'Skelbor -h' for help.", 46},
        {{"-cg=maybe"}, "illegal value 'maybe' for the 'cg' command-line option; legal values are 'yes' and 'no'", 46},
        {{"-clip=1"}, "illegal value '1' for the 'clip' command-line option; legal values are 'yes' and 'no'", 46},
        {{"-compress=x"},
         "illegal value 'x' for the 'compress' command-line option; legal values are 'yes', 'no', 'a', 's', 'as' and "
         "'sa'",
         46},
        {{"-drivingside=l"},
         "illegal value 'l' for the 'drivingside' command-line option; legal values are 'auto, 'left' \\(or 'yes'\\) "
         "and 'right' \\(or 'no'\\)",
         46},
        {{"-driveonleft=l"},
         "illegal value 'l' for the 'driveonleft' command-line option; legal values are 'auto, 'yes' \\(or 'left'\\) "
         "and 'no' \\(or 'right'\\)",
         46},
        {{"-hublabels=1"}, "illegal value '1' for the 'hublabels' command-line option", 46},
        {{"-largefile=1"}, "illegal value '1' for the 'largefile' command-line option", 46},
        {{"-urbanareas=1"}, "illegal value '1' for the 'urbanareas' command-line option", 46},
        {{"-interval=0"}, "illegal value '0' for the 'interval' command-line option; legal values are 1...65535", 46},
        {{"-interval=65536"}, "legal values are 1...65535", 46},
        {{"-lowres=4097"}, "illegal value '4097' for the 'lowres' command-line option; legal values are 1...4096", 46},
        {{"-split=1"}, "illegal value '1' for the 'split' command-line option; legal values are 2 upwards", 46},
        {{"-terrain=flat"},
         "illegal value 'flat' for the 'terrain' command-line option; legal values are 'height-feet', "
         "'height-metres', 'shadow', and 'height-shadow'",
         46},
        {{"-textindex=all"},
         "illegal value 'all' for the 'textindex' command-line option; legal values are 'yes', 'no' and 'full'", 46},
        {{"-log=8"}, "illegal value '8' for the 'log' command-line option; legal values are 0...7\\{t\\{time format\\}\\}", 46},
        {{"-log=x"}, "illegal value 'x' for the 'log' command-line option", 46},
        {{"-lowreslayers=64,0,128"},
         "illegal value '64,0,128' for the 'lowreslayers' command-line option; legal values are 'yes', 'no'\n\tor a "
         "comma-separated list of resolutions",
         46},
        {{"-lowreslayers=64x"}, "illegal value '64x' for the 'lowreslayers' command-line option", 46},
        {{"-graticule=5x"},
         "illegal graticule unit 'x': legal units are 'd' \\(degree\\), 'm' \\(minute\\) and 's' \\(second\\); 'd' "
         "may be omitted",
         46},
        {{"-graticule=181"},
         "illegal graticule interval '181' degrees; values must be in the range 0.0001 ... 180 degrees", 46},
        {{"-grid=1d"},
         "illegal grid unit 'd': legal units are 'k' \\(kilometre\\) and 'm' \\(metre\\); 'k' may be omitted", 46},
        {{"-grid=20000"}, "illegal grid interval '20000' km; values must be in the range 0.0001 ... 10,000 km", 46},
        {{"-location=1,2,3"},
         "the 'location' command-line option must be followed by 4 comma-separated values: "
         "lon,lat,width\\(km\\),height\\(km\\)",
         46},
        {{"-location=0,91,1,1"}, "illegal value for lon,lat,width or height in the 'location' command-line option", 46},
        {{"-location=0,0,0,1"}, "illegal value for lon,lat,width or height in the 'location' command-line option", 46},
        {{"-route=ct3"},
         "illegal value 'ct3' for the 'route=ct\\{N\\}' command-line option; legal values are: 'ct', 'ct1', 'ct2', "
         "'ct4', 'ct8', and 'ct16'",
         46},
        {{"-route=tt32"}, "illegal value 'tt32' for the 'route=tt\\{N\\}' command-line option", 46},
        {{"-route=x"},
         "illegal value 'x' for the 'route' command-line option; legal values are: 'a', 'c', 'ch', 'cs', "
         "'ct\\{N\\}', 't', 'tc', 'tech', 'tt\\{N\\}', 'yes' and 'no'",
         46},
        {{"-sun=400"},
         "illegal value '400' for the 'sun' command-line option; legal values are 0...360\\{,0...90\\{,0...\\}\\}",
         46},
        {{"-sun=10,10,0"}, "for the 'sun' command-line option", 46},
        {{"-project=1"}, "unknown EPSG code 1", 15},
        {{"-imageprojection=1"}, "unknown EPSG code 1", 15},
        {{"+proj=merc", "-project=utm"},
         "the 'project' option, and proj4 parameters starting with \\+, cannot both be used; choose one or the other",
         15},
        {{"-project=utm", "+proj=merc"},
         "the project parameter, and proj4 parameters starting with '\\+', cannot both be used; choose one or the "
         "other",
         15},
        {{"-clip"}, "command-line option 'clip' was not followed by '=' and a value", 46},
        {{"-clip="}, "command-line option 'clip=' was not followed by '=' and a value", 46},
        {{"/cg"}, "command-line option 'cg' was not followed by '=' and a value", 46},
        // An absolute path is an input file, not an option.
        {{"/data/map.osm"}, "the input file '/data/map.osm' does not exist", 46},
        {{"-extent=0,0,1,1", "-extent=1,1,2,2", "-output=a"}, "more extents than output files", 46},
        {{"-extent=8.5,47.3,8.6,47.4", "-margin=-10"}, "the margin of -10 km leaves nothing of the extent 8.5,47.3,8.6,47.4",
         46},
        {{"a.qvf1", "b.qvf1"}, "more output files than extents", 46},
        {{"-input=x.qvf1"}, "input from qvf1 files is not supported", 46},
        {{"no-such-file.osm"}, "the input file 'no-such-file.osm' does not exist", 46},
        {{"-usgs=no-such-folder"}, "'no-such-folder' is not a directory", 46},
        {{"-mastermap=no-such-folder"}, "'no-such-folder' is not a directory", 46},
        {{"rules.skelbor"}, "cannot read import rules file 'rules.skelbor': ", 6},
        {{"-routeprofile=car,no-such-profile.xml"}, "", 6},
        // The faults mended here: a v option after an input would leave the input with
        // rules that are gone; too many low-resolution levels and version 4 with large
        // files would write maps that cannot be read.
        {{"-.osm", "-v=6"}, "the 'v' command-line option must come before any input files", 46},
        {{"-.osm", "-.pbf"}, "standard input can be read only once, but '-.osm' and '-.pbf' both name it", 46},
        {{"-.osm", "-input=-.osm,1,2,3,4"}, "standard input can be read only once", 46},
        {{"-lowreslayers=" + [] {
              std::string list;
              // 256 entries are one more than the limit of 255. They start at 1 because a
              // resolution of 0 is refused for its own reason, as the "64,0,128" case shows.
              for (int i = 1; i <= 256; i++)
                  list += std::to_string(i) + ",";
              // Drops the comma after the last number, so the list holds exactly 256 numbers and
              // nothing else.
              list.pop_back();
              return list;
          }()},
         "for the 'lowreslayers' command-line option; no more than 255 resolutions may be given", 46},
        {{"-v=4", "-largefile=yes"},
         "large files \\('largefile=yes' or 'world=yes'\\) cannot be written in QVF1 version 4; use 'v=5' or later",
         46},
        {{"-world=yes", "-v=4"}, "cannot be written in QVF1 version 4", 46},
    };
    for (const TErrorCase& c : cases)
    {
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        std::vector<std::string> args = c.args;
        // The added input keeps the missing-input error from hiding the one under test. The empty
        // case is there to show that very error, and cases that start with "-.osm" would otherwise
        // name standard input twice.
        if (!args.empty() && args[0] != "-.osm")
            args.push_back("-.osm");
        // The parser runs in the child, so its exit does not stop the loop, and a failed case does
        // not keep the later ones from running.
        EXPECT_EXIT(ParseOrDie(args), testing::ExitedWithCode(c.code), c.message);
    }
}

// Options accepted but without effect in the run they are given to are warned of.
TEST_F(CommandLine, OptionsWithoutEffect_AreWarnedOf)
{
    // Each option comes with cases that do and do not give it an effect: hublabels works with
    // "tech" but not with "c", routeprofile works with "c" and "tt2" but not with "t" or without a
    // route option, and terrain and layer need an input after them.
    const struct
    {
        // Complete argument lists, input included, because here the place of "-.osm" decides
        // whether there is a warning.
        std::vector<std::string> args;
        const char* warning; // empty: none
    } cases[] = {
        {{"-hublabels=yes", "-.osm"}, "'hublabels=yes' has no effect"},
        {{"-route=c", "-hublabels=yes", "-.osm"}, "'hublabels=yes' has no effect"},
        {{"-route=tech", "-hublabels=yes", "-.osm"}, ""},
        {{"-routeprofile=walk", "-.osm"}, "'routeprofile' has no effect"},
        {{"-route=t", "-routeprofile=walk", "-.osm"}, "'routeprofile' has no effect"},
        {{"-route=c", "-routeprofile=walk", "-.osm"}, ""},
        {{"-route=tt2", "-routeprofile=walk,car", "-.osm"}, ""},
        {{"-.osm", "-terrain=height"}, "'terrain' comes after the last input"},
        {{"-terrain=height", "-.osm"}, ""},
        {{"-.osm", "-layer=relief"}, "'layer' comes after the last input"},
        {{"-layer=relief", "-.osm"}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.front());
        // Capture has to start before Parse. GoogleTest allows one stderr capture at a time, so
        // the matching GetCapturedStderr below must run before the next round begins.
        testing::internal::CaptureStderr();
        Parse(c.args);
        const std::string log = testing::internal::GetCapturedStderr();
        // With no warning expected, the word must not appear at all, so an unrelated warning fails
        // the case as well.
        if (*c.warning)
            EXPECT_THAT(log, testing::HasSubstr(std::string("warning: the option ") + c.warning));
        else
            EXPECT_THAT(log, testing::Not(testing::HasSubstr("warning")));
    }
}

// A map is renamed over its output name, so an output naming a file the run reads would
// replace that file with the map.
TEST_F(CommandLine, OutputNamingASource_IsRefused)
{
    // In this style the child runs the test again from its start, so the files below are made
    // there too before the death statement is reached. The patterns use ".*" for the folder part
    // of a path.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const Galdrimon::Test::CTemporaryFolder dir("skelbor-test");
    const std::string osm = TouchOsm(dir, "data/town.osm");
    const std::string rules = dir / "data/rules.skelbor";
    // A rules file with nothing but its root element is enough for the parser to read it and go on
    // to the check of the output name.
    std::ofstream(rules) << "<GaldrimonImportRules/>";
    // Gives the input a second name, so the clash is only found if links are followed; comparing
    // the path texts would miss it, as it would for the "data/../data" case.
    std::filesystem::create_symlink(osm, dir / "link.osm");
    // A folder whose extension makes it count as an output, so it reaches the output check without
    // an output option.
    std::filesystem::create_directory(dir / "folder.qvf1");
    // In these expressions "/" binds tighter than "+", so dir / "link.osm" is joined first and
    // then put after "-output=". The case with two extents places the clash in the second output,
    // so checking only the first would not do.
    const TErrorCase cases[] = {
        {{osm, "-output=" + osm}, "the output file '.*town.osm' is the input file '.*town.osm'", 46},
        {{osm, "-output=" + dir.Path() + "/data/../data/town.osm"}, "is the input file", 46},
        {{osm, "-output=" + dir / "link.osm"}, "is the input file", 46},
        {{"-input=" + osm, "-output=" + osm}, "is the input file", 46},
        {{"-extent=0,0,1,1", "-output=" + dir / "a.qvf1", "-extent=1,1,2,2", osm, "-output=" + osm},
         "is the input file", 46},
        {{rules, osm, "-output=" + rules}, "is the file '.*rules.skelbor' read by the command line", 46},
        // A folder takes no map: the run would fail only once the map was made, and a name
        // ending in '/' became a hidden file ".qvf1" in the folder.
        {{osm, "-output=" + dir / "data/"}, "the output '.*data/.qvf1' names a folder; give the map a file name", 46},
        {{osm, dir / "folder.qvf1"}, "the output '.*folder.qvf1' names a folder", 46},
    };
    for (const TErrorCase& c : cases)
    {
        // The last argument of each case is the output that should be refused, which is enough to
        // tell the cases apart.
        SCOPED_TRACE(c.args.back());
        EXPECT_EXIT(ParseOrDie(c.args), testing::ExitedWithCode(c.code), c.message);
    }
    // A map beside its input, or named as an input that does not exist yet, is fine.
    EXPECT_EQ(Parse({osm, "-output=" + dir / "data/town.qvf1"}).outputs[0].name.ToUtf8(), dir / "data/town.qvf1");
    // Standard input is not a file that the map could replace, so an output spelled the same way
    // is accepted, and its extension is kept.
    EXPECT_EQ(Parse({"-.osm", "-output=-.osm"}).outputs[0].name.ToUtf8(), "-.osm");
}

// These errors come out of the parser as a TResult instead of ending the process, so they can be
// caught here without a child process.
TEST_F(CommandLine, ThrownCodes_LeaveTheParser)
{
    EXPECT_THROW(
        {
            try
            {
                Parse({"-foo=1", "-.osm"});
            }
            catch (const TResult& r)
            {
                EXPECT_EQ(r.Code(), KErrorInvalidArgument);
                // Thrown again so that EXPECT_THROW sees it. Without this line the block would end
                // normally and the test would fail even with the right code.
                throw;
            }
        },
        TResult);
    // 4 is refused although 0 and 6 are accepted in the option table. Only the type of the
    // exception is checked here, not its code.
    EXPECT_THROW(Parse({"-res=4", "-.osm"}), TResult);
}

TEST_F(CommandLine, Listings_EndWithStatusZero)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The matcher sees only the child's stderr. With "log=5" in front, the usage text must not
    // appear there, while plain "-h" below must end its stderr with it. Neither run names an
    // input, so the listing has to come before the check for missing inputs.
    EXPECT_EXIT(ParseOrDie({"-log=5", "-h"}), testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("Usage")));
    EXPECT_EXIT(ParseOrDie({"-h"}), testing::ExitedWithCode(0),
                testing::EndsWith("\n\nUsage: Skelbor { options } { inputfile { outputfile } }\n"
                                  "Purpose: to create Galdrimon map data files (QVF1 files).\n"
                                  "'Skelbor myfile.osm' creates a Mercator map from an OpenStreetMap data file.\n"
                                  "For more help type 'Skelbor -help'.\n"));
    // "-foo=1" throws when it is parsed, as ThrownCodes_LeaveTheParser shows, so status 0 means
    // that help ends the run before the next argument is looked at. The "$" ties the pattern to
    // the end of the listing.
    EXPECT_EXIT(ParseOrDie({"-help", "-foo=1"}), testing::ExitedWithCode(0),
                "\n/writerules - write the default Skelbor rules to standard output and quit\n$");
    EXPECT_EXIT(ParseOrDie({"-writeprojections"}), testing::ExitedWithCode(0), "");
    // The rules go to standard output, which EXPECT_EXIT does not match against, so the exit
    // status is what this line tests.
    EXPECT_EXIT(ParseOrDie({"-writerules"}), testing::ExitedWithCode(0), "");
}

} // namespace
