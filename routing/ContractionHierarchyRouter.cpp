/*
 * Reads the stored profiles of a map's route tables and hands searches on to a router made for one
 * of them. The constructor takes the table section of the first database, or of several when
 * tiled, and ReadStoredProfiles follows the chain of tables in it to fill m_entries. The
 * per-profile router m_current refers to m_entries, so the entries are complete before it is made
 * and stay unchanged afterwards. Paths are appended from the last search of m_current, so a search
 * must come first, and again once SelectStoredProfile has put another router in its place.
 */
#include "routing/ContractionHierarchyRouter.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/Type1MapFormat.h"

#include <algorithm>

namespace Galdrimon::Router
{

namespace
{

// Reads the chain of per-profile tables of one entry, starting at its first table.
void ReadStoredProfiles(TRouteTableEntry& entry, int64_t firstTable)
{
    TDataInputStream& stream = *entry.stream;
    const int width = stream.FilePosBytes();
    int64_t table = firstTable;
    // Too few bytes left for the 4-byte offset and one file position end the chain without an
    // error.
    while (table + 4 + width <= entry.section_end)
    {
        stream.Seek(table);
        const uint32_t restrictionOffset = stream.ReadUint32();
        // Read only to move the stream on to the version; the link that is followed stands just
        // before the lists.
        stream.ReadFilePos();
        if (restrictionOffset < 10)
            break;
        const uint32_t version = stream.ReadUint32Varint();
        if (version > 3)
            throw TResult(KErrorUnknownDataFormat);
        const std::string xml = stream.ReadStdString();
        const int64_t lists = table + int64_t(restrictionOffset);
        if (lists > entry.section_end || stream.Position() > lists)
            throw TResult(KErrorCorrupt);
        TRouteTableEntry::TStoredProfileEntry stored;
        // The arcs on small islands, where the table lists them before its next-table field.
        const int64_t nextField = lists - (version >= 2 ? width : 0);
        // With a table at 1000, an offset of 300 and 4-byte positions, the lists begin at 1300 and
        // a version 2 table has its next-table field at 1296. Bytes between the XML's end and 1296
        // hold the island arcs. Where there are none, islands_known stays false, which is not the
        // same as a list of no arcs.
        if (stream.Position() < nextField)
        {
            const uint64_t count = stream.ReadUint64Varint();
            // The position is tested first, since a negative difference would become a huge
            // unsigned number. With 40 bytes left and 4-byte positions, a count above 10 is
            // refused before resize allocates for it.
            if (stream.Position() > nextField || count > uint64_t(nextField - stream.Position()) / uint64_t(width))
                throw TResult(KErrorCorrupt);
            stored.island_arcs.resize(count);
            for (uint64_t& arc : stored.island_arcs)
                arc = stream.ReadFilePos();
            std::sort(stored.island_arcs.begin(), stored.island_arcs.end());
            stored.islands_known = true;
        }
        uint64_t next = 0;
        if (version >= 2)
        {
            stream.Seek(lists - width);
            next = stream.ReadFilePos();
        }
        {
            TMemoryInputStream text(xml.data(), int64_t(xml.size()));
            stored.profile = TRouteProfile::ReadFromXml(text);
        }
        stored.table_start = table;
        // Every count must fit into the bytes left of the section, one byte an entry at least.
        stream.Seek(lists);
        // The count is already read when Position is asked, so only the bytes after it are
        // reckoned: with 100 left, 101 is refused before a vector is sized by it.
        const auto checked = [&](uint64_t count) {
            if (count > uint64_t(entry.section_end - stream.Position()))
                throw TResult(KErrorCorrupt);
            return count;
        };
        const uint64_t listCount = checked(stream.ReadUint64Varint());
        stored.restriction_lists.resize(listCount);
        for (auto& list : stored.restriction_lists)
        {
            const uint64_t n = checked(stream.ReadUint64Varint());
            list.resize(n);
            for (uint32_t& value : list)
                value = stream.ReadUint32Varint();
        }
        entry.profiles.push_back(std::move(stored));
        if (next == 0)
            break;
        // A next table lies after this one's header, so the chain cannot loop.
        if (next < restrictionOffset)
            throw TResult(KErrorCorrupt);
        // The link counts from this table's start, not the section's: 500 read in a table at 1000
        // leads to 1500.
        table += int64_t(next);
    }
}

} // namespace

CContractionHierarchyRouter::CContractionHierarchyRouter(const MRoutingMap& map,
                                                         const std::vector<CMapDataBase*>& databases,
                                                         int32_t routeTableType)
    : CRouter(map), m_routeTableType(routeTableType)
{
    if (databases.empty() || !databases.front())
        throw TResult(KErrorInvalidArgument);
    const bool tiled = routeTableType == KSectionRouteTiledContractionHierarchy;
    if (routeTableType != KSectionRouteContractionHierarchy &&
        routeTableType != KSectionRouteContractionHierarchyStandAlone && !tiled)
        throw TResult(KErrorUnimplemented);
    if (databases.front()->PointFormat() == KPointFormat32ndMapUnits)
        m_scale = 0.03125;
    CTileSet tiles;
    for (CMapDataBase* database : databases)
    {
        if (!database)
            throw TResult(KErrorInvalidArgument);
        TRouteTableEntry entry;
        entry.database = database;
        entry.stream = database->RouteTableReader(routeTableType);
        // A tile map of a square without roads has no route table: the other tiles serve.
        if (!entry.stream && tiled)
            continue;
        if (!entry.stream)
            throw TResult(KErrorUnimplemented);
        const TSectionPosition section = database->SectionLookup(uint32_t(routeTableType));
        entry.section_start = int64_t(section.position);
        entry.section_end = int64_t(section.position + section.length);
        try
        {
            int64_t firstTable = entry.section_start;
            if (tiled)
            {
                // The tile map's header: its length, the map set id, the tile code and size.
                const uint32_t headerLength = entry.stream->ReadUint32();
                const uint32_t mapSet = entry.stream->ReadUint32();
                entry.tile_code = entry.stream->ReadUint16();
                entry.tile_size[0] = entry.stream->ReadByte();
                entry.tile_size[1] = entry.stream->ReadByte();
                // The fields above take 4 + 4 + 2 + 1 + 1 = 12 bytes, so a shorter length would
                // put the first table inside the header. Code 0 is kept for entries that are not
                // tiled.
                if (headerLength < 12 || entry.tile_code == 0)
                    throw TResult(KErrorCorrupt);
                // The entry is dropped here before its tables are read, and the loop goes on with
                // the next database.
                if (!tiles.Accept(mapSet, entry.tile_code))
                    continue;
                m_mapSetId = tiles.MapSetId();
                firstTable += headerLength;
            }
            ReadStoredProfiles(entry, firstTable);
        }
        catch (const TResult& result)
        {
            // A table cut short is corrupt.
            throw result.Code() == KErrorEndOfData ? TResult(KErrorCorrupt) : result;
        }
        m_entries.push_back(std::move(entry));
        // Only tiled tables span several databases.
        if (!tiled)
            break;
    }
    // Only tiled tables get here with no entry, when each database was passed over; an untiled one
    // has thrown by now.
    if (m_entries.empty())
        throw TResult(KErrorUnimplemented);
    if (m_entries.front().profiles.empty())
        throw TResult(KErrorNotFound);
    // The router keeps a reference to m_entries, so nothing may be added to or removed from it
    // from here on.
    m_current = std::make_unique<CContractionHierarchyRouterForProfile>(map, m_entries, 0, routeTableType);
    m_profile = m_current->Profile();
    m_compiledProfile = m_current->CompiledProfile();
    m_scale = m_current->Scale();
}

// m_current is declared after m_entries and so is destroyed first, while the entries it refers to
// still exist.
CContractionHierarchyRouter::~CContractionHierarchyRouter() = default;

int64_t CContractionHierarchyRouter::SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags,
                                                uint64_t* cost, std::array<uint8_t, 32>* record)
{
    // If this throws, m_searchSteps keeps the count of the search before.
    const int64_t steps = m_current->FindPath(start, end, flags, cost, record);
    m_searchSteps = m_current->SearchSteps();
    return steps;
}

