/*
 * Checks the life of a framework: creating it with its maps and handles, refusing bad parameters,
 * copying it, deriving a legend from it, and running requests on a worker's own thread. Much of it
 * is about what frameworks share and what each has to itself, tested by comparing engines and data
 * sets and by putting an object into one framework and searching for it through another. Map
 * handles count up from 0x10000 in the order of the maps, and handle 0 stands for the default
 * writable map. Tests that need the Monaco sample data or the built-in font are skipped without
 * them.
 */
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "framework/BuiltInFont.h"
#include "framework/FrameworkWorker.h"
#include "mapdata/WritableMapDataBase.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// Searches through the framework's own map and drawing parameters, as a user of the framework
// would. Merging is off so that the number of results is the number of objects. With an empty
// layer list the search is not limited to a layer, which the legend test uses.
std::vector<std::unique_ptr<CMapObject>> FindInLayer(const CFramework& framework, const char* layers)
{
    TObjectQuery query;
    query.layers = CString(layers);
    query.merge = false;
    std::vector<std::unique_ptr<CMapObject>> found;
    framework.Map()->Find(found, query, nullptr, framework.DrawParam().get());
    return found;
}

// Handles in index order, so that one comparison checks the number of maps, their numbering and
// their sequence.
std::vector<int32_t> Handles(const CFramework& framework)
{
    std::vector<int32_t> handles;
    for (int32_t i = 0; i < framework.MapCount(); i++)
        handles.push_back(framework.MapHandle(i));
    return handles;
}

} // namespace

TEST(FrameworkCreate, MonacoGetsTheMainAndTheDefaultWritableMap)
{
    const TFrameworkParam param = MonacoParam();
    if (param.MapFileName.Length() == 0)
        GTEST_SKIP() << "the shared sample data is absent";
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_EQ(code.Code(), 0u);
    ASSERT_TRUE(framework);
    // The main map is at index 0 and the default writable map, made without being asked for, at
    // index 1.
    EXPECT_EQ(Handles(*framework), (std::vector<int32_t>{0x10000, 0x10001}));
    EXPECT_EQ(framework->MainMapHandle(), 0x10000);
    EXPECT_EQ(framework->DefaultWritableMapHandle(), 0x10001);
    EXPECT_EQ(framework->LastMapHandle(), 0x10001);
    // An index past the last map gives 0 instead of a handle.
    EXPECT_EQ(framework->MapHandle(2), 0);
    // This call takes an index, so 0 is the compiled main map, which cannot be written.
    EXPECT_FALSE(framework->MapIsWritable(0));
    EXPECT_TRUE(framework->MapIsWritable(1));
    // This one takes a handle, and handle 0 is the default writable map. It is empty here,
    // although the map at index 0 holds all of Monaco.
    EXPECT_TRUE(framework->MapIsEmpty(0));
    EXPECT_EQ(framework->StyleSheets().size(), 1u);
    EXPECT_EQ(framework->StyleSheets()[0].Text(), KPlainStyleSheet);
    EXPECT_EQ(framework->RouteProfiles().size(), 1u);
    // The map and the data set work on the same array, so a map added to the data set is there for
    // drawing and searching too.
    EXPECT_EQ(framework->Map()->MapDataBaseArray(), framework->MapDataSet()->MapDataBaseArray());

    // The same parameters without a style sheet are refused, even though the map file is good.
    TFrameworkParam noSheet = param;
    noSheet.StyleSheetText.clear();
    EXPECT_FALSE(CFramework::Create(code, noSheet));
    EXPECT_EQ(code.Code(), uint32_t(KErrorInvalidArgument));
}

