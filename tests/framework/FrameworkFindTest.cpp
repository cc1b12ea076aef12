// The framework's find and address operations: queries, rectangles, place kinds, grouping,
// the searches queued on the find worker, and addresses on the Monaco map.
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "draw/MapStore.h"
#include "mapdata/FindInMapDataBases.h"
#include "mapdata/PlaceTypeQuery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <regex>
#include <set>
#include <vector>

namespace Galdrimon::Test
{
namespace
{

using TFound = CFramework::TFoundObjects;

// String attributes: the label, then NUL-separated key=value entries.
CString Attributes(const std::string& text)
{
    // The explicit length carries the embedded NULs into the string; built from a plain C string,
    // the text would end at the label.
    return CString(text.data(), text.size());
}

// A framework over an in-memory map holding the given objects (type, layer, attributes,
// rectangle in map units; lines run along the rectangle's bottom edge).
struct TSmallObject
{
    // Compared with KMapObjectLine and KMapObjectPoint in FrameworkWith; any other value is
    // inserted as a filled rectangle.
    int32_t type;
    const char* layer;
    // A std::string rather than a char pointer, because the entries after the label are separated
    // by NULs. Such values must be built with an explicit length.
    std::string attributes;
    TRect rect;
};

// Builds the whole chain a test needs: database, engine, data set, then framework with the plain
// style sheet. A failure at any stage comes back as a null pointer and the result code is dropped,
// so callers check the pointer before they use it.
std::unique_ptr<CFramework> FrameworkWith(const std::vector<TSmallObject>& objects)
{
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    auto database = std::make_unique<CMemoryMapDataBase>(param);
    for (const TSmallObject& o : objects)
    {
        uint64_t id = 0;
        COutline outline;
        // A line takes both x values but just minY, so TRect(0, 0, 500, 0) becomes the points
        // (0,0) and (500,0). A point takes the minimum corner, and the maximum corner is ignored.
        if (o.type == KMapObjectLine)
        {
            CContour& contour = outline.AppendContour();
            contour.AppendPoint(TOutlinePoint(o.rect.minX, o.rect.minY));
            contour.AppendPoint(TOutlinePoint(o.rect.maxX, o.rect.minY));
        }
        else if (o.type == KMapObjectPoint)
        {
            CContour& contour = outline.AppendContour();
            contour.AppendPoint(TOutlinePoint(o.rect.minX, o.rect.minY));
        }
        else
            outline = COutline(o.rect);
        // The id variable starts at 0 for each object and is not read afterwards; tests get ids
        // from the objects they find.
        database->InsertObject(o.type, CString(o.layer), outline, Attributes(o.attributes), 0, id, false);
    }
    TResult code;
    std::shared_ptr<CFrameworkEngine> engine = CreateFrameworkEngine(code, {}, 0, 0, 0);
    if (!engine)
        return nullptr;
    // Ownership of the database passes to the data set here, so all objects must have been
    // inserted before this call.
    std::shared_ptr<CFrameworkMapDataSet> dataSet = CreateFrameworkMapDataSet(code, engine, std::move(database));
    if (!dataSet)
        return nullptr;
    TFrameworkParam frameworkParam;
    frameworkParam.Engine = engine;
    frameworkParam.MapDataSet = dataSet;
    frameworkParam.StyleSheetText = KPlainStyleSheet;
    return CFramework::Create(code, frameworkParam);
}

// Reduces a result to its ids for comparison. A set forgets order and repeated objects, so a test
// that cares about either must check it separately, for example by also comparing sizes.
std::set<uint64_t> Ids(const TFound& objects)
{
    std::set<uint64_t> ids;
    for (const auto& object : objects)
        ids.insert(object->Id());
    return ids;
}

// Collects the answers of queued searches and lets the test wait for them.
struct TAnswers
{
    // Guards answers and release, which the callbacks on the find worker share with the test's
    // thread.
    std::mutex mutex;
    std::condition_variable changed;
    // Kept in order of arrival, so a comparison with an expected list also checks the order in
    // which requests were served. A null result is stored as size_t(-1), which keeps it apart from
    // an empty one, stored as 0.
    std::vector<std::pair<int, size_t>> answers; // request number, objects
    // Once set it stays set, so a blocking callback that starts after Release passes straight
    // through.
    bool release = false;

