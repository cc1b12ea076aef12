// Reading the turn-expanded contraction hierarchy table of a compiled map (section 15; the
// writer is compiler/TECHRouteTable.h) record by record: the section header, the chain of
// profile blocks with their profiles, and node, arc and label records by their identifiers
// (offsets from the start of their block).
#pragma once

#include "base/DataInputStream.h"
#include "routing/HubLabels.h"
#include "routing/RouteProfile.h"

#include <cstdint>
#include <vector>

namespace Galdrimon
{

class MInputStream;

// A node record as stored.
struct TTECHStoredNode
{
    // The offset of the node's road object from the start of its block; 0 for none.
    uint64_t road_object = 0;
    uint32_t cost = 0;
    uint8_t flags = 0;
    std::vector<uint64_t> out_arcs;
    std::vector<uint64_t> in_arcs;
    // The offset of the node's label record; 0 without hub labels.
    uint64_t label = 0;
};

// An arc or shortcut record as stored.
struct TTECHStoredArc
{
    uint64_t from = 0;
    uint64_t to = 0;
    uint32_t turn_cost = 0;
    bool shortcut = false;
    uint64_t first = 0;
    uint64_t second = 0;
};

class CTECHTable
{
public:
    /*
    Reads the header and the chain of profile blocks of the section that runs from start to
    end of the stream, with file positions of that many bytes (4 or 5). Throws 16 for a data
    version above 3, 10 for a chain that ends before the profile count is reached or leaves
    the section, and the codes of reading the profiles.
    */
    CTECHTable(MInputStream& stream, int64_t start, int64_t end, unsigned positionWidth);
    /*
    The same for the tiled table of a tile map (section 17): version 1, or 2 with 5-byte
    positions, then the profile count and the tile header (its length, the map set id, the
    tile code, the tile size twice). Identifiers given to Node and Arc carry the tile code of
    the map in their upper bits, which are dropped; the references read from the records
    (arcs of nodes, ends and halves of arcs) are coded positions, with the tile codes of the
    maps that hold them. Throws 16 for a version above 2, 10 for a tile header shorter than
    12 bytes or running past the section.
    */
    struct TTiled
    {
    };
    CTECHTable(MInputStream& stream, int64_t start, int64_t end, unsigned positionWidth, TTiled);

    uint32_t MapSetId() const { return m_mapSetId; }
    uint16_t TileCode() const { return m_tileCode; }
    uint8_t TileSize() const { return m_tileSize; }

    size_t ProfileCount() const { return m_blocks.size(); }
    const TRouteProfile& Profile(size_t index) const { return m_blocks.at(index).profile; }
    bool HubLabels() const { return m_hubLabels; }
    // The data version the section starts with.
    uint32_t Version() const { return m_version; }
    // The file position of a profile block: record identifiers are offsets from it.
    int64_t BlockStart(size_t profile) const { return m_blocks.at(profile).start; }
    // The position of the road-object layer of a profile block.
    int64_t LayerPosition(size_t profile) const;

    // The records of one profile block by identifier. Throw 6 for a profile index out of
    // range, 10 for an identifier outside the section or a record running past its end.
    TTECHStoredNode Node(size_t profile, uint64_t id);
    TTECHStoredArc Arc(size_t profile, uint64_t id);
    // The forward and backward labels of a node.
    std::pair<THubLabel, THubLabel> Label(size_t profile, const TTECHStoredNode& node);

private:
    struct TBlock
    {
        int64_t start = 0;
        uint64_t layer_offset = 0;
        TRouteProfile profile;
    };

    void ReadHeader(int64_t start);
    void ReadTileHeader(int64_t start);
    void ReadBlocks(uint64_t count, int64_t start);
    TTECHStoredNode ReadNode(size_t profile, uint64_t id);
    TTECHStoredArc ReadArc(size_t profile, uint64_t id);
    std::pair<THubLabel, THubLabel> ReadLabel(size_t profile, const TTECHStoredNode& node);
    uint64_t ReadBigEndian(unsigned bytes);
    uint64_t ReadPosition();
    // A record reference: a position, or in a tiled table a coded position.
    uint64_t ReadReference();
    // A count of items of at least itemBytes each that must fit in the rest of the section.
    uint64_t ReadCount(unsigned itemBytes);
    void SeekRecord(size_t profile, uint64_t id);

    TDataInputStream m_stream;
    int64_t m_end = 0;
    unsigned m_positionWidth = 4;
    bool m_hubLabels = false;
    uint32_t m_version = 0;
    bool m_tiled = false;
    uint32_t m_mapSetId = 0;
    uint16_t m_tileCode = 0;
    uint8_t m_tileSize = 0;
    std::vector<TBlock> m_blocks;
};

} // namespace Galdrimon
