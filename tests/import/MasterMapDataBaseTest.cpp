// The MasterMap Highways reader over hand-written GML: road words, joined links,
// restrictions, positions against PROJ, and the errors of malformed files.
#include "import/MasterMapDataBase.h"

#include "geometry/ProjectionSection.h"

#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "import/GeneratedObjectId.h"
#include "import/StandardImportRules.h"
#include "mapdata/MapDataContext.h"
#include "MasterMapFixture.h"
#include "TemporaryFolder.h"
#include "DeepXml.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <unistd.h>

using namespace Galdrimon;
using namespace Galdrimon::MasterMapFixture;

namespace
{

// Positions are whole numbers of 2^-21 degree, and 2^21 is 2097152, so latitude 51.5 becomes
// 108003328. Even 180 degrees gives 377487360, which fits an int32_t.
constexpr double KUnitsPerDegree = 2097152.0;

// A folder in the temporary folder of the test process, which goes when the process ends.
std::filesystem::path MakeFolder(const char* name)
{
    // The root is made on the first call and shared by later calls in the process. A named folder
    // inside it is emptied each time, so a test that reuses a name in a loop never reads files of
    // its previous case.
    static const Galdrimon::Test::CTemporaryFolder root("mastermap");
    const auto folder = std::filesystem::path(root.Path()) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// One object of the database as the tests look at it.
struct TObject
{
    // The layer name the rules gave the object, such as "road/major".
    std::string layer;
    // Packed bits, as the tests below take them: 0x1 tunnel, 0x4 roundabout, 0x8 turn restriction,
    // 0x30 the two driving directions, 0xFC0 the road class, 0xF000 the level as a signed four-bit
    // number and 0x10000 a bridge.
    uint32_t attribute;
    // Holds a key only when the object has a value for it, so at() on a missing key throws and
    // fails the test.
    std::map<std::string, std::string> values;
    // The points of the first contour, x from the longitude and y from the latitude.
    std::vector<TPoint> points;
};

// Each test writes GML files into a folder, calls Read() to build a fresh database from them, and
// then looks at the result through Objects() or directly through m_database. The rules, arena and
// string table stay the same across several reads in one test.
class MasterMap : public testing::Test
{
protected:
    void SetUp() override
    {
        // A TResult converts to true when it holds an error, hence the ASSERT_FALSE. A failed
        // assertion in SetUp keeps the test body from running with m_rules still null.
        TResult result;
        ImportRules::LoadStandardImportRules(m_standard, result, 7, 1);
        ASSERT_FALSE(result);
        m_rules = m_standard->FindRulesForFile(CString("ordnance_survey_mastermap"));
        ASSERT_NE(m_rules, nullptr);
        // The counter is global and numbers the turn restrictions. Starting at 100 gives the first
        // one sequence 101 and codes from 101 * 8 = 808, whatever tests ran before; the expected
        // codes below depend on this.
        SetGeneratedObjectIdCounter(100);
        // SetMaxLevel returns the level it replaces, which TearDown puts back. Tests that check
        // warnings or notices raise the level themselves around the read.
        m_level = Logger.SetMaxLevel(KLogError);
    }
    void TearDown() override { Logger.SetMaxLevel(m_level); }

    TMasterMapReadFailure Read(const std::filesystem::path& folder)
    {
        // A second call replaces the database but does not reset the generated id counter, so
        // reading the same folder twice gives its turn restrictions different codes.
        m_database = std::make_unique<CMasterMapDataBase>(*m_rules, m_arena, m_strings);
        return m_database->Read(folder.string());
    }

    // Every object, keyed by name (the name of a nameless object is its reference).
    std::multimap<std::string, TObject> Objects()
    {
        // A multimap, because roads that share a name can stay separate objects and a map would
        // drop all but one of them.
        std::multimap<std::string, TObject> objects;
        for (size_t i = 0; i < m_database->LayerCount(); i++)
        {
            const CString& layer = *m_database->LayerName(i);
            TLayerQuery query;
            query.layer = &layer;
            std::unique_ptr<CMapDataContext> context = m_database->NewContext();
            // Start returns false when the query finds nothing, and then there is no object to
            // fetch. When multiple passes are off, a full walk uses the objects up, so a second
            // call after the same read would find none.
            if (!context->Start(query))
                continue;
            while (std::unique_ptr<CMapObject> object = context->NextObject())
            {
                TObject o{layer.ToUtf8(), object->IntegerAttribute(), {}, {}};
                const TCodeList* codeList = *object->CodeList();
                for (const char* key : {"ref", "_R", "_maxweight", "_maxheight"})
                    if (const char* value = m_strings.FindValue(codeList, key))
                        o.values[key] = value;
                // The rules make the name the label.
                if (const char* label = m_strings.Label(codeList); label && *label)
                    o.values["name"] = label;
                const TContour contour = object->ContourAt(0);
                for (size_t k = 0; k < contour.PointCount(); k++)
                    o.points.push_back(contour.PointAt(k));
                // The key is copied out before the object is moved into the map. An object with
                // neither name nor reference ends up under the empty key.
                const std::string key = o.values.count("name") ? o.values["name"] : o.values["ref"];
                objects.emplace(key, std::move(o));
            }
        }
        return objects;
    }

    // Owns the rule set in which m_rules was looked up, so it has to stay alive for as long as
    // m_rules is used.
    std::unique_ptr<ImportRules::CRuleSet> m_standard;
    ImportRules::CRuleArrayForFile* m_rules = nullptr;
    CMemoryArena m_arena;
    CStringTable m_strings;
    // Declared after the arena and the string table it is built with. Members are destroyed in
    // reverse order, so the database goes before them.
    std::unique_ptr<CMasterMapDataBase> m_database;
    int m_level = 0;
};

// The point of a grid position in 2^-21 degree, computed by PROJ directly.
TPoint ProjPoint(double easting, double northing)
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* raw = proj_create_crs_to_crs(context, KBritishNationalGridParameters, "+proj=longlat +datum=WGS84 +no_defs",
                                     nullptr);
    // Fixes the axis order to easting, northing in and longitude, latitude out, whatever order the
    // coordinate systems define. It returns a new object, so both this one and the raw one have to
    // be destroyed.
    PJ* transform = proj_normalize_for_visualization(context, raw);
    const PJ_COORD c = proj_trans(transform, PJ_FWD, proj_coord(easting, northing, 0, 0));
    proj_destroy(transform);
    proj_destroy(raw);
    proj_context_destroy(context);
    // The target system is longlat, so lam and phi are in degrees here and need only scaling and
    // rounding to the nearest unit.
    return TPoint(int32_t(std::lround(c.lp.lam * KUnitsPerDegree)), int32_t(std::lround(c.lp.phi * KUnitsPerDegree)));
}

// Metres between two points of 2^-21 degree near London.
double Metres(const TPoint& a, const TPoint& b)
{
    // A flat approximation, good enough over short distances: a degree of longitude is 111320 m
    // times the cosine of the latitude, a degree of latitude 110574 m. At 51.5 degrees one unit is
    // about 3 cm east to west and 5 cm north to south.
    const double latitude = a.y / KUnitsPerDegree * M_PI / 180;
    const double dx = (a.x - b.x) / KUnitsPerDegree * 111320 * std::cos(latitude);
    const double dy = (a.y - b.y) / KUnitsPerDegree * 110574;
    return std::hypot(dx, dy);
}

// Reads one folder that covers most features together and checks each road by its name.
TEST_F(MasterMap, SampleFolder)
{
    const auto folder = MakeFolder("sample");
    WriteSampleFolder(folder);
    const TMasterMapReadFailure failure = Read(folder);
    ASSERT_EQ(failure.code, 0u) << failure.message;
    const auto objects = Objects();
    // The link in the subfolder is not read; 7 and 8 stay apart; 2 and 3 are joined.
    std::string names;
    // The list of names and layers serves only the failure messages, to show what was read when a
    // count is wrong.
    for (const auto& [name, object] : objects)
        names += name + "(" + object.layer + ") ";
    // Seven names occur once and "Mill Lane" twice, which makes nine, so the loop below also
    // proves that no unexpected object is present.
    ASSERT_EQ(objects.size(), 9u) << names;
    for (const char* name : {"M1", "Yard", "Back Lane", "Flyover", "High Street", "Mill Lane", "Access Lane",
                             "Low Bridge Road"})
        ASSERT_EQ(objects.count(name), std::string(name) == "Mill Lane" ? 2u : 1u) << name << ": " << names;
    EXPECT_EQ(objects.count("Old"), 0u);

    const TObject& slip = objects.find("M1")->second;
    EXPECT_EQ(slip.layer, "road/major");
    // 0x140 is the class of a motorway slip road, where a plain motorway has 0x100. 0x10 alone of
    // the two direction bits means one-way.
    EXPECT_EQ(slip.attribute & 0xFFF, 0x140u | 0x10);

    const TObject& yard = objects.find("Yard")->second;
    EXPECT_EQ(yard.layer, "road/minor");
    // Two-way: both one-way bits set in the stored attribute.
    EXPECT_EQ(yard.attribute & 0xFFF, 0x700u | 0x30);

    const TObject& back = objects.find("Back Lane")->second;
    EXPECT_EQ(back.layer, "road/mid");
    // Only the other direction bit is set, so this road is one-way the opposite way to "M1", and
    // the low six bits hold no further flag.
    EXPECT_EQ(back.attribute & 0x3F, 0x20u);

    // Start grade 1, end grade 0: level 1, on a bridge, the first point moved east by one.
    const TObject& flyover = objects.find("Flyover")->second;
    // Level 1 shifted left by 12 is 0x1000, and the bridge bit 0x10000 added to it gives 0x11000.
    EXPECT_EQ(flyover.attribute & 0x1F000, 0x11000u);
    ASSERT_EQ(flyover.points.size(), 2u);
    const TPoint flyoverStart = ProjPoint(530600, 180600);
    // One is subtracted to undo the shift to the east. The tolerance of one unit allows for
    // rounding differences between the reader and PROJ.
    EXPECT_NEAR(flyover.points[0].x - 1, flyoverStart.x, 1);

    // Joined: the joint point twice, the earlier link first.
    ASSERT_EQ(objects.count("High Street"), 1u);
    const TObject& high = objects.find("High Street")->second;
    ASSERT_EQ(high.points.size(), 4u);
    EXPECT_EQ(high.points[1], high.points[2]);
    EXPECT_LT(high.points[0].x, high.points[3].x);

    // "No Turn" 7 -> 8: codes 101 * 8 + 0 and 101 * 8 + 2, kept as two objects.
    ASSERT_EQ(objects.count("Mill Lane"), 2u);
    std::vector<uint32_t> codes;
    for (auto [it, end] = objects.equal_range("Mill Lane"); it != end; ++it)
    {
        const CString r(it->second.values.at("_R"));
        ASSERT_EQ(r.Length(), 2u);
        // The code is split over two UTF-16 units, 15 bits in each, stored one bit up; the lowest
        // bit of a unit is not part of the code. For 808 the first unit contributes 0 and the
        // second 808.
        const uint32_t code = (uint32_t(r[0] >> 1) << 15) | uint32_t(r[1] >> 1);
        codes.push_back(code);
        EXPECT_EQ(it->second.attribute & 0x8, 0x8u);
    }
    // Sorted so that the check does not depend on the order in which the two objects come out.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<uint32_t>{808, 810}));

    EXPECT_EQ(objects.find("Access Lane")->second.values.at("_maxweight"), "7.5");
    EXPECT_EQ(objects.find("Low Bridge Road")->second.values.at("_maxheight"), "4.2");

    // Positions agree with PROJ's conversion of the same metres within a metre.
    const TObject& motorway = objects.find("M1")->second;
    // The reader is compared with PROJ by distance and not by equality, so its conversion may
    // differ a little without failing the test.
    EXPECT_LT(Metres(motorway.points[0], ProjPoint(530000, 180000)), 1.0);
    EXPECT_LT(Metres(motorway.points[1], ProjPoint(530100, 180050)), 1.0);
    std::filesystem::remove_all(folder);
}

TEST_F(MasterMap, RoadWords)
{
    struct TCase
    {
        // Each case is a folder with this single link, named by a letter that also labels the case
        // in the trace.
        TLink link;
        uint32_t bits;
        // Limits the comparison to the bits the case is about, so the rows need not state the
        // direction bits.
        uint32_t mask;
    };
    // The first word sets the class and the second can change it or add a flag: "A Road" is 0x280
    // but 0x240 as a slip road, and a roundabout adds 0x4 to 0x300. An unknown word gets 0x400. A
    // negative level is stored in four bits, so -1 becomes 0xF000 and -2 becomes 0xE000.
    const TCase cases[] = {
        {{1, {{530000, 180000}, {530010, 180000}}, "A Road Primary", "Slip Road", "a", "", ""}, 0x240, 0xFC0},
        {{1, {{530000, 180000}, {530010, 180000}}, "B Road Primary", "Roundabout", "b", "", ""}, 0x304, 0xFC4},
        {{1, {{530000, 180000}, {530010, 180000}}, "Shared Use Road", "", "c", "", ""}, 0xA00, 0xFC0},
        {{1, {{530000, 180000}, {530010, 180000}}, "Secondary Access Road", "", "d", "", ""}, 0x700, 0xFC0},
        {{1, {{530000, 180000}, {530010, 180000}}, "Nonsense", "", "e", "", ""}, 0x400, 0xFC0},
        {{1, {{530000, 180000}, {530010, 180000}}, "Motorway", "", "f", "", "", 0, 0, "Road In Tunnel"}, 0x101, 0xFC1},
        // Start -1, end 0: level -1, no bridge.
        {{1, {{530000, 180000}, {530010, 180000}}, "A Road", "", "g", "", "", -1, 0}, 0xF280, 0x1FFC0},
        // Start 2, end -2: the end grade wins at equal magnitude.
        {{1, {{530000, 180000}, {530010, 180000}}, "A Road", "", "h", "", "", 2, -2}, 0xE280, 0x1FFC0},
        // Grades beyond the range are limited to it: 9 becomes 7.
        {{1, {{530000, 180000}, {530010, 180000}}, "A Road", "", "i", "", "", 0, 9}, 0x17280, 0x1FFC0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.link.name);
        const auto folder = MakeFolder("words");
        WriteFile(folder / "x_RoadLink_1.gml", Document(RoadLink(c.link)));
        const TMasterMapReadFailure failure = Read(folder);
        ASSERT_EQ(failure.code, 0u) << failure.message;
        const auto objects = Objects();
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects.begin()->second.attribute & c.mask, c.bits);
        std::filesystem::remove_all(folder);
    }
}

