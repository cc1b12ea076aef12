// Ordering and road merging of found objects, and finding in areas of any shape.
#include "ContourText.h"

#include "mapdata/BasicMapObject.h"
#include "mapdata/FindInMapDataBases.h"
#include "mapdata/FoundObjectOrder.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapObjectGroup.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/MergeRoadObjects.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

using Test::MakeOutline;

// The plain road type of these tests. Further bits are added to it where a test shows that merging
// disregards them.
constexpr uint32_t KResidential = 0x480;

// The ranking key is set to ten times the id, so a key found after merging or sorting tells which
// piece it came from. A null ref leaves the attribute out altogether, which differs from an empty
// one.
std::unique_ptr<CMapObject> Line(const char* layer, const std::string& points, const char* label,
                                 uint32_t attribute = KResidential, uint64_t id = 0, const char* ref = nullptr)
{
    auto object = std::make_unique<CBasicMapObject>(MakeLayerName(layer), KMapObjectLine, nullptr, id, id * 10);
    COutline outline = MakeOutline(points);
    object->SetContours(outline);
    object->SetIntegerAttribute(attribute);
    CString text(label);
    if (ref)
        text.SetAttribute("ref", ref);
    // The whole text is set at once, so the ref has to be in it before this call.
    object->SetStringAttributes(text);
    return object;
}

TEST(MergeRoadObjects, JoinsPiecesOfOneStreetSharingEnds)
{
    std::vector<std::unique_ptr<CMapObject>> objects;
    objects.push_back(Line("road/minor", "0,0 10,0", "Other", KResidential, 1));       // before the start
    objects.push_back(Line("road/minor", "10,0 20,0", "High Street", KResidential, 2));
    objects.push_back(Line("road/minor", "100,0 110,0", "Low Street", KResidential, 3)); // alone
    // This piece runs from 30 back to 20, against the direction of its neighbours. Pieces join by
    // a common point, whichever way they were drawn.
    objects.push_back(Line("road/minor", "30,0 20,0", "High Street", KResidential | 0x10, 4)); // one-way bit
    objects.push_back(Line("road/minor", "30,0 40,0", "High Street", KResidential, 5));
    objects.push_back(Line("road/minor", "40,0 50,0", "High Street", 0x400, 6));          // other road type
    objects.push_back(Line("path", "10,0 20,5", "High Street", 0, 7));                    // not a road layer
    // Without a label the ref takes its place as the name of the street, so this piece and the
    // next join through B1. The last piece touches them at 70,0 but has neither.
    objects.push_back(Line("road/minor", "50,0 60,0", "", KResidential, 8, "B1"));
    objects.push_back(Line("road/minor", "60,0 70,0", "", KResidential, 9, "B1"));
    objects.push_back(Line("road/minor", "70,0 80,0", "", KResidential, 10));             // no name, no ref
    // Merging begins at index 1, so the first object is passed over even though it ends at 10,0,
    // where High Street begins.
    MergeRoadObjects(objects, 1);
    std::vector<uint64_t> ids;
    for (const auto& object : objects)
        ids.push_back(object->Id());
    // Pieces 4 and 5 have gone into 2, and 9 into 8. The objects left keep their order.
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 3, 6, 7, 8, 10}));
    const CMapObject& merged = *objects[1];
    // The pieces are gathered as separate contours of one object and not strung together into a
    // single line, so three pieces give three contours.
    EXPECT_EQ(merged.ContourCount(), 3u);
    EXPECT_EQ(merged.StringAttributes().Attribute("_merged").ToUtf8(), "3");
    EXPECT_EQ(merged.Label().ToUtf8(), "High Street");
    // 20 is the key of piece 2, the first of its street; the keys 40 and 50 of the absorbed pieces
    // are dropped.
    EXPECT_EQ(merged.ExtraValue(), 20u);
    EXPECT_EQ(objects[0]->ExtraValue(), 10u);
    // Index 5 is piece 8 by now, since the two merged pieces before it have left the vector.
    EXPECT_EQ(objects[5]->ContourCount(), 2u);
    EXPECT_EQ(objects[5]->StringAttributes().Attribute("ref").ToUtf8(), "B1");
    EXPECT_EQ(objects[0]->ContourCount(), 1u);
}

