/*
 * Exercises the map compiler from command line text to finished map files, and the entry functions
 * of the program around it. A test turns an argument list into a compiler through the real parser,
 * then checks its parameter report, its projection or the map written by a run. Runs expected to
 * end the process go through death tests that compare exit code and stderr. Finished maps are
 * reopened through the database reader, and where two maps must agree, each is flattened to sorted
 * text per layer so that record order and file positions do not matter. Input files are written to
 * a temporary folder shared by the process, under names that carry the running test's name.
 */
#include "compiler/MapCompiler.h"

#include "TemporaryFolder.h"

#include "base/Logger.h"
#include "compiler/ParsedCommandLine.h"
#include "compiler/FileArguments.h"
#include "compiler/SkelborProgram.h"
#include "geometry/Projection.h"
#include "import/GeneratedObjectId.h"
#include "base/FileInputStream.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "mapdata/Type1TextIndex.h"
#include "base/StringMatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using namespace Galdrimon;
using testing::ElementsAre;

namespace
{

// Extents are whole numbers in units of 1/2097152 (2 to the power 21) degree. Even 360 degrees is
// 754974720 units, which still fits in int32_t.
constexpr int32_t KDegree = 2097152;

// Goes through the real parser so that tests see the same defaults and error exits as a command
// line. ParseArguments fills the projection table through the pointer, so the table may be moved
// into the compiler only after parsing has finished.
CMapCompiler MakeCompiler(const std::vector<std::string>& args)
{
    TProjectionNameTable table;
    TCompileParameters parameters = ParseArguments(args, &table);
    return CMapCompiler(std::move(parameters), std::move(table));
}

// The temporary folder of the test process, removed when the process ends, relative to the
// current directory: an absolute path would begin with the option prefix '/'.
std::string TempFolder()
{
    // A static local is built on the first call and destroyed at process exit, so calls within one
    // process share one folder and its files outlive the test that wrote them.
    static const Galdrimon::Test::CTemporaryFolder folder("map-compiler");
    return std::filesystem::relative(folder.Path()).string();
}

// A file of that name, prefixed with the test's, and content in the temporary folder; returns
// its path relative to the current directory.
std::string TempFile(const char* name, const char* content)
{
    // current_test_info() is null outside a running test, so this may be called only from a test
    // body or from something it calls. The prefix keeps equal names apart: two tests write a
    // roads.shp and two a plain.osm. The suite name is not part of it, so tests of the same name
    // in two suites would share files.
    const std::string path =
        TempFolder() + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
    // The stream is a temporary that is destroyed, and so flushed and closed, at the end of this
    // statement. A compiler may therefore open the path as soon as it is returned.
    std::ofstream(path) << content;
    return path;
}

TInputFileSpec Input(const char* name, int32_t kind = TInputFileSpec::KFile)
{
    TInputFileSpec input;
    input.name = CString(name);
    input.inputKind = kind;
    return input;
}

TEST(MapCompiler, InputOrder)
{
    std::vector<TInputFileSpec> inputs{Input("a.tif"),        Input("b.osm"),
                                       Input("c.shp"),        Input("x/land_polygons.shp"),
                                       Input("heights", 1),   Input("d.OSM"),
                                       Input("e.PNG"),        Input("f.txt"),
                                       Input("hf.osm", 1)};
    SortInputs(inputs);
    std::vector<std::string> names;
    for (const TInputFileSpec& input : inputs)
        names.push_back(input.name.ToUtf8());
    // ElementsAre demands the whole sequence. The height input moves behind e.PNG although it was
    // given before it.
    EXPECT_THAT(names, ElementsAre("b.osm", "d.OSM", "hf.osm", "c.shp", "f.txt", "a.tif", "e.PNG", "heights",
                                   "x/land_polygons.shp"));
}

TEST(MapCompiler, DescribeInputFile)
{
    TInputFileSpec input = Input("berlin.osm");
    EXPECT_EQ(DescribeInputFile(input), "name=berlin.osm");
    // The rectangle is minX, minY, maxX, maxY in extent units, while the text is in degrees:
    // KDegree / 2 is 1048576 units and prints as 0.5. Without an extent, as above, that part is
    // left out altogether.
    input.extent = TRect(13 * KDegree, KDegree / 2, 14 * KDegree, KDegree);
    EXPECT_EQ(DescribeInputFile(input), "name=berlin.osm extent=13,0.5,14,1");
}

TEST(MapCompiler, ParameterReport_DefaultsInOrder)
{
    // A name of "-" plus an extension stands for standard input with the type given by the
    // extension, so no file has to exist. The matcher lists the complete report in order, so a new
    // or reordered report line must be entered here as well.
    CMapCompiler compiler = MakeCompiler({"-.osm"});
    EXPECT_THAT(compiler.ParameterReport(),
                ElementsAre("param: QVF1 version = 7.1", "param: 1 input file", "param: input file: name=-.osm",
                            "param: output file 1: name='map.qvf1'", "param: max region objects = 4096",
                            "param: max region extent = 3200000", "param: create a full text index",
                            "param: generate low res layers", "param: generate route info table (a-star)",
                            "param: clip objects to extent", "param: output resolution = 5",
                            "param: compress array map objects", "param: compress string attributes",
                            "param: sun direction = 315 degrees, sun height = 45 degrees, height multiplier = 2",
                            "param: the driving side is determined automatically by country"));
}

// Gives nearly every option a value other than its default, so that a setting lost between parser
// and report shows up as a missing or changed line.
TEST(MapCompiler, ParameterReport_EverySetting)
{
    // Standard input can be read once: the second input is a file.
    const std::string second = GALDRIMON_TEST_DATA "/tiny.osm";
    // Several values are converted on the way. The output extent 170 to -170 crosses the
    // antimeridian, so its right edge becomes -170 + 360 = 190. The underscore in A_B turns into a
    // space, 30m of graticule is half a degree, and 500m of grid is 0.5 km. The two -compress
    // options add up: "no" clears both kinds and "s" then brings back strings alone, which is why
    // no line about array objects is expected.
    CMapCompiler compiler = MakeCompiler(
        {"-v=6", "-.osm", second + ",1,2,3,4", "out.qvf1,170,-10,-170,10", "-name=A_B", "-copyright=(c)", "-split=100",
         "-project=utm", "-textindex=yes", "-urbanareas=yes", "-setaddresslayers=road", "-route=ct2",
         "-routelayers=road", "-hublabels=yes", "-cg=yes", "-clip=no", "-res=0", "-lowres=20", "-compress=no",
         "-compress=s", "-interval=30", "-location=1,2,3,4", "-tilelist=12,x,y", "-transliterate=ru",
         "-sun=270,30,1.5", "-graticule=1,30m", "-grid=500m", "-largefile=yes", "-drivingside=right"});
    EXPECT_THAT(
        compiler.ParameterReport(),
        ElementsAre("param: QVF1 version = 6.0", "param: 2 input files", "param: input file 1: name=-.osm",
                    "param: input file 2: name=" + second + " extent=1,2,3,4",
                    "param: output file 1: name='out.qvf1', extent = 170,-10,190,10", "param: data set name = 'A B'",
                    "param: copyright = '(c)'", "param: max region objects = 4096",
                    "param: max region extent = 100000", "param: split line objects: max points = 100",
                    "param: projection = utm", "param: create a text index", "param: generate low res layers",
                    "param: generate urban areas", "param: add address data from geonames postcodes to these layers: 'road'",
                    "param: generate route info table (contraction hierarchy (tiled)) using layers 'road'",
                    "param: store centre of gravity of polygons", "param: output resolution = 0",
                    "param: coordinate resolution = 20 (metres)", "param: compress string attributes",
                    "param: terrain interval = 30 meters", "param: location = 1,2, width = 3km, height = 4km",
                    "param: tile list zoom=12 layer=x label=y", "param: transliterate", "param: locale = 'ru'",
                    "param: sun direction = 270 degrees, sun height = 30 degrees, height multiplier = 1.5",
                    "param: create a graticule with a 1-degree interval",
                    "param: create a graticule with a 0.5-degree interval", "param: create a grid with a 0.5-km interval",
                    "param: large file support: file positions are stored in 5 bytes",
                    "param: all roads are marked as drive-on-right"));

    // Covers values that exclude those above. Hub labels are reported with the turn-expanded
    // table, whereas the ct2 run above asks for them and gets no such line. The region extent also
    // follows the resolution: 3200000 at the default 5, 100000 at 0 and 0 at 6.
    CMapCompiler tech = MakeCompiler({"-.osm", "-route=tech", "-hublabels=yes", "-drivingside=left", "-res=6"});
    std::vector<std::string> report = tech.ParameterReport();
    EXPECT_THAT(report, testing::Contains("param: generate route info table (turn-expanded contraction hierarchy)"));
    EXPECT_THAT(report, testing::Contains("param: create hub labels for time/distance matrix calculation"));
    EXPECT_THAT(report, testing::Contains("param: max region extent = 0"));
    EXPECT_THAT(report, testing::Contains("param: all roads are marked as drive-on-left"));
    EXPECT_THAT(MakeCompiler({"-.osm", "-route=cs"}).ParameterReport(),
                testing::Contains("param: generate route info table (contraction hierarchy, stand-alone)"));
    // Searches for a substring, not a full line, so that a route line of any variety makes the
    // check fail.
    EXPECT_THAT(MakeCompiler({"-.osm", "-route=no"}).ParameterReport(),
                testing::Not(testing::Contains(testing::HasSubstr("route info"))));
    EXPECT_THAT(MakeCompiler({"-.osm", "+proj=merc"}).ParameterReport(),
                testing::Contains("param: Proj parameters = '+proj=merc'"));
}

TEST(MapCompiler, ProjectionDefinitionForName_Inference)
{
    // One call per row: a projection name, what has to be inferred from the extent, the extent in
    // extent units, and the exact Proj text expected. Rows with KInferNothing pass an empty
    // rectangle, and their definitions hold no inferred value.
    struct TCase
    {
        const char* name;
        int32_t kind;
        TRect extent;
        const char* definition;
    };
    // Converts with the library's own function, since fractional degrees such as 2.3 are not a
    // whole number of units.
    auto deg = [](double d) { return DegreesToExtentUnits(d); };
    // Inferred values come from the middle of the extent. For utm, 2.3 to 2.4 has its centre at
    // 2.35, and (2.35 + 180) / 6 is 30.4, so the zone is 31; a centre south of the equator adds
    // +south. An extent of 179 to 181 has its centre at 180, which wraps to -180 and gives zone 1.
    // The standard parallels lie a quarter of the height inside the edges: 40 to 60 gives 45 and
    // 55. In the rounding rows, -0.375 becomes -0.38 and 0.125 becomes 0.13.
    const TCase cases[] = {
        {"tmerc", KInferCentralMeridian, TRect(10 * KDegree, 0, 12 * KDegree, KDegree),
         "+proj=tmerc +lon_0=11 +ellps=WGS84"},
        {"utm", KInferUtmZone, TRect(deg(2.3), deg(48.8), deg(2.4), deg(48.9)), "+proj=utm +zone=31 +ellps=WGS84"},
        {"utme", KInferUtmZone, TRect(deg(151.1), deg(-34), deg(151.3), deg(-33.8)),
         "+proj=utm +zone=56 +south +ellps=WGS84"},
        {"utm", KInferUtmZone, TRect(deg(179), 0, deg(181), KDegree), "+proj=utm +zone=1 +ellps=WGS84"},
        {"laea", KInferCentralPointLat0, TRect(deg(10), deg(50), deg(11), deg(51)),
         "+proj=laea +lon_0=10.5 +lat_0=50.5 +ellps=WGS84"},
        {"lcc", KInferStandardParallels, TRect(deg(0), deg(40), deg(10), deg(60)),
         "+proj=lcc +lon_0=5 +lat_1=45 +lat_2=55 +ellps=WGS84"},
        {"bonne", KInferCentralPointLat1, TRect(deg(-3), deg(1), deg(-2), deg(2)),
         "+proj=bonne +lon_0=-2.5 +lat_1=1.5 +ellps=WGS84"},
        {"ced", KInferLatitudeOfTrueScale, TRect(deg(0), deg(10), deg(1), deg(11)),
         "+proj=eqc +lon_0=0.5 +lat_ts=10.5 +ellps=WGS84"},
        // The centre of an extent across the antimeridian is brought back to -180.
        {"sinu", KInferCentralMeridian, TRect(deg(179), 0, deg(181), KDegree), "+proj=sinu +lon_0=-180 +ellps=WGS84"},
        // Rounded to hundredths, halves away from zero.
        {"sinu", KInferCentralMeridian, TRect(deg(-0.5), 0, deg(-0.25), KDegree),
         "+proj=sinu +lon_0=-0.38 +ellps=WGS84"},
        {"sinu", KInferCentralMeridian, TRect(0, 0, deg(0.25), KDegree), "+proj=sinu +lon_0=0.13 +ellps=WGS84"},
        {"ups_south", KInferCentralMeridian, TRect(0, 0, 2 * KDegree, KDegree), "+proj=ups +south +lon_0=1 +ellps=WGS84"},
        {"merc", KInferNothing, TRect(), "+proj=merc +ellps=WGS84"},
        {"m", KInferNothing, TRect(), "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs"},
        {"pc", KInferNothing, TRect(), "+proj=eqc +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs"},
        {"miller", KInferNothing, TRect(),
         "+proj=mill +lon_0=0 +k=1 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs"},
    };
    for (const TCase& c : cases)
    {
        // Names the row in a failure message. Some names occur in several rows, so the expected
        // definition is needed to tell those apart.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProjectionDefinitionForName(c.name, c.kind, c.extent), c.definition);
    }
}

// The projection made for the run and its notice, for the default, named and EPSG
// projections.
TEST(MapCompiler, SetUpProjection_LogsItsParameters)
{
    struct TCase
    {
        std::vector<std::string> args;
        const char* log;
    };
    // The extents come from the -extent option in degrees and repeat rows of the inference test,
    // so the logged text must agree with what that test expects. The notice about a default
    // projection appears just in the row without a projection option.
    const TCase cases[] = {
        {{"-.osm"},
         "notice: using default projection m (Web Mercator)\n"
         "notice: projection's Proj parameters are: '+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 "
         "+no_defs'\n"},
        {{"-.osm", "-project=utm", "-extent=2.3,48.8,2.4,48.9"},
         "notice: projection's Proj parameters are: '+proj=utm +zone=31 +ellps=WGS84'\n"},
        {{"-.osm", "-project=laea", "-extent=10,50,11,51"},
         "notice: projection's Proj parameters are: '+proj=laea +lon_0=10.5 +lat_0=50.5 +ellps=WGS84'\n"},
        {{"-.osm", "-project=lcc", "-extent=0,40,10,60"},
         "notice: projection's Proj parameters are: '+proj=lcc +lon_0=5 +lat_1=45 +lat_2=55 +ellps=WGS84'\n"},
        {{"-.osm", "-project=27700"},
         "notice: projection's Proj parameters are: '+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 "
         "+y_0=-100000 +datum=OSGB36 +units=m +no_defs'\n"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.args.back());
        CMapCompiler compiler = MakeCompiler(c.args);
        // Capturing begins after the compiler is built, so that output from parsing stays out of
        // the text, which is compared as a whole.
        testing::internal::CaptureStderr();
        compiler.SetUpProjection();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
        ASSERT_NE(compiler.Projection(), nullptr);
    }
}

TEST(MapCompiler, CreateProjection_Failures)
{
    // In this style the child process starts the test program afresh and runs this test up to the
    // statement under test, instead of continuing from a fork. Statements ahead of a death test
    // are therefore executed again in each child.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(MakeCompiler({"-.osm", "-project=nosuch"}).CreateProjection(true), testing::ExitedWithCode(46),
                "unsupported projection 'nosuch'; type 'Skelbor writeprojections' for valid projections");
    // With false the projection is wanted for real use, so an inferring name without any extent
    // ends the process. The same arguments with true pass further down.
    EXPECT_EXIT(MakeCompiler({"-.osm", "-project=laea"}).CreateProjection(false), testing::ExitedWithCode(46),
                "no extent specified when creating projection and inferring central point, standard parallels, "
                "etc.;\n\tuse /extent on the command line or add OSM data or other map data from which an extent "
                "can be obtained");
    // The expected text is a regular expression, hence the escaped parentheses and plus sign.
    EXPECT_EXIT(MakeCompiler({"-.osm", "+proj=nosuch"}).CreateProjection(true), testing::ExitedWithCode(46),
                "illegal Proj parameters \\(see .*\\): '\\+proj=nosuch'");