TEST_F(MasterMap, Restrictions)
{
    const auto folder = MakeFolder("restrictions");
    // Six links of 100 m in a row, each beginning where the one before ends and all with the same
    // name and class, so that nothing but the restrictions can keep them apart.
    std::string links;
    for (int64_t id = 1; id <= 6; id++)
        links += RoadLink({id, {{530000.0 + 100 * id, 180000}, {530100.0 + 100 * id, 180000}}, "Minor Road", "", "Road",
                           "", ""});
    WriteFile(folder / "a_RoadLink_1.gml", Document(links));
    // The five restrictions cover a chain of three, a type that is ignored, a missing link, a
    // single member and two links that do not touch. Only 1, 3 and 5 take a sequence number: 101,
    // 102 and 103.
    WriteFile(folder / "a_TurnRestriction_1.gml",
              Document(TurnRestriction(1, "Mandatory Turn", {1, 2, 3}) + TurnRestriction(2, "One Way", {4, 5}) +
                       TurnRestriction(3, "No Turn", {4, 77}) + TurnRestriction(4, "No Turn", {6}) +
                       TurnRestriction(5, "No Turn", {1, 3})));
    // The first two both name link 5, whose single vehicle record must end up with both limits.
    // The third names a link that does not exist, which is a warning and not an error.
    WriteFile(folder / "a_RestrictionForVehicles_1.gml",
              Document(VehicleRestriction(1, 5, "maximum height", "4.2") +
                       VehicleRestriction(2, 5, "maximum total weight", "7.5") +
                       VehicleRestriction(3, 88, "maximum width", "2")));
    WriteFile(folder / "a_AccessRestriction_1.gml", Document(AccessRestriction(1, 6, {"Buses"})));
    testing::internal::CaptureStderr();
    // The fixture lets only errors through, so the level is raised for this read and lowered again
    // before the checks.
    Logger.SetMaxLevel(KLogWarning);
    const TMasterMapReadFailure failure = Read(folder);
    Logger.SetMaxLevel(KLogError);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(failure.code, 0u) << failure.message;
    EXPECT_NE(log.find("link 77 referenced in turn restriction 3 not found"), std::string::npos) << log;
    EXPECT_NE(log.find("turn restriction 4 has fewer than two members"), std::string::npos) << log;
    EXPECT_NE(log.find("link 88 not found in vehicle restriction 3"), std::string::npos) << log;
    EXPECT_NE(log.find("members of turn restriction 5 do not connect end to end"), std::string::npos) << log;

    std::map<int64_t, std::vector<uint32_t>> codes;
    for (const auto& link : m_database->Links())
        codes[link->id] = link->turnRestrictionCodes;
    // Mandatory: + 4, + 5, + 6 on sequence 101; "One Way" leaves nothing; restriction 3
    // (sequence 102) keeps the code of its first member; restriction 5 (sequence 103) keeps
    // its codes although its members do not connect.
    EXPECT_EQ(codes[1], (std::vector<uint32_t>{812, 824}));
    EXPECT_EQ(codes[2], (std::vector<uint32_t>{813}));
    // As the last member, link 3 gets 808 + 6 = 814 from the mandatory turn and 824 + 2 = 826 from
    // the "No Turn".
    EXPECT_EQ(codes[3], (std::vector<uint32_t>{814, 826}));
    EXPECT_EQ(codes[4], (std::vector<uint32_t>{816}));
    EXPECT_TRUE(codes[5].empty());
    EXPECT_TRUE(codes[6].empty());
    const TMasterMapRoadLink* five = m_database->FindLink(5);
    ASSERT_TRUE(five && five->vehicle);
    EXPECT_EQ(five->vehicle->height, 4.2);
    EXPECT_EQ(five->vehicle->weight, 7.5);
    EXPECT_EQ(five->vehicle->access_flags & 0x900000, 0x900000u);
    // "Buses" alone: a vehicle record without limits, which still keeps the link apart.
    const TMasterMapRoadLink* six = m_database->FindLink(6);
    // A weight of 0 means that there is no limit, so it cannot be mistaken for a real measure: a
    // measure of 0 in a file is an error.
    ASSERT_TRUE(six && six->vehicle);
    EXPECT_EQ(six->vehicle->weight, 0);
    // Links 1 ... 6 are one road, but only those without restrictions could be joined:
    // none here, so six objects.
    EXPECT_EQ(Objects().size(), 6u);
    std::filesystem::remove_all(folder);
}

