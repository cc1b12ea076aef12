/*
 * Exercises how a framework stores, copies, deletes and hands back map objects, and how it shows
 * and exports the recorded track. Most tests start from the fixture's small framework, insert
 * through it and load the result by identifier, so layer, type, points and attributes are compared
 * as stored rather than as passed in. A recording observer runs alongside: a change to the objects
 * adds a "d" to its events string, and an unchanged string shows that a refused or empty operation
 * notified nobody. Checks that need sample data, the GPX schema or xmllint come last in their
 * tests, because skipping ends the test there.
 */
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

struct TObjectsFixture
{
    TObjectsFixture()
    {
        TResult code;
        framework = SmallFramework(code);
        EXPECT_EQ(code.Code(), 0u);
        // The framework holds observers weakly, so the fixture's shared pointer keeps this one
        // alive. Its default initialiser has already run when the constructor body starts, so the
        // pointer is set here.
        framework->AddObserver(observer);
    }
    // The result code is dropped, so a failed load shows up as a null pointer. A test that
    // dereferences the result at once relies on the object being there.
    std::unique_ptr<CMapObject> Load(uint64_t id, int32_t handle = 0) const
    {
        TResult code;
        return framework->LoadMapObject(handle, id, code);
    }
    std::unique_ptr<CFramework> framework;
    std::shared_ptr<CRecordingObserver> observer = std::make_shared<CRecordingObserver>();
};

TGeometry Geometry(std::vector<std::vector<TGeometryPoint>> contours, bool closed, TCoordType type)
{
    TGeometry geometry;
    // A new geometry already has a contour. Without this the "no contour" case would hold an empty
    // one, and each other geometry would have one contour too many.
    geometry.Contours().clear();
    for (auto& contour : contours)
        geometry.Contours().push_back(std::move(contour));
    geometry.SetClosed(closed);
    geometry.SetCoordType(type);
    return geometry;
}

// The contour index is not checked here, so it must exist in the path. The points come back in
// stored order, which the ring test depends on.
std::vector<TPoint> Points(const MPath& path, size_t contour = 0)
{
    std::vector<TPoint> points;
    const TContour c = path.ContourAt(contour);
    for (size_t i = 0; i < c.PointCount(); i++)
        points.push_back(c.PointAt(i));
    return points;
}

// Attributes are one string of parts separated by NUL characters, with the named ones written as
// key=value. Wrapping it in a CString gives the lookup by key.
std::string Attribute(const CMapObject& object, const char* key)
{
    return CString(object.StringAttributes()).Attribute(key).ToUtf8();
}

// The output of a command and its exit status.
std::pair<std::string, int> RunCommand(const std::string& command)
{
    std::string output;
    // Errors are folded into the output so that a failed check can print them. The redirection is
    // appended to the text, so in a compound command it covers just the last part.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {"", -1};
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // pclose waits for the command and returns its wait status, not the bare exit code: on Linux
    // an exit code of 1 arrives as 256. Compare it with 0 and nothing else.
    return {output, ::pclose(pipe)};
}

} // namespace

TEST(FrameworkObjects, IdentifiersAreGivenAndATakenOneIsKept)
{
    TObjectsFixture f;
    uint64_t id = 0;
    // The identifier goes both ways: 0 asks the database to choose one, and the choice is written
    // back into the variable.
    ASSERT_EQ(f.framework->InsertPointObject(0, CString("pin"), 10, 20, KCoordTypeMap, CString(), 0, id, false).Code(),
              0u);
    // The memory database chooses identifiers from 2^32 up.
    const uint64_t first = id;
    EXPECT_EQ(first, CMemoryMapDataBase::KFirstChosenId);
    // Back to 0, or the next insertion would ask for the identifier just given out.
    id = 0;
    ASSERT_EQ(f.framework->InsertPointObject(0, CString("pin"), 30, 40, KCoordTypeMap, CString(), 0, id, false).Code(),
              0u);
    EXPECT_EQ(id, first + 1);
    EXPECT_EQ(f.observer->events, "dd");

    // Asking for a taken identifier succeeds but does not replace its object: the layer stays
    // "pin" and the point stays at (10, 20).
    id = first;
    EXPECT_EQ(f.framework->InsertPointObject(0, CString("other"), 0, 0, KCoordTypeMap, CString(), 0, id, false).Code(),
              0u);
    EXPECT_EQ(f.Load(first)->LayerName()->ToUtf8(), "pin");
    EXPECT_EQ(Points(*f.Load(first)), (std::vector<TPoint>{TPoint(10, 20)}));

    // Half units round away from zero.
    id = 0;
    // The two signs tell the rounding rules apart: rounding to even would give (-2, 2), and adding
    // a half and rounding down would give (-2, 3).
    f.framework->InsertPointObject(0, CString("pin"), -2.5, 2.5, KCoordTypeMap, CString(), 0, id, false);
    EXPECT_EQ(Points(*f.Load(id)), (std::vector<TPoint>{TPoint(-3, 3)}));
}

