// The turn-expanded graph stored as a route table: the writer of the full table (type 13,
// every node with the stretch of road it covers) and of the compact table (type 18, every
// node pair with the position of a route object holding its geometry), and the reader of
// the full table.
//
// Type 13 (big-endian; varint unsigned, svarint zigzag):
//   version varint 0; node count N varint; N node records: svarint x, svarint y of the
//   junction the node starts at, varint length (metres), varint road type index, varint
//   object id, varint first and last point (whole numbers), varint turn count, per turn
//   varint access, varint target node, flag byte; road type count R varint and R road
//   types without their reverse index; layer count L varint and L varint strings.
//
// Type 18: u32 header length 8, u32 version 0, u32 offset of the route objects; node count
//   N varint; per pair k: node 2k's end junction (svarint x, y), varint length, varint road
//   type index, varint object position, varint turn count and turns (as above); node
//   2k+1's end junction and turns; R road types with their reverse index; L layer names.
#include "routing/TurnExpandedRouter.h"

#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/InputStream.h"
#include "base/Result.h"
#include "mapdata/MapDataBase.h"
#include "routing/Junction.h"
#include "routing/RouteFlags.h"
#include "routing/RouteProfile.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

constexpr int32_t KTypeFull = 13;
constexpr int32_t KTypeCompact = 18;

void WriteTurns(TDataOutputStream& stream, const CRoadNode& node, const std::vector<TRoadNodeTurn>& turns)
{
    stream.WriteUint64Varint(node.turns.Size());
    for (size_t i = 0; i < node.turns.Size(); i++)
    {
        const TRoadNodeTurn& turn = turns[node.turns[i]];
        stream.WriteUint64Varint(turn.access);
        stream.WriteUint64Varint(turn.to);
        stream.WriteUint8(turn.flags);
    }
}

// Throws 10 unless count records of at least minimumSize bytes each fit in what is left of
// the stream, so that a corrupt count never makes a huge allocation.
void CheckCount(TDataInputStream& stream, uint64_t count, uint64_t minimumSize)
{
    const int64_t left = stream.Source().Size() - stream.Position();
    if (left < 0 || count > uint64_t(left) / minimumSize)
        throw TResult(KErrorCorrupt);
}

bool IsMotorwayOneWay(uint32_t flags)
{
    const uint32_t oneWay = flags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
    return (flags & KRouteFlagRoadTypeMask) <= 1 && oneWay != 0 &&
           oneWay != (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
}

} // namespace

std::vector<CString> CTurnExpandedRouter::RouteLayerNames() const
{
    if (!m_filter.layers.empty())
        return m_filter.layers;
    std::vector<CString> layers;
    for (CMapDataBase* database : m_databases)
        for (size_t i = 0; i < database->LayerCount(); i++)
        {
            const CString& name = *database->LayerName(i);
            if (m_filter.AcceptLayer(name) && std::find(layers.begin(), layers.end(), name) == layers.end())
                layers.push_back(name);
        }
    return layers;
}

