// The OpenStreetMap XML reader: the content handler that the XML reader drives over one
// document, the raw objects it makes while reading, and the resolution of ways and relations
// into map objects when the document ends.
//
// One pass over the document: nodes, ways and relations may come in any order. Node
// coordinates go to the node store; the rules of the input file run on every node, way and
// relation; each output they commit for a node or way becomes a raw object whose points are
// still node identifiers (64-bit identifiers split into x, the low 32 bits, and y, the high
// 32 bits), and each relation of a known kind becomes CRelation records. At the end of the
// document ResolveObjects replaces node identifiers by coordinates, frees the node store,
// builds multipolygons, boundaries and routes, copies street names to houses, marks the ways
// of turn restrictions, joins line pieces that continue each other, orients polygons and
// groups the objects by layer.
//
// Raw objects and the objects made from them are arena objects (import/OsmRawObjects.h); the
// handler keeps pointers to them in the raw-object list, which belongs to the database. A
// raw object's layer index lives in the map object's extra value: 0 or more is the index of
// a layer record, -1 means dropped (no layer, merged into another object, or replaced by a
// multipolygon), -2 means that a node it refers to is missing.
//
// Data problems never stop the import: missing nodes, missing members, relations without a
// layer, invalid polygons and the like are counted and reported by the database. Malformed
// structure (a way inside a way, an nd outside a way...) throws result 10, which the XML
// reader reports with the line and column. An identifier of 0 or a relation identifier above
// 2^32 - 1 is fatal: the handler keeps the message (FatalMessage) and stops the parse with
// result 10; the database logs it as an error, which ends the program.
#pragma once