    // Without an extent the check stands the world in for the data: an inferring name
    // passes it even where the world's parameters are no projection (a conic at +-45).
    EXPECT_NE(MakeCompiler({"-.osm", "-project=laea"}).CreateProjection(true), nullptr);
    // A world extent puts the parallels a quarter inside -90 and 90, at -45 and 45, which no conic
    // can use. The check answers with null here and does not end the process, so a caller must not
    // take null from it as a fatal error.
    EXPECT_EQ(MakeCompiler({"-.osm", "-project=lcc"}).CreateProjection(true), nullptr);
}

// The location option gives longitude, latitude, width and height, the sizes in kilometres. Map
// units are 1/32 metre, so half of 10 km is 5000 m * 32 = 160000 units on each side of the centre.
TEST(MapCompiler, ApplyLocation_HalfSizesInMapUnits)
{
    CMapCompiler compiler = MakeCompiler({"-.osm", "-location=0,51.5,10,10"});
    // A copy taken before ApplyLocation, which works on the compiler's own parameters. A reference
    // would compare the later extent with itself.
    TRect mercatorExtent = compiler.Parameters().outputs[0].extent;
    std::unique_ptr<CProjection> projection = compiler.CreateProjection(false);
    compiler.ApplyLocation(*projection);
    const TCompileParameters& p = compiler.Parameters();
    TPoint centre = projection->DegreesToMapPointInt(TPoint(0, DegreesToExtentUnits(51.5)));
    EXPECT_EQ(p.locationRect, TRect(centre.x - 160000, centre.y - 160000, centre.x + 160000, centre.y + 160000));
    // The default projection is the same Mercator the option used, at 1/32 metre.
    EXPECT_NEAR(p.outputs[0].extent.minX, mercatorExtent.minX, 2);
    EXPECT_NEAR(p.outputs[0].extent.maxY, mercatorExtent.maxY, 2);
}