void CTurnExpandedRouter::WriteRouteTable(TDataOutputStream& stream, int32_t type, uint32_t objectDataOffset)
{
    if (type != KTypeFull && type != KTypeCompact)
        throw TResult(KErrorUnimplemented);
    ResetSearch();
    const std::vector<CRoadNode>& nodes = *m_nodes;
    const size_t n = StoredNodeCount();
    if (type == KTypeFull)
    {
        stream.WriteUint64Varint(0);
        stream.WriteUint64Varint(n);
        for (size_t i = 0; i < n; i++)
        {
            const CRoadNode& node = nodes[i];
            stream.WriteInt64Varint(node.position.x);
            stream.WriteInt64Varint(node.position.y);
            stream.WriteUint64Varint(node.length);
            stream.WriteUint64Varint(node.road_type_index);
            stream.WriteUint64Varint(node.object_id);
            stream.WriteUint64Varint(uint64_t(std::max(0.0f, node.first_position)));
            stream.WriteUint64Varint(uint64_t(std::max(0.0f, node.last_position)));
            WriteTurns(stream, node, m_turns);
        }
    }
    else
    {
        stream.WriteUint32(8);
        stream.WriteUint32(0);
        stream.WriteUint32(objectDataOffset);
        stream.WriteUint64Varint(n);
        for (size_t k = 0; k + 1 < n; k += 2)
        {
            const CRoadNode& even = nodes[k];
            const CRoadNode& odd = nodes[k + 1];
            stream.WriteInt64Varint(odd.position.x);
            stream.WriteInt64Varint(odd.position.y);
            stream.WriteUint64Varint(even.length);
            stream.WriteUint64Varint(even.road_type_index);
            stream.WriteUint64Varint(even.object_id);
            WriteTurns(stream, even, m_turns);
            stream.WriteInt64Varint(even.position.x);
            stream.WriteInt64Varint(even.position.y);
            WriteTurns(stream, odd, m_turns);
        }
    }
    const auto& types = *m_extendedRoadTypes;
    stream.WriteUint64Varint(types.size());
    for (const Router::TExtendedRoadType& t : types)
        t.Write(stream, type == KTypeCompact);
    const std::vector<CString> layers = RouteLayerNames();
    stream.WriteUint64Varint(layers.size());
    for (const CString& name : layers)
        stream.WriteVarintString(name);
}

