// This file is compiled with -fwrapv (CMakeLists.txt): libosmium adds the deltas of a block
// and scales its coordinates in 64-bit signed arithmetic without checking for overflow, so a
// hostile block's sums wrap (defined) instead of being undefined behaviour.
#include "import/OsmPbfReader.h"

#include "base/BackgroundTask.h"
#include "base/Result.h"
#include "base/StringConversion.h"
#include "base/ThreadPool.h"
#include "import/OsmFileHandler.h"
#include "import/OsmTagPreparer.h"
#include "import/OsmVocabulary.h"
#include "platform/Allocator.h"
#include "platform/File.h"

#include <osmium/io/detail/pbf_decoder.hpp>
#include <osmium/io/pbf_input.hpp>
#include <osmium/io/reader.hpp>
#include <osmium/osm/node.hpp>
#include <osmium/osm/relation.hpp>
#include <osmium/osm/way.hpp>
#include <osmium/thread/pool.hpp>
#include <protozero/exception.hpp>
#include <protozero/pbf_reader.hpp>
#include <protozero/pbf_writer.hpp>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace Galdrimon
{

namespace
{

// Attributes as text, for the elements the handler reads itself, with the prepared record
// of the start tag.
class TPbfAttributes final : public Sax::MAttributes
{
public:
    void Clear()
    {
        m_count = 0;
        m_prepared = nullptr;
    }
    void Add(std::u16string_view name, std::u16string_view value)
    {
        if (m_count == m_entries.size())
            m_entries.emplace_back();
        m_entries[m_count].first.assign(name);
        m_entries[m_count].second.assign(value);
        m_count++;
    }
    void Add(std::u16string_view name, const char* utf8)
    {
        const size_t n = std::strlen(utf8);
        m_units.resize(n);
        m_units.resize(DecodeUtf8ToUtf16(utf8, n, m_units.data()));
        Add(name, std::u16string_view(m_units));
    }
    void SetPrepared(const Sax::TPreparedTag* prepared) { m_prepared = prepared; }

    int Count() const override { return int(m_count); }
    TText Uri(int) const override { return TText(); }
    TText LocalName(int) const override { return TText(); }
    TText QualifiedName(int index) const override
    {
        return index >= 0 && size_t(index) < m_count ? TText(m_entries[size_t(index)].first) : TText();
    }
    TText Value(int index) const override
    {
        return index >= 0 && size_t(index) < m_count ? TText(m_entries[size_t(index)].second) : TText();
    }
    const Sax::TPreparedTag* Prepared() const override { return m_prepared; }

private:
    std::vector<std::pair<std::u16string, std::u16string>> m_entries;
    size_t m_count = 0;
    std::u16string m_units;
    const Sax::TPreparedTag* m_prepared = nullptr;
};

// Coordinates as the XML form writes them: degrees with seven decimals.
std::string CoordinateText(int32_t units)
{
    char text[32];
    const int64_t v = units;
    const int64_t a = v < 0 ? -v : v;
    std::snprintf(text, sizeof text, "%s%lld.%07lld", v < 0 ? "-" : "", (long long)(a / 10000000),
                  (long long)(a % 10000000));
    return text;
}

// Appends UTF-8 text decoded to UTF-16 to a text; returns its start. The texts of a block's
// elements stay far below 2^32 units: a block holds at most 32 MiB.
size_t AddText(std::u16string& text, const char* utf8, size_t n)
{
    const size_t start = text.size();
    text.resize(start + n);
    text.resize(start + DecodeUtf8ToUtf16(utf8, n, text.data() + start));
    return start;
}

/*
Adds the tags of an element to its prepared content as the XML reader's preparer would: FIXME
notes left out; a relation's kind and restriction kind from its type and restriction tags.
The element's tags become a run of the tag array, their keys and values runs of the text.
False (the element half made) when a key or value holds a zero byte.
*/
bool PrepareTags(const osmium::OSMObject& object, TOsmPreparedElement& element,
                 std::vector<TOsmPreparedElement::TTag>& tags, std::u16string& text)
{
    element.tagArray = &tags;
    element.tagText = &text;
    element.tagStart = tags.size();
    // The tag list holds each key and value as a text ended by a zero byte. libosmium's own
    // walk over it goes by those ends: a text of the file with a zero byte inside would lead
    // it past the list. The walk here stays within the list's bytes.
    const osmium::TagList& list = object.tags();
    const char* at = reinterpret_cast<const char*>(list.data()) + sizeof(osmium::TagList);
    const char* const end = reinterpret_cast<const char*>(list.data()) + list.byte_size();
    while (at < end)
    {
        const char* const keyEnd = static_cast<const char*>(std::memchr(at, 0, size_t(end - at)));
        const char* const valueEnd =
            keyEnd ? static_cast<const char*>(std::memchr(keyEnd + 1, 0, size_t(end - keyEnd - 1))) : nullptr;
        if (!valueEnd)
            return false;
        const size_t keyStart = AddText(text, at, size_t(keyEnd - at));
        const size_t valueStart = AddText(text, keyEnd + 1, size_t(valueEnd - keyEnd - 1));
        at = valueEnd + 1;
        const TText key(text.data() + keyStart, valueStart - keyStart);
        const TText value(text.data() + valueStart, text.size() - valueStart);
        if (IsOsmFixmeNote(value))
        {
            text.resize(keyStart);
            continue;
        }
        if (element.relation)
        {
            if (key.View() == u"type")
                element.relationKind = OsmRelationKind(value, element.relationKind);
            else if (key.View() == u"restriction")
                element.restrictionKind = OsmRestrictionKind(value, element.restrictionKind);
        }
        TOsmPreparedElement::TTag& entry = tags.emplace_back();
        entry.keyStart = uint32_t(keyStart);
        entry.keyLength = uint32_t(valueStart - keyStart);
        entry.valueStart = uint32_t(valueStart);
        entry.valueLength = uint32_t(text.size() - valueStart);
    }
    element.tagCount = tags.size() - element.tagStart;
    return true;
}

// Adds a way's node references to its prepared content; a reference of 0 or below makes it
// an element the handler reads itself.
void PrepareRefs(const osmium::Way& way, TOsmPreparedElement& element, std::vector<int64_t>& refs)
{
    element.refArray = &refs;
    element.refStart = refs.size();
    for (const osmium::NodeRef& ref : way.nodes())
    {
        if (ref.ref() <= 0)
            element.usable = false;
        refs.push_back(ref.ref());
    }
    element.refCount = refs.size() - element.refStart;
}

// Adds a relation's way members to its prepared content; a member identifier too wide for a
// member makes it an element the handler reads itself. role: room for a role's text.
void PrepareMembers(const osmium::Relation& relation, TOsmPreparedElement& element, std::vector<TOsmMember>& members,
                    std::u16string& role)
{
    element.memberArray = &members;
    element.memberStart = members.size();
    for (const osmium::RelationMember& member : relation.members())
    {
        if (member.type() != osmium::item_type::way || member.ref() == 0)
            continue;
        if (!TOsmMember::Narrow(member.ref()))
        {
            element.usable = false;
            break;
        }
        role.resize(std::strlen(member.role()));
        role.resize(DecodeUtf8ToUtf16(member.role(), role.size(), role.data()));
        members.push_back(TOsmMember::Make(member.ref(), OsmMemberRole(TText(role))));
    }
    element.memberCount = members.size() - element.memberStart;
}

/*
The elements of a block, prepared on a worker while the reader's thread feeds those before
them to the handler. An element that the handler reads whole from its prepared record (an
identifier above 0; a node with a position; a way's references above 0; a relation's members
narrow enough; no zero byte in a tag) is prepared here; any other is marked to be fed from
its object by the reader's thread, in its place, as every element was before, so that its
messages and failures come out as they did. The worker also reads what the start tag's
record needs (kind, identifier, position), so that the reader's thread finds all it needs
in the items, one after the other, and not in the block's objects.
*/
struct TPreparedBlock
{
    struct TItem
    {
        const osmium::OSMObject* object = nullptr;
        TOsmPreparedElement element;
        int64_t id = 0;
        int32_t x = 0;
        int32_t y = 0;
        TOsmElement kind = TOsmElement::Other;
        bool prepared = false;
        // A run of plain nodes (no tags, a position in range), one after the other in the
        // block: its first entry in plainNodes and plainObjects, and their count. The run
        // stands for all its nodes, so that the reader's thread does not step through an item
        // of each.
        bool plain = false;
        uint32_t plainIndex = 0;
        uint32_t plainCount = 0;
    };

    // Finds the block's nodes, ways and relations and prepares them.
    void Prepare()
    {
        Clear();
        for (const osmium::OSMObject& object : buffer.select<osmium::OSMObject>())
        {
            const osmium::item_type type = object.type();
            if (type == osmium::item_type::node || type == osmium::item_type::way || type == osmium::item_type::relation)
            {
                Prepare(items.emplace_back(), object);
                // A plain node after another joins its run.
                if (items.back().plain && items.size() > 1 && items[items.size() - 2].plain)
                {
                    items.pop_back();
                    items.back().plainCount++;
                }
            }
        }
    }

    void Clear()
    {
        items.clear();
        tags.clear();
        text.clear();
        refs.clear();
        members.clear();
        plainNodes.clear();
        plainObjects.clear();
    }

    osmium::memory::Buffer buffer;
    std::vector<TItem> items;
    std::vector<TOsmPreparedElement::TTag> tags;
    std::u16string text;
    std::vector<int64_t> refs;
    std::vector<TOsmMember> members;
    std::u16string role;
    // The plain nodes' identifiers and points in the node store's units, in order: the
    // handler takes a run of them at once (COsmFileHandler::AddPlainNodes), so that the
    // reader's thread neither converts their positions nor goes through an element for each.
    std::vector<COsmFileHandler::TPlainNode> plainNodes;
    // Their objects, for a handler that takes them one at a time.
    std::vector<const osmium::OSMObject*> plainObjects;

private:
    void Prepare(TItem& item, const osmium::OSMObject& object)
    {
        item.object = &object;
        if (object.id() <= 0)
            return;
        item.id = object.id();
        const osmium::item_type type = object.type();
        item.kind = type == osmium::item_type::node  ? TOsmElement::Node
                    : type == osmium::item_type::way ? TOsmElement::Way
                                                     : TOsmElement::Relation;
        if (item.kind == TOsmElement::Node)
        {
            const osmium::Location location = static_cast<const osmium::Node&>(object).location();
            if (!location.is_defined())
                return;
            item.x = location.x();
            item.y = location.y();
        }
        TOsmPreparedElement& element = item.element;
        element.way = item.kind == TOsmElement::Way;
        element.relation = item.kind == TOsmElement::Relation;
        element.usable = true;
        element.refArray = &refs;
        element.memberArray = &members;
        // The arrays end where they ended before the element when it is not prepared.
        const size_t tagEnd = tags.size();
        const size_t textEnd = text.size();
        const size_t refEnd = refs.size();
        const size_t memberEnd = members.size();
        if (PrepareTags(object, element, tags, text))
        {
            if (element.way)
                PrepareRefs(static_cast<const osmium::Way&>(object), element, refs);
            else if (element.relation)
                PrepareMembers(static_cast<const osmium::Relation&>(object), element, members, role);
            item.prepared = element.usable;
        }
        if (item.prepared && item.kind == TOsmElement::Node && element.tagCount == 0)
        {
            // The same doubles and range check as for the prepared record (FeedPrepared,
            // COsmFileHandler::StartNode).
            const double longitude = double(item.x) / 1e7;
            const double latitude = double(item.y) / 1e7;
            if (longitude >= -180 && longitude <= 180 && latitude >= -90 && latitude <= 90)
            {
                item.plain = true;
                item.plainIndex = uint32_t(plainNodes.size());
                item.plainCount = 1;
                plainNodes.push_back({item.id, COsmNodeStore::DegreesToFixed(longitude),
                                      COsmNodeStore::DegreesToFixed(latitude)});
                plainObjects.push_back(&object);
            }
        }
        if (!item.prepared)
        {
            tags.resize(tagEnd);
            text.resize(textEnd);
            refs.resize(refEnd);
            members.resize(memberEnd);
        }
    }
};

// Feeds the elements of one PBF file to the handler.
class CPbfFeeder
{
public:
    explicit CPbfFeeder(COsmFileHandler& handler) : m_handler(&handler) {}

    void Start() { m_handler->StartElement(TText(), TText(), TText(u"osm"), m_none); }
    void End() { m_handler->EndElement(TText(), TText(), TText(u"osm")); }

    void Feed(const osmium::memory::Buffer& buffer)
    {
        for (const osmium::OSMObject& object : buffer.select<osmium::OSMObject>())
            FeedObject(object);
    }

    // Feeds a block's elements, in order: those prepared from their prepared content, the
    // others from their objects.
    void Feed(TPreparedBlock& block)
    {
        std::vector<TPreparedBlock::TItem>& items = block.items;
        for (size_t i = 0; i < items.size();)
        {
            TPreparedBlock::TItem& item = items[i];
            if (item.plain)
            {
                // A run of plain nodes goes to the handler at once when it takes them so,
                // else one by one from their objects (which give the same records as their
                // prepared items would).
                if (!m_handler->AddPlainNodes(block.plainNodes.data() + item.plainIndex, item.plainCount))
                    for (uint32_t j = 0; j < item.plainCount; j++)
                        FeedObject(*block.plainObjects[item.plainIndex + j]);
                i++;
                continue;
            }
            if (item.prepared)
                FeedPrepared(item);
            else
                FeedObject(*item.object);
            i++;
        }
    }

private:
    void FeedObject(const osmium::OSMObject& object)
    {
        switch (object.type())
        {
        case osmium::item_type::node:
            FeedNode(static_cast<const osmium::Node&>(object));
            break;
        case osmium::item_type::way:
            FeedWay(static_cast<const osmium::Way&>(object));
            break;
        case osmium::item_type::relation:
            FeedRelation(static_cast<const osmium::Relation&>(object));
            break;
        default:
            break;
        }
    }

    // An element prepared whole on a worker: its start tag carries the prepared record only.
    void FeedPrepared(TPreparedBlock::TItem& item)
    {
        const char16_t* const name = item.kind == TOsmElement::Node  ? u"node"
                                     : item.kind == TOsmElement::Way ? u"way"
                                                                     : u"relation";
        m_record = Sax::TPreparedTag();
        m_record.flags = KOsmPreparedKind | uint32_t(item.kind) << 8 | KOsmPrepared | Sax::KPreparedAttributesUnread;
        m_record.integer = item.id;
        m_record.element = &item.element;
        if (item.kind == TOsmElement::Node)
        {
            // The nearest double to the decimal value, as a parse of its text gives it.
            m_record.reals[0] = double(item.x) / 1e7;
            m_record.reals[1] = double(item.y) / 1e7;
        }
        m_attributes.Clear();
        m_attributes.SetPrepared(&m_record);
        m_handler->StartElement(TText(), TText(), TText(name), m_attributes);
        m_handler->EndElement(TText(), TText(), TText(name));
    }

    // Starts the prepared content of an element in the feeder's own arrays, with its tags.
    void PrepareElement(const osmium::OSMObject& object, bool way, bool relation)
    {
        m_element = TOsmPreparedElement();
        m_tags.clear();
        m_tagText.clear();
        m_refs.clear();
        m_members.clear();
        m_element.refArray = &m_refs;
        m_element.memberArray = &m_members;
        m_element.way = way;
        m_element.relation = relation;
        m_element.usable = true;
        if (!PrepareTags(object, m_element, m_tags, m_tagText))
        {
            m_fault = "a tag's key or value holds a zero byte";
            throw TResult(KErrorCorrupt);
        }
    }

    // The start tag's record: prepared whole when the identifier is one the handler takes
    // without a message.
    void PrepareRecord(TOsmElement kind, int64_t id)
    {
        m_record = Sax::TPreparedTag();
        m_record.flags = KOsmPreparedKind | uint32_t(kind) << 8;
        if (id > 0)
        {
            m_record.flags |= KOsmPrepared | Sax::KPreparedAttributesUnread;
            m_record.integer = id;
        }
        m_record.element = &m_element;
        m_attributes.Clear();
        m_attributes.SetPrepared(&m_record);
        if (id <= 0)
            m_attributes.Add(u"id", std::to_string(id).c_str());
    }

    void FeedNode(const osmium::Node& node)
    {
        PrepareElement(node, false, false);
        PrepareRecord(TOsmElement::Node, node.id());
        const osmium::Location location = node.location();
        if (location.is_defined())
        {
            if (node.id() > 0)
            {
                // The nearest double to the decimal value, as a parse of its text gives it.
                m_record.reals[0] = double(location.x()) / 1e7;
                m_record.reals[1] = double(location.y()) / 1e7;
            }
            else
            {
                m_attributes.Add(u"lon", CoordinateText(location.x()).c_str());
                m_attributes.Add(u"lat", CoordinateText(location.y()).c_str());
            }
        }
        else if (node.id() > 0)
        {
            // No position: the handler reads the attributes and finds none.
            m_record.flags &= ~uint32_t(KOsmPrepared | Sax::KPreparedAttributesUnread);
            m_attributes.Add(u"id", std::to_string(node.id()).c_str());
        }
        m_handler->StartElement(TText(), TText(), TText(u"node"), m_attributes);
        m_handler->EndElement(TText(), TText(), TText(u"node"));
    }

    void FeedWay(const osmium::Way& way)
    {
        PrepareElement(way, true, false);
        PrepareRefs(way, m_element, m_refs);
        PrepareRecord(TOsmElement::Way, way.id());
        m_handler->StartElement(TText(), TText(), TText(u"way"), m_attributes);
        if (!m_element.usable)
        {
            // The handler reads the references (and so the tags) itself.
            for (int64_t ref : m_refs)
                Child(u"nd", [&] { m_attributes.Add(u"ref", std::to_string(ref).c_str()); });
            ChildTags();
        }
        m_handler->EndElement(TText(), TText(), TText(u"way"));
    }

    void FeedRelation(const osmium::Relation& relation)
    {
        PrepareElement(relation, false, true);
        PrepareMembers(relation, m_element, m_members, m_roleText);
        PrepareRecord(TOsmElement::Relation, relation.id());
        m_handler->StartElement(TText(), TText(), TText(u"relation"), m_attributes);
        if (!m_element.usable)
        {
            for (const osmium::RelationMember& member : relation.members())
                Child(u"member", [&] {
                    m_attributes.Add(u"type", osmium::item_type_to_name(member.type()));
                    m_attributes.Add(u"ref", std::to_string(member.ref()).c_str());
                    m_attributes.Add(u"role", member.role());
                });
            ChildTags();
        }
        m_handler->EndElement(TText(), TText(), TText(u"relation"));
    }

    // The tags of an element the handler reads itself, as tag elements.
    void ChildTags()
    {
        // Kept aside: the children reuse the attribute list.
        const std::u16string text = m_tagText;
        const std::vector<TOsmPreparedElement::TTag> tags = m_tags;
        for (const TOsmPreparedElement::TTag& tag : tags)
            Child(u"tag", [&] {
                m_attributes.Add(u"k", std::u16string_view(text.data() + tag.keyStart, tag.keyLength));
                m_attributes.Add(u"v", std::u16string_view(text.data() + tag.valueStart, tag.valueLength));
            });
    }

    template <class TFill>
    void Child(const char16_t* name, TFill fill)
    {
        m_attributes.Clear();
        fill();
        m_handler->StartElement(TText(), TText(), TText(name), m_attributes);
        m_handler->EndElement(TText(), TText(), TText(name));
    }

public:
    // What was wrong with the file's elements, when Feed threw 10 for it; else empty.
    std::string m_fault;

private:
    COsmFileHandler* m_handler;
    TPbfAttributes m_none;
    TPbfAttributes m_attributes;
    Sax::TPreparedTag m_record{};
    TOsmPreparedElement m_element;
    std::vector<TOsmPreparedElement::TTag> m_tags;
    std::u16string m_tagText;
    std::vector<int64_t> m_refs;
    std::vector<TOsmMember> m_members;
    std::u16string m_roleText;
};

// The blocks of the file, each prepared by a worker (TPreparedBlock) a few blocks ahead of
// the reader's thread, which feeds them to the handler in the file's order. The handler's own
// work (the node store, queueing the rules, committing their outputs) stays on the reader's
// thread; finding the elements in a block, decoding their tags' texts and gathering their
// tags, references and members had been about a sixth of its time.
//
// The buffers decoded together (a block of nodes decodes into about eight) are prepared by one
// task, one after the other: a task for each buffer had cost the reader's thread a wake-up of a
// worker for every thousand nodes, about a quarter of its time in the nodes.
class CPreparedBlocks
{
public:
    // Groups prepared while the reader's thread feeds the oldest: one is enough, since one
    // block (about 600 elements on average) is prepared in a small part of the time its
    // elements take the handler. Each block held adds to the peak memory (with four, the 93 MB
    // test input peaked about a MiB higher, for no time that showed).
    static constexpr size_t KBlocksAhead = 1;

    CPreparedBlocks() = default;
    // Waits for the blocks' preparation.
    ~CPreparedBlocks()
    {
        for (TGroup& group : m_groups)
            if (group.job)
                CatchResult([&] { CThreadPool::Shared().Wait(*group.job); });
    }
    CPreparedBlocks(const CPreparedBlocks&) = delete;
    CPreparedBlocks& operator=(const CPreparedBlocks&) = delete;

    size_t Count() const { return m_groups.size(); }

    // Starts the preparation of a group of buffers (none empty) on a worker.
    void Add(std::vector<osmium::memory::Buffer> buffers)
    {
        TGroup& group = m_groups.emplace_back();
        std::vector<TPreparedBlock*> targets;
        targets.reserve(buffers.size());
        for (osmium::memory::Buffer& buffer : buffers)
        {
            std::unique_ptr<TPreparedBlock>& block = group.blocks.emplace_back();
            if (!m_spare.empty())
            {
                block = std::move(m_spare.back());
                m_spare.pop_back();
            }
            else
                block = std::make_unique<TPreparedBlock>();
            block->buffer = std::move(buffer);
            targets.push_back(block.get());
        }
        group.job = CThreadPool::Shared().StartInBackground([targets = std::move(targets)] {
            for (TPreparedBlock* block : targets)
                block->Prepare();
        });
    }

    // Feeds the elements of the oldest group to the handler once they are prepared. A
    // failure of the handler is left to the caller, with the group.
    void FeedOldest(CPbfFeeder& feeder, uint32_t& handlerCode)
    {
        TGroup& group = m_groups.front();
        CThreadPool::Shared().Wait(*group.job);
        group.job.reset();
        // As many kept as this group had blocks: a group of one (a buffer of ways or
        // relations, whose arrays grow far larger than a buffer of nodes needs) keeps one.
        const size_t keep = group.blocks.size();
        for (std::unique_ptr<TPreparedBlock>& block : group.blocks)
        {
            handlerCode = CatchResult([&] { feeder.Feed(*block); });
            if (handlerCode)
                return;
            block->buffer = osmium::memory::Buffer();
            if (m_spare.size() < keep)
                m_spare.push_back(std::move(block));
            else
                block.reset();
        }
        if (m_spare.size() > keep)
            m_spare.resize(keep);
        m_groups.pop_front();
    }

private:
    struct TGroup
    {
        std::vector<std::unique_ptr<TPreparedBlock>> blocks;
        std::shared_ptr<CThreadPool::TJob> job;
    };

    std::deque<TGroup> m_groups;
    // Blocks fed, kept with their arrays' storage for later blocks.
    std::vector<std::unique_ptr<TPreparedBlock>> m_spare;
};

// The bytes of a PBF file at given places: a regular file opened again by its name (no
// other kind, such as a pipe, whose bytes the reader would miss), or one held in memory.
class CPbfBytes
{
public:
    explicit CPbfBytes(const std::string& fileName)
    {
        std::error_code error;
        if (std::filesystem::is_regular_file(std::filesystem::path(fileName), error))
            m_file = Platform::OpenFileForReading(fileName.c_str());
        if (m_file >= 0)
        {
            const int64_t size = Platform::SeekFile(m_file, 0, Platform::TSeekOrigin::End);
            m_size = size > 0 ? uint64_t(size) : 0;
        }
    }
    CPbfBytes(const void* data, size_t size) : m_data(static_cast<const char*>(data)), m_size(size) {}
    ~CPbfBytes()
    {
        if (m_file >= 0)
            Platform::CloseFile(m_file);
    }
    CPbfBytes(const CPbfBytes&) = delete;
    CPbfBytes& operator=(const CPbfBytes&) = delete;

    uint64_t Size() const { return m_size; }
    bool Read(uint64_t offset, void* to, size_t count) const
    {
        if (offset > m_size || count > m_size - offset)
            return false;
        if (m_data)
        {
            std::memcpy(to, m_data + offset, count);
            return true;
        }
        return m_file >= 0 && Platform::ReadFileAt(m_file, to, count, int64_t(offset)) == int64_t(count);
    }

private:
    int m_file = -1;
    const char* m_data = nullptr;
    uint64_t m_size = 0;
};

constexpr uint64_t KRelationPassBytes = uint64_t(8) << 20;
std::atomic<uint64_t> RelationPassBytes{KRelationPassBytes};

// The largest blob header and blob (compressed or not) a file may hold, as for libosmium.
constexpr uint32_t KMaxBlobHeaderBytes = 64 << 10;
constexpr uint32_t KMaxBlobBytes = 32 << 20;
// The most bytes of relation blocks read in a second pass (see FindRelationTail): each is
// looked at once more before the first pass.
constexpr uint64_t KMaxRelationTailBytes = uint64_t(64) << 20;

// Which kinds of group a data block holds, from its blob; false when the blob cannot be read
// here (a compression other than zlib, a fault), in which case nothing is known.
bool ReadBlockGroups(const std::string& blob, std::string& raw, bool& relations, bool& others)
{
    relations = others = false;
    try
    {
        protozero::data_view rawData;
        protozero::data_view zlibData;
        bool hasRaw = false;
        bool hasZlib = false;
        int64_t rawSize = -1;
        protozero::pbf_reader message(blob.data(), blob.size());
        while (message.next())
            switch (message.tag())
            {
            case 1:
                rawData = message.get_view();
                hasRaw = true;
                break;
            case 2:
                rawSize = message.get_int32();
                break;
            case 3:
                zlibData = message.get_view();
                hasZlib = true;
                break;
            case 4:
            case 5:
            case 6:
            case 7:
                return false;
            default:
                message.skip();
            }
        protozero::data_view block;
        if (hasRaw)
            block = rawData;
        else if (hasZlib && rawSize >= 0 && rawSize <= int64_t(KMaxBlobBytes))
        {
            raw.resize(size_t(rawSize));
            uLongf length = uLongf(rawSize);
            if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &length, reinterpret_cast<const Bytef*>(zlibData.data()),
                           uLong(zlibData.size())) != Z_OK ||
                length != uLongf(rawSize))
                return false;
            block = protozero::data_view(raw.data(), raw.size());
        }
        else
            return false;
        protozero::pbf_reader primitive(block);
        while (primitive.next())
        {
            if (primitive.tag() != 2)
            {
                primitive.skip();
                continue;
            }
            protozero::pbf_reader group = primitive.get_message();
            while (group.next())
            {
                if (group.tag() == 4)
                    relations = true;
                else if (group.tag() >= 1 && group.tag() <= 5)
                    others = true;
                group.skip();
            }
        }
        return true;
    }
    catch (const protozero::exception&)
    {
        return false;
    }
}

