/*
 * Fills small in-memory databases with labelled shapes and checks what the searches over them
 * return, by count, by label or by order. The expected values are worked out by hand from the
 * inserted coordinates, so moving an object or changing its label changes the numbers below it.
 * One group of tests shares two databases and changes a single query step by step; the others
 * build their own database, some in a finer point format. Callback searches are checked too: which
 * layers they visit, and when they stop.
 */
#include "ContourText.h"

#include "base/Result.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/FindInMapDataBases.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace Galdrimon
{
namespace
{

using Test::MakeOutline;

void Insert(CMemoryMapDataBase& db, const char* layer, int x, const CString& attributes)
{
    uint64_t id = 0;
    db.InsertObject(KMapObjectPoint, CString(layer), MakeOutline(std::to_string(x) + ",0"), attributes, 0, id, false);
}

// The label and the attribute travel in one string: the text starts as the label and the key is
// then set on that same string.
CString Attributes(const char* label, const char* key, const char* value)
{
    CString text(label);
    text.SetAttribute(key, value);
    return text;
}

// The test framework builds a new fixture for each test, so both databases start with the same
// five objects. "road/minor" is in both, so a search that reads just one database gives a wrong
// count.
class FindInMapDataBasesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Four of the labels start with "Mill" and "High Street" does not. The x values 1 to 4 lie
        // close together and 500 far off, which the clip check relies on.
        Insert(m_first, "road/major", 1, Attributes("High Street", "name:de", "Hochstrasse"));
        Insert(m_first, "road/minor", 2, Attributes("Mill Lane", "ref", "B12"));
        Insert(m_first, "poi", 3, Attributes("Mill", "name:fr", "Moulin"));
        Insert(m_second, "road/minor", 4, Attributes("Mill Road", "ref", "A1"));
        Insert(m_second, "water", 500, Attributes("Mill Pond", "ref", "X"));
    }
    // Without a clip argument the empty outline sets no limit, so 500 is found too. A new result
    // vector on each call keeps earlier finds out of the count.
    size_t Count(const TObjectQuery& query, const MPath& clip = COutline())
    {
        std::vector<std::unique_ptr<CMapObject>> found;
        FindInMapDataBases(found, {&m_first, &m_second}, query, clip, COutline());
        return found.size();
    }
    CMemoryMapDataBase m_first;
    CMemoryMapDataBase m_second;
};

TEST_F(FindInMapDataBasesTest, QuerySelectsLayersKeysTextAndCount)
{
    // The query is carried from check to check, so a field set for one count still applies to the
    // next until it is reset.
    TObjectQuery query;
    EXPECT_EQ(Count(query), 5u);
    // The trailing slash takes in the layers below "road/": one major and two minor roads, plus
    // the water, make 4. The poi drops out.
    query.layers = CString("road/, water");
    EXPECT_EQ(Count(query), 4u);
    query.text = CString("Mill");
    // The poi "Mill" would match as a prefix too, but its layer is still shut out, which leaves
    // Lane, Road and Pond.
    query.matchMethod = TStringMatchMethod(TStringMatchMethod::KPrefix);
    EXPECT_EQ(Count(query), 3u);
    // The text is now compared with the values of ref, which are B12, A1 and X, and no longer with
    // the labels.
    query.attributes = CString("ref");
    EXPECT_EQ(Count(query), 0u);
    // The layer list has to go first, because the only "Moulin" belongs to the poi, under name:fr.
    query.layers = CString();
    query.attributes = CString("$ name:*");
    query.text = CString("Moulin");
    EXPECT_EQ(Count(query), 1u);
    query.text = CString();
    query.attributes = CString();
    query.condition = CString("ref='A1'");
    EXPECT_EQ(Count(query), 1u);
    // With a text the condition filters what the text search finds.
    query.text = CString("Mill");
    EXPECT_EQ(Count(query), 1u);
    query.text = CString();
    query.condition = CString();
    // Text and condition are cleared by now, so five objects qualify and only the count holds the
    // result at 2. The -1 below lifts that limit again.
    query.maxCount = 2;
    EXPECT_EQ(Count(query), 2u);
    query.maxCount = -1;
    EXPECT_EQ(Count(query, MakeOutline("0,-5 10,-5 10,5 0,5", true)), 4u);
    // Time limits beyond the clock's range, or not numbers, mean no deadline.
    for (const double limit : {1e300, HUGE_VAL, std::nan(""), 9.3e9})
    {
        // The close case is 9.3e9: that many seconds are 9.3e18 nanoseconds, just above the signed
        // 64-bit maximum of about 9.22e18.
        query.timeLimit = limit;
        EXPECT_EQ(Count(query), 5u) << limit;
    }
}

