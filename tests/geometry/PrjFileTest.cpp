/*
 * Checks the reading of .prj text in WKT form and its translation to a PROJ string. A table of
 * texts fixes the exact output or the code thrown, and a second test queries the parsed tree for
 * nodes, units, parameters and authorities. The last test takes the .prj files found in the shared
 * data, builds one system from our string and one by letting PROJ read the WKT, and compares their
 * ellipsoids and a grid of points over the extent of the data beside the .prj. The helpers in
 * between read that extent and build the PROJ operations.
 */
#include "geometry/PrjFile.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// Pieces of WKT text shared by the cases.
const std::string KWgs84 = R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
                           R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

// Builds a projected system on WGS 84 with the scale factor 0.9996 and latitude of origin 0. The
// numbers are passed as text so that a case controls their exact spelling, and false easting and
// northing are in the unit given, not always in metres.
std::string Utm(const char* centralMeridian, const char* falseEasting, const char* falseNorthing,
                const char* unit = R"(UNIT["metre",1])", const char* projection = "Transverse_Mercator")
{
    return std::string(R"(PROJCS["utm",)") + KWgs84 + R"(,PROJECTION[")" + projection +
           R"("],PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",)" + centralMeridian +
           R"(],PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",)" + falseEasting +
           R"(],PARAMETER["false_northing",)" + falseNorthing + "]," + unit + "]";
}

// Wraps a datum in a geographic system in degrees. The datum text has to bring its own closing
// brackets.
std::string Geographic(const char* datum, const char* primeMeridian = R"(PRIMEM["Greenwich",0])")
{
    return std::string(R"(GEOGCS["g",)") + datum + "," + primeMeridian + R"(,UNIT["degree",0.0174532925199433]])";
}

// Binary mode keeps the bytes as they are, which the shapefile and PNG headers need.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists nested `depth` deep, without closing brackets.
std::string Nested(int depth)
{
    std::string s;
    for (int i = 0; i < depth; i++)
        s += "A[";
    return s;
}

// Gives 0 on success or the code thrown. The text is cleared first, so after a failure it is empty
// and can't hold the result of the case before.
uint32_t Translate(const std::string& wkt, std::string& proj)
{
    proj.clear();
    return CatchResult([&] { proj = CPrjFile(wkt.data(), wkt.size()).GetProj4(); });
}

} // namespace

