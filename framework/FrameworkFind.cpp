// The framework's find operations: by query, rectangle, text, display point and geometry,
// grouped by display text, and the searches queued on the find worker.
#include "framework/Framework.h"

#include "draw/Map.h"
#include "draw/MapStore.h"
#include "framework/FrameworkWorker.h"
#include "mapdata/FindInMapDataBases.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace Galdrimon
{

namespace
{

// A display coordinate as an integer: rounded half away from zero (ceiling for the radius);
// 15 for a value that is not a number or lies outside the 32-bit range.
int32_t DisplayInteger(double value, bool ceiling)
{
    const double rounded = ceiling ? std::ceil(value) : std::round(value);
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
        throw TResult(KErrorInvalidArgument);
    return int32_t(rounded);
}

} // namespace

TResult CFramework::Find(TFoundObjects& objects, const TObjectQuery& query)
{
    objects.clear();
    const TResult code = CatchResult([&] { m_map->Find(objects, query, nullptr, m_drawParam.get()); });
    if (code)
        objects.clear();
    return code;
}

TResult CFramework::FindGroups(std::vector<TMapObjectGroup>& groups, const TObjectQuery& query)
{
    groups.clear();
    const TResult code = CatchResult([&] {
        TFoundObjects found;
        m_map->Find(found, query, nullptr, m_drawParam.get());
        GroupFoundObjects(groups, found, query);
    });
    if (code)
        groups.clear();
    return code;
}

TResult CFramework::FindInRect(TFoundObjects& objects, uint64_t maxCount, const MString& layers, double x0,
                               double y0, double x1, double y1, int32_t coordType)
{
    objects.clear();
    TObjectQuery query;
    query.maxCount = maxCount > uint64_t(std::numeric_limits<int64_t>::max()) ? -1 : int64_t(maxCount);
    query.layers = layers;
    query.clip = TGeometry(TRectFP(x0, y0, x1, y1), TCoordType(coordType));
    return Find(objects, query);
}

TResult CFramework::FindText(TFoundObjects& objects, uint64_t maxCount, const MString& text,
                             TStringMatchMethod method, const MString& layers, const MString& attributes)
{
    objects.clear();
    TObjectQuery query;
    query.maxCount = maxCount > uint64_t(std::numeric_limits<int64_t>::max()) ? -1 : int64_t(maxCount);
    query.text = text;
    query.matchMethod = method;
    query.layers = layers;
    query.attributes = attributes;
    return Find(objects, query);
}

TResult CFramework::FindAtDisplayPoint(TFoundObjects& objects, uint64_t maxCount, double x, double y,
                                       double radius)
{
    objects.clear();
    const TResult code = CatchResult([&] {
        const int32_t px = DisplayInteger(x, false);
        const int32_t py = DisplayInteger(y, false);
        // The map takes radii above 32767 as 32767.
        const int32_t r = DisplayInteger(std::min(radius, 32767.0), true);
        m_map->FindAtDisplayPoint(objects, px, py, r, size_t(std::min<uint64_t>(maxCount, SIZE_MAX)),
                                  m_drawParam.get());
    });
    if (code)
        objects.clear();
    return code;
}

TResult CFramework::FindPointObjectsNear(TFoundObjects& objects, const TGeometry& geometry,
                                         const TObjectQuery* queryTemplate)
{
    objects.clear();
    return CatchResult([&] { objects = m_map->FindPointObjectsNear(geometry, queryTemplate); });
}

TResult CFramework::FindPolygonsContaining(TFoundObjects& objects, const TGeometry& geometry,
                                           const TObjectQuery* queryTemplate)
{
    objects.clear();
    return CatchResult([&] { objects = m_map->FindPolygonsContaining(geometry, queryTemplate); });
}

TResult CFramework::FindNearestRoad(TNearestRoadInfo& info, double x, double y, int32_t coordType, double heading,
                                    bool show)
{
    info = TNearestRoadInfo();
    return CatchResult([&] {
        if (coordType != KCoordTypeMap)
            ConvertPointOrThrow(x, y, coordType, KCoordTypeMap);
        info = m_map->FindNearestRoad(m_locale, m_routeProfiles.empty() ? nullptr : &m_routeProfiles.front(),
                                      TPointFP(x, y), heading, m_defaultLocationMatch);
        if (!show)
            return;
        m_map->SetViewPosition(TPointFP(info.NearestPoint.x, info.NearestPoint.y), KCoordTypeMap, m_followOffset,
                               false, ViewPerspective());
        // The direction, lengthened so that its rounding keeps the angle.
        const auto scaled = [](double v) {
            const double r = std::round(v * 1000);
            if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
                throw TResult(KErrorOverflow);
            return int32_t(r);
        };
        ShowRoutePosition(info.NearestPoint, TPoint(scaled(info.DirectionVector.x), scaled(info.DirectionVector.y)));
        m_map->SetScaleDenominator(10000);
        m_map->SetRotation(-info.Direction * std::numbers::pi / 180);
        ViewChanged();
    });
}

std::shared_ptr<CMapStore> CFramework::CollectDrawnObjects(std::shared_ptr<const CMapStyle> style,
                                                           const TRect& mapRect, bool drawing)
{
    return CollectObjectsInRect(m_map->MapDataBases(), m_drawParam.get(), std::move(style),
                                TRectFP(mapRect.minX, mapRect.minY, mapRect.maxX, mapRect.maxY), drawing);
}

namespace
{

// The find worker, made over a copy of the framework on first use.
CFrameworkWorker& EnsureWorker(std::unique_ptr<CFrameworkWorker>& worker, const CFramework& framework)
{
    if (!worker)
    {
        TResult code;
        worker = CreateFrameworkWorker(code, framework);
        if (!worker)
            throw code;
    }
    return *worker;
}

// A geometry of a queued search in map units, taken through the issuing framework's view
// before the request leaves its thread; empty for an empty geometry.
COutline MapOutline(const CMap& map, const TGeometry& geometry)
{
    return geometry.IsEmpty() ? COutline() : map.GeometryToMapOutline(geometry, nullptr, false);
}

// Runs a search on the worker's framework and answers: with the objects found, or with an
// empty vector when the search failed.
void AnswerFind(CFramework& copy, const std::function<void(CFramework&, CFramework::TFoundObjects&)>& search,
                const std::function<void(CFramework&, std::unique_ptr<CFramework::TFoundObjects>)>& answer)
{
    auto objects = std::make_unique<CFramework::TFoundObjects>();
    try
    {
        search(copy, *objects);
    }
    catch (...)
    {
        objects->clear();
    }
    answer(copy, std::move(objects));
}

// Queues a search of the query over the worker framework's maps; answer gets the worker's
// framework, the query and the objects found (empty when the search failed). The query's
// geometries go to map units through the issuing framework's view first.
void QueueFind(CFrameworkWorker& worker, const CMap& map, const TObjectQuery& query, bool discardWaiting,
               std::function<void(CFramework&, const TObjectQuery&, std::unique_ptr<CFramework::TFoundObjects>)> answer)
{
    auto request = std::make_shared<TObjectQuery>(query);
    auto clip = std::make_shared<COutline>(MapOutline(map, query.clip));
    auto location = std::make_shared<COutline>(MapOutline(map, query.location));
    worker.Add(
        [request, clip, location, answer = std::move(answer)](CFramework& copy) {
            AnswerFind(
                copy,
                [&](CFramework& f, CFramework::TFoundObjects& objects) {
                    // The array is held while the search runs.
                    const std::shared_ptr<CMapDataBaseArray> databases = f.MapDataSet()->MapDataBaseArray();
                    FindInMapDataBaseArray(objects, *databases, *request, *clip, *location);
                },
                [&](CFramework& f, std::unique_ptr<CFramework::TFoundObjects> objects) {
                    answer(f, *request, std::move(objects));
                });
        },
        discardWaiting);
}

} // namespace

TResult CFramework::FindAsync(TFindCallback callback, const TObjectQuery& query, bool discardWaiting)
{
    return CatchResult([&] {
        QueueFind(EnsureWorker(m_findWorker, *this), *m_map, query, discardWaiting,
                  [callback = std::move(callback)](CFramework&, const TObjectQuery&,
                                                   std::unique_ptr<TFoundObjects> objects) {
                      if (callback)
                          callback(std::move(objects));
                  });
    });
}

TResult CFramework::FindGroupsAsync(TFindGroupsCallback callback, const TObjectQuery& query, bool discardWaiting)
{
    return CatchResult([&] {
        QueueFind(EnsureWorker(m_findWorker, *this), *m_map, query, discardWaiting,
                  [callback = std::move(callback)](CFramework& f, const TObjectQuery& request,
                                                   std::unique_ptr<TFoundObjects> objects) {
                      // Grouped with the worker's framework, whose maps the search read.
                      auto groups = std::make_unique<std::vector<TMapObjectGroup>>();
                      f.GroupFoundObjects(*groups, *objects, request);
                      if (callback)
                          callback(std::move(groups));
                  });
    });
}

TResult CFramework::FindAddressAsync(TFindCallback callback, int64_t maxCount, const CAddressParts& address,
                                     bool fuzzy, bool discardWaiting)
{
    return QueueAddressRequest(std::move(callback), maxCount, address, fuzzy, discardWaiting);
}

TResult CFramework::QueueAddressRequest(TFindCallback callback, int64_t maxCount, const CAddressParts& address,
                                        bool fuzzy, bool discardWaiting)
{
    return CatchResult([&] {
        CFrameworkWorker& worker = EnsureWorker(m_findWorker, *this);
        auto parts = std::make_shared<CAddressParts>(address);
        worker.Add(
            [parts, maxCount, fuzzy, callback = std::move(callback)](CFramework& copy) {
                auto objects = std::make_unique<TFoundObjects>();
                // A failed search leaves the result empty and is answered all the same.
                copy.FindAddress(*objects, maxCount, *parts, fuzzy);
                if (callback)
                    callback(std::move(objects));
            },
            discardWaiting);
    });
}

} // namespace Galdrimon
