// The addresses of points and objects on a map (CMap's address block), built with
// TAddressBuilder.
#include "draw/AddressBuilder.h"
#include "draw/Map.h"

#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/FindInMapDataBases.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/ObjectQuery.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

namespace Galdrimon
{

namespace
{

// The layers searched round a point, and the search's half-size in metres.
constexpr const char* KAddressLayers = "land/ waterway/ road/ railway/ path/ address/ building/ tourism/ amenity/";
constexpr double KAddressSearchMetres = 250;

// A found object as the address at a point scores it.
struct TScored
{
    const CMapObject* object = nullptr;
    int32_t category = 0;
    double distance = 0;
    bool named = false;
};

// The label is not empty, or some attribute names it: a "name:" key, "ref",
// "addr:housename" or "addr:housenumber".
bool HasName(const CMapObject& object)
{
    size_t position = 0;
    TText key;
    TText value;
    while (object.NextStringAttribute(position, key, value))
    {
        if (key.IsEmpty())
        {
            if (!value.IsEmpty())
                return true;
            continue;
        }
        const std::u16string_view k = key.View();
        if (k.starts_with(u"name:") || k == u"ref" || k == u"addr:housename" || k == u"addr:housenumber")
            return true;
    }
    return false;
}

// A candidate kept while the scores are read.
struct TCandidate
{
    const CMapObject* object = nullptr;
    double distance = DBL_MAX;
};

std::vector<std::unique_ptr<CMapObject>> FindWithCondition(const CMap& map, const TGeometry& geometry,
                                                           const TObjectQuery* queryTemplate, bool widen,
                                                           const char* condition)
{
    std::vector<std::unique_ptr<CMapObject>> found;
    if (geometry.IsEmpty())
        return found;
    const COutline outline = map.GeometryToMapOutline(geometry, nullptr, widen);
    TObjectQuery query = queryTemplate ? *queryTemplate : TObjectQuery();
    query.clip = TGeometry(outline, KCoordTypeMap, true);
    query.condition = CString(condition);
    if (!queryTemplate)
        query.timeLimit = std::numeric_limits<double>::quiet_NaN();
    FindInMapDataBases(found, map.MapDataBases(), query, outline, COutline());
    return found;
}

} // namespace

std::vector<std::unique_ptr<CMapObject>> CMap::FindPointObjectsNear(const TGeometry& geometry,
                                                                    const TObjectQuery* queryTemplate) const
{
    std::vector<std::unique_ptr<CMapObject>> found = FindWithCondition(*this, geometry, queryTemplate, false, "@=0");
    // The search selects by bounds; an area keeps only the points inside it or on its edge.
    const COutline outline = GeometryToMapOutline(geometry, nullptr, false);
    if (geometry.IsClosed() && outline.Area() != 0)
        std::erase_if(found, [&](const std::unique_ptr<CMapObject>& object) {
            const TPointFP point = object->PointAtLength(0);
            return !outline.Contains(point) && outline.DistanceToPoint(point) > 0;
        });
    return found;
}

std::vector<std::unique_ptr<CMapObject>> CMap::FindPolygonsContaining(const TGeometry& geometry,
                                                                      const TObjectQuery* queryTemplate) const
{
    TGeometry closed = geometry;
    closed.SetClosed(geometry.Contours().front().size() > 2);
    std::vector<std::unique_ptr<CMapObject>> found = FindWithCondition(*this, closed, queryTemplate, true, "@=2");
    // The search selects by bounds; keep the polygons that the geometry meets.
    if (found.empty())
        return found;
    const COutline outline = GeometryToMapOutline(geometry, nullptr, false);
    std::erase_if(found, [&](const std::unique_ptr<CMapObject>& polygon) {
        const TContour first = outline.ContourAt(0);
        if (first.PointCount())
        {
            const TOutlinePoint p = first.PointAt(0);
            if (polygon->Contains(TPointFP(p.x, p.y)))
                return false;
        }
        return DistanceBetweenPaths(*polygon, outline) > 0;
    });
    return found;
}

CAddressParts CMap::GetAddressAtPoint(double x, double y, TCoordType coordType, const std::string& language,
                                      bool places) const
{
    const TPointFP q = ToMapUnits(TPointFP(x, y), coordType, nullptr);
    return GetAddressAtPoint(q, language, places);
}

CAddressParts CMap::GetAddressAtPoint(const TPointFP& q, const std::string& language, bool places) const
{
    return AddressAtPoint(q, language, places, KAddressSearchMetres, nullptr);
}

CAddressParts CMap::AddressAtPoint(const TPointFP& q, const std::string& language, bool places, double searchMetres,
                                   bool* streetCertain) const
{
    const TPointFP p(std::round(q.x), std::round(q.y));
    CAddressParts address;
    TAddressBuilder builder(*this, nullptr, address, language);
    const double m = builder.Metre();

    TObjectQuery query;
    query.layers = CString(KAddressLayers);
    query.merge = false;
    query.timeLimit = std::numeric_limits<double>::quiet_NaN();
    const double half = searchMetres * m;
    const TRectFP square{p.x - half, p.y - half, p.x + half, p.y + half};
    const COutline clip = TGeometry(square, KCoordTypeMap).ToOutline();
    std::vector<std::unique_ptr<CMapObject>> found;
    FindInMapDataBases(found, MapDataBases(), query, clip, COutline());

    // Scores: the candidates among the objects found, in search order.
    std::vector<TScored> scored;
    scored.reserve(found.size());
    for (const auto& object : found)
    {
        if (object->Type() == KMapObjectArray)
            continue;
        const int32_t c = object->FeatureCategory();
        if ((c >= 0 && c <= 1) || c > 25)
            continue;
        const bool named = HasName(*object);
        if (!named && c != 3 && !(c >= 11 && c <= 20))
            continue;
        const double d = ObjectDistance(*object, q);
        if ((c <= 3 && d > 100 * m) || d >= double(1 << 24))
            continue;
        scored.push_back(TScored{object.get(), c, std::trunc(d), named});
    }

    TCandidate nearCandidate;
    TCandidate road;
    TCandidate namedRoad;
    TCandidate path;
    TCandidate small;
    double smallArea = DBL_MAX;
    TCandidate large;
    double largeArea = DBL_MAX;
    for (const TScored& s : scored)
    {
        const int32_t k = s.category;
        const double d = s.distance;
        if (k <= 3)
        {
            if (d < nearCandidate.distance && (k != 2 || s.object->Type() == KMapObjectPoint))
                nearCandidate = TCandidate{s.object, d};
        }
        else if (k >= 11 && k <= 20)
        {
            if (s.object->IntegerAttribute() & 1)
                continue;
            if (d < road.distance)
                road = TCandidate{s.object, d};
            if (s.named && d < namedRoad.distance)
                namedRoad = TCandidate{s.object, d};
        }
        else if (k == 5)
        {
            if (d < path.distance)
                path = TCandidate{s.object, d};
        }
        else
        {
            if (s.object->Type() == KMapObjectLine)
                continue;
            // Only an object nearer than one of the two kept can take its place: the area of
            // a farther one is not needed (unless measuring it fails, which throws).
            if (d > small.distance && d > large.distance && s.object->Projection())
                continue;
            double area = 10000;
            if (s.object->Type() != KMapObjectPoint)
            {
                TResult result;
                area = m_areaCache.Area(*s.object, result);
                if (result)
                    throw result;
            }
            TCandidate& kept = area > 100000 ? large : small;
            double& keptArea = area > 100000 ? largeArea : smallArea;
            if (d < kept.distance || (d == kept.distance && area < keptArea))
            {
                kept = TCandidate{s.object, d};
                keptArea = area;
            }
        }
    }

    // Within a smaller square the street is the one the whole square gives when a named road
    // and the nearest road lie inside it (by more than the rounding of the point): every
    // object outside is farther than both, so no road, path or building outside could be
    // chosen, and a near object or small area that decides is nearer still. The objects
    // inside come in the same order, so ties fall the same way. Only the named ways around a
    // building whose street differs (below) reach out to 100 m.
    if (streetCertain)
        *streetCertain = namedRoad.object && namedRoad.distance < half - 2 && road.distance < half - 2;

    // The street: the named road within 50 m, else the nearest road. The near object is the
    // building when the nearest road is not nearer than it.
    const TCandidate street = namedRoad.object && namedRoad.distance <= 50 * m ? namedRoad : road;
    TCandidate building = nearCandidate.object && nearCandidate.distance <= road.distance ? nearCandidate : TCandidate();

    if (building.object)
    {
        builder.SetNearbyObjects(&found, clip.Bounds());
        builder.SetObject(building.object);
        builder.AddBuilding(&p, building.distance);
    }

    // A building that names another street than the nearest named road is kept only when
    // that road is the named way nearest to it.
    if (building.object && !address.building.IsEmpty() && building.distance != 0 && namedRoad.object &&
        !(address.street == namedRoad.object->Label()))
    {
        if (streetCertain && half <= 100 * m + 2)
            *streetCertain = false;
        const CMapObject* nearestWay = nullptr;
        double nearestWayDistance = DBL_MAX;
        for (const TScored& s : scored)
        {
            if (!s.named || s.category < 5 || s.category > 20 || s.distance > 100 * m)
                continue;
            const double d = ObjectDistance(*s.object, *building.object);
            if (d < nearestWayDistance)
            {
                nearestWayDistance = d;
                nearestWay = s.object;
            }
        }
        if (nearestWay != namedRoad.object)
        {
            address.Clear();
            builder.ResetBestSoFar();
            building = TCandidate();
        }
    }

    // The object that describes the place.
    const CMapObject* z = nullptr;
    std::unique_ptr<CMapObject> position;
    if (small.object && nearCandidate.distance > 10 * m && small.distance + 10 * m < namedRoad.distance)
    {
        z = small.object;
        address.building.Clear();
    }
    else if (building.object)
        z = building.object;
    else
    {
        z = path.object && path.distance < road.distance ? path.object : street.object;
        if (!z)
            z = small.object;
        if (!z)
            z = large.object;
        if (!z)
        {
            const std::shared_ptr<CProjection> projection =
                MapDataBases().empty() ? nullptr : MapDataBases().front()->Projection();
            position = std::make_unique<CBasicMapObject>(TPoint(int32_t(p.x), int32_t(p.y)),
                                                         MakeLayerName("_position"), projection, 0, 0);
            z = position.get();
        }
    }
    builder.SetObject(z);

    if (address.street.IsEmpty())
    {
        if (street.object && z != path.object)
            builder.SetStreet(street.object, namedRoad.object, road.distance);
        else
            builder.SetStreet(path.object, nullptr, path.distance);
    }
    if (places)
        builder.AddPlaces(&p, TAddressMode::Point);
    return address;
}

bool CMap::GetAddressAtPoint(const TPoint& point, CString& streetName) const
{
    // Routers ask this for every point they join to the roads, which lie near roads: squares
    // of 120 and 240 m settle the street in most places, at a fraction of the cost of the
    // whole 500 m square. A search's cost is mostly that of walking the layers' trees, which
    // hardly depends on the square's size: a smaller first square is settled too rarely to
    // pay for the searches it adds.
    const TPointFP q(point.x, point.y);
    CAddressParts address;
    bool certain = false;
    for (const double metres : {60.0, 120.0})
    {
        address = AddressAtPoint(q, std::string(), false, metres, &certain);
        if (certain)
            break;
    }
    if (!certain)
        address = GetAddressAtPoint(q, std::string(), false);
    // "[unnamed residential road]" and its kin describe a road without naming it.
    if (address.street.IsEmpty() || address.street[0] == u'[')
        return false;
    streetName = address.street;
    return true;
}

CAddressParts CMap::GetObjectAddress(const CMapObject& object, const std::string& language) const
{
    CAddressParts address;
    TAddressBuilder builder(*this, &object, address, language);
    builder.AddPlaces(nullptr, TAddressMode::Object);
    return address;
}

CAddressParts CMap::GetObjectAddressIfUseful(const CMapObject& object, const std::string& language, bool& useful) const
{
    CAddressParts address;
    TAddressBuilder builder(*this, &object, address, language);
    int32_t c = builder.Summary().category;
    if (c == 25 || c == 26 || c == 31)
        c = 32;
    builder.AddAddressObject(object, c, 0);
    builder.AddPostcodePointDetails(address, object, builder.LocalityRank());
    useful = builder.IsUseful();
    return address;
}

} // namespace Galdrimon