/*
The relations of a file that come after everything else, in blocks of their own: a file
written sorted by type (nodes, then ways, then relations) has them so. The relations of such a
file are read in a second pass over those blocks alone, once the nodes and ways are read and
the handler has done what it does before the first relation (PrepareForRelations): read in
one pass, the relations' first blocks, decoded ahead while the last ways were fed, had been
in memory beside the node store, which goes to its file only at the first relation (the
385 MB test input's three blocks of relations, about 22 MB decoded, came on top of its 17 MB
store at the read's highest point). The handler gets the same elements in the same order.

Returns the place of the first block holding relations, in the file and among its blobs, when
every block from there to the end holds relations only (or nothing), at most
KMaxRelationTailBytes in all, and some block before it holds anything; start 0 otherwise, or
when any block looked at here cannot be read (the one pass then meets what is wrong with it).
The second pass decodes those blocks a slice at a time (CBlockSlices), the next on a worker
while the one before is fed: libosmium's reader would have decoded all it may hold ahead at
once.
*/
struct TRelationTail
{
    uint64_t start = 0;
    // The place of the first relations' block among the file's blobs.
    size_t first = 0;
};

// A blob of the file: where its header starts, where its bytes start, and their count.
struct TPbfBlob
{
    uint64_t start;
    uint64_t data;
    uint32_t size;
};