TEST(MergeRoadObjects, WhichPiecesJoin)
{
    struct TPiece
    {
        const char* layer;
        const char* points;
        const char* label;
        uint32_t attribute;
    };
    struct TCase
    {
        const char* id;
        // Each piece starts with one contour, so the numbers in a case add up to its pieces, and
        // the length of the list is the number of objects left.
        std::vector<TPiece> pieces;
        // The contour count of each object left, in order.
        std::vector<size_t> contours;
    };
    // In the chains the third piece links two that have no point in common, so joining has to
    // carry over from piece to piece. Only vertices count as meeting points: lines that cross
    // between their vertices stay apart, and so do ends one unit from each other.
    const TCase cases[] = {
        {"shared end", {{"road/minor", "0,0 10,0", "A", KResidential}, {"road/minor", "10,0 20,0", "A", KResidential}},
         {2}},
        {"shared middle vertex",
         {{"road/minor", "0,0 10,0 20,0", "A", KResidential}, {"road/minor", "10,-10 10,0 10,10", "A", KResidential}},
         {2}},
        {"crossing without a shared vertex",
         {{"road/minor", "0,0 20,0", "A", KResidential}, {"road/minor", "10,-10 10,10", "A", KResidential}},
         {1, 1}},
        {"chain",
         {{"road/minor", "0,0 10,0", "A", KResidential},
          {"road/minor", "20,0 30,0", "A", KResidential},
          {"road/minor", "10,0 20,0", "A", KResidential}},
         {3}},
        {"chain in another layer",
         {{"rail", "0,0 10,0", "A", 7}, {"rail", "20,0 30,0", "A", 7}, {"rail", "10,0 20,0", "A", 7}},
         {3}},
        {"other kind outside road layers", {{"rail", "0,0 10,0", "A", 7}, {"rail", "10,0 20,0", "A", 8}}, {1, 1}},
        {"one unit apart", {{"road/minor", "0,0 10,0", "A", KResidential}, {"road/minor", "11,0 20,0", "A", KResidential}},
         {1, 1}},
        {"unlabelled without ref", {{"road/minor", "0,0 10,0", "", KResidential}, {"road/minor", "10,0 20,0", "", KResidential}},
         {1, 1}},
        {"other road types", {{"road/minor", "0,0 10,0", "A", KResidential}, {"road/minor", "10,0 20,0", "A", 0x400}},
         {1, 1}},
        {"one-way bits ignored",
         {{"road/minor", "0,0 10,0", "A", KResidential | 0x10}, {"road/minor", "10,0 20,0", "A", KResidential | 0x1}},
         {2}},
        // Another street through the same point lies between the two pieces' records there.
        {"another street at the meeting point",
         {{"road/minor", "0,0 10,0", "A", KResidential},
          {"road/minor", "10,-10 10,0", "B", KResidential},
          {"road/minor", "10,0 20,0", "A", KResidential}},
         {2, 1}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.id);
        std::vector<std::unique_ptr<CMapObject>> objects;
        for (const TPiece& piece : c.pieces)
            objects.push_back(Line(piece.layer, piece.points, piece.label, piece.attribute));
        // Without a start index merging covers the vector from its first object on.
        MergeRoadObjects(objects);
        std::vector<size_t> contours;
        for (const auto& object : objects)
            contours.push_back(object->ContourCount());
        EXPECT_EQ(contours, c.contours);
    }
}

TEST(MergeRoadObjects, MergedObjectKeepsTheFirstPlaceAndRoadType)
{
    // Ranked A, B, A (the ids times 10 are the ranking keys): the merged street must stay
    // ahead of B with the first piece's key.
    std::vector<std::unique_ptr<CMapObject>> objects;
    // The added bits 0x1010 do not keep this piece from joining the third one, and they are gone
    // from the merged object, whose attribute is plain KResidential again.
    objects.push_back(Line("road/minor", "0,0 10,0", "A", KResidential | 0x1010, 1));
    objects.push_back(Line("road/minor", "50,50 60,60", "B", KResidential, 2));
    objects.push_back(Line("road/minor", "10,0 20,0", "A", KResidential, 3));
    MergeRoadObjects(objects);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->Id(), 1u);
    // With the key of its last piece, 30, the street would fall behind B, whose key is 20, as soon
    // as the objects are sorted again.
    EXPECT_EQ(objects[0]->ExtraValue(), 10u);
    EXPECT_EQ(objects[1]->ExtraValue(), 20u);
    EXPECT_EQ(objects[0]->IntegerAttribute(), KResidential);
    EXPECT_EQ(objects[0]->StringAttributes().Attribute("_merged").ToUtf8(), "2");
    EXPECT_EQ(MapObjectTypeKey(*objects[1]), KResidential);

    // Records are ordered by their first number and then by their second: -3,4 before -3,9, then
    // 5,-2 before 5,1. Equal points thus end up side by side, so pieces that meet can be found by
    // going through neighbours.
    std::vector<TVertexRecord> records = {{5, 1, 0}, {-3, 9, 1}, {5, -2, 2}, {-3, 4, 3}};
    SortVertexRecords(records);
    std::vector<size_t> order;
    for (const TVertexRecord& r : records)
        order.push_back(r.object);
    EXPECT_EQ(order, (std::vector<size_t>{3, 1, 2, 0}));
}

