/*
 * Exercises the map object editor in two ways: through the framework's Edit calls, which return
 * result codes and notify an observer, and directly on an in-memory map, where failures are thrown
 * and turned into codes. An object being edited is stored in the map's layer "edit" under an
 * identifier the editor holds. Starting or selecting an object sets that identifier, the point
 * operations work on the current point, and insertion into another layer ends the edit and resets
 * the identifier to 0. After a refused step the tests often move the current point, which works
 * only while an edit is still open.
 */
#include "FrameworkTestSupport.h"

#include "framework/MapObjectEditor.h"
#include "mapdata/WritableMapDataBase.h"

#include <gtest/gtest.h>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// A memory map that refuses objects of the layer "refused".
class CRefusingMap : public CMemoryMapDataBase
{
public:
    using CMemoryMapDataBase::CMemoryMapDataBase;
    // Throws before the base class is called, so a refused object leaves nothing behind in the
    // map.
    void InsertObject(int32_t type, const MString& layer, const MPath& geometry, const MString& stringAttributes,
                      uint32_t integerAttribute, uint64_t& id, bool replace) override
    {
        if (CString(layer).ToUtf8() == "refused")
            throw TResult(KErrorGeneral);
        CMemoryMapDataBase::InsertObject(type, layer, geometry, stringAttributes, integerAttribute, id, replace);
    }
};

// Each test gets a map of its own, so identifiers and stored objects do not carry over.
std::unique_ptr<CRefusingMap> EmptyMap()
{
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    return std::make_unique<CRefusingMap>(param);
}

// Copies the first contour into a vector that can be compared in one step. The path must have at
// least one contour.
std::vector<TPoint> Points(const MPath& path)
{
    std::vector<TPoint> points;
    const TContour c = path.ContourAt(0);
    for (size_t i = 0; i < c.PointCount(); i++)
        points.push_back(c.PointAt(i));
    return points;
}

// Turns a thrown result into its code, with 0 when nothing was thrown, so direct editor calls can
// be checked like framework calls.
uint32_t Code(const std::function<void()>& f)
{
    return CatchResult(f);
}

// An object stored straight into layer "edit".
uint64_t StoreEdited(CMapDataBase& map, std::vector<TPoint> points, bool closed)
{
    // Goes past the editor, so the object lies in the layer "edit" without being the one the
    // editor holds.
    COutline outline;
    CContour& contour = outline.AppendContour();
    for (const TPoint& p : points)
        contour.Points().emplace_back(p);
    contour.SetClosed(closed);
    uint64_t id = 0;
    // Type 2 goes with a closed contour and type 1 with an open one. The identifier is filled in
    // by the call.
    map.Writable()->InsertObject(closed ? 2 : 1, CString("edit"), outline, CString(), 0, id, false);
    return id;
}

} // namespace

