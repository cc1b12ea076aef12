/*
 * Runs the built-in import rules over sample objects and compares what comes out as text. Standard
 * loads the set for a format version, FindRulesForFile picks the rules by file name, and each
 * sample is fed in as a string of key=value pairs. CheckSamples is used twice, on the loaded set
 * and on a set read back from its own written text, so both must give the same objects. Other
 * tests cover the order of the sections and the access bit that depends on the format.
 */
#include "ImportTestSupport.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "import/StandardImportRules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace Galdrimon::ImportRules::Test
{
namespace
{

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; a code that cannot
// be packed is reported and the caller goes on.
uint32_t Osm(const char* code)
{
    uint32_t packed = 0;
    EXPECT_TRUE(PackOsmType(CString(code), packed)) << code;
    return packed;
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%X", value);
    return text;
}

struct TSample
{
    const char* name;
    const char* file;
    const char* attributes;
    int32_t kind;
    double size;
    // Type handed to the run along with the rules, which may replace it: the island comes in as 1
    // and goes out as 2.
    int32_t defaultType;
    // One text per output object, compared in order; an empty list means that the rules produce
    // nothing for the input.
    std::vector<std::string> expected;
};

std::vector<TSample> Samples()
{
    // Joins layer, type, attribute word in hex and the rest, which itself holds label and
    // attributes split by a bar. For the first z-level sample this gives
    // "zlevels|0|30001||_L=77;", where point number 3 sits in the upper 16 bits and level 1 in the
    // lower ones.
    auto out = [](const char* layer, int type, uint32_t word, const std::string& rest) {
        return std::string(layer) + "|" + std::to_string(type) + "|" + Hex(word) + "|" + rest;
    };
    // The words are written as parts: the residential street is 0xFFFE0000 | 0x480 | 0x20 =
    // 0xFFFE04A0. For paths, motorcar=designated clears only bit 19 of the closed mask, from
    // 0xBDFC0000 to 0xBDF40000, while motor_vehicle=yes or vehicle=yes clears the mask as a whole.
    return {
        {"residential one-way backward, private", "a.osm", "highway=residential;oneway=-1;access=private", 1, 80, 1,
         {out("road/minor", 1, 0xFFFE0000 | 1152 | 0x20, "|")}},
        {"motorway open to pedestrians", "a.osm", "highway=motorway;foot=yes;ref=A1;maxspeed=120", 1, 900, 1,
         {out("road/major", 1, 0x20000 | 256 | 0x10, "|_s=120;ref=A1;")}},
        {"bridge on layer 2 with a weight limit", "a.osm", "highway=primary;bridge=yes;layer=2;maxweight=7.5", 1, 50, 1,
         {out("road/major", 1, 0x20000000 | 0x10000 | 0x2000 | 640, "|_maxweight=7.5;")}},
        {"footway", "a.osm", "highway=footway;layer=1", 1, 30, 1, {out("path", 1, Osm("foo") | 0x1000, "|")}},
        // A path is a track closed to motor vehicles, unless its access keys open it.
        {"path", "a.osm", "highway=path", 1, 30, 1, {out("road/minor", 1, 0xBDFC0000 | 1280, "|")}},
        {"path open to motor vehicles", "a.osm", "highway=path;motor_vehicle=yes", 1, 30, 1,
         {out("road/minor", 1, 1280, "|")}},
        {"path open to cars", "a.osm", "highway=path;motorcar=designated", 1, 30, 1,
         {out("road/minor", 1, 0xBDF40000 | 1280, "|")}},
        {"path open to every vehicle", "a.osm", "highway=path;vehicle=yes", 1, 30, 1,
         {out("road/minor", 1, 1280, "|")}},
        {"path closed to all", "a.osm", "highway=path;access=no", 1, 30, 1,
         {out("road/minor", 1, 0xFFFE0000 | 1280, "|")}},
        {"bus stop", "a.osm", "highway=bus_stop;name=Elm Street", 0, 0, 0,
         {out("amenity/minor", 0, Osm("bsp"), "Elm Street|")}},
        {"city of 50,000", "a.osm", "place=city;population=50000;name=Big", 0, 0, 0,
         {out("place/major", 0, Osm("tow") | 5, "Big|")}},
        {"village without population", "a.osm", "place=village", 0, 0, 0, {out("place/minor", 0, Osm("vil") | 8, "|")}},
        {"island of 3 km", "a.osm", "place=island", 1, 3000, 1, {out("outline", 2, Osm("isl") | 8, "|")}},
        {"building with heights", "a.osm", "building=yes;height=12;building:levels=3;roof:shape=flat", 1, 20, 2,
         {out("building", 2, Osm("bui"),
              "|_building:levels=3;_roof:height=3.5;_roof:shape=flat;_h=1;_t=12;")}},
        {"small building without height", "a.osm", "building=yes", 1, 20, 1,
         {out("building", 2, Osm("bui"), "|_roof:shape=gabled;_roof:height=3.5;_t=10;")}},
        {"park area", "a.osm", "area=yes;leisure=park", 1, 300, 1, {out("land/minor", 2, Osm("par"), "|")}},
        {"administrative boundary", "a.osm", "boundary=administrative;admin_level=2", 2, 1e6, 2,
         {out("boundary/major", 1, Osm("bou") | 2, "|"), out("boundary/major", 2, Osm("bou") | 2, "|")}},
        {"address node", "a.osm", "addr:housenumber=5;addr:street=Elm", 0, 0, 0,
         {out("address", 0, 0, "|addr:housenumber=5;addr:street=Elm;")}},
        {"untagged way", "a.osm", "note=x", 1, 10, 1, {}},
        {"ferry route", "a.osm", "route=ferry;motor_vehicle=no", 2, 5000, 2, {out("ferry", 1, 2304, "|")}},
        {"z-level", "shapes/Zlevels.shp", "LINK_ID=77;POINT_NUM=3;Z_LEVEL=1", 0, 0, 0,
         {out("zlevels", 0, 0x30001, "|_L=77;")}},
        {"z-level 0", "Zlevels.shp", "LINK_ID=77;POINT_NUM=3;Z_LEVEL=0", 0, 0, 0, {}},
        {"shapefile record", "roads.shp", "NAME=Foo;POP=5", 1, 0, 1, {out("", 1, 0, "Foo|NAME=Foo;POP=5;")}},
        {"German postcode", "DE.txt", "pco=10115;_p=Berlin;c1=x", 0, 0, 0,
         {out("postcode", 0, 0, "|pco=10115;_p=Berlin;c1=x;")}},
        {"other postcode", "CA.txt", "pco=T0A;_p=Place;_c=CA;c1=x", 0, 0, 0,
         {out("postcode", 0, 0, "|pco=T0A;_p=Place;_c=CA;")}},
        {"MasterMap road", "ordnance_survey_mastermap", "n=High St;t=1152;r=B1", 1, 0, 1,
         {out("road/minor", 1, 1152, "High St|ref=B1;")}},
    };
}

void CheckSamples(CRuleSet& set)
{
    // One input serves all samples, so Set has to replace the attributes of the sample before;
    // leftovers could change the next result.
    TTestInput input;
    for (const TSample& sample : Samples())
    {
        SCOPED_TRACE(sample.name);
        CRuleArrayForFile* rules = set.FindRulesForFile(CString(sample.file));
        ASSERT_NE(rules, nullptr);
        input.Set(sample.attributes, sample.kind, sample.size);
        EXPECT_EQ(RunOn(input, *rules, sample.defaultType), sample.expected);
    }
}

std::unique_ptr<CRuleSet> Standard(int major, int minor)
{
    std::unique_ptr<CRuleSet> set;
    TResult result;
    LoadStandardImportRules(set, result, major, minor);
    EXPECT_EQ(result.Code(), 0u);
    return set;
}

TEST(StandardImportRules, SectionsInOrder)
{
    auto set = Standard(7, 1);
    ASSERT_TRUE(set);
    // Zlevels.shp also fits *.shp and DE.txt also fits *.txt; the order checked here puts the
    // narrow pattern before the wide one.
    const char* patterns[] = {"*.osm", "Zlevels.shp", "*.shp", "DE.txt", "*.txt", "ordnance_survey_mastermap"};
    ASSERT_EQ(set->fileTypeRules.size(), std::size(patterns));
    for (size_t i = 0; i < std::size(patterns); i++)
        EXPECT_TRUE(set->fileTypeRules[i]->pattern == patterns[i]) << i;
    EXPECT_TRUE(set->fileRules.empty());
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(set->rulesText.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<GaldrimonImportRules>", 0), 0u);
}

TEST(StandardImportRules, SampleObjects)
{
    auto set = Standard(7, 1);
    ASSERT_TRUE(set);
    CheckSamples(*set);
}

// Bit 25 is 0x2000000. Before 7.1 it follows tourist_bus, from 7.1 on it follows foot: foot=yes on
// a motorway clears it only in the newer format, and foot=private on a service road sets it only
// there. The major number counts before the minor one, so 6.5 behaves like 7.0 and 8.0 like 7.1.
TEST(StandardImportRules, AccessKeyOfBit25DependsOnFormat)
{
    auto old = Standard(7, 0);
    auto current = Standard(7, 1);
    ASSERT_TRUE(old && current);
    EXPECT_NE(old->rulesText.find("tourist_bus"), std::string::npos);
    EXPECT_EQ(current->rulesText.find("tourist_bus"), std::string::npos);
    EXPECT_EQ(Standard(8, 0)->rulesText, current->rulesText);
    EXPECT_EQ(Standard(6, 5)->rulesText, old->rulesText);

    TTestInput input;
    struct
    {
        const char* attributes;
        uint32_t v70;
        uint32_t v71;
    } cases[] = {
        {"highway=motorway;foot=yes", 0x2020110, 0x20110},
        {"highway=service;tourist_bus=no", 0x2000000 | 1792, 1792},
        {"highway=service;foot=private", 1792, 0x2000000 | 1792},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        input.Set(c.attributes, 1, 10);
        TOutputList outputs;
        RunRules(input, *old->FindRulesForFile(CString("x.osm")), outputs, 1);
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0]->CombinedIntAttribute(), c.v70);
        // Reuses the list of the first run; RunRules must replace its content, or the size would
        // be 2 here.
        RunRules(input, *current->FindRulesForFile(CString("x.osm")), outputs, 1);
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0]->CombinedIntAttribute(), c.v71);
    }
}

TEST(StandardImportRules, WrittenTextReadsBackAsTheSameRules)
{
    auto set = Standard(7, 1);
    ASSERT_TRUE(set);
    std::string path = (TestDirectory() / "written.skelbor").string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(WriteImportRulesText(*set, file));
    // Closing flushes the buffered text; a file size read earlier could miss the end.
    std::fclose(file);
    EXPECT_EQ(std::filesystem::file_size(path), set->rulesText.size() + 1);

    CSimpleFileInputStream stream(path, 65536);
    CRuleSet reread;
    TResult result;
    LoadImportRules(result, reread, stream);
    ASSERT_EQ(result.Code(), 0u);
    ASSERT_EQ(reread.fileTypeRules.size(), set->fileTypeRules.size());
    CheckSamples(reread);
}

} // namespace
} // namespace Galdrimon::ImportRules::Test
