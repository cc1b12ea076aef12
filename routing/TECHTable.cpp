/*
 * Opens a turn-expanded hierarchy section by checking its header and walking the chain of profile
 * blocks once, then decodes single node, arc and label records on demand. Construction fills
 * m_blocks; each later lookup turns a profile index and an identifier into a stream position
 * through SeekRecord. All of this moves the one shared m_stream, so lookups must not overlap. A
 * label lookup needs a node already read from the same profile, because the label's offset comes
 * from that node.
 */
#include "routing/TECHTable.h"

#include "base/MemoryStream.h"
#include "base/Result.h"

#include <string>

namespace Galdrimon
{

namespace
{

// Data that runs past the end of the stream is corrupt.
template <typename F> auto WithinData(F&& read)
{
    try
    {
        return read();
    }
    catch (const TResult& result)
    {
        // Only the end-of-data code is translated; other results, such as an unknown version, pass
        // through unchanged.
        if (result.Code() == KErrorEndOfData)
            throw TResult(KErrorCorrupt);
        throw;
    }
}

} // namespace

CTECHTable::CTECHTable(MInputStream& stream, int64_t start, int64_t end, unsigned positionWidth) :
    m_stream(stream),
    m_end(end),
    m_positionWidth(positionWidth == 5 ? 5 : 4)
{
    // m_end and m_positionWidth must be set before this call, because reading the header and
    // blocks depends on both.
    WithinData([&] { ReadHeader(start); });
}

void CTECHTable::ReadHeader(int64_t start)
{
    const int64_t end = m_end;
    if (start < 0 || end < start)
        throw TResult(KErrorCorrupt);
    m_stream.Seek(start);
    const uint32_t version = m_stream.ReadUint32Varint();
    if (version > 3)
        throw TResult(KErrorUnknownVersion);
    m_version = version;
    uint64_t count = 0;
    if (version == 3)
    {
        const int64_t lengthField = m_stream.Position();
        // The length, count and label flag take 4 + 2 + 2 bytes, which must lie inside the section
        // before they are read.
        if (lengthField + 8 > end)
            throw TResult(KErrorCorrupt);
        const uint32_t headerLength = uint32_t(ReadBigEndian(4));
        count = ReadBigEndian(2);
        m_hubLabels = ReadBigEndian(2) == 1;
        if (headerLength < 8 || lengthField + int64_t(headerLength) > end)
            throw TResult(KErrorCorrupt);
        // The length counts from its own first byte: with the field at 100 and a length of 12, the
        // blocks begin at 112 and the four unread bytes are skipped.
        m_stream.Seek(lengthField + int64_t(headerLength));
    }
    else
        count = m_stream.ReadUint64Varint();
    ReadBlocks(count, start);
}

CTECHTable::CTECHTable(MInputStream& stream, int64_t start, int64_t end, unsigned positionWidth, TTiled) :
    m_stream(stream),
    m_end(end),
    m_positionWidth(positionWidth == 5 ? 5 : 4),
    m_tiled(true)
{
    WithinData([&] { ReadTileHeader(start); });
}

void CTECHTable::ReadTileHeader(int64_t start)
{
    const int64_t end = m_end;
    if (start < 0 || end < start)
        throw TResult(KErrorCorrupt);
    m_stream.Seek(start);
    if (m_stream.ReadUint32Varint() > 2)
        throw TResult(KErrorUnknownVersion);
    const uint64_t count = m_stream.ReadUint64Varint();
    const int64_t lengthField = m_stream.Position();
    const uint32_t headerLength = uint32_t(ReadBigEndian(4));
    if (lengthField + 12 > end)
        throw TResult(KErrorCorrupt);
    m_mapSetId = uint32_t(ReadBigEndian(4));
    m_tileCode = uint16_t(ReadBigEndian(2));
    m_tileSize = m_stream.ReadByte();
    m_stream.ReadByte();
    // The fields read above take 4 + 4 + 2 + 1 + 1 = 12 bytes, the least length accepted. A longer
    // header is allowed, and its remainder is skipped by the seek below.
    if (headerLength < 12 || lengthField + int64_t(headerLength) > end)
        throw TResult(KErrorCorrupt);
    m_stream.Seek(lengthField + int64_t(headerLength));
    ReadBlocks(count, start);
}

// Starts at the current stream position, so the caller must leave the stream at the first block.
// Offsets are relative to the block that holds them: a next value of 500 in a block at 1000 puts
// the following block at 1500.
void CTECHTable::ReadBlocks(uint64_t count, int64_t start)
{
    const int64_t end = m_end;
    // Each block holds two positions at least.
    if (count > uint64_t(end - start) / (2 * m_positionWidth))
        throw TResult(KErrorCorrupt);
    int64_t block = m_stream.Position();
    for (uint64_t i = 0; i < count; i++)
    {
        if (block + int64_t(2 * m_positionWidth) > end)
            throw TResult(KErrorCorrupt);
        m_stream.Seek(block);
        TBlock b;
        b.start = block;
        b.layer_offset = ReadPosition();
        const uint64_t next = ReadPosition();
        const std::string xml = m_stream.ReadStdString();
        // The bound on layer_offset keeps the sum in LayerPosition within the section and its
        // conversion to int64_t from overflowing.
        if (m_stream.Position() > end || b.layer_offset > uint64_t(end - block))
            throw TResult(KErrorCorrupt);
        TMemoryInputStream text(xml.data(), int64_t(xml.size()));
        // The profile is parsed from an in-memory copy, so m_stream stays at the end of this
        // block's header, which the check of next below relies on.
        b.profile = TRouteProfile::ReadFromXml(text);
        m_blocks.push_back(std::move(b));
        // The last block's next value is not examined, so it may hold anything.
        if (i + 1 == count)
            break;
        // The next block lies after this one's header, so the chain cannot loop.
        if (next == 0 || next < uint64_t(m_stream.Position() - block) || next > uint64_t(end - block))
            throw TResult(KErrorCorrupt);
        block += int64_t(next);
    }
}

int64_t CTECHTable::LayerPosition(size_t profile) const
{
    if (profile >= m_blocks.size())
        throw TResult(KErrorNotFound);
    return m_blocks[profile].start + int64_t(m_blocks[profile].layer_offset);
}

// Bytes 0x01 0x02 give 0x0102. More than 8 bytes would shift the leading ones out of the result.
uint64_t CTECHTable::ReadBigEndian(unsigned bytes)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; i++)
        v = v << 8 | m_stream.ReadByte();
    return v;
}

