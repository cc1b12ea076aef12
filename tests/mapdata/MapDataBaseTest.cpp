/*
 * Checks what CMapDataBase supplies by itself: default answers, unit and degree conversions,
 * extents, the layer table, distances, the boundary path and the point format bytes. CTestDataBase
 * stands in for a real store: a query goes through NewContext to a CTestContext, which walks the
 * objects vector and hands back copies. Because Writable returns the database itself, the base
 * class can call its refresh methods, and the counters and nextExtent let a test watch or steer
 * that. MakeObject and UseWebMercator prepare inputs, and ExpectCode compares the code of a thrown
 * result.
 */
#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "geometry/Projection.h"
#include "mapdata/ContourMapObject.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/WritableMapDataBase.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Galdrimon
{
namespace
{

// A database over a vector of objects; its context hands out copies of the objects of the
// queried layer. It is writable, so that the refresh calls can be watched.
class CTestDataBase : public CMapDataBase, public MWritableMapDataBase
{
public:
    std::unique_ptr<CMapDataContext> NewContext() override;
    MWritableMapDataBase* Writable() override { return writable ? this : nullptr; }
    // Counts the call and, when nextExtent is set, installs that rectangle, as a store would whose
    // extent has changed since it was last read. nextExtent is not owned, so the rectangle must
    // stay alive as long as a call on the database may refresh the extent.
    void RefreshExtent() override
    {
        extentRefreshes++;
        if (nextExtent)
            SetExtent(*nextExtent);
    }
    bool RefreshLayers() override
    {
        layerRefreshes++;
        return false;
    }

    std::vector<std::unique_ptr<CMapObject>> objects;
    bool writable = true;
    const TRect* nextExtent = nullptr;
    int extentRefreshes = 0;
    int layerRefreshes = 0;
};

// Keeps a reference to the database and an index into its objects, so the database must outlive
// the context. StartQuery has to run before NextObject: it rewinds the index and reports false
// when the query names no layer, which NextObject would dereference.
class CTestContext : public CMapDataContext
{
public:
    explicit CTestContext(CTestDataBase& db) : m_db(db) {}
    bool StartQuery() override
    {
        m_next = 0;
        return Query().layer != nullptr;
    }
    std::unique_ptr<CMapObject> NextObject() override
    {
        while (m_next < m_db.objects.size())
        {
            // The index moves on before the layer is compared, so an object skipped by the
            // continue below is not looked at again.
            const CMapObject& object = *m_db.objects[m_next++];
            if (object.Layer().View() != Query().layer->View())
                continue;
            TResult result;
            return object.Copy(result);
        }
        return nullptr;
    }

private:
    CTestDataBase& m_db;
    size_t m_next = 0;
};

// Defined after CTestContext because make_unique needs the complete type.
std::unique_ptr<CMapDataContext> CTestDataBase::NewContext()
{
    return std::make_unique<CTestContext>(*this);
}

// Builds an object with exactly one contour. The type and the closed flag are independent, so a
// polygon needs closed passed as true to get its closing segment.
std::unique_ptr<COnCurveMapObject> MakeObject(const char* layer, int32_t type, std::initializer_list<TPoint> points,
                                              bool closed = false)
{
    auto object = NewOnCurveMapObject(MakeLayerName(layer), type, nullptr);
    COnCurveContour& contour = object->AppendContour();
    contour.Points() = points;
    contour.SetClosed(closed);
    return object;
}

// Sets both halves that the projected tests depend on: the projection itself, and a point format
// whose unit is one map unit, so that integer points are whole web-mercator metres.
void UseWebMercator(CMapDataBase& db)
{
    db.SetProjection(CreateProjection(CString(KDefaultWebMercatorParameters)));
    db.SetPointFormat(KPointFormatMapUnits);
}

// CatchResult runs the callable and returns the code of the result it throws, or 0 when nothing is
// thrown, so a call that unexpectedly succeeds fails the comparison too.
template <class F>
void ExpectCode(uint32_t code, F&& f)
{
    EXPECT_EQ(CatchResult(f), code);
}

TEST(MapDataBase, DefaultsAndBaseSlots)
{
    // Nothing is set on this database, so the expectations below describe what a derived class
    // inherits when it overrides none of these methods. Turning writable off makes Writable return
    // null.
    CTestDataBase db;
    db.writable = false;
    EXPECT_EQ(db.PointFormat(), 0u);
    EXPECT_TRUE(db.XAxisRight());
    EXPECT_TRUE(db.YAxisUp());
    EXPECT_TRUE(db.NoClip());
    EXPECT_EQ(db.Extent(), TRect());
    EXPECT_EQ(db.Projection(), nullptr);
    EXPECT_FALSE(db.IsEmpty());
    EXPECT_EQ(db.Writable(), nullptr);
    EXPECT_EQ(db.MetaData(), nullptr);
    EXPECT_EQ(db.SetCacheSize(100), 0);
    EXPECT_EQ(db.RouteTableReader(1), nullptr);
    EXPECT_FALSE(db.DrivingSideKnown());
    EXPECT_FALSE(db.HasTerrainHeightLayer());
    EXPECT_FALSE(db.MultiplePasses());
    EXPECT_EQ(db.LayerObjects(0), nullptr);
    EXPECT_EQ(db.SectionLookup(5), TSectionPosition());
    ExpectCode(KErrorUnimplemented, [&] { db.Clone(); });
    ExpectCode(KErrorUnimplemented, [&] { db.LoadObject(1); });
}

TEST(MapDataBase, ConversionsWithoutProjectionThrow24)
{
    CTestDataBase db;
    // The extent is valid in map units, yet ExtentInDegrees still throws below, because its
    // corners cannot be converted without a projection.
    db.SetExtent(TRect(0, 0, 100, 100));
    const auto line = MakeObject("road", KMapObjectLine, {{0, 0}, {10, 0}});
    ExpectCode(KErrorNoProjection, [&] { db.DegreesToMapPoint(1, 2); });
    ExpectCode(KErrorNoProjection, [&] { db.DegreesToMapPointInt(1, 2); });
    ExpectCode(KErrorNoProjection, [&] { db.FixedDegreesToMapPoint(TPoint(1, 2)); });
    ExpectCode(KErrorNoProjection, [&] { db.MapPointToDegrees(TPoint(1, 2)); });
    ExpectCode(KErrorNoProjection, [&] { db.MapPointToFixedDegrees(TPoint(1, 2)); });
    ExpectCode(KErrorNoProjection, [&] { db.DistanceInMetres(TPoint(1, 2), TPoint(3, 4)); });
    ExpectCode(KErrorNoProjection, [&] { db.DistanceToObject(TPoint(1, 2), *line); });
    ExpectCode(KErrorNoProjection, [&] { db.ExtentInDegrees(); });
    // A valid degree extent needs no projection.
    db.SetDegreeExtent(TRect(-65536, 0, 65536 * 2, 32768));
    // Degree extents are stored in steps of 1/65536 degree: -65536 becomes -1, 65536 * 2 becomes 2
    // and 32768 becomes 0.5.
    EXPECT_EQ(db.ExtentInDegrees(), TRectFP(-1, 0, 2, 0.5));
}

TEST(MapDataBase, PointUnits)
{
    CTestDataBase db;
    // With a unit of 1/32, 64 point units are 64 * 0.03125 = 2 map units, and 64 map units are 64
    // / 0.03125 = 2048 point units. The last two formats still report a unit size of 1, but
    // converting with them throws, so the size alone does not show that a format can be converted.
    struct
    {
        uint32_t format;
        double size;
        uint32_t code;
        double fromX, toX;
    } cases[] = {
        {KPointFormat32ndMapUnits, 0.03125, 0, 2, 2048},
        {KPointFormatMapUnits, 1, 0, 64, 64},
        {KPointFormatMapUnitsAlt, 1, KErrorUnimplemented, 0, 0},
        {0, 1, KErrorUnimplemented, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        db.SetPointFormat(c.format);
        EXPECT_EQ(db.PointUnitSize(), c.size);
        double x = 64, y = 32;
        EXPECT_EQ(CatchResult([&] { db.MapUnitsFromPointUnits(x, y); }), c.code);
        if (c.code == 0)
        {
            EXPECT_EQ(x, c.fromX);
        }
        // The conversions change their arguments in place, so x has to be set again before the
        // opposite direction is tried.
        x = 64;
        EXPECT_EQ(CatchResult([&] { db.MapUnitsToPointUnits(x, y); }), c.code);
        if (c.code == 0)
        {
            EXPECT_EQ(x, c.toX);
        }
    }
}

TEST(MapDataBase, ProjectedConversionsAndExtents)
{
    CTestDataBase db;
    UseWebMercator(db);
    EXPECT_EQ(db.DegreesToMapPointInt(0, 0), TPoint(0, 0));
    // Half the equator of a sphere with radius 6378137: pi * 6378137 = 20037508.34. The integer
    // variant would lose the fraction, so the double variant is compared.
    EXPECT_NEAR(db.DegreesToMapPoint(180, 0).x, 20037508.342789244, 1e-6);
    const TPoint p = db.DegreesToMapPointInt(10, 50);
    const TPointFP back = db.MapPointToDegrees(p);
    EXPECT_NEAR(back.x, 10, 1e-5);
    EXPECT_NEAR(back.y, 50, 1e-5);
    // A step of 1/65536 degree is about 1.7 metres at the equator, coarser than the whole metres
    // of p. The trip still returns exactly p because 10 and 50 degrees are whole numbers of steps;
    // an arbitrary point could come back a metre or so away.
    EXPECT_EQ(db.FixedDegreesToMapPoint(db.MapPointToFixedDegrees(p)), p);
    // One degree along the equator is 20037508.34 / 180 = 111319.49 metres. The tolerance of 1
    // covers the rounding of the end point to a whole metre.
    EXPECT_NEAR(db.DistanceInMetres(db.DegreesToMapPointInt(0, 0), db.DegreesToMapPointInt(1, 0)), 111319.49, 1);
    // This longitude would lie about 1.1e15 metres out, far beyond a 32-bit coordinate, and is
    // reported as an error instead of giving a wrapped point.
    ExpectCode(KErrorProjectionOverflow, [&] { db.DegreesToMapPointInt(1e10, 0); });

    // Without a valid degree extent the corners of the map extent are converted.
    const TPoint lowLeft = db.DegreesToMapPointInt(-10, -20);
    const TPoint highRight = db.DegreesToMapPointInt(30, 40);
    db.SetExtent(TRect(lowLeft.x, lowLeft.y, highRight.x, highRight.y));
    const TRectFP degrees = db.ExtentInDegrees();
    EXPECT_NEAR(degrees.minX, -10, 1e-5);
    EXPECT_NEAR(degrees.minY, -20, 1e-5);
    EXPECT_NEAR(degrees.maxX, 30, 1e-5);
    EXPECT_NEAR(degrees.maxY, 40, 1e-5);
}

// The extent grows on each side by the larger of its width and height, and every edge is clamped
// to the int32_t range. For 10 by 20 the margin is 20, giving -20 to 30 and -20 to 40. In the last
// case the margin is 1000: the left edge would be -2147484000 and is clamped to INT32_MIN, while
// the other three edges move freely.
TEST(MapDataBase, EnlargedExtentSaturates)
{
    CTestDataBase db;
    db.SetExtent(TRect(0, 0, 10, 20));
    EXPECT_EQ(db.EnlargedExtent(), TRect(-20, -20, 30, 40));
    db.SetExtent(TRect(INT32_MIN + 5, -10, INT32_MAX - 5, 10));
    EXPECT_EQ(db.EnlargedExtent(), TRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    db.SetExtent(TRect(-2147483000, 0, -2147482000, 0));
    EXPECT_EQ(db.EnlargedExtent(), TRect(INT32_MIN, -1000, -2147481000, 1000));
    // Asking for the enlarged extent has gone through Writable to RefreshExtent at least once.
    EXPECT_GT(db.extentRefreshes, 0);
}

// Adding a name twice creates two entries, and a lookup by name returns the first. Names are
// compared whole and with case, so "Road" and "roa" give -1.
TEST(MapDataBase, LayerTable)
{
    CTestDataBase db;
    db.AddLayer(TText(u"road"));
    db.AddLayer(TText(u"water"));
    db.AddLayer(TText(u"road"));
    EXPECT_EQ(db.LayerCount(), 3u);
    EXPECT_EQ(db.LayerIndex(TText(u"road")), 0);
    EXPECT_EQ(db.LayerIndex(TText(u"water")), 1);
    EXPECT_EQ(db.LayerIndex(TText(u"Road")), -1);
    EXPECT_EQ(db.LayerIndex(TText(u"roa")), -1);
    EXPECT_EQ(db.LayerName(2)->View(), u"road");
    // Compares the returned pointers: equal names at different indices are separate entries, not
    // one shared string.
    EXPECT_NE(db.LayerName(0), db.LayerName(2));
    // The count is exact, so adding or removing a lookup above can change it even when the layer
    // table itself behaves the same.
    EXPECT_EQ(db.layerRefreshes, 4);
}

// Starting from equal databases, one property is changed at a time. Two databases match when they
// share a non-zero point format, the axis flags and the projection. A projection on one side alone
// makes them differ, whichever database is asked.
TEST(MapDataBase, SameCoordinateSystem)
{
    CTestDataBase a, b;
    EXPECT_FALSE(a.SameCoordinateSystem(b)); // point format 0
    a.SetPointFormat(KPointFormatMapUnits);
    b.SetPointFormat(KPointFormatMapUnits);
    EXPECT_TRUE(a.SameCoordinateSystem(b));
    b.SetAxisFlags(true, false);
    EXPECT_FALSE(a.SameCoordinateSystem(b));
    b.SetAxisFlags(true, true);
    b.SetPointFormat(KPointFormat32ndMapUnits);
    EXPECT_FALSE(a.SameCoordinateSystem(b));
    b.SetPointFormat(KPointFormatMapUnits);
    UseWebMercator(a);
    EXPECT_FALSE(a.SameCoordinateSystem(b));
    EXPECT_FALSE(b.SameCoordinateSystem(a));
    // Here b gets its projection from a CreateProjection call of its own, with the same parameters
    // as a.
    UseWebMercator(b);
    EXPECT_TRUE(a.SameCoordinateSystem(b));
    b.SetProjection(CreateProjection(CString("+proj=merc +lon_0=10 +ellps=WGS84")));
    EXPECT_FALSE(a.SameCoordinateSystem(b));
}

TEST(MapDataBase, DistanceToObject)
{
    CTestDataBase db;
    UseWebMercator(db);
    // A point inside is at distance 0 from a polygon. For the point 50000 metres north of the
    // equator, the east-west scale is smaller by about 3 parts in 100000, so 10000 map metres
    // measure about 0.3 metres less, hence the wider tolerance of 0.5.
    const auto polygon =
        MakeObject("water", KMapObjectPolygon, {{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}}, true);
    EXPECT_EQ(db.DistanceToObject(TPoint(5000, 5000), *polygon), 0);
    // Outside: measured to the nearest boundary point.
    EXPECT_NEAR(db.DistanceToObject(TPoint(50000, -10000), *polygon), 10000, 0.01);
    // The closing segment (0, 100000) to (0, 0) counts as well (east-west distances
    // shrink slightly on the sphere away from the equator).
    EXPECT_NEAR(db.DistanceToObject(TPoint(-10000, 50000), *polygon), 10000, 0.5);

    const auto line = MakeObject("road", KMapObjectLine, {{0, 0}, {100000, 0}});
    EXPECT_EQ(db.DistanceToObject(TPoint(40000, 0), *line), 0);
    EXPECT_NEAR(db.DistanceToObject(TPoint(50000, 10000), *line), 10000, 0.01);
    EXPECT_NEAR(db.DistanceToObject(TPoint(50000, -10000), *line), 10000, 0.01);

    // The nearest of several points counts, so the answer is 20000 and not 30000. Web mercator
    // stretches north-south distances slightly, and the true value is about 0.03 metres shorter.
    const auto point = MakeObject("poi", KMapObjectPoint, {{0, 20000}, {0, 30000}});
    EXPECT_NEAR(db.DistanceToObject(TPoint(0, 0), *point), 20000, 0.1);
    // An object without points yields distance 0, the same answer as a direct hit, so callers
    // cannot tell the two apart by the distance.
    const auto noPoints = NewOnCurveMapObject(MakeLayerName("poi"), KMapObjectPoint, nullptr);
    EXPECT_EQ(db.DistanceToObject(TPoint(0, 0), *noPoints), 0);

    // A line contour of a single point is not overlooked.
    const auto dot = MakeObject("road", KMapObjectLine, {{0, 20000}});
    EXPECT_NEAR(db.DistanceToObject(TPoint(0, 0), *dot), 20000, 0.1);

    // The type number selects how the distance is measured, and 5 is none of the known kinds.
    const auto odd = MakeObject("x", 5, {{0, 0}});
    ExpectCode(KErrorCorrupt, [&] { db.DistanceToObject(TPoint(0, 0), *odd); });
}

TEST(MapDataBase, BoundaryPath)
{
    CTestDataBase db;
    db.SetExtent(TRect(0, 0, 10, 20));
    // Copies the path, because BoundaryPath returns a reference and the copy is compared with
    // later results after the database has changed.
    const COutline rectangle(db.BoundaryPath());
    ASSERT_EQ(rectangle.ContourCount(), 1u);
    EXPECT_TRUE(rectangle.ContourAt(0).IsClosed());
    EXPECT_EQ(rectangle.Contour(0).Points(), (std::vector<TOutlinePoint>{{0, 0}, {10, 0}, {10, 20}, {0, 20}}));

    // The first object is a decoy on another layer: the boundary must come from the "map-extent"
    // layer and not from whichever polygon is stored first.
    db.objects.push_back(MakeObject("other", KMapObjectPolygon, {{5, 5}, {6, 6}, {7, 5}}, true));
    db.objects.push_back(MakeObject("map-extent", KMapObjectPolygon, {{1, 1}, {2, 9}, {9, 1}}, true));
    // Cached until the extent changes.
    EXPECT_TRUE(db.BoundaryPath() == rectangle);
    const TRect grown(0, 0, 30, 30);
    // The next BoundaryPath call refreshes the extent, sees it change, drops the cached rectangle
    // and queries the layers again. This time it finds the "map-extent" polygon, which takes
    // precedence over the rectangle of the new extent.
    db.nextExtent = &grown;
    const MPath& boundary = db.BoundaryPath();
    EXPECT_TRUE(boundary == *db.objects[1]);
    EXPECT_TRUE(boundary.ContourAt(0).IsClosed());
}

TEST(MapDataBase, PointFormatBytes)
{
    CTestDataBase db;
    db.SetPointFormat(KPointFormat32ndMapUnits);
    db.SetAxisFlags(true, false);
    CMemoryOutputStream memory;
    TDataOutputStream out(memory);
    db.WritePointFormat(out);
    // The first byte is the point format. The second holds the axis flags: 1 for x to the right
    // and 2 for y upwards, so right and down gives 1.
    EXPECT_EQ(memory.Data(), (std::vector<uint8_t>{8, 1}));

    const uint8_t bytes[] = {2, 2};
    TMemoryInputStream input(bytes, 2);
    TDataInputStream in(input);
    db.ReadPointFormat(in);
    EXPECT_EQ(db.PointFormat(), 2u);
    EXPECT_FALSE(db.XAxisRight());
    EXPECT_TRUE(db.YAxisUp());

    // With one byte the format can be read but the flags cannot, and the read reports the end of
    // the data.
    TMemoryInputStream shortInput(bytes, 1);
    TDataInputStream shortData(shortInput);
    ExpectCode(KErrorEndOfData, [&] { db.ReadPointFormat(shortData); });
}

} // namespace
} // namespace Galdrimon
