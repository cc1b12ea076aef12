/*
 * Keeps one set of tables and hands each search to the per-profile router in m_current. A search
 * leaves its path inside that router, and the append calls read it from there, so they must follow
 * SearchPath. Selecting another profile replaces the router, and the path found before goes with
 * it.
 */
#include "routing/TECHRouter.h"

#include "base/DataInputStream.h"
#include "base/InputStream.h"
#include "base/Result.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/Type1MapFormat.h"

#include <algorithm>

namespace Galdrimon::Router
{

CTECHRouter::CTECHRouter(const MRoutingMap& map, const std::vector<CMapDataBase*>& databases,
                         int32_t routeTableType)
    : CRouter(map)
{
    // m_current holds a reference to these entries; being declared after m_entries, it is
    // destroyed first.
    m_entries = std::make_unique<CTECHMapEntries>(databases, routeTableType);
    CMapDataBase& main = m_entries->MainDataBase();
    if (main.PointFormat() == KPointFormat32ndMapUnits)
        m_scale = 0.03125;
    const CTECHTable& table = m_entries->MainTable();
    // Profile 0 is selected below, so at least one must exist.
    if (table.ProfileCount() == 0)
        throw TResult(KErrorNotFound);
    const std::unique_ptr<TMapMetaData> meta = main.MetaData();
    const bool sideKnown = meta && meta->drivingSideKnown;
    for (size_t i = 0; i < table.ProfileCount(); i++)
    {
        TRouteProfile profile = table.Profile(i);
        // Without a known driving side, no turn can be told to cross traffic: times of 5 and 12
        // (crossing) are both reported as 5. Only this copy changes.
        if (!sideKnown)
            profile.cross_traffic_turn_time = profile.turn_time;
        m_profiles.push_back(std::move(profile));
    }
    m_current = std::make_unique<CTECHRouterForProfile>(map, *m_entries, 0);
    m_profile = m_current->Profile();
    m_compiledProfile = m_current->CompiledProfile();
    m_scale = m_current->Scale();
}

CTECHRouter::~CTECHRouter() = default;

int64_t CTECHRouter::SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                                std::array<uint8_t, 32>* record)
{
    const int64_t steps = m_current->FindPath(start, end, flags, cost, record);
    // Not reached when FindPath throws; the count of the search before then stays.
    m_searchSteps = m_current->SearchSteps();
    return steps;
}

void CTECHRouter::AppendSearchedPath(CRoute& route)
{
    // Passed on at each append, since a profile change brings in a new inner router.
    m_current->SetLanguage(m_language);
    m_current->AppendPathToRoute(route);
}

void CTECHRouter::AppendSearchedGeometry(MWritableContour& points, std::vector<TArcKey>* arcs)
{
    m_current->AppendPathGeometry(points, arcs);
}

void CTECHRouter::ResetSearch(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags)
{
    m_current->ResetSearch(start, end, flags);
}

int32_t CTECHRouter::StoredProfileCount() const
{
    return int32_t(m_profiles.size());
}

const TRouteProfile* CTECHRouter::StoredProfile(int32_t index) const
{
    if (index < 0 || index >= StoredProfileCount())
        return nullptr;
    return &m_profiles[size_t(index)];
}

void CTECHRouter::SelectStoredProfile(int32_t index)
{
    if (index == m_currentIndex)
        return;
    if (index < 0 || index >= StoredProfileCount())
        throw TResult(KErrorNotFound);
    // Built before anything is replaced: if the constructor throws, the old router, its path and
    // the index stay in step.
    auto next = std::make_unique<CTECHRouterForProfile>(*m_map, *m_entries, size_t(index));
    m_current = std::move(next);
    m_currentIndex = index;
    m_profile = m_current->Profile();
    m_compiledProfile = m_current->CompiledProfile();
}

} // namespace Galdrimon::Router