TEST(MapCompiler, Run_StopsAtInputsItCannotReadAndWritesMaps)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // An image is read; one without a world file stops the run.
    const std::string image = TempFile("picture.png", "");
    // The pattern starts at the first report line and lets any number of lines follow. This shows
    // that the parameters are reported before the inputs are read, and the closing $ makes the
    // error the last output.
    EXPECT_EXIT(MakeCompiler({image}).Run(), testing::ExitedWithCode(46),
                "param: QVF1 version = 7.1\n(.*\n)*.*cannot find a world file for file '.*picture.png'\n\twith "
                "extension wld, pgw or pngw\n$");
    // A shapefile is read; one without its attribute table stops the run.
    const std::string roads = TempFile("roads.shp", "");
    // The table's name is derived from the shapefile's by swapping the extension, and the run ends
    // on that name although the .shp itself exists.
    EXPECT_EXIT(MakeCompiler({roads}).Run(), testing::ExitedWithCode(46), "cannot open file '.*roads.dbf'\n$");
    // OpenStreetMap files are read and compiled into a map beside the input.
    const std::string cafe = TempFile("cafe.osm", "<osm><node id=\"1\" lat=\"52.5\" lon=\"13.4\"/></osm>");
    // Without an output argument the map is named after the input's stem and lands in the current
    // directory, not in the temporary folder. It has to be removed by hand for that reason.
    const std::string map = std::filesystem::path(cafe).stem().string() + ".qvf1";
    // EXPECT_EXIT fails if its statement simply returns, so a run that succeeds needs the explicit
    // exit with code 0. The pattern is matched against the child's stderr.
    EXPECT_EXIT(
        {
            MakeCompiler({cafe}).Run();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "file '.*cafe.osm' successfully read\n(.*\n)*.*layer 'map-extent' has 1 object");
    std::remove(map.c_str());
    EXPECT_EXIT(MakeCompiler({"-.xyz"}).Run(), testing::ExitedWithCode(46), "unsupported input file type: '-.xyz'");
}

