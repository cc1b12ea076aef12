// Saving maps of every kind through the framework: the compiled Monaco map exported as KML,
// SQLite and serialized data, read back object for object; failed saves that leave an
// existing file alone; and serialized data of a query, which loads back into a writable map.
#include "FrameworkTestSupport.h"

#include "base/FileInputStream.h"
#include "draw/Map.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/SqliteAccessor.h"
#include "platform/FileReplacement.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

using TLayerCounts = std::map<std::string, size_t>;

// The objects per layer of a database, array objects (which KML and SQLite do not hold) left
// out; every layer of its table is searched once.
TLayerCounts CountObjectsByLayer(CMapDataBase& database)
{
    TLayerCounts counts;
    database.ForEachLayer([&](const TLayerName& layer) {
        const std::string name = layer->ToUtf8();
        if (counts.count(name))
            return true;
        size_t& count = counts[name];
        TLayerQuery query;
        query.layer = layer.get();
        std::unique_ptr<CMapDataContext> context = database.NewContext();
        if (context->Start(query))
            while (std::unique_ptr<CMapObject> object = context->NextObject())
                count += object->Type() != KMapObjectArray;
        return true;
    });
    for (auto it = counts.begin(); it != counts.end();)
        it = it->second == 0 ? counts.erase(it) : std::next(it);
    return counts;
}

// Layer, integer attribute and attribute text of an object.
std::string Description(const CMapObject& object)
{
    return object.LayerName()->ToUtf8() + "|" + std::to_string(object.IntegerAttribute()) + "|" +
           object.StringAttributes().ToUtf8();
}

std::string FileText(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FrameworkSaveMap : public testing::Test
{
protected:
    void SetUp() override
    {
        m_framework = MonacoFramework();
        if (!m_framework)
            GTEST_SKIP() << "the Monaco extract is not available";
    }
    CMapDataBase& Compiled() const { return m_framework->MapDataSet()->MainMapDataBase(); }
    // A new in-memory map of the framework holding the file read with the type.
    CMapDataBase& ReadBack(const std::string& file, int32_t type)
    {
        EXPECT_EQ(m_framework->CreateWritableMap(KWritableMapMemory, CString()).Code(), 0u);
        const int32_t handle = m_framework->LastMapHandle();
        EXPECT_EQ(m_framework->LoadMapFile(handle, CString(file), type).Code(), 0u);
        return *m_framework->MapDataSet()->MapDataBase(handle, false);
    }

    std::unique_ptr<CFramework> m_framework;
    CTemporaryFolder m_folder{"framework-save"};
};

} // namespace

// KML holds one placemark per object, and one per contour of a line; reading it back makes
// one object of each, the contours of a line one object again.
TEST_F(FrameworkSaveMap, TheCompiledMapExportedAsKmlHoldsEveryObject)
{
    const std::string kml = m_folder / "monaco.kml";
    ASSERT_EQ(m_framework->SaveMapFile(m_framework->MainMapHandle(), CString(kml), KFileTypeKml).Code(), 0u);
    if (std::system("command -v xmllint > /dev/null 2>&1") == 0)
    {
        EXPECT_EQ(std::system(("xmllint --noout '" + kml + "'").c_str()), 0);
    }
    size_t placemarks = 0;
    std::set<std::string> layers;
    Compiled().ForEachLayer([&](const TLayerName& layer) {
        if (!layers.insert(layer->ToUtf8()).second)
            return true;
        Compiled().FindInLayer(*layer, TRect::Unbounded(), [&](std::unique_ptr<CMapObject> object) {
            if (object->Type() != KMapObjectArray)
                placemarks += object->Type() == KMapObjectLine ? object->ContourCount() : 1;
            return true;
        });
        return true;
    });
    const std::string text = FileText(kml);
    size_t written = 0;
    for (size_t at = text.find("<Placemark>"); at != std::string::npos; at = text.find("<Placemark>", at + 1))
        written++;
    EXPECT_EQ(written, placemarks);

    const TLayerCounts compiled = CountObjectsByLayer(Compiled());
    ASSERT_GT(compiled.size(), 5u);
    const TLayerCounts read = CountObjectsByLayer(ReadBack(kml, KFileTypeKml));
    ASSERT_EQ(read.size(), compiled.size());
    for (const auto& [layer, count] : compiled)
    {
        SCOPED_TRACE(layer);
        ASSERT_TRUE(read.count(layer));
        EXPECT_EQ(read.at(layer), count);
    }
}