/*
The blobs of a PBF file, in order: the header's, then the data blocks'. Empty when the file's
structure is not one that libosmium's reader would take without a message (a blob header or
blob too large, a blob of size 0, a type other than "OSMHeader" first and "OSMData" after, a
file ending inside a blob or its length), or when the bytes cannot be read: the reader then
meets the fault and reports it as it does.
*/
std::vector<TPbfBlob> IndexBlobs(const CPbfBytes& bytes)
{
    std::vector<TPbfBlob> blobs;
    const uint64_t end = bytes.Size();
    std::string header;
    for (uint64_t at = 0; at < end;)
    {
        unsigned char length[4];
        if (end - at < 4 || !bytes.Read(at, length, 4))
            return {};
        const uint32_t n = uint32_t(length[0]) << 24 | uint32_t(length[1]) << 16 | uint32_t(length[2]) << 8 | length[3];
        if (n == 0 || n > KMaxBlobHeaderBytes || end - at - 4 < n)
            return {};
        header.resize(n);
        if (!bytes.Read(at + 4, header.data(), n))
            return {};
        std::string type;
        int64_t size = -1;
        try
        {
            protozero::pbf_reader message(header.data(), header.size());
            while (message.next())
                if (message.tag() == 1)
                    type = message.get_string();
                else if (message.tag() == 3)
                    size = message.get_int32();
                else
                    message.skip();
        }
        catch (const protozero::exception&)
        {
            return {};
        }
        if (size <= 0 || size > int64_t(KMaxBlobBytes) || end - at - 4 - n < uint64_t(size) ||
            type != (blobs.empty() ? "OSMHeader" : "OSMData"))
            return {};
        blobs.push_back({at, at + 4 + n, uint32_t(size)});
        at += 4 + n + uint64_t(size);
    }
    return blobs;
}