bool CTurnExpandedRouter::ReadStoredGraph()
{
    CMapDataBase& database = *m_databases.front();
    TDataInputStream* found = database.RouteTableReader(KTypeFull);
    if (!found)
        return false;
    TDataInputStream& stream = *found;
    stream.SetLittleEndian(false);
    if (stream.ReadUint64Varint() != 0)
        throw TResult(KErrorUnknownVersion);

    // Nodes come in pairs (the two directions of an arc), and their indices, the temporary
    // ones of a search included, must fit in 32 bits. Each record takes at least 8 bytes.
    const uint64_t n = stream.ReadUint64Varint();
    if (n % 2 != 0 || n > 0xFFFF0000u)
        throw TResult(KErrorCorrupt);
    CheckCount(stream, n, 8);
    // Room for the temporary nodes of searches from the start, so that the nodes never move,
    // and for about two turns a node (junctions have two or three ways on average).
    std::vector<CRoadNode> nodes;
    nodes.reserve(n + 10000);
    std::vector<TRoadNodeTurn> turns;
    turns.reserve(size_t(n) * 5 / 2);
    // Each turn takes at least 3 bytes.
    const int64_t size = stream.Source().Size();
    for (uint32_t i = 0; i < n; i++)
    {
        CRoadNode& node = nodes.emplace_back();
        node.id = i + 1;
        node.position.x = stream.ReadInt32Varint();
        node.position.y = stream.ReadInt32Varint();
        node.map_database = &database;
        node.length = stream.ReadUint32Varint();
        node.road_type_index = stream.ReadUint32Varint();
        node.object_id = stream.ReadUint64Varint();
        const uint32_t first = stream.ReadUint32Varint();
        const uint32_t last = stream.ReadUint32Varint();
        if (first > last)
            throw TResult(KErrorCorrupt);
        node.first_position = float(first);
        node.last_position = float(last);
        node.backward = (i & 1) != 0;
        const uint64_t count = stream.ReadUint64Varint();
        const int64_t left = size - stream.Position();
        if (left < 0 || count > uint64_t(left) / 3)
            throw TResult(KErrorCorrupt);
        for (uint64_t t = 0; t < count; t++)
        {
            TRoadNodeTurn turn;
            turn.access = stream.ReadUint32Varint();
            turn.from = i;
            const uint64_t to = stream.ReadUint64Varint();
            if (to >= n)
                throw TResult(KErrorCorrupt);
            turn.to = uint32_t(to);
            turn.flags = stream.ReadByte();
            // The flags stored are those of the junction measured along the arcs; the route
            // assembly's own measure along the whole road is not stored.
            turn.time_flags = turn.flags;
            turn.junction = TRoadNodeTurn::KAtJunction;
            if (turns.size() >= 0xFFFFFFFFu)
                throw TResult(KErrorCorrupt);
            node.turns.Add(uint32_t(turns.size()));
            turns.push_back(turn);
        }
    }

    // The junctions in degrees. The ways a node's partner turns onto all leave the junction
    // at which the node starts: the first of them converts the position for all.
    std::vector<uint8_t> converted(n);
    for (uint32_t i = 0; i < n; i++)
    {
        CRoadNode& node = nodes[i];
        if (converted[i])
            continue;
        const TPointFP degrees = database.MapPointToDegrees(node.position);
        node.longitude = float(degrees.x);
        node.latitude = float(degrees.y);
        const TRoadNodeArcs& arriving = nodes[i ^ 1].turns;
        for (size_t t = 0; t < arriving.Size(); t++)
        {
            const uint32_t to = turns[arriving[t]].to;
            CRoadNode& other = nodes[to];
            if (!converted[to] && other.position == node.position)
            {
                other.longitude = node.longitude;
                other.latitude = node.latitude;
                converted[to] = 1;
            }
        }
    }

    // Road types take at least 30 bytes (varint, seven floats, a byte).
    const uint64_t r = stream.ReadUint64Varint();
    CheckCount(stream, r, 30);
    auto types = std::make_shared<std::vector<Router::TExtendedRoadType>>(r);
    for (Router::TExtendedRoadType& t : *types)
        t.Read(stream, false);
    for (CRoadNode& node : nodes)
        if (node.road_type_index >= r)
            throw TResult(KErrorCorrupt);
    // The reverse indices follow from the pairs: node 2k+1 travels node 2k's arc the other way.
    for (size_t k = 0; k + 1 < n; k += 2)
    {
        (*types)[nodes[k].road_type_index].reverse_index = nodes[k + 1].road_type_index;
        (*types)[nodes[k + 1].road_type_index].reverse_index = nodes[k].road_type_index;
    }
    // The type of the temporary nodes of route points is the last one written; a table
    // without it gets one.
    if (r == 0 || (*types)[r - 1].flags != uint32_t(KRouteUnclassified))
    {
        Router::TExtendedRoadType temporary;
        temporary.flags = uint32_t(KRouteUnclassified);
        temporary.reverse_index = uint32_t(types->size());
        types->push_back(temporary);
    }
    m_temporaryRoadType = uint32_t(types->size() - 1);
    (*types)[m_temporaryRoadType].reverse_index = m_temporaryRoadType;

    // The shape of a motorway U-turn: a U-turn between one-way roads of the two highest classes.
    for (TRoadNodeTurn& turn : turns)
        if ((turn.flags & KTurnUTurn) && IsMotorwayOneWay((*types)[nodes[turn.from].road_type_index].flags) &&
            IsMotorwayOneWay((*types)[nodes[turn.to].road_type_index].flags))
            turn.junction |= TRoadNodeTurn::KMotorwayUTurnShape;

    const uint64_t l = stream.ReadUint64Varint();
    CheckCount(stream, l, 1);
    std::vector<CString> layers;
    for (uint64_t i = 0; i < l; i++)
        layers.push_back(stream.ReadVarintString());

    for (CString& name : layers)
        if (std::find(m_filter.layers.begin(), m_filter.layers.end(), name) == m_filter.layers.end())
            m_filter.layers.push_back(std::move(name));
    m_extendedRoadTypes = types;
    *m_nodes = std::move(nodes);
    m_nodeVectors.clear();
    m_turns = std::move(turns);
    m_labels.reserve(n + 10000);
    m_labels.resize(n);
    return true;
}

} // namespace Galdrimon
