/*
 * Checks the import of tab-separated postcode lines into point objects on the "postcode" layer,
 * and what the resulting database then does with them. Most tests build text with Line(), let the
 * fixture load the built-in rules and import the text from a chunked in-memory stream, then read
 * attributes back through Value(). Tests that need a real file create the fixture without text, so
 * that it only supplies the rules, and call CreateGeoNamesPostCodeDataBase themselves. Skipped
 * lines are checked through the captured stderr text, and positions as fixed-point degrees scaled
 * by KUnits.
 */
#include "import/GeoNamesPostCodeDataBase.h"

#include "ChunkedInputStream.h"
#include "geometry/Projection.h"
#include "import/StandardImportRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Galdrimon;

namespace
{

// Fixed-point units per degree, 2 to the power 21. Halves and quarters of a degree therefore scale
// without rounding (10.5 gives 22020096), so a plain int32_t cast is exact for the coordinates
// used here, and 180 degrees (377487360) still fits in 32 bits.
constexpr double KUnits = 2097152.0;

// Owns the rules and the database built with them. Members are destroyed in reverse order, so the
// database goes before the rules.
struct TPostCodeFixture
{
    std::unique_ptr<ImportRules::CRuleSet> rules;
    std::unique_ptr<CGeoNamesPostCodeDataBase> database;

    // Loads the rules only and leaves database null. Objects() and Value() dereference it, so a
    // test has to assign a database before calling them.
    TPostCodeFixture() : TPostCodeFixture(std::string(), false) {}

    // Reads the text in chunks of 7 bytes (so that lines span chunks) with the built-in
    // rules of a file of that name.
    TPostCodeFixture(const std::string& text, bool read = true, const TRect& extent = TRect::Unbounded(),
                     const char* fileName = "XX.txt")
    {
        TResult result;
        ImportRules::LoadStandardImportRules(rules, result, 7, 1);
        EXPECT_FALSE(result);
        // Leaves after the rules are loaded, so Rules() works even when no text is imported.
        if (!read)
            return;
        // The stream is local to this constructor, so the database has to take all it needs from
        // it before the constructor ends.
        Test::TChunkedInputStream stream(std::vector<uint8_t>(text.begin(), text.end()), {7});
        database = std::make_unique<CGeoNamesPostCodeDataBase>(stream, *Rules(fileName), extent);
    }

    ImportRules::CRuleArrayForFile* Rules(const char* fileName) const
    {
        ImportRules::CRuleArrayForFile* array = rules->FindRulesForFile(CString(fileName));
        // EXPECT rather than ASSERT, because the fatal gtest macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(array);
        return array;
    }

    // Each object as "layer|label|key=value|..." (NULs shown as '|').
    std::vector<std::string> Objects() const
    {
        std::vector<std::string> list;
        for (const auto& object : database->Objects())
        {
            std::string text = object->Layer().ToUtf8();
            for (char c : object->StringAttributes().ToUtf8())
                text += c == '\0' ? '|' : c;
            list.push_back(text);
        }
        return list;
    }

    // Walks the attributes from the start and returns the value of the first one with this key.
    // The marker "(absent)" tells a missing attribute from one that is present but empty. An index
    // past the last object makes at() throw.
    std::string Value(size_t index, const char* key) const
    {
        const CMapObject& object = *database->Objects().at(index);
        size_t position = 0;
        TText k, v;
        while (object.NextStringAttribute(position, k, v))
            if (CString(k).ToUtf8() == key)
                return CString(v).ToUtf8();
        return "(absent)";
    }
};

// Makes one line of twelve fields: latitude is the tenth, longitude the eleventh and "4" the
// accuracy. No newline is added, so callers decide how lines end. State and County are fixed
// because the tests look for them under _a1 and _a2.
std::string Line(const char* code, const char* place, const char* latitude, const char* longitude,
                 const char* community = "")
{
    return std::string("XX\t") + code + "\t" + place + "\tState\t01\tCounty\tC2\t" + community + "\tC3\t" + latitude +
           "\t" + longitude + "\t4";
}

} // namespace