TEST(MergeRoadObjects, LineRepeatingOnePointManyTimes)
{
    // Each piece counts once at a point, however many of its vertices lie there: pairing
    // every vertex would take billions of steps here.
    std::string points = "0,0";
    // 10,0 comes up 100000 times in this one line, which would make about 5 billion pairs of
    // vertices.
    for (int i = 0; i < 100000; i++)
        points += " 10,0 11,1";
    std::vector<std::unique_ptr<CMapObject>> objects;
    objects.push_back(Line("road/minor", points, "A"));
    objects.push_back(Line("road/minor", "10,0 20,0", "A"));
    // One point at the start and two for each round make 200001. This makes sure that the repeated
    // points were stored and not dropped, as the test would prove nothing without them.
    ASSERT_EQ(objects[0]->ContourAt(0).PointCount(), 200001u);
    MergeRoadObjects(objects);
    ASSERT_EQ(objects.size(), 1u);
    // The long line is still one contour, and its many visits to 10,0 add the second piece just
    // once.
    EXPECT_EQ(objects[0]->ContourCount(), 2u);
}

TEST(FoundObjectOrder, KeyFromNameCategoryAndDistance)
{
    std::vector<std::unique_ptr<CMapObject>> objects;
    objects.push_back(Line("road/minor", "0,0 10,0", "Stationers Way"));
    objects.push_back(Line("road/minor", "0,0 10,0", "Station Road"));
    objects.push_back(Line("road/minor", "0,0 10,0", "Station"));
    objects.push_back(Line("road/minor", "9990,0 10000,0", "Station"));
    // The four objects share layer and attribute, so one category serves for all of them. Reading
    // it from an object keeps the expected keys free of a fixed category number.
    const int32_t category = objects[0]->FeatureCategory();
    const COutline location = MakeOutline("0,0");
    SortFoundObjects(objects, CString("Station"), 0, &location, 1);
    // A key is the sum of a name term, 510 less twice the category, and a distance term. The root
    // of 9990 is 99.95 and is cut to 99. As distance adds less than 256, a worse name match here
    // never passes a better one by being nearer.
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"Station", 510 - 2 * category},            // a line's centre is its first point here
        {"Station", 510 - 2 * category + 99},       // the square root of 9990 metres
        {"Station Road", 256 + 510 - 2 * category}, // a word of the name
        {"Stationers Way", 2048 + 510 - 2 * category}};
    ASSERT_EQ(objects.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(objects[i]->Label().ToUtf8(), expected[i].first);
        EXPECT_EQ(int64_t(objects[i]->ExtraValue()), expected[i].second);
    }
    // The distance term is at most 255; without a text the name counts nothing.
    EXPECT_EQ(FoundObjectKey(*objects[1], CString(), &location, 100), 510 - 2 * category + 255);
    // Index 1 is the "Station" at 9990 after the sort. With a unit size of 100 it lies 999000
    // metres away, whose root of about 999 is held at 255 above; a null location leaves the
    // distance term out.
    EXPECT_EQ(FoundObjectKey(*objects[1], CString(), nullptr, 100), 510 - 2 * category);
}

