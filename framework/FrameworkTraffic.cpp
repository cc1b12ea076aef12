// Traffic information through the framework: lines, rings and areas turned into what the
// router needs and shown in layer "traffic"; dynamic routing on and off; the navigator's
// nearby-object warnings shown as copies in layer "nearby".
#include "framework/Framework.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "framework/FrameworkNavigator.h"
#include "framework/exchange/LocationRef.h"
#include "framework/exchange/TrafficMessage.h"
#include "framework/navigator/Navigator.h"
#include "geometry/Contour.h"
#include "geometry/Outline.h"
#include "routing/LocationMatchParam.h"

#include <cmath>
#include <numbers>

namespace Galdrimon
{

namespace
{

// Stores each piece of traffic twice: as an object in layer "traffic" and as a navigator entry
// under the same id. The location type picks a helper for lines, closed lines or polygons; circles
// and rectangles are first turned into polygons. The object is inserted first because that
// supplies the id, and it is taken out again if the navigator's step throws. Dynamic routing is
// paused while a line is followed along the roads. Warnings live in the navigator, and their
// objects are copied afresh into layer "nearby" when a warning call reports a change.
const CString& TrafficLayer()
{
    // A local static is built on the first call, so nothing depends on the order in which global
    // objects are constructed, and the returned reference stays valid afterwards.
    static const CString layer("traffic");
    return layer;
}

const CString& NearbyLayer()
{
    static const CString layer("nearby");
    return layer;
}

// The integer attribute of the warning copies.
constexpr uint32_t KWarningIntegerAttribute = 0x6000;
// The direction bits of a line's object: its first road is one-way in both senses, or not.
constexpr uint32_t KBothOneWayBits = 0x30;
// Both direction flags lie above the low eight bits, which hold the rounded speed, so the two
// parts can be joined with OR. A one-way line at speed 50 becomes 0x100 | 0x32 = 0x132.
constexpr uint32_t KLineBothWays = 0x200;
constexpr uint32_t KLineOneWay = 0x100;
// Coordinate type of the warning copies' radius: metres in the map's projection.
constexpr int32_t KMapMetres = 3;
// Search flag of the path searches that follow a traffic line.
constexpr uint32_t KSearchFlag = 1;

// Keeps a speed within 0 to 255 for both the map object and the navigator, so that the two copies
// of a piece of traffic agree apart from rounding.
double ClampedSpeed(double speed)
{
    // NaN needs its own test: it compares false with everything, so it would pass both range
    // checks and reach the rounding in IntegerSpeed.
    if (std::isnan(speed) || speed < 0)
        return 0;
    return speed > 255 ? 255 : speed;
}

// Clamping before rounding keeps the result within eight bits, clear of the direction flags.
// 254.6, which AddTrafficInfo still accepts, becomes 255.
uint32_t IntegerSpeed(double speed)
{
    return uint32_t(std::lround(ClampedSpeed(speed)));
}

// Reads the first contour only and drops the point types. There must be at least one contour; both
// callers check for exactly one beforehand.
std::vector<TPointFP> ContourPoints(const TGeometry& geometry)
{
    std::vector<TPointFP> points;
    for (const TGeometryPoint& p : geometry.Contours().front())
        points.emplace_back(p.x, p.y);
    return points;
}

// Turns dynamic routing off for the life of the guard, so that traffic added earlier does
// not bend the roads a new piece of traffic follows.
class CDynamicRoutingPause
{
public:
    // EnableDynamicRouting returns the setting it replaces. Keeping that value, instead of
    // assuming it was on, leaves routing off afterwards if it was off before.
    explicit CDynamicRoutingPause(CNavigator& navigator)
        : m_navigator(navigator), m_previous(navigator.EnableDynamicRouting(false))
    {
    }
    // Runs when the path search throws as well, so a failed search cannot leave dynamic routing
    // switched off.
    ~CDynamicRoutingPause() { m_navigator.EnableDynamicRouting(m_previous); }
    // A copy would restore the setting a second time, possibly after someone else had changed it.
    CDynamicRoutingPause(const CDynamicRoutingPause&) = delete;
    CDynamicRoutingPause& operator=(const CDynamicRoutingPause&) = delete;

private:
    // Held by reference, so the navigator must outlive the guard.
    CNavigator& m_navigator;
    bool m_previous;
};

} // namespace

// For calls that have nothing to do without a navigator: it gives null instead of making one, as
// EnsureNavigator would. Both the holder and the pointer inside it may be empty.
CNavigator* CFramework::ExistingNavigator() const
{
    return m_navigator && m_navigator->navigator ? m_navigator->navigator.get() : nullptr;
}

// Checks what is supported, then hands over by location type. On success id names both the map
// object and the navigator's entry, and DeleteTrafficInfo takes that same id.
TResult CFramework::AddTrafficInfo(uint64_t& id, const TTrafficInfo& info, const TLocationRef& location)
{
    // Written as a negated comparison so that NaN is refused together with 255 and above. Negative
    // speeds pass here and are raised to 0 by ClampedSpeed.
    if (!(info.speed < 255) || location.orientation == TRoadOrientation::AgainstLineDirection ||
        location.orientation == TRoadOrientation::Both)
        return TResult(KErrorUnimplemented);
    const TResult ensured = CatchResult([&] { EnsureNavigator(); });
    if (ensured)
        return ensured;
    const TGeometry& geometry = location.geometry;
    switch (location.type)
    {
        case TLocationRefType::Line:
            return AddLineTrafficInfo(id, geometry, info.speed, info.vehicle_types);
        case TLocationRefType::Circle:
            return CatchResult([&] {
                // A circle is exactly one centre point and a positive radius; the negated test
                // also turns away a NaN radius.
                if (geometry.Contours().size() != 1 || geometry.Contours().front().size() != 1 ||
                    !(location.radius > 0))
                    throw TResult(KErrorInvalidArgument);
                double x = geometry.Contours().front().front().x;
                double y = geometry.Contours().front().front().y;
                // The centre must be in map coordinates before the ring is built, because the
                // ring's points are laid out around it and labelled KCoordTypeMap.
                if (geometry.CoordType() != KCoordTypeMap)
                    ConvertPointOrThrow(x, y, geometry.CoordType(), KCoordTypeMap);
                const int64_t circumference = int64_t(2 * location.radius * std::numbers::pi);
                // One vertex for every 500 units of circumference, but at least 8 and at most
                // 1048576. Radius 1000 gives a circumference of 6283 and 12 vertices; radius 500
                // gives 3141, which would be 6 and is raised to 8.
                const int32_t vertices = int32_t(std::max<int64_t>(8, std::min<int64_t>(circumference / 500, 1 << 20)));
                CContour ring;
                ring.SetToRegularPolygon(x, y, location.radius / PointUnitSize(), vertices);
                // AddPolygonTrafficInfo refuses a geometry that is not closed.
                ring.SetClosed(true);
                const TGeometry polygon(ring, KCoordTypeMap, true);
                // The helper reports by return value, so its code is thrown again for the
                // surrounding CatchResult to hand back.
                if (const TResult code = AddPolygonTrafficInfo(id, polygon, info.speed, info.vehicle_types))
                    throw code;
            });
        case TLocationRefType::Rectangle:
        {
            // The two corners may share one contour or sit in two, so the points are counted and
            // gathered over all contours.
            size_t count = 0;
            for (const auto& contour : geometry.Contours())
                count += contour.size();
            if (count != 2)
                return TResult(KErrorInvalidArgument);
            std::vector<TGeometryPoint> corners;
            for (const auto& contour : geometry.Contours())
                corners.insert(corners.end(), contour.begin(), contour.end());
            // Any two opposite corners will do, in either order: (10, 5) and (2, 9) give the box
            // from (2, 5) to (10, 9).
            const TRectFP rect(std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                               std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y));
            return AddPolygonTrafficInfo(id, TGeometry(rect, geometry.CoordType()), info.speed, info.vehicle_types);
        }
        case TLocationRefType::Polygon:
            return AddPolygonTrafficInfo(id, geometry, info.speed, info.vehicle_types);
        case TLocationRefType::ClosedLine:
            return AddClosedLineTrafficInfo(id, geometry, info.speed, info.vehicle_types);
        default:
            // Point locations, and types this library does not know.
            return TResult(KErrorUnimplemented);
    }
}

