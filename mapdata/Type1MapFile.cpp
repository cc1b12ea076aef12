#include "mapdata/Type1MapFile.h"

#include "base/Result.h"
#include "geometry/ClipRegion.h"
#include "geometry/Projection.h"
#include "geometry/ProjectionSection.h"
#include "mapdata/Type1MapFormat.h"
#include "mapdata/Type1MapObject.h"
#include "mapdata/Type1StringTable.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>

namespace Galdrimon
{

namespace
{

int32_t ReadInt32(TDataInputStream& reader)
{
    return int32_t(reader.ReadUint32());
}

TRect ReadRect(TDataInputStream& reader)
{
    TRect rect;
    rect.minX = ReadInt32(reader);
    rect.minY = ReadInt32(reader);
    rect.maxX = ReadInt32(reader);
    rect.maxY = ReadInt32(reader);
    return rect;
}

// The tag, versions, width and flags; the stream is left after them. A file too short for
// the tag is no QVF1 file.
void ReadHeaderFields(MInputStream& stream, TType1MapStructure& map, int& width, int64_t& headerEnd)
{
    stream.Seek(0);
    TDataInputStream input(stream);
    char tag[4] = {};
    size_t copied = 0;
    try
    {
        input.Read(tag, 4, copied);
    }
    catch (const TResult& e)
    {
        if (e.Code() != KErrorEndOfData)
            throw;
    }
    if (copied != 4 || std::memcmp(tag, KType1MapFileTag, 4) != 0)
        throw TResult(KErrorUnknownDataFormat);
    map.majorVersion = input.ReadUint16();
    map.minorVersion = input.ReadUint16();
    if (map.majorVersion < 4 || map.majorVersion > 7)
        throw TResult(KErrorUnknownVersion);
    width = 4;
    if (map.majorVersion >= 5)
    {
        width = input.ReadByte();
        if (width != 4 && width != 5)
            throw TResult(KErrorCorrupt);
    }
    map.headerFlags = map.majorVersion >= 7 ? input.ReadUint32() : 0;
    map.fiveBytePositions = width == 5;
    headerEnd = input.Position();
}

void ReadDirectory(TType1Reader& reader, TType1MapStructure& map)
{
    const uint16_t count = reader.ReadUint16();
    std::map<int, int64_t> starts;
    for (uint16_t i = 0; i < count; i++)
    {
        const int type = reader.ReadUint16();
        starts[type] = int64_t(reader.ReadFilePos());
    }
    // Each section ends where the next one in file order starts; the last at the file's end.
    std::vector<std::pair<int64_t, int>> order;
    for (const auto& [type, start] : starts)
        order.emplace_back(start, type);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < order.size(); i++)
    {
        const int64_t end = i + 1 < order.size() ? order[i + 1].first : reader.FileSize();
        map.directory[order[i].second] = {order[i].first, end};
    }
    static constexpr int KRouteKinds[] = {10, 11, 13, 14, 15, 16, 17, 18};
    for (int kind : KRouteKinds)
        if (map.directory.count(kind))
        {
            map.routeTableKind = uint16_t(kind);
            break;
        }
}

void ReadGlobalInfo(TType1Reader& reader, TType1MapStructure& map)
{
    if (!map.HasSection(KSectionGlobalInfo))
        throw TResult(KErrorCorrupt);
    reader.Seek(map.Section(KSectionGlobalInfo).start);
    map.stringEncoding = reader.ReadByte();
    reader.SetTextEncoding(map.stringEncoding == 0 ? TDataStream::KTextEncodingUtf16 : TDataStream::KTextEncodingUtf8);
    map.name = reader.ReadMapString();
    map.copyright = reader.ReadMapString();
    const uint16_t version = reader.ReadUint16();
    map.libraryMajor = version / 100;
    map.libraryMinor = version % 100;
    map.libraryBuild = reader.ReadUint16();
    map.extent = ReadRect(reader);
    reader.ReadUint32();
    map.pointFormat = reader.ReadByte();
    if (map.pointFormat != 2 && map.pointFormat != 8)
        throw TResult(KErrorUnknownVersion);
    reader.ReadByte();
    map.xAxisRight = reader.ReadByte() != 0;
    map.yAxisUp = reader.ReadByte() != 0;
    if (map.majorVersion > 4 || (map.majorVersion == 4 && map.minorVersion >= 2))
    {
        map.degreeExtent = ReadRect(reader);
        map.hasDegreeExtent = true;
    }
}

void ReadLayers(TType1Reader& reader, TType1MapStructure& map)
{
    if (!map.HasSection(KSectionLayers))
        return;
    const TType1SectionRange section = map.Section(KSectionLayers);
    reader.Seek(section.start);
    const uint16_t count = reader.ReadUint16();
    for (uint16_t i = 0; i < count; i++)
    {
        TType1Layer layer;
        layer.name = reader.ReadMapString();
        TLayerTreeEntry entry;
        entry.sectionStart = section.start;
        entry.sectionEnd = section.end;
        entry.treePosition = int64_t(reader.ReadFilePos());
        entry.grownRoot = true;
        const uint8_t indexCount = reader.ReadByte();
        for (uint8_t k = 0; k < indexCount; k++)
        {
            reader.ReadMapString();
            if (reader.ReadByte() != KLayerIndexKind)
                throw TResult(KErrorCorrupt);
            reader.ReadUint32();
        }
        layer.trees.push_back(entry);
        map.layers.push_back(std::move(layer));
    }
    const int64_t length = section.end - section.start;
    for (size_t i = 0; i < map.layers.size(); i++)
    {
        TLayerTreeEntry& entry = map.layers[i].trees[0];
        const int64_t next = i + 1 < map.layers.size() ? map.layers[i + 1].trees[0].treePosition : length;
        entry.treeSize = std::max<int64_t>(0, next - entry.treePosition);
    }
}

void ReadLowResolutionIndex(TType1Reader& reader, TType1MapStructure& map)
{
    if (!map.HasSection(KSectionLowResolution))
        return;
    const TType1SectionRange section = map.Section(KSectionLowResolution);
    reader.Seek(section.start);
    for (TType1Layer& layer : map.layers)
    {
        layer.trees[0].resolution = ReadInt32(reader);
        layer.trees[0].typeFlags = reader.ReadUint32();
    }
    const uint8_t count = reader.ReadByte();
    // Entries in file order, as (layer index, entry) until their sizes are known.
    std::vector<std::pair<size_t, TLayerTreeEntry>> entries;
    for (uint8_t i = 0; i < count; i++)
    {
        const int32_t resolution = ReadInt32(reader);
        for (size_t j = 0; j < map.layers.size(); j++)
        {
            TLayerTreeEntry entry;
            entry.resolution = resolution;
            entry.typeFlags = reader.ReadUint32();
            entry.sectionStart = section.start;
            entry.sectionEnd = section.end;
            entry.treePosition = int64_t(reader.ReadFilePos());
            entries.emplace_back(j, entry);
        }
    }
    const int64_t length = section.end - section.start;
    TLayerTreeEntry* previous = nullptr;
    for (auto& [layer, entry] : entries)
    {
        if (entry.treePosition == 0)
            continue;
        if (previous)
            previous->treeSize = std::max<int64_t>(0, entry.treePosition - previous->treePosition);
        previous = &entry;
    }
    if (previous)
        previous->treeSize = std::max<int64_t>(0, length - previous->treePosition);
    for (auto& [layer, entry] : entries)
        map.layers[layer].trees.push_back(entry);
}

void ReadProjection(TType1Reader& reader, TType1MapStructure& map)
{
    if (!map.HasSection(KSectionProjection))
        return;
    reader.Seek(map.Section(KSectionProjection).start);
    std::shared_ptr<CProjection> projection = ReadProjectionSection(reader, map.projectionName);
    if (!projection)
        return;
    map.projectionParameters = projection->ProjectionString().ToUtf8();
    map.projection = std::move(projection);
}

void ReadPalettes(TType1Reader& reader, TType1MapStructure& map)
{
    if (!map.HasSection(KSectionPalettes))
        return;
    reader.Seek(map.Section(KSectionPalettes).start);
    const uint32_t count = reader.ReadUint32();
    // Lists and colours are added as they are read: a false count ends at the file's end.
    for (uint32_t i = 0; i < count; i++)
    {
        const uint32_t colours = reader.ReadUint32();
        if (int64_t(colours) * 4 > reader.FileSize() - reader.Position())
            throw TResult(KErrorEndOfData);
        std::vector<uint32_t> palette(colours);
        for (uint32_t& colour : palette)
            colour = reader.ReadUint32();
        map.palettes.push_back(std::move(palette));
    }
}

// Adds the layer of a route table: "_route" for the first table, "_route1", "_route2" ...
// for the next ones. The tree is searched from tableStart + treePosition and may run to the
// end of the route section.
void AddRouteLayer(TType1MapStructure& map, const TType1SectionRange& section, int64_t tableStart,
                   int64_t treePosition)
{
    TType1Layer layer;
    layer.name = CString(map.routeLayerCount == 0 ? std::string("_route")
                                                  : "_route" + std::to_string(map.routeLayerCount));
    map.routeLayerCount++;
    TLayerTreeEntry entry;
    entry.sectionStart = tableStart;
    entry.sectionEnd = section.end;
    entry.treePosition = treePosition;
    entry.treeSize = std::max<int64_t>(0, section.end - tableStart - treePosition);
    layer.trees.push_back(entry);
    map.layers.push_back(std::move(layer));
}

// The first of the section types that the file has; 0 when it has none.
int FirstPresentSection(const TType1MapStructure& map, std::initializer_list<int> types)
{
    for (int type : types)
        if (map.HasSection(type))
            return type;
    return 0;
}

// The contraction-hierarchy tables of the first of sections 11, 14 and 16 present. Each
// table is a u32 length T, a position p (its tree, relative to the table), and when T is 10
// or more a varint version and the profile's XML; from version 2 on, the table's last
// position-width bytes give the next table relative to this one (0: none). A next table
// must start after this one ends, and a profile must lie inside its table, so a corrupt
// chain can neither loop nor read the same bytes over and over (10).
void ReadContractionHierarchySections(TType1Reader& reader, TType1MapStructure& map)
{
    const int type = FirstPresentSection(map, {KSectionRouteContractionHierarchy,
                                               KSectionRouteContractionHierarchyStandAlone,
                                               KSectionRouteTiledContractionHierarchy});
    if (!type)
        return;
    const TType1SectionRange section = map.Section(type);
    int64_t table = section.start;
    if (type == KSectionRouteTiledContractionHierarchy)
    {
        reader.Seek(section.start);
        table += reader.ReadUint32();
    }
    const int width = reader.FilePosBytes();
    while (table < section.end)
    {
        reader.Seek(table);
        const uint32_t length = reader.ReadUint32();
        const int64_t tree = int64_t(reader.ReadFilePos());
        AddRouteLayer(map, section, table, tree);
        if (length < 10)
            return;
        const uint32_t version = reader.ReadUint32Varint();
        if (version > 3)
            throw TResult(KErrorUnknownDataFormat);
        map.routeProfileXml.push_back(reader.ReadStdString());
        if (version < 2)
            return;
        const int64_t end = table + int64_t(length);
        if (reader.Position() > end - width)
            throw TResult(KErrorCorrupt);
        reader.Seek(end - width);
        const uint64_t next = reader.ReadFilePos();
        if (next == 0)
            return;
        if (next < length)
            throw TResult(KErrorCorrupt);
        table += int64_t(next);
    }
}

// The turn-expanded contraction-hierarchy tables of the first of sections 15 and 17. A
// version above 3 is a format this reader does not know: the section is left alone. Each
// table is a tree position and a next-table position (both relative to the table; next 0:
// none) and the profile's XML; a next table must start after the one before it ends (10).
void ReadTechSections(TType1Reader& reader, TType1MapStructure& map)
{
    const int type = FirstPresentSection(
        map, {KSectionRouteTurnExpandedContractionHierarchy, KSectionRouteTiledTurnExpandedContractionHierarchy});
    if (!type)
        return;
    const TType1SectionRange section = map.Section(type);
    reader.Seek(section.start);
    const uint32_t version = reader.ReadUint32Varint();
    if (version > 3)
        return;
    uint64_t count = 0;
    int64_t table = 0;
    if (version == 3)
    {
        const int64_t headerField = reader.Position();
        const uint32_t headerLength = reader.ReadUint32();
        count = reader.ReadUint16();
        reader.ReadUint16();
        table = headerField + headerLength;
    }
    else
    {
        count = reader.ReadUint64Varint();
        table = reader.Position();
    }
    if (type == KSectionRouteTiledTurnExpandedContractionHierarchy)
    {
        const int64_t offsetField = reader.Position();
        table = offsetField + reader.ReadUint32();
    }
    for (uint64_t i = 0; i < count && table < section.end; i++)
    {
        reader.Seek(table);
        const int64_t tree = int64_t(reader.ReadFilePos());
        const uint64_t next = reader.ReadFilePos();
        map.routeProfileXml.push_back(reader.ReadStdString());
        AddRouteLayer(map, section, table, tree);
        if (next == 0)
            return;
        if (table + int64_t(next) < reader.Position())
            throw TResult(KErrorCorrupt);
        table += int64_t(next);
    }
}

// Section 18, the compact turn-expanded table: a u32 below 8, or a second u32 other than 0,
// means it carries no layer; else a third u32 is the tree position.
void ReadCompactTurnExpandedSection(TType1Reader& reader, TType1MapStructure& map)
{
    if (!map.HasSection(KSectionRouteTurnExpandedCompact))
        return;
    const TType1SectionRange section = map.Section(KSectionRouteTurnExpandedCompact);
    reader.Seek(section.start);
    if (reader.ReadUint32() < 8 || reader.ReadUint32() != 0)
        return;
    const int64_t tree = reader.ReadUint32();
    if (section.start + tree < section.end)
        AddRouteLayer(map, section, section.start, tree);
}

} // namespace