TEST(FrameworkCreate, FailuresGiveTheirCodeAndNoFramework)
{
    CTemporaryFolder folder("framework-create");
    const std::string missing = folder / "missing";
    TResult code;
    // One engine serves all the cases, which saves loading fonts for each; cases about fonts take
    // it out of their parameters.
    const std::shared_ptr<CFrameworkEngine> engine = CreateFrameworkEngine(code, {}, 0, 0, 0);
    ASSERT_TRUE(engine);

    // Gives complete parameters with a fresh data set, so that each case differs from them in one
    // respect and its error can come from nothing else.
    const auto withDataSet = [&] {
        TFrameworkParam param;
        param.Engine = engine;
        param.MapDataSet = CreateFrameworkMapDataSet(code, engine, SmallMemoryMap());
        param.StyleSheetText = KPlainStyleSheet;
        return param;
    };
    // Each change is applied to fresh parameters. The case with a missing style sheet file leaves
    // the valid sheet text in place, so it also shows that a file name given is not passed over in
    // favour of the text.
    const struct
    {
        const char* name;
        std::function<void(TFrameworkParam&)> change;
        uint32_t code;
    } cases[] = {
        {"neither map file nor data set", [](TFrameworkParam& p) { p.MapDataSet.reset(); }, KErrorInvalidArgument},
        {"no style sheet", [](TFrameworkParam& p) { p.StyleSheetText.clear(); }, KErrorInvalidArgument},
        {"missing style sheet file", [&](TFrameworkParam& p) { p.StyleSheetFileName = CString(missing); },
         KErrorStyleSheetNotFound},
        {"missing map file",
         [&](TFrameworkParam& p) {
             // Without the data set, the map file name is the only source of maps left.
             p.MapDataSet.reset();
             p.MapFileName = CString(missing);
         },
         KErrorMapFileNotFound},
        {"missing font file",
         [&](TFrameworkParam& p) {
             // Without the engine, one has to be made from the font file, which is where the
             // failure must come from.
             p.Engine.reset();
             p.FontFileName = CString(missing);
         },
         KErrorFontFileNotFound},
        {"not a font",
         [&](TFrameworkParam& p) {
             p.Engine.reset();
             // An existing file that is not a font, so the code differs from that of a missing
             // one.
             p.FontFileName = CString(GALDRIMON_TEST_DATA "/tiny.osm");
         },
         KErrorUnknownDataFormat},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TFrameworkParam param = withDataSet();
        c.change(param);
        // Cleared so that a code left from the case before, or from making the data set, cannot
        // pass for this one's.
        code = 0;
        EXPECT_FALSE(CFramework::Create(code, param));
        EXPECT_EQ(code.Code(), c.code);
    }

    // Malformed XML gives its XML code.
    TFrameworkParam param = withDataSet();
    // The root element is never closed.
    param.StyleSheetText = "<GaldrimonStyleSheet>";
    EXPECT_FALSE(CFramework::Create(code, param));
    EXPECT_GE(code.Code(), uint32_t(KErrorXmlBase));
}

TEST(FrameworkCreate, FrameworksSharingEngineAndDataSetSeeTheSameMaps)
{
    TResult code;
    std::unique_ptr<CFramework> first = SmallFramework(code);
    ASSERT_TRUE(first) << code.Code();
    CTemporaryFolder folder("framework-shared");
    const std::string sheet = folder / "sheet.xml";
    // The stream is closed at the end of the statement, so the sheet is complete on disk before
    // the second framework reads it.
    std::ofstream(sheet) << KPlainStyleSheet;

    std::unique_ptr<CFramework> second =
        CFramework::Create(code, first->Engine(), first->MapDataSet(), CString(sheet), 100, 80);
    ASSERT_TRUE(second) << code.Code();
    EXPECT_EQ(second->StyleSheets()[0].FileName(), sheet);
    EXPECT_EQ(second->Engine(), first->Engine());
    // The map is created through the first framework only. The second must count it as well, after
    // the main and the default writable map, because the list of maps belongs to the shared data
    // set.
    ASSERT_EQ(first->CreateWritableMap(KWritableMapMemory, CString()).Code(), 0u);
    EXPECT_EQ(second->MapCount(), 3);
    EXPECT_EQ(second->LastMapHandle(), 0x10002);

    uint64_t id = 0;
    // Written straight into the map database, past both frameworks, so the second can find it only
    // by reading the same database.
    first->MapDataSet()->MapDataBase(0x10002, false)->Writable()->InsertObject(
        0, CString("pushpin"), COutline(TRect(5, 5, 6, 6)), CString(), 0, id, false);
    EXPECT_EQ(FindInLayer(*second, "pushpin").size(), 1u);
}