// Follows the line along the roads, shows that road geometry in the traffic layer and gives the
// navigator the arcs passed. One contour with at least two points is needed.
TResult CFramework::AddLineTrafficInfo(uint64_t& id, const TGeometry& line, double speed, uint32_t vehicleTypes)
{
    if (line.Contours().size() != 1 || line.Contours().front().size() < 2)
        return TResult(KErrorInvalidArgument);
    return CatchResult([&] {
        CNavigator& navigator = EnsureNavigator();
        // The caller's geometry is const, so the opening and the conversion are done on a copy.
        TGeometry copy = line;
        copy.SetClosed(false);
        if (copy.CoordType() != KCoordTypeMap)
            m_map->ConvertGeometry(copy, KCoordTypeMap, ViewPerspective());
        const std::vector<TPointFP> points = ContourPoints(copy);
        uint32_t direction = KLineOneWay;
        try
        {
            // Only the road nearest the line's first point decides the direction flag for the
            // whole object. The first route profile takes part in the search if there is one.
            const TNearestRoadInfo road =
                m_map->FindNearestRoad(m_locale, m_routeProfiles.empty() ? nullptr : &m_routeProfiles.front(),
                                       points.front(), -1, TLocationMatchParam());
            if ((road.RoadType & KBothOneWayBits) == KBothOneWayBits)
                direction = KLineBothWays;
        }
        catch (const TResult&)
        {
            // Whatever code the search failed with, the caller sees KErrorNotFound; nothing has
            // been inserted at this point.
            throw TResult(KErrorNotFound);
        }
        CContour roads;
        std::vector<Router::TArcKey> arcs;
        {
            // The inner block ends the pause right after the search, so the previous setting is
            // back before the new traffic is added.
            CDynamicRoutingPause pause(navigator);
            navigator.PathGeometry(points, roads, &arcs, KSearchFlag);
        }
        // This fills in id, which the navigator call below needs as its key.
        InsertMapObjectOrThrow(0, TrafficLayer(), roads, CString(), direction | IntegerSpeed(speed), id, false);
        try
        {
            navigator.AddTrafficInfo(id, arcs, ClampedSpeed(speed), vehicleTypes);
        }
        catch (...)
        {
            // Without this removal a failed call would leave an object on the map with no traffic
            // behind it. The range from id to id covers just that object, and the original error
            // then goes on to the caller.
            uint64_t deleted = 0;
            DeleteObjectRange(0, id, id, deleted, CString());
            throw;
        }
    });
}

