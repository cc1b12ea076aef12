#include "import/ShpDataBase.h"

#include "ShpTestSupport.h"
#include "import/DriveSide.h"
#include "geometry/PrjFile.h"
#include "geometry/Projection.h"
#include "import/StandardImportRules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#ifdef GALDRIMON_HAVE_LIBSHP
#include <shapefil.h>
#endif

using namespace Galdrimon;
using namespace Galdrimon::ImportRules::Test;

namespace
{

constexpr double KUnits = 2097152.0;

struct TShpFixture
{
    std::unique_ptr<ImportRules::CRuleSet> rules;
    CStringTable strings;
    std::unique_ptr<CShpDataBase> database;
    TShpFailure failure;
    std::string log;

    explicit TShpFixture(const std::string& path, const TRect& clip = KEverythingRect(), int32_t codePage = 0,
                         int32_t latitudeLimit = 0)
    {
        TResult result;
        ImportRules::LoadStandardImportRules(rules, result, 7, 1);
        EXPECT_FALSE(result);
        ImportRules::CRuleArrayForFile* array = rules->FindRulesForFile(CString("a.shp"));
        EXPECT_TRUE(array);
        testing::internal::CaptureStderr();
        try
        {
            auto reader = std::make_unique<CStandardShpReader>(path, codePage);
            reader->SetLatitudeLimit(latitudeLimit);
            database = ReadShpDataBase(std::move(reader), *array, clip, false, strings, failure);
        }
        catch (const TShpFailure& f)
        {
            failure = f;
        }
        log = testing::internal::GetCapturedStderr();
    }

    static TRect KEverythingRect() { return TRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX); }

    std::vector<CMapObject*> Objects() const
    {
        std::vector<CMapObject*> objects;
        if (database)
            for (const auto& group : database->LayerGroups())
                for (const auto& object : group->objects)
                    objects.push_back(object.get());
        return objects;
    }

    std::string Value(CMapObject& object, const char* key) const
    {
        TCodeList** list = object.CodeList();
        const char* value = list && *list ? strings.FindValue(*list, key) : nullptr;
        return value ? value : "";
    }
};

std::string SharedShp(const char* path)
{
    return std::string(GALDRIMON_SHARED_DATA) + "/shp/" + path;
}

#define SKIP_WITHOUT(path)                                                                                              \
    if (!std::filesystem::exists(path))                                                                                \
    GTEST_SKIP() << "sample data not found: " << path