TType1Reader::TType1Reader(MInputStream& source) :
    TDataInputStream(source), m_fileSize(source.Size()), m_clipRegion(&Everywhere())
{
    static const std::vector<std::shared_ptr<CPalette>> none;
    m_palettes = &none;
}

TType1Reader::~TType1Reader() = default;

CString ReadType1String(TDataInputStream& stream)
{
    return stream.TextEncoding() == TDataStream::KTextEncodingUtf16 ? stream.ReadUtf16String()
                                                                    : stream.ReadUtf8String();
}

CString TType1Reader::ReadMapString()
{
    return ReadType1String(*this);
}

TText TType1Reader::ReadStringAttributes()
{
    // As ReadMapString reads the text, without a string of its own for each record.
    TText text;
    if (TextEncoding() == TDataStream::KTextEncodingUtf16)
    {
        m_attributeText = ReadUtf16String();
        text = TText(m_attributeText.Text(), m_attributeText.Length());
    }
    else
    {
        ReadUtf8String(m_rawAttributes);
        text = TText(m_rawAttributes.data(), m_rawAttributes.size());
    }
    if (!m_stringTable)
        return text;
    return m_stringTable->Expand(text.Text(), text.Length(), m_expandedAttributes, *this);
}

bool TType1Reader::SkipStringAttributes(int64_t end)
{
    // The length as ReadMapString reads it: a byte, or 255 and a 32-bit length of 255 or more.
    const int64_t start = Position();
    uint64_t length = ReadByte();
    if (length == 255 && (Position() > end - 4 || (length = ReadUint32()) < 255))
    {
        Seek(start);
        return false;
    }
    const int64_t after = Position();
    const uint64_t bytes = TextEncoding() == TDataStream::KTextEncodingUtf16 ? length * 2 : length;
    if (after > end || bytes > uint64_t(end - after))
    {
        Seek(start);
        return false;
    }
    Seek(after + int64_t(bytes));
    return true;
}