// The type comes from the number of points and the closed flag: 0 for a single point, 1 for an
// open line, 2 for a closed ring of three. The overflow row uses 3e9 because the largest signed
// 32-bit coordinate is 2147483647.
TEST(FrameworkObjects, TheKindFollowsFromTheContours)
{
    TObjectsFixture f;
    const TGeometryPoint a{0, 0}, b{1000, 0}, c{1000, 1000};
    struct TCase
    {
        const char* name;
        TGeometry geometry;
        uint32_t code;
        // Compared only when the code is 0, so the refused rows carry -1 as a filler.
        int32_t type;
    } const cases[] = {
        {"one point", Geometry({{a}}, false, KCoordTypeMap), 0, 0},
        {"two one-point contours", Geometry({{a}, {b}}, false, KCoordTypeMap), KErrorInvalidArgument, -1},
        {"open two points", Geometry({{a, b}}, false, KCoordTypeMap), 0, 1},
        {"closed two points", Geometry({{a, b}}, true, KCoordTypeMap), KErrorInvalidArgument, -1},
        {"closed three points", Geometry({{a, b, c}}, true, KCoordTypeMap), 0, 2},
        {"no contour", Geometry({}, false, KCoordTypeMap), KErrorInvalidArgument, -1},
        {"beyond 32 bits", Geometry({{a, {3e9, 0}}}, false, KCoordTypeMap), KErrorOverflow, -1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rows share one framework and observer, so events of the previous row must go first.
        f.observer->events.clear();
        uint64_t id = 0;
        EXPECT_EQ(f.framework->InsertMapObject(0, CString("x"), c.geometry, CString(), 0, id, false).Code(), c.code);
        if (c.code == 0)
        {
            EXPECT_EQ(f.Load(id)->Type(), c.type);
            EXPECT_EQ(f.observer->events, "d");
        }
        else
            EXPECT_EQ(f.observer->events, "");
    }
}

TEST(FrameworkObjects, RingsInDisplayPixelsAreReversed)
{
    TObjectsFixture f;
    CFramework& fw = *f.framework;
    const std::vector<TGeometryPoint> ring{{10, 10}, {100, 10}, {100, 100}};
    std::vector<TPoint> expected;
    for (const TGeometryPoint& p : ring)
    {
        double x = p.x, y = p.y;
        // The map's own conversion serves here because the view is flat. In a tilted view it would
        // differ from the framework's, as the next test shows.
        fw.Map()->ConvertPoint(x, y, KCoordTypeDisplay, KCoordTypeMap);
        expected.emplace_back(RoundToInt32(x), RoundToInt32(y));
    }
    uint64_t id = 0;
    ASSERT_EQ(fw.InsertMapObject(0, CString("x"), Geometry({ring}, true, KCoordTypeDisplay), CString(), 0, id, false)
                  .Code(),
              0u);
    EXPECT_EQ(Points(*f.Load(id)), std::vector<TPoint>(expected.rbegin(), expected.rend()));

    // The same ring in degrees keeps its order.
    std::vector<TGeometryPoint> degrees;
    // These degrees come from map points already rounded to whole units, so converting them back
    // can land one unit away. That is why the comparison below allows a difference of 1.
    for (const TPoint& p : expected)
    {
        double x = p.x, y = p.y;
        fw.Map()->ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDegrees);
        degrees.push_back({x, y});
    }
    id = 0;
    ASSERT_EQ(fw.InsertMapObject(0, CString("x"), Geometry({degrees}, true, KCoordTypeDegrees), CString(), 0, id, false)
                  .Code(),
              0u);
    const std::vector<TPoint> stored = Points(*f.Load(id));
    ASSERT_EQ(stored.size(), 3u);
    for (size_t i = 0; i < 3; i++)
    {
        EXPECT_NEAR(stored[i].x, expected[i].x, 1);
        EXPECT_NEAR(stored[i].y, expected[i].y, 1);
    }
}