TRelationTail FindRelationTail(const CPbfBytes& bytes, const std::vector<TPbfBlob>& blobs)
{
    const uint64_t end = bytes.Size();
    // From the last block back to the first that holds anything but relations. The blocks
    // are looked at in rounds of a few, decompressed side by side on the pool (this runs
    // before the read starts, with the pool's workers idle), and judged in their order from
    // the end as one at a time would: a round's blocks beyond the one that ends the search
    // were decompressed for nothing. A round holds at most KTailRoundBlocks blocks and,
    // beyond its first, at most KTailRoundBytes of blobs.
    struct TGroups
    {
        bool read = false;
        bool relations = false;
        bool others = false;
    };
    constexpr size_t KTailRoundBlocks = 4;
    constexpr uint64_t KTailRoundBytes = uint64_t(8) << 20;
    const size_t roundBlocks = std::min<size_t>(KTailRoundBlocks, CThreadPool::Shared().Size());
    if (blobs.size() < 2)
        return {};
    size_t first = blobs.size();
    bool relations = false;
    std::vector<TGroups> groups;
    for (size_t i = blobs.size() - 1; i >= 1;)
    {
        // Blocks i, i - 1, ... i - count + 1 in this round, all within the tail's bytes.
        size_t count = 0;
        uint64_t roundBytes = 0;
        while (count < roundBlocks && i - count >= 1 && end - blobs[i - count].start <= KMaxRelationTailBytes &&
               (count == 0 || roundBytes + blobs[i - count].size <= KTailRoundBytes))
            roundBytes += blobs[i - count++].size;
        if (count == 0)
            return {};
        groups.assign(count, TGroups());
        CThreadPool::Shared().Run(count, [&](size_t k) {
            std::string blob(blobs[i - k].size, '\0');
            std::string raw;
            TGroups& g = groups[k];
            g.read = bytes.Read(blobs[i - k].data, blob.data(), blob.size()) && ReadBlockGroups(blob, raw, g.relations, g.others);
        });
        for (size_t k = 0; k < count; k++)
        {
            const TGroups& g = groups[k];
            if (!g.read)
                return {};
            if (g.others)
            {
                if (g.relations)
                    return {};
                count = 0;
                break;
            }
            relations = relations || g.relations;
            first = i - k;
        }
        // Ended by a block of other kinds, or by the file's first data block.
        if (count == 0 || i - count < 1)
            break;
        i -= count;
    }
    if (!relations || first <= 1)
        return {};
    TRelationTail tail;
    tail.start = blobs[first].start;
    tail.first = first;
    return tail;
}