TEST(MapObjectEditor, FrameworkEditsOfALine)
{
    TResult code;
    std::unique_ptr<CFramework> framework = SmallFramework(code);
    ASSERT_TRUE(framework);
    CFramework& fw = *framework;
    auto observer = std::make_shared<CRecordingObserver>();
    fw.AddObserver(observer);

    // Nothing is being edited yet, so there is no current point to work from.
    EXPECT_EQ(fw.EditAddPoint().Code(), uint32_t(KErrorNotFound));
    // Started at 1 to show that the failing call sets both values to 0 instead of leaving them
    // alone.
    double area = 1, length = 1;
    EXPECT_EQ(fw.EditObjectAreaAndLength(area, length).Code(), uint32_t(KErrorNotFound));
    EXPECT_EQ(area, 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(observer->events, "");

    ASSERT_EQ(fw.EditNewLineObject(10, 10).Code(), 0u);
    ASSERT_EQ(fw.EditSetStringAttribute(CString("name"), CString("a")).Code(), 0u);
    // A new line starts without the attributes of the one before.
    ASSERT_EQ(fw.EditNewLineObject(20, 20).Code(), 0u);
    // One event for each of the three successful edits: two new lines and one attribute.
    EXPECT_EQ(observer->events, "ddd");
    const uint64_t id = fw.Editor()->Id();
    std::unique_ptr<CMapObject> line = fw.LoadMapObject(0, id, code);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->LayerName()->ToUtf8(), "edit");
    EXPECT_EQ(line->Type(), 1);
    EXPECT_EQ(CString(line->StringAttributes()), CString());
    // A line needs two points from the start, so a new one has both at the same place.
    const std::vector<TPoint> points = Points(*line);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], points[1]);

    ASSERT_EQ(fw.EditAddPoint().Code(), 0u);
    ASSERT_EQ(fw.EditMoveCurrentPoint(120, 20).Code(), 0u);
    EXPECT_EQ(Points(*fw.LoadMapObject(0, id, code)).size(), 3u);
    ASSERT_EQ(fw.EditObjectAreaAndLength(area, length).Code(), 0u);
    EXPECT_EQ(area, 0);
    EXPECT_GT(length, 0);
    // The line goes from three points back to two, with the last one current. The next deletion is
    // refused because a single point is no line.
    ASSERT_EQ(fw.EditDeleteCurrentPoint().Code(), 0u);
    EXPECT_EQ(fw.Editor()->CurrentPoint(), 1u);
    EXPECT_EQ(fw.EditDeleteCurrentPoint().Code(), uint32_t(KErrorGeneral));

    // The finished object must go to a named layer other than the one used for editing.
    for (const char* layer : {"edit", ""})
    {
        SCOPED_TRACE(layer);
        uint64_t newId = 0;
        EXPECT_EQ(fw.EditInsertObject(CString(layer), newId, false).Code(), uint32_t(KErrorInvalidArgument));
    }
    // The two refused insertions have not ended the edit.
    EXPECT_EQ(fw.EditMoveCurrentPoint(30, 30).Code(), 0u);
    uint64_t newId = 0;
    ASSERT_EQ(fw.EditInsertObject(CString("roads"), newId, false).Code(), 0u);
    EXPECT_NE(newId, 0u);
    EXPECT_EQ(fw.LoadMapObject(0, newId, code)->LayerName()->ToUtf8(), "roads");
    // The object left the layer "edit" and got a new identifier, so the old one no longer finds
    // anything.
    EXPECT_FALSE(fw.LoadMapObject(0, id, code));
    EXPECT_EQ(fw.EditMoveCurrentPoint(40, 40).Code(), uint32_t(KErrorNotFound));

    ASSERT_EQ(fw.EditNewPolygonObject(50, 50).Code(), 0u);
    // A new polygon already has the fewest points it may have.
    EXPECT_EQ(fw.EditDeleteCurrentPoint().Code(), uint32_t(KErrorGeneral));
    EXPECT_EQ(fw.EditSetWritableMap(0x7777).Code(), uint32_t(KErrorInvalidArgument));

    // A copy edits in its own default writable map.
    std::unique_ptr<CFramework> copy = fw.Copy(code, false);
    ASSERT_TRUE(copy) << code.Code();
    // The polygon begun above is still open in the original, and this does not stop the copy from
    // starting a line of its own.
    EXPECT_EQ(copy->EditNewLineObject(10, 10).Code(), 0u);
    EXPECT_FALSE(copy->MapIsEmpty(0));
}

TEST(MapObjectEditor, AFailedInsertionKeepsTheEditedObject)
{
    auto map = EmptyMap();
    CMapObjectEditor editor(*map);
    editor.NewLineObject(TPoint(0, 0));
    const uint64_t id = editor.Id();
    uint64_t newId = 0;
    // The edited object may be removed from "edit" only once the new one is stored; otherwise this
    // failure would lose it.
    EXPECT_EQ(Code([&] { editor.InsertObject(CString("refused"), newId, false); }), uint32_t(KErrorGeneral));
    EXPECT_EQ(editor.Id(), id);
    ASSERT_TRUE(map->LoadObject(id));
    EXPECT_EQ(map->LoadObject(id)->LayerName()->ToUtf8(), "edit");
    EXPECT_EQ(Code([&] { editor.MoveCurrentPoint(TPoint(10, 0)); }), 0u);

    // Inserted under its own identifier, the object simply moves to the layer.
    newId = id;
    // The identifier passed in is the edited object's own, with replacement allowed. The object
    // keeps it and changes its layer.
    EXPECT_EQ(Code([&] { editor.InsertObject(CString("roads"), newId, true); }), 0u);
    EXPECT_EQ(map->LoadObject(id)->LayerName()->ToUtf8(), "roads");
    EXPECT_EQ(editor.Id(), 0u);
}

