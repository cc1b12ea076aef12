/*
 * Loads, creates, hides, saves and unloads the maps of a framework and checks handles, result
 * codes, observer events and the objects a search finds. A framework starts with two maps, the
 * main one and a default writable one, at indexes 0 and 1; later maps follow from index 2 with
 * handles counting up from 0x10002. Counting found objects is the usual proof that data arrived in
 * a map or that a map is hidden or clipped. Expected handles and event strings build on the calls
 * before them, so steps within a test cannot be reordered.
 */
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "mapdata/WritableMapDataBase.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

const char KTrackFile[] = GALDRIMON_TEST_DATA "/framework/track.gpx";

// Searches all shown maps and returns the number of objects. The framework's drawing parameters go
// along because they hold which maps are hidden; a null clip leaves the search unbounded.
size_t CountFound(const CFramework& framework, const char* layers, const TGeometry* clip = nullptr)
{
    TObjectQuery query;
    query.layers = CString(layers);
    query.merge = false;
    if (clip)
        query.clip = *clip;
    std::vector<std::unique_ptr<CMapObject>> found;
    framework.Map()->Find(found, query, nullptr, framework.DrawParam().get());
    return found.size();
}

// A rectangle in degrees.
TGeometry DegreeRect(double west, double south, double east, double north)
{
    return TGeometry(TRectFP(west, south, east, north), KCoordTypeDegrees);
}

// Gives each test a fresh framework over the Monaco map, so handles and events start anew. A skip
// or failed assertion in SetUp keeps the test body from running, which is why the bodies use
// m_framework unchecked.
class FrameworkMaps : public testing::Test
{
protected:
    void SetUp() override
    {
        m_param = MonacoParam();
        if (m_param.MapFileName.Length() == 0)
            GTEST_SKIP() << "the shared sample data is absent";
        TResult code;
        m_framework = CFramework::Create(code, m_param);
        ASSERT_TRUE(m_framework) << code.Code();
        // Attached after creation, so the events of setting up are not recorded and the string
        // starts empty.
        m_observer = std::make_shared<CRecordingObserver>();
        m_framework->AddObserver(m_observer);
    }

    TFrameworkParam m_param;
    std::unique_ptr<CFramework> m_framework;
    std::shared_ptr<CRecordingObserver> m_observer;
};

} // namespace

TEST_F(FrameworkMaps, HandlesGrowAndAreNeverReused)
{
    CFramework& f = *m_framework;
    ASSERT_EQ(f.LoadMap(m_param.MapFileName).Code(), 0u);
    // MapHandle takes an index: the third map, index 2, gets the first handle after 0x10000 and
    // 0x10001.
    EXPECT_EQ(f.MapHandle(2), 0x10002);
    EXPECT_EQ(m_observer->events, "mv");
    f.HideMap(0x10002);
    ASSERT_EQ(f.UnloadMap(0x10002).Code(), 0u);
    // Unloading also forgets that the map was hidden; the handle no longer names a map, yet it
    // counts as shown.
    EXPECT_TRUE(f.DrawParam()->MapShown(0x10002));
    ASSERT_EQ(f.LoadMap(m_param.MapFileName).Code(), 0u);
    // The index 2 is taken again, but the handle moves on to 0x10003, so a caller still holding
    // 0x10002 cannot reach the wrong map.
    EXPECT_EQ(f.MapHandle(2), 0x10003);
    EXPECT_EQ(f.LastMapHandle(), 0x10003);

    // The rows run in order: 0x10003 can be unloaded once and is not found the second time. The
    // two maps present from the start are refused with another code than unknown handles.
    const struct
    {
        int32_t handle;
        uint32_t code;
    } unloads[] = {{0x10000, KErrorInvalidArgument}, {0x10001, KErrorInvalidArgument}, {0, KErrorNotFound},
                   {0x10002, KErrorNotFound},        {0x10003, 0},                     {0x10003, KErrorNotFound}};
    for (const auto& u : unloads)
    {
        SCOPED_TRACE(u.handle);
        EXPECT_EQ(f.UnloadMap(u.handle).Code(), u.code);
    }
    EXPECT_EQ(f.MapCount(), 2);
    ASSERT_EQ(f.CreateWritableMap(KWritableMapMemory, CString()).Code(), 0u);
    // A writable map draws from the same counter as a loaded one, so the freed 0x10003 is passed
    // over.
    EXPECT_EQ(f.MapHandle(2), 0x10004);
}