    // Makes a callback that records its answer under the given number. It holds a plain pointer to
    // this object, which therefore has to outlive any call of it. With block set, the callback
    // does not return until Release, which keeps the worker busy and later requests in the queue.
    CFramework::TFindCallback Callback(int number, bool block = false)
    {
        return [this, number, block](std::unique_ptr<TFound> objects) {
            // A unique_lock, because the wait below must give up the mutex while it sleeps. The
            // answer is stored and announced before that wait, so WaitFor can see it while the
            // worker is still held.
            std::unique_lock lock(mutex);
            answers.emplace_back(number, objects ? objects->size() : size_t(-1));
            changed.notify_all();
            if (block)
                changed.wait(lock, [this] { return release; });
        };
    }
    // Waits until at least count answers have arrived, including those that came before the call.
    // After 20 seconds it gives up and returns false, so a lost answer fails the test instead of
    // hanging it.
    bool WaitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() >= count; });
    }
    // Lets a blocked callback return. The condition variable is shared with WaitFor, hence
    // notify_all: a single notification could wake the wrong waiter.
    void Release()
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
};

// West and East lie side by side with a gap of 4000 units, and Far is well away from both. A
// rectangle from (-10,-10) to (7000,2000) therefore holds exactly the two land squares, and one
// around (20000,20000) just the water.
const std::vector<TSmallObject> KSquares = {
    {KMapObjectPolygon, "land", "West", TRect(0, 0, 1000, 1000)},
    {KMapObjectPolygon, "land", "East", TRect(5000, 0, 6000, 1000)},
    {KMapObjectPolygon, "water", "Far", TRect(20000, 20000, 21000, 21000)},
};

TEST(FrameworkFind, RectangleCornersGivenEitherWayFindTheSame)
{
    std::unique_ptr<CFramework> f = FrameworkWith(KSquares);
    ASSERT_TRUE(f);
    TFound forward, swapped;
    ASSERT_EQ(f->FindInRect(forward, 100, CString(""), -10, -10, 7000, 2000, KCoordTypeMap).Code(), 0u);
    // The x values are exchanged while the y values keep their order, so the corners given are
    // bottom right and top left.
    ASSERT_EQ(f->FindInRect(swapped, 100, CString(""), 7000, -10, -10, 2000, KCoordTypeMap).Code(), 0u);
    // Without a fixed count the comparison of ids below would also pass if both searches found
    // nothing.
    EXPECT_EQ(forward.size(), 2u);
    EXPECT_EQ(Ids(forward), Ids(swapped));
}

TEST(FrameworkFind, MalformedConditionGivesItsCodeAndEmptiesTheResult)
{
    std::unique_ptr<CFramework> f = FrameworkWith(KSquares);
    ASSERT_TRUE(f);
    TFound objects;
    TObjectQuery query;
    // The valid search fills the list first, so that the failing one has something to clear.
    // Otherwise the check for an empty result would prove nothing.
    ASSERT_EQ(f->Find(objects, query).Code(), 0u);
    ASSERT_EQ(objects.size(), 3u);
    query.condition = CString("((OsmType ==");
    EXPECT_EQ(f->Find(objects, query).Code(), uint32_t(KErrorCorrupt));
    EXPECT_TRUE(objects.empty());

    // Starts with one group for the same reason: the failing call has to remove it.
    std::vector<TMapObjectGroup> groups(1);
    EXPECT_EQ(f->FindGroups(groups, query).Code(), uint32_t(KErrorCorrupt));
    EXPECT_TRUE(groups.empty());
}

