// Finding over a real map: the Monaco extract compiled by the program, searched by street
// name and near a place, checked against the ways of the extract itself.
#include "OsmAddressList.h"
#include "SkelborMonaco.h"

#include "geometry/Outline.h"
#include "mapdata/FindInMapDataBases.h"
#include "mapdata/MapObject.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace Galdrimon
{
namespace
{

// Each test gets its own opened database from SetUp. Where the map is missing, the skip in SetUp
// also keeps the test body from running, so the bodies use m_database without testing it for null.
class FindMonaco : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string map = Galdrimon::Test::CompiledMonacoMap();
        if (map.empty())
            GTEST_SKIP() << "the Monaco extract was not found or did not compile";
        // The accessor is gone when SetUp returns; the shared pointer in the fixture keeps the
        // database for the test body.
        CType1MapDataAccessor accessor;
        m_database = accessor.OpenFile(CString(map.c_str()));
    }

    // The clip outline is left empty, so only the query and the location narrow the search. Tests
    // that need a clip call FindInMapDataBases themselves.
    std::vector<std::unique_ptr<CMapObject>> Find(const TObjectQuery& query, const MPath& location)
    {
        std::vector<std::unique_ptr<CMapObject>> found;
        FindInMapDataBases(found, {m_database.get()}, query, COutline(), location);
        return found;
    }

    std::shared_ptr<CMapDataBase> m_database;
};

// Puts the vertices of one object into a set and looks up those of the other, which avoids
// comparing every vertex with every other. Coordinates must be equal to the unit: lines that cross
// between their vertices do not count as sharing one.
bool ShareAVertex(const CMapObject& a, const CMapObject& b)
{
    std::set<std::pair<int32_t, int32_t>> points;
    for (size_t c = 0; c < a.ContourCount(); c++)
        for (size_t p = 0; p < a.ContourAt(c).PointCount(); p++)
            points.emplace(a.ContourAt(c).PointAt(p).x, a.ContourAt(c).PointAt(p).y);
    for (size_t c = 0; c < b.ContourCount(); c++)
        for (size_t p = 0; p < b.ContourAt(c).PointCount(); p++)
            if (points.count({b.ContourAt(c).PointAt(p).x, b.ContourAt(c).PointAt(p).y}))
                return true;
    return false;
}

// Names are gathered from the OSM extract and from the search as sets, so a street made of several
// ways counts once on both sides. The pairwise check afterwards looks for pieces that should have
// been joined, which the sets cannot show.
TEST_F(FindMonaco, StreetsByNamePrefixOncePerStreet)
{
    std::set<std::string> expected;
    // Searching backwards from position 0 can match only at the start of the name, so this is a
    // prefix test like the KPrefix of the query.
    for (const Galdrimon::Test::TOsmFeature& way : Galdrimon::Test::ReadOsmAddressList(Galdrimon::Test::MonacoOsmFile()).namedHighways)
        if (way.Tag("name").rfind("Boulevard", 0) == 0)
            expected.insert(way.Tag("name"));
    // With no such street in the extract, two empty sets would compare equal and the test would
    // prove nothing.
    ASSERT_FALSE(expected.empty());

    TObjectQuery query;
    query.layers = CString("road/");
    query.attributes = CString("$");
    query.text = CString("Boulevard");
    query.matchMethod = TStringMatchMethod(TStringMatchMethod::KPrefix);
    query.timeLimit = 60;
    const auto found = Find(query, COutline());
    std::set<std::string> names;
    for (const auto& object : found)
        names.insert(object->Label().ToUtf8());
    EXPECT_EQ(names, expected);

    // Visits each pair once. Objects with the same label, layer and type key that touch at a
    // vertex should have come back as one. Stretches of a street that share no vertex may stay
    // apart, and streets of different names may meet at a junction.
    for (size_t i = 0; i < found.size(); i++)
        for (size_t j = i + 1; j < found.size(); j++)
        {
            const CMapObject& a = *found[i];
            const CMapObject& b = *found[j];
            if (a.Label() == b.Label() && a.Layer() == b.Layer() && MapObjectTypeKey(a) == MapObjectTypeKey(b))
            {
                EXPECT_FALSE(ShareAVertex(a, b)) << a.Label().ToUtf8() << " found unmerged";
            }
        }
}