/*
A data block decoded a slice at a time: a group of ways or of relations (each element a
message of its own) is cut into runs of elements of at most KSliceBytes, and each run decoded
as a block of its own (the block's other fields, its string table among them, with a group of
the run's elements), so that only the slice being fed and the next are in memory decoded
rather than the whole block: a block of 8,000 relations decodes into 12 to 16 MB of buffers,
and the next block's decoding beside the one being fed had held the relations' pass of the
385 MB test input 25 to 30 MiB above the read of the ways (the freed buffers of one block left
in the heap of the thread that decoded it, while the next was decoded on another). The
buffers come in the block's order. Any other group (dense nodes) is one slice; a block whose
structure is not what this expects is decoded whole, as one slice. A fault of an element
comes when its slice is decoded, after the slices before it are fed (as the XML reader feeds
what comes before a fault).
*/
class CBlockSlices
{
public:
    static constexpr size_t KSliceBytes = 256 << 10;
    static constexpr size_t KMinSliceBytes = 64 << 10;

    // Uncompresses the blob (its faults thrown as libosmium's decoder throws them) and
    // finds the slices.
    explicit CBlockSlices(std::string blob) : m_blob(std::move(blob))
    {
        m_block = osmium::io::detail::decode_blob(m_blob, m_raw);
        // An uncompressed block needs its blob no more (a block of relations is held while its
        // slices are fed, and the next beside it for a while).
        if (!m_raw.empty() && m_block.data() >= m_raw.data() && m_block.data() < m_raw.data() + m_raw.size())
            std::string().swap(m_blob);
        // A block of one group that is not cut is decoded as it is, and so is a block whose
        // slices would cost more than the block: each slice's block repeats the block's other
        // fields, and each decoding reads its string table again (a block of many small groups
        // and a large string table, such as no writer makes, would take time without end).
        if (!FindSlices() || (m_slices.size() == 1 && m_slices[0].whole.data()) ||
            m_slices.size() * (m_common.size() + KMinSliceBytes) > 2 * m_block.size())
        {
            m_common.clear();
            m_elements.clear();
            m_slices.assign(1, TSlice());
        }
    }

    size_t Count() const { return m_slices.size(); }

    // Decodes slice k, appending its buffers to the list, in order, the empty ones left out.
    void Decode(size_t k, osmium::osm_entity_bits::type types, std::vector<osmium::memory::Buffer>& buffers) const
    {
        const TSlice& slice = m_slices[k];
        std::string sub;
        protozero::data_view block = m_block;
        if (slice.whole.data())
        {
            sub.reserve(m_common.size() + slice.whole.size());
            sub = m_common;
            sub.append(slice.whole.data(), slice.whole.size());
            block = protozero::data_view(sub.data(), sub.size());
        }
        else if (slice.end > slice.begin)
        {
            std::string group;
            for (size_t i = slice.begin; i < slice.end; i++)
                group.append(m_elements[i].data(), m_elements[i].size());
            sub = m_common;
            protozero::pbf_writer(sub).add_bytes(2, group);
            block = protozero::data_view(sub.data(), sub.size());
        }
        osmium::memory::Buffer chain =
            osmium::io::detail::PBFPrimitiveBlockDecoder(block, types, osmium::io::read_meta::no)();
        while (chain)
        {
            osmium::memory::Buffer buffer;
            if (chain.has_nested_buffers())
                buffer = std::move(*chain.get_last_nested());
            else
                buffer = std::exchange(chain, osmium::memory::Buffer());
            if (buffer.committed() > 0)
                buffers.push_back(std::move(buffer));
        }
    }

private:
    // A run of elements of m_elements, or a whole group's field (whole); both empty: the
    // whole block.
    struct TSlice
    {
        protozero::data_view whole;
        size_t begin = 0;
        size_t end = 0;
    };