TEST_F(FrameworkSaveMap, TheCompiledMapExportedAsSqliteAndSerializedDataHoldsTheSameObjects)
{
    const TLayerCounts compiled = CountObjectsByLayer(Compiled());
    const std::string sqlite = m_folder / "monaco.sqlite";
    ASSERT_EQ(m_framework->SaveMapFile(m_framework->MainMapHandle(), CString(sqlite), KFileTypeSqlite).Code(), 0u);
    {
        CSqliteAccessor accessor;
        std::unique_ptr<CMapDataBase> database = accessor.OpenFile(CString(sqlite));
        ASSERT_TRUE(database);
        EXPECT_EQ(CountObjectsByLayer(*database), compiled);
        EXPECT_EQ(database->Projection()->ProjectionString(), Compiled().Projection()->ProjectionString());
    }
    const std::string serialized = m_folder / "monaco.qvfs";
    ASSERT_EQ(m_framework->SaveMapFile(m_framework->MainMapHandle(), CString(serialized), KFileTypeMapData).Code(),
              0u);
    // Loading drops an object that repeats another at the same place with the same label and
    // integer attribute (boundaries shared by two areas, say); the test of the serialized
    // data below shows that nothing else goes.
    const TLayerCounts loaded = CountObjectsByLayer(ReadBack(serialized, KFileTypeMapData));
    ASSERT_EQ(loaded.size(), compiled.size());
    for (const auto& [layer, count] : compiled)
    {
        SCOPED_TRACE(layer);
        EXPECT_LE(loaded.at(layer), count);
        EXPECT_GT(loaded.at(layer), 0u);
    }

    // A layer list saves those layers only.
    const std::string roads = m_folder / "roads.kml";
    ASSERT_EQ(
        m_framework->SaveMapFile(m_framework->MainMapHandle(), CString(roads), KFileTypeKml, CString("road/")).Code(),
        0u);
    TLayerCounts expected;
    for (const auto& [layer, count] : compiled)
        if (layer == "road" || layer.rfind("road/", 0) == 0)
            expected[layer] = count;
    ASSERT_FALSE(expected.empty());
    const TLayerCounts read = CountObjectsByLayer(ReadBack(roads, KFileTypeKml));
    ASSERT_EQ(read.size(), expected.size());
    for (const auto& [layer, count] : expected)
        EXPECT_TRUE(read.count(layer)) << layer;
}