std::string RunCommand(const std::string& command)
{
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

bool HaveTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

// --- Fixtures ---

TEST(ShpDataBase, IndexOptionalAndPaddingWarnedOnce)
{
    TShpBuilder shp;
    shp.Add(TShpBuilder::Parts(3, {{{0, 0}, {1, 1}}}));
    shp.Add(TShpBuilder::Parts(3, {{{5, 5}, {6, 6}}}));
    shp.Add(TShpBuilder::Parts(3, {{{8, 8}, {9, 9}}}));
    {
        SCOPED_TRACE("no index");
        TShpFixture f(WriteShpSet(shp, "plain", false));
        EXPECT_EQ(f.failure.code, 0u);
        EXPECT_EQ(f.Objects().size(), 3u);
        EXPECT_THAT(f.log, testing::Not(testing::HasSubstr("warning")));
    }
    {
        SCOPED_TRACE("gaps");
        shp.padding = 8;
        TShpFixture f(WriteShpSet(shp, "gaps"));
        EXPECT_EQ(f.failure.code, 0u);
        EXPECT_EQ(f.Objects().size(), 3u);
        const std::string warning = "padding between records found in SHP file";
        ASSERT_THAT(f.log, testing::HasSubstr(warning));
        EXPECT_EQ(f.log.find(warning), f.log.rfind(warning));
    }
}

TEST(ShpDataBase, GeometryRules)
{
    // A zero-height header box is one unit taller.
    TShpBuilder shp;
    shp.box[0] = 1, shp.box[1] = 2, shp.box[2] = 3, shp.box[3] = 2;
    // Two parts stored last first: the second ends where the first begins.
    shp.Add(TShpBuilder::Parts(23, {{{1, 2}, {2, 2}}, {{0, 2}, {1, 2}}}, {1, -1e40, 3, 4}));
    // A polygon ring with its closing point.
    shp.shapeType = 23;
    shp.Add(TShpBuilder::Parts(5, {{{1, 2}, {2, 2}, {2, 3}, {1, 2}}}));
    TShpFixture f(WriteShpSet(shp, "geometry"));
    ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
    EXPECT_EQ(f.database->Reader().Extent(),
              TRect(int32_t(KUnits), int32_t(2 * KUnits), int32_t(3 * KUnits) + 1, int32_t(2 * KUnits) + 1));
    // The database's extent takes in the data that the header's box leaves out.
    EXPECT_EQ(f.database->Extent(), TRect(0, int32_t(2 * KUnits), int32_t(3 * KUnits) + 1, int32_t(3 * KUnits)));
    auto objects = f.Objects();
    ASSERT_EQ(objects.size(), 2u);
    CMapObject& line = *objects[0];
    ASSERT_EQ(line.ContourCount(), 2u);
    EXPECT_EQ(line.ContourAt(0).XY(0), TPoint(0, int32_t(2 * KUnits)));
    EXPECT_EQ(line.ContourAt(1).XY(0), TPoint(int32_t(KUnits), int32_t(2 * KUnits)));
    // The M values follow the contours, last first; a value below -1e39 is left empty.
    EXPECT_EQ(f.Value(line, "_M"), "4,3,,1");
    CMapObject& polygon = *objects[1];
    ASSERT_EQ(polygon.ContourCount(), 1u);
    EXPECT_TRUE(polygon.ContourAt(0).IsClosed());
    EXPECT_EQ(polygon.ContourAt(0).PointCount(), 3u);
}

TEST(ShpDataBase, MeasureText)
{
    TShpBuilder shp;
    shp.shapeType = 23;
    shp.Add(TShpBuilder::Parts(23, {{{0, 0}, {1, 0}, {2, 0}}}, {1, -1e40, 3}));
    shp.Add(TShpBuilder::Parts(13, {{{0, 1}, {1, 1}}}, {}, {5.5, -1e40}));
    TShpFixture f(WriteShpSet(shp, "measures"));
    ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
    auto objects = f.Objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(f.Value(*objects[0], "_M"), "1,,3");
    // Z values are never left out; a Z record without M values has no "_M".
    EXPECT_EQ(f.Value(*objects[1], "_Z"), "5.5,-1e+40");
    EXPECT_EQ(f.Value(*objects[1], "_M"), "");
}

TEST(ShpDataBase, BadInputGivesItsCode)
{
    struct TCase
    {
        const char* name;
        std::function<void(TShpBuilder&)> change;
        uint32_t code;
        const char* message;
    };
    const std::vector<std::vector<TXY>> line = {{{0, 0}, {1, 1}, {2, 0}}};
    const TCase cases[] = {
        {"file code", [](TShpBuilder& s) { s.fileCode = 9995; }, 10, ""},
        {"version", [](TShpBuilder& s) { s.version = 1001; }, 16, ""},
        {"multipatch", [](TShpBuilder& s) { s.records[0].content[0] = 31; }, 7, ""},
        {"part index beyond the points", [&](TShpBuilder& s) { s.records[0].content = TShpBuilder::Parts(3, line, {}, {}, {0, 4}); }, 10, ""},
        {"part indices going back", [&](TShpBuilder& s) { s.records[0].content = TShpBuilder::Parts(3, line, {}, {}, {2, 1}); }, 10, ""},
        {"point count beyond the content", [&](TShpBuilder& s) { s.records[0].content = TShpBuilder::Parts(3, line, {}, {}, {}, 1 << 28); }, 10, ""},
        {"part count beyond the content", [](TShpBuilder& s) { s.records[0].content[38] = 0x7F; }, 10, ""},
        {"record number 0", [](TShpBuilder& s) { s.records[0].number = 0; }, 15, ""},
        {"record beyond the .dbf", [](TShpBuilder& s) { s.records[0].number = 7; }, 15, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TShpBuilder shp;
        shp.Add(TShpBuilder::Parts(3, line));
        c.change(shp);
        TShpFixture f(WriteShpSet(shp, "bad"));
        EXPECT_EQ(f.failure.code, c.code);
        EXPECT_EQ(f.failure.message, c.message);
    }
}

TEST(ShpDataBase, TruncatedFileEndsWithEndOfData)
{
    TShpBuilder shp;
    shp.Add(TShpBuilder::Parts(3, {{{0, 0}, {1, 1}, {2, 0}}}));
    auto [main, index] = shp.Bytes();
    // Cut inside the record, after its header, and where nothing read shows the cut: at the
    // record's start and in the header's Z and M ranges, which only the stated length gives away.
    for (size_t cut : {main.size() - 1, main.size() - 20, size_t(104), size_t(100), size_t(80)})
    {
        SCOPED_TRACE(cut);
        const std::string path = WriteShpSet(shp, "cut", false);
        main.resize(cut);
        WriteBytes(path, main);
        TShpFixture f(path);
        EXPECT_EQ(f.failure.code, 3u);
    }
}

TEST(ShpDataBase, IndexMismatchesAndMissingFilesHaveTheirMessages)
{
    TShpBuilder shp;
    shp.Add(TShpBuilder::Parts(3, {{{0, 0}, {1, 1}}}));
    shp.Add(TShpBuilder::Parts(3, {{{2, 0}, {3, 1}}}));
    {
        SCOPED_TRACE("position before");
        const std::string path = WriteShpSet(shp, "before");
        auto [main, index] = shp.Bytes();
        index[111] -= 2;
        WriteBytes(ReplaceShpExtension(path, ".shx"), index);
        TShpFixture f(path);
        EXPECT_EQ(f.failure.message, "position in SHX file is before position in SHP file");
    }
    {
        SCOPED_TRACE("length");
        const std::string path = WriteShpSet(shp, "length");
        auto [main, index] = shp.Bytes();
        index[107] += 1;
        WriteBytes(ReplaceShpExtension(path, ".shx"), index);
        TShpFixture f(path);
        EXPECT_EQ(f.failure.message, "length in SHX file does not match length in SHP file");
    }
    {
        SCOPED_TRACE("no .dbf");
        const std::string path = WriteShpSet(shp, "nodbf", true, false);
        TShpFixture f(path);
        EXPECT_EQ(f.failure.message, "cannot open file '" + ReplaceShpExtension(path, ".dbf") + "'");
    }
    {
        SCOPED_TRACE("no .prj");
        const std::string path = WriteShpSet(shp, "noprj", true, true, false);
        TShpFixture f(path);
        EXPECT_EQ(f.failure.code, uint32_t(KErrorIo));
        EXPECT_EQ(f.failure.message, "could not open PRJ file '" + ReplaceShpExtension(path, ".prj") + "'");
    }
    {
        // The file opens: the message says that its text is what fails.
        SCOPED_TRACE(".prj not WKT");
        const std::string path = WriteShpSet(shp, "badprj");
        const std::string text = "not well-known text";
        WriteBytes(ReplaceShpExtension(path, ".prj"), std::vector<uint8_t>(text.begin(), text.end()));
        TShpFixture f(path);
        EXPECT_EQ(f.failure.code, uint32_t(KErrorCorrupt));
        EXPECT_EQ(f.failure.message,
                  "could not open PRJ file '" + ReplaceShpExtension(path, ".prj") + "': its text is not valid WKT");
    }
}

namespace
{

// Every vertex of the database's objects that lies outside its extent, as text.
std::vector<std::string> VerticesOutsideTheExtent(CShpDataBase& database)
{
    const TRect extent = database.Extent();
    std::vector<std::string> outside;
    for (const auto& group : database.LayerGroups())
        for (const auto& object : group->objects)
            for (size_t c = 0; c < object->ContourCount(); c++)
                for (size_t i = 0; i < object->ContourAt(c).PointCount(); i++)
                {
                    const TPoint p = object->ContourAt(c).XY(i);
                    if (p.x < extent.minX || p.x > extent.maxX || p.y < extent.minY || p.y > extent.maxY)
                        outside.push_back(std::to_string(p.x) + "," + std::to_string(p.y));
                }
    return outside;
}

} // namespace

// A box in a conic system is no box in longitude and latitude: its top edge bows towards
// the pole between the corners. A vertex in the middle of that edge lies some 0.05 degree
// north of both top corners, and must still be inside the extent.
TEST(ShpDataBase, ProjectedExtentHoldsEveryVertex)
{
    TShpBuilder shp;
    shp.shapeType = 5;
    const std::vector<TXY> ring{{-500000, -200000}, {500000, -200000}, {500000, 200000},
                                {0, 200000},        {-500000, 200000}, {-500000, -200000}};
    shp.box[0] = -500000, shp.box[1] = -200000, shp.box[2] = 500000, shp.box[3] = 200000;
    shp.Add(TShpBuilder::Parts(5, {ring}));
    const std::string path = WriteShpSet(shp, "conic");
    const std::string prj =
        "PROJCS[\"conic\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
        "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
        "PROJECTION[\"Lambert_Conformal_Conic\"],PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],"
        "PARAMETER[\"Central_Meridian\",10.0],PARAMETER[\"Standard_Parallel_1\",45.0],"
        "PARAMETER[\"Standard_Parallel_2\",55.0],PARAMETER[\"Latitude_Of_Origin\",50.0],UNIT[\"Meter\",1.0]]";
    WriteBytes(ReplaceShpExtension(path, ".prj"), std::vector<uint8_t>(prj.begin(), prj.end()));
    TShpFixture f(path);
    ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
    ASSERT_EQ(f.Objects().size(), 1u);
    ASSERT_EQ(f.Objects()[0]->ContourAt(0).PointCount(), 5u);
    EXPECT_EQ(VerticesOutsideTheExtent(*f.database), std::vector<std::string>());
    // The header's box alone, converted along its outline, holds the vertex too.
    const TPoint middle = f.Objects()[0]->ContourAt(0).XY(3);
    EXPECT_LE(middle.y, f.database->Reader().Extent().maxY);
}

// The New York boroughs in their state-plane system (Lambert conformal conic in US feet):
// converted by its two corners, the header's box left out 6 of the 76,063 vertices, by up to
// 40 m.
TEST(ShpDataBase, ProjectedExtentHoldsEveryVertexOfTheBoroughs)
{
    const std::string path = SharedShp("nybb/nybb.shp");
    SKIP_WITHOUT(path);
    TShpFixture f(path);
    ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
    EXPECT_EQ(VerticesOutsideTheExtent(*f.database), std::vector<std::string>());
}

// A Mercator map holds no pole: points beyond its limit move onto it, counted, with one
// warning that names the file; the header's box is held to the limit as well.
TEST(ShpDataBase, PointsBeyondTheLatitudeLimitMoveOntoIt)
{
    TShpBuilder shp;
    shp.shapeType = 5;
    shp.box[0] = -180, shp.box[1] = -90, shp.box[2] = 180, shp.box[3] = 89.5;
    shp.Add(TShpBuilder::Parts(5, {{{-180, -90}, {180, -90}, {180, -80}, {-180, -80}, {-180, -90}}}));
    shp.Add(TShpBuilder::Parts(5, {{{0, 80}, {10, 89.5}, {20, 80}, {0, 80}}}));
    const std::string path = WriteShpSet(shp, "poles");
    constexpr int32_t KLimit = 178365147; // about 85.0511 degrees
    TShpFixture f(path, TShpFixture::KEverythingRect(), 0, KLimit);
    ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
    // Three points of the file at -90 (the ring's closing point among them) and one at 89.5.
    EXPECT_EQ(f.database->Reader().PointsMovedToLatitudeLimit(), 4u);
    EXPECT_EQ(f.database->Extent(), TRect(int32_t(-180 * KUnits), -KLimit, int32_t(180 * KUnits), KLimit));
    auto objects = f.Objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->ContourAt(0).XY(0), TPoint(int32_t(-180 * KUnits), -KLimit));
    EXPECT_EQ(objects[0]->ContourAt(0).XY(2), TPoint(int32_t(180 * KUnits), int32_t(-80 * KUnits)));
    EXPECT_EQ(objects[1]->ContourAt(0).XY(1), TPoint(int32_t(10 * KUnits), KLimit));

    testing::internal::CaptureStderr();
    WarnOfMovedPoints(f.database->Reader(), path);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "warning: 4 points of '" + path +
                       "' lay beyond latitude 85.0511 north or south, the limit of the map's projection, and were moved "
                       "onto it\n");
}