#include "base/BackgroundTask.h"
#include "base/MemoryArena.h"
#include "base/SaxHandler.h"
#include "base/ThreadPool.h"
#include "base/String.h"
#include "base/XmlReader.h"
#include "geometry/Rect.h"
#include "import/ImportRules.h"
#include "import/ObjectInput.h"
#include "import/OsmContourAssembly.h"
#include "import/OsmLargeArray.h"
#include "import/OsmNodeStore.h"
#include "import/OsmPackedMembers.h"
#include "import/OsmObjectList.h"
#include "import/OsmPackedRawObjects.h"
#include "import/OsmRingAssembly.h"
#include "import/OsmTagPreparer.h"
#include "mapdata/MapObject.h"
#include "mapdata/StringTable.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Galdrimon
{

class COsmFileHandler;
class COsmObjectBuilds;
class COsmRulePipeline;
struct TQueuedOsmElement;

// The tags of the element being read, as the import rules see them.
class COsmObjectInput : public ImportRules::CObjectInput
{
public:
    COsmObjectInput(COsmFileHandler& handler, const std::vector<int64_t>* refs) : m_handler(&handler), m_refs(refs) {}
    // The length in metres of the diagonal of the element's bounding box (the box of its
    // nodes, or of the member ways of a multipolygon or boundary relation); computed on the
    // first request and kept until Clear.
    double Size() override;
    void Clear() override;
    // The node references of the element measured (a way's).
    void SetRefs(const std::vector<int64_t>* refs) { m_refs = refs; }

private:
    COsmFileHandler* m_handler;
    const std::vector<int64_t>* m_refs;
    bool m_sizeCached = false;
    double m_size = 0;
};

// One relation of a known kind with the outputs the rules committed for it (one record per
// output; a restriction keeps only its first).
struct CRelation
{
    using TMember = TOsmMember;
    TCodeList* attribSet = nullptr;
    // The way members in document order; node and relation members are not kept. Filled
    // while the relation is read and while it is resolved; from its commit until then the
    // members are packed (packedMembers, shared by the records of one relation).
    std::vector<TMember> members;
    COsmPackedMembers::TRun packedMembers;
    int32_t kind = 0;
    int32_t restrictionKind = 0;
    int32_t objectType = -1;
    int32_t layerIndex = -1;
    uint32_t intAttribute = 0;
    uint32_t iId = 0;
    // Where the ways of the members start in the handler's array of member ways.
    size_t firstMemberWay = 0;
};

// The objects of one layer: a run of the raw-object list after resolution.
struct COsmLayerObjects
{
    CMapObject** objects = nullptr;
    uint64_t count = 0;
    TLayerName name;
};

// The objects and counts that the reader hands to its database.
struct TOsmReadCounts
{
    // Elements read (every node, way and relation element, valid or not).
    uint64_t nodes = 0;
    uint64_t ways = 0;
    uint64_t relations = 0;
    // Objects dropped because a node they refer to is missing.
    uint32_t missingNodes = 0;
    // Relation objects dropped for want of a layer.
    uint32_t noLayer = 0;
    // Multipolygon and boundary relations without a valid outer ring.
    uint32_t notMultipolygon = 0;
    // Ways made polygons that are no valid ring (fewer than 4 points, or open).
    uint32_t invalidPolygons = 0;
    // Ways with fewer than 2 node references, and nodes without a valid identifier or
    // position.
    uint32_t shortWays = 0;
    uint32_t invalidNodes = 0;
    // Relations of a type the reader does not use (kind 0).
    uint32_t otherRelations = 0;
    // Relations none of whose member ways is in the file (or, for routes, is a line).
    uint32_t relationsWithoutMembers = 0;
    // Turn restrictions whose "restriction" value the reader does not know.
    uint32_t unknownRestrictions = 0;
    // Polygon relations imported although their rings cross themselves or each other.
    uint32_t crossingRelations = 0;
};

class COsmFileHandler : public Sax::TDefaultHandler
{
public:
    // Outcomes of MakeObject.
    enum class TOutcome
    {
        Made,
        MissingNodes,
        NoLayer,
        NotMultipolygon,
        Dropped
    };

    /*
    A handler for one document. rawObjects (the database's list, filled by the handler) and
    arena (where the objects are made) must outlive the handler, as must the rule array and
    the string table. driveOnLeft sets the direction of two-way roads; world gives the node
    store its whole-world direct array.
    */
    COsmFileHandler(TOsmObjectList& rawObjects, CMemoryArena& arena, ImportRules::CRuleArrayForFile& rules,
                    CStringTable& stringTable, bool driveOnLeft, bool world);
    ~COsmFileHandler() override;
    COsmFileHandler(const COsmFileHandler&) = delete;
    COsmFileHandler& operator=(const COsmFileHandler&) = delete;

    void SetDocumentLocator(Sax::MLocator& locator) override { m_locator = &locator; }
    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override;
    void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) override;

    // Resolves the raw objects into map objects (runs once, at the end of the document).
    void ResolveObjects();
    // The end of the osm element only ends the document, its objects left to be resolved by
    // the caller (ResolveObjects) once the reader is done: the XML reader's pieces, held
    // until its parse returns, then take no room beside the resolution's.
    void DeferResolution() { m_deferResolution = true; }
    // The osm element has ended and its objects wait for ResolveObjects; where it ended.
    bool ResolutionPending() const { return m_ended && !m_resolved; }
    const TXmlErrorLocation& EndLocation() const { return m_endLocation; }
    // The raw objects' node identifiers made points from the node store, in memory or read
    // back from its file a window at a time; objects with a node the store lacks are marked.
    void ResolveNodes();
    void ResolveNodesByWindow();

    bool InsideOsm() const { return m_inOsm; }
    // The union of the bounding boxes of the objects in layers (zero-size boxes counting
    // one unit), in 2^-21 degree; all zero when there is none.
    const TRect& Extent() const { return m_extent; }
    const CString& DataSetName() const { return m_dataSetName; }
    const TOsmReadCounts& Counts() const { return m_counts; }
    // The layer records in order of first use; after ResolveObjects each points at its run
    // of the raw-object list. The database takes them over.
    std::vector<std::unique_ptr<COsmLayerObjects>>& Layers() { return m_layers; }
    // The message of a fatal data error that stopped the parse, or empty.
    const std::string& FatalMessage() const { return m_fatalMessage; }
    // Hands the rules' batches and the relations, which the handler no longer needs once the
    // objects are resolved, to the task, which frees them on a worker of the shared pool while
    // the caller goes on (at once with a pool of one thread). Nothing it frees refers to
    // anything outside it.
    void ReleaseInBackground(TBackgroundTask& task);
    // Commits the nodes, ways and relations whose rules are still queued, as their end tags
    // would have on one thread: for a parse that the XML or the stream ended before the end of
    // the osm element. Throws the failure of the first of them whose rules failed (a
    // TXmlEventFailure at that element). When the handler's own failure stops a parse,
    // nothing stays queued. Either way every raw object made is built afterwards.
    void CommitQueuedRules();

    // A node element with an identifier above 0, a position inside the valid range and no
    // tags, its point already in the node store's units (COsmNodeStore::DegreesToFixed).
    using TPlainNode = COsmNodeStore::TFixedNode;
    /*
    Reads a run of such nodes, one after the other, as their start and end tags would be read
    at this point of the document, without going through the element handlers one by one:
    when the rules make nothing of a node without tags (TaglessNodesSkipRules) and no element
    but the osm element is open. Returns false, having read nothing, otherwise; the caller
    then hands the nodes on as elements.
    */
    bool AddPlainNodes(const TPlainNode* nodes, size_t count);

    /*
    What the first relation does before it is read, done now, for a reader that knows the
    relations come next (and nothing else after them): with a large node store, the queued
    ways are committed and the store goes to its temporary file. Returns whether it did; a
    relation read later then does nothing of it again.
    */
    bool PrepareForRelations();

private:
    friend class COsmObjectInput;


    // Element handlers.
    void StartNode(const Sax::MAttributes& attributes);
    void EndNode();
    void StartWay(const Sax::MAttributes& attributes);
    void EndWay();
    void StartNd(const Sax::MAttributes& attributes);
    // Takes the tags and references of a node or way, or the tags and members of a relation,
    // read whole by the tag preparer, when it is usable (import/OsmTagPreparer.h).
    void TakePreparedElement(const Sax::TPreparedTag* prepared);
    // Adds the tags copied from the prepared element to m_input, for rules run here.
    void AddCopiedTags();
    // The current element's tags copied straight into the filling batch (see
    // m_batchTagStart) go back to m_tagCopy, before the batch is committed or run here
    // (FlushRules, DropRules) or when the rules are to run here (AddCopiedTags).
    void ReclaimBatchTags();
    // Forgets them, at the start of another element, as m_tagCopy is cleared.
    void DiscardBatchTags();
    bool HasCopiedTags() const { return !m_tagCopy.Empty() || m_batchTagStart != KNoBatchTags; }
    void StartTag(const Sax::MAttributes& attributes);
    void StartRelation(const Sax::MAttributes& attributes);
    void StartMember(const Sax::MAttributes& attributes);
    void EndRelation();

    // Throws 10 when a structural rule is broken.
    void CheckNesting(bool ok);
    // An element identifier: logs a negative one, stops the parse on 0.
    int64_t ParseId(const MString& text);
    // The identifier in the attribute of that name, prepared or read with ParseId; 0
    // without the attribute.
    int64_t PreparedId(const Sax::MAttributes& attributes, std::u16string_view name);
    [[noreturn]] void Fatal(std::string message);
    std::string Location() const;

    // Rules of nodes, ways and relations on the thread pool (OsmRulePipeline.h). Before a
    // message or a failure of its own the handler runs and commits what is queued, so that
    // messages come in document order and an earlier element's failure comes first.
    // QueueRules queues the current element (a relation with its record, which moves to the
    // queue) and returns true, or returns false when its rules are to run at once;
    // AdvanceRules commits the running batch and starts the full one; FlushRules runs and
    // commits everything queued, in order.
    bool QueueRules(int32_t kind, std::unique_ptr<CRelation>* relation = nullptr);
    // Whether nodes without tags can skip the rules (they make nothing of them).
    bool TaglessNodesSkipRules();
    void AdvanceRules();
    // Starts making the next batch on a worker when it will be needed (before the spare ones
    // run out), and waits for that (for the handler's end).
    void MakeSpareRules();
    void WaitForSpareRules() noexcept;
    // Frees every batch once all are committed (the resolution's start); rules queued after
    // that run at once.
    void FreeRuleBatches();
    void FlushRules();
    void CommitOldestRules();
    // Empties every batch without committing (the parse stops at a failure).
    void DropRules();
    void StartRules(COsmRulePipeline& batch);
    // Commits a batch on this thread, nothing being left to the committing thread.
    void CommitRules(COsmRulePipeline& batch);
    // Commits the elements of a batch in order; on the committing thread, for a batch none of
    // whose rules run again here (COsmRulePipeline::MayRunOnReader). Throws the failure of
    // the first element whose rules failed, as a TXmlEventFailure, the batch emptied.
    void CommitBatch(COsmRulePipeline& batch);
    bool RulesHoldWays() const;

    // The committing thread: batches handed to it are committed in order there while the
    // reader's thread goes on reading, so that the reader's thread only queues and hands
    // over. Everything a commit changes (the string table, the arena, the raw objects, the
    // layer records, the relation records) is touched by the reader's thread only once the
    // committing thread has committed all it was handed (DrainCommitter), which every path
    // that commits or reads those does first (FlushRules, the resolution), and so before
    // every message of the reader's own.
    // Hands the oldest running batch over, waiting while too many wait there.
    void HandOverOldestRules();
    // Waits until every batch handed over is committed and takes them back for reuse;
    // then throws the failure of the first element that failed there (after dropping
    // what is queued), as CommitRules would have.
    void DrainCommitter();
    // The same without the failure, for the end of the handler.
    void WaitForCommitter() noexcept;
    void CommitterLoop();

    // Raw objects. prepared, when given, is the queued element whose outputs are committed,
    // with their attribute texts split for the string table and the node references as points.
    // The element's identifier, node references and outputs are given (the current
    // element's, or a queued one's); points is room for the references as points when they
    // do not come with the queued element.
    void CommitObjects(int64_t id, const std::vector<int64_t>& refs, const ImportRules::TOutputList& outputs,
                       std::vector<TPoint>& points, const TQueuedOsmElement* prepared = nullptr);
    // The raw objects of a way from the outputs of its rules.
    void CommitWay(int64_t id, const std::vector<int64_t>& refs, ImportRules::TOutputList& outputs,
                   std::vector<TPoint>& points, const TQueuedOsmElement* prepared = nullptr);
    // The records of a relation (its first one given) from the outputs of its rules.
    void CommitRelation(std::unique_ptr<CRelation> relation, const ImportRules::TOutputList& outputs,
                        const TQueuedOsmElement* prepared = nullptr);
    // The code list of output i's attributes (the output has some), from its text split on
    // the pool when the element's rules ran there.
    TCodeList* OutputCodeList(const ImportRules::TOutputObject& output, const TQueuedOsmElement* prepared, size_t i);
    int32_t LayerIndex(const MString& layerName);
    // The same for the layer of a rule output, looked up once per name object that the
    // rules hand out.
    int32_t OutputLayerIndex(const TLayerName& layerName);
    uint32_t IntAttribute(const ImportRules::TOutputObject& output) const;
    // Adds an object (not necessarily built yet, so that its type is given) with its
    // identifier to the raw list.
    void AppendRawObject(CMapObject* object, int64_t id, bool notPoint);
    // Waits until every raw object planned by a batch is built.
    void WaitObjectBuilds();
    // Makes every packed raw object the arena object it stands for, in its place in the list,
    // and gives the packed records' memory back.
    void UnpackRawObjects();
    void SortRawObjects();
    CMapObject* FindRawObject(int64_t id) const;
    // Adds a way member to the relation being read; an identifier too wide for the member
    // is kept in m_wideMemberIds.
    void AddMember(int64_t id, int32_t role);
    // The identifier of a member of a relation read by this handler.
    int64_t MemberId(const TOsmMember& member) const
    {
        return member.Wide() ? m_wideMemberIds[member.WideIndex()] : member.NarrowId();
    }
    // The place of that object in the sorted range, or the range's end.
    size_t FindRawPlace(int64_t id) const;
    // Looks up the way of every member of the relations [begin, end) (a window of them, when
    // the relations are resolved), dropping those of the window before.
    void LookUpMembers(size_t begin, size_t end);
    // The raw way of a member of the relation (an element of its member list), or null.
    CMapObject* MemberWay(const CRelation& relation, const CRelation::TMember& member) const;
    // The place in the sorted range of the first object not below (id, not a point).
    size_t FirstRawWay(int64_t id) const;
    void DropDuplicateWays(int64_t wayId, int32_t layerIndex);
    // The raw way of a relation member, or null; the first missing member of a list is
    // logged at debug level with the message (member, relation, label).
    CMapObject* FindMember(const CRelation& relation, const CRelation::TMember& member, const char* message,
                           bool& missingLogged);

    // Relations.
    void ProcessRelation(CRelation& relation);
    // The member ways of a polygon relation in the order of its assembly: outer members and
    // members without a role, then inner ones; each way once, empty ones left out. Returns
    // how many are outer; missing[0] and missing[1] get the first outer and inner member
    // whose way was not found, or null.
    size_t PolygonMembers(const CRelation& relation, std::vector<CMapObject*>& objects,
                          const CRelation::TMember* missing[2]) const;
    // Assembles on the pool, ahead of their processing in order, the rings of the polygon
    // relations in [begin, end) that will need them (see m_preparedRings).
    void PrepareRelationRings(size_t begin, size_t end);
    struct TPreparedRings;
    // A route relation's members and joined line, found ahead on the pool.
    std::unique_ptr<TPreparedRings> PrepareRoute(const CRelation& relation) const;
    void ProcessPolygonRelation(CRelation& relation);
    void ProcessRouteRelation(CRelation& relation);
    void ProcessStreetRelation(CRelation& relation);
    void ProcessRestriction(CRelation& relation);
    void BuildRelationObject(CRelation& relation, std::vector<CMapObject*>& objects, size_t collected);
    void MergePass(size_t count);
    // Sorts the first count raw objects in the order of the merge pass.
    void SortForMerging(CMapObject** objects, size_t count);
    // The same, with each object's place in the list kept as a TPlace.
    template <class TPlace>
    void SortForMergingBy(CMapObject** objects, size_t count);
    // The same in less room, for fewer than 2^32 objects: grouped by the rank of the
    // combination of type, layer and integer attribute, then each group sorted on its own.
    void SortForMergingRanked(CMapObject** objects, size_t count);
    void CountMadeObject();
    void CountOutcome(TOutcome outcome);

    // Assembly of objects from contours.
    CMapObject* MakeObject(CMapObject* const* objects, size_t count, size_t collected, const CRelation* relation,
                           TOutcome& outcome);
    CMapObject* MakeJoinedObject(int32_t layerIndex, CMapObject* const* objects, size_t count, size_t collected,
                                 const CRelation* relation, TOutcome& outcome);
    // The polygon of a multipolygon or boundary relation from the rings of its members.
    CMapObject* MakePolygonObject(int32_t layerIndex, CMapObject* const* objects, size_t count, size_t collected,
                                  const CRelation& relation, TOutcome& outcome);
    CMapObject* NewJoinedObject(int32_t layerIndex, int32_t type, uint32_t intAttribute, TCodeList* attribSet,
                                const std::vector<TContour>& contours);
    // The relation's label (the value of the empty key), or empty, for messages.
    std::string RelationLabel(const CRelation& relation) const;
    const TLayerName& LayerName(int32_t layerIndex) const;

    // The box of the nodes of the element measured (refs), or of the member ways of the
    // relation whose rules run, for Size.
    double CurrentSize(const std::vector<int64_t>* refs);
    // Runs the rules of a relation on the given input, which then measures the relation.
    void RunRelationRules(COsmObjectInput& input, const CRelation& relation, ImportRules::TOutputList& outputs);

    ImportRules::CRuleArrayForFile* m_rules;
    COsmObjectInput m_input;
    // The input of a queued element whose rules run again here, when it is committed.
    COsmObjectInput m_commitInput;
    bool m_driveOnLeft;
    TRect m_extent;
    CString m_dataSetName;
    ImportRules::TOutputList m_outputs;
    ImportRules::TOutputObject m_defaultOutput;
    int64_t m_currentId = 0;
    bool m_inOsm = false;
    bool m_inNode = false;
    bool m_inWay = false;
    bool m_inNd = false;
    bool m_inTag = false;
    bool m_inRelation = false;
    // The relation whose rules run (its end tag read, or its queued rules run again here):
    // the size the rules see is that of its member ways.
    const CRelation* m_sizeRelation = nullptr;
    bool m_inMember = false;
    // The node, way or relation being read came prepared with its content (its start tag's
    // TOsmPreparedElement): its tag, nd and member elements are not read again (and may not
    // come at all).
    bool m_elementPrepared = false;
    // The tags of the node, way or relation being read (copied from its prepared element, or
    // read from its tag elements), not yet added to m_input: a queued element's rules task
    // adds them to an input of its own, on the pool (see TakePreparedElement, StartTag and
    // AddCopiedTags). Once the rules are known to run here, tags go to m_input at once.
    TOsmTagCopy m_tagCopy;
    // A prepared element's tags go straight into the filling batch's copy, where the element
    // will be queued, rather than through m_tagCopy and then the batch's copy: from this tag
    // (and m_batchTextStart of its text) on, the batch's copy holds them; KNoBatchTags when it
    // does not. The element then takes them there when it is queued (QueueRules).
    static constexpr size_t KNoBatchTags = SIZE_MAX;
    size_t m_batchTagStart = KNoBatchTags;
    size_t m_batchTextStart = 0;
    // The kinds of the elements open, innermost last.
    std::vector<TOsmElement> m_openElements;
    std::vector<int64_t> m_refs;
    std::vector<TPoint> m_refPoints;
    std::unique_ptr<COsmNodeStore> m_nodes;
    CStringTable* m_stringTable;
    CMemoryArena* m_arena;
    TOsmObjectList* m_rawObjects;
    // The raw objects packed (entries of m_rawObjects that are no objects), once those made
    // as arena objects take COsmPackedRawObjects::PackFromBytes() (their bytes counted here)
    // or a large node store is read.
    COsmPackedRawObjects m_packedRaw;
    size_t m_rawObjectBytes = 0;
    // Every raw object is packed from now on (a large node store was read before the ways).
    bool m_packAll = false;
    // A way's raw object has been packed: every later one will be, and the batches of rules
    // started from then on pack their ways' nodes on the pool (set by the thread that
    // commits, read by the reader's).
    std::atomic<bool> m_packingRawWays{false};
    std::vector<std::unique_ptr<CRelation>> m_relations;
    // The members of the relations committed (CRelation::packedMembers).
    std::unique_ptr<COsmPackedMembers> m_packedMembers = std::make_unique<COsmPackedMembers>();
    std::unique_ptr<CRelation> m_relation;
    std::vector<std::unique_ptr<COsmLayerObjects>> m_layers;
    // The index of each layer record by its name.
    std::unordered_map<std::u16string_view, int32_t> m_layerIndex;
    // The layer indices of the name objects of the latest rule outputs (each kept alive
    // here, so that its address stands for it).
    struct TLayerCacheEntry
    {
        TLayerName name;
        int32_t index = -1;
    };
    static constexpr size_t KLayerCacheEntries = 16;
    TLayerCacheEntry m_layerCache[KLayerCacheEntries];
    size_t m_layerCacheNext = 0;
    // The builds of the batch being committed, which take the raw objects it plans; null
    // while objects are built at once.
    COsmObjectBuilds* m_builds = nullptr;
    TOsmReadCounts m_counts;
    bool m_rawSorted = true;
    // The highest identifier among the raw objects, and whether one of them is no point:
    // the lookup order puts points first among objects of one identifier.
    int64_t m_highestId = 0;
    bool m_highestNotPoint = false;
    // Raw objects present when the list was last sorted: the range that lookups search.
    size_t m_sortedCount = 0;
    // The identifiers of that range, with whether each object is no point, in its order:
    // lookups search these instead of calling on the objects themselves. Each is kept in one
    // word, twice the identifier plus 1 for no point, which orders them alike; should an
    // identifier need more than 63 bits, all are kept in the wide form instead.
    struct TRawKey
    {
        int64_t id;
        bool notPoint;
    };
    static bool NarrowRawId(int64_t id) { return id >= -(int64_t(1) << 62) && id < (int64_t(1) << 62); }
    static int64_t PackedRawKey(int64_t id, bool notPoint) { return int64_t(uint64_t(id) << 1) | int64_t(notPoint); }
    void AddRawKey(int64_t id, bool notPoint);
    int64_t RawKeyId(size_t k) const { return m_rawKeysWide ? m_wideRawKeys[k].id : m_rawKeys[k] >> 1; }
    size_t RawKeyCount() const { return m_rawKeysWide ? m_wideRawKeys.Size() : m_rawKeys.Size(); }
    COsmLargeArray<int64_t> m_rawKeys;
    COsmLargeArray<TRawKey> m_wideRawKeys;
    bool m_rawKeysWide = false;
    // The ways of the members of a window of relations, found by LookUpMembers: their places
    // in the sorted range of raw objects, KNoMemberWay for none.
    static constexpr uint32_t KNoMemberWay = UINT32_MAX;
    COsmLargeArray<uint32_t> m_memberWays;
    // The identifiers of the members that are too wide to be held in the member itself.
    std::vector<int64_t> m_wideMemberIds;
    // Scratch memory of the sorts of the resolution (sort keys), reused from one to the next
    // so that its pages are taken from the system once.
    COsmLargeArray<uint64_t> m_sortScratch;
    // copies times n elements of T in the scratch memory (its old contents are lost).
    template <class T>
    T* SortScratch(size_t n, size_t copies = 1);
    bool m_membersLookedUp = false;
    TLayerName m_emptyLayerName;

    Sax::MLocator* m_locator = nullptr;
    std::string m_fatalMessage;
    uint64_t m_madeObjects = 0;
    bool m_resolved = false;
    // The osm element has ended (the objects are final, resolved or waiting for it), where,
    // and whether its end only ends the document (DeferResolution).
    bool m_ended = false;
    TXmlErrorLocation m_endLocation;
    bool m_deferResolution = false;
    // PrepareForRelations has run (at the first relation, or before it).
    bool m_preparedForRelations = false;
    bool m_warnedAfterEnd = false;
    // Scratch of the contour assembly, kept to reuse its storage.
    TOsmContourList m_outer;
    TOsmContourList m_inner;
    TOsmRings m_rings;
    // Rings assembled ahead for a window of relations (null where a relation needs none),
    // with the number of ways each was made from; and those of the relation being
    // processed, which the polygon assembly takes instead of assembling them again.
    // A polygon relation of the window as its task found it: its member ways in the order
    // of assembly (as PolygonMembers gives them), and its rings when it needs them.
    struct TPreparedRings
    {
        std::vector<CMapObject*> members;
        size_t outer = 0;
        const CRelation::TMember* missing[2] = {nullptr, nullptr};
        TOsmRings rings;
        // The ways the rings were assembled from; SIZE_MAX without rings.
        size_t ways = SIZE_MAX;
        // A route: its member ways (in members), whether each is a backward member, and,
        // when it has a layer, the contours joined from them (joined set) and how many of
        // them lack nodes. missing[0] is the first member whose way was not found.
        std::vector<uint8_t> backward;
        TOsmContourList joined;
        size_t missingNodes = 0;
        bool isJoined = false;
    };
    std::vector<std::unique_ptr<TPreparedRings>> m_preparedRings;
    TPreparedRings* m_currentRings = nullptr;
    // For the members of a route being assembled: whether each is a backward member.
    std::vector<uint8_t> m_backward;
    // The batch being queued; null while rules run at once (one thread, or rules that
    // cannot run concurrently). Declared, with the running batches, after the node store,
    // which the running rules read: destroying a batch waits for its rules.
    std::unique_ptr<COsmRulePipeline> m_pipeline;
    // Batches whose rules run, oldest first, and emptied ones kept for reuse.
    std::deque<std::unique_ptr<COsmRulePipeline>> m_runningRules;
    std::vector<std::unique_ptr<COsmRulePipeline>> m_spareRules;
    // A batch being made on a worker, the job that makes it, and the batches made in all.
    std::unique_ptr<COsmRulePipeline> m_madeRules;
    std::shared_ptr<CThreadPool::TJob> m_makingRules;
    size_t m_batches = 0;
    bool m_pipelineChecked = false;
    // The committing thread and what it shares with the reader's thread (under
    // m_commitMutex): the batches handed over, oldest first (each stays there while it is
    // committed), those committed and not yet taken back, and the failure that stopped the
    // commits (the batches after it are only emptied).
    std::thread m_committer;
    std::mutex m_commitMutex;
    std::condition_variable m_commitWork;
    std::condition_variable m_commitDone;
    std::deque<std::unique_ptr<COsmRulePipeline>> m_commitQueue;
    std::vector<std::unique_ptr<COsmRulePipeline>> m_committedRules;
    std::exception_ptr m_commitFailure;
    bool m_commitStop = false;
    // Batches handed over whose rules, which may read the node store, may still run.
    std::atomic<size_t> m_handedWayBatches{0};
    // Room for the points of references on the committing thread.
    std::vector<TPoint> m_committerPoints;
    enum class TTaglessNodes
    {
        Unknown,
        RunRules,
        Skip
    };
    TTaglessNodes m_taglessNodeRules = TTaglessNodes::Unknown;
};

} // namespace Galdrimon