TEST_F(FindInMapDataBasesTest, ListSearch_StopsWhenCallbackSaysSo)
{
    int calls = 0;
    FindInMapDataBaseList({&m_first, &m_second}, CString("*"), TRect(-1000, -1000, 1000, 1000),
                          [&](std::unique_ptr<CMapObject>) { return ++calls < 4; });
    // Neither database holds four objects, so the search has gone on to the other one when the
    // callback refuses. If the refusal were ignored, the fifth object would make this 5.
    EXPECT_EQ(calls, 4);
    calls = 0;
    FindInMapDataBaseList({&m_first, &m_second}, CString("road/minor"), TRect(-1000, -1000, 1000, 1000),
                          [&](std::unique_ptr<CMapObject>) { return ++calls > 0; });
    EXPECT_EQ(calls, 2);
}

// A database storing coordinates in 32nds of a map unit.
std::unique_ptr<CMemoryMapDataBase> Format8DataBase()
{
    auto db = std::make_unique<CMemoryMapDataBase>();
    db->SetPointFormat(KPointFormat32ndMapUnits);
    return db;
}

// Coordinates are passed on as they are, in the units of the database's point format; nothing here
// scales them.
void InsertPoint(CMemoryMapDataBase& db, const char* layer, int64_t x, int64_t y, const char* label)
{
    uint64_t id = 0;
    db.InsertObject(KMapObjectPoint, CString(layer), MakeOutline(std::to_string(x) + "," + std::to_string(y)),
                    CString(label), 0, id, false);
}

// The order of the results is kept, so a comparison checks the ranking as well as the contents.
std::vector<std::string> Labels(const std::vector<std::unique_ptr<CMapObject>>& found)
{
    std::vector<std::string> labels;
    for (const auto& object : found)
        labels.push_back(object->Label().ToUtf8());
    return labels;
}

TEST(FindInMapDataBases, NearALocationTheFirstBoxThatFillsTheCountWins)
{
    // 32 units a metre: 1.4 km is 44800 units, 5 km 160000.
    const auto db = Format8DataBase();
    // These ten lie between 43900 and 44800 units out, about 1.37 to 1.4 km.
    for (int i = 0; i < 10; i++)
        InsertPoint(*db, "poi", 44800 - i * 100, 0, "near");
    for (int i = 0; i < 5; i++)
        InsertPoint(*db, "postcode/", 160000, i * 100, "far");
    std::vector<std::unique_ptr<CMapObject>> probe;
    FindInMapDataBases(probe, {db.get()}, TObjectQuery(), COutline(), COutline());
    ASSERT_EQ(probe.size(), 15u);
    // Ranked over the whole map, the far ones come first.
    EXPECT_EQ(Labels(probe)[0], "far");

    const COutline location = MakeOutline("0,0");
    TObjectQuery query;
    // Ranking the whole map would give five "far" and only five "near". Ten times "near" shows
    // that the search ended with the box that held ten.
    query.maxCount = 10;
    std::vector<std::unique_ptr<CMapObject>> found;
    FindInMapDataBases(found, {db.get()}, query, COutline(), location);
    EXPECT_EQ(Labels(found), std::vector<std::string>(10, "near"));

    // With a larger count the 2 km box is not enough and the 8 km box takes in the far ones.
    query.maxCount = 12;
    found.clear();
    FindInMapDataBases(found, {db.get()}, query, COutline(), location);
    ASSERT_EQ(found.size(), 12u);
    EXPECT_EQ(Labels(found)[0], "far");

    // A location outside the clip searches the clip alone.
    query.maxCount = -1;
    found.clear();
    // The rectangle holds x 160000 with y from 0 to 400, so the five far points fit, while the
    // location at 0,0 lies well outside it.
    FindInMapDataBases(found, {db.get()}, query, MakeOutline("150000,-10 170000,-10 170000,1000 150000,1000", true),
                       location);
    EXPECT_EQ(Labels(found), std::vector<std::string>(5, "far"));

    // A count of 0 finds nothing.
    query.maxCount = 0;
    found.clear();
    FindInMapDataBases(found, {db.get()}, query, COutline(), location);
    // The same count is tried without a location, since that search does not go through the
    // growing boxes.
    FindInMapDataBases(found, {db.get()}, query, COutline(), COutline());
    EXPECT_TRUE(found.empty());
}

