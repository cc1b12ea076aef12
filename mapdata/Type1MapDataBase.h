// CType1MapDataBase: the read-only database over a compiled map file (QVF1). Opening reads
// the file's outer structure once (Type1MapFile.h): header, directory, section 0, layers and
// low-resolution index, projection and palettes; objects are read only when searched.
#pragma once

#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/Type1Array.h"
#include "mapdata/Type1MapFile.h"
#include "mapdata/Type1NodeRecords.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Galdrimon
{

class CPalette;
class CType1StringTable;
class CType1TextIndex;

// The accessor of compiled map files: opens a stream as a CType1MapDataBase, handing it the
// reader setting as the text index's preload depth.
class CType1MapDataAccessor : public CMapDataAccessor
{
public:
    std::unique_ptr<CMapDataBase> Open(CFileInputStream& stream) override;
};

class CType1MapDataBase : public CMapDataBase
{
public:
    // Opens the file that the stream reads; the stream must outlive the database unless it
    // is handed over with SetFileStream. Throws the codes of Type1MapFile.h: 11 when the
    // stream is no QVF1 file, 16, 10, 7 or 3 for a file it cannot take.
    CType1MapDataBase(MInputStream& stream, int32_t preloadDepth);
    ~CType1MapDataBase() override;

    // A search context over the layers' object trees (Type1MapDataContext.h).
    std::unique_ptr<CMapDataContext> NewContext() override;
    // A second database over the same file, opened again through a copy of the database's
    // own stream, with its own reader, caches, string table, text index and projection, and
    // a copy of the clip boundary: for use on another thread. With keepDepth false its text
    // index keeps only the root and its children in memory. Throws 7 for a database that
    // does not own its stream (made over a stream the caller keeps).
    std::unique_ptr<CMapDataBase> Clone() override { return Clone(true); }
    std::unique_ptr<CMapDataBase> Clone(bool keepDepth);
    // The object whose record starts at the identifier (a file position this database
    // handed out). Throws 6 when the position lies in no layer's full-detail tree or its
    // record yields no object.
    std::unique_ptr<CMapObject> LoadObject(uint64_t id) override;
    // The cache of decoded arrays (16 MiB by default): ClearCache drops every array (and
    // every node's record directory); SetCacheSize sets the limit (negative as 0), drops the
    // least recently used arrays beyond it and returns the value given.
    void ClearCache() override;
    int32_t SetCacheSize(int32_t size) override;
    const TType1ArrayCache& ArrayCache() const { return m_arrayCache; }
    // Whether reads keep the text and points of the records they decode (see ReadObject; on
    // by default). A reader that visits every record once, as the road graph's build does,
    // turns it off: the copies would only be made, pushed out and freed again. Those kept
    // before stay in use; a clone takes the setting.
    void SetKeepDecodedRecords(bool keep);
    bool KeepsDecodedRecords() const { return m_keepDecodedRecords; }
    // The record directories of the tree nodes that searches have reached (16 MiB at most).
    TType1NodeRecordCache& NodeRecordCache() { return m_nodeRecords; }
    // Text searches. With a text index they read only the records the index points to, each
    // object handed out once per layer, all layers in one search of the index; without one
    // they compare the values of every object of a layer. With the index the deadline is
    // checked before each record is read, and a false from the callback ends that layer.
    void FindAllLayers(const MString& text, const TFoundObjectCallback& callback, TStringMatchMethod method,
                       const std::vector<CString>& keys, const TRect* clip, int64_t deadline) override;
    void FindLayer(const MString& text, const TFoundObjectCallback& callback, TStringMatchMethod method,
                   const MString& layer, const std::vector<CString>& keys, const TRect* clip,
                   int64_t deadline) override;
    // The reader positioned at the start of the route section of that kind (10 to 18), or
    // null when the kind is out of range or the section is not in the file. The reader stays
    // the database's: use it at once.
    TDataInputStream* RouteTableReader(int32_t kind) override;
    // The profile XML of every route table the reader registered, in file order.
    std::vector<std::string> StoredRouteProfileTexts() const override { return m_structure.routeProfileXml; }
    // Reads the text index again with another preload depth (when the file has one).
    void LoadTextIndex(int32_t preloadDepth);
    // Reads the string table again (when the file has one).
    void LoadStringTable();
    // The tree of a layer to search at a resolution given in map units per pixel (a layer
    // query's resolution): the full-detail tree, or (for layers without points) the last
    // low-resolution tree whose resolution in metres is at most the query's metres per pixel;
    // an empty entry when that tree's resolution is below the query's and anyResolution is
    // not set. Metres per pixel are the map units per pixel over the map units per metre of
    // this database's projection (1 << unit shift; 1 without a projection), so maps in
    // 1/32 metre and in whole metres choose the same copy at the same ground scale.
    TLayerTreeEntry FindTreeEntry(size_t layerIndex, int32_t unitsPerPixel, bool anyResolution) const;
    std::unique_ptr<TMapMetaData> MetaData() override;
    // Start and length of a listed section; (0, 0) for a type not listed.
    TSectionPosition SectionLookup(uint32_t sectionCode) override;
    bool DrivingSideKnown() override { return m_metaData.drivingSideKnown; }
    // From section 19.
    bool MapSet(uint32_t& id, std::string& mapName) const override
    {
        id = m_structure.mapSetId;
        mapName = m_structure.mapSetName;
        return m_structure.hasMapSet;
    }
    bool HasTerrainHeightLayer() override { return m_metaData.routeTableUsesHeights; }

    // LayerIndex for a name: the index of the first layer of that name, -1 when none. A
    // name that is the layer table's own shared text is found without comparing texts.
    int32_t FindLayerIndex(const MString& name);
    const TType1MapStructure& Structure() const { return m_structure; }
    // One entry per layer of the layer table, at the same index.
    const std::vector<TType1Layer>& Type1Layers() const { return m_structure.layers; }
    // The colour lists of array objects, in file order.
    const std::vector<std::vector<uint32_t>>& Palettes() const { return m_structure.palettes; }
    TType1Reader& Reader() { return *m_reader; }
    // Gives the reader the object arena set on the database: searches then make arena
    // objects (Type1MapObject.h), or heap objects again once it is cleared.
    void ArenaChanged() override;

    // Results of ReadObject.
    enum : int
    {
        KObjectFound = 0,
        KObjectOutside = 2,
        KObjectRejected = 3,
        KObjectAboveBound = 4
    };
    // Reads the object record at the reader's position, of the layer at layerIndex; the
    // reader ends at the record's end whatever the result. The object's identifier is the
    // record's position. Without a context no attribute tests or bound apply; with one,
    // records are rejected before anything is made whenever possible: by their box against
    // the reader's clip region (KObjectOutside), by an integer attribute above the query's
    // bound (KObjectAboveBound: the rest of the tree node can be skipped, its records being
    // stored in increasing order of it), and by the query's tests on the raw record when
    // those need no attribute text (KObjectRejected). A found object is clipped as the
    // reader's clip mode says, and is KObjectOutside when nothing of it remains. Array
    // records are decoded once and kept in the array cache; later reads of the same record
    // share the decoded data (always heap objects). The text and points of other records
    // are kept too (see KeepDecodedRecord): a later read copies them from there.
    int ReadObject(size_t layerIndex, const CMapDataContext* context, std::unique_ptr<CMapObject>& object);
    // The text index of section 8, or null.
    CType1TextIndex* TextIndex() const { return m_textIndex.get(); }
    // The coded strings of section 5, or null.
    CType1StringTable* StringTable() const { return m_stringTable.get(); }
    int32_t PreloadDepth() const { return m_preloadDepth; }

private:
    TType1MapStructure m_structure;
    std::unique_ptr<TType1Reader> m_reader;
    int32_t m_preloadDepth;
    // Shared with a running text search, which keeps the index it started with should its
    // callback read the index again.
    std::shared_ptr<CType1TextIndex> m_textIndex;
    std::unique_ptr<CType1StringTable> m_stringTable;
    TMapMetaData m_metaData;
    std::vector<std::shared_ptr<CPalette>> m_palettes;
    TType1ArrayCache m_arrayCache;
    TType1NodeRecordCache m_nodeRecords;
    // Records decoded before, by record position: a later read of the same record copies
    // text and points from here instead of decoding them again. Large records (long
    // attribute text or many points, such as the boundary of the whole area with its names
    // in many languages, which every search of a small area or of a name it shares finds)
    // share at most KDecodedRecordsSize units and points, small ones a smaller budget of
    // their own; emptied by ClearCache.
    struct TDecodedRecord
    {
        CString text;
        std::vector<TPoint> points;
        std::vector<uint32_t> counts;
    };
    std::unordered_map<int64_t, TDecodedRecord> m_decodedRecords;
    size_t m_decodedRecordsSize = 0;
    size_t m_smallDecodedRecordsSize = 0;
    bool m_keepDecodedRecords = true;
    // Keeps the text and geometry of an object just decoded from the record at position
    // within the budget of its size class (a full share is emptied first).
    void KeepDecodedRecord(int64_t position, const CMapObject& object);
    // For each layer, the index of the first layer with the same name (its own, unless a
    // file repeats a name).
    std::vector<int32_t> m_firstOfName;
    // The layer after the one FindLayerIndex last found by its shared name: searches of every
    // layer ask for the layers in table order, and find each at the first look.
    size_t m_nextLayerGuess = 0;

    // Searches the text index in every layer (layer empty) or in the named one.
    void FindText(const MString& text, const TFoundObjectCallback& callback, TStringMatchMethod method,
                  const MString& layer, const std::vector<CString>& keys, const TRect* clip, int64_t deadline);
};

} // namespace Galdrimon