TEST(PrjFile, Translation)
{
    // A transverse Mercator becomes +proj=utm only when its numbers fit a zone. Zone 32 has its
    // meridian at 32 * 6 - 183 = 9, so meridian 10 stays +proj=tmerc. A false northing of 10000000
    // means south. The false easting is compared in metres: 1640416.666666667 US feet times
    // 0.3048006096012192 is 500000. The MapInfo variant has the numbers of zone 32 but stays
    // +proj=tmerc.
    struct TCase
    {
        const char* name;
        // A prime meridian is written by name for Greenwich, or for Paris when the authority code
        // 8903 is given, and otherwise as degrees. The grad case gives 2.5969213 * 0.9 =
        // 2.33722917. Without a PRIMEM there is no +pm at all.
        std::string wkt;
        // An ellipsoid that isn't known by name is written as its two axes. An inverse flattening
        // of 0 means a sphere, so b equals a; for 6378249.2 and 293.4660212936269, b is 6378249.2
        // * (1 - 1 / 293.4660212936269) = 6356515. Without any datum the result falls back to the
        // WGS84 ellipsoid.
        std::string proj; // or the code thrown
        // KErrorCorrupt stands for text that can't be parsed, such as a missing bracket or a comma
        // in the wrong place. KErrorUnimplemented stands for text that parses but has no
        // translation, such as a root keyword in lower case or a projection that isn't supported.
        uint32_t code;
    };
    // The datum is left open so that each case can add its own TOWGS84 list and then close the
    // brackets.
    const std::string airy = R"(DATUM["Unknown",SPHEROID["Airy 1830",6377563.396,299.3249646],)";
    // A PROJ4 extension is returned as it stands, even beside a projection that would otherwise be
    // refused, but an empty one is ignored. False easting is always written in metres, whatever
    // +units says: 1000 feet become x_0=304.8. In a compound system the vertical part adds only
    // the geoid grid and the vertical unit. Fifty closed levels of nesting still parse and are
    // refused only because the root keyword A means nothing.
    const TCase cases[] = {
        {"WGS 84 ESRI",
         R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],)"
         R"(PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])",
         "+proj=longlat +ellps=WGS84 +datum=WGS84 +pm=greenwich +no_defs", 0},
        {"UTM 32N", Utm("9", "500000", "0"),
         "+proj=utm +zone=32 +ellps=WGS84 +datum=WGS84 +pm=greenwich +units=m +no_defs", 0},
        {"UTM 32S", Utm("9", "500000", "10000000"),
         "+proj=utm +zone=32 +south +ellps=WGS84 +datum=WGS84 +pm=greenwich +units=m +no_defs", 0},
        {"UTM 32N in US feet", Utm("9", "1640416.666666667", "0", R"(UNIT["Foot_US",0.3048006096012192])"),
         "+proj=utm +zone=32 +ellps=WGS84 +datum=WGS84 +pm=greenwich +units=us-ft +no_defs", 0},
        {"not a UTM meridian", Utm("10", "500000", "0"),
         "+proj=tmerc +lat_0=0 +lon_0=10 +k=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84 +datum=WGS84 +pm=greenwich "
         "+units=m +no_defs",
         0},
        {"MapInfo variant", Utm("9", "500000", "0", R"(UNIT["metre",1])", "Transverse_Mercator_MapInfo_21"),
         "+proj=tmerc +lat_0=0 +lon_0=9 +k=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84 +datum=WGS84 +pm=greenwich "
         "+units=m +no_defs",
         0},
        {"TOWGS84 with seven values", Geographic((airy + "TOWGS84[446.448,-125.157,542.06,0.15,0.247,0.842,-20.489]]").c_str()),
         "+proj=longlat +ellps=airy +towgs84=446.448,-125.157,542.06,0.15,0.247,0.842,-20.489 +pm=greenwich +no_defs",
         0},
        {"TOWGS84 with seven values, rotations 0", Geographic((airy + "TOWGS84[446.448,-125.157,542.06,0,0,0,0]]").c_str()),
         "+proj=longlat +ellps=airy +towgs84=446.448,-125.157,542.06,0,0,0,0 +pm=greenwich +no_defs", 0},
        {"TOWGS84 with three values", Geographic((airy + "TOWGS84[1,2,3]]").c_str()),
         "+proj=longlat +ellps=airy +towgs84=1,2,3 +pm=greenwich +no_defs", 0},
        {"unknown ellipsoid, sphere", Geographic(R"(DATUM["x",SPHEROID["s",6371000,0]])"),
         "+proj=longlat +a=6371000 +b=6371000 +pm=greenwich +no_defs", 0},
        {"datum table", Geographic(R"(DATUM["OSGB_1936",SPHEROID["Airy 1830",6377563.396,299.3249646]])"),
         "+proj=longlat +ellps=airy +datum=OSGB36 +pm=greenwich +no_defs", 0},
        {"Paris without authority", Geographic(R"(DATUM["x",SPHEROID["Clarke 1880 IGN",6378249.2,293.4660212936269]])",
                                               R"(PRIMEM["Paris",2.33722917])"),
         "+proj=longlat +a=6378249.2 +b=6356515 +pm=2.33722917 +no_defs", 0},
        {"Paris with EPSG 8903",
         Geographic(R"(DATUM["x",SPHEROID["Clarke 1880 IGN",6378249.2,293.4660212936269]])",
                    R"(PRIMEM["Paris",2.33722917,AUTHORITY["EPSG","8903"]])"),
         "+proj=longlat +a=6378249.2 +b=6356515 +pm=paris +no_defs", 0},
        {"Paris in grads", R"(GEOGCS["NTF Paris",DATUM["x",SPHEROID["s",6378249.2,293.4660212936269]],)"
                           R"(PRIMEM["Paris",2.5969213],UNIT["grad",0.01570796326794897]])",
         "+proj=longlat +a=6378249.2 +b=6356515 +pm=2.337229170000001 +no_defs", 0},
        {"PROJ4 extension wins",
         R"(PROJCS["x",GEOGCS["g",DATUM["d",SPHEROID["s",6378137,298.257223563]]],PROJECTION["Gnomonic_Extended"],)"
         R"(EXTENSION["PROJ4","+proj=merc +a=6378137 +b=6378137 +units=m +nadgrids=@null +no_defs"]])",
         "+proj=merc +a=6378137 +b=6378137 +units=m +nadgrids=@null +no_defs", 0},
        {"empty PROJ4 extension is passed over",
         R"(PROJCS["x",GEOGCS["g",DATUM["WGS_1984",SPHEROID["s",6378137,298.257223563]]],PROJECTION["Mollweide"],)"
         R"(PARAMETER["central_meridian",10],EXTENSION["PROJ4",""]])",
         "+proj=moll +lon_0=10 +x_0=0 +y_0=0 +ellps=WGS84 +datum=WGS84 +units=m +no_defs", 0},
        {"Web Mercator auxiliary sphere",
         R"(PROJCS["w",GEOGCS["g",DATUM["D_WGS_1984",SPHEROID["s",6378137,298.257223563]]],)"
         R"(PROJECTION["Mercator_Auxiliary_Sphere"]])",
         "+proj=merc +a=6378137 +b=6378137 +lat_ts=0.0 +lon_0=0.0 +x_0=0.0 +y_0=0.0 +k=1.0 +units=m +nadgrids=@null "
         "+no_defs",
         0},
        {"lower-case projection name", R"(PROJCS["x",)" + KWgs84 + R"(,PROJECTION["mercator"],UNIT["metre",1]])",
         "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +ellps=WGS84 +datum=WGS84 +pm=greenwich +units=m +no_defs", 0},
        {"Mercator with latitude of origin and scale",
         R"(PROJCS["x",)" + KWgs84 + R"(,PROJECTION["Mercator"],PARAMETER["latitude_of_origin",10],)"
                                     R"(PARAMETER["scale_factor",0.9]])",
         "", KErrorUnimplemented},
        {"Lambert conformal conic in feet, NAD83, vertical unit",
         R"(COMPD_CS["c",PROJCS["l",GEOGCS["g",DATUM["NAD83",SPHEROID["GRS 1980",6378137,298.257222101]]],)"
         R"(PROJECTION["Lambert_Conformal_Conic_2SP"],PARAMETER["standard_parallel_1",40],)"
         R"(PARAMETER["standard_parallel_2",41],PARAMETER["false_easting",1000],UNIT["foot",0.3048]],)"
         R"(VERT_CS["v",VERT_DATUM["d",2005,EXTENSION["PROJ4_GRIDS","g2012a.gtx"]],UNIT["metre",1]]])",
         "+proj=lcc +lat_1=40 +lat_2=41 +lat_0=0 +lon_0=0 +x_0=304.8 +y_0=0 +ellps=GRS80 +datum=NAD83 +units=ft "
         "+geoidgrids=g2012a.gtx +vunits=m +no_defs",
         0},
        {"Gnomonic_Extended", R"(PROJCS["x",)" + KWgs84 + R"(,PROJECTION["Gnomonic_Extended"]])", "",
         KErrorUnimplemented},
        {"projected system without projection", R"(PROJCS["x",)" + KWgs84 + "]", "", KErrorUnimplemented},
        {"lower-case root keyword", "geogcs[\"g\"]", "", KErrorUnimplemented},
        {"geocentric", R"(GEOCCS["c",DATUM["WGS_1984",SPHEROID["s",6378137,298.257223563]],UNIT["metre",1]])",
         "+proj=geocent +ellps=WGS84 +datum=WGS84 +units=m +no_defs", 0},
        {"unquoted lower-case word", R"(PROJCS["x",PARAMETER[central_meridian,9]])", "", KErrorCorrupt},
        {"unquoted NORTH", R"(GEOGCS["g",AXIS["Lat",NORTH]])", "+proj=longlat +ellps=WGS84 +no_defs", 0},
        {"empty quoted texts", R"(GEOGCS["",""])", "+proj=longlat +ellps=WGS84 +no_defs", 0},
        {"empty text", "", "", KErrorCorrupt},
        {"no opening bracket", "GEOGCS \"g\"", "", KErrorCorrupt},
        {"comma first", "GEOGCS[,\"g\"]", "", KErrorCorrupt},
        {"ends after an element", "GEOGCS[\"g\"", "", KErrorCorrupt},
        {"plus sign", "GEOGCS[+1]", "", KErrorCorrupt},
        {"nested too deep", Nested(100), "", KErrorCorrupt},
        {"nested deep enough", Nested(50) + std::string(50, ']'), "", KErrorUnimplemented},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string proj;
        EXPECT_EQ(Translate(c.wkt, proj), c.code);
        // Checked for failures too, where the expected text is empty.
        EXPECT_EQ(proj, c.proj);
    }
}