TEST(ShpDataBase, ClipDeletedRowsAndLineMerging)
{
    TShpBuilder shp;
    // 1 and 2 join end to start, 3 joins 1 start to end; 4 lies outside the clip and its
    // .dbf row is corrupt, so reading it would fail; 5 is deleted.
    shp.Add(TShpBuilder::Parts(3, {{{0, 0}, {1, 0}}}));
    shp.Add(TShpBuilder::Parts(3, {{{1, 0}, {2, 0}}}));
    shp.Add(TShpBuilder::Parts(3, {{{-1, 0}, {0, 0}}}));
    shp.Add(TShpBuilder::Parts(3, {{{50, 50}, {51, 50}}}));
    shp.Add(TShpBuilder::Parts(3, {{{5, 5}, {6, 5}}}));
    // A line that would continue the ninth-last line of the layer stays apart.
    for (int i = 0; i < 8; i++)
        shp.Add(TShpBuilder::Parts(3, {{{10.0 + i, 10.0 + i}, {10.5 + i, 10.0 + i}}}));
    shp.Add(TShpBuilder::Parts(3, {{{2, 0}, {3, 0}}}));
    const std::string path = WriteShpSet(shp, "merge");
    TDbfBuilder dbf;
    dbf.fields = {{"NAME", 8}};
    for (size_t i = 0; i < shp.records.size(); i++)
        dbf.records.push_back({"same"});
    dbf.records[4] = {"*", "gone"};
    std::vector<uint8_t> bytes = dbf.Bytes();
    // Row 3 (from 0) gets a flag that is neither ' ' nor '*'.
    bytes[32 + 32 + 1 + 3 * 9] = 'X';
    WriteBytes(ReplaceShpExtension(path, ".dbf"), bytes);
    TShpFixture f(path, TRect(int32_t(-2 * KUnits), int32_t(-2 * KUnits), int32_t(20 * KUnits), int32_t(20 * KUnits)));
    ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
    auto objects = f.Objects();
    // 1+2+3 as one line, the eight short lines, the line that continues 1+2+3 too late.
    ASSERT_EQ(objects.size(), 10u);
    ASSERT_EQ(objects[0]->ContourAt(0).PointCount(), 4u);
    EXPECT_EQ(objects[0]->ContourAt(0).XY(0), TPoint(int32_t(-KUnits), 0));
    EXPECT_EQ(objects[0]->ContourAt(0).XY(3), TPoint(int32_t(2 * KUnits), 0));
    EXPECT_EQ(objects[9]->ContourAt(0).XY(0), TPoint(int32_t(2 * KUnits), 0));
}