TEST(FrameworkCopy, MonacoCopyOfThreeMapsRenumbersAndSharesWritableObjects)
{
    const TFrameworkParam param = MonacoParam();
    if (param.MapFileName.Length() == 0)
        GTEST_SKIP() << "the shared sample data is absent";
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_TRUE(framework) << code.Code();
    // Loads the Monaco file a second time as a third map, which gets handle 0x10002.
    ASSERT_EQ(framework->LoadMap(param.MapFileName).Code(), 0u);
    framework->HideMap(0x10002);

    std::unique_ptr<CFramework> copy = framework->Copy(code, true);
    ASSERT_TRUE(copy) << code.Code();
    // The copy has an empty default writable map of its own at 0x10001. The source's maps after
    // the main one therefore move up by one: its default writable map from 0x10001 to 0x10002, and
    // the map loaded last from 0x10002 to 0x10003.
    EXPECT_EQ(Handles(*copy), (std::vector<int32_t>{0x10000, 0x10001, 0x10002, 0x10003}));
    EXPECT_EQ(copy->DefaultWritableMapHandle(), 0x10001);
    EXPECT_TRUE(copy->MapIsEmpty(0));
    // The copy has its own engine and drawing parameters, while the notice manager and the icon
    // list checked below are shared with the source.
    EXPECT_NE(copy->Engine(), framework->Engine());
    EXPECT_EQ(copy->StyleSheets(), framework->StyleSheets());
    EXPECT_EQ(copy->Map()->NoticeManager(), framework->Map()->NoticeManager());
    EXPECT_EQ(copy->Map()->IconList(), framework->Map()->IconList());
    EXPECT_NE(copy->DrawParam(), framework->DrawParam());
    // The hidden map is the clone at the same index: 0x10003 in the copy.
    EXPECT_TRUE(copy->DrawParam()->MapShown(0x10002));
    EXPECT_FALSE(copy->DrawParam()->MapShown(0x10003));

    // An object put into the source's default writable map after copying is found by the copy.
    const TRect extent = framework->MapDataSet()->MainMapDataBase().Extent();
    // Each edge is halved before adding, because the sum of two edges may not fit 32 bits:
    // 2000000000 and 2100000000 add up to more than 2147483647, while their halves give
    // 2050000000.
    const int32_t x = extent.minX / 2 + extent.maxX / 2, y = extent.minY / 2 + extent.maxY / 2;
    uint64_t id = 0;
    // Handle 0 is the source's default writable map, which the copy holds as 0x10002.
    framework->MapDataSet()->MapDataBase(0, false)->Writable()->InsertObject(
        0, CString("pushpin"), COutline(TRect(x, y, x + 1, y + 1)), CString(), 0, id, false);
    EXPECT_EQ(FindInLayer(*copy, "pushpin").size(), 1u);
}

TEST(FrameworkCopy, ADataSetCutToItsMainMapStillCopies)
{
    TResult code;
    std::unique_ptr<CFramework> framework = SmallFramework(code);
    ASSERT_TRUE(framework) << code.Code();
    // Removes the default writable map from the source's data set. The copy must not count on
    // finding one there, and still gets its own at 0x10001.
    framework->MapDataSet()->MapDataBaseArray()->resize(1);
    std::unique_ptr<CFramework> copy = framework->Copy(code, false);
    ASSERT_TRUE(copy) << code.Code();
    EXPECT_EQ(Handles(*copy), (std::vector<int32_t>{0x10000, 0x10001}));
}

