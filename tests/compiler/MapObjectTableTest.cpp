/*
 * Checks that a table of owned map objects computes its extent, clips, drops small objects, and
 * moves arena objects to a temporary file and back unchanged. The spill tests compare objects as
 * text: a description of each entry is recorded before the spill and matched against one made
 * after loading. TMPDIR must point at the test's own folder before a table spills. Arenas that
 * receive loaded objects are declared after the table and so die first, which is why the tests
 * drop the loaded objects before leaving the scope.
 */
#include "compiler/MapObjectTable.h"
#include "compiler/ParallelSlices.h"

#include "import/StackMapObject.h"
#include "mapdata/ContourMapObject.h"

#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using namespace Galdrimon;

namespace
{

// An empty point list gives an object with no contour at all, rather than one with an empty
// contour.
std::unique_ptr<CMapObject> MakeObject(int32_t type, std::vector<TPoint> points)
{
    auto object = NewOnCurveMapObject(MakeLayerName("x"), type, nullptr);
    if (!points.empty())
    {
        COnCurveContour& contour = object->AppendContour();
        // Only polygons are closed, so callers list a ring without repeating its first point.
        contour.SetClosed(type == KMapObjectPolygon);
        contour.Points() = std::move(points);
    }
    return object;
}

TEST(MapObjectTable, DataExtent)
{
    CMapObjectTable table;
    EXPECT_EQ(table.DataExtent(), TRect());
    // This object still takes entry 0, which is why the line appended third gets index 2.
    table.Append(MakeObject(KMapObjectPoint, {}));  // no point: left out
    table.Append(MakeObject(KMapObjectPoint, {{10, 20}}));
    // A lone point is widened by one unit to the right and bottom, so {10, 20} gives (10, 20, 11,
    // 21) and not an empty rectangle.
    EXPECT_EQ(table.DataExtent(), TRect(10, 20, 11, 21));
    EXPECT_EQ(table.Append(MakeObject(KMapObjectLine, {{-5, 0}, {5, 0}})), 2u);
    EXPECT_EQ(table.DataExtent(), TRect(-5, 0, 11, 21));
    // Resetting an entry leaves an empty slot that must no longer count. If the old extent were
    // merely extended, the left edge would stay at -5 below.
    table.Entry(1).reset();
    table.Entry(2).reset();
    table.Append(MakeObject(KMapObjectArray, {{0, 0}, {100, 100}}));
    EXPECT_EQ(table.DataExtent(), TRect(0, 0, 100, 100));
}

TEST(MapObjectTable, ClipPass)
{
    CStringTable strings;
    CMapObjectTable table(&strings);
    table.Append(MakeObject(KMapObjectLine, {{10, 10}, {20, 20}}));
    table.Append(MakeObject(KMapObjectLine, {{50, 50}, {150, 50}}));
    table.Append(MakeObject(KMapObjectPolygon, {{200, 200}, {300, 200}, {300, 300}}));
    // Kept to show that an object wholly inside the clip rectangle stays the same object and is
    // not replaced by a copy.
    CMapObject* inside = table.Object(0);
    table.ClipPass(TRect(0, 0, 100, 100), strings);
    EXPECT_EQ(table.Object(0), inside);
    ASSERT_TRUE(table.Object(1));
    // The line from x = 50 to 150 is cut at the right edge, 100. Its height stays zero, as Bounds
    // adds no extra unit here.
    EXPECT_EQ(table.Object(1)->Bounds(), TRect(50, 50, 100, 50));
    // An object wholly outside leaves a null entry, so the indexes of the others do not shift.
    EXPECT_FALSE(table.Object(2));
}

TEST(MapObjectTable, SmallObjectRule)
{
    struct TCase
    {
        const char* name;
        int32_t type;
        std::vector<TPoint> points;
        bool survives;
    };
    const TCase cases[] = {
        {"line half the resolution long", KMapObjectLine, {{0, 0}, {50, 0}}, true},
        {"shorter line", KMapObjectLine, {{0, 0}, {49, 0}}, false},
        {"polygon three times the resolution", KMapObjectPolygon, {{0, 0}, {300, 0}, {0, 10}}, true},
        {"smaller polygon", KMapObjectPolygon, {{0, 0}, {299, 0}, {0, 10}}, false},
        {"point", KMapObjectPoint, {{0, 0}}, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMapObjectTable::TEntry entry = MakeObject(c.type, c.points);
        // With a resolution of 100 the limits are 50 for lines and 300 for polygons, both
        // inclusive: 50 and 300 survive, 49 and 299 do not. The polygon survives though it is only
        // 10 high. A dropped object shows as a null entry.
        CMapObjectTable::ApplySmallObjectRule(entry, 100);
        EXPECT_EQ(entry != nullptr, c.survives);
    }
}

// What a spilled object must keep: class, layer, type, identifier, extra value, integer
// attribute, code list and every contour's points.
std::string Describe(const CMapObject* object)
{
    if (!object)
        return "none";
    // CodeList() is not const, hence the cast, and it may return null. The text holds the list's
    // address and not its codes, so a load that pointed to a copy of the codes would count as a
    // change.
    TCodeList** codeList = const_cast<CMapObject*>(object)->CodeList();
    std::string text = object->Layer().ToUtf8() + " t" + std::to_string(object->Type()) + " id" +
                       std::to_string(object->Id()) + " x" + std::to_string(object->ExtraValue()) + " a" +
                       std::to_string(object->IntegerAttribute()) + " c" +
                       std::to_string(codeList ? reinterpret_cast<uintptr_t>(*codeList) : 0) +
                       (dynamic_cast<const CStackMapObject*>(object) ? " arena" : " heap");
    for (size_t c = 0; c < object->ContourCount(); c++)
    {
        // The separator marks where a contour starts, so the same points divided differently among
        // contours give a different text.
        text += " |";
        const TContour contour = object->ContourAt(c);
        for (size_t i = 0; i < contour.PointCount(); i++)
            text += " " + std::to_string(contour.XY(i).x) + "," + std::to_string(contour.XY(i).y);
    }
    return text;
}

// A table of the importers' arena objects of every class (one simplified in place before,
// so that its points no longer fill its room) and one heap object.
struct TSpillFixture
{
    CMemoryArena arena;
    TCodeList codes[3] = {2, 7, 9};
    CMapObjectTable table;
    std::vector<std::string> expected;

    TSpillFixture()
    {
        const TLayerName roads = MakeLayerName("road/minor");
        const TLayerName land = MakeLayerName("land/minor");
        const TPoint line[] = {{0, 0}, {10, 1}, {20, 0}, {30, 5}, {40, 0}};
        const TPoint outer[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
        const TPoint inner[] = {{10, 10}, {20, 10}, {20, 20}};
        const CStackMultiContourMapObject::TContourSource rings[] = {{outer, 4}, {inner, 3}};
        CMapObject* objects[] = {
            CStackSinglePointMapObject::Create(arena, land, KMapObjectPoint, codes, TPoint{-7, 8}, 0x1234),
            CStackSingleContourMapObject::Create(arena, roads, KMapObjectLine, nullptr, line, 5, 0x30),
            CStackSingleContourMapObject::Create(arena, roads, KMapObjectLine, codes, line, 5, 0x10),
            CStackMultiContourMapObject::Create(arena, land, KMapObjectPolygon, codes, rings, 2, 7),
        };
        // Object 1 has the same five points and is left whole here, so that a test can simplify it
        // after loading.
        objects[2]->Simplify(100);
        for (size_t i = 0; i < std::size(objects); i++)
        {
            // Distinct identifiers and extra values (1000 and 0, 1001 and 3, and so on) make two
            // swapped entries visible.
            objects[i]->SetId(1000 + i);
            objects[i]->SetExtraValue(i * 3);
            table.Append(std::unique_ptr<CMapObject>(objects[i]));
        }
        // The heap object is always entry 4, and the spill test relies on that index.
        table.Append(MakeObject(KMapObjectLine, {{1, 2}, {3, 4}}));
        for (size_t i = 0; i < table.Size(); i++)
            expected.push_back(Describe(table.Object(i)));
    }
    // The entries are reset in the destructor's body, which runs before any member is destroyed,
    // so the arena still exists when its objects are deleted.
    ~TSpillFixture()
    {
        for (size_t i = 0; i < table.Size(); i++)
            table.Entry(i).reset();
    }
};

// The arena objects go to the file and come back as they were, a heap object stays in its
// entry; written back after a change they come back changed, and deleted ones are gone. The
// folder is left empty.
TEST(MapObjectTable, SpilledObjectsComeBackAsTheyWereOrAsStored)
{
    Galdrimon::Test::CTemporaryFolder folder("object-spill");
    Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", folder.Path().c_str());
    TSpillFixture fixture;
    CMapObjectTable& table = fixture.table;
    const std::vector<TObjectIndex> all = {0, 1, 2, 3, 4};
    {
        SCOPED_TRACE("less than the threshold");
        // The second argument is the threshold. These few small objects stay below 1 << 20, so the
        // call returns false and changes nothing, while 0 further down forces the spill.
        EXPECT_FALSE(table.SpillObjects({}, 1 << 20));
        EXPECT_FALSE(table.Spilled());
    }
    ASSERT_TRUE(table.SpillObjects({}, 0));
    EXPECT_FALSE(table.HoldsArenaObjects());
    for (TObjectIndex i : all)
        EXPECT_EQ(Describe(table.Object(i)), i == 4 ? fixture.expected[i] : "none") << "entry " << i;

    CMemoryArena loaded(4096);
    table.LoadObjects(all, loaded);
    for (TObjectIndex i : all)
        EXPECT_EQ(Describe(table.Object(i)), fixture.expected[i]) << "loaded entry " << i;
    // Dropping empties the entries of the loaded objects but keeps their copies in the file, so
    // they can be loaded again. Entry 4 was never spilled and stays, although its index is in the
    // list.
    table.DropObjects(all);
    EXPECT_EQ(Describe(table.Object(1)), "none");
    EXPECT_EQ(Describe(table.Object(4)), fixture.expected[4]);

    // Simplified and one deleted, as the low-resolution layers do.
    table.LoadObjects(all, loaded);
    table.Object(1)->Simplify(100);
    const std::string simplified = Describe(table.Object(1));
    EXPECT_NE(simplified, fixture.expected[1]);
    // The emptied entry is passed to StoreObjects with the others, and the next load must then
    // give nothing for it instead of the earlier copy.
    table.Entry(3).reset();
    table.StoreObjects(all);
    CMemoryArena again(4096);
    table.LoadObjects(all, again);
    EXPECT_EQ(Describe(table.Object(0)), fixture.expected[0]);
    EXPECT_EQ(Describe(table.Object(1)), simplified);
    EXPECT_EQ(Describe(table.Object(3)), "none");
    EXPECT_EQ(Describe(table.Object(4)), fixture.expected[4]);
    table.DropObjects(all);
    // Checked while the table is still alive, so no file may be visible in the folder even before
    // the table is destroyed.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// A table whose file cannot be made keeps its objects; one killed while spilled leaves
// nothing in the temporary folder.
TEST(MapObjectTable, SpillWithoutFileKeepsObjectsAndKilledLeavesNothing)
{
    Galdrimon::Test::CTemporaryFolder folder("object-spill");
    {
        // The subfolder is never created, so no file can be opened in it. The inner scope ends
        // this setting before TMPDIR is set again below.
        Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", (folder / "missing").c_str());
        TSpillFixture fixture;
        EXPECT_FALSE(fixture.table.SpillObjects({}, 0));
        EXPECT_FALSE(fixture.table.Spilled());
        for (size_t i = 0; i < fixture.table.Size(); i++)
            EXPECT_EQ(Describe(fixture.table.Object(i)), fixture.expected[i]) << "entry " << i;
    }
    Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", folder.Path().c_str());
    // SIGKILL cannot be caught and no destructor runs, so nothing can tidy up afterwards.
    const auto killedWhileSpilled = [] {
        TSpillFixture fixture;
        fixture.table.SpillObjects({}, 0);
        raise(SIGKILL);
    };
    // The lambda runs in a child process, which leaves this one alive to look at the folder. The
    // empty pattern accepts any error output.
    EXPECT_EXIT(killedWhileSpilled(), ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// Enough objects for several batches, in two layers, written by one thread and by four:
// each comes back as it was, read at once or in parts, and the file is as long either way.
TEST(MapObjectTable, SpilledBatchesComeBackOnEveryThreadCount)
{
    Galdrimon::Test::CTemporaryFolder folder("object-spill");
    Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", folder.Path().c_str());
    const TLayerName layers[] = {MakeLayerName("road/minor"), MakeLayerName("land/minor")};
    std::vector<uint64_t> fileBytes;
    for (const uint32_t threads : {1u, 4u})
    {
        SCOPED_TRACE(threads);
        SetParallelThreadCount(threads);
        CMemoryArena arena;
        CMapObjectTable table;
        std::vector<std::string> expected;
        for (int32_t i = 0; i < 6000; i++)
        {
            std::vector<TPoint> points;
            // Objects have 10 to 49 points, so their records differ in length. Object 45, for
            // example, has 15 points at x = 45, with y starting at -45.
            for (int32_t p = 0; p < 10 + i % 40; p++)
                points.push_back({i, p * 7 - i});
            CMapObject* object = CStackSingleContourMapObject::Create(arena, layers[i % 2], KMapObjectLine, nullptr,
                                                                      points.data(), points.size(), uint32_t(i));
            object->SetId(uint64_t(i) * 11);
            table.Append(std::unique_ptr<CMapObject>(object));
            expected.push_back(Describe(object));
        }
        ASSERT_TRUE(table.SpillObjects({}, 0));
        fileBytes.push_back(table.SpilledBytes());
        std::vector<TObjectIndex> all(table.Size());
        for (size_t i = 0; i < all.size(); i++)
            all[i] = TObjectIndex(i);
        CMemoryArena loaded(4096);
        table.LoadObjects(all, loaded);
        for (size_t i = 0; i < all.size(); i++)
            if (Describe(table.Object(all[i])) != expected[i])
            {
                ADD_FAILURE() << "entry " << i << ": " << Describe(table.Object(all[i])) << " for " << expected[i];
                // Stops at the first mismatch, as one fault could otherwise print thousands of
                // long descriptions.
                break;
            }
        table.DropObjects(all);
        // Read back in parts on the pool, each in its own arena: two of every three objects,
        // asked for from the last, come back as they were and the third stays in the file.
        std::vector<TObjectIndex> some;
        // Counts down from 5999 and tests before decrementing, so the unsigned index ends safely
        // at 0. Skipping remainder 1 asks for 5999, 5997, 5996 and so on, 4000 objects in all.
        for (size_t i = all.size(); i-- > 0;)
            if (i % 3 != 1)
                some.push_back(all[i]);
        std::vector<CMemoryArena> arenas;
        table.LoadObjectsInParts(some, arenas, 4096);
        // The call sizes the vector itself, with one arena for each thread.
        EXPECT_EQ(arenas.size(), threads);
        for (size_t i = 0; i < all.size(); i++)
            if (Describe(table.Object(all[i])) != (i % 3 != 1 ? expected[i] : "none"))
            {
                ADD_FAILURE() << "entry " << i << " read in parts: " << Describe(table.Object(all[i]));
                break;
            }
        table.DropObjects(some);
    }
    // The thread count is set outside the table and would otherwise stay at 4 for later tests.
    SetParallelThreadCount(0);
    EXPECT_EQ(fileBytes[0], fileBytes[1]);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

} // namespace
