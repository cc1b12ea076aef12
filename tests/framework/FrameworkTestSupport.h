// What the framework tests share: frameworks over a small in-memory map or over the Monaco
// extract compiled by skelbor, and an observer that records what it is told.
#pragma once

#include "draw/Map.h"
#include "framework/Framework.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MemoryMapDataBase.h"
#include "support/SkelborMonaco.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon::Test
{

inline const char KPlainStyleSheet[] = "<GaldrimonStyleSheet/>";

// An in-memory map in web Mercator (point format 8) with one square in layer "land".
inline std::unique_ptr<CMemoryMapDataBase> SmallMemoryMap()
{
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    auto database = std::make_unique<CMemoryMapDataBase>(param);
    uint64_t id = 0;
    database->InsertObject(2, CString("land"), COutline(TRect(0, 0, 100000, 100000)), CString(), 0, id, false);
    return database;
}

// A framework over SmallMemoryMap, without fonts, with the plain style sheet.
inline std::unique_ptr<CFramework> SmallFramework(TResult& code)
{
    std::shared_ptr<CFrameworkEngine> engine = CreateFrameworkEngine(code, {}, 0, 0, 0);
    if (!engine)
        return nullptr;
    std::shared_ptr<CFrameworkMapDataSet> dataSet = CreateFrameworkMapDataSet(code, engine, SmallMemoryMap());
    if (!dataSet)
        return nullptr;
    TFrameworkParam param;
    param.Engine = engine;
    param.MapDataSet = dataSet;
    param.StyleSheetText = KPlainStyleSheet;
    return CFramework::Create(code, param);
}

// The parameters of a framework over a compiled Monaco map, with DejaVu Sans and the plain
// style sheet; the map file is empty when the sample data is absent.
inline TFrameworkParam MonacoParam(const std::string& options = "-route=no")
{
    TFrameworkParam param;
    param.MapFileName = CString(CompiledMonacoMap(options));
    param.StyleSheetText = KPlainStyleSheet;
    param.FontFileName = CString(GALDRIMON_FONT_DEJAVU_SANS);
    return param;
}

// A framework over the compiled Monaco map: null when the sample data is absent (the caller
// skips); a framework that cannot be made fails the test.
inline std::unique_ptr<CFramework> MonacoFramework(const std::string& options = "-route=no")
{
    const TFrameworkParam param = MonacoParam(options);
    if (param.MapFileName.ToUtf8().empty())
        return nullptr;
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    EXPECT_TRUE(framework) << code.Code();
    return framework;
}

// Records each notification as one letter: v view, m main data, d dynamic data, s style,
// l layer, n notice, r route, t turns, a state.
class CRecordingObserver : public MFrameworkObserver
{
public:
    void OnRoute(const CRoute*) override { events += 'r'; }
    void OnTurns(const TTurnInstruction& first, const TTurnInstruction* second,
                 const TTurnInstruction* continuation) override
    {
        events += 't';
        firstRoad = first.name.ToUtf8();
        secondGiven = second != nullptr;
        secondRoad = second ? second->name.ToUtf8() : std::string();
        continuationRoad = continuation ? continuation->name.ToUtf8() : std::string();
    }
    void OnState(TNavigationState) override { events += 'a'; }
    void OnViewChange() override { events += 'v'; }
    void OnMainDataChange() override { events += 'm'; }
    void OnDynamicDataChange() override { events += 'd'; }
    void OnStyleChange() override { events += 's'; }
    void OnLayerChange() override { events += 'l'; }
    void OnNoticeChange() override { events += 'n'; }

    std::string events;
    std::string firstRoad, secondRoad, continuationRoad;
    bool secondGiven = false;
};

// Local metres east and north of a point per degree of longitude and latitude there.
inline TPointFP MetresPerDegree(const TPointFP& at)
{
    return TPointFP(111320 * std::cos(at.y * M_PI / 180), 110574);
}

// The point `east` and `north` metres from a point in degrees.
inline TPointFP Moved(const TPointFP& from, double east, double north)
{
    const TPointFP m = MetresPerDegree(from);
    return TPointFP(from.x + east / m.x, from.y + north / m.y);
}

// Metres from a point to a path, both in degrees (flat earth near the point).
inline double MetresFromPath(const std::vector<TPointFP>& path, const TPointFP& p)
{
    const TPointFP m = MetresPerDegree(p);
    double best = 1e300;
    for (size_t i = 0; i + 1 < path.size(); i++)
    {
        const double ax = (path[i].x - p.x) * m.x, ay = (path[i].y - p.y) * m.y;
        const double bx = (path[i + 1].x - p.x) * m.x, by = (path[i + 1].y - p.y) * m.y;
        const double dx = bx - ax, dy = by - ay;
        const double length2 = dx * dx + dy * dy;
        const double t = length2 > 0 ? std::clamp(-(ax * dx + ay * dy) / length2, 0.0, 1.0) : 0;
        best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
    }
    return best;
}

// The route's path in degrees, without repeated points.
inline std::vector<TPointFP> PathDegrees(CFramework& framework, const CRoute& route)
{
    std::vector<TPointFP> path;
    for (const auto& segment : route.Segments())
        for (size_t i = 0; i < segment->path.PointCount(); i++)
        {
            const TPoint p = segment->path.PointAt(i);
            double x = p.x, y = p.y;
            framework.Map()->ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDegrees);
            if (path.empty() || path.back().x != x || path.back().y != y)
                path.emplace_back(x, y);
        }
    return path;
}

// Points every `step` metres along a path in degrees (lengths by a flat-earth approximation,
// good to a fraction of a percent over a few kilometres), from its first point to its last.
inline std::vector<TPointFP> PointsAlong(const std::vector<TPointFP>& path, double step)
{
    std::vector<TPointFP> points;
    if (path.empty())
        return points;
    points.push_back(path.front());
    double carried = 0;
    for (size_t i = 1; i < path.size(); i++)
    {
        const double metresPerDegreeX = 111320 * std::cos(path[i].y * M_PI / 180);
        const double dx = (path[i].x - path[i - 1].x) * metresPerDegreeX;
        const double dy = (path[i].y - path[i - 1].y) * 110574;
        const double length = std::hypot(dx, dy);
        double along = step - carried;
        for (; along <= length; along += step)
        {
            const double f = along / length;
            points.emplace_back(path[i - 1].x + f * (path[i].x - path[i - 1].x),
                                path[i - 1].y + f * (path[i].y - path[i - 1].y));
        }
        carried = length - (along - step);
    }
    points.push_back(path.back());
    return points;
}

// A fix with time, position and speed (km/h).
inline TNavigationData PositionFix(const TPointFP& degrees, double time, double speed)
{
    TNavigationData fix;
    fix.Validity = TNavigationData::KTimeValid | TNavigationData::KPositionValid | TNavigationData::KSpeedValid;
    fix.Time = time;
    fix.Longitude = degrees.x;
    fix.Latitude = degrees.y;
    fix.Speed = speed;
    return fix;
}

// Records the navigation states reported, in order, besides the letters.
class CStateRecorder : public CRecordingObserver
{
public:
    void OnState(TNavigationState state) override
    {
        CRecordingObserver::OnState(state);
        states.push_back(int(state));
    }
    std::vector<int> states;
};

} // namespace Galdrimon::Test