TEST(FindInMapDataBases, PointInOneOfManySmallClipRings)
{
    const auto db = Format8DataBase();
    // Triangle 137 starts at x 13700, so this point is at 2,2 within it, and 2 + 2 is below 10.
    // The other point falls in the gap before 13800.
    InsertPoint(*db, "poi", 13702, 2, "inside");
    InsertPoint(*db, "poi", 13750, 50, "between");
    // 200 triangles of 10 units (600 points): far below the thinning tolerance of 30 m.
    COutline clip;
    // At 32 units a metre, 30 m are 960 units, so thinning with that tolerance could flatten a
    // 10-unit triangle completely.
    for (int i = 0; i < 200; i++)
    {
        CContour& ring = clip.AppendContour();
        for (const auto& [x, y] : {std::pair{0, 0}, {10, 0}, {0, 10}})
            ring.AppendPoint(TOutlinePoint(i * 100 + x, y));
        ring.SetClosed(true);
    }
    std::vector<std::unique_ptr<CMapObject>> found;
    FindInMapDataBases(found, {db.get()}, TObjectQuery(), clip, COutline());
    EXPECT_EQ(Labels(found), std::vector<std::string>{"inside"});
}

TEST(FindInMapDataBases, LayerListsAndConditions)
{
    CMemoryMapDataBase db;
    // Without its quotes this name would split at the space into "my" and "layer", which exist as
    // layers of their own to show up such a mistake.
    InsertPoint(db, "my layer", 1, 1, "spaced");
    InsertPoint(db, "my", 2, 2, "my");
    InsertPoint(db, "layer", 3, 3, "layer");
    InsertPoint(db, "road/minor", 4, 4, "minor");
    InsertPoint(db, "road/major", 5, 5, "major");

    std::vector<std::string> visited;
    // The visits follow the list and not the order of insertion. "road/" covers road/major a
    // second time, but a layer already visited is not visited again.
    ForEachMatchingLayer({&db}, CString("road/major, \"my layer\" road/"), [&](CMapDataBase&, const MString& layer) {
        visited.push_back(layer.ToUtf8());
        return true;
    });
    EXPECT_EQ(visited, (std::vector<std::string>{"road/major", "my layer", "road/minor"}));

    std::vector<std::string> offered;
    // Single quotes work like double ones, and the empty rectangle sets no limit on the area.
    FindInMapDataBaseList({&db}, CString("'my layer',layer"), TRect(), [&](std::unique_ptr<CMapObject> object) {
        offered.push_back(object->Label().ToUtf8());
        return true;
    });
    EXPECT_EQ(offered, (std::vector<std::string>{"spaced", "layer"}));

    // A condition that does not compile: code 10, and nothing added to the results.
    for (const char* text : {"", "minor"})
    {
        // The empty text tries the condition alone, "minor" tries it as a filter on a text search;
        // both ways have to report the error.
        SCOPED_TRACE(text);
        TObjectQuery query;
        query.text = CString(text);
        query.condition = CString("(((");
        std::vector<std::unique_ptr<CMapObject>> found;
        // An object already in the vector shows whether a failed search disturbs the results
        // gathered before it.
        found.push_back(std::make_unique<CBasicMapObject>(MakeLayerName("kept"), KMapObjectPoint, nullptr, 0, 0));
        try
        {
            FindInMapDataBases(found, {&db}, query, COutline(), COutline());
            ADD_FAILURE() << "no error";
        }
        catch (const TResult& e)
        {
            EXPECT_EQ(e.Code(), KErrorCorrupt);
        }
        EXPECT_EQ(found.size(), 1u);
    }
}