TEST(FrameworkFind, DisplayPointOutsideTheIntegersIsRefused)
{
    std::unique_ptr<CFramework> f = FrameworkWith(KSquares);
    ASSERT_TRUE(f);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase
    {
        double x, y, radius;
        uint32_t code;
    };
    // The limits differ between position and radius. A coordinate of 3e9 exceeds the largest
    // 32-bit integer, 2147483647, and is refused, while a radius of 1e12 is accepted. NaN is
    // refused for both.
    const TCase cases[] = {
        {10.5, -10.5, 2.1, 0},
        {1e6, 1e6, 1e12, 0},
        {nan, 0, 1, uint32_t(KErrorInvalidArgument)},
        {0, 3e9, 1, uint32_t(KErrorInvalidArgument)},
        {0, 0, nan, uint32_t(KErrorInvalidArgument)},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.y);
        // One element is put in beforehand to show that a refused call clears the list. For
        // accepted points just the code is checked, not what was found.
        TFound objects(1);
        EXPECT_EQ(f->FindAtDisplayPoint(objects, 10, c.x, c.y, c.radius).Code(), c.code);
        if (c.code)
        {
            EXPECT_TRUE(objects.empty());
        }
    }
}

TEST(FrameworkFind, DrawnObjectsOfARectangleAreThoseOfTheStyledLayers)
{
    std::unique_ptr<CFramework> f = FrameworkWith(KSquares);
    ASSERT_TRUE(f);
    // The sheet styles the land layer and leaves out water, which decides both counts below.
    const char sheet[] = "<GaldrimonStyleSheet><layer name='land'><shape fill='red'/></layer></GaldrimonStyleSheet>";
    // The size excludes the NUL that ends the array.
    ASSERT_EQ(f->SetStyleSheetText(sheet, sizeof(sheet) - 1, 0).Code(), 0u);
    std::shared_ptr<CMapStyle> style = f->StyleForScale(10000);
    // The rectangle holds the two land squares and misses the water.
    std::shared_ptr<CMapStore> store = f->CollectDrawnObjects(style, TRect(-10, -10, 7000, 2000), false);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Count(), 2u);
    // This rectangle does hold the water square, from 20000 to 21000 both ways. The count is still
    // 0 because no layer of the sheet draws it.
    store = f->CollectDrawnObjects(style, TRect(19000, 19000, 22000, 22000), false);
    EXPECT_EQ(store->Count(), 0u);
}

TEST(FrameworkFind, TextFindKeepsToItsLayers)
{
    std::unique_ptr<CFramework> f = FrameworkWith(KSquares);
    ASSERT_TRUE(f);
    TFound objects;
    ASSERT_EQ(f->FindText(objects, 10, CString("Far"), KStringMatchExact, CString("water"), CString("")).Code(), 0u);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(CString(objects[0]->Label()).ToUtf8(), "Far");
    // Same text and match method as before with another layer, so the layer alone accounts for the
    // empty result.
    ASSERT_EQ(f->FindText(objects, 10, CString("Far"), KStringMatchExact, CString("land"), CString("")).Code(), 0u);
    EXPECT_TRUE(objects.empty());
}

// Checks how a place kind is translated into layers and a condition when a TObjectQuery is built
// from it. No framework is needed, since nothing is searched.
TEST(FrameworkFind, PlaceTypeQueries)
{
    struct TCase
    {
        int32_t type;
        const char* layers;
        const char* condition;
    };
    // The kinds 0, 21 and -3 give neither layers nor a condition. Tourism gives a layer without a
    // condition, so a kind need not have both.
    const TCase cases[] = {
        {0, "", ""},
        {21, "", ""},
        {-3, "", ""},
        {int32_t(TPlaceType::Airport), "amenity/major", "OsmType == 'aer'"},
        {int32_t(TPlaceType::Fuel), "amenity/minor", "OsmType == 'fue'"},
        {int32_t(TPlaceType::Hotel), "tourism", "OsmType in { 'hot','mot','gue' }"},
        {int32_t(TPlaceType::Shop), "building/ land/minor", "_shop or OsmType=='ret'"},
        {int32_t(TPlaceType::Tourism), "tourism", ""},
        {int32_t(TPlaceType::Station), "amenity/minor", "OsmType == 'stn'"},
    };
    // One place serves all cases and just its kind changes, which shows that text and location are
    // carried over whatever the kind is.
    TPlaceTypeQuery place;
    place.text = CString("Casino");
    place.location = TGeometry(TRectFP(7.42, 43.73, 7.43, 43.74), KCoordTypeDegrees);
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.type);
        place.placeType = c.type;
        const TObjectQuery query(place);
        EXPECT_EQ(query.layers.ToUtf8(), c.layers);
        EXPECT_EQ(query.condition.ToUtf8(), c.condition);
        EXPECT_EQ(query.text.ToUtf8(), "Casino");
        EXPECT_EQ(query.location.Contours(), place.location.Contours());
        EXPECT_TRUE(query.clip.IsEmpty());
        // Count and match flags are expected to be the same for each kind, including those without
        // layers.
        EXPECT_EQ(query.maxCount, 64);
        EXPECT_EQ(query.matchMethod.Flags(), 0);
    }
}