// Like a line, the ring is followed along the roads, but the navigator receives the enclosed area
// instead of a list of arcs, so no arcs are collected and the object's value carries no direction
// flag.
TResult CFramework::AddClosedLineTrafficInfo(uint64_t& id, const TGeometry& ring, double speed, uint32_t vehicleTypes)
{
    if (ring.Contours().size() != 1 || ring.Contours().front().size() < 3)
        return TResult(KErrorInvalidArgument);
    return CatchResult([&] {
        CNavigator& navigator = EnsureNavigator();
        TGeometry copy = ring;
        copy.SetClosed(true);
        auto& points = copy.Contours().front();
        // The path search must come back to its start. Points A, B, C become A, B, C, A; a ring
        // that already repeats its first point is left alone, which avoids a last leg of no
        // length.
        if (points.front().x != points.back().x || points.front().y != points.back().y)
            points.push_back(points.front());
        if (copy.CoordType() != KCoordTypeMap)
            m_map->ConvertGeometry(copy, KCoordTypeMap, ViewPerspective());
        CContour roads;
        {
            CDynamicRoutingPause pause(navigator);
            navigator.PathGeometry(ContourPoints(copy), roads, nullptr, KSearchFlag);
        }
        // The path search fills a new contour, so it has to be marked closed before it can serve
        // as an area.
        roads.SetClosed(true);
        InsertMapObjectOrThrow(0, TrafficLayer(), roads, CString(), IntegerSpeed(speed), id, false);
        try
        {
            navigator.AddTrafficInfoForArea(id, roads, ClampedSpeed(speed), vehicleTypes);
        }
        catch (...)
        {
            uint64_t deleted = 0;
            DeleteObjectRange(0, id, id, deleted, CString());
            throw;
        }
    });
}