// Objects of equal keys keep their order, and the objects before the start are left where
// they are, unranked.
TEST(FoundObjectOrder, EqualKeysKeepTheirOrderAfterTheStart)
{
    // An unranked object, 40 whose names hold "Mill" as a word, then one named "Mill": more
    // than a sort of a few elements would keep in order by chance.
    std::vector<std::unique_ptr<CMapObject>> objects;
    objects.push_back(Line("road/minor", "0,0 10,0", "Zed"));
    // Odd numbers give "Mill 1", "Mill 3" and so on, even ones "Mill Lane". The whole word gives
    // them equal keys, while the differing labels would expose a sort that also compared names.
    for (int i = 1; i <= 40; i++)
        objects.push_back(Line("road/minor", "0,0 10,0", (i % 2 ? "Mill " + std::to_string(i) : "Mill Lane").c_str()));
    objects.push_back(Line("road/minor", "0,0 10,0", "Mill"));
    // A value that ranking would overwrite, to show that the object before the start is not given
    // a key.
    objects[0]->SetExtraValue(77);
    // Sorting moves the owning pointers and not the objects, so addresses identify them even where
    // labels repeat.
    std::vector<const CMapObject*> expected;
    for (const auto& object : objects)
        expected.push_back(object.get());
    // The last object, the exact "Mill", moves to index 1 and the forty others shift back by one;
    // index 0 stays in place.
    std::rotate(expected.begin() + 1, expected.end() - 1, expected.end());
    // A null location keeps distance out of the keys, so the name alone decides.
    SortFoundObjects(objects, CString("Mill"), 1, nullptr, 1);
    ASSERT_EQ(objects.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(objects[i].get(), expected[i]);
    }
    EXPECT_EQ(objects[0]->ExtraValue(), 77u);
}

TEST(FoundObjectOrder, TextAndDistanceTerms)
{
    const COutline location = MakeOutline("0,0");
    struct TCase
    {
        const char* label;
        const char* points;
        double unitSize;
        // What is expected on top of the category part. The cases vary either the name at distance
        // 0 or the distance of an exact name, so a wrong value points to one term.
        int32_t textAndDistance;
    };
    // The distance is multiplied by the unit size before the root is taken: 10 units of 10 give
    // 100 and so 10. The root is cut and not rounded: 65024 gives 254.998 and counts 254, while
    // 65025 is 255 squared.
    const TCase cases[] = {
        {"Station", "0,0 10,0", 1, 0},            // the whole name
        {"Station Road", "0,0 10,0", 1, 256},     // a word
        {"Staton", "0,0 10,0", 1, 512},           // within a small edit distance
        {"Stationers Way", "0,0 10,0", 1, 2048},  // inside a word
        {"Mill Lane", "0,0 10,0", 1, 4096},       // no match
        {"Station", "100,0 110,0", 1, 10},        // 100 map units away
        {"Station", "10,0 20,0", 10, 10},         // 10 units of 10 map units
        {"Station", "65024,0 65030,0", 1, 254},   // just under 255 squared
        {"Station", "65025,0 65030,0", 1, 255},   // 255 squared
        {"Station", "900000,0 900010,0", 1, 255}, // held at 255
        {"Station", "65000,0 65010,0", 1, 254},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " at " + c.points);
        const auto object = Line("road/minor", c.points, c.label);
        // Despite its name this holds the finished category term of the key, not the category
        // itself.
        const int32_t category = 510 - 2 * object->FeatureCategory();
        EXPECT_EQ(FoundObjectKey(*object, CString("Station"), &location, c.unitSize), category + c.textAndDistance);
    }
}