// A save that cannot be completed leaves the file that was there, and no temporary file.
TEST_F(FrameworkSaveMap, AFailedSaveLeavesTheExistingFileUntouched)
{
    const std::string target = m_folder / "kept.kml";
    {
        std::ofstream(target) << "the old file";
    }
    const struct
    {
        const char* name;
        int32_t type;
        // Run in a child: a file-size limit, or another user where the folder cannot be written.
        bool limitSize;
        // The program ignores SIGXFSZ, as skelbor does; else the signal keeps its default
        // action (ending the process), as in an application that never heard of it.
        bool ignoreSignal = true;
    } cases[] = {
        {"KML beyond the file-size limit", KFileTypeKml, true},
        {"SQLite beyond the file-size limit", KFileTypeSqlite, true},
        {"KML beyond the file-size limit, SIGXFSZ not ignored", KFileTypeKml, true, false},
        {"SQLite beyond the file-size limit, SIGXFSZ not ignored", KFileTypeSqlite, true, false},
        {"KML into a folder that cannot be written", KFileTypeKml, false},
        {"SQLite into a folder that cannot be written", KFileTypeSqlite, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(m_folder.Path().c_str(), c.limitSize ? 0777 : 0555), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            if (c.limitSize)
            {
                if (c.ignoreSignal)
                    Platform::RemoveTemporaryFilesOnSignals();
                const struct rlimit limit = {4096, 4096};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            else if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(100);
            const TResult code = m_framework->SaveMapFile(m_framework->MainMapHandle(), CString(target), c.type);
            ::_exit(int(std::min<uint32_t>(code.Code(), 99)));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(::chmod(m_folder.Path().c_str(), 0700), 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_NE(WEXITSTATUS(status), 100) << "no other user to run as";
        EXPECT_EQ(FileText(target), "the old file");
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
            files++;
        EXPECT_EQ(files, 1u);
    }
}

// Temporary files have short names of their own beside the file: a name as long as the file
// system allows (255 bytes) can be saved to, in every kind. Those that processes killed
// outright left behind, with their journals, go with the next save into the folder; those of
// running processes stay.
TEST_F(FrameworkSaveMap, LongNamesAndLeftoversOfKilledSaves)
{
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string dead = ".galdrimon-" + std::to_string(ended) + "-3";
    const std::string alive = ".galdrimon-" + std::to_string(::getpid()) + "-999999";
    for (const std::string& name : {dead, dead + "-journal", alive, std::string(".galdrimon-x-1")})
        std::ofstream(m_folder / name) << "left";
    for (const int32_t type : {KFileTypeKml, KFileTypeSqlite, KFileTypeMapData})
    {
        SCOPED_TRACE(type);
        const std::string suffix = type == KFileTypeKml ? ".kml" : type == KFileTypeSqlite ? ".sqlite" : ".qvfs";
        const std::string name = std::string(255 - suffix.size(), 'm') + suffix;
        ASSERT_EQ(m_framework->SaveMapFile(m_framework->MainMapHandle(), CString(m_folder / name), type,
                                           CString("amenity/"))
                      .Code(),
                  0u);
        EXPECT_GT(std::filesystem::file_size(m_folder / name), 100u);
    }
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        if (entry.path().filename().string()[0] == '.')
            left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{alive, ".galdrimon-x-1"}));
}

// An SQLite map saved onto its own file goes on with the saved file: it reads it and takes
// new objects (the connections on the replaced file could only read). Its file loads into an
// in-memory map, and deleting every object of it deletes them all.
TEST_F(FrameworkSaveMap, AnSqliteMapSavedOntoItsOwnFileStaysWritable)
{
    const std::string file = m_folder / "own.sqlite";
    ASSERT_EQ(m_framework->SaveMapFile(m_framework->MainMapHandle(), CString(file), KFileTypeSqlite,
                                       CString("amenity/ road/"))
                  .Code(),
              0u);
    ASSERT_EQ(m_framework->LoadMap(CString(file)).Code(), 0u);
    const int32_t handle = m_framework->LastMapHandle();
    CMapDataBase& map = *m_framework->MapDataSet()->MapDataBase(handle, false);
    const TLayerCounts saved = CountObjectsByLayer(map);
    ASSERT_GT(saved.size(), 1u);

    ASSERT_EQ(m_framework->SaveMapFile(handle, CString(file), KFileTypeSqlite).Code(), 0u);
    EXPECT_EQ(CountObjectsByLayer(map), saved);
    uint64_t id = 0;
    ASSERT_EQ(m_framework->InsertPointObject(handle, CString("pin"), 7.42, 43.73, KCoordTypeDegrees, CString("here"),
                                             0, id, false)
                  .Code(),
              0u);
    EXPECT_NE(id, 0u);
    TLayerCounts withPin = saved;
    withPin["pin"] = 1;
    EXPECT_EQ(CountObjectsByLayer(map), withPin);
    // A layer list saves those layers only, and the map then holds those.
    ASSERT_EQ(m_framework->SaveMapFile(handle, CString(file), KFileTypeSqlite, CString("pin")).Code(), 0u);
    EXPECT_EQ(CountObjectsByLayer(map), (TLayerCounts{{"pin", 1}}));
    EXPECT_EQ(CountObjectsByLayer(ReadBack(file, KFileTypeSqlite)), (TLayerCounts{{"pin", 1}}));

    uint64_t deleted = 0;
    ASSERT_EQ(m_framework->MapDataSet()->DeleteAllObjects(handle, deleted).Code(), 0u);
    EXPECT_EQ(deleted, 1u);
    EXPECT_TRUE(CountObjectsByLayer(map).empty());
}

// The serialized data of a query for one layer loads back as the same objects.
TEST_F(FrameworkSaveMap, SavedMapDataOfOneLayerLoadsBackWithTheSameObjects)
{
    TObjectQuery query;
    query.layers = CString("amenity/");
    query.merge = false;
    // The clip in display pixels is taken through the view.
    query.clip = TGeometry(TRectFP(0, 0, m_framework->Map()->Width(), m_framework->Map()->Height()), KCoordTypeDisplay);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(m_framework->SaveMapData(m_framework->MainMapHandle(), bytes, query).Code(), 0u);
    ASSERT_FALSE(bytes.empty());

    // What the query finds while only the compiled map holds objects.
    CFramework::TFoundObjects original;
    ASSERT_EQ(m_framework->Find(original, query).Code(), 0u);
    std::map<uint64_t, std::string> expected;
    std::map<uint64_t, TRect> bounds;
    for (const auto& object : original)
    {
        expected[object->Id()] = Description(*object);
        bounds[object->Id()] = object->Bounds();
    }
    ASSERT_FALSE(expected.empty());

    ASSERT_EQ(m_framework->CreateWritableMap(KWritableMapMemory, CString()).Code(), 0u);
    const int32_t handle = m_framework->LastMapHandle();
    ASSERT_EQ(m_framework->LoadMapData(handle, bytes.data(), bytes.data() + bytes.size()).Code(), 0u);
    std::map<uint64_t, std::string> loaded;
    CMapDataBase& copy = *m_framework->MapDataSet()->MapDataBase(handle, false);
    copy.FindInAllLayers(TRect::Unbounded(), [&](std::unique_ptr<CMapObject> object) {
        loaded[object->Id()] = Description(*object);
        return true;
    });
    // Every object comes back as it was, except one that repeats a loaded one (same
    // description, bounds within two map units), which loading drops as a duplicate.
    for (const auto& [id, description] : expected)
    {
        SCOPED_TRACE(id);
        if (loaded.count(id))
        {
            EXPECT_EQ(loaded.at(id), description);
            continue;
        }
        const bool twin = std::any_of(loaded.begin(), loaded.end(), [&, &id = id, &description = description](const auto& entry) {
            const TRect& a = bounds.at(entry.first);
            const TRect& b = bounds.at(id);
            return entry.second == description && std::abs(int64_t(a.minX) - b.minX) <= 64 &&
                   std::abs(int64_t(a.minY) - b.minY) <= 64 && std::abs(int64_t(a.maxX) - b.maxX) <= 64 &&
                   std::abs(int64_t(a.maxY) - b.maxY) <= 64;
        });
        EXPECT_TRUE(twin) << description;
    }
    for (const auto& [id, description] : loaded)
        EXPECT_TRUE(expected.count(id)) << description;

    // A handle that names no map: 15, and the bytes stay empty.
    EXPECT_EQ(m_framework->SaveMapData(0x7777, bytes, query).Code(), uint32_t(KErrorInvalidArgument));
    EXPECT_TRUE(bytes.empty());
}