TEST_F(FindMonaco, RoadsNearAPlaceLieInTheFirstBox)
{
    // Longitude comes first, then latitude.
    const TPoint centre = m_database->DegreesToMapPointInt(7.4275, 43.7395);
    COutline location;
    // The location is an outline of one contour with a single point.
    location.AppendContour().AppendPoint(TOutlinePoint(centre));
    TObjectQuery query;
    query.layers = CString("road/");
    query.maxCount = 10;
    query.timeLimit = 60;
    const auto found = Find(query, location);
    // The count must reach the maximum exactly: fewer objects would mean that the search ended
    // before it had its ten roads.
    ASSERT_EQ(found.size(), 10u);
    // Turns a distance of 2000 into map units, and the box reaches that far to each side of the
    // centre. With a unit size of 0.5, for example, v is 4000 and the box is 8000 units wide.
    const int32_t v = int32_t(2000 / m_database->PointUnitSize());
    const TRect box(centre.x - v, centre.y - v, centre.x + v, centre.y + v);
    for (const auto& object : found)
        EXPECT_TRUE(object->IntersectsRect(box)) << object->Label().ToUtf8();
}

// Records read again (large ones, and small ones within their own budget) are copied from
// what the database kept of their first reading:
// every object found by squares and names, searched twice, must equal the same record read
// on its own with nothing kept.
TEST_F(FindMonaco, KeptRecordsEqualFreshReadings)
{
    const std::string map = Galdrimon::Test::CompiledMonacoMap();
    CType1MapDataAccessor accessor;
    // A second database on the same file has a cache of its own, so clearing it leaves the records
    // kept by m_database alone.
    const std::shared_ptr<CMapDataBase> fresh = accessor.OpenFile(CString(map.c_str()));
    const TRect extent = m_database->Extent();
    const int32_t side = int32_t(500 / m_database->PointUnitSize());
    // The fixed seed repeats the same squares on each run with one standard library. The
    // distributions may map the numbers differently in another library, so the checks must not
    // depend on particular squares.
    std::mt19937 random(54);
    std::vector<std::pair<TObjectQuery, COutline>> queries;
    for (int i = 0; i < 30; i++)
    {
        // Taking the side off the upper bound keeps the whole square inside the extent; the extent
        // must be at least one side wide for the range to be valid.
        const int32_t x = std::uniform_int_distribution<int32_t>(extent.minX, extent.maxX - side)(random);
        const int32_t y = std::uniform_int_distribution<int32_t>(extent.minY, extent.maxY - side)(random);
        TObjectQuery query;
        // Merging would join several records into one object, which could then not be compared
        // with the single record loaded by its id.
        query.merge = false;
        query.timeLimit = 60;
        queries.emplace_back(query, COutline(TRect(x, y, x + side, y + side)));
    }
    // The prefixes overlap: whatever starts with "Monaco" also starts with "Monac", so records are
    // met again even within one pass.
    for (const char* text : {"Monac", "Monaco", "Boulevard", "Avenue", "Rue Grimaldi", "Port"})
    {
        TObjectQuery query;
        query.text = CString(text);
        query.matchMethod = TStringMatchMethod(TStringMatchMethod::KPrefix, TStringMatchMethod::KFoldCase);
        query.merge = false;
        query.timeLimit = 60;
        queries.emplace_back(query, COutline());
    }
    size_t large = 0;
    // The second pass repeats the same queries on the same database, so its records have been read
    // before.
    for (int pass = 0; pass < 2; pass++)
        for (const auto& [query, clip] : queries)
        {
            std::vector<std::unique_ptr<CMapObject>> found;
            FindInMapDataBases(found, {m_database.get()}, query, clip, COutline());
            for (const auto& object : found)
            {
                // Clearing before each load makes the comparison object come from a new reading
                // and not from what an earlier iteration left behind.
                fresh->ClearCache();
                const std::unique_ptr<CMapObject> alone = fresh->LoadObject(object->Id());
                ASSERT_TRUE(alone);
                SCOPED_TRACE(object->CompactDescription());
                EXPECT_EQ(object->Layer(), alone->Layer());
                EXPECT_EQ(object->Type(), alone->Type());
                EXPECT_EQ(object->IntegerAttribute(), alone->IntegerAttribute());
                EXPECT_TRUE(object->StringAttributes() == alone->StringAttributes());
                // The loop below indexes both objects by this count, so a difference has to end
                // the test here. The point counts are asserted for the same reason.
                ASSERT_EQ(object->ContourCount(), alone->ContourCount());
                // The size adds the length of the string attributes and the number of points: 24
                // characters and 1000 points make 1024, which just counts as large.
                size_t size = object->StringAttributes().Length();
                for (size_t c = 0; c < object->ContourCount(); c++)
                {
                    const TContour a = object->ContourAt(c);
                    const TContour b = alone->ContourAt(c);
                    ASSERT_EQ(a.PointCount(), b.PointCount());
                    EXPECT_EQ(a.IsClosed(), b.IsClosed());
                    for (size_t p = 0; p < a.PointCount(); p++)
                        ASSERT_EQ(a.XY(p), b.XY(p)) << "contour " << c << " point " << p;
                    size += a.PointCount();
                }
                // The condition adds 0 or 1. Only the second pass counts, as the first may be
                // reading the record for the first time.
                large += pass == 1 && size >= 1024;
            }
        }
    // The searches met records large enough to be kept.
    EXPECT_GT(large, 0u);
}

