#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "mapdata/Gpx.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

namespace Galdrimon
{
namespace
{

std::unique_ptr<CMemoryMapDataBase> NewDataBase()
{
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    return std::make_unique<CMemoryMapDataBase>(param);
}

uint32_t Load(CMemoryMapDataBase& db, const std::string& text)
{
    return CatchResult([&] {
        TMemoryInputStream in(text.data(), int64_t(text.size()));
        db.LoadGpx(in);
    });
}

struct TLayerCount
{
    size_t objects = 0;
    size_t points = 0;
    bool operator==(const TLayerCount&) const = default;
};

std::map<std::string, TLayerCount> CountByLayer(CMemoryMapDataBase& db)
{
    std::map<std::string, TLayerCount> counts;
    for (const auto& [id, object] : db.Store()->objects)
    {
        TLayerCount& count = counts[object->Layer().ToUtf8()];
        ++count.objects;
        for (size_t c = 0; c < object->ContourCount(); ++c)
            count.points += object->ContourAt(c).PointCount();
        EXPECT_EQ(object->IntegerAttribute(), 0x4000u);
    }
    return counts;
}

// Elements counted in the text: the containers that hold at least one point, and the points.
TLayerCount CountInText(const std::string& text, const std::string& container, const std::string& point)
{
    TLayerCount count;
    const std::regex open("<" + container + "[\\s>]");
    const std::string close = "</" + container + ">";
    const std::regex pointTag("<" + point + "[\\s>]");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), open); it != std::sregex_iterator(); ++it)
    {
        const size_t start = size_t(it->position());
        const size_t end = text.find(close, start);
        const std::string body = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto points = std::distance(std::sregex_iterator(body.begin(), body.end(), pointTag), std::sregex_iterator());
        count.points += size_t(points);
        count.objects += points > 0;
    }
    return count;
}

TEST(Gpx, SampleFiles_GiveOneObjectPerElementWithPoints)
{
    const std::filesystem::path folder = std::filesystem::path(GALDRIMON_SHARED_DATA) / "gpx";
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << folder << " is not available";
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.path().extension() != ".gpx")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::unique_ptr<CMemoryMapDataBase> db = NewDataBase();
        ASSERT_EQ(Load(*db, text), 0u);
        std::map<std::string, TLayerCount> expected;
        const TLayerCount waypoints = CountInText(text, "wpt", "wpt");
        const TLayerCount tracks = CountInText(text, "trk", "trkpt");
        const TLayerCount routes = CountInText(text, "rte", "rtept");
        if (waypoints.objects)
            expected["gpx/wpt"] = waypoints;
        if (tracks.objects)
            expected["gpx/trk"] = tracks;
        if (routes.objects)
            expected["gpx/rte"] = routes;
        const std::map<std::string, TLayerCount> counted = CountByLayer(*db);
        EXPECT_EQ(counted.size(), expected.size());
        for (const auto& [layer, count] : expected)
        {
            SCOPED_TRACE(layer);
            ASSERT_TRUE(counted.count(layer));
            EXPECT_EQ(counted.at(layer).objects, count.objects);
            EXPECT_EQ(counted.at(layer).points, count.points);
        }
    }
    EXPECT_GE(files, 7u);
}

TEST(Gpx, Documents)
{
    const std::string twoSegments = R"(<?xml version="1.0"?>
<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="43.73" lon="7.42"/>
  <wpt lat="43.74" lon="7.43"><name>Caf&#233; &amp; bar</name></wpt>
  <trk><name>Loop</name>
    <trkseg><trkpt lat="43.7" lon="7.4"/><trkpt lat="43.71" lon="7.41"/></trkseg>
    <trkseg><trkpt lat="43.72" lon="7.42"/></trkseg>
  </trk>
  <trk><name>Empty</name></trk>
  <rte><name>Nothing</name></rte>
  <rte><rtept lat="1" lon="2"/><rtept lat=" 3.5 " lon="-4"/></rte>
</gpx>)";
    std::unique_ptr<CMemoryMapDataBase> db = NewDataBase();
    ASSERT_EQ(Load(*db, twoSegments), 0u);
    const std::map<std::string, TLayerCount> counted = CountByLayer(*db);
    EXPECT_EQ(counted.at("gpx/wpt"), (TLayerCount{2, 2}));
    EXPECT_EQ(counted.at("gpx/trk"), (TLayerCount{1, 3}));
    EXPECT_EQ(counted.at("gpx/rte"), (TLayerCount{1, 2}));
    // Waypoints first, then tracks, then routes, each under a new identifier.
    std::vector<const CMapObject*> objects;
    for (const auto& [id, object] : db->Store()->objects)
        objects.push_back(object.get());
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_TRUE(objects[0]->StringAttributes().IsEmpty());
    EXPECT_EQ(objects[1]->StringAttributes(), CString("Caf\xC3\xA9 & bar"));
    EXPECT_EQ(objects[2]->Label(), CString("Loop"));
    EXPECT_EQ(objects[2]->Type(), KMapObjectLine);
    EXPECT_FALSE(objects[2]->ContourAt(0).IsClosed());
    const TOutlinePoint p = objects[1]->ContourAt(0).PointAt(0);
    const TPointFP degrees = db->Projection()->MapPointToDegrees(TPointFP(p.x, p.y));
    EXPECT_NEAR(degrees.x, 7.43, 1e-6);
    EXPECT_NEAR(degrees.y, 43.74, 1e-6);

    // Element names with a namespace prefix count as well.
    std::unique_ptr<CMemoryMapDataBase> prefixed = NewDataBase();
    ASSERT_EQ(Load(*prefixed, R"(<g:gpx xmlns:g="x"><g:wpt lat="1" lon="1"><g:name>A</g:name></g:wpt></g:gpx>)"), 0u);
    EXPECT_EQ(prefixed->ObjectCount(), 1u);
}

TEST(Gpx, BadDocuments_InsertNothing)
{
    struct TCase
    {
        const char* name;
        const char* text;
        uint32_t code;
    };
    const TCase cases[] = {
        {"track point without lon", R"(<gpx><wpt lat="1" lon="1"/><trk><trkseg><trkpt lat="1"/></trkseg></trk></gpx>)", 10},
        {"coordinate not a number", R"(<gpx><wpt lat="1" lon="east"/></gpx>)", 10},
        {"latitude beyond the pole", R"(<gpx><wpt lat="1e300" lon="0"/></gpx>)", 13},
        // Error "syntax" on line 3; the column is where the parser stopped.
        {"unclosed element", "<gpx>\n<wpt lat=\"1\" lon=\"1\">\n</gpx>", XmlErrorCode(2, 0, 3)},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMemoryMapDataBase> db = NewDataBase();
        const uint32_t code = Load(*db, c.text);
        if (c.code == 13)
            EXPECT_NE(code, 0u);
        else if (c.code >= KErrorXmlBase)
            EXPECT_EQ(code & 0xFF00FFFF, c.code) << std::hex << code;
        else
            EXPECT_EQ(code, c.code) << std::hex << code;
        EXPECT_EQ(db->ObjectCount(), 0u);
    }
    CMemoryMapDataBase noProjection;
    EXPECT_EQ(Load(noProjection, "<gpx/>"), 24u);
}

} // namespace
} // namespace Galdrimon