TEST_F(MasterMap, ThreeLinksAtOnePoint)
{
    // A ends where B and C begin: A takes B, the first link found there; C stays alone.
    const auto folder = MakeFolder("fork");
    WriteFile(folder / "a_RoadLink_1.gml",
              Document(RoadLink({1, {{530000, 180000}, {530100, 180000}}, "Minor Road", "", "Fork", "", ""}) +
                       RoadLink({2, {{530100, 180000}, {530200, 180000}}, "Minor Road", "", "Fork", "", ""}) +
                       RoadLink({3, {{530100, 180000}, {530100, 180100}}, "Minor Road", "", "Fork", "", ""})));
    ASSERT_EQ(Read(folder).code, 0u);
    std::vector<size_t> sizes;
    for (const auto& [name, object] : Objects())
    {
        sizes.push_back(object.points.size());
        // Only the joined object has four points. Its last point must be the end of link 2, which
        // shows that link 3, ending 100 m north of the fork, was not the one taken.
        EXPECT_TRUE(object.points.size() != 4 || Metres(object.points[3], ProjPoint(530200, 180000)) < 1.0);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<size_t>{2, 4}));
    std::filesystem::remove_all(folder);
}

TEST_F(MasterMap, TurnRestrictionCodesBeyondThirtyBitsAreAnError)
{
    // Sequence 2^27 makes code 2^30, which the two 15-bit halves of "_R" cannot hold.
    const auto folder = MakeFolder("bigcode");
    WriteFile(folder / "a_RoadLink_1.gml",
              Document(RoadLink({1, {{530000, 180000}, {530100, 180000}}, "Minor Road", "", "", "", ""}) +
                       RoadLink({2, {{530100, 180000}, {530200, 180000}}, "Minor Road", "", "", "", ""})));
    WriteFile(folder / "a_TurnRestriction_1.gml", Document(TurnRestriction(9, "No Turn", {1, 2})));
    // Each read uses one number. The first takes 2^27 - 1, whose codes 1073741816 and 1073741818
    // still fit into 30 bits; the second takes 2^27, and 2^27 * 8 = 1073741824 is the first code
    // that does not.
    SetGeneratedObjectIdCounter((1u << 27) - 2);
    EXPECT_EQ(Read(folder).code, 0u);
    const TMasterMapReadFailure failure = Read(folder);
    EXPECT_EQ(failure.code, 46u);
    EXPECT_NE(failure.message.find("turn restriction 9 gets the code 1073741824"), std::string::npos)
        << failure.message;
    std::filesystem::remove_all(folder);
}