TEST(ShpDataBase, CodePageOfTheSet)
{
    struct TCase
    {
        int32_t given;
        const char* cpg;
        uint8_t driver;
        int32_t expected;
    };
    const TCase cases[] = {
        {0, nullptr, 0, 0},       {0, "ISO-8859-1", 0, 1252}, {0, "UTF-8", 0x57, 0},
        {0, nullptr, 0x57, 1252}, {1251, "UTF-8", 0x57, 1251}, {0, "nonsense", 0xC9, 1251},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.expected);
        std::string cpg = c.cpg ? c.cpg : "";
        EXPECT_EQ(ResolveDbfCodePage(c.given, c.cpg ? &cpg : nullptr, c.driver), c.expected);
    }
}

// --- Drive side ---

TEST(DriveSide, PointsAndRectangles)
{
    auto p = [](double lon, double lat) {
        return TPoint(int32_t(std::lround(lon * KUnits)), int32_t(std::lround(lat * KUnits)));
    };
    const std::pair<TPoint, int32_t> points[] = {
        {p(-2, 52), 1},   {p(1.8, 50.9), 2}, {p(13.4, 52.5), 2}, {p(139.7, 35.7), 1}, {p(127, 37.5), 2},
        {p(-58, 6), 0},   {p(20, 0), 0},
        // Node 2 runs from -14 to 2 degrees east: its minimum is inside, its maximum not.
        {p(-14, 55), 1},  {p(2, 55), 2},
    };
    for (const auto& [point, side] : points)
    {
        SCOPED_TRACE(testing::Message() << point.x / KUnits << "," << point.y / KUnits);
        EXPECT_EQ(FindDrivingSideOfPoint(point), side);
    }
    auto r = [&](double w, double s, double e, double n) {
        TPoint a = p(w, s), b = p(e, n);
        return TRect(a.x, a.y, b.x, b.y);
    };
    EXPECT_EQ(FindDrivingSideOfRect(r(-5, 51, -1, 54)), 1);
    EXPECT_EQ(FindDrivingSideOfRect(r(-5, 46, 5, 54)), 0);
    EXPECT_EQ(FindDrivingSideOfRect(r(13, 52, 14, 53)), 2);
}

