/*
 * Gives a router one view over the route tables of several map databases. The constructor opens a
 * table per usable database and keeps the accepted ones as entries. Afterwards an identifier is
 * first resolved to its holding entry, and then that entry's table or database does the reading.
 * Node records leave here with a road reference that LoadRoadObject takes back, so both must apply
 * the same coding. Road searches work the other way round, turning node numbers local to a map
 * into identifiers that Node accepts.
 */
#include "routing/TECHMapEntries.h"

#include "base/DataInputStream.h"
#include "base/InputStream.h"
#include "base/Result.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/ArcLayerIndex.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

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

    // Hands out a pointer into m_buffer, so the data holds only until the next call. The position
    // advances by what was really copied, so a short read loses nothing.
    void Read(const uint8_t*& data, size_t& length) override
    {
        if (m_position >= m_size)
            throw TResult(KErrorEndOfData);
        // At most one buffer, cut at the end of the file: with 10000 bytes and position 8192, 1808
        // are wanted.
        const size_t wanted = size_t(std::min<int64_t>(int64_t(m_buffer.size()), m_size - m_position));
        // Needed on every call, since the shared reader may stand anywhere by now.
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
    // Moves only this view's own position; the shared reader is moved by the next Read.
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

CTECHMapEntries::CTECHMapEntries(const std::vector<CMapDataBase*>& databases, int32_t kind)
    : m_tiled(kind == KSectionRouteTiledTurnExpandedContractionHierarchy)
{
    if (databases.empty() || !databases.front())
        throw TResult(KErrorInvalidArgument);
    if (kind != KSectionRouteTurnExpandedContractionHierarchy && !m_tiled)
        throw TResult(KErrorUnimplemented);
    CTileSet tiles;
    unsigned width = 0;
    for (CMapDataBase* database : databases)
    {
        if (!database)
            throw TResult(KErrorInvalidArgument);
        TDataInputStream* reader = database->RouteTableReader(kind);
        // A tile map of a square without roads has no route table: the other tiles serve.
        if (!reader && m_tiled)
            continue;
        if (!reader)
            throw TResult(KErrorUnimplemented);
        const TSectionPosition section = database->SectionLookup(uint32_t(kind));
        TTECHMapEntry entry;
        entry.database = database;
        // Held by pointer, so the stream the table is built on keeps its address when the entry
        // moves into the list. It refers to the database's reader, so the database must outlive
        // this object.
        entry.input = std::make_unique<CCopyingInputStream>(*reader);
        const int64_t start = int64_t(section.position), end = int64_t(section.position + section.length);
        const unsigned entryWidth = unsigned(reader->FilePosBytes());
        if (!m_tiled)
        {
            entry.table = std::make_unique<CTECHTable>(*entry.input, start, end, entryWidth);
            m_coding = TTileCoding(entryWidth);
            m_entries.push_back(std::move(entry));
            // An untiled table serves alone.
            break;
        }
        entry.table = std::make_unique<CTECHTable>(*entry.input, start, end, entryWidth, CTECHTable::TTiled{});
        entry.tile_code = entry.table->TileCode();
        // Tile code 0 names no square; a map with other positions is of another run.
        if (entry.tile_code == 0)
            throw TResult(KErrorCorrupt);
        // Width 0 means that no tile has been accepted yet. The first accepted tile fixes the
        // width, and a table of another width is passed over before Accept is asked.
        if ((width != 0 && entryWidth != width) || !tiles.Accept(entry.table->MapSetId(), entry.tile_code))
            continue;
        width = entryWidth;
        m_mapSetId = tiles.MapSetId();
        m_coding = TTileCoding(entryWidth);
        m_entries.push_back(std::move(entry));
    }
    // Reached only with tiled tables, when every database lacked one or was passed over; it also
    // guarantees that a first entry exists.
    if (m_entries.empty())
        throw TResult(KErrorUnimplemented);
}

// Defined here because the header only declares MInputStream, whose full type is needed to delete
// it.
CTECHMapEntries::~CTECHMapEntries() = default;

const TTECHMapEntry* CTECHMapEntries::Holder(int64_t id) const
{
    // Rules out 0 (no node) and negative numbers before the cast to unsigned.
    if (id <= 0)
        return nullptr;
    if (!m_tiled)
        return &m_entries.front();
    return EntryForTile(m_entries, m_coding.Tile(uint64_t(id)));
}

TTECHStoredNode CTECHMapEntries::Node(size_t profile, int64_t id) const
{
    const TTECHMapEntry* entry = Holder(id);
    if (!entry)
        throw TResult(KErrorCorrupt);
    TTECHStoredNode node = entry->table->Node(profile, uint64_t(id));
    // The stored value counts from the profile's block start: block start 5000 and value 120 give
    // position 5120. A 0 must stay 0, or "no road" would become a reference to the block start.
    if (node.road_object != 0)
    {
        const uint64_t position = uint64_t(entry->table->BlockStart(profile)) + node.road_object;
        node.road_object = m_tiled ? m_coding.Code(entry->tile_code, position) : position;
    }
    return node;
}

TTECHStoredArc CTECHMapEntries::Arc(size_t profile, int64_t id) const
{
    const TTECHMapEntry* entry = Holder(id);
    if (!entry)
        throw TResult(KErrorCorrupt);
    return entry->table->Arc(profile, uint64_t(id));
}

std::unique_ptr<CMapObject> CTECHMapEntries::LoadRoadObject(int64_t reference) const
{
    const TTECHMapEntry* entry = Holder(reference);
    if (!entry)
        return nullptr;
    // Undoes the coding of Node, as the database takes a plain position in its own file.
    const uint64_t position = m_tiled ? m_coding.Offset(uint64_t(reference)) : uint64_t(reference);
    try
    {
        return entry->database->LoadObject(position);
    }
    catch (const TResult&)
    {
        // A failed load looks the same to the caller as a reference that no entry holds.
        return nullptr;
    }
}

std::vector<CTECHMapEntries::TRoad> CTECHMapEntries::FindRoads(const CString& layerName, const TRect& area) const
{
    TMapQuery query;
    query.layers.push_back(layerName);
    query.clip = area;
    std::vector<CMapDataBase*> databases;
    // Kept in the order of m_entries without gaps, because the source indices of the search are
    // used below as entry indices.
    for (const TTECHMapEntry& entry : m_entries)
        databases.push_back(entry.database);
    std::vector<std::unique_ptr<CMapObject>> objects;
    std::vector<size_t> sources;
    FindInEachDataBase(databases, query, objects, sources);
    std::vector<TRoad> roads;
    const CString nodesKey("_p");
    for (size_t i = 0; i < objects.size(); i++)
    {
        TRoad road;
        const std::string nodes = objects[i]->StringAttributeInLanguage(nodesKey, nullptr).ToUtf8();
        const std::array<int64_t, 2> pair = CArcLayerIndex::NodePair(nodes);
        road.forward = pair[0];
        road.backward = pair[1];
        // The layer names the nodes by their offsets within the object's own tile.
        road.forward = RoadNode(sources[i], road.forward);
        road.backward = RoadNode(sources[i], road.backward);
        // Moved only after its attribute has been read, since objects[i] is null from here on.
        road.object = std::move(objects[i]);
        roads.push_back(std::move(road));
    }
    return roads;
}

} // namespace Galdrimon::Router