TEST(PrjFile, TreeAndUnits)
{
    // The root ends at its own closing bracket, so the words and the extra brackets after it must
    // not make the text corrupt.
    const std::string wkt = Utm("9", "1640416.666666667", "0", R"(UNIT["Foot_US",0.3048006096012192])") +
                            " trailing text is ignored ]]";
    CPrjFile prj(wkt.data(), wkt.size());
    ASSERT_FALSE(prj.IsEmpty());
    EXPECT_EQ(prj.Root()->Keyword().ToUtf8(), "PROJCS");
    // SPHEROID sits inside DATUM, which the path leaves out, so a step of the path may skip levels
    // of the tree.
    ASSERT_TRUE(prj.FindNode("PROJCS|GEOGCS|SPHEROID"));
    EXPECT_FALSE(prj.FindNode("PROJCS|VERT_CS"));
    CString unitName;
    EXPECT_DOUBLE_EQ(prj.LinearUnit(&unitName), 0.3048006096012192);
    EXPECT_EQ(unitName.ToUtf8(), "Foot_US");
    EXPECT_EQ(prj.AngularUnitDegrees(), 1);
    // Parameter converts to metres, so the value in US feet comes back as 500000. Names are
    // matched without regard to case.
    EXPECT_NEAR(prj.Parameter("false_easting", 0), 500000, 1e-6);
    EXPECT_EQ(prj.Parameter("Central_Meridian", 0), 9);
    // The second argument is the answer when the parameter is missing, while FindParameter gives
    // null. The central_meridian in this text isn't taken as a substitute for longitude_of_center.
    EXPECT_EQ(prj.Parameter("longitude_of_center", 7), 7);
    ASSERT_TRUE(prj.FindParameter("longitude_of_center") == nullptr);
    int32_t zone;
    bool north;
    prj.GetUtmZone(zone, north);
    EXPECT_EQ(zone, 32);
    EXPECT_TRUE(north);
    EXPECT_EQ(prj.SemiMajorAxis(), 6378137);
    // A code of -1 means that there is no AUTHORITY.
    EXPECT_EQ(prj.Authority(nullptr).code, -1);

    const std::string albers = R"(PROJCS["a",GEOGCS["g",UNIT["grad",0.01570796326794897]],)"
                               R"(PARAMETER["latitude_of_center",50],PARAMETER["longitude_of_center",10],)"
                               R"(AUTHORITY["EPSG",3035]])";
    CPrjFile centre(albers.data(), albers.size());
    // The text has only latitude_of_center and longitude_of_center, which are accepted here when
    // the other names are asked for. Angles are converted from grads to degrees: 50 * 0.9 = 45 and
    // 10 * 0.9 = 9.
    EXPECT_NEAR(centre.Parameter("latitude_of_origin", 0), 45, 1e-9);
    EXPECT_NEAR(centre.Parameter("central_meridian", 0), 9, 1e-9);
    EXPECT_EQ(centre.Authority(nullptr).code, 3035);
    EXPECT_EQ(centre.Authority(nullptr).name.ToUtf8(), "EPSG");

    EXPECT_TRUE(IsAngularPrjParameter("Longitude_Of_1st_Point"));
    EXPECT_TRUE(IsAngularPrjParameter("standard_parallel_2"));
    EXPECT_FALSE(IsAngularPrjParameter("scale_factor"));
    EXPECT_TRUE(IsLinearPrjParameter("False_Northing"));
    EXPECT_TRUE(IsLinearPrjParameter("satellite_height"));
    CString mile("Mile");
    // The size alone is enough for the kilometre, but 0.3048 without a unit name gives null, so
    // callers must be ready for a null result.
    EXPECT_STREQ(ProjUnitName(1609.344, &mile), "mi");
    EXPECT_STREQ(ProjUnitName(0.3048, nullptr), nullptr);
    EXPECT_STREQ(ProjUnitName(1000, nullptr), "km");
}