// --- Real data ---

TEST(ShpDataBase, CountriesLabelsAndAttributesEqualTheTable)
{
    const std::string path = SharedShp("natural-earth/ne_110m_admin_0_countries.shp");
    SKIP_WITHOUT(path);
    TShpFixture f(path);
    ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
    auto objects = f.Objects();
    ASSERT_EQ(objects.size(), 177u);
    for (CMapObject* object : objects)
        EXPECT_EQ(object->Type(), KMapObjectPolygon);
    if (!HaveTool("dbfdump"))
        GTEST_SKIP() << "dbfdump not installed";
    // dbfdump -m: "Record: n", then "FIELD: value" lines.
    const std::string dump = RunCommand("dbfdump -m -r '" + ReplaceShpExtension(path, ".dbf") + "'");
    std::vector<std::map<std::string, std::string>> rows;
    size_t start = 0;
    while (start < dump.size())
    {
        size_t end = dump.find('\n', start);
        if (end == std::string::npos)
            end = dump.size();
        std::string line = dump.substr(start, end - start);
        start = end + 1;
        if (line.rfind("Record: ", 0) == 0)
            rows.emplace_back();
        else if (size_t colon = line.find(": "); colon != std::string::npos && !rows.empty())
        {
            std::string value = line.substr(colon + 2);
            value.erase(value.find_last_not_of(' ') + 1);
            value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
            rows.back()[line.substr(0, colon)] = value;
        }
    }
    ASSERT_EQ(rows.size(), objects.size());
    for (size_t i = 0; i < rows.size(); i++)
    {
        SCOPED_TRACE(rows[i]["NAME"]);
        CMapObject& object = *objects[i];
        TCodeList** list = object.CodeList();
        ASSERT_TRUE(list && *list);
        EXPECT_EQ(f.strings.Label(*list) ? std::string(f.strings.Label(*list)) : "", rows[i]["NAME"]);
        for (const auto& [key, value] : rows[i])
        {
            const std::string ours = f.Value(object, key.c_str());
            if (ours == value)
                continue;
            // dbfdump writes numbers in its own form.
            char* end = nullptr;
            const double a = std::strtod(ours.c_str(), &end);
            const double b = std::strtod(value.c_str(), nullptr);
            EXPECT_TRUE(!ours.empty() && *end == 0 && std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)))
                << key << ": '" << ours << "' vs '" << value << "'";
        }
    }
    // Names in other scripts come through whole.
    auto fiji = std::find_if(objects.begin(), objects.end(), [&](CMapObject* o) { return f.Value(*o, "NAME") == "Fiji"; });
    ASSERT_NE(fiji, objects.end());
    EXPECT_EQ(f.Value(**fiji, "NAME_ZH"), "斐濟");
    EXPECT_EQ(f.Value(**fiji, "NAME_AR"), "فيجي");
}