// A town found by its name comes before the boundary of its municipality (a polygon of a high
// category, nearer the place searched from) and the street named after it, and the same name
// counts with hyphens or spaces, case and accents aside. Objects of other names, and places
// of another name, keep their keys.
TEST(FoundObjectOrder, PlaceBeforeBoundariesAndRoadsOfItsName)
{
    const auto object = [](const char* layer, int32_t type, const char* points, const char* label, uint32_t attribute) {
        auto o = std::make_unique<CBasicMapObject>(MakeLayerName(layer), type, nullptr, 0, 0);
        COutline outline = MakeOutline(points);
        o->SetContours(outline);
        o->SetIntegerAttribute(attribute);
        o->SetStringAttributes(CString(label));
        return o;
    };
    // The type is packed from the first letters of the place kind, and marks the point as a town
    // where the ranking looks for places.
    const uint32_t town = PackOsmType('t', 'o', 'w');
    const uint32_t hamlet = PackOsmType('h', 'a', 'm');
    std::vector<std::unique_ptr<CMapObject>> objects;
    objects.push_back(object("boundary/minor", KMapObjectPolygon, "0,0 100,0 100,100 0,100", "Escaldes-Engordany", 7));
    objects.push_back(object("road/minor", KMapObjectLine, "0,0 10,0", "escaldes engordany", KResidential));
    objects.push_back(object("boundary/minor", KMapObjectPolygon, "0,0 90,0 90,90 0,90", "Encamp", 7));
    objects.push_back(object("place/minor", KMapObjectPoint, "5000,5000", "Escaldes Engordany", town));
    objects.push_back(object("place/minor", KMapObjectPoint, "0,0", "Engolasters", hamlet));
    const COutline location = MakeOutline("0,0");
    // Keys worked out for single objects before sorting. They know nothing of the other objects,
    // so comparing with them shows what the sort itself has changed.
    std::vector<int64_t> unchanged;
    for (const auto& o : objects)
        unchanged.push_back(FoundObjectKey(*o, CString("Escaldes-Engordany"), &location, 1));
    // Without the rule the boundary would come first.
    ASSERT_LT(unchanged[0], unchanged[3]);
    // The sort compares the objects with each other: the boundary's own key is lower than the
    // town's, yet it has to end up behind the town.
    SortFoundObjects(objects, CString("Escaldes-Engordany"), 0, &location, 1);
    std::vector<std::string> order;
    for (const auto& o : objects)
        order.push_back(o->Layer().ToUtf8() + " " + o->Label().ToUtf8());
    EXPECT_EQ(order, (std::vector<std::string>{"place/minor Escaldes Engordany", "boundary/minor Escaldes-Engordany",
                                               "road/minor escaldes engordany", "boundary/minor Encamp",
                                               "place/minor Engolasters"}));
    // The town keeps its key, about 7071 metres away with a root of 84.
    EXPECT_EQ(int64_t(objects[0]->ExtraValue()), unchanged[3]);
    // The boundary is moved back to just behind the town, one above its key, instead of the town
    // being moved forward.
    EXPECT_EQ(int64_t(objects[1]->ExtraValue()), unchanged[3] + 1);
    // Encamp and Engolasters do not carry the searched name, so the rule passes them by, though
    // one is a boundary and the other a place.
    EXPECT_EQ(int64_t(objects[3]->ExtraValue()), unchanged[2]);
    EXPECT_EQ(int64_t(objects[4]->ExtraValue()), unchanged[4]);
}

TEST(FoundObjectOrder, KeySortBySignedExtraValue)
{
    std::vector<std::unique_ptr<CMapObject>> objects;
    for (const int64_t key : {300, -5, 4096, 0})
    {
        objects.push_back(Line("road/minor", "0,0 1,0", "A"));
        // Keys are stored unsigned, so -5 becomes a number near the top of the 64-bit range.
        // Compared in that form it would sort last; read back as signed it comes first.
        objects.back()->SetExtraValue(uint64_t(key));
    }
    KeySortFoundObjects(objects);
    std::vector<int64_t> keys;
    for (const auto& object : objects)
        keys.push_back(int64_t(object->ExtraValue()));
    EXPECT_EQ(keys, (std::vector<int64_t>{-5, 0, 300, 4096}));
}

TEST(FoundObjectOrder, HouseNumbers)
{
    // label, house name, house number, in the order expected.
    const std::vector<std::array<const char*, 3>> houses = {
        {"", "Rose Cottage", "-3"}, {"1", "", "1"},   {"2", "", "2"},        {"10", "", "10"},
        {"10a", "", "10a"},         {"11", "", "11"}, {"12-14", "", "12-14"}, {"Mill", "", "x"},
        {"Old Mill", "", ""},       {"", "", "1"}};
    std::vector<std::unique_ptr<CMapObject>> objects;
    // The indexes 0 to 9 once each, shuffled, so that the expected order cannot come from the
    // order of insertion.
    for (const size_t i : {5, 3, 9, 7, 0, 4, 8, 2, 6, 1})
    {
        const auto& h = houses[i];
        auto object = Line("building", "0,0 1,0", h[0]);
        CString text(h[0]);
        // An empty string in the table means that the attribute is left out. The test reads the
        // first character, so the entries must not be null.
        if (*h[1])
            text.SetAttribute("addr:housename", h[1]);
        if (*h[2])
            text.SetAttribute("addr:housenumber", h[2]);
        // The cast relies on Line creating a CBasicMapObject. The text replaces the one that Line
        // has set, which held the label alone.
        static_cast<CBasicMapObject&>(*object).SetStringAttributes(text);
        objects.push_back(std::move(object));
    }
    SortByHouseNumber(objects);
    std::vector<std::string> order, expected;
    // Two entries have an empty label, so the full attribute text is compared in order to tell
    // them apart.
    for (const auto& object : objects)
        order.push_back(object->StringAttributes().ToUtf8());
    for (const auto& h : houses)
    {
        // The text is put together in the same order as for the objects, since the two are
        // compared as plain strings.
        CString text(h[0]);
        if (*h[1])
            text.SetAttribute("addr:housename", h[1]);
        if (*h[2])
            text.SetAttribute("addr:housenumber", h[2]);
        expected.push_back(text.ToUtf8());
    }
    EXPECT_EQ(order, expected);
}