TEST(PrjFile, MissingFile)
{
    const uint32_t code = CatchResult([] { CPrjFile prj(std::string(GALDRIMON_TEST_DATA) + "/no-such-file.prj"); });
    EXPECT_EQ(code, KErrorIo);
}

namespace
{

// The corners are in the units of the coordinate system, so they may be degrees, metres or feet.
struct TExtent
{
    double minX, minY, maxX, maxY;
};

// The copy avoids reading a double at an unaligned address, since offsets such as 36 aren't
// multiples of 8. The bytes aren't swapped, so the machine has to be little-endian like the data.
double LittleDouble(const std::string& bytes, size_t at)
{
    double value;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
}

// The data extent beside a .prj: a shapefile's bounding box, or an image's from its world
// file and PNG size.
bool DataExtent(const std::filesystem::path& prj, TExtent& extent)
{
    std::filesystem::path shp = prj;
    shp.replace_extension(".shp");
    if (std::filesystem::exists(shp))
    {
        // The first 100 bytes are the shapefile's fixed header, which holds the box as minimum x,
        // minimum y, maximum x and maximum y from byte 36 on.
        const std::string header = ReadFile(shp).substr(0, 100);
        extent = {LittleDouble(header, 36), LittleDouble(header, 44), LittleDouble(header, 52), LittleDouble(header, 60)};
        return true;
    }
    std::filesystem::path world = prj, png = prj;
    world.replace_extension(".pgw");
    png.replace_extension(".png");
    // Both parts are needed: the world file gives the pixel size and position, but only the PNG
    // knows how many pixels there are.
    if (!std::filesystem::exists(world) || !std::filesystem::exists(png))
        return false;
    std::istringstream lines(ReadFile(world));
    double a, d, b, e, c, f;
    // A world file lists its six numbers in this order, with the two rotation terms second and
    // third. They have to be read to get to the rest, but the extent doesn't use them.
    lines >> a >> d >> b >> e >> c >> f;
    const std::string pngHeader = ReadFile(png).substr(0, 24);
    // PNG numbers are big-endian. The cast to uint8_t comes first because a char may be signed,
    // and a byte above 127 would otherwise spread its sign over the higher bits.
    auto big = [&](size_t at) {
        return double(uint32_t(uint8_t(pngHeader[at])) << 24 | uint32_t(uint8_t(pngHeader[at + 1])) << 16 |
                      uint32_t(uint8_t(pngHeader[at + 2])) << 8 | uint32_t(uint8_t(pngHeader[at + 3])));
    };
    const double width = big(16), height = big(20);
    // In an image with north at the top e is negative, so the bottom edge is the minimum. With f =
    // 900, e = -2 and a height of 100 the y range is 700 to 900.
    extent = {c, f + e * height, c + a * width, f};
    return true;
}

// Point (i, j) of a grid of steps by steps cells over the extent.
PJ_COORD GridPoint(const TExtent& extent, int i, int j, int steps)
{
    // Both ends are included, so 8 steps give 9 points in each direction and the edges of the data
    // are tested too.
    return proj_coord(extent.minX + (extent.maxX - extent.minX) * i / steps,
                      extent.minY + (extent.maxY - extent.minY) * j / steps, 0, 0);
}

// The operation from the system's own geographic coordinates (longitude, latitude in
// degrees) to its coordinates.
PJ* FromOwnGeographic(PJ_CONTEXT* context, PJ* crs)
{
    // A bound system carries a datum shift to another system. Taking its source leaves the shift
    // out, so that only the projection is compared.
    PJ* source = crs;
    if (proj_get_type(crs) == PJ_TYPE_BOUND_CRS)
        source = proj_get_source_crs(context, crs);
    PJ* geographic = proj_crs_get_geodetic_crs(context, source);
    PJ* operation = proj_create_crs_to_crs_from_pj(context, geographic, source, nullptr, nullptr);
    // Systems may define latitude before longitude. Normalising puts longitude or easting first,
    // so both operations can be given the same coordinates.
    PJ* normalised = operation ? proj_normalize_for_visualization(context, operation) : nullptr;
    proj_destroy(operation);
    proj_destroy(geographic);
    // The source is destroyed only if it was made here, because crs belongs to the caller. The
    // caller also owns the operation that is returned, which is null on failure.
    if (source != crs)
        proj_destroy(source);
    return normalised;
}

// Compares the axes in metres and the prime meridians. The inverse flattening is fetched but not
// compared, since the two axes already fix the shape.
void ExpectSameEllipsoid(PJ_CONTEXT* context, PJ* a, PJ* b)
{
    double values[2][4];
    PJ* crs[2] = {a, b};
    for (int i = 0; i < 2; i++)
    {
        PJ* source = proj_get_type(crs[i]) == PJ_TYPE_BOUND_CRS ? proj_get_source_crs(context, crs[i]) : nullptr;
        PJ* ellipsoid = proj_get_ellipsoid(context, source ? source : crs[i]);
        // An ASSERT leaves only this function, so the test that called it goes on.
        ASSERT_TRUE(ellipsoid);
        int computed;
        proj_ellipsoid_get_parameters(context, ellipsoid, &values[i][0], &values[i][1], &computed, &values[i][2]);
        PJ* meridian = proj_get_prime_meridian(context, source ? source : crs[i]);
        ASSERT_TRUE(meridian);
        double factor;
        proj_prime_meridian_get_parameters(context, meridian, &values[i][3], &factor, nullptr);
        // The factor turns the meridian into radians, so systems with different angular units can
        // be compared.
        values[i][3] *= factor;
        proj_destroy(meridian);
        proj_destroy(ellipsoid);
        proj_destroy(source);
    }
    EXPECT_NEAR(values[0][0], values[1][0], 1e-3);
    EXPECT_NEAR(values[0][1], values[1][1], 1e-3);
    EXPECT_NEAR(values[0][3], values[1][3], 1e-12);
}

} // namespace