// The end of the way for circles, rectangles, polygons and forbidden areas. The same outline goes
// to the map object and to the navigator, so what is shown is what is applied.
TResult CFramework::AddPolygonTrafficInfo(uint64_t& id, const TGeometry& polygon, double speed, uint32_t vehicleTypes)
{
    if (!polygon.IsClosed())
        return TResult(KErrorInvalidArgument);
    return CatchResult([&] {
        CNavigator& navigator = EnsureNavigator();
        const COutline outline = OutlineFromGeometry(polygon);
        InsertMapObjectOrThrow(0, TrafficLayer(), outline, CString(), IntegerSpeed(speed), id, false);
        try
        {
            navigator.AddTrafficInfoForArea(id, outline, ClampedSpeed(speed), vehicleTypes);
        }
        catch (...)
        {
            uint64_t deleted = 0;
            DeleteObjectRange(0, id, id, deleted, CString());
            throw;
        }
    });
}

TResult CFramework::AddForbiddenArea(uint64_t& id, const TGeometry& polygon)
{
    // A forbidden area is an ordinary traffic polygon with speed 0, so DeleteTrafficInfo removes
    // it like any other.
    return AddPolygonTrafficInfo(id, polygon, 0, 0);
}

// Removes the map object first and then the navigator's entry; the result is that of the
// navigator's step, or success if there is no navigator.
TResult CFramework::DeleteTrafficInfo(uint64_t id)
{
    uint64_t deleted = 0;
    DeleteObjectRange(0, id, id, deleted, CString());
    if (CNavigator* navigator = ExistingNavigator())
        return CatchResult([&] { navigator->DeleteTrafficInfo(id); });
    return TResult();
}

void CFramework::ClearTrafficInfo()
{
    if (CNavigator* navigator = ExistingNavigator())
        navigator->DeleteAllTrafficInfo();
}

bool CFramework::EnableTrafficInfo(bool enable)
{
    // Makes the navigator if need be, so the setting can be chosen before any traffic is added.
    // The result is the setting that was replaced.
    return EnsureNavigator().EnableDynamicRouting(enable);
}

std::pair<double, double> CFramework::DynamicInfoNearPoint(double x, double y, int32_t coordType,
                                                           uint32_t vehicleTypes)
{
    // The answer for no information: also given without a navigator and after any failure, so the
    // caller cannot tell these cases apart.
    const std::pair<double, double> none(255, 0);
    CNavigator* navigator = ExistingNavigator();
    if (!navigator)
        return none;
    std::pair<double, double> answer = none;
    const TResult code = CatchResult([&] {
        ConvertPointOrThrow(x, y, coordType, KCoordTypeMap);
        // Rounding to 32 bits needs this bound: 2147483646.9 still rounds to 2147483647, which
        // fits. NaN fails the comparison and is refused too.
        if (!(std::fabs(x) < 2147483647.0 && std::fabs(y) < 2147483647.0))
            throw TResult(KErrorOverflow);
        TRoutePoint point;
        point.point = TPoint(int32_t(std::lround(x)), int32_t(std::lround(y)));
        answer = navigator->DynamicInfoNearPoint(point, vehicleTypes, 0);
    });
    return code ? none : answer;
}