TEST(FrameworkFindAsync, FailedSearchIsAnsweredEmptyAndDiscardDropsOnlyWaitingRequests)
{
    std::unique_ptr<CFramework> f = FrameworkWith(KSquares);
    ASSERT_TRUE(f);
    TAnswers answers;
    const TObjectQuery all{};
    TObjectQuery malformed;
    malformed.condition = CString("((");

    // Request 1 holds the worker in its callback while 2 and 3 wait behind it.
    ASSERT_EQ(f->FindAsync(answers.Callback(1, true), all, false).Code(), 0u);
    // Request 1 must already be running before more are queued. If it were still waiting, the
    // discard of request 4 could drop it too.
    ASSERT_TRUE(answers.WaitFor(1));
    ASSERT_EQ(f->FindAsync(answers.Callback(2), all, false).Code(), 0u);
    ASSERT_EQ(f->FindAddressAsync(answers.Callback(3), 10, CAddressParts(), false, false).Code(), 0u);
    // Request 4 drops 2 and 3; the running request 1 is not affected.
    ASSERT_EQ(f->FindAsync(answers.Callback(4), malformed, true).Code(), 0u);
    // Queued after the discard and without one of its own, so both 4 and 5 stay in the queue.
    ASSERT_EQ(f->FindAddressAsync(answers.Callback(5), 10, CAddressParts(), false, false).Code(), 0u);
    answers.Release();
    // Three answers are due: 1, 4 and 5. Had 2 or 3 survived, their entries would make the list
    // differ from the expected one.
    ASSERT_TRUE(answers.WaitFor(3));
    // The framework goes first so that the answers can be read below without the mutex. They are
    // also declared after it, so at the end of the scope they would be destroyed before it.
    f.reset();
    // Request 1 found all three squares; 4 failed and 5 had an empty address, so both give 0.
    const std::vector<std::pair<int, size_t>> expected = {{1, 3}, {4, 0}, {5, 0}};
    EXPECT_EQ(answers.answers, expected);
}

TEST(FrameworkFindAsync, GroupsOfAQueuedSearchMatchTheDirectOnes)
{
    std::unique_ptr<CFramework> f = FrameworkWith(KSquares);
    ASSERT_TRUE(f);
    std::vector<TMapObjectGroup> direct;
    ASSERT_EQ(f->FindGroups(direct, TObjectQuery()).Code(), 0u);
    ASSERT_EQ(direct.size(), 3u);

    std::mutex mutex;
    std::condition_variable done;
    std::unique_ptr<std::vector<TMapObjectGroup>> queued;
    ASSERT_EQ(f->FindGroupsAsync(
                   [&](std::unique_ptr<std::vector<TMapObjectGroup>> groups) {
                       std::lock_guard lock(mutex);
                       // The pointer doubles as the signal: the wait below ends when it is no
                       // longer null, so an empty but existing list would count as an answer too.
                       queued = std::move(groups);
                       done.notify_all();
                   },
                   TObjectQuery(), false)
                  .Code(),
              0u);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return queued != nullptr; }));
    }
    ASSERT_EQ(queued->size(), direct.size());
    // Compared index by index, so the queued search must also deliver the groups in the same
    // order.
    for (size_t i = 0; i < direct.size(); ++i)
    {
        EXPECT_EQ((*queued)[i].text.ToUtf8(), direct[i].text.ToUtf8());
        EXPECT_EQ((*queued)[i].objects.size(), direct[i].objects.size());
    }
}