    // False when the block is to be decoded whole.
    bool FindSlices()
    {
        try
        {
            protozero::pbf_reader block(m_block);
            for (;;)
            {
                const char* const start = block.data().data();
                if (!block.next())
                    break;
                if (block.tag() != 2)
                {
                    block.skip();
                    m_common.append(start, size_t(block.data().data() - start));
                    continue;
                }
                if (block.wire_type() != protozero::pbf_wire_type::length_delimited)
                    return false;
                protozero::pbf_reader group = block.get_message();
                const protozero::data_view field(start, size_t(block.data().data() - start));
                // The group's elements, when all are ways or all relations.
                const size_t first = m_elements.size();
                uint32_t kind = 0;
                bool cut = true;
                for (;;)
                {
                    const char* const at = group.data().data();
                    if (!group.next())
                        break;
                    if ((group.tag() != 3 && group.tag() != 4) || (kind && group.tag() != kind) ||
                        group.wire_type() != protozero::pbf_wire_type::length_delimited)
                    {
                        cut = false;
                        break;
                    }
                    kind = group.tag();
                    group.skip();
                    m_elements.emplace_back(at, size_t(group.data().data() - at));
                }
                if (!cut || m_elements.size() == first)
                {
                    m_elements.resize(first);
                    m_slices.push_back({field, 0, 0});
                    continue;
                }
                size_t begin = first;
                size_t bytes = 0;
                for (size_t i = first; i < m_elements.size(); i++)
                {
                    if (i > begin && bytes + m_elements[i].size() > KSliceBytes)
                    {
                        m_slices.push_back({protozero::data_view(), begin, i});
                        begin = i;
                        bytes = 0;
                    }
                    bytes += m_elements[i].size();
                }
                m_slices.push_back({protozero::data_view(), begin, m_elements.size()});
            }
        }
        catch (const protozero::exception&)
        {
            return false;
        }
        // A block without groups is decoded whole.
        return !m_slices.empty();
    }

    std::string m_blob;
    std::string m_raw;
    protozero::data_view m_block;
    // The block's fields other than its groups, as they are in the block.
    std::string m_common;
    // The fields of the elements of the groups that are cut, in order.
    std::vector<protozero::data_view> m_elements;
    std::vector<TSlice> m_slices;
};

/*
The data blocks of a file whose blobs are known (IndexBlobs), decoded a slice at a time
(CBlockSlices) on the compile's pool ahead of the reader's thread, which takes their buffers
in the file's order (Read). How many slices are decoded ahead follows what the reader waits
for: it starts at one, grows by one (up to maxAhead) each time the reader needs a slice whose
decoding has not ended, and shrinks by one each time the slice is ready before it is needed.
While the ways and relations are fed, far more slowly than they decode, one slice waits
decoded beside the one being fed; libosmium's reader keeps its queue of decoded blocks full
(and one more being decoded by the thread that fills it) whether the handler takes them or
not: on the 93 MB test input the ways' blocks and the relations' block, about 2 and 8 MB
decoded, had all been in memory at once.
*/
class CDecodedBlocks
{
public:
    CDecodedBlocks(const CPbfBytes& bytes, const std::vector<TPbfBlob>& blobs, size_t first, size_t end,
                   osmium::osm_entity_bits::type types, size_t maxAhead) :
        m_bytes(bytes), m_blobs(blobs), m_nextBlock(first), m_end(end), m_types(types),
        m_maxAhead(std::max<size_t>(1, maxAhead))
    {
    }
    // Waits for the slices being decoded.
    ~CDecodedBlocks()
    {
        for (const std::shared_ptr<TUnit>& unit : m_ahead)
            CatchResult([&] { CThreadPool::Shared().Wait(*unit->job); });
    }
    CDecodedBlocks(const CDecodedBlocks&) = delete;
    CDecodedBlocks& operator=(const CDecodedBlocks&) = delete;

    // The next group of buffers of the blocks (none empty), or none at their end: the buffers
    // of a slice of nodes together (each holds about a thousand nodes, which the reader's
    // thread takes in a moment), any other buffer alone (a slice of ways or relations, taken
    // far more slowly, decodes into a few large buffers that are freed as they are fed). A
    // slice that failed to decode throws its fault when the reader reaches it, and ends the
    // blocks.
    std::vector<osmium::memory::Buffer> ReadGroup()
    {
        std::vector<osmium::memory::Buffer> buffers;
        if (m_taken < m_current.size())
        {
            buffers.push_back(std::move(m_current[m_taken++]));
            return buffers;
        }
        m_current.clear();
        m_taken = 0;
        while (buffers.empty())
        {
            if (m_ahead.empty())
            {
                StartMore();
                if (m_ahead.empty())
                    return buffers;
            }
            const std::shared_ptr<TUnit> unit = std::move(m_ahead.front());
            m_ahead.pop_front();
            // The first slice is always waited for: it says nothing of the pace.
            if (m_started)
            {
                if (unit->decoded.load(std::memory_order_acquire))
                    m_window = std::max<size_t>(1, m_window - 1);
                else
                    m_window = std::min(m_maxAhead, m_window + 1);
            }
            m_started = true;
            StartMore();
            CThreadPool::Shared().Wait(*unit->job);
            if (unit->fault)
            {
                m_nextBlock = m_end;
                m_first.reset();
                std::rethrow_exception(unit->fault);
            }
            buffers.swap(unit->buffers);
            StartMore();
        }
        if (!HoldsNodes(buffers.front()))
        {
            m_current.swap(buffers);
            buffers.clear();
            buffers.push_back(std::move(m_current[m_taken++]));
        }
        return buffers;
    }

private:
    static bool HoldsNodes(const osmium::memory::Buffer& buffer)
    {
        for (const osmium::OSMObject& object : buffer.select<osmium::OSMObject>())
            return object.type() == osmium::item_type::node;
        return false;
    }

    // A slice being decoded, or decoded.
    struct TUnit
    {
        std::shared_ptr<CThreadPool::TJob> job;
        // The block's slices: made by the decoding of its first slice, else given to it.
        std::shared_ptr<const CBlockSlices> slices;
        std::vector<osmium::memory::Buffer> buffers;
        std::exception_ptr fault;
        std::atomic<bool> decoded{false};
    };

    // Starts the decoding of the slices that come next, while fewer than the window are
    // ahead and the next is known (the slices of a block after its first are known once the
    // first is decoded).
    void StartMore()
    {
        while (m_nextBlock < m_end && m_ahead.size() < m_window)
        {
            if (m_nextSlice > 0 && !m_slices)
            {
                if (!m_first->decoded.load(std::memory_order_acquire))
                    return;
                if (m_first->fault)
                {
                    // Reported when the reader reaches it.
                    m_first.reset();
                    m_nextBlock = m_end;
                    return;
                }
                m_slices = m_first->slices;
                m_first.reset();
                if (m_nextSlice == m_slices->Count())
                {
                    NextBlock();
                    continue;
                }
            }
            const std::shared_ptr<TUnit> unit = m_ahead.emplace_back(std::make_shared<TUnit>());
            TUnit* const target = unit.get();
            if (m_nextSlice == 0)
            {
                const TPbfBlob place = m_blobs[m_nextBlock];
                m_first = unit;
                unit->job = CThreadPool::Shared().StartInBackground([this, target, place] {
                    try
                    {
                        std::string blob(place.size, '\0');
                        if (!m_bytes.Read(place.data, blob.data(), blob.size()))
                            throw std::system_error(EIO, std::generic_category(), "the file could not be read again");
                        auto slices = std::make_shared<const CBlockSlices>(std::move(blob));
                        slices->Decode(0, m_types, target->buffers);
                        target->slices = std::move(slices);
                    }
                    catch (...)
                    {
                        target->fault = std::current_exception();
                    }
                    target->decoded.store(true, std::memory_order_release);
                });
                m_nextSlice = 1;
            }
            else
            {
                unit->slices = m_slices;
                unit->job = CThreadPool::Shared().StartInBackground([this, target, k = m_nextSlice] {
                    try
                    {
                        target->slices->Decode(k, m_types, target->buffers);
                    }
                    catch (...)
                    {
                        target->fault = std::current_exception();
                    }
                    target->decoded.store(true, std::memory_order_release);
                });
                if (++m_nextSlice == m_slices->Count())
                    NextBlock();
            }
        }
    }