// --- Warnings ---

int32_t CFramework::AddNearbyObjectWarning(TResult& code, int32_t key, const MString& layers,
                                           const MString& condition, double distance, uint64_t maxCount)
{
    int32_t stored = 0;
    code = CatchResult([&] {
        const CNavigator::TWarningChange change =
            EnsureNavigator().AddNearbyObjectWarning(key, layers, condition, distance, maxCount);
        stored = change.Key;
        // Copying the objects and redrawing is only worth it when the navigator reports that its
        // objects changed. The key is returned either way, and 0 stands for failure.
        if (change.Changed)
            UpdateWarningObjects();
    });
    return code ? 0 : stored;
}

int32_t CFramework::AddVehicleRestrictionWarning(TResult& code, double distance, uint64_t maxCount)
{
    int32_t stored = 0;
    code = CatchResult([&] {
        const CNavigator::TWarningChange change = EnsureNavigator().AddVehicleRestrictionWarning(distance, maxCount);
        stored = change.Key;
        if (change.Changed)
            UpdateWarningObjects();
    });
    return code ? 0 : stored;
}

bool CFramework::DeleteNearbyObjectWarning(int32_t key)
{
    CNavigator* navigator = ExistingNavigator();
    if (!navigator)
        return false;
    const CNavigator::TWarningChange change = navigator->DeleteNearbyObjectWarning(key);
    if (change.Changed)
        UpdateWarningObjects();
    // Deleted and Changed are separate answers: a warning can be deleted without any change to the
    // objects on show.
    return change.Deleted;
}

bool CFramework::ClearNearbyObjectWarnings()
{
    CNavigator* navigator = ExistingNavigator();
    if (!navigator)
        return false;
    const bool hadObjects = navigator->ClearNearbyObjectWarnings();
    if (hadObjects)
        UpdateWarningObjects();
    return hadObjects;
}

// Replaces all warning copies: the old ones are deleted by their remembered ids, then the
// navigator's present list is copied. No comparison of old and new is made.
void CFramework::UpdateWarningObjects()
{
    if (!m_warningObjectIds.empty())
    {
        uint64_t deleted = 0;
        m_dataSet->DeleteObjects(0, m_warningObjectIds.data(), m_warningObjectIds.size(), deleted, CString());
        m_warningObjectIds.clear();
    }
    CNavigator* navigator = ExistingNavigator();
    if (!navigator)
        return;
    // The shared pointer keeps this list alive while it is being copied.
    const std::shared_ptr<const TNearbyObjectList> objects = navigator->NearbyObjects();
    if (objects)
    {
        const uint32_t integerAttribute = KWarningIntegerAttribute;
        for (const std::unique_ptr<CMapObject>& object : *objects)
        {
            if (!object)
                continue;
            const double radius = object->Type() == KMapObjectPoint ? 8 : object->Type() == KMapObjectLine ? 4 : 0;
            // Bit 32 of the extra value becomes the _warning attribute, so 0x100000000 gives
            // "_warning=1".
            const CString attribute((object->ExtraValue() >> 32) & 1 ? "_warning=1" : "_warning=0");
            uint64_t id = 0;
            // A zero result means success. Only then is the id remembered for the next deletion;
            // an object that cannot be copied is left out and the rest still appear.
            if (!CopyMapObject(0, NearbyLayer(), *object, radius, KMapMetres, id, false, attribute,
                               &integerAttribute))
                m_warningObjectIds.push_back(id);
        }
    }
    m_drawn = 0;
    NotifyDynamicDataChange();
}

} // namespace Galdrimon
