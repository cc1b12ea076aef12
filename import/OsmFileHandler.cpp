// The element side of the OpenStreetMap reader: the content handler's dispatch on element
// names, the checks of nesting and node values, tags and members, and the size measure of
// the current element.
#include "import/OsmFileHandler.h"

#include "base/Logger.h"
#include "import/OsmExtent.h"
#include "import/OsmRawObjects.h"
#include "import/OsmRulePipeline.h"
#include "import/OsmTagPreparer.h"
#include "import/OsmVocabulary.h"

#include <algorithm>
#include <string_view>

namespace Galdrimon
{

namespace
{

// Without namespace processing a name arrives as the qualified name; with it, as the local
// name.
std::u16string_view NameOf(const TText& localName, const TText& qualifiedName)
{
    return localName.IsEmpty() ? qualifiedName.View() : localName.View();
}

} // namespace

COsmFileHandler::COsmFileHandler(TOsmObjectList& rawObjects, CMemoryArena& arena,
                                 ImportRules::CRuleArrayForFile& rules, CStringTable& stringTable, bool driveOnLeft,
                                 bool world) :
    m_rules(&rules),
    m_input(*this, &m_refs),
    m_commitInput(*this, nullptr),
    m_driveOnLeft(driveOnLeft),
    m_nodes(std::make_unique<COsmNodeStore>(world)),
    m_stringTable(&stringTable),
    m_arena(&arena),
    m_rawObjects(&rawObjects),
    m_emptyLayerName(MakeLayerName(CString()))
{
    m_defaultOutput.objectType = -1;
}

COsmFileHandler::~COsmFileHandler()
{
    WaitForCommitter();
    if (m_committer.joinable())
    {
        {
            std::lock_guard lock(m_commitMutex);
            m_commitStop = true;
        }
        m_commitWork.notify_all();
        m_committer.join();
    }
    WaitForSpareRules();
}

void COsmFileHandler::StartElement(const TText&, const TText& localName, const TText& qualifiedName,
                                   const Sax::MAttributes& attributes)
{
    if (m_ended)
    {
        // The objects are final once the osm element has ended; the node store is gone.
        if (!m_warnedAfterEnd)
            Logger.Warning("OSM data after </osm> ignored%s", Location().c_str());
        m_warnedAfterEnd = true;
        return;
    }
    const std::u16string_view name = NameOf(localName, qualifiedName);
    const Sax::TPreparedTag* prepared = attributes.Prepared();
    const TOsmElement element =
        prepared && (prepared->flags & KOsmPreparedKind) ? TOsmElement((prepared->flags >> 8) & 0xFF) : OsmElementOf(name);
    // The end tag closes the innermost element open: its kind is taken from here.
    m_openElements.push_back(element);
    switch (element)
    {
    case TOsmElement::Osm:
        m_inOsm = true;
        break;
    case TOsmElement::Node:
        StartNode(attributes);
        break;
    case TOsmElement::Way:
        StartWay(attributes);
        break;
    case TOsmElement::Nd:
        StartNd(attributes);
        break;
    case TOsmElement::Tag:
        StartTag(attributes);
        break;
    case TOsmElement::Relation:
        StartRelation(attributes);
        break;
    case TOsmElement::Member:
        StartMember(attributes);
        break;
    case TOsmElement::Other:
        if (Logger.MaxLevel() >= KLogDebug)
        {
            FlushRules();
            Logger.Debug("start of unhandled XML element <%s> in OSM data", TText(name.data(), name.size()).ToUtf8().c_str());
        }
        break;
    }
}

void COsmFileHandler::EndElement(const TText&, const TText& localName, const TText& qualifiedName)
{
    if (m_ended)
        return;
    const std::u16string_view name = NameOf(localName, qualifiedName);
    TOsmElement element;
    if (m_openElements.empty())
        element = OsmElementOf(name);
    else
    {
        element = m_openElements.back();
        m_openElements.pop_back();
    }
    switch (element)
    {
    case TOsmElement::Osm:
        if (m_deferResolution)
        {
            m_ended = true;
            m_inOsm = false;
            if (m_locator)
                m_endLocation = {m_locator->ColumnNumber(), m_locator->LineNumber(), m_locator->ByteIndex()};
        }
        else
            ResolveObjects();
        break;
    case TOsmElement::Node:
        EndNode();
        break;
    case TOsmElement::Way:
        EndWay();
        break;
    case TOsmElement::Nd:
        m_inNd = false;
        break;
    case TOsmElement::Tag:
        m_inTag = false;
        break;
    case TOsmElement::Relation:
        EndRelation();
        break;
    case TOsmElement::Member:
        m_inMember = false;
        break;
    case TOsmElement::Other:
        if (Logger.MaxLevel() >= KLogDebug)
        {
            FlushRules();
            Logger.Debug("end of unhandled XML element <%s> in OSM data", TText(name.data(), name.size()).ToUtf8().c_str());
        }
        break;
    }
}

void COsmFileHandler::CheckNesting(bool ok)
{
    // The XML reader reports 10 from a handler as an XML error at the current position.
    if (!ok)
    {
        // Unless an element before this one fails its rules, which a read on one thread
        // would have stopped at.
        FlushRules();
        throw TResult(KErrorCorrupt);
    }
}

std::string COsmFileHandler::Location() const
{
    if (!m_locator)
        return std::string();
    return " at line " + std::to_string(m_locator->LineNumber()) + ", column " + std::to_string(m_locator->ColumnNumber());
}

void COsmFileHandler::Fatal(std::string message)
{
    FlushRules();
    m_fatalMessage = std::move(message);
    throw TResult(KErrorCorrupt);
}

int64_t COsmFileHandler::PreparedId(const Sax::MAttributes& attributes, std::u16string_view name)
{
    const Sax::TPreparedTag* prepared = attributes.Prepared();
    if (prepared && (prepared->flags & KOsmPrepared))
        return prepared->integer;
    const int n = attributes.Count();
    for (int i = 0; i < n; i++)
        if (OsmAttributeName(attributes, i) == name)
            return ParseId(attributes.Value(i));
    return 0;
}

int64_t COsmFileHandler::ParseId(const MString& text)
{
    int64_t id = 0;
    if (!ParseOsmIdText(text, id))
        Fatal(OsmIllegalIdMessage(text) + Location());
    if (id < 0)
    {
        FlushRules();
        Logger.Warning("negative OSM ID '%s'%s", text.ToUtf8().c_str(), Location().c_str());
    }
    else if (id == 0)
        Fatal(OsmIllegalIdMessage(text) + Location());
    return id;
}

void COsmFileHandler::StartNode(const Sax::MAttributes& attributes)
{
    // Queued ways must not see this node in their sizes.
    if (RulesHoldWays())
        FlushRules();
    m_inNode = true;
    m_elementPrepared = false;
    m_counts.nodes++;
    m_input.Clear();
    m_tagCopy.Clear();
    DiscardBatchTags();
    m_refs.clear();
    m_currentId = 0;
    double longitude = 1000;
    double latitude = 1000;
    // A coordinate that is missing or no number makes the node illegal.
    bool lonValid = false;
    bool latValid = false;
    const Sax::TPreparedTag* prepared = attributes.Prepared();
    if (prepared && (prepared->flags & KOsmPrepared))
    {
        m_currentId = prepared->integer;
        longitude = prepared->reals[0];
        latitude = prepared->reals[1];
        lonValid = latValid = true;
    }
    const int n = prepared && (prepared->flags & KOsmPrepared) ? 0 : attributes.Count();
    for (int i = 0; i < n; i++)
    {
        const std::u16string_view name = OsmAttributeName(attributes, i);
        if (name == u"id")
            m_currentId = ParseId(attributes.Value(i));
        else if (name == u"lon")
            lonValid = ParseOsmCoordinate(attributes.Value(i), longitude);
        else if (name == u"lat")
            latValid = ParseOsmCoordinate(attributes.Value(i), latitude);
    }
    if (m_currentId == 0 || !lonValid || !latValid || longitude < -180 || longitude > 180 || latitude < -90 ||
        latitude > 90)
    {
        m_counts.invalidNodes++;
        FlushRules();
        Logger.Warning("illegal node: missing or invalid ID, latitude or longitude%s", Location().c_str());
        return;
    }
    // The store's notices come after the messages of what was committed before.
    if (m_nodes->AddingLogs(1))
        DrainCommitter();
    m_nodes->Add(m_currentId, longitude, latitude);
    m_refs.push_back(m_currentId);
    TakePreparedElement(prepared);
}

void COsmFileHandler::TakePreparedElement(const Sax::TPreparedTag* prepared)
{
    if (!prepared || !prepared->element)
        return;
    TOsmPreparedElement& element = *static_cast<TOsmPreparedElement*>(prepared->element);
    if (!element.usable)
        return;
    m_elementPrepared = true;
    // The input was cleared at the element's start. The tags of nodes, ways and relations,
    // whose rules run on the pool when the reader queues them, are copied in one text here
    // and added to the rules' input by their task (or by AddCopiedTags, when the rules run
    // here).
    if (m_pipeline && m_input.Attributes().empty() && m_tagCopy.Empty() && element.TagCount() > 0)
    {
        // Once: no second copy from m_tagCopy into the batch when the element is queued.
        DiscardBatchTags();
        TOsmTagCopy& batchTags = m_pipeline->Tags();
        const size_t tagStart = batchTags.tags.size();
        const size_t textStart = batchTags.text.size();
        batchTags.Append(element);
        m_batchTagStart = tagStart;
        m_batchTextStart = textStart;
    }
    else if ((!m_pipelineChecked || m_pipeline) && m_input.Attributes().empty())
        m_tagCopy.Append(element);
    else
        for (size_t i = 0; i < element.TagCount(); i++)
            m_input.AddAttribute(element.TagKey(i), element.TagValue(i));
    if (element.way)
    {
        const std::span<const int64_t> refs = element.Refs();
        m_refs.assign(refs.begin(), refs.end());
    }
    if (element.relation && m_relation)
    {
        m_relation->kind = element.relationKind;
        m_relation->restrictionKind = element.restrictionKind;
        const std::span<const TOsmMember> members = element.Members();
        m_relation->members.assign(members.begin(), members.end());
    }
}

void COsmFileHandler::ReclaimBatchTags()
{
    // Nothing is held in the batches, or they are gone (released): only forgotten.
    if (m_batchTagStart != KNoBatchTags && m_pipeline)
    {
        const TOsmTagCopy& batchTags = m_pipeline->Tags();
        m_tagCopy.AppendRun(batchTags.text, m_batchTextStart, batchTags.text.size(),
                            batchTags.tags.data() + m_batchTagStart, batchTags.tags.size() - m_batchTagStart);
    }
    DiscardBatchTags();
}

void COsmFileHandler::DiscardBatchTags()
{
    if (m_batchTagStart == KNoBatchTags)
        return;
    if (!m_pipeline)
    {
        // The batches are gone (released): nothing is held there.
        m_batchTagStart = KNoBatchTags;
        return;
    }
    TOsmTagCopy& batchTags = m_pipeline->Tags();
    batchTags.tags.resize(m_batchTagStart);
    batchTags.text.resize(m_batchTextStart);
    m_batchTagStart = KNoBatchTags;
}

void COsmFileHandler::AddCopiedTags()
{
    ReclaimBatchTags();
    if (m_tagCopy.Empty())
        return;
    m_tagCopy.AddTo(m_input);
    m_tagCopy.Clear();
    DiscardBatchTags();
}

void COsmFileHandler::EndNode()
{
    m_inNode = false;
    m_elementPrepared = false;
    if (m_refs.empty())
        return;
    m_input.SetKind(0);
    if (m_input.Attributes().empty() && !HasCopiedTags() && TaglessNodesSkipRules())
        return;
    if (QueueRules(0))
        return;
    AddCopiedTags();
    ImportRules::RunRules(m_input, *m_rules, m_outputs, 0);
    if (!m_outputs.empty())
        CommitObjects(m_currentId, m_refs, m_outputs, m_refPoints);
}

bool COsmFileHandler::AddPlainNodes(const TPlainNode* nodes, size_t count)
{
    if (count == 0)
        return true;
    if (m_ended || !m_inOsm || m_openElements.size() != 1 || m_inNode || m_inWay || m_inRelation || m_inNd ||
        m_inTag || m_inMember || !TaglessNodesSkipRules())
        return false;
    // What StartNode and EndNode do for each: ways still queued are committed before the
    // first node, which they must not see in their sizes; no node of the run is queued.
    if (RulesHoldWays())
        FlushRules();
    m_elementPrepared = false;
    m_input.Clear();
    m_tagCopy.Clear();
    DiscardBatchTags();
    if (m_nodes->AddingLogs(count))
        DrainCommitter();
    m_nodes->AddFixedRun(nodes, count);
    m_counts.nodes += count;
    // The state the last node's end tag leaves.
    m_currentId = nodes[count - 1].identifier;
    m_refs.assign(1, m_currentId);
    m_input.SetKind(0);
    return true;
}

bool COsmFileHandler::TaglessNodesSkipRules()
{
    // Rules without scripts or joined tables see nothing of a node without tags but its kind
    // and its size (0 for a point): they treat every such node alike. Most nodes of a file
    // are points of ways without tags of their own; when the rules make nothing of one,
    // they make nothing of any, and the nodes need not go through them.
    if (m_taglessNodeRules == TTaglessNodes::Unknown)
    {
        m_taglessNodeRules = TTaglessNodes::RunRules;
        if (ImportRules::CanRunConcurrently(*m_rules))
        {
            TQueuedOsmElement::CInput probe;
            probe.SetKind(0);
            ImportRules::TOutputList outputs;
            if (CatchResult([&] { ImportRules::RunRules(probe, *m_rules, outputs, 0); }) == 0 && outputs.empty())
                m_taglessNodeRules = TTaglessNodes::Skip;
        }
    }
    return m_taglessNodeRules == TTaglessNodes::Skip;
}

void COsmFileHandler::StartWay(const Sax::MAttributes& attributes)
{
    CheckNesting(m_inOsm && !m_inNode && !m_inWay && !m_inRelation && !m_inNd && !m_inTag);
    m_inWay = true;
    m_elementPrepared = false;
    m_counts.ways++;
    m_input.Clear();
    m_tagCopy.Clear();
    DiscardBatchTags();
    m_refs.clear();
    // A way without an identifier is read under identifier 0, which no relation refers to.
    m_currentId = PreparedId(attributes, u"id");
    TakePreparedElement(attributes.Prepared());
}

void COsmFileHandler::EndWay()
{
    m_inWay = false;
    m_elementPrepared = false;
    if (m_refs.size() < 2)
    {
        m_counts.shortWays++;
        return;
    }
    m_input.SetKind(1);
    if (QueueRules(1))
        return;
    AddCopiedTags();
    ImportRules::RunRules(m_input, *m_rules, m_outputs, 1);
    CommitWay(m_currentId, m_refs, m_outputs, m_refPoints);
}

void COsmFileHandler::CommitWay(int64_t id, const std::vector<int64_t>& refs, ImportRules::TOutputList& outputs,
                                std::vector<TPoint>& points, const TQueuedOsmElement* prepared)
{
    if (outputs.empty())
    {
        // A way that no rule committed is still kept, without a layer, for the relations
        // that use its geometry.
        auto output = std::make_unique<ImportRules::TOutputObject>();
        output->objectType = 1;
        outputs.push_back(std::move(output));
    }
    CommitObjects(id, refs, outputs, points, prepared);
}

void COsmFileHandler::StartNd(const Sax::MAttributes& attributes)
{
    CheckNesting(m_inOsm && m_inWay && !m_inNode && !m_inRelation && !m_inNd && !m_inTag);
    m_inNd = true;
    if (!m_elementPrepared)
        m_refs.push_back(PreparedId(attributes, u"ref"));
}

void COsmFileHandler::StartTag(const Sax::MAttributes& attributes)
{
    CheckNesting(m_inOsm && !m_inTag);
    m_inTag = true;
    if (m_elementPrepared)
        return;
    TText key;
    TText value;
    ReadOsmTagAttributes(attributes, key, value);
    if (IsOsmFixmeNote(value))
        return;
    if (m_inRelation && m_relation)
    {
        const std::u16string_view k = key.View();
        if (k == u"type")
            m_relation->kind = OsmRelationKind(value, m_relation->kind);
        else if (k == u"restriction")
            m_relation->restrictionKind = OsmRestrictionKind(value, m_relation->restrictionKind);
    }
    if (!(m_inNode || m_inWay || m_inRelation))
        return;
    // As with the tags of prepared elements: copied for the rules' task while the rules may
    // run on the pool (their input is then made there).
    if ((!m_pipelineChecked || m_pipeline) && m_input.Attributes().empty())
        m_tagCopy.Append(key, value);
    else
        m_input.AddAttribute(key, value);
}

bool COsmFileHandler::PrepareForRelations()
{
    // The relations come last and bring the read to its highest memory; the nodes' points
    // are needed again only where a multipolygon's rules measure its ways, and at the
    // resolution: a large store waits in a temporary file meanwhile. Queued ways, whose
    // rules may read the store on the workers, are committed first.
    if (m_preparedForRelations || m_counts.relations != 0)
        return false;
    m_preparedForRelations = true;
    if (!m_nodes || !m_nodes->EntryCount() ||
        m_nodes->EntryCount() * sizeof(uint32_t) * 3 < COsmNodeStore::SpillBytes())
        return false;
    // (The store's notices come after the messages of what was committed before.)
    if (RulesHoldWays())
        FlushRules();
    else
        DrainCommitter();
    m_nodes->Sort();
    if (!m_nodes->Spill())
        return false;
    // The relations' members follow the store into a file of their own at the resolution.
    m_packedMembers->WriteAsPacked();
    return true;
}

void COsmFileHandler::StartRelation(const Sax::MAttributes& attributes)
{
    CheckNesting(m_inOsm && !m_inNode && !m_inWay && !m_inRelation && !m_inNd && !m_inTag);
    if (m_counts.relations == 0)
        PrepareForRelations();
    m_inRelation = true;
    m_counts.relations++;
    m_input.Clear();
    m_tagCopy.Clear();
    DiscardBatchTags();
    m_refs.clear();
    m_elementPrepared = false;
    m_relation = std::make_unique<CRelation>();
    // A relation without an identifier keeps 0.
    m_currentId = PreparedId(attributes, u"id");
    TakePreparedElement(attributes.Prepared());
}

void COsmFileHandler::StartMember(const Sax::MAttributes& attributes)
{
    m_inMember = true;
    // A member outside a relation has nothing to belong to and is ignored; the members of a
    // prepared relation are taken already.
    if (!m_inRelation || !m_relation || m_elementPrepared)
        return;
    const Sax::TPreparedTag* prepared = attributes.Prepared();
    if (prepared && (prepared->flags & KOsmPrepared))
    {
        if ((prepared->flags & KOsmPreparedWayMember) && prepared->integer != 0)
            AddMember(prepared->integer, prepared->small);
        return;
    }
    bool isWay = false;
    TText refText;
    int32_t role = KOsmRoleNone;
    const int n = attributes.Count();
    for (int i = 0; i < n; i++)
    {
        const std::u16string_view name = OsmAttributeName(attributes, i);
        if (name == u"type")
            isWay = attributes.Value(i).View() == u"way";
        else if (name == u"ref")
            refText = attributes.Value(i);
        else if (name == u"role")
            role = OsmMemberRole(attributes.Value(i));
    }
    if (!isWay)
        return;
    // A way member without a reference is ignored; one that is no identifier would refer to
    // some other way, which is fatal like any other illegal identifier.
    int64_t ref = 0;
    if (!refText.IsEmpty() && !ParseOsmIdText(refText, ref))
        Fatal(OsmIllegalIdMessage(refText) + Location());
    if (ref != 0)
        AddMember(ref, role);
}

void COsmFileHandler::AddMember(int64_t id, int32_t role)
{
    static_assert(KOsmRoleAddress <= int32_t(TOsmMember::KRoleMask), "a role number must fit in a member");
    if (TOsmMember::Narrow(id))
    {
        m_relation->members.push_back(TOsmMember::Make(id, role));
        return;
    }
    m_relation->members.push_back(TOsmMember::MakeWide(m_wideMemberIds.size(), role));
    m_wideMemberIds.push_back(id);
}

double COsmObjectInput::Size()
{
    if (!m_sizeCached)
    {
        m_size = m_handler->CurrentSize(m_refs);
        m_sizeCached = true;
    }
    return m_size;
}

void COsmObjectInput::Clear()
{
    ImportRules::CObjectInput::Clear();
    m_sizeCached = false;
    m_size = 0;
}

double COsmFileHandler::CurrentSize(const std::vector<int64_t>* refs)
{
    TRect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    if (m_sizeRelation)
    {
        // A multipolygon or boundary measures the ways among its members read so far; other
        // relations have no size. The ways' points are still their node identifiers.
        if (m_sizeRelation->kind != KOsmRelationMultipolygon && m_sizeRelation->kind != KOsmRelationBoundary)
            return 0;
        WaitObjectBuilds();
        m_nodes->Sort();
        SortRawObjects();
        // The sort's keys and room (24 bytes a raw object: 8.6 MB for 360,000) are not
        // needed again while the file is read, and the relations, read last, bring the read
        // to its highest point: they go back to the system now, not once the read is over.
        m_sortScratch.Reset();
        // The member ways' nodes looked up in the order of their identifiers, each once: a
        // store in its file then reads each run of its entries once for the relation (the box
        // is the same in any order).
        std::vector<int64_t> ids;
        for (const CRelation::TMember& member : m_sizeRelation->members)
        {
            const CMapObject* way = FindRawObject(MemberId(member));
            if (!way)
                continue;
            m_packedRaw.ForEachNodeId(way, [&](int64_t id) { ids.push_back(id); });
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (int64_t id : ids)
            if (const std::optional<TPoint> node = m_nodes->Find(id))
                box.Combine(*node);
    }
    else
    {
        if (!refs || refs->size() < 2)
            return 0;
        m_nodes->Sort();
        for (int64_t id : *refs)
            if (const std::optional<TPoint> node = m_nodes->Find(id))
                box.Combine(*node);
    }
    return ImportRules::CObjectInput::BoxSize(box);
}

void COsmFileHandler::RunRelationRules(COsmObjectInput& input, const CRelation& relation,
                                       ImportRules::TOutputList& outputs)
{
    struct TMeasured
    {
        const CRelation*& relation;
        ~TMeasured() { relation = nullptr; }
    } measured{m_sizeRelation};
    m_sizeRelation = &relation;
    ImportRules::RunRules(input, *m_rules, outputs, 2);
}

} // namespace Galdrimon