// An exact search tests the records against the rectangle before their text is read: it
// gives the objects of the plain search that meet the rectangle themselves, in the same
// order and with the same text, on a first reading and on a second (records kept).
TEST_F(FindMonaco, ExactSquareSearchKeepsTheObjectsMeetingTheSquare)
{
    const TRect extent = m_database->Extent();
    const int32_t side = int32_t(500 / m_database->PointUnitSize());
    std::mt19937 random(12345);
    // Counts what the exact search has to leave out. If it stayed 0, both searches would agree
    // even if the exact flag did nothing.
    size_t dropped = 0;
    for (int i = 0; i < 40; i++)
    {
        const int32_t x = std::uniform_int_distribution<int32_t>(extent.minX, extent.maxX - side)(random);
        const int32_t y = std::uniform_int_distribution<int32_t>(extent.minY, extent.maxY - side)(random);
        const TRect square(x, y, x + side, y + side);
        for (int pass = 0; pass < 2; pass++)
        {
            std::vector<std::unique_ptr<CMapObject>> plain;
            std::vector<std::unique_ptr<CMapObject>> exact;
            // The plain search may hand over objects that do not meet the square, so MeetsRect
            // sorts them out here; what remains is the expected result of the exact search.
            m_database->FindInAllLayers(square, [&](std::unique_ptr<CMapObject> object) {
                if (object->MeetsRect(square))
                    plain.push_back(std::move(object));
                else
                    dropped++;
                return true;
            });
            m_database->FindInAllLayers(
                square,
                [&](std::unique_ptr<CMapObject> object) {
                    exact.push_back(std::move(object));
                    return true;
                },
                nullptr, true);
            // Equal sizes are needed before the loop indexes both lists. Comparing ids at the same
            // index then checks the order as well as the content.
            ASSERT_EQ(exact.size(), plain.size()) << "square " << i;
            for (size_t k = 0; k < exact.size(); k++)
            {
                EXPECT_EQ(exact[k]->Id(), plain[k]->Id());
                EXPECT_TRUE(exact[k]->StringAttributes() == plain[k]->StringAttributes());
                EXPECT_EQ(exact[k]->ContourCount(), plain[k]->ContourCount());
            }
        }
    }
    // Some objects met the squares by their boxes only.
    EXPECT_GT(dropped, 0u);
}

} // namespace
} // namespace Galdrimon