void CContractionHierarchyRouter::AppendSearchedPath(CRoute& route)
{
    // Passed on at each call, because a router made by SelectStoredProfile has not been given the
    // language set on this one.
    m_current->SetLanguage(m_language);
    m_current->AppendPathToRoute(route);
}

void CContractionHierarchyRouter::AppendSearchedGeometry(MWritableContour& points, std::vector<TArcKey>* arcs)
{
    m_current->AppendPathGeometry(points, arcs);
}

void CContractionHierarchyRouter::ResetSearch(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags)
{
    m_current->ResetSearch(start, end, flags);
}

int32_t CContractionHierarchyRouter::StoredProfileCount() const
{
    return int32_t(m_entries.front().profiles.size());
}

// The pointer leads into m_entries and so stays valid when another profile is selected, for as
// long as this router lives.
const TRouteProfile* CContractionHierarchyRouter::StoredProfile(int32_t index) const
{
    if (index < 0 || index >= StoredProfileCount())
        return nullptr;
    return &m_entries.front().profiles[size_t(index)].profile;
}

void CContractionHierarchyRouter::SelectStoredProfile(int32_t index)
{
    if (index == m_currentIndex)
        return;
    if (index < 0 || index >= StoredProfileCount())
        throw TResult(KErrorNotFound);
    // Made before anything is changed: if the constructor throws, the old router, its index and
    // its profile all stay in use.
    auto next = std::make_unique<CContractionHierarchyRouterForProfile>(*m_map, m_entries, index, m_routeTableType);
    m_current = std::move(next);
    m_currentIndex = index;
    // The scale need not be set again, as the units come from the first entry's database whatever
    // the profile.
    m_profile = m_current->Profile();
    m_compiledProfile = m_current->CompiledProfile();
}

} // namespace Galdrimon::Router