TEST(FrameworkObjects, DisplayPointsFollowTheTiltedView)
{
    TObjectsFixture f;
    CFramework& fw = *f.framework;
    fw.SetPerspective(true);
    const double displayX = 60, displayY = 40;
    // The flat view puts the map point elsewhere on the display, so the cases below tell the
    // two conversions apart.
    double flatX = displayX, flatY = displayY;
    fw.Map()->ConvertPoint(flatX, flatY, KCoordTypeDisplay, KCoordTypeMap);
    ASSERT_EQ(fw.ConvertPoint(flatX, flatY, KCoordTypeMap, KCoordTypeDisplay).Code(), 0u);
    // Ten times the half pixel allowed below, so an insertion using the flat conversion cannot
    // pass by accident.
    ASSERT_GT(std::hypot(flatX - displayX, flatY - displayY), 5);

    struct TCase
    {
        const char* name;
        // Returns the identifier of the new object. The lambdas use EXPECT because ASSERT returns
        // without a value, which does not compile in a function that returns one.
        std::function<uint64_t()> insert;
    };
    const TCase cases[] = {
        {"point",
         [&] {
             uint64_t id = 0;
             EXPECT_EQ(fw.InsertPointObject(0, CString("pin"), displayX, displayY, KCoordTypeDisplay, CString(), 0, id,
                                            false)
                           .Code(),
                       0u);
             return id;
         }},
        {"line",
         [&] {
             uint64_t id = 0;
             EXPECT_EQ(fw.InsertMapObject(0, CString("x"),
                                          Geometry({{{displayX, displayY}, {displayX + 50, displayY + 50}}}, false,
                                                   KCoordTypeDisplay),
                                          CString(), 0, id, false)
                           .Code(),
                       0u);
             return id;
         }},
        {"edited line",
         [&] {
             EXPECT_EQ(fw.EditNewLineObject(displayX, displayY).Code(), 0u);
             // The check for an editor keeps a failed edit from dereferencing a null pointer.
             return fw.Editor() ? fw.Editor()->Id() : 0;
         }},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint64_t id = c.insert();
        std::unique_ptr<CMapObject> object = f.Load(id);
        ASSERT_TRUE(object);
        const TPoint stored = Points(*object).front();
        double x = stored.x, y = stored.y;
        ASSERT_EQ(fw.ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDisplay).Code(), 0u);
        // The stored point was rounded to whole map units, so the way back to the display is not
        // exact.
        EXPECT_NEAR(x, displayX, 0.5);
        EXPECT_NEAR(y, displayY, 0.5);
    }
}

