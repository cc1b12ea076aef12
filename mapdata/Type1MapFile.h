// The outer structure of a compiled map file (QVF1) as the reader sees it: the reader
// stream with its position width, the header and section directory, section 0, the layer
// directory with the low-resolution index, the projection and the palettes. The compiled
// map database is built on it; everything here is read once when a file is opened.
//
// Accepted: tag "QVf1", major versions 4 to 7 (any minor), position width 4 or 5 (major 5
// and later; 4 before). Failures are thrown codes: 11 no QVF1 file, 16 unknown major
// version or point format, 10 corrupt (bad width, section 0 missing, bad string length,
// bad index kind, a tree node pointing backwards), 7 projection types 2 and 3, 3 reading
// past the end. Untrusted counts never allocate ahead of the bytes that back them.
#pragma once

#include "base/DataInputStream.h"
#include "base/String.h"
#include "geometry/Rect.h"
#include "mapdata/MapObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CMemoryArena;
class CPalette;
class CProjection;
class CType1MapObjectBase;
class CType1StringTable;
class TClipRegion;

// A length-prefixed string in the stream's text encoding, which section 0 of a compiled map
// sets: UTF-16 units or UTF-8 bytes.
CString ReadType1String(TDataInputStream& stream);

// The stream through which a compiled map is read: big-endian, 4-byte positions. Besides
// the position it holds what reading object records needs: the region found objects must
// overlap and how they are clipped, the arena objects are made in (none: on the heap), the
// projection heap objects share, the string table that expands coded attributes, and the
// state of the record being decoded.
class TType1Reader : public TDataInputStream
{
public:
    explicit TType1Reader(MInputStream& source);
    ~TType1Reader() override;
    // The size of the file: the end of its last section.
    int64_t FileSize() const { return m_fileSize; }
    // A length-prefixed string in the file's string encoding (section 0 sets it).
    CString ReadMapString();

    // What the record being decoded says of its geometry.
    struct TRecordState
    {
        // x0, y0: the point of a single-point record.
        TPoint corner;
        // The file position just after the record.
        int64_t end = 0;
        // Width of counts and contour totals: 1, 2 or 4 bytes.
        int countWidth = 1;
        // Points after the first are 16-bit deltas.
        bool deltas = false;
        // Several contours (for a point record, several points).
        bool severalContours = false;
        // x0, y0, x1, y1 as the record stores them (x1, y1 = x0, y0 when absent).
        TRect box;
    };
    TRecordState& Record() { return m_record; }
    const TRecordState& Record() const { return m_record; }

    // A new object of the class that decodes records of this type (Type1MapObject.h): an
    // arena class while an object arena is set, a heap class otherwise; null for arrays.
    std::unique_ptr<CType1MapObjectBase> CreateObject(int32_t type, bool severalContours, const TLayerName& layer);
    // Reads a record's attribute text and expands its coded attributes: a view of the
    // reader's own buffers, valid until the next call (which allocates nothing once they
    // have grown). Throws 10 for a code without a string-table entry.
    TText ReadStringAttributes();
    // Passes over a record's attribute text without reading it. False, with the position
    // unchanged, when the text would run past the end (a file position).
    bool SkipStringAttributes(int64_t end);

    CMemoryArena* ObjectArena() const { return m_objectArena; }
    void SetObjectArena(CMemoryArena* arena) { m_objectArena = arena; }
    const std::shared_ptr<CProjection>& Projection() const { return m_projection; }
    void SetProjection(std::shared_ptr<CProjection> projection) { m_projection = std::move(projection); }
    void SetStringTable(CType1StringTable* table) { m_stringTable = table; }
    // The palettes array objects refer to by index (not owned); none by default.
    const std::vector<std::shared_ptr<CPalette>>& Palettes() const { return *m_palettes; }
    void SetPalettes(const std::vector<std::shared_ptr<CPalette>>& palettes) { m_palettes = &palettes; }
    // The region records must overlap (the caller keeps it alive) and the clip mode: 0 found
    // objects are handed out whole, 1 clipped to the region, 2 clipped with lines of one
    // contour kept whole. By default the whole coordinate space, mode 0.
    void SetClip(const TClipRegion& region, int32_t mode)
    {
        m_clipRegion = &region;
        m_clipMode = mode;
    }
    const TClipRegion& ClipRegion() const { return *m_clipRegion; }
    int32_t ClipMode() const { return m_clipMode; }
    // The region of the whole coordinate space.
    static const TClipRegion& Everywhere();

private:
    int64_t m_fileSize;
    TRecordState m_record;
    CMemoryArena* m_objectArena = nullptr;
    std::shared_ptr<CProjection> m_projection;
    CType1StringTable* m_stringTable = nullptr;
    const std::vector<std::shared_ptr<CPalette>>* m_palettes;
    const TClipRegion* m_clipRegion;
    int32_t m_clipMode = 0;
    // The attribute text as read (UTF-16 files: m_attributeText) and as expanded.
    CString m_attributeText;
    std::u16string m_rawAttributes;
    std::u16string m_expandedAttributes;
};

// The reader of files with 5-byte positions.
class TType1Reader5ByteFilePos : public TType1Reader
{
public:
    using TType1Reader::TType1Reader;
    uint64_t ReadFilePos() override { return ReadUint40BigEndian(); }
    uint64_t ReadFilePos48() override { return ReadUint56BigEndian(); }
    int FilePosBytes() const override { return 5; }
};