    void NextBlock()
    {
        m_nextBlock++;
        m_nextSlice = 0;
        m_slices.reset();
    }

    const CPbfBytes& m_bytes;
    const std::vector<TPbfBlob>& m_blobs;
    // The next slice to decode: its block, its place in the block, and the block's slices
    // once known (else the unit of the block's first slice, m_first).
    size_t m_nextBlock;
    size_t m_nextSlice = 0;
    std::shared_ptr<const CBlockSlices> m_slices;
    std::shared_ptr<TUnit> m_first;
    const size_t m_end;
    const osmium::osm_entity_bits::type m_types;
    const size_t m_maxAhead;
    size_t m_window = 1;
    bool m_started = false;
    std::deque<std::shared_ptr<TUnit>> m_ahead;
    // The buffers of the slice taken last that are still to be read, one at a time.
    std::vector<osmium::memory::Buffer> m_current;
    size_t m_taken = 0;
};

TOsmPbfOutcome Failure(uint32_t code, const std::string& name, std::string fault)
{
    // libosmium's own prefix says what the message's start says already.
    if (fault.rfind("PBF error: ", 0) == 0)
        fault.erase(0, 11);
    // Texts of the file quoted in the fault (an unknown feature's name) may hold any byte: the
    // message stays one line of text.
    std::string line;
    for (const char c : fault)
    {
        if (uint8_t(c) < 0x20 || c == 0x7f)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(uint8_t(c)));
            line += escaped;
        }
        else
            line += c;
    }
    return {code, "PBF error in file '" + name + "': " + line};
}

// For the reads left to libosmium's reader (standard input, a file whose structure it reports
// as faulty): it holds up to 20 raw blocks read ahead and 20 decoded ones waiting for the reader
// by default (each decoded block of 8,000 elements a few MiB): more than the handler, which
// takes the elements on one thread, can use, and the largest part of the read's memory. Its
// queues' sizes come only from the environment, read when a reader is made: they are set
// there once, before the first reader, unless the user has set them (a block ahead for
// every two threads, and at least two: the 93 MB test input on eight processors peaked about
// 8 MiB lower than with the defaults, in the same time). The blocks being prepared
// (CPreparedBlocks) count among the decoded ones held ahead.
void LimitReadAhead(int threads)
{
    static std::once_flag once;
    std::call_once(once, [threads] {
        const int raw = std::max(2, threads / 2);
        const int decoded = std::max(2, threads / 2 - int(CPreparedBlocks::KBlocksAhead));
        setenv("OSMIUM_MAX_INPUT_QUEUE_SIZE", std::to_string(raw).c_str(), 0);
        setenv("OSMIUM_MAX_OSMDATA_QUEUE_SIZE", std::to_string(decoded).c_str(), 0);
    });
}

