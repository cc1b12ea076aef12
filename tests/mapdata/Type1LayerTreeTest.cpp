#include "mapdata/Type1MapDataBase.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/ClipRegion.h"
#include "geometry/Projection.h"
#include "geometry/ProjectionSection.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/Type1MapFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Galdrimon;

namespace
{

// Big-endian bytes of a small compiled map, put together by hand.
struct TBytes
{
    std::vector<uint8_t> b;
    TBytes& U8(uint32_t v)
    {
        b.push_back(uint8_t(v));
        return *this;
    }
    TBytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    TBytes& U32(uint32_t v) { return U16(v >> 16).U16(v); }
    TBytes& Str(const std::string& s)
    {
        U8(uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    TBytes& Add(const TBytes& other)
    {
        b.insert(b.end(), other.b.begin(), other.b.end());
        return *this;
    }
    uint32_t Size() const { return uint32_t(b.size()); }
    void Set32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    }
};

// A point record at (x, y).
TBytes Point(int32_t x, int32_t y)
{
    return TBytes().U32(13).U8(KRecordTypePoint).U32(uint32_t(x)).U32(uint32_t(y));
}

// A leaf node holding one point.
TBytes Leaf(int32_t x, int32_t y)
{
    return TBytes().U16(0).U32(1).Add(Point(x, y));
}

// A version 7.1 file with 4-byte positions, extent (0, 0, 1000, 1000), and the sections
// given (type and content), in that order after section 0.
std::vector<uint8_t> MapFile(const std::vector<std::pair<int, TBytes>>& sections)
{
    TBytes global;
    global.U8(KMapStringEncodingUtf8).Str("T").Str("").U16(708).U16(0);
    global.U32(0).U32(0).U32(1000).U32(1000).U32(0).U8(2).U8(0).U8(1).U8(1);
    global.U32(0).U32(0).U32(0).U32(0);
    std::vector<std::pair<int, TBytes>> all = {{KSectionGlobalInfo, global}};
    all.insert(all.end(), sections.begin(), sections.end());
    TBytes file;
    file.U8('Q').U8('V').U8('f').U8('1').U16(7).U16(1).U8(4).U32(0).U16(uint32_t(all.size()));
    uint32_t position = file.Size() + 6 * uint32_t(all.size());
    for (const auto& [type, content] : all)
    {
        file.U16(uint32_t(type)).U32(position);
        position += content.Size();
    }
    for (const auto& section : all)
        file.Add(section.second);
    return file.b;
}

// Section 1 with one layer per tree, each tree's node positions relative to the section.
// The trees are placed in order after the directory; tree i starts at treeStart[i].
TBytes LayerSection(const std::vector<std::pair<std::string, TBytes>>& layers,
                    std::vector<uint32_t>* treeStart = nullptr)
{
    TBytes section;
    section.U16(uint32_t(layers.size()));
    uint32_t position = 2;
    for (const auto& layer : layers)
        position += 1 + uint32_t(layer.first.size()) + 4 + 1;
    for (const auto& [name, tree] : layers)
    {
        section.Str(name).U32(position).U8(0);
        if (treeStart)
            treeStart->push_back(position);
        position += tree.Size();
    }
    for (const auto& layer : layers)
        section.Add(layer.second);
    return section;
}

struct TOpened
{
    explicit TOpened(std::vector<uint8_t> file) : bytes(std::move(file)), stream(bytes.data(), int64_t(bytes.size()))
    {
        database = std::make_unique<CType1MapDataBase>(stream, 6);
    }
    // The points of a whole-layer search.
    std::vector<TPoint> Search(const char* name, int32_t resolution = 0, bool anyResolution = true,
                               int64_t nodesFrom = 0, int64_t nodesEnd = INT64_MAX)
    {
        const CString layer(name);
        TLayerQuery query;
        query.layer = &layer;
        query.clipRegion = TClipRegion(TRect());
        query.resolution = resolution;
        query.lowResolution = anyResolution;
        query.nodesFrom = nodesFrom;
        query.nodesEnd = nodesEnd;
        std::unique_ptr<CMapDataContext> context = database->NewContext();
        std::vector<TPoint> found;
        if (context->Start(query))
            while (std::unique_ptr<CMapObject> object = context->NextObject())
                found.push_back(TPoint(object->ContourAt(0).PointAt(0)));
        return found;
    }
    std::vector<uint8_t> bytes;
    TMemoryInputStream stream;
    std::unique_ptr<CType1MapDataBase> database;
};

} // namespace

// A search reads a layer's tree only within its size: a child that points into the next
// layer's tree is corrupt data, not a way to hand out that layer's objects.
TEST(Type1LayerTree, Search_StaysWithinTheTree)
{
    struct TCase
    {
        const char* name;
        bool childInNextTree;
        uint32_t code;
    };
    const TCase cases[] = {{"own child", false, 0}, {"child in the next tree", true, KErrorCorrupt}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Root of "a": split at y 500, the lower child a leaf right after the root.
        TBytes a;
        a.U16(1).U32(500).U32(0).U32(1000).U32(0).U32(0);
        const size_t childField = 6;
        const uint32_t childOffset = a.Size();
        a.Add(Leaf(10, 10));
        std::vector<uint32_t> starts;
        LayerSection({{"a", a}, {"b", Leaf(20, 20)}}, &starts);
        a.Set32(childField, c.childInNextTree ? starts[1] : starts[0] + childOffset);
        TOpened map(MapFile({{KSectionLayers, LayerSection({{"a", a}, {"b", Leaf(20, 20)}})}}));
        std::vector<TPoint> found;
        EXPECT_EQ(CatchResult([&] { found = map.Search("a"); }), c.code);
        if (c.code == 0)
        {
            EXPECT_EQ(found, std::vector<TPoint>{TPoint(10, 10)});
        }
    }
}

// Searches of ranges of a tree's node positions that follow each other hand out, together,
// the objects of one search of the whole layer in the same order, each object once: the road
// graph reads a large layer in such pieces side by side.
TEST(Type1LayerTree, NodeRanges_FollowingEachOther_GiveTheWholeLayerInOrder)
{
    // A root split at y 500 holding two points, its lower child three, its upper child two.
    const uint32_t rootSize = 2 + 4 * 4 + 4 + 2 * 13;
    TBytes lower = TBytes().U16(0).U32(3).Add(Point(10, 10)).Add(Point(20, 20)).Add(Point(30, 30));
    TBytes upper = TBytes().U16(0).U32(2).Add(Point(40, 600)).Add(Point(50, 700));
    std::vector<uint32_t> starts;
    const auto tree = [&](uint32_t start) {
        return TBytes()
            .U16(1)
            .U32(500)
            .U32(start + rootSize)
            .U32(1000)
            .U32(start + rootSize + lower.Size())
            .U32(2)
            .Add(Point(100, 800))
            .Add(Point(900, 900))
            .Add(lower)
            .Add(upper);
    };
    LayerSection({{"a", tree(0)}}, &starts);
    const uint32_t root = starts[0];
    TOpened map(MapFile({{KSectionLayers, LayerSection({{"a", tree(root)}})}}));
    const std::vector<TPoint> whole = map.Search("a");
    ASSERT_EQ(whole.size(), 7u);
    EXPECT_EQ(whole.front(), TPoint(100, 800));
    EXPECT_EQ(whole.back(), TPoint(50, 700));

    const int64_t lowerAt = root + rootSize;
    const int64_t upperAt = lowerAt + lower.Size();
    struct TCase
    {
        const char* name;
        std::vector<int64_t> bounds;
        std::vector<size_t> counts;
    };
    const TCase cases[] = {
        {"whole", {}, {7}},
        {"at the lower child", {lowerAt}, {2, 5}},
        {"at both children", {lowerAt, upperAt}, {2, 3, 2}},
        {"within the root's records", {root + 1}, {2, 5}},
        {"within each node", {root + 1, lowerAt + 1, upperAt + 1}, {2, 3, 2, 0}},
        {"before the tree and past it", {root - 1, upperAt + 100}, {0, 7, 0}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<TPoint> joined;
        std::vector<size_t> counts;
        for (size_t i = 0; i <= c.bounds.size(); i++)
        {
            const int64_t from = i == 0 ? 0 : c.bounds[i - 1];
            const int64_t end = i == c.bounds.size() ? INT64_MAX : c.bounds[i];
            const std::vector<TPoint> piece = map.Search("a", 0, true, from, end);
            counts.push_back(piece.size());
            joined.insert(joined.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(joined, whole);
    }
}

namespace
{

// A contraction-hierarchy table of version 2 whose tree, a leaf with one point, follows
// the profile; next is the next table's distance from this one (0: none).
TBytes RouteTable(const std::string& profile, int32_t x, uint32_t next, uint32_t version = 2)
{
    TBytes table;
    table.U32(0).U32(0).U8(version).Str(profile);
    const uint32_t tree = table.Size();
    table.Add(Leaf(x, 0)).U32(next);
    table.Set32(0, table.Size());
    table.Set32(4, tree);
    return table;
}

} // namespace

// Route tables add their layers after those of section 1, "_route" for the first table and
// "_route1" ... for the next, each searched through its own tree, and keep their profiles.
TEST(Type1LayerTree, RouteTables_LayersAndProfiles)
{
    const TBytes layers = LayerSection({{"a", Leaf(10, 10)}});
    TBytes chained = RouteTable("<car/>", 100, 0);
    const uint32_t firstLength = chained.Size();
    chained.b.resize(chained.b.size() - 4);
    chained.U32(firstLength).Add(RouteTable("<walk/>", 200, 0));
    TOpened map(MapFile({{KSectionLayers, layers}, {KSectionRouteContractionHierarchy, chained}}));
    CType1MapDataBase& db = *map.database;
    ASSERT_EQ(db.LayerCount(), 3u);
    EXPECT_EQ(db.LayerName(1)->ToUtf8(), "_route");
    EXPECT_EQ(db.LayerName(2)->ToUtf8(), "_route1");
    EXPECT_EQ(db.Structure().routeProfileXml, (std::vector<std::string>{"<car/>", "<walk/>"}));
    // The texts are offered as stored, for routing to parse.
    EXPECT_EQ(static_cast<const CMapDataBase&>(db).StoredRouteProfileTexts(), db.Structure().routeProfileXml);
    EXPECT_EQ(map.Search("_route"), std::vector<TPoint>{TPoint(100, 0)});
    EXPECT_EQ(map.Search("_route1"), std::vector<TPoint>{TPoint(200, 0)});
    EXPECT_EQ(map.Search("a"), std::vector<TPoint>{TPoint(10, 10)});

    // Tables of a version this reader does not know, chains that point back, and turn-expanded
    // sections it cannot read.
    TBytes backwards = RouteTable("<car/>", 100, 4);
    TBytes unknownTech;
    unknownTech.U8(4).U32(0);
    TBytes compactWithout;
    compactWithout.U32(7).U32(0).U32(12);
    TBytes compact;
    compact.U32(8).U32(0).U32(12).Add(Leaf(300, 0));
    struct TCase
    {
        const char* name;
        int type;
        TBytes section;
        uint32_t code;
        std::vector<std::string> routeLayers;
    };
    const TCase cases[] = {
        {"version 4", KSectionRouteContractionHierarchy, RouteTable("<car/>", 100, 0, 4), KErrorUnknownDataFormat, {}},
        {"next table inside this one", KSectionRouteContractionHierarchy, backwards, KErrorCorrupt, {}},
        {"turn-expanded version 4", KSectionRouteTurnExpandedContractionHierarchy, unknownTech, 0, {}},
        {"compact without layer", KSectionRouteTurnExpandedCompact, compactWithout, 0, {}},
        {"compact", KSectionRouteTurnExpandedCompact, compact, 0, {"_route"}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TOpened> opened;
        const std::vector<uint8_t> file = MapFile({{KSectionLayers, layers}, {c.type, c.section}});
        EXPECT_EQ(CatchResult([&] { opened = std::make_unique<TOpened>(file); }), c.code);
        if (!opened)
            continue;
        std::vector<std::string> names;
        for (size_t i = 1; i < opened->database->LayerCount(); i++)
            names.push_back(opened->database->LayerName(i)->ToUtf8());
        EXPECT_EQ(names, c.routeLayers);
        if (!names.empty())
        {
            EXPECT_EQ(opened->Search("_route"), std::vector<TPoint>{TPoint(300, 0)});
        }
    }
}

// Section 6 for one layer of lines with trees at 64, 128 (unless left out) and 256 metres,
// each a leaf holding one point at (resolution, 0).
TBytes LowResolutionSection(bool tree128)
{
    TBytes low;
    low.U32(0).U32(KLayerHasLines).U8(3);
    const int32_t resolutions[] = {64, 128, 256};
    const uint32_t first = low.Size() + 3 * 12;
    uint32_t position = first;
    for (const int32_t r : resolutions)
    {
        const bool written = r != 128 || tree128;
        low.U32(uint32_t(r)).U32(KLayerHasLines).U32(written ? position : 0);
        if (written)
            position += Leaf(r, 0).Size();
    }
    for (const int32_t r : resolutions)
        if (r != 128 || tree128)
            low.Add(Leaf(r, 0));
    return low;
}

// A projection section (plate carree) whose map units have 1 << unitShift per metre.
TBytes ProjectionSection(uint32_t unitShift)
{
    TBytes section;
    section.U32(KProjectionSectionPlateCarree).U32(65536).U32(0).U32(0).U32(65536).U32(0).U32(0).U32(111319);
    return section.U32(ProjectionPrecisionValue(TCoordPrecision{0, uint8_t(unitShift)}));
}

// Section 6 adds low-resolution trees: a query uses the last one whose resolution is at most
// its own (skipping a layer's missing trees), else the full-detail tree; without the
// any-resolution flag a tree finer than the query finds nothing.
TEST(Type1LayerTree, LowResolutionTreeChosenByResolution)
{
    struct TCase
    {
        int32_t resolution;
        bool anyResolution;
        bool tree128;
        int32_t foundX; // -1: nothing
    };
    const TCase cases[] = {
        {200, true, true, 128},  {50, true, true, 1},    {200, true, false, 64},
        {256, false, true, 256}, {300, false, true, -1}, {300, true, true, 256},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.resolution << (c.anyResolution ? " any" : "")
                                        << (c.tree128 ? "" : " no 128"));
        TOpened map(MapFile({{KSectionLayers, LayerSection({{"a", Leaf(1, 1)}})},
                             {KSectionLowResolution, LowResolutionSection(c.tree128)}}));
        const std::vector<TPoint> expected =
            c.foundX < 0 ? std::vector<TPoint>() : std::vector<TPoint>{TPoint(c.foundX, c.foundX == 1 ? 1 : 0)};
        EXPECT_EQ(map.Search("a", c.resolution, c.anyResolution), expected);
    }
}

// A query's resolution is in map units per pixel and the trees' in metres: a map in 1/32
// metre uses its 64-metre tree from 64 x 32 map units per pixel on, not from 64, and so
// chooses the tree a map in whole metres chooses at the same metres per pixel.
TEST(Type1LayerTree, LowResolutionTreeChosenInMetresPerPixel)
{
    struct TCase
    {
        uint32_t unitShift;
        int32_t unitsPerPixel;
        bool anyResolution;
        int32_t foundX; // -1: nothing
    };
    const TCase cases[] = {
        {5, 96, true, 1},           // 3 m per pixel: full detail
        {5, 64 * 32 - 1, true, 1},  // just under 64 m
        {5, 64 * 32, true, 64},     {5, 200 * 32, true, 128}, {5, 5000 * 32, true, 256},
        {5, 256 * 32, false, 256},  {5, 256 * 32 + 1, false, -1},
        {0, 96, true, 64},          // whole metres: 96 m per pixel
        {0, 63, true, 1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "shift " << c.unitShift << ", " << c.unitsPerPixel << " units per pixel"
                                        << (c.anyResolution ? " any" : ""));
        TOpened map(MapFile({{KSectionLayers, LayerSection({{"a", Leaf(1, 1)}})},
                             {KSectionProjection, ProjectionSection(c.unitShift)},
                             {KSectionLowResolution, LowResolutionSection(true)}}));
        ASSERT_TRUE(map.database->Projection());
        ASSERT_EQ(map.database->Projection()->UnitShift(), c.unitShift);
        const std::vector<TPoint> expected =
            c.foundX < 0 ? std::vector<TPoint>() : std::vector<TPoint>{TPoint(c.foundX, c.foundX == 1 ? 1 : 0)};
        EXPECT_EQ(map.Search("a", c.unitsPerPixel, c.anyResolution), expected);
    }
}

namespace
{

// A line record from (x0, y0) to (x1, y1): its box is the two points' rectangle.
TBytes Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    TBytes record;
    record.U32(38).U8(KRecordTypeLine).U32(uint32_t(x0)).U32(uint32_t(y0)).U32(uint32_t(x1)).U32(uint32_t(y1));
    return record.U8(2).U32(uint32_t(x0)).U32(uint32_t(y0)).U32(uint32_t(x1)).U32(uint32_t(y1));
}

// A leaf of 300 lines spread over the map, some long, some flat, some single points; boxes
// receives each record's box as searches widen it.
TBytes ManyLines(std::vector<TRect>& boxes)
{
    TBytes leaf;
    leaf.U16(0).U32(300);
    for (int32_t i = 0; i < 300; i++)
    {
        const int32_t x = (i * 37) % 900, y = (i * 91) % 900;
        const int32_t w = i % 7 == 0 ? 0 : (i * 13) % 120, h = i % 5 == 0 ? 0 : (i * 29) % 90;
        leaf.Add(Line(x, y, x + w, y + h));
        boxes.push_back(TRect(x, y, x + w, y + h).Thickened(true));
    }
    return leaf;
}

} // namespace

// A node of many records is searched through its record directory: a search finds, in file
// order, exactly the records whose box (one unit wide or high when flat) overlaps its
// rectangle, on the first search of the node and on later ones, including records that
// cross the bounds of the directory's groups and records that only touch the rectangle
// (not found); dropping the directories between two objects changes nothing.
TEST(Type1LayerTree, NodeOfManyRecords_FindsExactlyTheOverlappingRecords)
{
    std::vector<TRect> boxes;
    const TBytes leaf = ManyLines(boxes);
    TOpened map(MapFile({{KSectionLayers, LayerSection({{"a", leaf}})}}));
    const CString layer("a");
    auto search = [&](const TRect& rect, bool clearBetween) {
        std::vector<uint64_t> ids;
        map.database->FindInLayer(layer, rect, [&](std::unique_ptr<CMapObject> object) {
            ids.push_back(object->Id());
            if (clearBetween)
                map.database->ClearCache();
            return true;
        });
        return ids;
    };
    // The whole layer gives every record's identifier, in file order.
    const std::vector<uint64_t> all = search(TRect(), false);
    ASSERT_EQ(all.size(), boxes.size());
    ASSERT_TRUE(std::is_sorted(all.begin(), all.end()));

    const TRect rects[] = {
        TRect(0, 0, 1000, 1000), TRect(100, 100, 200, 200), TRect(450, 0, 451, 1000), TRect(0, 333, 1000, 334),
        TRect(37, 91, 38, 92),   // the corner of record 1
        TRect(0, 0, 37, 91),     // touches record 1's corner only
        TRect(880, 880, 1000, 1000), TRect(500, 500, 900, 560), TRect(-50, -50, 0, 0),
    };
    for (const TRect& rect : rects)
        for (const bool clearBetween : {false, true})
            for (int pass = 0; pass < 2; pass++)
            {
                SCOPED_TRACE(testing::Message() << "rect " << rect.minX << "," << rect.minY << "," << rect.maxX << ","
                                                << rect.maxY << (clearBetween ? ", cleared between objects" : "")
                                                << ", pass " << pass);
                std::vector<uint64_t> expected;
                for (size_t i = 0; i < boxes.size(); i++)
                    if (boxes[i].Intersects(rect))
                        expected.push_back(all[i]);
                EXPECT_EQ(search(rect, clearBetween), expected);
            }
}

// A query's search rectangle keeps out the records whose boxes miss it, read record by
// record or through the node's directory, while the objects it hands out are still clipped
// to the clip region as without it: the drawing pass reads the layers that only draw shapes
// no further than they can be seen, clipped as the rest of its view.
TEST(Type1LayerTree, SearchRect_KeepsOutRecordsMissingIt_ObjectsClippedToTheRegion)
{
    std::vector<TRect> boxes;
    const TBytes leaf = ManyLines(boxes);
    TOpened map(MapFile({{KSectionLayers, LayerSection({{"a", leaf}})}}));
    const CString layer("a");
    // Identifier and points of every object a clipped search hands out.
    using TFound = std::vector<std::pair<uint64_t, std::vector<TPoint>>>;
    auto search = [&](const TRect& region, const TRect* searchRect) {
        TLayerQuery query;
        query.layer = &layer;
        query.clipRegion = TClipRegion(region);
        query.clipMode = 1;
        query.searchRect = searchRect;
        std::unique_ptr<CMapDataContext> context = map.database->NewContext();
        TFound found;
        if (context->Start(query))
            while (std::unique_ptr<CMapObject> object = context->NextObject())
            {
                std::vector<TPoint> points;
                for (size_t c = 0; c < object->ContourCount(); c++)
                    for (size_t i = 0; i < object->ContourAt(c).PointCount(); i++)
                        points.push_back(TPoint(object->ContourAt(c).PointAt(i)));
                found.emplace_back(object->Id(), std::move(points));
            }
        return found;
    };
    const TRect region(100, 100, 700, 700);
    const TRect searchRects[] = {TRect(300, 300, 500, 500), TRect(90, 90, 110, 110), TRect(650, 0, 1000, 1000),
                                 TRect(0, 0, 1000, 1000), TRect(800, 800, 900, 900)};
    // Identifiers are file positions: the whole layer gives the records' in the boxes' order.
    const TFound all = search(TRect(), nullptr);
    ASSERT_EQ(all.size(), boxes.size());
    auto recordBox = [&](uint64_t id) {
        const auto at = std::find_if(all.begin(), all.end(), [&](const auto& object) { return object.first == id; });
        return boxes[size_t(at - all.begin())];
    };
    // The second pass reads the node through its directory.
    for (int pass = 0; pass < 2; pass++)
    {
        const TFound clipped = search(region, nullptr);
        ASSERT_FALSE(clipped.empty());
        for (const TRect& rect : searchRects)
        {
            SCOPED_TRACE(testing::Message() << "search rect " << rect.minX << "," << rect.minY << "," << rect.maxX
                                            << "," << rect.maxY << ", pass " << pass);
            TFound expected = clipped;
            std::erase_if(expected, [&](const auto& object) { return !recordBox(object.first).Intersects(rect); });
            EXPECT_EQ(search(region, &rect), expected);
        }
    }
}

// A layer is searched by its name wherever the name comes from: a file that repeats a name
// searches the first layer of that name, also when the search is handed the later layer's
// own entry of the layer table.
TEST(Type1LayerTree, RepeatedLayerName_SearchesTheFirstLayerOfThatName)
{
    TOpened map(MapFile({{KSectionLayers, LayerSection({{"a", Leaf(1, 1)}, {"b", Leaf(2, 2)}, {"a", Leaf(3, 3)}})}}));
    std::vector<TPoint> found;
    map.database->FindInAllLayers(TRect(), [&](std::unique_ptr<CMapObject> object) {
        found.push_back(TPoint(object->ContourAt(0).PointAt(0)));
        return true;
    });
    EXPECT_EQ(found, (std::vector<TPoint>{TPoint(1, 1), TPoint(2, 2), TPoint(1, 1)}));
}