// Every operation on map 0 (the default writable map) gives on a copy what it gives on the
// original: the copy's own default writable map takes the objects.
TEST(FrameworkCopy, OperationsOnTheDefaultWritableMapWorkOnACopy)
{
    std::unique_ptr<CFramework> original = MonacoFramework("-route=a");
    if (!original)
        GTEST_SKIP() << "the shared sample data is absent";
    // Set before copying, and the route is made on the original alone; both frameworks are then
    // given that same route.
    original->SetRouterType(ERouterAStar);
    TResult code;
    // Longitudes and latitudes are kept in separate arrays, so the route runs from 7.4165, 43.7290
    // to 7.4250, 43.7380.
    const std::vector<double> xs{7.4165, 7.4250}, ys{43.7290, 43.7380};
    std::unique_ptr<CRoute> route =
        original->CreateRoute(code, TRouteProfile(), TCoordSet(xs.data(), ys.data(), sizeof(double), 2), KCoordTypeDegrees);
    ASSERT_TRUE(route) << code.Code();
    std::unique_ptr<CFramework> copy = original->Copy(code, true);
    ASSERT_TRUE(copy) << code.Code();
    CTemporaryFolder folder("framework-copy");

    struct TOperation
    {
        const char* name;
        std::function<TResult(CFramework&, const std::string&)> run;
    };
    // The order matters, as all operations work on the same map one after another: the KML file
    // must be saved before it can be loaded, and deleting comes last, when there are objects to
    // delete.
    const TOperation operations[] = {
        {"UseRoute", [&](CFramework& f, const std::string&) { return f.UseRoute(*route, true); }},
        {"InsertPointObject",
         [](CFramework& f, const std::string&) {
             uint64_t id = 0;
             return f.InsertPointObject(0, CString("marker"), 7.42, 43.73, KCoordTypeDegrees, CString(), 0, id, false);
         }},
        {"InsertPushPin",
         [](CFramework& f, const std::string&) {
             uint64_t id = 0;
             return f.InsertPushPin(7.421, 43.731, KCoordTypeDegrees, CString("Pin"), CString("red"), 'A', id);
         }},
        {"InsertCircle",
         [](CFramework& f, const std::string&) {
             uint64_t id = 0;
             // The centre is in degrees but the radius of 1000 is in map units, so the two
             // coordinate types differ on purpose.
             return f.InsertCircle(0, CString("circle"), 7.422, 43.732, KCoordTypeDegrees, 1000, KCoordTypeMap,
                                   CString(), 0, id, false);
         }},
        {"LoadGpx",
         [](CFramework& f, const std::string&) {
             return f.LoadGpx(0, CString(GALDRIMON_TEST_DATA "/framework/track.gpx"));
         }},
        {"SaveMapFile KML",
         [](CFramework& f, const std::string& stem) { return f.SaveMapFile(0, CString(stem + ".kml"), KFileTypeKml); }},
        {"LoadMapFile KML",
         [](CFramework& f, const std::string& stem) {
             // Reads the file written by the operation before it, which had the same stem.
             return f.LoadMapFile(0, CString(stem + ".kml"), KFileTypeKml);
         }},
        {"SaveMapFile map data",
         [](CFramework& f, const std::string& stem) {
             return f.SaveMapFile(0, CString(stem + ".qvfs"), KFileTypeMapData);
         }},
        {"DeleteAllObjects",
         [](CFramework& f, const std::string&) {
             uint64_t deleted = 0;
             const TResult result = f.MapDataSet()->DeleteAllObjects(0, deleted);
             // Deleting nothing also counts as a failure here, shown by the made-up code 99; a
             // success code alone would not reveal that the earlier operations had put their
             // objects elsewhere.
             return deleted == 0 ? TResult(99) : result;
         }},
    };
    for (const TOperation& operation : operations)
    {
        // The original and the copy save under different stems, so each loads back its own file
        // and not the other's.
        const TResult onOriginal = operation.run(*original, folder / "original");
        const TResult onCopy = operation.run(*copy, folder / "copy");
        EXPECT_EQ(onOriginal.Code(), 0u) << operation.name;
        EXPECT_EQ(onCopy.Code(), onOriginal.Code()) << operation.name;
        // Equal codes are not enough: after each operation the two default writable maps must also
        // agree on being empty, which shows whether the objects arrived.
        EXPECT_EQ(copy->MapIsEmpty(0), original->MapIsEmpty(0)) << operation.name;
    }
}