// The attribute strings need their lengths because of the NUL inside. "Rue Basse" has 9
// characters, the separator is 1 and "highway=residential" has 19, and the 30 given also takes in
// the closing NUL. The 29 of "Chez Nous" stops just before it. A changed text needs its length
// counted again.
TEST(FrameworkGroups, DisplayTextsAndJoinedGroups)
{
    // Two pieces of one street, an object found by another name, one without any name.
    std::unique_ptr<CFramework> f = FrameworkWith({
        {KMapObjectLine, "road/minor", std::string("Rue Basse\0highway=residential", 30), TRect(0, 0, 500, 0)},
        {KMapObjectLine, "road/minor", std::string("Rue Basse\0highway=residential", 30), TRect(500, 0, 900, 0)},
        {KMapObjectPoint, "amenity/minor", std::string("Chez Nous\0alt_name=Basse Cour", 29), TRect(50, 50, 50, 50)},
        {KMapObjectPolygon, "land", "", TRect(3000, 3000, 4000, 4000)},
    });
    ASSERT_TRUE(f);
    TFound found;
    TObjectQuery pieces;
    // With merging on, the two touching street pieces could come back as one object, and the
    // grouping would have nothing to join.
    pieces.merge = false;
    ASSERT_EQ(f->Find(found, pieces).Code(), 0u);
    ASSERT_EQ(found.size(), 4u);
    // This query is not run. It tells the grouping what was searched for and in which attribute,
    // which decides the display text: "Chez Nous" matches through alt_name, so its group shows
    // that attribute and value instead of the label.
    TObjectQuery query;
    query.text = CString("Basse Cour");
    query.attributes = CString("alt_name");
    std::vector<TMapObjectGroup> groups;
    f->GroupFoundObjects(groups, found, query);

    std::multiset<std::string> texts;
    size_t objects = 0;
    for (const TMapObjectGroup& group : groups)
    {
        texts.insert(group.text.ToUtf8());
        objects += group.objects.size();
        if (group.text.ToUtf8().find("Rue Basse") != std::string::npos)
        {
            EXPECT_EQ(group.objects.size(), 2u);
        }
    }
    // Four objects in three groups, 2 + 1 + 1: the street pieces share one group and no object is
    // lost or listed twice.
    EXPECT_EQ(objects, 4u);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(texts.count("[alt_name=Basse Cour]"), 1u);
    EXPECT_EQ(texts.count("Rue Basse"), 1u);
    // The object without a name gets a text in braces. Just the braces and some content between
    // them are required, not the wording.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.size() > 2 && t.front() == '{' && t.back() == '}'; }),
              1);

    std::vector<TMapObjectGroup> none;
    TFound empty;
    f->GroupFoundObjects(none, empty, query);
    EXPECT_TRUE(none.empty());
}

TEST(FrameworkAddress, ObjectInAMapWithoutPlaces)
{
    std::unique_ptr<CFramework> f = FrameworkWith(KSquares);
    ASSERT_TRUE(f);
    TFound squares;
    ASSERT_EQ(f->FindText(squares, 1, CString("Far"), KStringMatchExact, CString(""), CString("")).Code(), 0u);
    ASSERT_EQ(squares.size(), 1u);
    // Filled beforehand to show that the call replaces the text instead of appending to it.
    CString text("left over");
    EXPECT_EQ(f->GetAddressText(text, *squares[0]).Code(), 0u);
    CAddressParts parts;
    ASSERT_EQ(f->GetAddress(parts, *squares[0]).Code(), 0u);
    EXPECT_EQ(text.ToUtf8(), parts.ToString(true).ToUtf8());
    EXPECT_EQ(text.ToUtf8().find("left over"), std::string::npos);
}

TEST(FrameworkAddress, BuildingsNearAnObjectThatIsNoStreet)
{
    std::unique_ptr<CFramework> f = FrameworkWith(KSquares);
    ASSERT_TRUE(f);
    TFound squares;
    ASSERT_EQ(f->Find(squares, TObjectQuery()).Code(), 0u);
    ASSERT_FALSE(squares.empty());
    TFound buildings(1);
    // The objects of this map are polygons, so whichever comes first will do as something that is
    // no street. The prefilled list must be emptied along with the error.
    EXPECT_EQ(f->FindBuildingsNearStreet(buildings, *squares[0]).Code(), uint32_t(KErrorInvalidArgument));
    EXPECT_TRUE(buildings.empty());
}