TOsmPbfOutcome Read(const osmium::io::File& file, const std::string& name, COsmFileHandler& handler, int threads,
                    const CPbfBytes* bytes)
{
    LimitReadAhead(threads);
    CPbfFeeder feeder(handler);
    // The handler's failure (a TResult) is kept until the reader has stopped: destroying the
    // reader waits for its threads.
    uint32_t handlerCode = 0;
    TOsmPbfOutcome outcome;
    // Feeds the elements of the reader's blocks to the handler, until the end or the
    // handler's failure; read gives the next group of buffers (none empty), or none at the end.
    const auto feedAll = [&](const auto& read) {
        if (threads > 1 && CThreadPool::Shared().Size() > 1)
        {
            CPreparedBlocks blocks;
            bool more = true;
            // A fault of the file found while reading ahead waits until the blocks before
            // it are fed: a fault of theirs comes first, as on one thread.
            std::exception_ptr readFault;
            while (!handlerCode && (more || blocks.Count()))
            {
                if (more)
                {
                    std::vector<osmium::memory::Buffer> buffers;
                    try
                    {
                        buffers = read();
                    }
                    catch (...)
                    {
                        readFault = std::current_exception();
                    }
                    more = !buffers.empty();
                    if (more)
                        blocks.Add(std::move(buffers));
                }
                if (blocks.Count() > (more ? CPreparedBlocks::KBlocksAhead : 0))
                    blocks.FeedOldest(feeder, handlerCode);
            }
            if (readFault && !handlerCode)
                std::rethrow_exception(readFault);
        }
        else
            while (!handlerCode)
            {
                const std::vector<osmium::memory::Buffer> buffers = read();
                if (buffers.empty())
                    break;
                for (const osmium::memory::Buffer& buffer : buffers)
                    if (!handlerCode)
                        handlerCode = CatchResult([&] { feeder.Feed(buffer); });
            }
    };
    // One buffer a group.
    const auto single = [](osmium::memory::Buffer buffer) {
        std::vector<osmium::memory::Buffer> buffers;
        if (buffer)
            buffers.push_back(std::move(buffer));
        return buffers;
    };
    try
    {
        const std::vector<TPbfBlob> blobs = bytes ? IndexBlobs(*bytes) : std::vector<TPbfBlob>();
        const TRelationTail tail = !blobs.empty() && bytes->Size() >= RelationPassBytes.load(std::memory_order_relaxed)
                                       ? FindRelationTail(*bytes, blobs)
                                       : TRelationTail();
        const osmium::osm_entity_bits::type firstPassTypes =
            tail.start ? osmium::osm_entity_bits::node | osmium::osm_entity_bits::way : osmium::osm_entity_bits::nwr;
        if (!blobs.empty())
        {
            // The blobs are known: decoded on the compile's pool, as few ahead as keep the
            // reader's thread from waiting (CDecodedBlocks).
            std::string headerBlob(blobs[0].size, '\0');
            if (!bytes->Read(blobs[0].data, headerBlob.data(), headerBlob.size()))
                throw std::system_error(EIO, std::generic_category(), "the file could not be read again");
            const osmium::io::Header header = osmium::io::detail::decode_header(headerBlob);
            if (header.has_multiple_object_versions())
                return Failure(KErrorCorrupt, name, "history files (several versions of an object) are not read");
            handlerCode = CatchResult([&] { feeder.Start(); });
            CDecodedBlocks decoded(*bytes, blobs, 1, tail.start ? tail.first : blobs.size(), firstPassTypes,
                                   size_t(std::max(1, threads / 2)));
            feedAll([&] { return decoded.ReadGroup(); });
        }
        else
        {
            // Standard input, or a structure libosmium's reader meets with a message.
            osmium::thread::Pool pool(threads < 1 ? 1 : threads);
            osmium::io::Reader reader(file, pool, firstPassTypes, osmium::io::read_meta::no);
            const osmium::io::Header header = reader.header();
            if (header.has_multiple_object_versions())
                return Failure(KErrorCorrupt, name, "history files (several versions of an object) are not read");
            handlerCode = CatchResult([&] { feeder.Start(); });
            feedAll([&] { return single(reader.read()); });
            reader.close();
        }
        if (tail.start && !handlerCode)
        {
            // The relations' blocks, read in a pass of their own once the handler is ready for
            // them; the memory that the first pass's decoding left free in the heaps goes back
            // first when the node store went to its file.
            //
            // Each block's blob is read and uncompressed (CBlockSlices) by a worker ahead of its
            // first slice: the first block's once the handler is ready for the relations, while
            // the heaps give their free memory back, each later one's once the block before is
            // being fed. The reading thread had waited for each block's uncompression when it
            // came to the block's first slice (10 to 20 ms a block on the 385 MB test input, with
            // the pool idle), often running it itself. Two blocks uncompressed are held at most,
            // a blob once uncompressed none. (Started before the handler's preparation, the first
            // block stood beside the node store still in memory and raised the read's highest
            // point there by about 2.5 MiB; started while the first pass fed its last block, it
            // did the same.)
            const auto readBlock = [&](size_t block) {
                std::string blob(blobs[block].size, '\0');
                if (!bytes->Read(blobs[block].data, blob.data(), blob.size()))
                    throw std::system_error(EIO, std::generic_category(), "the file could not be read again");
                return std::make_unique<CBlockSlices>(std::move(blob));
            };
            // The block uncompressed ahead (aheadBlock; blobs.size() when none is), or its fault,
            // which comes when its first slice is decoded, as it would have without; the last block
            // whose uncompression was started ahead.
            std::unique_ptr<CBlockSlices> aheadSlices;
            std::exception_ptr aheadFault;
            size_t aheadBlock = blobs.size();
            size_t lastAhead = tail.first;
            TBackgroundTask uncompressing;
            const auto uncompressAhead = [&](size_t block) {
                aheadBlock = block;
                lastAhead = block;
                uncompressing.Start(
                    [&readBlock, &aheadSlices, &aheadFault, block] {
                        try
                        {
                            aheadSlices = readBlock(block);
                        }
                        catch (...)
                        {
                            aheadFault = std::current_exception();
                        }
                    },
                    true);
            };
            bool large = false;
            handlerCode = CatchResult([&] {
                large = handler.PrepareForRelations();
                uncompressAhead(tail.first);
                if (large)
                    Platform::ReturnFreeHeapMemory();
            });
            if (!handlerCode)
            {
                // Each block decoded a slice at a time (CBlockSlices), the next slice on a
                // worker while the buffers of the one before are fed, in their order as
                // libosmium's reader hands them on. When the node store went to its file, the
                // heaps first give back what the block before left free once fed, before the
                // next block is read: its buffers, freed as they are fed, are held in the
                // heaps. Decoding the next block whole only once half of one was fed had kept
                // the pass as low as slices do, but the feeding then waited 10 to 65 ms a block
                // for it.
                std::vector<osmium::memory::Buffer> decoded;
                std::exception_ptr decodeFault;
                std::unique_ptr<CBlockSlices> slices;
                const auto decode = [&](size_t block, size_t slice) {
                    try
                    {
                        if (slice == 0 && block == aheadBlock)
                        {
                            uncompressing.Wait();
                            aheadBlock = blobs.size();
                            if (aheadFault)
                                std::rethrow_exception(std::exchange(aheadFault, nullptr));
                            slices = std::move(aheadSlices);
                        }
                        else if (slice == 0)
                            slices = readBlock(block);
                        slices->Decode(slice, osmium::osm_entity_bits::relation, decoded);
                    }
                    catch (...)
                    {
                        decodeFault = std::current_exception();
                    }
                };
                // The slice being fed and its buffers taken; the next slice to decode (block and
                // slice), and whether its decoding runs (from the first buffer of a slice taken
                // on).
                std::vector<osmium::memory::Buffer> current;
                size_t taken = 0;
                size_t nextBlock = tail.first;
                size_t nextSlice = 0;
                bool decodingNext = true;
                TBackgroundTask decoding;
                const auto startNext = [&] {
                    if (large && nextSlice == 0)
                        Platform::ReturnFreeHeapMemory();
                    decoding.Start([&decode, block = nextBlock, slice = nextSlice] { decode(block, slice); }, true);
                };
                decoding.Start([&] { decode(tail.first, 0); }, true);
                const auto next = [&]() -> osmium::memory::Buffer {
                    for (;;)
                    {
                        if (taken < current.size())
                        {
                            if (!decodingNext && nextBlock < blobs.size())
                            {
                                startNext();
                                decodingNext = true;
                            }
                            return std::move(current[taken++]);
                        }
                        current.clear();
                        if (nextBlock == blobs.size())
                            return osmium::memory::Buffer();
                        if (!decodingNext)
                            startNext();
                        decodingNext = false;
                        decoding.Wait();
                        if (decodeFault)
                        {
                            nextBlock = blobs.size();
                            std::rethrow_exception(decodeFault);
                        }
                        current.swap(decoded);
                        decoded.clear();
                        taken = 0;
                        if (++nextSlice == slices->Count())
                        {
                            nextBlock++;
                            nextSlice = 0;
                        }
                        // The next block, once this one is being fed (no decoding runs now: the
                        // block ahead is taken by the decoding, and started by this thread only).
                        if (nextSlice > 0 && nextBlock + 1 < blobs.size() && lastAhead < nextBlock + 1)
                            uncompressAhead(nextBlock + 1);
                    }
                };
                // A buffer a group: the relations' buffers are freed as they are fed.
                feedAll([&] { return single(next()); });
            }
        }
    }
    catch (const std::system_error& failure)
    {
        if (failure.code().value() == ENOENT)
            return Failure(KErrorNotFound, name, "the file does not exist");
        return Failure(KErrorIo, name, failure.what());
    }
    catch (const std::bad_alloc&)
    {
        return Failure(KErrorNoMemory, name, "out of memory");
    }
    catch (const std::exception& failure)
    {
        return Failure(KErrorCorrupt, name, failure.what());
    }
    if (handlerCode && !feeder.m_fault.empty())
        return Failure(handlerCode, name, feeder.m_fault);
    if (handlerCode)
        throw TResult(handlerCode);
    feeder.End();
    return outcome;
}

} // namespace

void SetOsmPbfRelationPassBytes(int64_t bytes)
{
    RelationPassBytes.store(bytes < 0 ? KRelationPassBytes : uint64_t(bytes), std::memory_order_relaxed);
}

TOsmPbfOutcome ReadOsmPbf(const std::string& fileName, COsmFileHandler& handler, int threads)
{
    // libosmium would fetch a name beginning with a URL scheme with a download program.
    if (fileName.rfind("http://", 0) == 0 || fileName.rfind("https://", 0) == 0 || fileName.rfind("ftp://", 0) == 0)
        return Failure(KErrorNotFound, fileName, "the file does not exist");
    const bool standardInput = fileName.size() >= 2 && fileName[0] == '-' && fileName[1] == '.';
    if (standardInput)
        return Read(osmium::io::File("-", "pbf"), fileName, handler, threads, nullptr);
    const CPbfBytes bytes(fileName);
    return Read(osmium::io::File(fileName, "pbf"), fileName, handler, threads, &bytes);
}

TOsmPbfOutcome ReadOsmPbf(const void* data, size_t size, const std::string& name, COsmFileHandler& handler,
                          int threads)
{
    const CPbfBytes bytes(data, size);
    return Read(osmium::io::File(static_cast<const char*>(data), size, "pbf"), name, handler, threads, &bytes);
}

} // namespace Galdrimon