TEST(GeoNamesPostCode, BuiltInRulesMakeOnePointPerLineWithTheCopiedAttributes)
{
    TPostCodeFixture f(Line("100", "Alpha", "50", "10") + "\n" + Line("200", "", "51.5", "-0.25") + "\n");
    ASSERT_EQ(f.database->Objects().size(), 2u);
    EXPECT_EQ(f.database->DataSetName().ToUtf8(), "geonames postcodes");
    EXPECT_EQ(f.database->PointFormat(), 7u);
    for (size_t i = 0; i < 2; i++)
    {
        EXPECT_EQ(f.database->Objects()[i]->Layer().ToUtf8(), "postcode");
        EXPECT_EQ(f.database->Objects()[i]->Type(), KMapObjectPoint);
        EXPECT_EQ(f.Value(i, "_c"), "XX");
        EXPECT_EQ(f.Value(i, "_a1"), "State");
        EXPECT_EQ(f.Value(i, "_a2"), "County");
        EXPECT_EQ(f.Value(i, "_c1"), "(absent)");
    }
    EXPECT_EQ(f.Value(0, "pco"), "100");
    EXPECT_EQ(f.Value(0, "_p"), "Alpha");
    // An empty field gives no attribute.
    EXPECT_EQ(f.Value(1, "_p"), "(absent)");
    // Longitude is x and latitude is y: -0.25 gives -524288 and 51.5 gives 108003328.
    const TPoint point = f.database->Objects()[1]->ContourAt(0).PointAt(0);
    EXPECT_EQ(point, TPoint(int32_t(std::lround(-0.25 * KUnits)), int32_t(std::lround(51.5 * KUnits))));
}