TEST(FrameworkObjects, PinsCirclesEnvelopesAndCopies)
{
    TObjectsFixture f;
    CFramework& fw = *f.framework;
    uint64_t pin = 0;
    // The length is given because the text contains a NUL: 3 characters, the NUL and 3 more make
    // 7. Read as a plain C string it would end after "Pin".
    ASSERT_EQ(fw.InsertPushPin(5, 6, KCoordTypeMap, CString("Pin\0a=b", 7), CString(), 0, pin).Code(), 0u);
    std::unique_ptr<CMapObject> stored = f.Load(pin);
    EXPECT_EQ(stored->LayerName()->ToUtf8(), "pushpin");
    EXPECT_EQ(CString(stored->StringAttributes()), CString("Pin\0a=b", 7));
    // The variable still holds the first pin's identifier, yet the new colour and letter are read
    // back. Unlike in InsertPointObject, a value left in it does not keep the older object.
    ASSERT_EQ(fw.InsertPushPin(5, 6, KCoordTypeMap, CString(), CString("red"), 'A', pin).Code(), 0u);
    EXPECT_EQ(Attribute(*f.Load(pin), "_color"), "red");
    EXPECT_EQ(Attribute(*f.Load(pin), "_iconText"), "A");

    uint64_t id = 0;
    EXPECT_EQ(fw.InsertCircle(0, CString("c"), 0, 0, KCoordTypeMap, 0, KCoordTypeMap, CString(), 0, id, false).Code(),
              uint32_t(KErrorInvalidArgument));
    ASSERT_EQ(
        fw.InsertCircle(0, CString("c"), 0, 0, KCoordTypeMap, 1000, KCoordTypeMap, CString(), 0, id, false).Code(), 0u);
    EXPECT_EQ(f.Load(id)->Type(), 2);
    TRect bounds = f.Load(id)->Bounds();
    // A circle is stored as a closed contour of whole-unit points, so its extent may miss the
    // radius slightly.
    EXPECT_NEAR(bounds.maxX, 1000, 2);

    id = 0;
    const TGeometry line = Geometry({{{0, 0}, {5000, 0}}}, false, KCoordTypeMap);
    EXPECT_EQ(fw.InsertEnvelope(0, CString("e"), line, -1, KCoordTypeMap, CString(), 0, id, false).Code(),
              uint32_t(KErrorInvalidArgument));
    // Widening an open line by a positive distance gives a closed area, hence type 2 where the
    // line itself would be type 1.
    ASSERT_EQ(fw.InsertEnvelope(0, CString("e"), line, 100, KCoordTypeMap, CString(), 0, id, false).Code(), 0u);
    EXPECT_EQ(f.Load(id)->Type(), 2);

    // A copy names the layer it came from, replacing what the source said.
    uint64_t source = 0;
    fw.InsertPointObject(0, CString("land"), 7, 8, KCoordTypeMap, CString("S\0_copied_from_layer=old", 25), 9, source,
                         false);
    id = 0;
    // With a distance of 0 the copy keeps its source's geometry and integer attribute, and "k=v"
    // is added to its attributes. The copy further down passes 50, which turns the same point into
    // an area.
    ASSERT_EQ(
        fw.CopyMapObject(0, CString("copies"), *f.Load(source), 0, KCoordTypeMap, id, false, CString("k=v")).Code(),
        0u);
    std::unique_ptr<CMapObject> copy = f.Load(id);
    EXPECT_EQ(copy->LayerName()->ToUtf8(), "copies");
    EXPECT_EQ(Attribute(*copy, "_copied_from_layer"), "land");
    EXPECT_EQ(Attribute(*copy, "k"), "v");
    EXPECT_EQ(copy->IntegerAttribute(), 9u);
    EXPECT_EQ(Points(*copy), (std::vector<TPoint>{TPoint(7, 8)}));
    id = 0;
    ASSERT_EQ(fw.CopyMapObject(0, CString("copies"), *f.Load(source), 50, KCoordTypeMap, id, false, CString()).Code(),
              0u);
    EXPECT_EQ(f.Load(id)->Type(), 2);
}

TEST(FrameworkObjects, DeletionsAndMapsThatCannotTakeObjects)
{
    TObjectsFixture f;
    CFramework& fw = *f.framework;
    // Starts at 7 so that the 0 expected below proves the call writes the count even when nothing
    // matches.
    uint64_t deleted = 7;
    EXPECT_EQ(fw.DeleteObjectRange(0, 100, 200, deleted, CString()).Code(), 0u);
    EXPECT_EQ(deleted, 0u);
    EXPECT_EQ(f.observer->events, "");
    uint64_t id = 0;
    fw.InsertPointObject(0, CString("pin"), 1, 1, KCoordTypeMap, CString(), 0, id, false);
    f.observer->events.clear();
    // Both ends of the range are included: from id to id deletes one object.
    EXPECT_EQ(fw.DeleteObjectRange(0, id, id, deleted, CString()).Code(), 0u);
    EXPECT_EQ(deleted, 1u);
    EXPECT_EQ(f.observer->events, "d");

    id = 0;
    EXPECT_EQ(fw.InsertPointObject(0x7777, CString("pin"), 1, 1, KCoordTypeMap, CString(), 0, id, false).Code(),
              uint32_t(KErrorInvalidArgument));

    const TFrameworkParam param = MonacoParam();
    if (param.MapFileName.Length() == 0)
        GTEST_SKIP() << "the shared sample data is absent";
    TResult code;
    std::unique_ptr<CFramework> monaco = CFramework::Create(code, param);
    ASSERT_TRUE(monaco);
    id = 0;
    // The handle is valid this time, so the refusal comes from the map being read-only, not from
    // the argument.
    EXPECT_EQ(monaco->InsertPointObject(monaco->MainMapHandle(), CString("pin"), 1, 1, KCoordTypeMap, CString(), 0, id,
                                        false)
                  .Code(),
              uint32_t(KErrorReadOnlyMapDataBase));
}

