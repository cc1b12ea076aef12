// The SQLite map database: creating and opening files, the file's contents as another reader
// sees them, inserting, loading, searching and deleting objects, transactions that fail, bad
// files, and durability when the writing process is killed.
#include "ContourText.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "geometry/ClipRegion.h"
#include "geometry/Projection.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapAttributeTest.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/SqliteAccessor.h"
#include "mapdata/SqliteDataBase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace Galdrimon
{
namespace
{

using Test::MakeOutline;
using TObjects = std::vector<std::unique_ptr<CMapObject>>;

// The tests compare this text with the projection string read back and with the row in the file,
// so it has to be stored and returned character for character.
constexpr const char* KMercator = "+proj=merc +a=6378137 +b=6378137 +units=m +no_defs";

// A file name in a folder of this process, removed with the fixture.
class SqliteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process number keeps test processes that run at the same time out of each other's
        // files. Within one process the folder is removed after each test, so tests may use the
        // same file names.
        m_folder = std::filesystem::path(::testing::TempDir()) / ("sqlite_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string Path(const char* name) const { return (m_folder / name).string(); }

    TMapDataBaseParam Param(const char* name, uint32_t pointFormat = KPointFormatMapUnits) const
    {
        TMapDataBaseParam param;
        param.pointFormat = pointFormat;
        param.fileName = CString(Path(name));
        return param;
    }

    std::unique_ptr<CSqliteDataBase> Create(const char* name, uint32_t pointFormat = KPointFormatMapUnits)
    {
        const TMapDataBaseParam param = Param(name, pointFormat);
        // Passing the parameters makes the constructor create the file; given the path alone, as
        // in the tests that reopen, it opens an existing one. The difference also shows in the
        // error codes, as the test of failed inserts explains.
        return std::make_unique<CSqliteDataBase>(Path(name), &param);
    }

    std::filesystem::path m_folder;
};

// The attribute text from "label|key=value|key=value" ('|' standing for NUL).
CString Attributes(std::string text)
{
    // Replacing in place keeps the length, and the string is then converted with its length so
    // that text after a NUL survives. For example "x|k=v" becomes the label x followed by the
    // entry k=v, and a text that starts with '|' has an empty label.
    for (char& c : text)
        if (c == '|')
            c = '\0';
    return CString(text);
}

// The reverse of Attributes, so that expected values can be written as plain literals and failures
// print legibly.
std::string Readable(const MString& attributes)
{
    std::string text = attributes.ToUtf8();
    for (char& c : text)
        if (c == '\0')
            c = '|';
    return text;
}

// With the identifier 0 the database picks the next free one. The parameter is a copy that
// InsertObject overwrites, and returning it tells the caller which identifier the object really
// got. Polygons get closed contours, other types open ones.
uint64_t Insert(MWritableMapDataBase& db, const char* layer, int32_t type, const std::string& points,
                const char* attributes = "", uint64_t id = 0, uint32_t integerAttribute = 0, bool replace = false)
{
    db.InsertObject(type, CString(layer), MakeOutline(points, type == KMapObjectPolygon), Attributes(attributes),
                    integerAttribute, id, replace);
    return id;
}

// Collects what a search yields. An empty rectangle means the whole extent. When Start reports
// false the loop still asks for objects and is expected to get none, so callers that care about
// the difference pass the flag.
TObjects Search(CMapDataBase& db, const char* layer, const TRect& rect, const CMapAttributeTestList* tests = nullptr,
                bool* started = nullptr)
{
    // The query holds only a pointer to the name, so the name is a local variable that lives until
    // the context is gone.
    const CString layerName(layer);
    TLayerQuery query;
    query.layer = &layerName;
    query.clipRegion = TClipRegion(rect);
    query.tests = tests;
    std::unique_ptr<CMapDataContext> context = db.NewContext();
    const bool ok = context->Start(query);
    if (started)
        *started = ok;
    TObjects found;
    while (std::unique_ptr<CMapObject> object = context->NextObject())
        found.push_back(std::move(object));
    return found;
}

// The order is that of the search, which the tests do not rely on; where several identifiers are
// expected, the caller sorts them first.
std::vector<uint64_t> Ids(const TObjects& objects)
{
    std::vector<uint64_t> ids;
    for (const auto& object : objects)
        ids.push_back(object->Id());
    return ids;
}

// The file's contents as Python's sqlite3 module reads them (sqlite_dump.py).
std::vector<std::string> Dump(const std::string& path)
{
    // The quotes keep paths with blanks in one piece. Error output is joined to normal output, so
    // a failing script shows up as unexpected lines in the comparison instead of vanishing.
    const std::string command = "'" GALDRIMON_PYTHON "' '" GALDRIMON_SQLITE_DUMP "' '" + path + "' 2>&1";
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe))
    {
        // fgets delivers at most 4095 characters at a time, so a long CREATE text may arrive in
        // pieces. They are gathered until the newline comes, and only then does the line count as
        // complete.
        line += buffer;
        if (!line.empty() && line.back() == '\n')
        {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    ::pclose(pipe);
    return lines;
}

std::vector<std::string> Lines(const std::vector<std::string>& dump, const std::string& prefix)
{
    std::vector<std::string> selected;
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix. The prefixes passed in end with a blank, so that one word does not match a
    // longer one.
    for (const std::string& line : dump)
        if (line.rfind(prefix, 0) == 0)
            selected.push_back(line);
    return selected;
}

// Runs a statement on the file with SQLite directly.
void ExecuteOnFile(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    // ASSERT_EQ leaves only this function, and it can be used here because the function returns
    // nothing. The test that called goes on.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

// The count is read through a connection of its own, so it shows what has been committed to the
// file and not what the tested database merely holds in memory. Any failure gives -1, which cannot
// be mistaken for an empty table.
int64_t CountRows(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    int64_t count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        // The statement has to be finalised before the connection is closed, because sqlite3_close
        // refuses to close a connection that still has statements. Both calls accept a null
        // pointer, so the failure paths need no branches.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

size_t OpenDescriptorCount()
{
    // Reading the folder opens a descriptor that is counted too. It is there in each call, so only
    // differences between two counts mean anything.
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(SqliteTest, CreateAndReopen_KeepGlobals)
{
    struct TCase
    {
        uint32_t pointFormat;
        bool xAxisRight;
        bool yAxisUp;
        const char* projection;
        const char* dataSetName;
        const char* copyright;
    };
    // The quotes in the names test the way values get into SQL: a single one must not end the
    // literal, and the doubled one in the last case must come back doubled, not folded into one.
    const TCase cases[] = {
        {KPointFormatMapUnits, true, true, "", "plain", ""},
        {KPointFormat32ndMapUnits, false, true, KMercator, "O'Brien's 'map'", "(c) 'OSM' contributors"},
        {KPointFormatMapUnits, true, false, KMercator, "", "it''s"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.dataSetName);
        TMapDataBaseParam param = Param("globals.sqlite", c.pointFormat);
        param.xAxisRight = c.xAxisRight;
        param.yAxisUp = c.yAxisUp;
        param.projection = CString(c.projection);
        param.dataSetName = CString(c.dataSetName);
        param.copyright = CString(c.copyright);
        CSqliteAccessor accessor;
        // The new database is closed at once, so what follows is read from the file. All cases use
        // the same file name, so Create has to start afresh over the file of the case before.
        accessor.Create(param).reset();
        std::unique_ptr<CMapDataBase> db = accessor.OpenFile(param.fileName);
        EXPECT_EQ(db->PointFormat(), c.pointFormat);
        EXPECT_EQ(db->XAxisRight(), c.xAxisRight);
        EXPECT_EQ(db->YAxisUp(), c.yAxisUp);
        EXPECT_EQ(db->Projection() != nullptr, *c.projection != 0);
        if (db->Projection())
        {
            EXPECT_EQ(db->Projection()->ProjectionString().ToUtf8(), c.projection);
            // 32 units to the map unit are a shift by 5 bits, as 2^5 is 32; plain map units need
            // no shift.
            EXPECT_EQ(db->Projection()->UnitShift(), c.pointFormat == KPointFormat32ndMapUnits ? 5 : 0);
        }
        EXPECT_EQ(db->DataSetName().ToUtf8(), c.dataSetName);
        EXPECT_EQ(db->Copyright().ToUtf8(), c.copyright);
        EXPECT_EQ(db->Extent(), TRect());
        EXPECT_EQ(db->LayerCount(), 0u);
        EXPECT_NE(db->Writable(), nullptr);
    }
}

// What another reader finds in a created file: the five tables with their CREATE texts, the
// six globals, the layer rows, the object rows with their geometry, the bounds and the
// attribute rows.
TEST_F(SqliteTest, FileContents_AsAnotherReaderSeesThem)
{
    {
        TMapDataBaseParam param = Param("file.sqlite", KPointFormat32ndMapUnits);
        param.projection = CString(KMercator);
        param.dataSetName = CString("Ann's data");
        param.copyright = CString("'quoted'");
        std::unique_ptr<CMapDataBase> db = CSqliteAccessor().Create(param);
        // The enclosing block closes the database before the other reader opens the file.
        MWritableMapDataBase& w = *db->Writable();
        // The label goes to the attribute table under the key "$", and "empty=" gets no row
        // because its value is empty. The quotes in the layer name and the value have to survive
        // as well.
        EXPECT_EQ(Insert(w, "it's", KMapObjectPoint, "7,9", "Main St|name:de=Haupt's|empty="), 1u);
        // This object has no label and therefore no "$" row. Its integer attribute has the top bit
        // set and is stored as a signed 32-bit number, so 0xFFFFFFFE appears as -2.
        EXPECT_EQ(Insert(w, "roads", KMapObjectLine, "0,0 100,0", "|ref=A1", 0, 0xFFFFFFFE), 2u);
        // The layer exists already, so its row 0 is used again. A text without a NUL is all label,
        // whatever equals signs it holds: "a=b=c" becomes one row "$" and not a key a.
        EXPECT_EQ(Insert(w, "it's", KMapObjectPolygon, "0,0 10,0 0,10 5,5q", "a=b=c"), 3u);
        // Points and lines reach one unit past their largest coordinate, polygons do not: the
        // point 7,9 covers 7 to 8 and 9 to 10, the line covers 0 to 101 and 0 to 1, the polygon 0
        // to 10 both ways. Together they give 0,0 to 101,10.
        EXPECT_EQ(db->Extent(), TRect(0, 0, 101, 10));
    }
    const std::vector<std::string> dump = Dump(Path("file.sqlite"));
    ASSERT_FALSE(dump.empty());
    const std::vector<std::string> tables = {
        "table galdrimon_global CREATE TABLE galdrimon_global   (   global_attrib_name TEXT PRIMARY KEY NOT NULL,   "
        "global_attrib_value TEXT   )",
        "table galdrimon_layer CREATE TABLE galdrimon_layer   (   layer_id INTEGER PRIMARY KEY NOT NULL,   layer_name "
        "TEXT NOT NULL   )",
        "table galdrimon_object CREATE TABLE galdrimon_object   (   id INTEGER PRIMARY KEY NOT NULL,   layer_id INTEGER "
        "NOT NULL REFERENCES galdrimon_layer(layer_id),   object_type INTEGER NOT NULL,   int_attrib INTEGER NOT NULL,   "
        "geometry BLOB NOT NULL   )",
        "table galdrimon_bounds CREATE VIRTUAL TABLE galdrimon_bounds USING rtree_i32   (id,min_x,max_x,min_y,max_y)",
        "table galdrimon_attrib CREATE TABLE galdrimon_attrib   (   id INTEGER NOT NULL REFERENCES galdrimon_object(id),   "
        "attrib_name TEXT NOT NULL,   attrib_value TEXT NOT NULL,   PRIMARY KEY(id,attrib_name)   )"};
    EXPECT_EQ(Lines(dump, "table "), tables);
    const std::vector<std::string> globals = {
        "global point_format=8:str", "global x_axis_right=1:str", "global y_axis_up=1:str",
        std::string("global proj4_param=") + KMercator + ":str", "global data_set_name=Ann's data:str",
        "global copyright='quoted':str"};
    // The numbers and switches are stored as text like the names, which the ending "str" shows.
    EXPECT_EQ(Lines(dump, "global "), globals);
    EXPECT_EQ(Lines(dump, "layer "), (std::vector<std::string>{"layer 0 it's", "layer 1 roads"}));
    // The columns are identifier, layer, type, integer attribute, then o for open or c for closed
    // contours and the points. The ending ":1" marks the quadratic control point.
    EXPECT_EQ(Lines(dump, "object "),
              (std::vector<std::string>{"object 1 0 0 0 o 7,9", "object 2 1 1 -2 o 0,0 100,0",
                                        "object 3 0 2 0 c 0,0 10,0 0,10 5,5:1"}));
    EXPECT_EQ(Lines(dump, "bounds "),
              (std::vector<std::string>{"bounds 1 7 8 9 10", "bounds 2 0 101 0 1", "bounds 3 0 10 0 10"}));
    EXPECT_EQ(Lines(dump, "attrib "), (std::vector<std::string>{"attrib 1 $=Main St", "attrib 1 name:de=Haupt's",
                                                                "attrib 2 ref=A1", "attrib 3 $=a=b=c"}));
    EXPECT_EQ(Lines(dump, "integrity "), std::vector<std::string>{"integrity ok"});
}

TEST_F(SqliteTest, InsertAndLoad_GiveObjectsBackUnchanged)
{
    std::unique_ptr<CSqliteDataBase> db = Create("load.sqlite");
    // The identifier needs more than 32 bits; cut to 32 it would become 5. The two inserts after
    // it ask for no identifier and get the next ones above it.
    const uint64_t big = (uint64_t(1) << 32) + 5;
    // The label holds an equals sign and must still not be split. The key "!first" sorts before
    // "$", the key of the label's row, and comes last here, so rows read back in the order of
    // their names would put the text together wrongly.
    EXPECT_EQ(Insert(*db, "a", KMapObjectLine, "1,2 3,4 5,6q 7,8", "Label=x|zz=1|$$=2|!first=O'Neil", big, 0x80000001),
              big);
    EXPECT_EQ(Insert(*db, "b", KMapObjectPolygon, "0,0 4,0 4,4|1,1 2,1 2,2", ""), big + 1);
    // A key met again, or named like the label's row, cannot have a row of its own: the
    // first entry of a key is kept, as lookups find it.
    EXPECT_EQ(Insert(*db, "b", KMapObjectPoint, "1,1", "L|k=1|$=x|k=2|j=3"), big + 2);
    EXPECT_EQ(Readable(db->LoadObject(big + 2)->StringAttributes()), "L|k=1|j=3");

    // The same checks run on the database that wrote and on a clone of it. The clone is released
    // from its pointer, so the loop owns it and deletes it at the end of its round.
    for (CMapDataBase* reader : {static_cast<CMapDataBase*>(db.get()), db->Clone().release()})
    {
        std::unique_ptr<CMapObject> line = reader->LoadObject(big);
        EXPECT_EQ(line->Id(), big);
        EXPECT_EQ(line->Type(), KMapObjectLine);
        EXPECT_EQ(line->Layer().ToUtf8(), "a");
        EXPECT_EQ(line->IntegerAttribute(), 0x80000001u);
        // An object loaded by its identifier has passed no attribute test, and this value stands
        // for none. The search test shows the other case, where the matching test supplies the
        // value.
        EXPECT_EQ(line->ExtraValue(), UINT64_MAX);
        EXPECT_EQ(Readable(line->StringAttributes()), "Label=x|zz=1|$$=2|!first=O'Neil");
        ASSERT_EQ(line->ContourCount(), 1u);
        EXPECT_EQ(line->ContourAt(0).PointAt(2), TOutlinePoint(5, 6, KQuadraticControlPoint));
        std::unique_ptr<CMapObject> polygon = reader->LoadObject(big + 1);
        EXPECT_EQ(polygon->ContourCount(), 2u);
        EXPECT_TRUE(polygon->ContourAt(1).IsClosed());
        EXPECT_EQ(Readable(polygon->StringAttributes()), "");
        if (reader != db.get())
            delete reader;
    }
}

TEST_F(SqliteTest, Search_ByLayerRectangleAndTests)
{
    std::unique_ptr<CSqliteDataBase> db = Create("search.sqlite");
    Insert(*db, "a", KMapObjectPoint, "10,10", "", 1);
    Insert(*db, "a", KMapObjectPoint, "50,50", "", 2, 0x12260000);
    Insert(*db, "a", KMapObjectLine, "0,100 100,100", "", 3);
    Insert(*db, "b", KMapObjectPoint, "10,10", "", 4);

    struct TCase
    {
        const char* name;
        const char* layer;
        TRect rect;
        std::vector<uint64_t> ids;
        bool started;
    };
    // Touching counts as a hit on both sides: the point 10,10 is found by a rectangle that ends at
    // 10, and the line at y 100, whose bounds end at 101, by one that begins there. A rectangle
    // inside the extent starts and finds nothing, while one outside it, or an unknown layer, does
    // not even start.
    const TCase cases[] = {
        {"whole extent", "a", TRect(), {1, 2, 3}, true},
        {"corner of a point", "a", TRect(0, 0, 10, 10), {1}, true},
        {"line touched at its edge", "a", TRect(40, 101, 60, 120), {3}, true},
        {"nothing inside", "a", TRect(20, 20, 30, 30), {}, true},
        {"outside the extent", "a", TRect(500, 500, 600, 600), {}, false},
        {"unknown layer", "c", TRect(), {}, false},
        {"other layer", "b", TRect(), {4}, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool started = false;
        TObjects found = Search(*db, c.layer, c.rect, nullptr, &started);
        std::vector<uint64_t> ids = Ids(found);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(started, c.started);
    }

    CMapAttributeTest test;
    test.SetCondition(CString("OsmType='cit'"));
    test.SetUserValue(42);
    const CMapAttributeTestList tests(test);
    // Only object 2 has an integer attribute that meets the condition. It carries the test's user
    // value as its extra value, which tells a caller with several tests which one matched.
    TObjects found = Search(*db, "a", TRect(), &tests);
    ASSERT_EQ(Ids(found), std::vector<uint64_t>{2});
    EXPECT_EQ(found[0]->ExtraValue(), 42u);
}

TEST_F(SqliteTest, DeleteRange_RemovesObjectsWithTheirRows)
{
    std::unique_ptr<CSqliteDataBase> db = Create("delete.sqlite");
    for (uint64_t id : {5, 6, 9, 12})
        Insert(*db, "a", KMapObjectPoint, std::to_string(id * 10) + ",0", "x|k=v", id);
    const TRect extent = db->Extent();
    // The odd starting value shows that the count is written, and the second call shows that it is
    // set to 0 instead of keeping the earlier 3.
    uint64_t deleted = 99;
    db->DeleteObjectRange(5, 9, deleted);
    EXPECT_EQ(deleted, 3u);
    db->DeleteObjectRange(20, 30, deleted);
    EXPECT_EQ(deleted, 0u);
    // Deleting does not shrink the extent, although only the object at x 120 is left. The extent
    // may therefore be larger than the objects need.
    EXPECT_EQ(db->Extent(), extent);
    EXPECT_EQ(Ids(Search(*db, "a", TRect())), std::vector<uint64_t>{12});
    // The remaining object has two attribute rows, its label and k, and one bounds row. More rows
    // would mean that a deleted object left some behind.
    EXPECT_EQ(CountRows(Path("delete.sqlite"), "SELECT count(*) FROM galdrimon_attrib"), 2);
    EXPECT_EQ(CountRows(Path("delete.sqlite"), "SELECT count(*) FROM galdrimon_bounds"), 1);
    EXPECT_EQ(CatchResult([&] { db->LoadObject(6); }), KErrorNotFound);
}

// Identifiers from 2^63 on are row ids below 0; the unsigned ranges that reach them, up to
// the whole range that deleting every object asks for, still find them.
TEST_F(SqliteTest, DeleteRange_ReachesIdentifiersBeyondTheSignedRange)
{
    constexpr uint64_t KHalf = uint64_t(1) << 63;
    // The values lie on both sides of the change of sign: 2^63 - 1 is the largest positive row id,
    // 2^63 becomes the smallest negative one, and UINT64_MAX becomes -1.
    const std::vector<uint64_t> all = {5, KHalf - 1, KHalf, KHalf + 7, UINT64_MAX};
    struct TCase
    {
        uint64_t first;
        uint64_t last;
        std::vector<uint64_t> left;
    };
    // The second case crosses the change of sign. Read as signed numbers it would run from the
    // largest to the smallest value and match nothing, yet it must delete two objects and leave
    // three. The last range is reversed and must delete none.
    const TCase cases[] = {
        {0, UINT64_MAX, {}},
        {KHalf - 1, KHalf, {5, KHalf + 7, UINT64_MAX}},
        {KHalf, UINT64_MAX, {5, KHalf - 1}},
        {KHalf + 1, UINT64_MAX - 1, {5, KHalf - 1, KHalf, UINT64_MAX}},
        {6, 4, all},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        // Each case needs all five objects, so the file of the case before is removed first.
        std::filesystem::remove(Path("wide.sqlite"));
        std::unique_ptr<CSqliteDataBase> db = Create("wide.sqlite");
        for (uint64_t id : all)
            EXPECT_EQ(Insert(*db, "a", KMapObjectPoint, "1,1", "x|k=v", id), id);
        uint64_t deleted = 0;
        db->DeleteObjectRange(c.first, c.last, deleted);
        EXPECT_EQ(deleted, all.size() - c.left.size());
        std::vector<uint64_t> ids = Ids(Search(*db, "a", TRect()));
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.left);
        // Two attribute rows an object: its label and k.
        EXPECT_EQ(CountRows(Path("wide.sqlite"), "SELECT count(*) FROM galdrimon_attrib"), 2 * int(c.left.size()));
        EXPECT_EQ(CountRows(Path("wide.sqlite"), "SELECT count(*) FROM galdrimon_bounds"), int(c.left.size()));
    }
}

TEST_F(SqliteTest, Replace_RewritesTheWholeObject)
{
    std::unique_ptr<CSqliteDataBase> db = Create("replace.sqlite");
    Insert(*db, "a", KMapObjectPoint, "1,1", "old|k=1|gone=yes", 42);
    // The replacement changes the type, place, label, number and entries, so anything kept from
    // the old object can be recognised.
    Insert(*db, "a", KMapObjectLine, "5,5 9,9", "new|k=2", 42, 7, true);
    std::unique_ptr<CMapObject> object = db->LoadObject(42);
    EXPECT_EQ(object->Type(), KMapObjectLine);
    EXPECT_EQ(object->IntegerAttribute(), 7u);
    EXPECT_EQ(Readable(object->StringAttributes()), "new|k=2");
    // The old object had three rows: label, k and gone. Exactly two may remain, so the rows are
    // deleted and not just overwritten key by key.
    EXPECT_EQ(CountRows(Path("replace.sqlite"), "SELECT count(*) FROM galdrimon_attrib"), 2);
    // The old place must find nothing and the new one must find the object, which shows that the
    // bounds row moved along with the geometry.
    EXPECT_EQ(Ids(Search(*db, "a", TRect(0, 0, 2, 2))), std::vector<uint64_t>{});
    EXPECT_EQ(Ids(Search(*db, "a", TRect(6, 6, 7, 7))), std::vector<uint64_t>{42});
}

// A failed insert leaves nothing behind: no rows of the object, the identifier, the layer
// table and the extent as they were; the database goes on working.
TEST_F(SqliteTest, FailedInserts_RollBackWhole)
{
    std::unique_ptr<CSqliteDataBase> db = Create("fail.sqlite");
    Insert(*db, "a", KMapObjectPoint, "1,1", "first|k=v", 42);
    const TRect extent = db->Extent();

    uint64_t id = 42;
    const uint32_t duplicate = CatchResult([&] {
        // The layer is new and the point lies far outside the extent, so a layer entry or an
        // enlarged extent that outlived the failure would show in the checks below.
        db->InsertObject(KMapObjectPoint, CString("new layer"), MakeOutline("500,500"), Attributes("second|k=w"), 0, id,
                         false);
    });
    EXPECT_EQ(duplicate, KErrorSqliteBase + SQLITE_CONSTRAINT_PRIMARYKEY);
    EXPECT_EQ(id, 42u);
    EXPECT_EQ(db->LayerCount(), 1u);
    EXPECT_EQ(db->Extent(), extent);
    EXPECT_EQ(Readable(db->LoadObject(42)->StringAttributes()), "first|k=v");

    id = 0;
    EXPECT_EQ(CatchResult([&] {
                  db->InsertObject(KMapObjectLine, CString("new layer"), COutline(), CString("x"), 0, id, false);
              }),
              KErrorGeneral);
    // An outline without contours is refused, and the identifier is still 0: a failed insert hands
    // out no number.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(CatchResult([&] { Insert(*db, "a", KMapObjectArray, "0,0 1,0 1,1", "", 0); }), KErrorUnimplemented);

    // The list is written whole or not at all; an array object ends it with 7.
    TObjects list;
    // The first object is valid and comes before the one that fails, so its rows may already be
    // written when the error occurs. They have to go when the whole list is rolled back, which the
    // counts below check.
    list.push_back(std::make_unique<CBasicMapObject>(TPoint(3, 3), MakeLayerName("listed"), nullptr, 0, 0));
    list.push_back(NewBasicArrayMapObject(MakeLayerName("listed"), nullptr));
    EXPECT_EQ(CatchResult([&] { db->InsertObjects(list, false); }), KErrorUnimplemented);
    list.pop_back();
    // A line without contours takes the place of the array object and fails with a different code,
    // so the rollback is tested for two kinds of failure.
    list.push_back(NewBasicMapObject(MakeLayerName("listed"), KMapObjectLine, nullptr));
    EXPECT_EQ(CatchResult([&] { db->InsertObjects(list, false); }), KErrorGeneral);
    EXPECT_EQ(db->LayerCount(), 1u);
    // Only the first object may be in the file: one object row, its label and k as two attribute
    // rows, one bounds row and one layer row.
    EXPECT_EQ(CountRows(Path("fail.sqlite"), "SELECT count(*) FROM galdrimon_object"), 1);
    EXPECT_EQ(CountRows(Path("fail.sqlite"), "SELECT count(*) FROM galdrimon_attrib"), 2);
    EXPECT_EQ(CountRows(Path("fail.sqlite"), "SELECT count(*) FROM galdrimon_bounds"), 1);
    EXPECT_EQ(CountRows(Path("fail.sqlite"), "SELECT count(*) FROM galdrimon_layer"), 1);

    uint64_t deleted = 0;
    const CString condition("OsmType='cit'");
    // Deleting by condition is not offered by this database. It answers with an error instead of
    // ignoring the condition and deleting the whole range.
    EXPECT_EQ(CatchResult([&] { db->DeleteObjectRange(0, 100, deleted, &condition); }), KErrorUnimplemented);

    // The layer that failed is written properly by the next insert into it.
    EXPECT_EQ(Insert(*db, "new layer", KMapObjectPoint, "500,500", "third"), 43u);
    db.reset();
    // The file is opened again because a layer known only in memory would look right in the old
    // database; a new one has to read it from the table.
    CSqliteDataBase reopened(Path("fail.sqlite"));
    ASSERT_EQ(reopened.LayerCount(), 2u);
    EXPECT_EQ(Ids(Search(reopened, "new layer", TRect())), std::vector<uint64_t>{43});

    // Databases opened (not created) report SQLite's primary codes.
    id = 42;
    EXPECT_EQ(CatchResult([&] {
                  reopened.InsertObject(KMapObjectPoint, CString("a"), MakeOutline("2,2"), CString(), 0, id, false);
              }),
              KErrorSqliteBase + SQLITE_CONSTRAINT);
}

TEST_F(SqliteTest, BadFiles_GiveTheirCodes)
{
    const std::string fifteen = Path("fifteen");
    // The text is one byte short of the 16 bytes that begin an SQLite file, as the closing NUL is
    // missing. The stream is a temporary, so the file is closed at the end of the statement.
    std::ofstream(fifteen) << "SQLite format 3";
    const std::string text = Path("text");
    std::ofstream(text) << "This is a plain text file and no database at all.\n";
    const std::string empty = Path("empty");
    std::ofstream(empty).flush();
    const std::string noAxis = Path("noaxis.sqlite");
    Create("noaxis.sqlite").reset();
    // The file remains a sound SQLite database; only one global that opening requires is gone,
    // hence the code for corrupt contents and not the one for an unknown format.
    ExecuteOnFile(noAxis, "DELETE FROM galdrimon_global WHERE global_attrib_name = 'y_axis_up'");

    struct TCase
    {
        const char* name;
        std::string path;
        uint32_t code;
    };
    const TCase cases[] = {
        {"15 bytes", fifteen, KErrorUnknownDataFormat}, {"text", text, KErrorUnknownDataFormat},
        {"empty", empty, KErrorEndOfData},               {"missing", Path("missing"), KErrorNotFound},
        {"no y_axis_up", noAxis, KErrorCorrupt},
    };
    CSqliteAccessor accessor;
    // Counted after the files and the accessor exist, so that only descriptors left open by a
    // failed OpenFile can change the number.
    const size_t descriptors = OpenDescriptorCount();
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CatchResult([&] { accessor.OpenFile(CString(c.path)); }), c.code);
        // Whatever was opened on the way is closed again.
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
    EXPECT_EQ(CatchResult([&] { accessor.Create(Param("format3", 3)); }), KErrorUnimplemented);
    // SQLite reads its files itself, never through a stream.
    CFileInputStream stream(noAxis, 65536, 32);
    EXPECT_EQ(CatchResult([&] { accessor.Open(stream); }), KErrorUnimplemented);
}

TEST_F(SqliteTest, SqliteUse_CountsAccessorsAndDatabases)
{
    // Taken as the starting point because other users of SQLite in this process may already be
    // counted; the checks below look only at the change.
    const int32_t before = TSqliteUse::Count();
    std::unique_ptr<CMapDataBase> db;
    {
        CSqliteAccessor first;
        CSqliteAccessor second;
        EXPECT_EQ(TSqliteUse::Count(), before + 2);
        db = first.Create(Param("use.sqlite"));
    }
    // The database outlives its accessors and keeps SQLite initialised.
    EXPECT_EQ(TSqliteUse::Count(), before + 1);
    EXPECT_EQ(Insert(*db->Writable(), "a", KMapObjectPoint, "1,1"), 1u);
    db.reset();
    EXPECT_EQ(TSqliteUse::Count(), before);
}

TEST_F(SqliteTest, MemoryDataBaseSave_WritesSqlite)
{
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString(KMercator);
    CMemoryMapDataBase memory(param);
    uint64_t id = 0;
    memory.InsertObject(KMapObjectPoint, CString("poi"), MakeOutline("10,20"), Attributes("Cafe|amenity=cafe"), 5, id,
                        false);
    // Set back to 0 so that the line gets an identifier of its own and does not ask for that of
    // the point.
    id = 0;
    memory.InsertObject(KMapObjectLine, CString("road"), MakeOutline("0,0 30,40"), Attributes("High St"), 6, id, false);
    memory.Save(CString(Path("saved.sqlite")), KMapDataSqlite);

    CSqliteDataBase db(Path("saved.sqlite"));
    // The point format and the projection have to be taken over with the objects, since the stored
    // coordinates mean nothing without them.
    EXPECT_EQ(db.PointFormat(), KPointFormat32ndMapUnits);
    ASSERT_TRUE(db.Projection());
    TObjects poi = Search(db, "poi", TRect());
    ASSERT_EQ(poi.size(), 1u);
    EXPECT_EQ(Readable(poi[0]->StringAttributes()), "Cafe|amenity=cafe");
    EXPECT_EQ(poi[0]->IntegerAttribute(), 5u);
    EXPECT_EQ(Search(db, "road", TRect()).size(), 1u);
}

// A process writing one object per transaction is killed in the middle of its work: every
// object whose insert had returned is in the file, whole, and the file is sound.
TEST_F(SqliteTest, KilledWriter_LosesNoCommittedObject)
{
    const std::string path = Path("killed.sqlite");
    // The file is created and closed before the fork, because an SQLite connection must not be
    // carried into a child process. Parent and child each open their own.
    Create("killed.sqlite").reset();
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(pipeEnds[0]);
        // The child must never return into the test framework, which would then run in two
        // processes. Errors are swallowed here, and _exit ends the child without running the
        // parent's cleanup; the parent notices such an end by the missing signal.
        try
        {
            CSqliteDataBase db(path);
            for (int i = 0;; ++i)
            {
                uint64_t id = 0;
                // The lengths are given because the pieces begin with a NUL, at which a plain
                // literal would end.
                const std::string attributes = "object " + std::to_string(i) + std::string("\0k=", 3) +
                                               std::to_string(i) + std::string("\0j=", 3) + std::to_string(i * 2);
                db.InsertObject(KMapObjectLine, CString("layer" + std::to_string(i % 3)),
                                MakeOutline(std::to_string(i) + ",0 " + std::to_string(i) + ",100"),
                                CString(attributes), uint32_t(i), id, false);
                // The identifier is reported only after InsertObject has returned, so each number
                // in the pipe stands for a finished transaction. Writes this small reach a pipe in
                // one piece, so the kill cannot leave half a number.
                const uint64_t written = id;
                if (::write(pipeEnds[1], &written, sizeof written) != sizeof written)
                    break;
            }
        }
        catch (...)
        {
        }
        ::_exit(1);
    }
    ::close(pipeEnds[1]);
    std::vector<uint64_t> reported;
    uint64_t id = 0;
    // Waiting for 300 reports makes sure that the kill falls into steady work. The parent has
    // closed its own writing end, so the loop also ends, with end of file, if the child stops
    // early.
    while (reported.size() < 300 && ::read(pipeEnds[0], &id, sizeof id) == sizeof id)
        reported.push_back(id);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Identifiers written to the pipe before the kill count too.
    while (::read(pipeEnds[0], &id, sizeof id) == sizeof id)
        reported.push_back(id);
    ::close(pipeEnds[0]);
    // The child has to have died from the signal; an ordinary exit would mean that it had failed
    // before the kill.
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(reported.size(), 300u);

    // This first use after the kill also has to deal with a transaction that was cut off, which
    // SQLite undoes when it finds the leftover journal.
    CSqliteDataBase db(path);
    for (uint64_t written : reported)
    {
        SCOPED_TRACE(written);
        // The file started empty, so the object numbered i has the identifier i + 1, and
        // everything expected of it can be worked out from the reported number.
        const int i = int(written) - 1;
        std::unique_ptr<CMapObject> object = db.LoadObject(written);
        EXPECT_EQ(object->Layer().ToUtf8(), "layer" + std::to_string(i % 3));
        EXPECT_EQ(object->IntegerAttribute(), uint32_t(i));
        EXPECT_EQ(Readable(object->StringAttributes()),
                  "object " + std::to_string(i) + "|k=" + std::to_string(i) + "|j=" + std::to_string(i * 2));
        // The search goes through the bounds table, which LoadObject alone would not test. The
        // rectangle also touches the lines at i - 1 and i + 1, but those are in the other two
        // layers; the nearest in the same layer are three units away, so exactly one object is
        // found.
        EXPECT_EQ(Ids(Search(db, ("layer" + std::to_string(i % 3)).c_str(), TRect(i, 50, i + 1, 51))).size(), 1u);
    }
    const std::vector<std::string> dump = Dump(path);
    EXPECT_EQ(Lines(dump, "integrity "), std::vector<std::string>{"integrity ok"});
}

} // namespace
} // namespace Galdrimon