// Lines without a readable position are left out, with one warning that counts them.
TEST(GeoNamesPostCode, LinesAndFields)
{
    // Text read from a bare stream has no path, so this form of the warning names no file.
    const std::string one = "warning: 1 line of the postcode file was left out because its latitude or longitude is "
                            "missing or not a number\n";
    struct TCase
    {
        const char* name;
        std::string text;
        std::vector<std::string> codes;
        // The whole expected stderr output, so an empty string demands that nothing is printed.
        std::string log;
    };
    const TCase cases[] = {
        {"empty latitude skipped, later lines read",
         Line("1", "A", "50", "10") + "\n" + Line("2", "B", "", "10") + "\n" + Line("3", "C", "50", "11") + "\n",
         {"1", "3"}, one},
        {"empty third line ends the file",
         Line("1", "A", "50", "10") + "\n" + Line("2", "B", "50", "10") + "\n\n" + Line("3", "C", "50", "11") + "\n",
         {"1", "2"}, ""},
        {"no final newline", Line("1", "A", "50", "10") + "\n" + Line("2", "B", "50", "10") + "\n" +
                                 Line("3", "C", "50", "11"),
         {"1", "2", "3"}, ""},
        {"missing longitude field skipped", "XX\t9\tA\tS\t1\tC\t2\t\t\t50\n" + Line("1", "A", "50", "10"), {"1"}, one},
        {"coordinate that is no number skipped", Line("9", "A", "north", "10") + "\n" + Line("1", "A", "50", "10"),
         {"1"}, one},
        {"coordinate out of range skipped", Line("9", "A", "1e300", "10") + "\n" + Line("1", "A", "50", "10"), {"1"},
         one},
        {"several lines skipped, one warning",
         Line("8", "A", "", "10") + "\n" + Line("1", "A", "50", "10") + "\n" + "XX\t9\n" + Line("7", "A", "50", "x"),
         {"1"},
         "warning: 3 lines of the postcode file were left out because their latitude or longitude is missing or not a "
         "number\n"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Capturing has to start before the fixture is built, because the import and its warning
        // happen in the constructor.
        testing::internal::CaptureStderr();
        TPostCodeFixture f(c.text);
        const std::string log = testing::internal::GetCapturedStderr();
        std::vector<std::string> codes;
        for (size_t i = 0; i < f.database->Objects().size(); i++)
            codes.push_back(f.Value(i, "pco"));
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(log, c.log);
    }
}

// The warning names the file it was read from.
TEST(GeoNamesPostCode, SkippedLinesWarningNamesTheFile)
{
    TPostCodeFixture f;
    const std::string path = (std::filesystem::path(testing::TempDir()) / "skipped-lines-XX.txt").string();
    {
        // The inner block closes the file, and so flushes it, before the importer opens it.
        std::ofstream file(path);
        file << Line("1", "A", "50", "10") << "\n" << Line("2", "B", "", "10") << "\n";
    }
    testing::internal::CaptureStderr();
    auto database = CreateGeoNamesPostCodeDataBase(path, *f.Rules("XX.txt"), TRect::Unbounded());
    const std::string log = testing::internal::GetCapturedStderr();
    // Removed before the expectations, so the file does not stay behind when one of them fails.
    std::filesystem::remove(path);
    EXPECT_EQ(database->Objects().size(), 1u);
    EXPECT_EQ(log, "warning: 1 line of the postcode file '" + path +
                       "' was left out because its latitude or longitude is missing or not a number\n");
}

TEST(GeoNamesPostCode, CarriageReturnStaysInTheLastFieldAndExtraTabsInTheTwelfth)
{
    // The accuracy field is not used, so the carriage return does not show in an attribute;
    // the coordinates before it are read as they stand.
    TPostCodeFixture f(Line("1", "A", "50", "10") + "\r\n" + Line("2", "B", "50", "10") + "\tmore\tfields\r\n");
    ASSERT_EQ(f.database->Objects().size(), 2u);
    // Without the accuracy field the carriage return ends the longitude field; the number
    // is read up to it.
    TPostCodeFixture g("XX\t1\tA\tS\t1\tC\t2\t\t\t50\t10.5\r\n");
    ASSERT_EQ(g.database->Objects().size(), 1u);
    EXPECT_EQ(g.database->Objects()[0]->ContourAt(0).PointAt(0).x, int32_t(10.5 * KUnits));
}

TEST(GeoNamesPostCode, LongLinesAreCutAndTheirRestReadAsTheNextLine)
{
    // A line of exactly 1023 bytes is whole: its newline does not make an empty line that
    // would end the file.
    std::string first = Line("1", "A", "50", "10");
    // The padding lengthens the last field, accuracy, so the coordinates before it stay readable.
    first += std::string(1023 - first.size(), 'x');
    ASSERT_EQ(first.size(), 1023u);
    TPostCodeFixture f(first + "\n" + Line("2", "B", "50", "10") + "\n");
    EXPECT_EQ(f.database->Objects().size(), 2u);

    // A longer line is cut: its rest (here a whole postcode line) is read as a line.
    std::string padded = "XX\t0\t" + std::string(1018, 'p') + Line("3", "C", "50", "10");
    // "XX", a tab, "0" and a tab are 5 bytes, and 1018 more make 1023, so the cut falls exactly
    // where the line for code 3 begins. The first piece has no coordinates and yields no object.
    TPostCodeFixture g(padded + "\n");
    ASSERT_EQ(g.database->Objects().size(), 1u);
    EXPECT_EQ(g.Value(0, "pco"), "3");
}

TEST(GeoNamesPostCode, BritishWardNames)
{
    // The double space is expected: one follows the comma, the other is the space that stood after
    // "City of".
    EXPECT_EQ(PostCodePlaceName("GB", "St. James's Ward", "City of Westminster"), "St. James's Ward,  Westminster");
    EXPECT_EQ(PostCodePlaceName("GB", "Abbey Ward", "Merton London Boro"), "Abbey Ward, Merton");
    EXPECT_EQ(PostCodePlaceName("GB", "Hill Ward", "Leeds District"), "Hill Ward, Leeds");
    EXPECT_EQ(PostCodePlaceName("GB", "Hill Ward", "Derry City (B)"), "Hill Ward, Derry");
    // The district is added only to a place name with "Ward" in these cases, and only for country
    // GB, as the next line shows.
    EXPECT_EQ(PostCodePlaceName("GB", "Hill", "Leeds District"), "Hill");
    EXPECT_EQ(PostCodePlaceName("IE", "Hill Ward", "Leeds District"), "Hill Ward");

    // The same joining during an import: the country comes from the line's first field, not from
    // the file name XX.txt, and the district from the eighth.
    TPostCodeFixture f("GB\tSW1\tSt. James's Ward\tEngland\tENG\tGreater London\t11\tCity of Westminster\tE09\t51.5"
                       "\t-0.13\t6\n");
    ASSERT_EQ(f.database->Objects().size(), 1u);
    EXPECT_EQ(f.Value(0, "_p"), "St. James's Ward,  Westminster");
}

TEST(GeoNamesPostCode, ExtentEdgesAndDatabaseExtent)
{
    // The minimum edge belongs to the extent and the maximum edge does not: longitude 10 is kept,
    // while longitude 20 and latitude 60 are dropped.
    const TRect extent(int32_t(10 * KUnits), int32_t(40 * KUnits), int32_t(20 * KUnits), int32_t(60 * KUnits));
    TPostCodeFixture f(Line("min", "A", "50", "10") + "\n" + Line("max", "B", "50", "20") + "\n" +
                           Line("top", "C", "60", "15") + "\n",
                       true, extent);
    ASSERT_EQ(f.database->Objects().size(), 1u);
    EXPECT_EQ(f.Value(0, "pco"), "min");
    // The database extent covers the kept objects, not the requested rectangle, so a single point
    // gives equal minimum and maximum.
    const TRect one = f.database->Extent();
    EXPECT_EQ(one, TRect(int32_t(10 * KUnits), int32_t(50 * KUnits), int32_t(10 * KUnits), int32_t(50 * KUnits)));
}

TEST(GeoNamesPostCode, ContextsHandOutObjectsOfTheQueriedLayer)
{
    TPostCodeFixture f(Line("1", "A", "50", "10") + "\n" + Line("2", "B", "52", "12") + "\n");
    f.database->SetMultiplePasses(true);
    std::vector<std::unique_ptr<CMapObject>> found;
    // Only the point at longitude 12, latitude 52 lies inside 11 to 13 by 51 to 53.
    f.database->FindInLayer(CString("postcode"), TRect(int32_t(11 * KUnits), int32_t(51 * KUnits),
                                                       int32_t(13 * KUnits), int32_t(53 * KUnits)),
                            found);
    ASSERT_EQ(found.size(), 1u);
    // Destroys the objects handed out so far. The last query still finds two, which shows that the
    // first one took nothing away from the database.
    found.clear();
    f.database->FindInLayer(CString("other"), TRect::Unbounded(), found);
    EXPECT_TRUE(found.empty());
    // Kept for another pass: both still there; then handed over.
    f.database->SetMultiplePasses(false);
    f.database->FindInLayer(CString("postcode"), TRect::Unbounded(), found);
    EXPECT_EQ(found.size(), 2u);
}

TEST(GeoNamesPostCode, PointsTheProjectionCannotHoldAreDropped)
{
    TPostCodeFixture f(Line("H0H", "Pole", "90", "-98") + "\n" + Line("1", "A", "50", "10") + "\n");
    ASSERT_EQ(f.database->Objects().size(), 2u);
    // Mercator's y grows without bound towards the poles, so the point at latitude 90 has no
    // finite map position.
    std::unique_ptr<CProjection> mercator =
        CreateProjection({5, 0}, CString("+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs"));
    const std::vector<std::string> dropped = f.database->DropUnprojectable(*mercator);
    EXPECT_EQ(dropped, std::vector<std::string>{"H0H"});
    ASSERT_EQ(f.database->Objects().size(), 1u);
    // The extent shrinks with the drop: its top moves from latitude 90 to 50.
    EXPECT_EQ(f.database->Extent().maxY, int32_t(50 * KUnits));
}

TEST(GeoNamesPostCode, MissingFileGivesTheStreamCode)
{
    TPostCodeFixture f;
    try
    {
        CreateGeoNamesPostCodeDataBase("/nonexistent/XX.txt", *f.Rules("XX.txt"), TRect::Unbounded());
        // Reached only when nothing was thrown. An exception of another type passes the handler
        // and gtest reports it as a failure.
        FAIL();
    }
    catch (const TResult& result)
    {
        EXPECT_EQ(result.Code(), 6);
    }
}

TEST(GeoNamesPostCode, SampleFiles)
{
    struct TCase
    {
        const char* file;
        size_t count;
        const char* firstCode;
    };
    for (const TCase& c : {TCase{"IT.txt", 18416, "67010"}, TCase{"CA.txt", 1655, "T0A"}})
    {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(GALDRIMON_SHARED_DATA) + "/postcodes/" + c.file;
        // GTEST_SKIP returns from the whole test body, so the files later in the list are not
        // tried either.
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "sample data not found: " << path;
        TPostCodeFixture f;
        f.database = CreateGeoNamesPostCodeDataBase(path, *f.Rules(c.file), TRect::Unbounded());
        // Fatal, because the next check reads object 0. The extent is unbounded, so no line is
        // lost to clipping and the count depends on the file alone.
        ASSERT_EQ(f.database->Objects().size(), c.count);
        EXPECT_EQ(f.Value(0, "pco"), c.firstCode);
        for (const auto& object : f.database->Objects())
            ASSERT_EQ(object->Layer().ToUtf8(), "postcode");
    }
}
