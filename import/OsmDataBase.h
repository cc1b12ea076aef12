// COsmDataBase: the map database that an OpenStreetMap XML input becomes. Construction
// reads the whole document (import/OsmFileHandler.h); afterwards the database only answers
// searches, layer by layer, for the compiler's layer builder.
//
// Its objects are arena objects in the run's memory arena, in longitude and latitude of
// 2^-21 degree (point format 7). Each object is handed out once, to the first search that
// finds it, unless KeepObjects is set, in which case searches hand out copies. No object
// handed out may outlive the arena.
#pragma once

#include "base/BackgroundTask.h"
#include "base/InputStream.h"
#include "base/MemoryArena.h"
#include "import/ImportRules.h"
#include "import/OsmFileHandler.h"
#include "import/OsmObjectList.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/StringTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

// The failure of a read: the message to log as an error (which ends the program).
struct TOsmReadFailure
{
    uint32_t code = 0;
    std::string message;
};

class COsmDataBase : public CMapDataBase
{
public:
    // An empty database; Load (or Read) fills it. The rules, arena and string table are not
    // owned and must outlive the database.
    COsmDataBase(ImportRules::CRuleArrayForFile& rules, bool driveOnLeft, CMemoryArena& arena, CStringTable& stringTable,
                 bool world);
    ~COsmDataBase() override;

    /*
    Reads the whole document. A malformed document (XML errors, bad nesting) or a fatal data
    error logs its error, which ends the program: "XML parser error in file '%s' at line %d,
    column %d, byte %d" (without the file part when the stream has no name), or the data
    error's own message. A document that ends early (without its closing osm tag, or cut
    off) keeps what was read, after the warning "</osm> not found; inserting it".
    */
    void Load(MInputStream& stream);
    /*
    The same, but a failure is returned instead of ending the program (code and the message
    Load would log); the database then holds nothing. For callers that must survive bad
    input: tests and fuzzing.
    */
    TOsmReadFailure Read(MInputStream& stream);
    /*
    Reads an OpenStreetMap PBF file (standard input for a name beginning "-.") instead, its
    blocks decoded on `threads` threads (import/OsmPbfReader.h): the same objects as from the
    same data written as XML. Any fault of the file fails the read with the message "PBF
    error in file '<name>': <fault>"; a fatal data error (an identifier of 0, say) has that
    form too. The database then holds nothing.
    */
    TOsmReadFailure ReadPbf(const std::string& fileName, int threads);
    // The same for a PBF file held in memory (tests and fuzzing).
    TOsmReadFailure ReadPbf(const void* data, size_t size, const std::string& name, int threads);

    std::unique_ptr<CMapDataContext> NewContext() override;
    // Keep objects: while set, searches hand out copies and the database keeps its own
    // objects for later searches (the next output map, or a second sweep of a query that
    // crosses longitude 180).
    void SetMultiplePasses(bool keep) override { m_keepObjects = keep; }
    bool MultiplePasses() override { return m_keepObjects; }

    // The counts of the read (elements read, objects dropped and why).
    const TOsmReadCounts& Counts() const { return m_counts; }
    // The layer records, in the order of the database's layer table.
    const std::vector<std::unique_ptr<COsmLayerObjects>>& LayerRecords() const { return m_layers; }
    // The entries of the list of objects made by the read that the database still holds:
    // once searches have taken every object of its layers (KeepObjects not set), the list
    // and the objects left in no layer are freed, and the layer records emptied.
    size_t HeldListEntries() const { return m_rawObjects.size(); }

private:
    friend class COsmContext;

    void TakeResults(COsmFileHandler& handler);
    template <class TFeed>
    TOsmReadFailure ReadPbfWith(const std::string& name, TFeed feed);
    void DestroyObjects();
    // A search took one of the objects of layer `layer` (an index of m_layers).
    void ObjectTaken(size_t layer);