// A rectangular clip keeps exactly the objects that the general outline test keeps: points
// inside, segments crossing without a point inside, rings around the rectangle, shapes
// whose bounds only touch an edge, a ring bent round the corner, and an object of more
// contours than the short way takes.
TEST(FindInMapDataBases, RectangularClipKeepsWhatTheOutlineTestKeeps)
{
    struct TCase
    {
        const char* label;
        bool polygon;
        std::string points;
        bool meets;
    };
    std::string manyContours;
    // Seventy diagonals far from the rectangle come before the one line that crosses it, so the
    // answer hangs on the last of 71 contours.
    for (int i = 0; i < 70; i++)
        manyContours += std::to_string(500 + i) + ",500 " + std::to_string(600 + i) + ",600|";
    manyContours += "-50,50 150,50";
    // Touching an edge does not count as meeting. "across the corner" runs along x + y = 40 and
    // passes 20,20 inside; "past the corner" runs along x + y = -5 and misses, although its bounds
    // overlap the rectangle.
    const TCase cases[] = {
        {"inside", false, "10,10 20,20", true},
        {"crossing", false, "-50,50 150,50", true},
        {"below", false, "-50,-10 150,-10", false},
        {"along the lower edge", false, "-50,0 150,0", false},
        {"from the right edge outwards", false, "100,50 200,50", false},
        {"to the left edge", false, "-50,50 0,50", false},
        {"across the corner", false, "-10,50 50,-10", true},
        {"past the corner", false, "-10,5 5,-10", false},
        {"far and crossing", false, "500,500 600,600|-50,50 150,50", true},
        {"many contours", false, manyContours, true},
        {"around", true, "-50,-50 150,-50 150,150 -50,150", true},
        {"beside", true, "200,0 300,0 300,100 200,100", false},
        {"bent round the corner", true, "-50,-50 150,-50 150,-10 -10,-10 -10,150 -50,150", false},
        {"ring crossing", true, "50,-50 150,-50 150,150 50,150", true},
    };
    CMemoryMapDataBase db;
    for (const TCase& c : cases)
    {
        uint64_t id = 0;
        db.InsertObject(c.polygon ? KMapObjectPolygon : KMapObjectLine, CString("shapes"), MakeOutline(c.points, c.polygon),
                        CString(c.label), 0, id, false);
    }
    const TRect rect(0, 0, 100, 100);
    const COutline clip(rect);
    std::vector<std::unique_ptr<CMapObject>> found;
    FindInMapDataBases(found, {&db}, TObjectQuery(), clip, COutline());
    std::set<std::string> kept;
    for (const std::string& label : Labels(found))
        kept.insert(label);
    std::vector<std::unique_ptr<CMapObject>> all;
    db.FindInLayer(CString("shapes"), TRect(), all);
    // The loop below goes over the stored objects, so a case lost on insertion would otherwise go
    // unchecked.
    ASSERT_EQ(all.size(), std::size(cases));
    for (const auto& object : all)
    {
        const std::string label = object->Label().ToUtf8();
        SCOPED_TRACE(label);
        const TCase& c = *std::find_if(std::begin(cases), std::end(cases),
                                       [&](const TCase& t) { return label == t.label; });
        // The general test is held to the hand-worked answer first, then the search, so a failure
        // tells which of the two differs.
        EXPECT_EQ(clip.Intersects(*object, &rect), c.meets);
        EXPECT_EQ(kept.count(label) == 1, c.meets);
    }
}

} // namespace
} // namespace Galdrimon