TEST(ShpDataBase, CodePagesOfTheRealSets)
{
    {
        const std::string path = SharedShp("natural-earth/naturalearth_cities.shp");
        SKIP_WITHOUT(path);
        TShpFixture f(path);
        ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
        std::vector<std::string> labels;
        for (CMapObject* object : f.Objects())
            labels.push_back(f.Value(*object, ""));
        EXPECT_EQ(labels.size(), 243u);
        EXPECT_THAT(labels, testing::Contains("São Tomé"));
        EXPECT_THAT(labels, testing::Contains("København"));
    }
    {
        // Language driver 0x57: Windows-1252.
        const std::string path = SharedShp("natural-earth/ne_110m_admin_0_boundary_lines_land.shp");
        SKIP_WITHOUT(path);
        TShpFixture f(path);
        ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
        EXPECT_EQ(f.database->Reader().CodePage(), 1252);
        EXPECT_GT(f.Objects().size(), 0u);
    }
}

#ifdef GALDRIMON_HAVE_LIBSHP

namespace
{

// The objects, rings and points of a set as libshp reads it: rings without their closing
// points, and points repeating the one before them not counted.
struct TPeerShapes
{
    size_t objects = 0;
    size_t rings = 0;
    size_t points = 0;
};

TPeerShapes ReadPeer(const std::string& path)
{
    // Points are compared at the resolution of the importers (2^-21 degree), where two
    // points a few centimetres apart become one.
    CPrjFile prj(ReplaceShpExtension(path, ".prj"));
    const std::string proj = prj.GetProj4();
    std::unique_ptr<CProjection> projection;
    if (proj.find("longlat") == std::string::npos)
        projection = std::make_unique<CProjection>(CString(proj.c_str()));
    auto units = [&](double x, double y) {
        if (projection)
        {
            TPoint2<double> d = projection->InverseToDegrees({x, y});
            x = d.x, y = d.y;
        }
        return TPoint(int32_t(std::lround(x * KUnits)), int32_t(std::lround(y * KUnits)));
    };
    TPeerShapes result;
    SHPHandle handle = SHPOpen(path.c_str(), "rb");
    EXPECT_TRUE(handle);
    if (!handle)
        return result;
    int count = 0, type = 0;
    SHPGetInfo(handle, &count, &type, nullptr, nullptr);
    for (int i = 0; i < count; i++)
    {
        SHPObject* object = SHPReadObject(handle, i);
        result.objects++;
        for (int part = 0; part < std::max(object->nParts, 1); part++)
        {
            const int first = object->nParts ? object->panPartStart[part] : 0;
            const int last = object->nParts && part + 1 < object->nParts ? object->panPartStart[part + 1] : object->nVertices;
            // A point equal to the one before it is not a vertex of its own.
            int n = last > first ? 1 : 0;
            for (int k = first + 1; k < last; k++)
                if (units(object->padfX[k], object->padfY[k]) != units(object->padfX[k - 1], object->padfY[k - 1]))
                    n++;
            const bool polygon = type == SHPT_POLYGON || type == SHPT_POLYGONZ || type == SHPT_POLYGONM;
            if (polygon && n > 1 && units(object->padfX[first], object->padfY[first]) ==
                                        units(object->padfX[last - 1], object->padfY[last - 1]))
                n--;
            result.rings++;
            result.points += size_t(n);
        }
        SHPDestroyObject(object);
    }
    SHPClose(handle);
    return result;
}

// The vertices of the set reprojected to longitude and latitude by ogr2ogr, ring by ring in
// file order (closing points included).
std::vector<std::vector<TXY>> OgrRings(const std::string& path)
{
    const std::string csv = RunCommand("ogr2ogr --config OGR_ORGANIZE_POLYGONS SKIP -f CSV /vsistdout/ -t_srs EPSG:4326 "
                                       "-lco GEOMETRY=AS_WKT '" + path + "' 2>/dev/null");
    std::vector<std::vector<TXY>> rings;
    // Innermost brackets hold the rings: "(x y,x y,...)".
    for (size_t open = csv.find('('); open != std::string::npos; open = csv.find('(', open + 1))
    {
        const size_t close = csv.find_first_of("()", open + 1);
        if (close == std::string::npos || csv[close] != ')')
            continue;
        rings.emplace_back();
        std::istringstream pairs(csv.substr(open + 1, close - open - 1));
        std::string pair;
        while (std::getline(pairs, pair, ','))
        {
            double x, y;
            if (std::sscanf(pair.c_str(), "%lf %lf", &x, &y) == 2)
                rings.back().push_back({x, y});
        }
    }
    return rings;
}

} // namespace

