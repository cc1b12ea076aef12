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

namespace
{

// The table's own view of the database's file: the database's reader moves between calls,
// so every chunk is copied out of it into a buffer owned here.
class CCopyingInputStream : public MInputStream
{
public:
    explicit CCopyingInputStream(TDataInputStream& reader) : m_reader(reader), m_size(reader.Source().Size()) {}

    void Read(const uint8_t*& data, size_t& length) override
    {
        if (m_position >= m_size)
            throw TResult(KErrorEndOfData);
        const size_t wanted = size_t(std::min<int64_t>(int64_t(m_buffer.size()), m_size - m_position));
        m_reader.Seek(m_position);
        size_t copied = 0;
        m_reader.Read(m_buffer.data(), wanted, copied);
        if (copied == 0)
            throw TResult(KErrorEndOfData);
        data = m_buffer.data();
        length = copied;
        m_position += int64_t(copied);
    }
    bool EndOfData() const override { return m_position >= m_size; }
    void Seek(int64_t position) override { m_position = position; }
    int64_t Position() const override { return m_position; }
    int64_t Size() const override { return m_size; }

private:
    TDataInputStream& m_reader;
    int64_t m_size = 0;
    int64_t m_position = 0;
    std::array<uint8_t, 4096> m_buffer{};
};

} // namespace

CTECHRouter::CTECHRouter(const MRoutingMap& map, const std::vector<CMapDataBase*>& databases,
                         int32_t routeTableType)
    : CRouter(map)
{
    if (databases.empty() || !databases.front())
        throw TResult(KErrorInvalidArgument);
    // Tiled tables are not read by this router yet.
    if (routeTableType != KSectionRouteTurnExpandedContractionHierarchy)
        throw TResult(KErrorUnimplemented);
    m_database = databases.front();
    if (m_database->PointFormat() == KPointFormat32ndMapUnits)
        m_scale = 0.03125;
    TDataInputStream* reader = m_database->RouteTableReader(routeTableType);
    if (!reader)
        throw TResult(KErrorUnimplemented);
    const TSectionPosition section = m_database->SectionLookup(uint32_t(routeTableType));
    m_input = std::make_unique<CCopyingInputStream>(*reader);
    m_table = std::make_unique<CTECHTable>(*m_input, int64_t(section.position),
                                           int64_t(section.position + section.length),
                                           unsigned(reader->FilePosBytes()));
    if (m_table->ProfileCount() == 0)
        throw TResult(KErrorNotFound);
    const std::unique_ptr<TMapMetaData> meta = m_database->MetaData();
    const bool sideKnown = meta && meta->drivingSideKnown;
    for (size_t i = 0; i < m_table->ProfileCount(); i++)
    {
        TRouteProfile profile = m_table->Profile(i);
        if (!sideKnown)
            profile.cross_traffic_turn_time = profile.turn_time;
        m_profiles.push_back(std::move(profile));
    }
    m_current = std::make_unique<CTECHRouterForProfile>(map, *m_database, *m_table, 0);
    m_profile = m_current->Profile();
    m_compiledProfile = m_current->CompiledProfile();
    m_scale = m_current->Scale();
}

CTECHRouter::~CTECHRouter() = default;

int64_t CTECHRouter::FindPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                              std::array<uint8_t, 32>* record)
{
    const int64_t steps = m_current->FindPath(start, end, flags, cost, record);
    m_searchSteps = m_current->SearchSteps();
    return steps;
}

void CTECHRouter::AppendPathToRoute(CRoute& route)
{
    m_current->SetLanguage(m_language);
    m_current->AppendPathToRoute(route);
}

void CTECHRouter::AppendPathGeometry(MWritableContour& points, std::vector<TArcKey>* arcs)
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
    auto next = std::make_unique<CTECHRouterForProfile>(*m_map, *m_database, *m_table, size_t(index));
    m_current = std::move(next);
    m_currentIndex = index;
    m_profile = m_current->Profile();
    m_compiledProfile = m_current->CompiledProfile();
}

} // namespace Galdrimon::Router
