// CTurnExpandedCompactGraph: the compact turn-expanded route table of a compiled map read
// into small records (its layout is described in TurnExpandedTable.cpp). The table keeps no
// geometry: every node pair has a line object of its own in the map's route layer, whose
// file position the pair record holds.
//
// Nodes 2k and 2k+1 are the two directions of arc k; node 2k runs along its route object.
// Each node record holds the junction at which travel along the node ends and the index of
// its first turn; node N holds the total turn count, so node i's turns run from its first
// turn to node i+1's.
#pragma once

#include "base/String.h"
#include "routing/ExtendedRoadType.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class TDataInputStream;

class CTurnExpandedCompactGraph
{
public:
    struct TNode
    {
        int32_t x = 0;
        int32_t y = 0;
        float longitude = 0;
        float latitude = 0;
        uint32_t first_turn = 0;
    };
    struct TPair
    {
        // The route object's absolute file position.
        uint64_t object_position = 0;
        // Metres.
        uint32_t length = 0;
        uint32_t road_type_index = 0;
    };
    struct TTurn
    {
        uint32_t to = 0;
        uint32_t access = 0;
        uint8_t flags = 0;
    };

    /*
    Reads the compact table of the map database (which must outlive the graph); layerName
    names the route layer of its objects. Throws 7 when the map has none, and the codes of
    Read(stream) otherwise.
    */
    void Read(CMapDataBase& database, const CString& layerName);
    /*
    Reads the table at the stream's position; database, when given, converts the junctions
    to degrees. Throws 11 for a header shorter than 8 bytes or a version other than 0, 17 for
    a turn target above 32 bits, 10 for a count, index or varint out of range, 3 when the
    data ends early. The graph is left empty on failure.
    */
    void Read(TDataInputStream& stream, const CMapDataBase* database);

    CMapDataBase* DataBase() const { return m_database; }
    const CString& LayerName() const { return m_layerName; }
    // The stored nodes (even in number); Nodes() has two more records.
    size_t NodeCount() const { return m_nodes.size() - 2; }
    const std::vector<TNode>& Nodes() const { return m_nodes; }
    const std::vector<TPair>& Pairs() const { return m_pairs; }
    const std::vector<TTurn>& Turns() const { return m_turns; }
    const std::shared_ptr<std::vector<Router::TExtendedRoadType>>& ExtendedRoadTypes() const { return m_types; }
    // The road type index of a node: its pair's for an even node, that type's reverse for an odd one.
    uint32_t NodeRoadType(uint32_t node) const
    {
        const uint32_t t = m_pairs[node / 2].road_type_index;
        return node & 1 ? (*m_types)[t].reverse_index : t;
    }

private:
    CMapDataBase* m_database = nullptr;
    CString m_layerName;
    std::vector<TNode> m_nodes{2};
    std::vector<TPair> m_pairs{1};
    std::vector<TTurn> m_turns;
    std::shared_ptr<std::vector<Router::TExtendedRoadType>> m_types =
        std::make_shared<std::vector<Router::TExtendedRoadType>>();
};

} // namespace Galdrimon