const TClipRegion& TType1Reader::Everywhere()
{
    static const TClipRegion everywhere(TRect::Unbounded());
    return everywhere;
}

bool TType1MapStructure::HasSection(int type) const
{
    const auto it = directory.find(type);
    return it != directory.end() && it->second.start != 0;
}

TType1SectionRange TType1MapStructure::Section(int type) const
{
    const auto it = directory.find(type);
    return it != directory.end() ? it->second : TType1SectionRange();
}

TRect TType1MapStructure::TreeRootRectangle(const TLayerTreeEntry& entry) const
{
    TRect rect = extent;
    if (entry.grownRoot)
    {
        if (rect.maxX < INT32_MAX)
            rect.maxX++;
        if (rect.maxY < INT32_MAX)
            rect.maxY++;
    }
    return rect;
}

namespace
{

// Section 19, when present: the set id and the name of the set's map (corrupt when cut short).
void ReadMapSet(TType1Reader& reader, TType1MapStructure& map)
{
    if (!map.HasSection(KSectionMapSet))
        return;
    const TType1SectionRange section = map.Section(KSectionMapSet);
    reader.Seek(section.start);
    map.mapSetId = reader.ReadUint32();
    const size_t length = reader.ReadByte();
    if (section.end - reader.Position() < int64_t(length))
        throw TResult(KErrorCorrupt);
    map.mapSetName.resize(length);
    size_t copied = 0;
    reader.Read(map.mapSetName.data(), length, copied);
    if (copied != length)
        throw TResult(KErrorCorrupt);
    map.hasMapSet = true;
}

} // namespace