TEST(FrameworkObjects, TheTrackObjectFollowsTheTrack)
{
    TObjectsFixture f;
    CFramework& fw = *f.framework;
    // Switching the display on with an empty track succeeds but creates no object. The setting
    // stays on, so the update below creates it without another call.
    EXPECT_EQ(fw.DisplayTrack(true).Code(), 0u);
    EXPECT_EQ(fw.TrackObjectId(), 0u);
    EXPECT_EQ(f.observer->events, "");

    fw.Track().front() = {{0.001, 0.001, 0}, {0.002, 0.001, 0}, {0.002, 0.002, 0}};
    fw.UpdateTrackObject();
    const uint64_t id = fw.TrackObjectId();
    ASSERT_NE(id, 0u);
    std::unique_ptr<CMapObject> track = f.Load(id);
    EXPECT_EQ(track->LayerName()->ToUtf8(), "track");
    EXPECT_EQ(track->Type(), 1);
    EXPECT_EQ(track->IntegerAttribute(), 0x6000u);
    EXPECT_EQ(track->ContourAt(0).PointCount(), 3u);
    EXPECT_EQ(f.observer->events, "d");

    // Shown already: nothing happens.
    EXPECT_EQ(fw.DisplayTrack(true).Code(), 0u);
    EXPECT_EQ(f.observer->events, "d");
    // Hiding deletes the stored object and resets its identifier to 0, which accounts for the
    // second "d".
    EXPECT_EQ(fw.DisplayTrack(false).Code(), 0u);
    EXPECT_EQ(fw.TrackObjectId(), 0u);
    EXPECT_FALSE(f.Load(id));
    EXPECT_EQ(f.observer->events, "dd");

    // Clearing leaves one empty part rather than none, so front() stays valid for whoever adds the
    // next point.
    fw.ClearTrack();
    EXPECT_EQ(fw.Track().size(), 1u);
    EXPECT_TRUE(fw.Track().front().empty());
}

TEST(FrameworkObjects, TheTrackAsGpx)
{
    TObjectsFixture f;
    CFramework& fw = *f.framework;
    CTemporaryFolder folder("framework-gpx");
    const std::string empty = folder / "empty.gpx";
    // An empty track is still written as a document, and the file must match the text from
    // GetTrackAsGpx byte for byte.
    ASSERT_EQ(fw.WriteTrackAsGpx(CString(empty)).Code(), 0u);
    std::string text;
    ASSERT_EQ(fw.GetTrackAsGpx(text).Code(), 0u);
    std::ifstream file(empty);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), text);
    EXPECT_EQ(fw.WriteTrackAsGpx(CString()).Code(), uint32_t(KErrorInvalidArgument));

    // Longitude comes before latitude, so finding 43.73 as the latitude also shows that the two
    // are not swapped.
    fw.Track().front() = {{7.42, 43.73, 1.6e9}};
    std::string one;
    ASSERT_EQ(fw.GetTrackAsGpx(one).Code(), 0u);
    EXPECT_NE(one.find("lat='43.73'"), std::string::npos) << one;

    const std::string schema = std::string(GALDRIMON_SHARED_DATA) + "/gpx/gpx-1.1.xsd";
    if (!std::filesystem::exists(schema) || RunCommand("command -v xmllint").second != 0)
        GTEST_SKIP() << "the GPX schema or xmllint is absent";
    // Validates the file written while the track was still empty.
    const auto [output, status] = RunCommand("xmllint --noout --schema '" + schema + "' '" + empty + "'");
    EXPECT_EQ(status, 0) << output;
}