TEST_F(FrameworkMaps, AnotherProjectionIsRefusedAndTakesNoHandle)
{
    const std::string utm = CompiledMonacoMap("-route=no -project=utm");
    // Asserted instead of skipped: SetUp has already made sure of the sample data, so an empty
    // name here means that compiling failed.
    ASSERT_FALSE(utm.empty());
    EXPECT_EQ(m_framework->LoadMap(CString(utm)).Code(), uint32_t(KErrorIncompatibleMaps));
    EXPECT_EQ(m_framework->MapCount(), 2);
    EXPECT_EQ(m_framework->LastMapHandle(), 0x10001);
    EXPECT_EQ(m_observer->events, "");
    ASSERT_EQ(m_framework->LoadMap(m_param.MapFileName).Code(), 0u);
    // The refused map used up no number: the next good one gets 0x10002, not 0x10003.
    EXPECT_EQ(m_framework->MapHandle(2), 0x10002);
}

TEST_F(FrameworkMaps, GpxGoesIntoWritableMapsOnly)
{
    CFramework& f = *m_framework;
    EXPECT_EQ(f.LoadGpx(f.MainMapHandle(), CString(KTrackFile)).Code(), uint32_t(KErrorReadOnlyMapDataBase));
    EXPECT_EQ(f.LoadGpx(0x7777, CString(KTrackFile)).Code(), uint32_t(KErrorInvalidArgument));
    EXPECT_EQ(m_observer->events, "");
    // Handle 0 stands for the default writable map here, as hiding that map below makes the track
    // disappear from the search.
    ASSERT_EQ(f.LoadGpx(0, CString(KTrackFile)).Code(), 0u);
    EXPECT_EQ(m_observer->events, "d");
    EXPECT_EQ(CountFound(f, "gpx/trk"), 1u);
    EXPECT_EQ(CountFound(f, "gpx/wpt"), 1u);
    EXPECT_FALSE(f.MapIsEmpty(0));

    // A hidden map is not searched; showing all maps tells the observers only when a map
    // was hidden.
    ASSERT_EQ(f.ShowAllMaps().Code(), 0u);
    EXPECT_EQ(m_observer->events, "d");
    f.HideMap(f.DefaultWritableMapHandle());
    EXPECT_EQ(CountFound(f, "gpx/trk"), 0u);
    ASSERT_EQ(f.ShowAllMaps().Code(), 0u);
    EXPECT_EQ(CountFound(f, "gpx/trk"), 1u);
    // Hiding and showing again add a single "mv" between them to the "d" of the GPX load.
    EXPECT_EQ(m_observer->events, "dmv");
}