// The route option given last decides: tech followed by cs gives 4 << 20 (4194304), while c
// followed by tt2 gives 512 << 10 (524288). Neither tc nor a word that merely resembles the
// option, such as -routelayers=c or the file name route=c.osm, lowers the value.
TEST(SkelborProgram, LargeHeapPagesFromLessInputForTurnExpandedTables)
{
    const struct
    {
        // Laid out like argv with the program name first, so element 1 is the first real argument
        // and always exists.
        std::vector<const char*> arguments;
        uint64_t input;
    } cases[] = {
        {{"skelbor", "map.osm"}, 4 << 20},
        {{"skelbor", "-route=c", "map.osm"}, 4 << 20},
        {{"skelbor", "/route=ct4", "map.osm"}, 4 << 20},
        {{"skelbor", "-route=tech", "-route=cs", "map.osm"}, 4 << 20},
        {{"skelbor", "-route=c", "-route=tt2", "map.osm"}, 512 << 10},
        {{"skelbor", "-route=tech", "map.osm"}, 512 << 10},
        {{"skelbor", "-route=tt", "map.osm"}, 512 << 10},
        {{"skelbor", "-route=cs", "-route=a", "map.osm"}, 4 << 20},
        {{"skelbor", "-route=tc", "map.osm"}, 4 << 20},
        {{"skelbor", "-routelayers=c", "map.osm"}, 4 << 20},
        {{"skelbor", "route=c.osm"}, 4 << 20},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments[1]);
        EXPECT_EQ(LargeHeapPagesInput(int(c.arguments.size()), c.arguments.data()), c.input);
    }
}