TEST_F(MasterMap, MalformedFiles)
{
    const std::string good = "<gml:posList srsDimension=\"2\">530000 180000 530100 180000</gml:posList>";
    // Takes the identifier as raw text, prefix included, so that a case can pass one the reader
    // must refuse.
    auto link = [](const std::string& id, const std::string& body) {
        return "<highway:RoadLink gml:id=\"" + id + "\"><net:centrelineGeometry><gml:LineString>" + body +
               "</gml:LineString></net:centrelineGeometry></highway:RoadLink>";
    };
    struct TCase
    {
        const char* name;
        std::string roadLinks;
        // When this is empty, no restriction file is written and the error has to come from the
        // road links.
        std::string restrictions;
        // A regular expression that may match anywhere in the message. The measure cases anchor it
        // with ^ and $ because their whole message is fixed.
        const char* message;
    };
    const TCase cases[] = {
        {"nested road links", "<highway:RoadLink gml:id=\"osgb1\">" + link("osgb2", good) + "</highway:RoadLink>", "",
         "XML parser error in file '.*a_RoadLink_1.gml' at line 3, column [0-9]+, byte [0-9]+"},
        {"letter in identifier", link("osgb12a", good), "", "XML parser error in file"},
        {"identifier 0", link("osgb0", good), "", "XML parser error in file"},
        {"no osgb prefix", link("12", good), "", "XML parser error in file"},
        {"dimension 4", link("osgb1", "<gml:posList srsDimension=\"4\">1 2 3 4</gml:posList>"), "",
         "XML parser error in file"},
        {"no dimension", link("osgb1", "<gml:posList>1 2</gml:posList>"), "", "XML parser error in file"},
        {"coordinate not a number", link("osgb1", "<gml:posList srsDimension=\"2\">530000 18x000</gml:posList>"), "",
         "XML parser error in file"},
        {"newline between coordinates", link("osgb1", "<gml:posList srsDimension=\"2\">530000 180000\n1 2</gml:posList>"),
         "", "XML parser error in file"},
        {"odd coordinate count", link("osgb1", "<gml:posList srsDimension=\"2\">530000 180000 1</gml:posList>"), "",
         "XML parser error in file"},
        {"dimension 3 needs triples", link("osgb1", "<gml:posList srsDimension=\"3\">530000 180000 0 1 2</gml:posList>"),
         "", "XML parser error in file"},
        {"grade not a number", "<highway:RoadLink gml:id=\"osgb1\"><highway:startGradeSeparation>1.5"
                               "</highway:startGradeSeparation></highway:RoadLink>",
         "", "XML parser error in file"},
        {"nested line strings",
         link("osgb1", "<gml:LineString>" + good + "</gml:LineString>"), "", "XML parser error in file"},
        {"measure with unit", link("osgb1", good), VehicleRestriction(77, 1, "maximum height", "3.5m"),
         "^illegal measure '3.5m' in vehicle restriction 77$"},
        {"measure zero", link("osgb1", good), VehicleRestriction(78, 1, "maximum height", "0"),
         "^illegal measure '0' in vehicle restriction 78$"},
        {"measure negative", link("osgb1", good), VehicleRestriction(79, 1, "maximum height", "-2"),
         "^illegal measure '-2' in vehicle restriction 79$"},
        {"bad link reference", link("osgb1", good),
         "<ram:RestrictionForVehicles><net:element xlink:href=\"osgb1\"/></ram:RestrictionForVehicles>",
         "XML parser error in file '.*a_RestrictionForVehicles_1.gml'"},
        {"nested restrictions", link("osgb1", good),
         "<ram:AccessRestriction><ram:AccessRestriction/></ram:AccessRestriction>", "XML parser error in file"},
        {"restriction identifier with a letter", link("osgb1", good), "<ram:TurnRestriction gml:id=\"osgbX\"/>",
         "XML parser error in file"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto folder = MakeFolder("bad");
        WriteFile(folder / "a_RoadLink_1.gml", Document(c.roadLinks));
        // Access and turn restrictions go into this file as well, so those cases rely on the
        // reader recognising elements by their own names and not by the file name.
        if (!c.restrictions.empty())
            WriteFile(folder / "a_RestrictionForVehicles_1.gml", Document(c.restrictions));
        const TMasterMapReadFailure failure = Read(folder);
        EXPECT_NE(failure.code, 0u);
        EXPECT_TRUE(testing::internal::RE::PartialMatch(failure.message, testing::internal::RE(c.message)))
            << failure.message;
        // A failed read leaves no layers, even where the road links were read without error and
        // only the restriction file was bad.
        EXPECT_EQ(m_database->LayerCount(), 0u);
        std::filesystem::remove_all(folder);
    }
}

TEST_F(MasterMap, ErrorsEndTheProgram)
{
    // In this style the child process runs the test again from its start up to the statement that
    // should exit, so the files are written anew in the child.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const auto folder = MakeFolder("fatal");
    WriteFile(folder / "a_RoadLink_1.gml",
              Document(RoadLink({1, {{530000, 180000}, {530100, 180000}}, "Minor Road", "", "", "", ""})));
    WriteFile(folder / "a_RestrictionForVehicles_1.gml", Document(VehicleRestriction(5, 1, "maximum width", "3.5m")));
    // Read() hands a failure back to its caller, while CreateMasterMapDataBase logs it and ends
    // the process with the failure's code.
    EXPECT_EXIT(CreateMasterMapDataBase(folder.string(), *m_rules, m_arena, m_strings), testing::ExitedWithCode(46),
                "illegal measure '3.5m' in vehicle restriction 5");
    // The root element is never closed, so the error is found at the end of the text, after its 23
    // bytes.
    WriteFile(folder / "a_RestrictionForVehicles_1.gml", "<gml:FeatureCollection>");
    EXPECT_EXIT(CreateMasterMapDataBase(folder.string(), *m_rules, m_arena, m_strings), testing::ExitedWithCode(46),
                "XML parser error in file '.*a_RestrictionForVehicles_1.gml' at line 1, column 23, byte 23");
    std::filesystem::remove_all(folder);
    // A folder that cannot be read ends the program with code 9, bad content with 46.
    EXPECT_EXIT(CreateMasterMapDataBase(folder.string(), *m_rules, m_arena, m_strings), testing::ExitedWithCode(9),
                "cannot read the MasterMap folder");
}

TEST_F(MasterMap, EveryTenThousandthLinkIsCounted)
{
    const auto folder = MakeFolder("count");
    std::string links;
    // One link more than 20000, so the log must show exactly where counting reports: at 10000 and
    // 20000, but not at the last link. Empty elements keep the file small.
    for (int64_t id = 1; id <= 20001; id++)
        links += "<highway:RoadLink gml:id=\"osgb" + std::to_string(id) + "\"/>";
    WriteFile(folder / "a_RoadLink_1.gml", Document(links));
    Logger.SetMaxLevel(KLogNotice);
    testing::internal::CaptureStderr();
    const TMasterMapReadFailure failure = Read(folder);
    const std::string log = testing::internal::GetCapturedStderr();
    Logger.SetMaxLevel(KLogError);
    ASSERT_EQ(failure.code, 0u) << failure.message;
    EXPECT_NE(log.find("notice: 10000 RoadLink objects read from MasterMap data\n"), std::string::npos) << log;
    EXPECT_NE(log.find("notice: 20000 RoadLink objects read from MasterMap data\n"), std::string::npos);
    EXPECT_EQ(log.find("20001 RoadLink"), std::string::npos);
    EXPECT_NE(log.find("Starting to read Mastermap file '"), std::string::npos);
    // Links without positions make no objects.
    EXPECT_EQ(m_database->LayerCount(), 0u);
    std::filesystem::remove_all(folder);
}

TEST_F(MasterMap, EmptyFolderAndQueries)
{
    const auto folder = MakeFolder("empty");
    ASSERT_EQ(Read(folder).code, 0u);
    EXPECT_EQ(m_database->LayerCount(), 0u);
    std::filesystem::remove_all(folder);

    const auto sample = MakeFolder("queries");
    WriteSampleFolder(sample);
    ASSERT_EQ(Read(sample).code, 0u);
    const CString major("road/major");
    TLayerQuery query;
    std::unique_ptr<CMapDataContext> context = m_database->NewContext();
    // A query without a layer finds nothing, although the database has objects.
    EXPECT_FALSE(context->Start(query));
    query.layer = &major;
    // A rectangle away from the data finds nothing.
    query.clipRegion = TClipRegion(TRect(0, 0, 10, 10));
    EXPECT_FALSE(context->Start(query));
    // With multiple passes the objects are copied and stay for the next search.
    m_database->SetMultiplePasses(true);
    // Replaces the rectangle set above, which would go on hiding all objects. The default
    // rectangle sets no limit.
    query.clipRegion = TClipRegion(TRect());
    for (int pass = 0; pass < 2; pass++)
    {
        context = m_database->NewContext();
        ASSERT_TRUE(context->Start(query));
        size_t found = 0;
        while (context->NextObject())
            found++;
        // The second pass must find the same two major roads as the first, without a new read.
        EXPECT_EQ(found, 2u);
    }
    // With multiple passes off, the next walk takes the objects out of the database. After it
    // Start still succeeds for the layer, but there is no object left to return.
    m_database->SetMultiplePasses(false);
    context = m_database->NewContext();
    ASSERT_TRUE(context->Start(query));
    while (context->NextObject())
    {
    }
    context = m_database->NewContext();
    ASSERT_TRUE(context->Start(query));
    EXPECT_EQ(context->NextObject(), nullptr);
    std::filesystem::remove_all(sample);
}

TEST_F(MasterMap, DeepNestingIsRefusedWhereItGoesTooDeep)
{
    Galdrimon::Test::ExpectDeepXmlRefused(
        [&](const std::string& text) {
            // A new database for each document, so that a refused one leaves nothing behind for
            // the next. ReadDocument takes the text straight from memory, without a folder or a
            // file.
            CMasterMapDataBase database(*m_rules, m_arena, m_strings);
            TMemoryInputStream stream(text.data(), int64_t(text.size()));
            return database.ReadDocument(stream, "deep.gml").code;
        },
        "<FeatureCollection>", "</FeatureCollection>");
}

} // namespace