TEST_F(FrameworkMaps, SavedMapDataLoadsIntoAnotherMap)
{
    CFramework& f = *m_framework;
    ASSERT_EQ(f.LoadGpx(0, CString(KTrackFile)).Code(), 0u);
    CTemporaryFolder folder("framework-maps");
    const CString saved(folder / "saved.qvfs");
    ASSERT_EQ(f.SaveMapFile(0, saved, KFileTypeMapData).Code(), 0u);
    EXPECT_EQ(f.SaveMapFile(0, saved, 3).Code(), uint32_t(KErrorUnimplemented));
    EXPECT_EQ(f.SaveMapFile(0x7777, saved, KFileTypeMapData).Code(), uint32_t(KErrorInvalidArgument));

    ASSERT_EQ(f.CreateWritableMap(KWritableMapMemory, CString()).Code(), 0u);
    // A second writable map is the target, so the original track stays in the default map and the
    // copy can be told from it by the count.
    const int32_t target = f.LastMapHandle();
    // Read as an SQLite file, serialized data is no SQLite file.
    EXPECT_EQ(f.LoadMapFile(target, saved, KFileTypeSqlite).Code(), uint32_t(KErrorUnknownDataFormat));
    EXPECT_EQ(f.LoadMapFile(f.MainMapHandle(), saved, KFileTypeMapData).Code(),
              uint32_t(KErrorReadOnlyMapDataBase));
    ASSERT_EQ(f.LoadMapFile(target, saved, KFileTypeMapData).Code(), 0u);
    // One track in the default map and its copy in the target. A third map filled from memory
    // below makes it 3.
    EXPECT_EQ(CountFound(f, "gpx/trk"), 2u);

    // The same data from memory; a block that is no map data is refused.
    std::ifstream in(saved.ToUtf8(), std::ios::binary);
    // The braces still pick the constructor from a range, because stream iterators do not convert
    // to bytes. Binary mode keeps the bytes as they are in the file.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(f.CreateWritableMap(KWritableMapMemory, CString()).Code(), 0u);
    ASSERT_EQ(f.LoadMapData(f.LastMapHandle(), bytes.data(), bytes.data() + bytes.size()).Code(), 0u);
    EXPECT_EQ(CountFound(f, "gpx/trk"), 3u);
    const uint8_t junk[] = {'n', 'o', 'p', 'e', 0, 0, 0, 0};
    // Only some error is asked for, not a certain code. The data is passed as a pointer to its
    // start and one past its end.
    EXPECT_NE(f.LoadMapData(f.LastMapHandle(), junk, junk + sizeof junk).Code(), 0u);
    EXPECT_EQ(f.LoadMapData(f.MainMapHandle(), bytes.data(), bytes.data() + bytes.size()).Code(),
              uint32_t(KErrorReadOnlyMapDataBase));

    // One object by identifier: 6 for a map or an identifier that does not exist.
    TResult code;
    // The unknown handle 0x7777 gives "not found" here, whereas saving to a file reports it as an
    // invalid argument.
    EXPECT_FALSE(f.LoadMapObject(0x7777, 1, code));
    EXPECT_EQ(code.Code(), uint32_t(KErrorNotFound));
    EXPECT_FALSE(f.LoadMapObject(0, 12345, code));
    EXPECT_EQ(code.Code(), uint32_t(KErrorNotFound));
    // The GPX load above has put an object under this identifier. The call must also set code back
    // to 0 after the two failures.
    EXPECT_TRUE(f.LoadMapObject(0, CMemoryMapDataBase::KFirstChosenId, code));
    EXPECT_EQ(code.Code(), 0u);
}

TEST_F(FrameworkMaps, ExtentInDegreesIsTheMainMapsAndAnEmptyWritableMapDoesNotWidenIt)
{
    TRectFP degrees;
    ASSERT_EQ(m_framework->MapExtent(degrees, KCoordTypeDegrees).Code(), 0u);
    const TRectFP main = m_framework->MapDataSet()->MainMapDataBase().ExtentInDegrees();
    // Compared exactly, since the extent in degrees should be the main map's own numbers; widening
    // by the empty writable map would change them.
    EXPECT_EQ(degrees.minX, main.minX);
    EXPECT_EQ(degrees.maxY, main.maxY);
    EXPECT_GT(degrees.minX, 7.3);
    EXPECT_LT(degrees.maxX, 8.0);
    TRectFP units;
    ASSERT_EQ(m_framework->MapExtent(units, KCoordTypeMap).Code(), 0u);
    EXPECT_EQ(units.minX, m_framework->Map()->MapExtent().minX);
    // These calls go by index: the main map has metadata, the writable map at 1 has none, and 2
    // and -1 lie just outside the range and give null.
    EXPECT_TRUE(m_framework->MapMetaData(0));
    EXPECT_FALSE(m_framework->MapMetaData(1));
    EXPECT_FALSE(m_framework->MapMetaData(2));
    EXPECT_FALSE(m_framework->MapMetaData(-1));
    EXPECT_DOUBLE_EQ(m_framework->PointUnitSize(),
                     m_framework->MapDataSet()->MainMapDataBase().PointUnitSize());
}