TEST(FrameworkLegend, SharesTheEngineAndHoldsOneDummyPolygon)
{
    TResult code;
    std::unique_ptr<CFramework> framework = SmallFramework(code);
    ASSERT_TRUE(framework) << code.Code();
    std::unique_ptr<CFramework> legend = framework->CreateLegendFramework(code);
    ASSERT_TRUE(legend) << code.Code();
    EXPECT_EQ(legend->Engine(), framework->Engine());
    // The legend has maps of its own, so its dummy object cannot turn up in the source, as the
    // last check confirms.
    EXPECT_NE(legend->MapDataSet(), framework->MapDataSet());
    EXPECT_EQ(legend->StyleSheets()[0], framework->StyleSheets()[0]);
    EXPECT_EQ(legend->Map()->Width(), 256);
    // No layer is named, so this would also find objects that had come along from the source's
    // maps.
    const auto found = FindInLayer(*legend, "");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(*found[0]->LayerName(), "_dummy");
    EXPECT_EQ(found[0]->Type(), 2);
    EXPECT_EQ(FindInLayer(*framework, "_dummy").size(), 0u);
}

// Run under ThreadSanitizer and LeakSanitizer by building with GALDRIMON_SANITIZE.
TEST(FrameworkLifetime, ManyRoundsOfCreateCopyLegendAndDestroy)
{
    for (int round = 0; round < 1000; round++)
    {
        TResult code;
        std::unique_ptr<CFramework> framework = SmallFramework(code);
        ASSERT_TRUE(framework) << "round " << round << ": " << code.Code();
        // The flag alternates, so that both kinds of copy go through half of the rounds each.
        std::unique_ptr<CFramework> copy = framework->Copy(code, round % 2 == 0);
        ASSERT_TRUE(copy) << "round " << round << ": " << code.Code();
        std::unique_ptr<CFramework> legend = framework->CreateLegendFramework(code);
        ASSERT_TRUE(legend) << "round " << round << ": " << code.Code();
        // Every fiftieth round, 20 in all, also starts a worker. It is destroyed at the end of
        // this block, perhaps before its request has run, so that moment is exercised too.
        if (round % 50 == 0)
        {
            std::unique_ptr<CFrameworkWorker> worker = CreateFrameworkWorker(code, *copy);
            ASSERT_TRUE(worker) << code.Code();
            worker->Add([](CFramework& f) { (void)FindInLayer(f, "land"); });
        }
        // The source goes first: what the others share with it must outlive it.
        framework.reset();
        legend.reset();
        copy.reset();
    }
}

TEST(FrameworkWorker, RunsRequestsInOrderOnItsCopyAndSurvivesAThrowingOne)
{
    TResult code;
    std::unique_ptr<CFramework> framework = SmallFramework(code);
    ASSERT_TRUE(framework) << code.Code();
    std::unique_ptr<CFrameworkWorker> worker = CreateFrameworkWorker(code, *framework);
    ASSERT_TRUE(worker) << code.Code();

    std::vector<std::string> log; // written on the worker's thread only until done is set
    std::promise<void> done;
    worker->Add([&](CFramework& f) {
        // The address tells whether the request was given the source itself or the worker's copy.
        log.push_back(&f == framework.get() ? "source" : "copy");
        log.push_back(std::to_string(FindInLayer(f, "land").size()));
    });
    // The exception must end neither the thread nor the queue. If it did, the request after it
    // would never run and the wait below would not return.
    worker->Add([](CFramework&) { throw TResult(KErrorGeneral); });
    worker->Add([&](CFramework&) {
        log.push_back("last");
        done.set_value();
    });
    // Waiting on the future also makes the worker's writes to log visible to this thread, so log
    // needs no lock.
    done.get_future().wait();
    EXPECT_EQ(log, (std::vector<std::string>{"copy", "1", "last"}));
}