TEST(ShpDataBase, CountsEqualThePeers)
{
    for (const char* name : {"natural-earth/ne_110m_admin_0_countries.shp", "natural-earth/naturalearth_cities.shp",
                             "natural-earth/ne_110m_admin_0_boundary_lines_land.shp", "nybb/nybb.shp",
                             "water-polygons-monaco/water_polygons.shp"})
    {
        SCOPED_TRACE(name);
        const std::string path = SharedShp(name);
        SKIP_WITHOUT(path);
        TShpFixture f(path);
        ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
        const TPeerShapes peer = ReadPeer(path);
        size_t rings = 0, points = 0;
        auto objects = f.Objects();
        for (CMapObject* object : objects)
            for (size_t i = 0; i < object->ContourCount(); i++)
            {
                rings++;
                points += object->ContourAt(i).PointCount();
            }
        // Each merge joins two records into one object that shares one point.
        const size_t merges = peer.objects - objects.size();
        EXPECT_EQ(rings + merges, peer.rings);
        EXPECT_EQ(points + merges, peer.points);
    }
}

TEST(ShpDataBase, ReprojectedVerticesWithinOneMetreOfTheReference)
{
    if (!HaveTool("ogr2ogr"))
        GTEST_SKIP() << "ogr2ogr not installed";
    for (const char* name : {"nybb/nybb.shp", "water-polygons-monaco/water_polygons.shp"})
    {
        SCOPED_TRACE(name);
        const std::string path = SharedShp(name);
        SKIP_WITHOUT(path);
        TShpFixture f(path);
        ASSERT_EQ(f.failure.code, 0u) << f.failure.message;
        std::vector<std::vector<TXY>> reference = OgrRings(path);
        std::vector<TContour> ours;
        auto objects = f.Objects();
        for (CMapObject* object : objects)
            for (size_t i = 0; i < object->ContourCount(); i++)
                ours.push_back(object->ContourAt(i));
        ASSERT_EQ(ours.size(), reference.size());
        double worst = 0;
        for (size_t r = 0; r < ours.size(); r++)
        {
            // The reference's points rounded to our units, without repeats and closing point.
            std::vector<TPoint> expected;
            for (auto [x, y] : reference[r])
            {
                TPoint p(int32_t(std::lround(x * KUnits)), int32_t(std::lround(y * KUnits)));
                if (expected.empty() || expected.back() != p)
                    expected.push_back(p);
            }
            if (expected.size() > 1 && expected.back() == expected.front())
                expected.pop_back();
            // The two conversions round differently by a unit now and then, so that a pair of
            // points a few centimetres apart may be one point in one and two in the other:
            // each of our points is matched with the nearest of the next few reference points.
            ASSERT_NEAR(double(ours[r].PointCount()), double(expected.size()), 8.0) << "ring " << r;
            size_t j = 0;
            for (size_t i = 0; i < ours[r].PointCount(); i++)
            {
                const TPoint p = ours[r].XY(i);
                const double cosLat = std::cos(p.y / KUnits * 0.017453292519943295);
                double best = 1e300;
                size_t bestK = j;
                for (size_t k = j; k < expected.size() && k < j + 8; k++)
                {
                    const double dx = (p.x - expected[k].x) / KUnits * 111319.49 * cosLat;
                    const double dy = (p.y - expected[k].y) / KUnits * 111319.49;
                    if (std::hypot(dx, dy) < best)
                        best = std::hypot(dx, dy), bestK = k;
                }
                worst = std::max(worst, best);
                j = bestK + 1;
            }
        }
        EXPECT_LT(worst, 1.0);
    }
}

#endif