// Every real .prj translates, and the projection built from our text puts a grid of points
// of the data's extent where PROJ reading the WKT itself puts them, within a millimetre.
TEST(PrjFile, RealFilesAgreeWithProjReadingTheWkt)
{
    const std::filesystem::path shared(GALDRIMON_SHARED_DATA);
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"shp", "img"})
    {
        const std::filesystem::path root = shared / folder;
        // A folder may be absent. If no files are found at all, the test is reported as skipped,
        // not as passed.
        if (!std::filesystem::is_directory(root))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.path().extension() == ".prj")
                files.push_back(entry.path());
    }
    if (files.empty())
        GTEST_SKIP() << "no .prj files under " << shared;

    PJ_CONTEXT* context = proj_context_create();
    // Remembers whether nybb.prj was among the files. It is a Lambert system in US feet, and the
    // check at the end fails if the data no longer has it.
    bool sawNybb = false;
    for (const auto& path : files)
    {
        SCOPED_TRACE(path.string());
        const std::string wkt = ReadFile(path);
        std::string proj;
        ASSERT_EQ(CatchResult([&] { proj = CPrjFile(path.string()).GetProj4(); }), 0u);
        if (path.filename() == "nybb.prj")
        {
            sawNybb = true;
            EXPECT_NE(proj.find("+proj=lcc "), std::string::npos) << proj;
            EXPECT_NE(proj.find("+units=us-ft "), std::string::npos) << proj;
        }
        // Without +type=crs PROJ would read the string as an operation, not as a coordinate
        // system, and the calls below need a system.
        PJ* ours = proj_create(context, (proj + " +type=crs").c_str());
        PJ* theirs = proj_create(context, wkt.c_str());
        ASSERT_TRUE(ours) << proj;
        ASSERT_TRUE(theirs) << wkt;
        ExpectSameEllipsoid(context, ours, theirs);

        TExtent extent;
        ASSERT_TRUE(DataExtent(path, extent));
        const int steps = 8;
        // Geographic systems have no projection to compare, so the points go straight from one
        // system to the other and must stay where they are.
        if (proj_get_type(theirs) == PJ_TYPE_GEOGRAPHIC_2D_CRS)
        {
            // Degrees in one system are the same degrees in the other (1e-8 degree is about a
            // millimetre).
            EXPECT_NE(proj.find("+proj=longlat "), std::string::npos) << proj;
            PJ* between = proj_create_crs_to_crs_from_pj(context, ours, theirs, nullptr, nullptr);
            PJ* operation = between ? proj_normalize_for_visualization(context, between) : nullptr;
            ASSERT_TRUE(operation);
            for (int i = 0; i <= steps; i++)
                for (int j = 0; j <= steps; j++)
                {
                    const PJ_COORD point = GridPoint(extent, i, j, steps);
                    const PJ_COORD moved = proj_trans(operation, PJ_FWD, point);
                    EXPECT_LT(std::hypot(moved.xy.x - point.xy.x, moved.xy.y - point.xy.y), 1e-8)
                        << point.xy.x << ", " << point.xy.y;
                }
            proj_destroy(operation);
            proj_destroy(between);
        }
        else
        {
            PJ* ourOperation = FromOwnGeographic(context, ours);
            PJ* theirOperation = FromOwnGeographic(context, theirs);
            ASSERT_TRUE(ourOperation && theirOperation);
            CString unitName;
            // Differences come out in the system's own unit, while the limit is a millimetre. A
            // gap of 0.003 US feet is about 0.0009 m and passes.
            const double metresPerUnit = CPrjFile(path.string()).LinearUnit(&unitName);
            for (int i = 0; i <= steps; i++)
                for (int j = 0; j <= steps; j++)
                {
                    const PJ_COORD point = GridPoint(extent, i, j, steps);
                    // The data point is taken back to longitude and latitude by PROJ's own
                    // reading, and both operations then project that same position. Any difference
                    // between a and b therefore comes from the projections, not from the starting
                    // point.
                    const PJ_COORD geographic = proj_trans(theirOperation, PJ_INV, point);
                    const PJ_COORD a = proj_trans(ourOperation, PJ_FWD, geographic);
                    const PJ_COORD b = proj_trans(theirOperation, PJ_FWD, geographic);
                    // PROJ reports a failed transformation as infinite coordinates, and a
                    // difference between two of those would say nothing.
                    ASSERT_TRUE(std::isfinite(a.xy.x) && std::isfinite(b.xy.x));
                    EXPECT_LT(std::hypot(a.xy.x - b.xy.x, a.xy.y - b.xy.y) * metresPerUnit, 0.001)
                        << geographic.lp.lam << ", " << geographic.lp.phi;
                    // The trip there and back must return to the starting point. Otherwise the
                    // inverse didn't hold at this place, and agreement between a and b would be
                    // about some other position.
                    EXPECT_LT(std::hypot(b.xy.x - point.xy.x, b.xy.y - point.xy.y) * metresPerUnit, 0.001);
                }
            proj_destroy(ourOperation);
            proj_destroy(theirOperation);
        }
        proj_destroy(ours);
        proj_destroy(theirs);
    }
    // The context goes last, after the systems and operations that were made with it.
    proj_context_destroy(context);
    EXPECT_TRUE(sawNybb);
}