TEST(FrameworkWorker, DestroyedWorkerCallsNoQueuedCallback)
{
    TResult code;
    std::unique_ptr<CFramework> framework = SmallFramework(code);
    ASSERT_TRUE(framework) << code.Code();
    std::unique_ptr<CFrameworkWorker> worker = CreateFrameworkWorker(code, *framework);
    ASSERT_TRUE(worker) << code.Code();

    // Two signals steer the test: started tells that the first request is running, and release
    // lets it finish. In between, the worker's thread is held inside that request and cannot take
    // another.
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> firstFinished = false;
    std::atomic<bool> queuedCalled = false;
    worker->Add([&](CFramework&) {
        started.set_value();
        released.wait();
        firstFinished = true;
    });
    // Without this wait the first request could still be in the queue, where the discarding call
    // below would drop it and nothing would be running during destruction.
    started.get_future().wait();
    worker->Add([&](CFramework&) { queuedCalled = true; });
    // Discarding drops the waiting request but not the running one.
    worker->Add([&](CFramework&) { queuedCalled = true; }, true);
    // The first queued request was dropped by the second, which itself waits; the running one is
    // not counted.
    EXPECT_EQ(worker->Waiting(), 1u);

    // The running request is let go only once destruction has begun; the destructor
    // waits for it and then ends the thread without taking the queued one.
    std::thread releaser([&] {
        // The pause gives the destructor time to begin. If the running request ended earlier, the
        // worker could still take the queued one and the test would fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release.set_value();
    });
    // Blocks until the running request returns, which is why the release has to come from another
    // thread: set after this line, it would never be reached.
    worker.reset();
    releaser.join();
    EXPECT_TRUE(firstFinished);
    EXPECT_FALSE(queuedCalled);
}

// An engine made without font sources carries the library's own face, loaded from memory and
// recorded as its one source (a clone loads it too); an engine given a font has only that.
TEST(FrameworkEngine, WithoutFontSourcesTheBuiltInFaceServes)
{
    if (BuiltInFontData().empty())
        GTEST_SKIP() << "built without a built-in face (fonts-dejavu-core missing)";
    TResult code;
    const std::unique_ptr<CFrameworkEngine> engine = CreateFrameworkEngine(code, {}, 0, 0, 0);
    ASSERT_TRUE(engine) << code.Code();
    // The built-in face is recorded like a font the caller had named, which is what lets a clone
    // load it again.
    ASSERT_EQ(engine->FontSources().size(), 1u);
    EXPECT_EQ(engine->Engine()->TypefaceResources().size(), 1u);
    TFontSpec fontSpec;
    EXPECT_TRUE(engine->Engine()->FindTypeface(fontSpec, 'A'));

    const std::unique_ptr<CFrameworkEngine> clone = engine->Clone(code);
    ASSERT_TRUE(clone) << code.Code();
    // Still one source: the clone takes over the recorded face and does not add the built-in one a
    // second time.
    EXPECT_EQ(clone->FontSources().size(), 1u);
    EXPECT_TRUE(clone->Engine()->FindTypeface(fontSpec, 'A'));

    const std::unique_ptr<CFrameworkEngine> given =
        CreateFrameworkEngineForFont(code, CString(GALDRIMON_FONT_DEJAVU_SANS_BOLD), 0, 0, 0);
    ASSERT_TRUE(given) << code.Code();
    // The given font is the only source; the built-in face is not added as a fallback.
    EXPECT_EQ(given->FontSources().size(), 1u);
    EXPECT_EQ(given->Engine()->TypefaceResources().size(), 1u);
}