TEST(FrameworkAccessors, DisplayPixelsByUnit)
{
    std::unique_ptr<CFramework> f = FrameworkWith(KSquares);
    ASSERT_TRUE(f);
    // At 72 points to the inch, half a point per pixel makes 144 pixels per inch. Ten units then
    // give 10 * 144 = 1440 for "in", 10 / 0.5 = 20 for "pt" and, with 12 points to a pica, 240 for
    // "pc".
    f->Map()->SetPointsPerPixel(0.5); // 144 dots per inch
    struct TCase
    {
        const char* unit;
        double pixels;
    };
    // Units are matched exactly and in lower case. "IN", "inch", an empty string and null are not
    // recognised, and the value is returned unchanged as pixels.
    const TCase cases[] = {{"in", 1440},          {"IN", 10},     {"inch", 10}, {nullptr, 10}, {"", 10},
                           {"px", 10},            {"pt", 20},     {"pc", 240},  {"cm", 10 * 144 / 2.54},
                           {"mm", 144 / 2.54}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.unit ? c.unit : "null");
        EXPECT_NEAR(f->DisplayPixels(10, c.unit), c.pixels, 1e-9);
    }
    // The whole string must have this shape; the digits are not checked to be a real date.
    EXPECT_TRUE(std::regex_match(f->BuildDate(), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
}

// --- Monaco ---

std::unique_ptr<CFramework> Monaco()
{
    // Without a map file name the result is null and the tests skip themselves. A framework that
    // fails to be created also gives null, but the expectation below has then already recorded a
    // failure.
    const TFrameworkParam param = MonacoParam();
    if (param.MapFileName.Length() == 0)
        return nullptr;
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    EXPECT_TRUE(framework) << code.Code();
    return framework;
}

TEST(FrameworkFindMonaco, PlaceKindsFindEveryObjectOfTheirLayerAndType)
{
    std::unique_ptr<CFramework> f = Monaco();
    if (!f)
        GTEST_SKIP() << "the shared sample data is absent";
    struct TCase
    {
        TPlaceType type;
        const char* layer;
        std::set<std::string> osmTypes;
    };
    const TCase cases[] = {
        {TPlaceType::Fuel, "amenity/minor", {"fue"}},
        {TPlaceType::Pharmacy, "amenity/minor", {"pha"}},
        {TPlaceType::Hotel, "tourism", {"hot", "mot", "gue"}},
    };
    const std::vector<CMapDataBase*> databases = f->Map()->MapDataBases();
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.layer);
        // Counted by walking the layer and reading each object's type.
        std::set<uint64_t> expected;
        FindInMapDataBaseList(databases, CString(c.layer), databases.front()->Extent(),
                              [&](std::unique_ptr<CMapObject> object) {
                                  if (c.osmTypes.count(object->OsmType()))
                                      expected.insert(object->Id());
                                  return true;
                              });
        // Guards against sample data without such objects, where two empty sets would compare as
        // equal.
        ASSERT_FALSE(expected.empty());
        TPlaceTypeQuery place;
        place.placeType = int32_t(c.type);
        TFound found;
        ASSERT_EQ(f->Find(found, TObjectQuery(place)).Code(), 0u);
        EXPECT_EQ(Ids(found), expected);
        // The set comparison would hide an object found twice; the sizes reveal it.
        EXPECT_EQ(found.size(), expected.size());
    }
}