TEST(FrameworkClip, EarlierClippedMapsWin)
{
    // The two extracts share the strip from 7.415 to 7.425 degrees east. The overlap rectangle,
    // 7.417 to 7.423, lies within it, and the eastern one starts at 7.428, beyond the western
    // map's edge.
    const std::string west = CompiledMonacoMap("-route=no -extent=7.405,43.725,7.425,43.75");
    const std::string east = CompiledMonacoMap("-route=no -extent=7.415,43.725,7.44,43.75");
    if (west.empty() || east.empty())
        GTEST_SKIP() << "the shared sample data is absent";
    // Inside both maps, and inside the eastern one only.
    const TGeometry overlap = DegreeRect(7.417, 43.73, 7.423, 43.745);
    const TGeometry eastOnly = DegreeRect(7.428, 43.73, 7.436, 43.745);
    for (const bool noClip : {true, false})
    {
        SCOPED_TRACE(noClip ? "no clipping" : "clipping");
        TFrameworkParam param = MonacoParam();
        param.MapFileName = CString(west);
        param.NoClip = noClip;
        TResult code;
        std::unique_ptr<CFramework> f = CFramework::Create(code, param);
        ASSERT_TRUE(f) << code.Code();
        ASSERT_EQ(f->LoadMap(CString(east)).Code(), 0u);
        // Only the eastern map is searched.
        f->HideMap(f->MainMapHandle());
        f->HideMap(f->DefaultWritableMapHandle());
        EXPECT_GT(CountFound(*f, "", &eastOnly), 0u);
        // Clipping cuts the shared strip out of the later map, and hiding the earlier map does not
        // bring it back: the search finds nothing there. Without clipping the eastern map still
        // has its objects in the strip.
        if (noClip)
            EXPECT_GT(CountFound(*f, "", &overlap), 0u);
        else
            EXPECT_EQ(CountFound(*f, "", &overlap), 0u);
        // The western map, first, is not clipped by the later one.
        f->ShowMap(f->MainMapHandle());
        f->HideMap(f->MapHandle(2));
        EXPECT_GT(CountFound(*f, "", &overlap), 0u);
    }
}

TEST(FrameworkWritableMaps, KindsOfNewWritableMap)
{
    TResult code;
    std::unique_ptr<CFramework> f = SmallFramework(code);
    ASSERT_TRUE(f) << code.Code();
    CTemporaryFolder folder("framework-writable");
    EXPECT_EQ(f->CreateWritableMap(99, CString()).Code(), uint32_t(KErrorUnimplemented));
    EXPECT_EQ(f->MapCount(), 2);
    ASSERT_EQ(f->CreateWritableMap(KWritableMapSqlite, CString(folder / "new.sqlite")).Code(), 0u);
    ASSERT_EQ(f->CreateWritableMap(KWritableMapMemory, CString()).Code(), 0u);
    // The refused kind 99 took no handle, so the numbering starts at 0x10002.
    EXPECT_EQ(f->MapHandle(2), 0x10002);
    EXPECT_EQ(f->MapHandle(3), 0x10003);
    EXPECT_TRUE(f->MapIsWritable(2));
    EXPECT_TRUE(f->MapIsEmpty(0x10003));
    // Nothing can be loaded into an SQLite map.
    EXPECT_EQ(f->LoadMapFile(0x10002, CString(KTrackFile), KFileTypeKml).Code(), uint32_t(KErrorUnimplemented));
    // The folder, declared after the framework, is destroyed before it. Unloading here takes the
    // SQLite map out while its file still exists.
    ASSERT_EQ(f->UnloadMap(0x10002).Code(), 0u);
}