TEST(SkelborProgram, ElapsedTimeText)
{
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit, so a mistaken divisor or a swapped field
    // shows. Hours, minutes and seconds are padded to two digits and days are not.
    EXPECT_EQ(ElapsedTimeText(90061), "generated file in 1d, 01h:01m:01s (90061 seconds in total)");
    EXPECT_EQ(ElapsedTimeText(0), "generated file in 0d, 00h:00m:00s (0 seconds in total)");
}

// Runs the program's entry function itself. An unknown option leaves with exit code 15, the other
// errors here with 46, so scripts can tell them apart.
TEST(SkelborProgram, CommandLineErrors)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const char* foo[] = {"Skelbor", "-foo=1"};
    EXPECT_EXIT(SkelborMain(2, foo), testing::ExitedWithCode(15),
                "notice: invalid command line option 'foo'\n"
                "error; invalid function parameter: Error in the command line. Type 'Skelbor -h' for help.\n$");
    const char* none[] = {"Skelbor"};
    EXPECT_EXIT(SkelborMain(1, none), testing::ExitedWithCode(46),
                "error: No input files. At least one input file is needed. Type 'Skelbor -h' for help.\n$");
    // An error ends the program even when the log level hides it.
    const char* hidden[] = {"Skelbor", "-log=2", "-clip=x"};
    // Anchored at both ends, the pattern requires that the single notice is the entire output. The
    // error about -clip stays hidden, and the exit code alone reports it.
    EXPECT_EXIT(SkelborMain(3, hidden), testing::ExitedWithCode(46), "^notice: Skelbor built using Galdrimon 7.8.28\n$");
    // The string must stay alive beside the array, which holds just a pointer into it.
    const std::string shapes = TempFile("roads.shp", "");
    const char* shp[] = {"Skelbor", shapes.c_str()};
    EXPECT_EXIT(SkelborMain(2, shp), testing::ExitedWithCode(46), "cannot open file '.*roads.dbf'");
}

} // namespace