std::unique_ptr<TType1Reader> ReadType1MapStructure(MInputStream& stream, TType1MapStructure& map)
{
    int width = 4;
    int64_t headerEnd = 0;
    ReadHeaderFields(stream, map, width, headerEnd);
    std::unique_ptr<TType1Reader> reader =
        width == 5 ? std::make_unique<TType1Reader5ByteFilePos>(stream) : std::make_unique<TType1Reader>(stream);
    reader->Seek(headerEnd);
    ReadDirectory(*reader, map);
    ReadGlobalInfo(*reader, map);
    ReadLayers(*reader, map);
    ReadLowResolutionIndex(*reader, map);
    ReadProjection(*reader, map);
    ReadPalettes(*reader, map);
    ReadContractionHierarchySections(*reader, map);
    ReadTechSections(*reader, map);
    ReadCompactTurnExpandedSection(*reader, map);
    ReadMapSet(*reader, map);
    return reader;
}

uint32_t ReadType1TreeNode(TType1Reader& reader, int64_t sectionStart, const TType1TreeNode& node, bool splitsByShape,
                           std::vector<TType1TreeNode>& children)
{
    const TRect& r = node.rectangle;
    const bool splitY = splitsByShape ? int64_t(r.maxX) - r.minX <= int64_t(r.maxY) - r.minY : node.splitY;
    reader.Seek(sectionStart + node.position);
    const uint16_t c = reader.ReadUint16();
    const size_t first = children.size();
    if (c != 0)
    {
        const size_t count = size_t(c) + 1;
        int32_t previousKey = splitY ? r.minY : r.minX;
        int32_t firstKey = previousKey;
        for (size_t i = 0; i < count; i++)
        {
            const int32_t key = int32_t(reader.ReadUint32());
            const int64_t position = int64_t(reader.ReadFilePos());
            if (i == 0)
                firstKey = key;
            int32_t low = previousKey;
            if (!splitsByShape && count == 3 && i == 2)
                low = int32_t((int64_t(splitY ? r.minY : r.minX) + firstKey) / 2);
            previousKey = key;
            if (position == 0)
                continue;
            const int64_t earliest = children.size() > first ? children.back().position : node.position;
            if (position <= earliest || position >= node.limit)
                throw TResult(KErrorCorrupt);
            TType1TreeNode child;
            child.rectangle = r;
            if (splitY)
            {
                child.rectangle.minY = low;
                child.rectangle.maxY = key;
            }
            else
            {
                child.rectangle.minX = low;
                child.rectangle.maxX = key;
            }
            child.splitY = !node.splitY;
            child.position = position;
            child.limit = node.limit;
            if (children.size() > first)
                children.back().limit = position;
            children.push_back(child);
        }
    }
    return reader.ReadUint32();
}