uint64_t CTECHTable::ReadPosition()
{
    return ReadBigEndian(m_positionWidth);
}

uint64_t CTECHTable::ReadReference()
{
    // Coded positions carry a 16-bit tile code above the position.
    return ReadBigEndian(m_tiled ? m_positionWidth + 2 : m_positionWidth);
}

uint64_t CTECHTable::ReadCount(unsigned itemBytes)
{
    const uint64_t count = m_stream.ReadUint64Varint();
    // Dividing the bytes left, instead of multiplying the count, avoids overflow: with 100 bytes
    // left and 6-byte items, 16 passes and 17 does not.
    if (count > uint64_t(m_end - m_stream.Position()) / itemBytes)
        throw TResult(KErrorCorrupt);
    return count;
}

void CTECHTable::SeekRecord(size_t profile, uint64_t id)
{
    if (profile >= m_blocks.size())
        throw TResult(KErrorNotFound);
    const int64_t start = m_blocks[profile].start;
    // Drops the tile code above the position, keeping the low 40 or 32 bits: with 4-byte positions
    // 0x00B500001234 becomes 0x1234.
    if (m_tiled)
        id &= m_positionWidth > 4 ? 0xFFFFFFFFFFull : 0xFFFFFFFFull;
    // Zero stands for no record. Comparing as unsigned first keeps a huge identifier from turning
    // negative in the conversion below.
    if (id == 0 || id >= uint64_t(m_end - start))
        throw TResult(KErrorCorrupt);
    m_stream.Seek(start + int64_t(id));
}


TTECHStoredNode CTECHTable::Node(size_t profile, uint64_t id)
{
    return WithinData([&] { return ReadNode(profile, id); });
}

TTECHStoredArc CTECHTable::Arc(size_t profile, uint64_t id)
{
    return WithinData([&] { return ReadArc(profile, id); });
}

std::pair<THubLabel, THubLabel> CTECHTable::Label(size_t profile, const TTECHStoredNode& node)
{
    return WithinData([&] { return ReadLabel(profile, node); });
}

TTECHStoredNode CTECHTable::ReadNode(size_t profile, uint64_t id)
{
    SeekRecord(profile, id);
    TTECHStoredNode node;
    node.road_object = ReadPosition();
    node.cost = m_stream.ReadUint32Varint();
    node.flags = m_stream.ReadByte();
    // Outgoing arcs are stored before incoming ones, each list with its own count, so this order
    // must match the file.
    for (auto* arcs : {&node.out_arcs, &node.in_arcs})
    {
        arcs->resize(ReadCount(m_tiled ? m_positionWidth + 2 : m_positionWidth));
        for (uint64_t& arc : *arcs)
            arc = ReadReference();
    }
    if (m_hubLabels)
        node.label = ReadPosition();
    // The stream may continue after the section, so running past m_end need not raise an
    // end-of-data error and is tested here.
    if (m_stream.Position() > m_end)
        throw TResult(KErrorCorrupt);
    return node;
}

TTECHStoredArc CTECHTable::ReadArc(size_t profile, uint64_t id)
{
    SeekRecord(profile, id);
    TTECHStoredArc arc;
    arc.from = ReadReference();
    arc.to = ReadReference();
    arc.turn_cost = m_stream.ReadUint32Varint();
    arc.shortcut = m_stream.ReadByte() != 0;
    // Only a shortcut stores its two halves; for a plain arc first and second stay 0.
    if (arc.shortcut)
    {
        arc.first = ReadReference();
        arc.second = ReadReference();
    }
    if (m_stream.Position() > m_end)
        throw TResult(KErrorCorrupt);
    return arc;
}

std::pair<THubLabel, THubLabel> CTECHTable::ReadLabel(size_t profile, const TTECHStoredNode& node)
{
    std::pair<THubLabel, THubLabel> labels;
    // Without hub labels both results are empty and node.label is not looked at.
    if (!m_hubLabels)
        return labels;
    SeekRecord(profile, node.label);
    for (THubLabel* label : {&labels.first, &labels.second})
    {
        // Four varints of a byte each at least.
        label->resize(ReadCount(4));
        for (THubLabelEntry& entry : *label)
        {
            entry.hub = m_stream.ReadUint32Varint();
            entry.cost = m_stream.ReadUint32Varint();
            entry.time = m_stream.ReadUint32Varint();
            entry.length = m_stream.ReadUint32Varint();
        }
    }
    if (m_stream.Position() > m_end)
        throw TResult(KErrorCorrupt);
    return labels;
}

} // namespace Galdrimon