// A map and its route side file are used together only when one run wrote them: a side file
// left beside the map of another run is refused (40), also when the map was copied under
// another name, the map's own side file is taken, and a map of another set (compiled under
// another name) goes with either.
TEST(FrameworkMapSets, SideFileOfAnotherRunIsRefused)
{
    CTemporaryFolder folder("framework-map-sets");
    // Builds a small street of three nodes, or four when longer is set, so that two runs can give
    // maps of different content under one name.
    const auto osm = [](bool longer) {
        std::string text = "<osm><node id=\"1\" lat=\"52.5\" lon=\"13.4\"/><node id=\"2\" lat=\"52.501\" lon=\"13.402\"/>"
                           "<node id=\"3\" lat=\"52.502\" lon=\"13.401\"/><node id=\"4\" lat=\"52.503\" lon=\"13.403\"/>"
                           "<way id=\"5\"><nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/>";
        if (longer)
            text += "<nd ref=\"4\"/>";
        return text + "<tag k=\"highway\" v=\"residential\"/><tag k=\"name\" v=\"Lane\"/></way></osm>";
    };
    for (const char* run : {"a", "b", "c"})
    {
        const std::string sub = folder / run;
        std::filesystem::create_directories(sub);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the compiler reads it.
        std::ofstream(sub + "/lane.osm") << osm(run[0] == 'b');
        // Changing into the folder first lets runs a and b compile under the very same relative
        // names, so that only the run tells their files apart. Run c has the data of a but another
        // map name, which makes it another set.
        const std::string command = "cd '" + sub + "' && '" + std::string(GALDRIMON_SKELBOR) + "' -route=cs lane.osm " +
                                    (run[0] == 'c' ? "other.qvf1" : "map.qvf1") + " 2> log.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << std::ifstream(sub + "/log.txt").rdbuf();
    }
    // The content of run a under a new name: a refusal of b's side file then cannot come from
    // comparing file names.
    std::filesystem::copy_file(folder / "a/map.qvf1", folder / "copy.qvf1");
    // The code belongs to the last file of others; those before it must load. In the fifth row b's
    // side file goes with the map of c, but a's is then refused because it meets b's, not because
    // of the main map.
    const struct
    {
        const char* main;
        std::vector<std::string> others;
        uint32_t code;
    } cases[] = {
        {"b/map.qvf1", {"b/map.qvf1.cs"}, 0},
        {"b/map.qvf1", {"a/map.qvf1.cs"}, uint32_t(KErrorIncompatibleMaps)},
        {"a/map.qvf1.cs", {"b/map.qvf1"}, uint32_t(KErrorIncompatibleMaps)},
        {"copy.qvf1", {"b/map.qvf1.cs"}, uint32_t(KErrorIncompatibleMaps)},
        {"c/other.qvf1", {"b/map.qvf1.cs", "a/map.qvf1.cs"}, uint32_t(KErrorIncompatibleMaps)},
        {"c/other.qvf1", {"c/other.qvf1.cs", "b/map.qvf1"}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.main) + " " + c.others.front());
        TFrameworkParam param;
        param.MapFileName = CString(folder / c.main);
        param.StyleSheetText = KPlainStyleSheet;
        param.FontFileName = CString(GALDRIMON_FONT_DEJAVU_SANS);
        TResult code;
        std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
        ASSERT_TRUE(framework) << code.Code();
        const int32_t before = framework->MapCount();
        for (size_t i = 0; i < c.others.size(); i++)
            EXPECT_EQ(framework->LoadMap(CString(folder / c.others[i])).Code(),
                      i + 1 == c.others.size() ? c.code : 0u);
        // A refused file is not loaded.
        EXPECT_EQ(framework->MapCount(), before + int32_t(c.others.size()) - (c.code ? 1 : 0));
    }
}