// One object tree of a layer.
struct TLayerTreeEntry
{
    // The resolution the tree serves (0 for a full-detail tree unless section 6 sets it).
    int32_t resolution = 0;
    // KLayerHas... flags; all set until section 6 tells.
    uint32_t typeFlags = 0xFFFFFFFF;
    // The section holding the tree; node positions are relative to its start.
    int64_t sectionStart = 0;
    int64_t sectionEnd = 0;
    // The root's position relative to the section start; 0 = no tree.
    int64_t treePosition = 0;
    // Bytes of tree data; 0 = an empty tree.
    int64_t treeSize = 0;
    // Set for the full-detail trees of section 1, whose writer subdivides the map bounds
    // grown by one unit; searches start their root from that rectangle.
    bool grownRoot = false;
};

struct TType1Layer
{
    CString name;
    // The full-detail tree first, then the low-resolution trees in file order.
    std::vector<TLayerTreeEntry> trees;
};

struct TType1SectionRange
{
    int64_t start = 0;
    int64_t end = 0;
};

struct TType1MapStructure
{
    uint16_t majorVersion = 0;
    uint16_t minorVersion = 0;
    bool fiveBytePositions = false;
    uint32_t headerFlags = 0;
    // Section type to its start and end (the start of the next section in file order).
    std::map<int, TType1SectionRange> directory;
    // The first route-table type listed (10, 11, 13 to 18); 0xFFFF when none.
    uint16_t routeTableKind = 0xFFFF;

    // Section 0.
    uint8_t stringEncoding = 1;
    CString name;
    CString copyright;
    uint16_t libraryMajor = 0;
    uint16_t libraryMinor = 0;
    uint16_t libraryBuild = 0;
    TRect extent;                 // map units
    uint32_t pointFormat = 0;     // 2 or 8
    bool xAxisRight = true;
    bool yAxisUp = true;
    bool hasDegreeExtent = false; // versions above 4.1
    TRect degreeExtent;           // 1/65536 degree

    // The layers of section 1, then those of the route tables ("_route", "_route1" ...).
    std::vector<TType1Layer> layers;
    size_t routeLayerCount = 0;
    // The XML of the route profiles the route tables were built for, in file order.
    std::vector<std::string> routeProfileXml;

    std::shared_ptr<CProjection> projection;
    // The display name the section's type gives, "" when it gives none.
    std::string projectionName;
    std::string projectionParameters;

    // Section 7: colour lists (red in the lowest byte, alpha in the highest).
    std::vector<std::vector<uint32_t>> palettes;

    // Section 19: the set of files the map belongs to, when it has the section.
    bool hasMapSet = false;
    uint32_t mapSetId = 0;
    std::string mapSetName;

    // Whether a section is present: listed with a position other than 0.
    bool HasSection(int type) const;
    // The listed range of a type, or {0, 0}.
    TType1SectionRange Section(int type) const;
    // Whether the format is 5.1 or later, where a node's split axis follows its shape.
    bool SplitsByShape() const { return majorVersion > 5 || (majorVersion == 5 && minorVersion != 0); }
    // The rectangle from which a search of that tree starts.
    TRect TreeRootRectangle(const TLayerTreeEntry& entry) const;
};

// Reads the structure of a compiled map: header, directory, sections 0, 1, 6, 4 and 7, and
// the layers and profiles of the route tables (sections 11 to 18; a table of a version this
// reader does not know is 11, a turn-expanded one is left alone).
// Returns the reader (of the file's position width) over the stream, which must outlive it.
std::unique_ptr<TType1Reader> ReadType1MapStructure(MInputStream& stream, TType1MapStructure& map);

// A node of an object tree being searched.
struct TType1TreeNode
{
    TRect rectangle;
    // Files before 5.1: split along y when set, else along x; children get the opposite.
    bool splitY = true;
    // Relative to the section start.
    int64_t position = 0;
    // The node's subtree lies before this position (the next sibling's, or the parent's
    // limit); relative to the section start.
    int64_t limit = INT64_MAX;
};

// Reads the node record at sectionStart + node.position: appends to children every child
// with a record (position not 0) and its rectangle, and returns the number of object
// records that follow, at the reader's position. Throws 10 for a child that does not lie
// after its parent and its earlier siblings and before the parent's limit: the writer puts
// each subtree after its parent and before the next sibling, and anything else would let a
// corrupt file loop or share subtrees so that a search takes exponential time.
uint32_t ReadType1TreeNode(TType1Reader& reader, int64_t sectionStart, const TType1TreeNode& node, bool splitsByShape,
                           std::vector<TType1TreeNode>& children);

// The fixed part of an object record.
struct TType1RecordHeader
{
    // The record's file position: the object's identifier.
    int64_t position = 0;
    uint32_t length = 0;
    uint8_t flags = 0;
    // The corners; a single point has both at the point.
    TRect box;
};

// Reads the length, flags and corners of the record at the reader's position. The record
// ends at position + length whatever its fields say; a length below the fixed part, or
// one that runs past the end of the file, throws 10.
TType1RecordHeader ReadType1RecordHeader(TType1Reader& reader);

} // namespace Galdrimon
