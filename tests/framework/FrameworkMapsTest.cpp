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
    EXPECT_EQ(f.MapHandle(2), 0x10002);
    EXPECT_EQ(m_observer->events, "mv");
    f.HideMap(0x10002);
    ASSERT_EQ(f.UnloadMap(0x10002).Code(), 0u);
    EXPECT_TRUE(f.DrawParam()->MapShown(0x10002));
    ASSERT_EQ(f.LoadMap(m_param.MapFileName).Code(), 0u);
    EXPECT_EQ(f.MapHandle(2), 0x10003);
    EXPECT_EQ(f.LastMapHandle(), 0x10003);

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
    EXPECT_EQ(f.MapHandle(2), 0x10004);
}

TEST_F(FrameworkMaps, AnotherProjectionIsRefusedAndTakesNoHandle)
{
    const std::string utm = CompiledMonacoMap("-route=no -project=utm");
    ASSERT_FALSE(utm.empty());
    EXPECT_EQ(m_framework->LoadMap(CString(utm)).Code(), uint32_t(KErrorIncompatibleMaps));
    EXPECT_EQ(m_framework->MapCount(), 2);
    EXPECT_EQ(m_framework->LastMapHandle(), 0x10001);
    EXPECT_EQ(m_observer->events, "");
    ASSERT_EQ(m_framework->LoadMap(m_param.MapFileName).Code(), 0u);
    EXPECT_EQ(m_framework->MapHandle(2), 0x10002);
}

TEST_F(FrameworkMaps, GpxGoesIntoWritableMapsOnly)
{
    CFramework& f = *m_framework;
    EXPECT_EQ(f.LoadGpx(f.MainMapHandle(), CString(KTrackFile)).Code(), uint32_t(KErrorReadOnlyMapDataBase));
    EXPECT_EQ(f.LoadGpx(0x7777, CString(KTrackFile)).Code(), uint32_t(KErrorInvalidArgument));
    EXPECT_EQ(m_observer->events, "");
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
    const int32_t target = f.LastMapHandle();
    // Read as an SQLite file, serialized data is no SQLite file.
    EXPECT_EQ(f.LoadMapFile(target, saved, KFileTypeSqlite).Code(), uint32_t(KErrorUnknownDataFormat));
    EXPECT_EQ(f.LoadMapFile(f.MainMapHandle(), saved, KFileTypeMapData).Code(),
              uint32_t(KErrorReadOnlyMapDataBase));
    ASSERT_EQ(f.LoadMapFile(target, saved, KFileTypeMapData).Code(), 0u);
    EXPECT_EQ(CountFound(f, "gpx/trk"), 2u);

    // The same data from memory; a block that is no map data is refused.
    std::ifstream in(saved.ToUtf8(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(f.CreateWritableMap(KWritableMapMemory, CString()).Code(), 0u);
    ASSERT_EQ(f.LoadMapData(f.LastMapHandle(), bytes.data(), bytes.data() + bytes.size()).Code(), 0u);
    EXPECT_EQ(CountFound(f, "gpx/trk"), 3u);
    const uint8_t junk[] = {'n', 'o', 'p', 'e', 0, 0, 0, 0};
    EXPECT_NE(f.LoadMapData(f.LastMapHandle(), junk, junk + sizeof junk).Code(), 0u);
    EXPECT_EQ(f.LoadMapData(f.MainMapHandle(), bytes.data(), bytes.data() + bytes.size()).Code(),
              uint32_t(KErrorReadOnlyMapDataBase));

    // One object by identifier: 6 for a map or an identifier that does not exist.
    TResult code;
    EXPECT_FALSE(f.LoadMapObject(0x7777, 1, code));
    EXPECT_EQ(code.Code(), uint32_t(KErrorNotFound));
    EXPECT_FALSE(f.LoadMapObject(0, 12345, code));
    EXPECT_EQ(code.Code(), uint32_t(KErrorNotFound));
    EXPECT_TRUE(f.LoadMapObject(0, CMemoryMapDataBase::KFirstChosenId, code));
    EXPECT_EQ(code.Code(), 0u);
}

TEST_F(FrameworkMaps, ExtentInDegreesIsTheMainMapsAndAnEmptyWritableMapDoesNotWidenIt)
{
    TRectFP degrees;
    ASSERT_EQ(m_framework->MapExtent(degrees, KCoordTypeDegrees).Code(), 0u);
    const TRectFP main = m_framework->MapDataSet()->MainMapDataBase().ExtentInDegrees();
    EXPECT_EQ(degrees.minX, main.minX);
    EXPECT_EQ(degrees.maxY, main.maxY);
    EXPECT_GT(degrees.minX, 7.3);
    EXPECT_LT(degrees.maxX, 8.0);
    TRectFP units;
    ASSERT_EQ(m_framework->MapExtent(units, KCoordTypeMap).Code(), 0u);
    EXPECT_EQ(units.minX, m_framework->Map()->MapExtent().minX);
    EXPECT_TRUE(m_framework->MapMetaData(0));
    EXPECT_FALSE(m_framework->MapMetaData(1));
    EXPECT_FALSE(m_framework->MapMetaData(2));
    EXPECT_FALSE(m_framework->MapMetaData(-1));
    EXPECT_DOUBLE_EQ(m_framework->PointUnitSize(),
                     m_framework->MapDataSet()->MainMapDataBase().PointUnitSize());
}

TEST(FrameworkClip, EarlierClippedMapsWin)
{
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
    EXPECT_EQ(f->MapHandle(2), 0x10002);
    EXPECT_EQ(f->MapHandle(3), 0x10003);
    EXPECT_TRUE(f->MapIsWritable(2));
    EXPECT_TRUE(f->MapIsEmpty(0x10003));
    // Nothing can be loaded into an SQLite map.
    EXPECT_EQ(f->LoadMapFile(0x10002, CString(KTrackFile), KFileTypeKml).Code(), uint32_t(KErrorUnimplemented));
    ASSERT_EQ(f->UnloadMap(0x10002).Code(), 0u);
}