TEST(FoundObjectOrder, Groups)
{
    // A group here holds one object, whose key therefore stands for the group. Both sorts are
    // checked through that first object, so a group must not be empty.
    const auto group = [](const char* text, int64_t key) {
        TMapObjectGroup g;
        g.text = CString(text);
        g.objects.push_back(Line("road/minor", "0,0 1,0", text));
        g.objects.back()->SetExtraValue(uint64_t(key));
        return g;
    };
    std::vector<TMapObjectGroup> groups;
    groups.push_back(group("Mill Lane", 5));
    groups.push_back(group("Mill", 900));
    // The same text as the first group but with a lower key, inserted after it, to show how a tie
    // between texts is settled.
    groups.push_back(group("Mill Lane", -2));
    groups.push_back(group("Abbey Road", 7));
    // Equal texts are ordered by the key of the first object, so -2 moves ahead of 5 although it
    // was added later.
    SortGroupsByText(groups);
    std::vector<std::pair<std::string, int64_t>> order;
    for (const auto& g : groups)
        order.emplace_back(g.text.ToUtf8(), int64_t(g.objects.front()->ExtraValue()));
    EXPECT_EQ(order, (std::vector<std::pair<std::string, int64_t>>{
                         {"Abbey Road", 7}, {"Mill", 900}, {"Mill Lane", -2}, {"Mill Lane", 5}}));
    // Now the signed key alone decides and the text no longer matters: "Mill" with 900 goes last.
    SortGroupsByFirstKey(groups);
    order.clear();
    for (const auto& g : groups)
        order.emplace_back(g.text.ToUtf8(), int64_t(g.objects.front()->ExtraValue()));
    EXPECT_EQ(order, (std::vector<std::pair<std::string, int64_t>>{
                         {"Mill Lane", -2}, {"Mill Lane", 5}, {"Abbey Road", 7}, {"Mill", 900}}));
}

TEST(FindInMapDataBases, ClipAreaOfAnyShapeAndMerging)
{
    CMemoryMapDataBase db;
    // The first two lines share the point 20,10 and can merge. The third starts on the slanted
    // edge, where x + y is 100, and runs outwards, so it only touches the triangle and is not
    // found.
    for (const char* points : {"10,10 20,10", "20,10 30,10", "80,20 90,20"})
    {
        uint64_t id = 0;
        db.InsertObject(KMapObjectLine, CString("road/minor"), MakeOutline(points), CString("Mill Lane"), KResidential,
                        id, false);
    }
    // A triangle whose bounds hold all three lines but whose area misses the last.
    const COutline triangle = MakeOutline("0,0 100,0 0,100", true);
    TObjectQuery query;
    // Merging is switched off at first, so that the count shows what the clip lets through before
    // pieces are joined.
    query.merge = false;
    std::vector<std::unique_ptr<CMapObject>> found;
    FindInMapDataBases(found, {&db}, query, triangle, COutline());
    EXPECT_EQ(found.size(), 2u);
    query.merge = true;
    found.clear();
    FindInMapDataBases(found, {&db}, query, triangle, COutline());
    ASSERT_EQ(found.size(), 1u);
    // Both contours are there, so the single object comes from joining the two lines and not from
    // losing one.
    EXPECT_EQ(found[0]->ContourCount(), 2u);
}

} // namespace
} // namespace Galdrimon