// A place's name finds the place first, also searched from the middle of the boundary of its
// name (which has a category near the place's and lies nearer): Monaco's city before the
// boundary of the municipality, Monte-Carlo's and Fontvieille's quarters before theirs and
// before the streets named after them. Hyphens and spaces stand for each other where symbols
// and white space are ignored.
TEST(FrameworkFindMonaco, APlacesNameFindsThePlaceFirst)
{
    std::unique_ptr<CFramework> f = Monaco();
    if (!f)
        GTEST_SKIP() << "the shared sample data is absent";
    const struct
    {
        const char* text;
        TStringMatchMethod method;
        const char* label;
    } cases[] = {
        {"Monaco", KStringMatchFoldCaseAndAccents, "Monaco"},
        {"Monte-Carlo", KStringMatchFoldCaseAndAccents, "Monte-Carlo"},
        {"Fontvieille", KStringMatchFoldCaseAndAccents, "Fontvieille"},
        {"monte carlo", KStringMatchLoose, "Monte-Carlo"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        TObjectQuery query;
        query.maxCount = 50;
        query.text = CString(c.text);
        query.matchMethod = c.method;
        // The first search is narrowed to boundaries and serves to obtain a centre. The same query
        // is then reused for the search under test.
        query.layers = CString("boundary/");
        query.condition = CString("@=2");
        TFound boundaries;
        ASSERT_EQ(f->Find(boundaries, query).Code(), 0u);
        ASSERT_FALSE(boundaries.empty());
        const TPointFP middle = boundaries.front()->Centroid();
        // Layers and condition are cleared so that places, boundaries and streets compete for the
        // first position. Text, match method and count stay as they were.
        query.layers = CString();
        query.condition = CString();
        // A square of one map unit at the boundary's centre, which puts the boundary nearer than
        // the place and makes the ranking matter.
        query.location = TGeometry(TRectFP(middle.x, middle.y, middle.x + 1, middle.y + 1), KCoordTypeMap);
        TFound found;
        ASSERT_EQ(f->Find(found, query).Code(), 0u);
        ASSERT_FALSE(found.empty());
        EXPECT_TRUE(LayerNameMatch(found.front()->Layer(), "place/")) << found.front()->Layer().ToUtf8();
        EXPECT_EQ(found.front()->Label().ToUtf8(), c.label);
    }
}

// The locality of an address matches with its hyphens written as spaces and the other way
// round: "Monte Carlo" is Monte-Carlo.
TEST(FrameworkAddressMonaco, LocalityWithSpacesForHyphens)
{
    std::unique_ptr<CFramework> f = Monaco();
    if (!f)
        GTEST_SKIP() << "the shared sample data is absent";
    // Holds the ids found for the first spelling; the later spellings must give the same set. The
    // check that each result is not empty keeps the comparison meaningful.
    std::set<uint64_t> first;
    for (const char* locality : {"Monte-Carlo", "Monte Carlo", "monte carlo", "MonteCarlo"})
    {
        SCOPED_TRACE(locality);
        CAddressParts address;
        address.locality = CString(locality);
        address.street = CString("Avenue de la Costa");
        TFound found;
        ASSERT_EQ(f->FindAddressInArea(found, 20, address, nullptr).Code(), 0u);
        EXPECT_FALSE(found.empty());
        if (first.empty())
            first = Ids(found);
        EXPECT_EQ(Ids(found), first);
    }
}

TEST(FrameworkAddressMonaco, AddressTextAtAPointStartsWithItsDegrees)
{
    std::unique_ptr<CFramework> f = Monaco();
    if (!f)
        GTEST_SKIP() << "the shared sample data is absent";
    CString text;
    ASSERT_EQ(f->GetAddressTextAtPoint(text, 7.4246, 43.7384, KCoordTypeDegrees).Code(), 0u);
    // Searching backwards from position 0 can match just at the start, so this tests the prefix
    // and leaves the rest of the text open. The degrees are written with six decimals: 7.4246
    // becomes 7.424600E.
    EXPECT_EQ(text.ToUtf8().rfind("(7.424600E,43.738400N)", 0), 0u) << text.ToUtf8();
}

TEST(FrameworkAddressMonaco, PiecesOfOneStreetMakeOneGroup)
{
    std::unique_ptr<CFramework> f = Monaco();
    if (!f)
        GTEST_SKIP() << "the shared sample data is absent";
    TObjectQuery query;
    query.text = CString("Boulevard Albert 1er");
    query.layers = CString("road/");
    // Keeps the pieces apart, and the check for at least two makes sure that there is something to
    // group.
    query.merge = false;
    TFound found;
    ASSERT_EQ(f->Find(found, query).Code(), 0u);
    ASSERT_GE(found.size(), 2u);
    // Counted before the grouping, so the comparison does not depend on what that call leaves in
    // the list.
    const size_t pieces = found.size();
    std::vector<TMapObjectGroup> groups;
    f->GroupFoundObjects(groups, found, query);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].objects.size(), pieces);
    EXPECT_EQ(groups[0].text.ToUtf8(), "Boulevard Albert 1er");

    // A piece of the street is a line: buildings are searched along it.
    TFound buildings;
    EXPECT_EQ(f->FindBuildingsNearStreet(buildings, *groups[0].objects[0]).Code(), 0u);
    EXPECT_FALSE(buildings.empty());
}