    TOsmObjectList m_rawObjects;
    // The layers' objects not yet taken by a search, in all and of each layer.
    uint64_t m_untaken = 0;
    std::vector<uint64_t> m_layerUntaken;
    ImportRules::CRuleArrayForFile* m_rules;
    std::vector<std::unique_ptr<COsmLayerObjects>> m_layers;
    bool m_driveOnLeft;
    bool m_keepObjects = false;
    CStringTable* m_stringTable;
    bool m_world;
    CMemoryArena* m_osmArena;
    TOsmReadCounts m_counts;
    // Free the reader's batches and the XML reader on the pool (waited for when the database
    // goes).
    TBackgroundTask m_releasing;
    TBackgroundTask m_readerRelease;
};

// The search context: hands out the objects of one layer that meet the query rectangle.
class COsmContext : public CMapDataContext
{
public:
    explicit COsmContext(COsmDataBase& database) : m_database(&database), m_copy(database.MultiplePasses()) {}

    bool StartQuery() override;
    std::unique_ptr<CMapObject> NextObject() override;

private:
    COsmDataBase* m_database;
    COsmLayerObjects* m_layer = nullptr;
    size_t m_layerIndex = 0;
    TRect m_rect;
    uint64_t m_next = 0;
    bool m_wholeLayer = false;
    bool m_copy;
};

// The accessor of OpenStreetMap files. A database needs the rules, arena and string table of
// a run, so it is made only through CreateOsmDataBase: opening a stream throws 7.
class COsmMapDataAccessor : public CMapDataAccessor
{
public:
    std::unique_ptr<CMapDataBase> Open(CFileInputStream& stream) override;
};

// Documents of at least this many bytes, and those of unknown size (standard input), are
// read with the XML parsed on a thread of its own, ahead of the element handler, when the
// thread pool has more than one thread (1 MiB at first; smaller ones do not repay handing
// the events between threads; the split parse below takes over where it applies). The objects
// and messages are the same either way. For tests and measurements.
void SetOsmParseAheadBytes(int64_t bytes);
int64_t OsmParseAheadBytes();

// Documents of at least this many bytes, and those of unknown size, are tokenised in
// pieces on the thread pool's workers (the XML reader's split parse), when the pool has more
// than one thread; this goes before parsing ahead wherever the document allows it (1 MiB at
// first: smaller documents gain nothing in time from it). The objects and messages are the
// same either way. For tests and measurements.
void SetOsmSplitParseBytes(int64_t bytes);
int64_t OsmSplitParseBytes();

// Reads an OpenStreetMap XML document into a new database (see COsmDataBase::Load).
// driveOnLeft: the run's driving side is fixed to the left; world: the node store takes its
// whole-world array at once.
std::unique_ptr<COsmDataBase> CreateOsmDataBase(MInputStream& stream, ImportRules::CRuleArrayForFile& rules, bool driveOnLeft,
                                                CMemoryArena& arena, CStringTable& stringTable, bool world);
// The same for a file named in UTF-8, or standard input for a name beginning "-." (such as
// "-.osm"); a file that cannot be opened throws the open's code (6 when it is missing). The
// kind of file follows its name (OsmInputKindOf): XML, XML compressed with gzip or bzip2, or
// PBF (whose failures log their error as Load's do). threads: the PBF decoding threads.
std::unique_ptr<COsmDataBase> CreateOsmDataBase(const std::string& fileName, ImportRules::CRuleArrayForFile& rules,
                                                bool driveOnLeft, CMemoryArena& arena, CStringTable& stringTable,
                                                bool world, int threads = 1);

// The kinds of OpenStreetMap input, by the end of the file's name (case ignored): ".osm"
// XML, ".osm.gz" and ".osm.bz2" compressed XML, ".pbf" (".osm.pbf", or "-.pbf" for standard
// input) PBF; None for any other name.
enum class TOsmInputKind
{
    None,
    Xml,
    XmlGzip,
    XmlBzip2,
    Pbf
};
TOsmInputKind OsmInputKindOf(const MString& name);

} // namespace Galdrimon