TEST(MapObjectEditor, InsertingUnderATakenIdentifierNeverLosesTheEdit)
{
    // Under the edited object's own identifier the object moves to the layer with or
    // without replacement; into a layer the map refuses, editing goes on with the object in
    // "edit". Under another object's identifier without replacement the map would drop the
    // new object: 23, and the edit stays.
    const struct
    {
        const char* name;
        bool ownIdentifier;
        bool replace;
        const char* layer;
        uint32_t code;
    } cases[] = {
        {"own, no replace", true, false, "roads", 0},
        {"own, replace", true, true, "roads", 0},
        {"own, refused", true, false, "refused", KErrorGeneral},
        {"other's, no replace", false, false, "roads", KErrorDuplicate},
        {"other's, replace", false, true, "roads", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto map = EmptyMap();
        // A second object whose identifier is taken. It lies in "edit" too, so the layer name
        // alone does not tell the two apart.
        const uint64_t other = StoreEdited(*map, {TPoint(500, 500), TPoint(600, 600)}, false);
        CMapObjectEditor editor(*map);
        editor.NewLineObject(TPoint(0, 0));
        editor.MoveCurrentPoint(TPoint(10, 0));
        const uint64_t edited = editor.Id();
        // An in-out value: the wanted identifier on the way in, and the one to load the inserted
        // object by afterwards.
        uint64_t id = c.ownIdentifier ? edited : other;
        EXPECT_EQ(Code([&] { editor.InsertObject(CString(c.layer), id, c.replace); }), c.code);
        if (c.code == 0)
        {
            EXPECT_EQ(editor.Id(), 0u);
            std::unique_ptr<CMapObject> inserted = map->LoadObject(id);
            ASSERT_TRUE(inserted);
            EXPECT_EQ(inserted->LayerName()->ToUtf8(), c.layer);
            // The points are those of the edited line, not (500, 500) and (600, 600), so a
            // replacement really took the new content.
            EXPECT_EQ(Points(*inserted), (std::vector<TPoint>{TPoint(0, 0), TPoint(10, 0)}));
            if (!c.ownIdentifier)
            {
                // Stored under the other identifier, the object must not remain under its old one
                // as well.
                EXPECT_EQ(Code([&] { map->LoadObject(edited); }), uint32_t(KErrorNotFound));
            }
        }
        else
        {
            EXPECT_EQ(editor.Id(), edited);
            std::unique_ptr<CMapObject> kept = map->LoadObject(edited);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->LayerName()->ToUtf8(), "edit");
            // The object that owns the identifier is untouched by the refused insertion.
            EXPECT_EQ(map->LoadObject(other)->LayerName()->ToUtf8(), "edit");
            EXPECT_EQ(Code([&] { editor.MoveCurrentPoint(TPoint(20, 0)); }), 0u);
        }
    }
}

TEST(MapObjectEditor, SelectingTheNearestObject)
{
    auto map = EmptyMap();
    CMapObjectEditor editor(*map);
    // A search that finds nothing is an error and leaves the editor without an object.
    EXPECT_EQ(Code([&] { editor.SelectNearestObject(TRect(-10, -10, 10, 10)); }), uint32_t(KErrorNotFound));
    EXPECT_EQ(editor.Id(), 0u);

    // Near the middle of a segment a new point is put there.
    const uint64_t line = StoreEdited(*map, {TPoint(0, 0), TPoint(1000, 0), TPoint(2000, 0)}, false);
    // The rectangle's middle is (500, 0), halfway between the first two vertices. The new point
    // goes between them and becomes current, at index 1.
    ASSERT_EQ(Code([&] { editor.SelectNearestObject(TRect(490, -10, 510, 10)); }), 0u);
    EXPECT_EQ(editor.Id(), line);
    EXPECT_EQ(Points(editor.Outline()),
              (std::vector<TPoint>{TPoint(0, 0), TPoint(500, 0), TPoint(1000, 0), TPoint(2000, 0)}));
    EXPECT_EQ(editor.CurrentPoint(), 1u);
    // Near a vertex the vertex is current; deleting the first point keeps the first current.
    ASSERT_EQ(Code([&] { editor.SelectNearestObject(TRect(-10, -10, 10, 10)); }), 0u);
    EXPECT_EQ(editor.CurrentPoint(), 0u);
    // The remaining points are (1000, 0) and (2000, 0), without the (500, 0) of the earlier
    // selection. Selecting again loads the stored object, and a point added by selection alone was
    // not stored.
    ASSERT_EQ(Code([&] { editor.DeleteCurrentPoint(); }), 0u);
    EXPECT_EQ(editor.CurrentPoint(), 0u);
    EXPECT_EQ(Points(editor.Outline()), (std::vector<TPoint>{TPoint(1000, 0), TPoint(2000, 0)}));
    EXPECT_EQ(Code([&] { editor.MoveCurrentPoint(TPoint(5, 5)); }), 0u);
    uint64_t deleted = 0;
    // Removes the line, which also starts at the origin, so that the square is the one object the
    // next search can find.
    map->DeleteObjectRange(line, line, deleted);

    // On a closed contour the end of the closing segment is its first point.
    StoreEdited(*map, {TPoint(0, 0), TPoint(1000, 0), TPoint(1000, 1000), TPoint(0, 1000)}, true);
    // The rectangle's middle is (0, 15), on the closing segment from (0, 1000) to (0, 0) and close
    // to its end. That end is point 0, not a point 4.
    ASSERT_EQ(Code([&] { editor.SelectNearestObject(TRect(-20, -5, 20, 35)); }), 0u);
    EXPECT_EQ(editor.Kind(), CMapObjectEditor::KPolygon);
    EXPECT_EQ(editor.CurrentPoint(), 0u);
    // The vertex was near enough to be used, so no point was added.
    EXPECT_EQ(Points(editor.Outline()).size(), 4u);
}