namespace Galdrimon
{
namespace
{

// A compiled map carries its text index unless the command line turns it off.
TEST(MapCompiler, Run_AppendsTheTextIndex)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The names are UTF-8 bytes written as hex escapes. Such an escape swallows every hex digit
    // that follows it, so an escaped letter directly before one of a to f or a digit would need
    // the literal split there.
    const char* const osm = "<osm><node id=\"1\" lat=\"52.5\" lon=\"13.4\"><tag k=\"amenity\" v=\"cafe\"/>"
                            "<tag k=\"name\" v=\"Caf\xC3\xA9 Zo\xC3\xAB\"/></node>"
                            "<node id=\"2\" lat=\"52.51\" lon=\"13.41\"><tag k=\"amenity\" v=\"cafe\"/>"
                            "<tag k=\"name\" v=\"Park Avenue\"/></node></osm>";
    // The two inputs need different names because each map takes its name from its input; equal
    // stems would make the second run overwrite the first map.
    const std::string indexed = TempFile("indexed.osm", osm);
    const std::string plain = TempFile("plain.osm", osm);
    // Both maps are compiled before either is read: a death test's child process runs the
    // test body again up to its own statement.
    EXPECT_EXIT(
        {
            MakeCompiler({indexed}).Run();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "text index: index written to file");
    // An empty pattern matches any output, so this checks the exit code alone. That no index was
    // made is established below by opening the map.
    EXPECT_EXIT(
        {
            MakeCompiler({plain, "-textindex=no"}).Run();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    for (const auto& [input, index] : {std::pair{indexed, true}, std::pair{plain, false}})
    {
        SCOPED_TRACE(input);
        const std::string map = std::filesystem::path(input).stem().string() + ".qvf1";
        {
            // The inner block destroys the database, then the stream it reads from, before the
            // file is removed. Some platforms refuse to delete a file that is still open.
            CFileInputStream stream(map, 65536, 8);
            CType1MapDataBase database(stream, 6);
            EXPECT_EQ(database.TextIndex() != nullptr, index);
            // A section that is absent from the file has position 0, so the file's directory must
            // agree with what the reader offers.
            EXPECT_EQ(database.SectionLookup(KSectionTextIndex).position != 0, index);
            if (index)
            {
                // The built-in abbreviations give each name its shortened form too.
                auto count = [&](const char* text) {
                    size_t hits = 0;
                    database.TextIndex()->Find([&](uint64_t) { hits++; }, database.Reader(), CString(text),
                                               KStringMatchExact, nullptr, 0, nullptr);
                    return hits;
                };
                // The searches are in lower case although the names are capitalised, so exact
                // matching still ignores case. Each name belongs to one node, hence exactly one
                // hit.
                EXPECT_EQ(count("park avenue"), 1u);
                EXPECT_EQ(count("park ave"), 1u);
                EXPECT_EQ(count("caf\xC3\xA9 zo\xC3\xAB"), 1u);
            }
        }
        std::remove(map.c_str());
    }
}

// A run in this process, numbering generated objects (turn restrictions) from the start as
// the program does.
void Compile(const std::vector<std::string>& args)
{
    SetGeneratedObjectIdCounter(0);
    MakeCompiler(args).Run();
}

using TMapContents = std::map<std::string, std::multiset<std::string>>;

// Every object of a compiled map, layer by layer, as text: type, integer attribute, label,
// the other attributes sorted (coded ones are expanded at the end of the text) and the
// points. Identifiers (file positions) are left out.
TMapContents MapContents(const std::string& map)
{
    CFileInputStream stream(map, 65536, 8);
    CType1MapDataBase database(stream, 6);
    TMapContents layers;
    for (size_t i = 0; i < database.LayerCount(); i++)
    {
        const CString& layer = *database.LayerName(i);
        // Indexing creates the entry even if the search finds nothing, so a layer without objects
        // still takes part in the comparison.
        std::multiset<std::string>& objects = layers[layer.ToUtf8()];
        database.FindInLayer(layer, TRect::Unbounded(), [&](std::unique_ptr<CMapObject> object) {
            const std::u16string text = object->StringAttributes().ToUtf16String();
            std::vector<std::u16string> pieces;
            // Splits at null characters. "Cafe", a null and "a=1" make 8 characters: the first
            // piece ends at 4, the second runs from 5 to 8, and start becomes 9 and stops the
            // loop. Because the condition is <= and not <, an empty text still yields one empty
            // piece.
            for (size_t start = 0, end; start <= text.size(); start = end + 1)
            {
                end = std::min(text.find(u'\0', start), text.size());
                pieces.push_back(text.substr(start, end - start));
            }
            // The label is the first piece and keeps its place; the rest is sorted because its
            // order depends on how the strings were stored. The +1 is valid since the loop above
            // leaves at least one piece.
            std::sort(pieces.begin() + 1, pieces.end());
            std::string description = std::to_string(object->Type()) + "/" + std::to_string(object->IntegerAttribute());
            for (const std::u16string& piece : pieces)
                description += "|" + CString(piece).ToUtf8();
            // Each contour opens with a semicolon, so the same points divided differently into
            // contours do not compare equal.
            for (size_t c = 0; c < object->ContourCount(); c++)
            {
                description += ";";
                const TContour contour = object->ContourAt(c);
                for (size_t j = 0; j < contour.PointCount(); j++)
                    description += std::to_string(contour.XY(j).x) + "," + std::to_string(contour.XY(j).y) + " ";
            }
            objects.insert(description);
            return true;
        });
    }
    return layers;
}

// The layers of two maps hold the same objects; a difference is reported briefly.
void ExpectSameContents(const TMapContents& actual, const TMapContents& expected)
{
    std::vector<std::string> actualLayers, expectedLayers;
    for (const auto& [layer, objects] : actual)
        actualLayers.push_back(layer);
    for (const auto& [layer, objects] : expected)
        expectedLayers.push_back(layer);
    // Reports layers present on one side only. The loop below can then skip a layer missing from
    // the actual map without losing the failure.
    EXPECT_EQ(actualLayers, expectedLayers);
    for (const auto& [layer, objects] : expected)
    {
        const auto found = actual.find(layer);
        if (found == actual.end() || found->second == objects)
            continue;
        std::vector<std::string> onlyActual, onlyExpected;
        // On multisets the difference respects counts: three copies against one leaves two. Either
        // result may be empty when one side merely has extra objects, which is why the message
        // tests for that before taking an element.
        std::set_difference(found->second.begin(), found->second.end(), objects.begin(), objects.end(),
                            std::back_inserter(onlyActual));
        std::set_difference(objects.begin(), objects.end(), found->second.begin(), found->second.end(),
                            std::back_inserter(onlyExpected));
        ADD_FAILURE() << "layer " << layer << ": " << found->second.size() << " objects, expected " << objects.size()
                      << "; first unexpected: " << (onlyActual.empty() ? "" : onlyActual[0].substr(0, 200))
                      << "\nfirst missing: " << (onlyExpected.empty() ? "" : onlyExpected[0].substr(0, 200));
    }
}

// Once its last map's objects are written, a run frees its inputs and the arena their objects
// live in, while the route table and the text index are still to be made from the map: both
// are there, and the arena holds no block when the run ends.
TEST(MapCompiler, Run_FreesItsInputsBeforeTheRouteTable)
{
    // A named residential way through three nodes is enough to give the run both something to
    // route on and a name to index.
    const std::string osm =
        TempFile("roads.osm", "<osm><node id=\"1\" lat=\"52.5\" lon=\"13.4\"/>"
                              "<node id=\"2\" lat=\"52.51\" lon=\"13.41\"/><node id=\"3\" lat=\"52.52\" lon=\"13.4\"/>"
                              "<way id=\"10\"><nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/>"
                              "<tag k=\"highway\" v=\"residential\"/><tag k=\"name\" v=\"Lindenweg\"/></way></osm>");
    const std::string map = TempFolder() + "/freed-inputs.qvf1";
    testing::internal::CaptureStderr();
    SetGeneratedObjectIdCounter(0);
    // Compile() is not used here because its compiler is gone when it returns, and the arena has
    // to be examined after the run.
    CMapCompiler compiler = MakeCompiler({osm, map});
    compiler.Run();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(compiler.Arena().BlockCount(), 0u);
    {
        CFileInputStream stream(map, 65536, 8);
        CType1MapDataBase database(stream, 6);
        // No route option was given; the A* table is part of the default settings.
        EXPECT_NE(database.SectionLookup(KSectionRouteAStar).position, 0u);
        // An assertion that ends the test, since the index is dereferenced right after it.
        ASSERT_NE(database.TextIndex(), nullptr);
        size_t hits = 0;
        database.TextIndex()->Find([&](uint64_t) { hits++; }, database.Reader(), CString("lindenweg"),
                                   KStringMatchExact, nullptr, 0, nullptr);
        EXPECT_EQ(hits, 1u);
    }
    std::remove(map.c_str());
}

// Without string compression every record carries its own labels and attributes: the map
// reads back as the compressed one does, and its text index holds the names.
TEST(MapCompiler, Run_UncompressedStringsKeepEveryAttribute)
{
    std::string osm = "<osm>";
    // The digit completes the coordinates as well as the name, so node 1 lies at 52.51, 13.41 and
    // the four cafes have distinct places, names and house numbers. The street is the same for all
    // of them, giving the string table something to share.
    for (int i = 1; i <= 4; i++)
        osm += fmt::format("<node id=\"{}\" lat=\"52.5{}\" lon=\"13.4{}\"><tag k=\"amenity\" v=\"cafe\"/>"
                           "<tag k=\"name\" v=\"Caf\xC3\xA9 {}\"/><tag k=\"addr:street\" v=\"Park Avenue\"/>"
                           "<tag k=\"addr:housenumber\" v=\"{}\"/></node>",
                           i, i, i, i, i);
    osm += "<way id=\"10\"><nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/><tag k=\"highway\" v=\"residential\"/>"
           "<tag k=\"name\" v=\"Park Avenue\"/></way></osm>";
    const std::string coded = TempFile("coded.osm", osm.c_str());
    const std::string plain = TempFile("plain.osm", osm.c_str());
    testing::internal::CaptureStderr();
    // Both maps come from identical data under different file names, so they can exist side by
    // side and differ in the compression option alone.
    Compile({coded});
    Compile({"-compress=no", plain});
    testing::internal::GetCapturedStderr();
    const std::string codedMap = std::filesystem::path(coded).stem().string() + ".qvf1";
    const std::string plainMap = std::filesystem::path(plain).stem().string() + ".qvf1";

    const auto codedContents = MapContents(codedMap);
    const auto plainContents = MapContents(plainMap);
    ExpectSameContents(plainContents, codedContents);
    size_t named = 0, streets = 0;
    for (const auto& [layer, objects] : plainContents)
        for (const std::string& object : objects)
        {
            // The leading bar ties the match to the start of a piece, so a street attribute
            // reading "addr:street=Park Avenue" is not counted as a name. Four cafes and one way
            // give the 5 required below, and the cafes' streets the 4.
            named += object.find("|Caf\xC3\xA9 ") != std::string::npos || object.find("|Park Avenue") != std::string::npos;
            streets += object.find("|addr:street=Park Avenue") != std::string::npos;
        }
    EXPECT_GE(named, 5u);
    EXPECT_GE(streets, 4u);

    // The same words are found in both maps' text indexes; only the coded map has a string
    // table section.
    auto hits = [](const std::string& map, const char* text, bool& stringSection) {
        CFileInputStream stream(map, 65536, 8);
        CType1MapDataBase database(stream, 6);
        stringSection = database.SectionLookup(KSectionStringTable).position != 0;
        size_t found = 0;
        if (database.TextIndex())
            database.TextIndex()->Find([&](uint64_t) { found++; }, database.Reader(), CString(text), KStringMatchExact,
                                       nullptr, 0, nullptr);
        return found;
    };
    for (const char* text : {"park avenue", "caf\xC3\xA9 3"})
    {
        SCOPED_TRACE(text);
        // Both flags start at the opposite of the expected value, so a lookup that failed to set
        // them would be noticed.
        bool codedStrings = false, plainStrings = true;
        const size_t found = hits(plainMap, text, plainStrings);
        // Without this, two indexes that both find nothing would pass as equal.
        EXPECT_GT(found, 0u);
        EXPECT_EQ(found, hits(codedMap, text, codedStrings));
        EXPECT_TRUE(codedStrings);
        EXPECT_FALSE(plainStrings);
    }
    std::remove(codedMap.c_str());
    std::remove(plainMap.c_str());
}

// Several output maps in one run: each holds what a run of its own with that extent writes.
// An extent after an input file limits that input the same way.
TEST(MapCompiler, Run_SeveralOutputsEachGetTheirObjects)
{
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << osm << " is not available";
    // Appended to a file name, these limit that file to minimum longitude and latitude, then
    // maximum longitude and latitude. The two areas meet at 7.42, so objects there can concern
    // both maps.
    const std::string west = ",7.40,43.72,7.42,43.76";
    const std::string east = ",7.42,43.72,7.45,43.76";
    const std::string base = TempFolder() + "/";
    auto map = [&](const char* name) { return base + name + ".qvf1"; };
    testing::internal::CaptureStderr();
    // One run writes both maps, and the next two write each map alone as the reference. In the
    // fourth run the extent is attached to the input and the output has none.
    Compile({"-textindex=no", osm, map("w2") + west, map("e2") + east});
    Compile({"-textindex=no", osm, map("w1") + west});
    Compile({"-textindex=no", osm, map("e1") + east});
    Compile({"-textindex=no", osm + west, map("wi")});
    testing::internal::GetCapturedStderr();

    const auto westMap = MapContents(map("w1"));
    const auto eastMap = MapContents(map("e1"));
    ExpectSameContents(MapContents(map("w2")), westMap);
    ExpectSameContents(MapContents(map("e2")), eastMap);
    // These count layers, not objects. They keep the comparisons above from passing on nearly
    // empty maps, and the inequality shows that the extents really selected different data.
    EXPECT_GT(westMap.size(), 10u);
    EXPECT_GT(eastMap.size(), 10u);
    EXPECT_NE(westMap, eastMap);

    // The map of an input extent covers the whole file's data, but its objects are those
    // within the input's extent.
    auto withInputExtent = MapContents(map("wi"));
    auto expected = westMap;
    // These two layers describe the map's own extent, which differs between the runs by design, so
    // they are dropped from both sides. Erasing a name that is absent does nothing.
    for (const char* generated : {"map-extent", "map-border"})
    {
        withInputExtent.erase(generated);
        expected.erase(generated);
    }
    ExpectSameContents(withInputExtent, expected);
}

} // namespace
} // namespace Galdrimon
