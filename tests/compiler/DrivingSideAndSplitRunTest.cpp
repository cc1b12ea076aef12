// Whole runs of the program: the driving side found by country, and long lines split.
#include "compiler/MapFileHeader.h"
#include "base/FileInputStream.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"

#include "CompiledMapFixture.h"
#include "TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace Galdrimon;

namespace
{

// The temporary folder of the test process, which goes when the process ends.
std::string Folder()
{
    static const Galdrimon::Test::CTemporaryFolder folder("driving-side");
    return folder.Path();
}

// Runs the program with the arguments in the folder; returns its exit status.
int RunSkelbor(const std::string& folder, const std::string& arguments)
{
    const std::string command = "cd '" + folder + "' && '" GALDRIMON_SKELBOR "' " + arguments + " 2>log.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two roads at a place: a two-way and a one-way residential road.
std::string RoadsAt(double lon, double lat)
{
    auto node = [](int id, double x, double y) {
        return "<node id=\"" + std::to_string(id) + "\" lon=\"" + std::to_string(x) + "\" lat=\"" + std::to_string(y) + "\"/>";
    };
    return "<osm>" + node(1, lon, lat) + node(2, lon + 0.01, lat + 0.01) + node(3, lon, lat + 0.02) +
           node(4, lon + 0.01, lat + 0.03) +
           "<way id=\"10\"><nd ref=\"1\"/><nd ref=\"2\"/><tag k=\"highway\" v=\"residential\"/></way>"
           "<way id=\"11\"><nd ref=\"3\"/><nd ref=\"4\"/><tag k=\"highway\" v=\"residential\"/>"
           "<tag k=\"oneway\" v=\"yes\"/></way></osm>";
}

// Many two-way roads side by side, more than one task marks.
std::string ManyRoadsAt(double lon, double lat, int roads)
{
    std::string text = "<osm>";
    for (int i = 0; i < roads; i++)
    {
        const std::string a = std::to_string(2 * i + 1), b = std::to_string(2 * i + 2);
        text += "<node id=\"" + a + "\" lon=\"" + std::to_string(lon + i * 0.0001) + "\" lat=\"" + std::to_string(lat) +
                "\"/><node id=\"" + b + "\" lon=\"" + std::to_string(lon + i * 0.0001) + "\" lat=\"" +
                std::to_string(lat + 0.001) + "\"/>";
    }
    for (int i = 0; i < roads; i++)
        text += "<way id=\"" + std::to_string(i + 1) + "\"><nd ref=\"" + std::to_string(2 * i + 1) + "\"/><nd ref=\"" +
                std::to_string(2 * i + 2) + "\"/><tag k=\"highway\" v=\"residential\"/></way>";
    return text + "</osm>";
}

struct TMapRead
{
    uint32_t flags = 0;
    // Of the line objects: their direction bits, and their points.
    std::vector<uint32_t> directions;
    size_t longestLine = 0;
    size_t points = 0;
};

TMapRead ReadMap(const std::string& path, const char* layer)
{
    TMapRead result;
    {
        CFileInputStream stream(path, 4096, 1);
        result.flags = ReadMapFileHeader(stream).flags;
    }
    CType1MapDataAccessor accessor;
    std::unique_ptr<CMapDataBase> database = accessor.OpenFile(CString(path.c_str()));
    for (auto& object : Search(*database, CString(layer), TRect()))
    {
        if (object->Type() != KMapObjectLine)
            continue;
        result.directions.push_back(object->IntegerAttribute() & 0x30);
        for (size_t c = 0; c < object->ContourCount(); c++)
        {
            result.longestLine = std::max(result.longestLine, object->ContourAt(c).PointCount());
            result.points += object->ContourAt(c).PointCount();
        }
    }
    return result;
}

} // namespace

TEST(DrivingSideRun, FoundByCountryUnlessGiven)
{
    const std::string folder = Folder();
    std::ofstream(folder + "/berlin.osm") << RoadsAt(13.4, 52.5);
    std::ofstream(folder + "/london.osm") << RoadsAt(-0.1, 51.5);
    struct TCase
    {
        const char* arguments;
        uint32_t flags;
        uint32_t twoWay;
    };
    const TCase cases[] = {
        {"berlin.osm out.qvf1", KMapFlagDrivingSideKnown, 0},
        {"london.osm out.qvf1", KMapFlagDrivingSideKnown | KMapFlagDriveOnLeft, 0x30},
        {"-drivingside=right london.osm out.qvf1", KMapFlagDrivingSideKnown, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        ASSERT_EQ(RunSkelbor(folder, c.arguments), 0);
        TMapRead map = ReadMap(folder + "/out.qvf1", "road/minor");
        EXPECT_EQ(map.flags & 5, c.flags);
        // The one-way road keeps its own direction.
        EXPECT_THAT(map.directions, testing::UnorderedElementsAre(c.twoWay, 0x10u));
    }
    // Every road of a large layer is marked, whichever part of it a task takes.
    std::ofstream(folder + "/many.osm") << ManyRoadsAt(-0.1, 51.5, 2600);
    ASSERT_EQ(RunSkelbor(folder, "many.osm out.qvf1"), 0);
    const TMapRead many = ReadMap(folder + "/out.qvf1", "road/minor");
    EXPECT_EQ(many.directions, std::vector<uint32_t>(2600, 0x30));
}

TEST(DrivingSideRun, SplitKeepsEveryPoint)
{
    const std::string monaco = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(monaco))
        GTEST_SKIP() << "sample data not found: " << monaco;
    const std::string folder = Folder();
    ASSERT_EQ(RunSkelbor(folder, "'" + monaco + "' whole.qvf1"), 0);
    ASSERT_EQ(RunSkelbor(folder, "-split=50 '" + monaco + "' split.qvf1"), 0);
    for (const char* layer : {"road/minor", "boundary/minor", "path", "outline"})
    {
        SCOPED_TRACE(layer);
        TMapRead whole = ReadMap(folder + "/whole.qvf1", layer);
        TMapRead split = ReadMap(folder + "/split.qvf1", layer);
        EXPECT_LE(split.longestLine, 50u);
        // Each cut repeats one point in the piece after it.
        EXPECT_EQ(split.points - (split.directions.size() - whole.directions.size()), whole.points);
    }
}