TType1RecordHeader ReadType1RecordHeader(TType1Reader& reader)
{
    TType1RecordHeader header;
    header.position = reader.Position();
    // The fields straight from the chunk when it holds the longest header (21 bytes) and the
    // file is big-endian; else value by value through the reader.
    const uint8_t* const chunk = reader.LittleEndian() ? nullptr : reader.TakeInChunk(21);
    size_t used = 0;
    const auto next32 = [&]() -> uint32_t {
        if (!chunk)
            return reader.ReadUint32();
        const uint8_t* q = chunk + used;
        used += 4;
        return uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | uint32_t(q[3]);
    };
    header.length = next32();
    header.flags = chunk ? chunk[used++] : reader.ReadByte();
    header.box.minX = int32_t(next32());
    header.box.minY = int32_t(next32());
    if ((header.flags & KRecordTypeMask) != KRecordTypePoint || (header.flags & KRecordCountField))
    {
        header.box.maxX = int32_t(next32());
        header.box.maxY = int32_t(next32());
    }
    else
    {
        header.box.maxX = header.box.minX;
        header.box.maxY = header.box.minY;
    }
    // Back to the end of the fields read from the chunk: a move within it.
    if (chunk)
        reader.Seek(header.position + int64_t(used));
    if (header.position + int64_t(header.length) < reader.Position() ||
        header.position + int64_t(header.length) > reader.FileSize())
        throw TResult(KErrorCorrupt);
    return header;
}

} // namespace Galdrimon
