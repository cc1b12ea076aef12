/*
 * Loads a compact turn-expanded graph from a map's route table into flat arrays of nodes, node
 * pairs, turns and road types. The node records are read twice, first to count the turns and then
 * to store them, so the stream must be seekable. Everything is built in local variables and moved
 * into the members only after the last check, so a failed read leaves an empty graph. Given a
 * database, the reader also works out each node's coordinates in degrees.
 */
#include "routing/TurnExpandedCompactGraph.h"

#include "base/DataInputStream.h"
#include "base/InputStream.h"
#include "base/Result.h"
#include "mapdata/MapDataBase.h"

namespace Galdrimon
{

namespace
{

constexpr int32_t KCompactTable = 18;

// Throws 10 unless count records of at least minimumSize bytes each fit in what is left of
// the stream: a corrupt count never makes a huge allocation.
void CheckCount(TDataInputStream& stream, uint64_t count, uint64_t minimumSize)
{
    const int64_t left = stream.Source().Size() - stream.Position();
    if (left < 0 || count > uint64_t(left) / minimumSize)
        throw TResult(KErrorCorrupt);
}

// Reads a node's turn count and turns; keeps them when turns is given.
uint64_t ReadTurns(TDataInputStream& stream, uint64_t nodeCount, std::vector<CTurnExpandedCompactGraph::TTurn>* turns)
{
    const uint64_t count = stream.ReadUint64Varint();
    // A turn takes at least three bytes: two varints and the flag byte.
    CheckCount(stream, count, 3);
    for (uint64_t i = 0; i < count; i++)
    {
        CTurnExpandedCompactGraph::TTurn turn;
        turn.access = stream.ReadUint32Varint();
        const uint64_t to = stream.ReadUint64Varint();
        // A target wider than 32 bits is reported as an overflow, so this test must precede the
        // range test, which would call it corrupt.
        if (to > 0xFFFFFFFFu)
            throw TResult(KErrorOverflow);
        if (to >= nodeCount)
            throw TResult(KErrorCorrupt);
        turn.to = uint32_t(to);
        turn.flags = stream.ReadByte();
        if (turns)
            turns->push_back(turn);
    }
    return count;
}

} // namespace

void CTurnExpandedCompactGraph::Read(CMapDataBase& database, const CString& layerName)
{
    TDataInputStream* stream = database.RouteTableReader(KCompactTable);
    if (!stream)
        throw TResult(KErrorUnimplemented);
    Read(*stream, &database);
    // Reached only when the read succeeds; after a failure the previous database and layer name
    // stay.
    m_database = &database;
    m_layerName = layerName;
}

void CTurnExpandedCompactGraph::Read(TDataInputStream& stream, const CMapDataBase* database)
{
    // An empty graph has two nodes and one pair, matching the n + 2 and n / 2 + 1 sizes used below
    // with n = 0.
    m_nodes.assign(2, TNode());
    m_pairs.assign(1, TPair());
    m_turns.clear();
    m_types = std::make_shared<std::vector<Router::TExtendedRoadType>>();
    try
    {
        stream.SetLittleEndian(false);
        const int64_t sectionStart = stream.Position();
        const uint32_t headerLength = stream.ReadUint32();
        if (headerLength < 8 || stream.ReadUint32() != 0)
            throw TResult(KErrorUnknownDataFormat);
        // The length leaves out its own four bytes but includes the zero word just read, so a
        // length of 8 leaves 4 bytes to skip.
        CheckCount(stream, headerLength - 4, 1);
        stream.Skip(int64_t(headerLength) - 4);

        // Nodes come in pairs; their indices and the search's two more must fit in 32 bits.
        // A pair takes at least 9 bytes.
        const uint64_t n = stream.ReadUint64Varint();
        if (n % 2 != 0 || n > 0xFFFFFFF0u)
            throw TResult(KErrorCorrupt);
        // Each node needs three bytes for its coordinates and turn count, and the even one three
        // more for the pair's fields: 3 + 3 + 3 = 9.
        CheckCount(stream, n / 2, 9);

        // Counting the turns first lets the turn records be allocated once.
        const int64_t first = stream.Position();
        uint64_t total = 0;
        for (uint64_t i = 0; i < n; i++)
        {
            stream.ReadInt32Varint();
            stream.ReadInt32Varint();
            // The pair's fields are stored once, with its even-numbered node. Both passes must
            // read the same fields in the same order, or the count would not match the turns
            // stored later.
            if (i % 2 == 0)
            {
                stream.ReadUint32Varint();
                stream.ReadUint32Varint();
                stream.ReadUint64Varint();
            }
            total += ReadTurns(stream, n, nullptr);
        }
        // first_turn holds 32-bit indices into the turns, including the closing one, so the total
        // must fit.
        if (total > 0xFFFFFFFFu)
            throw TResult(KErrorCorrupt);
        stream.Seek(first);

        std::vector<TNode> nodes(n + 2);
        std::vector<TPair> pairs(n / 2 + 1);
        std::vector<TTurn> turns;
        turns.reserve(total);
        for (uint64_t i = 0; i < n; i++)
        {
            TNode& node = nodes[i];
            node.x = stream.ReadInt32Varint();
            node.y = stream.ReadInt32Varint();
            if (database)
            {
                const TPointFP degrees = database->MapPointToDegrees(TPoint(node.x, node.y));
                node.longitude = float(degrees.x);
                node.latitude = float(degrees.y);
            }
            if (i % 2 == 0)
            {
                TPair& pair = pairs[i / 2];
                pair.length = stream.ReadUint32Varint();
                pair.road_type_index = stream.ReadUint32Varint();
                const uint64_t position = stream.ReadUint64Varint();
                // Stored positions count from the start of the section; this keeps the sum below
                // within int64_t.
                if (position > uint64_t(INT64_MAX) - uint64_t(sectionStart))
                    throw TResult(KErrorCorrupt);
                pair.object_position = uint64_t(sectionStart) + position;
            }
            // A node's turns run from its first_turn up to that of the next node: turn counts of
            // 2, 0 and 3 give starts 0, 2 and 2, with 5 closing the last range.
            node.first_turn = uint32_t(turns.size());
            ReadTurns(stream, n, &turns);
            if (turns.size() > total)
                throw TResult(KErrorCorrupt);
        }
        // Gives the last real node an end for its turns, so readers need no special case for it.
        nodes[n].first_turn = uint32_t(turns.size());

        // Road types take at least 31 bytes (two varints, seven floats, a byte).
        const uint64_t r = stream.ReadUint64Varint();
        CheckCount(stream, r, 31);
        auto types = std::make_shared<std::vector<Router::TExtendedRoadType>>(r);
        for (Router::TExtendedRoadType& type : *types)
        {
            type.Read(stream, true);
            if (type.reverse_index >= r)
                throw TResult(KErrorCorrupt);
        }
        // The road types follow the nodes in the stream, so the pairs' indices can be checked only
        // now. The spare pair at the end is left out because it was not read from the file.
        for (size_t k = 0; k < n / 2; k++)
            if (pairs[k].road_type_index >= r)
                throw TResult(KErrorCorrupt);
        m_nodes = std::move(nodes);
        m_pairs = std::move(pairs);
        m_turns = std::move(turns);
        m_types = std::move(types);
    }
    catch (...)
    {
        // m_types needs no reset: it was made empty at the start and is assigned last, by a move
        // that cannot throw.
        m_nodes.assign(2, TNode());
        m_pairs.assign(1, TPair());
        m_turns.clear();
        throw;
    }
}

} // namespace Galdrimon