TEST(FrameworkAddressMonaco, StreetPartFoundByItsNameOrTheStartOfIt)
{
    std::unique_ptr<CFramework> f = Monaco();
    if (!f)
        GTEST_SKIP() << "the shared sample data is absent";
    // The cases come in pairs that differ in one flag: "Boulevard Alb" is found just with prefix,
    // and the misspelt "Albret" just with fuzzy. The lower-case name is tried with prefix set.
    const struct
    {
        const char* text;
        bool fuzzy;
        bool prefix;
        bool finds;
    } cases[] = {
        {"Boulevard Albert 1er", false, false, true}, {"boulevard albert 1er", false, true, true},
        {"Boulevard Alb", false, false, false},       {"Boulevard Alb", false, true, true},
        {"Boulevard Albret 1er", true, false, true},  {"Boulevard Albret 1er", false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.text << " fuzzy " << c.fuzzy << " prefix " << c.prefix);
        TFound found;
        ASSERT_EQ(f->FindAddressPart(found, 20, CString(c.text), KAddressStreet, c.fuzzy, c.prefix).Code(), 0u);
        // Counts the objects that carry the exact label, so other streets in the result do not
        // disturb the test. Where nothing should be found, just the boulevard has to be missing.
        size_t named = 0;
        for (const auto& object : found)
            named += object->Label().ToUtf8() == "Boulevard Albert 1er";
        if (!c.finds)
        {
            EXPECT_EQ(named, 0u);
            continue;
        }
        // The touching pieces of the boulevard come as one object.
        EXPECT_EQ(named, 1u);
    }
    // A part that is none of the ten: 15 and nothing found.
    TFound found;
    EXPECT_EQ(f->FindAddressPart(found, 20, CString("Monaco"), 10, false, false).Code(), 15u);
    EXPECT_TRUE(found.empty());
    // The values 10 and -1 lie just beyond either end of the range of parts, and the code is the
    // same with prefix set.
    EXPECT_EQ(f->FindAddressPart(found, 20, CString("Monaco"), -1, false, true).Code(), 15u);
}

TEST(FrameworkAddressMonaco, QueuedAddressSearchFindsWhatTheDirectOneFinds)
{
    std::unique_ptr<CFramework> f = Monaco();
    if (!f)
        GTEST_SKIP() << "the shared sample data is absent";
    // Both searches get this address and the same limit of 20, so any difference comes from the
    // queued path.
    CAddressParts address;
    address.street = CString("Boulevard Albert 1er");
    address.locality = CString("Monaco");
    TFound direct;
    ASSERT_EQ(f->FindAddress(direct, 20, address, false).Code(), 0u);
    ASSERT_FALSE(direct.empty());

    std::mutex mutex;
    std::condition_variable done;
    std::unique_ptr<TFound> queued;
    ASSERT_EQ(f->FindAddressAsync(
                   [&](std::unique_ptr<TFound> objects) {
                       std::lock_guard lock(mutex);
                       queued = std::move(objects);
                       done.notify_all();
                   },
                   20, address, false, false)
                  .Code(),
              0u);
    // Held until the end of the test, so the result is also read under the mutex that the callback
    // uses to write it.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return queued != nullptr; }));
    EXPECT_EQ(Ids(*queued), Ids(direct));
}

} // namespace
} // namespace Galdrimon::Test
