// This file is compiled with -fwrapv (CMakeLists.txt): libosmium adds the deltas of a block
// and scales its coordinates in 64-bit signed arithmetic without checking for overflow, so a
// hostile block's sums wrap (defined) instead of being undefined behaviour.
#include "import/OsmPbfReader.h"

#include "base/Result.h"
#include "base/StringConversion.h"
#include "import/OsmFileHandler.h"
#include "import/OsmTagPreparer.h"
#include "import/OsmVocabulary.h"

#include <osmium/io/pbf_input.hpp>
#include <osmium/io/reader.hpp>
#include <osmium/osm/node.hpp>
#include <osmium/osm/relation.hpp>
#include <osmium/osm/way.hpp>
#include <osmium/thread/pool.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <cstdio>
#include <cstring>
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
    }

private:
    // Starts the prepared content of an element and adds its tags as the preparer would:
    // FIXME notes left out; a relation's kind and restriction kind from its type and
    // restriction tags.
    void PrepareElement(const osmium::OSMObject& object, bool way, bool relation)
    {
        m_element = TOsmPreparedElement();
        m_tags.clear();
        m_tagText.clear();
        m_refs.clear();
        m_members.clear();
        m_element.tagArray = &m_tags;
        m_element.tagText = &m_tagText;
        m_element.refArray = &m_refs;
        m_element.memberArray = &m_members;
        m_element.way = way;
        m_element.relation = relation;
        m_element.usable = true;
        // The tag list holds each key and value as a text ended by a zero byte. libosmium's
        // own walk over it goes by those ends: a text of the file with a zero byte inside
        // would lead it past the list. The walk here stays within the list's bytes.
        const osmium::TagList& list = object.tags();
        const char* at = reinterpret_cast<const char*>(list.data()) + sizeof(osmium::TagList);
        const char* const end = reinterpret_cast<const char*>(list.data()) + list.byte_size();
        while (at < end)
        {
            const char* const keyEnd = static_cast<const char*>(std::memchr(at, 0, size_t(end - at)));
            const char* const valueEnd =
                keyEnd ? static_cast<const char*>(std::memchr(keyEnd + 1, 0, size_t(end - keyEnd - 1))) : nullptr;
            if (!valueEnd)
            {
                m_fault = "a tag's key or value holds a zero byte";
                throw TResult(KErrorCorrupt);
            }
            const size_t keyStart = AddText(at, size_t(keyEnd - at));
            const size_t valueStart = AddText(keyEnd + 1, size_t(valueEnd - keyEnd - 1));
            at = valueEnd + 1;
            const TText key(m_tagText.data() + keyStart, valueStart - keyStart);
            const TText value(m_tagText.data() + valueStart, m_tagText.size() - valueStart);
            if (IsOsmFixmeNote(value))
            {
                m_tagText.resize(keyStart);
                continue;
            }
            if (relation)
            {
                if (key.View() == u"type")
                    m_element.relationKind = OsmRelationKind(value, m_element.relationKind);
                else if (key.View() == u"restriction")
                    m_element.restrictionKind = OsmRestrictionKind(value, m_element.restrictionKind);
            }
            TOsmPreparedElement::TTag& entry = m_tags.emplace_back();
            entry.keyStart = uint32_t(keyStart);
            entry.keyLength = uint32_t(valueStart - keyStart);
            entry.valueStart = uint32_t(valueStart);
            entry.valueLength = uint32_t(m_tagText.size() - valueStart);
        }
        m_element.tagCount = m_tags.size();
    }

    // Appends UTF-8 text decoded to UTF-16 to the tag text; returns its start. Texts of an
    // element stay far below 2^32 units: a block holds at most 32 MiB.
    size_t AddText(const char* utf8, size_t n)
    {
        const size_t start = m_tagText.size();
        m_tagText.resize(start + n);
        m_tagText.resize(start + DecodeUtf8ToUtf16(utf8, n, m_tagText.data() + start));
        return start;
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
        for (const osmium::NodeRef& ref : way.nodes())
        {
            if (ref.ref() <= 0)
                m_element.usable = false;
            m_refs.push_back(ref.ref());
        }
        m_element.refCount = m_refs.size();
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
        for (const osmium::RelationMember& member : relation.members())
        {
            if (member.type() != osmium::item_type::way || member.ref() == 0)
                continue;
            if (!TOsmMember::Narrow(member.ref()))
            {
                m_element.usable = false;
                break;
            }
            m_roleText.resize(std::strlen(member.role()));
            m_roleText.resize(DecodeUtf8ToUtf16(member.role(), m_roleText.size(), m_roleText.data()));
            m_members.push_back(TOsmMember::Make(member.ref(), OsmMemberRole(TText(m_roleText))));
        }
        m_element.memberCount = m_members.size();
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

// libosmium holds up to 20 raw blocks read ahead and 20 decoded ones waiting for the reader
// by default (each decoded block of 8,000 elements a few MiB): more than the handler, which
// takes the elements on one thread, can use, and the largest part of the read's memory. Its
// queues' sizes come only from the environment, read when a reader is made: they are set
// there once, before the first reader, unless the user has set them (a decoded block ahead
// for every two threads, and at least two: the 93 MB test input on eight processors peaked
// about 8 MiB lower than with the defaults, in the same time).
void LimitReadAhead(int threads)
{
    static std::once_flag once;
    std::call_once(once, [threads] {
        const std::string blocks = std::to_string(std::max(2, threads / 2));
        setenv("OSMIUM_MAX_INPUT_QUEUE_SIZE", blocks.c_str(), 0);
        setenv("OSMIUM_MAX_OSMDATA_QUEUE_SIZE", blocks.c_str(), 0);
    });
}

TOsmPbfOutcome Read(const osmium::io::File& file, const std::string& name, COsmFileHandler& handler, int threads)
{
    LimitReadAhead(threads);
    CPbfFeeder feeder(handler);
    // The handler's failure (a TResult) is kept until the reader has stopped: destroying the
    // reader waits for its threads.
    uint32_t handlerCode = 0;
    TOsmPbfOutcome outcome;
    try
    {
        osmium::thread::Pool pool(threads < 1 ? 1 : threads);
        osmium::io::Reader reader(file, pool, osmium::osm_entity_bits::nwr, osmium::io::read_meta::no);
        const osmium::io::Header header = reader.header();
        if (header.has_multiple_object_versions())
            return Failure(KErrorCorrupt, name, "history files (several versions of an object) are not read");
        handlerCode = CatchResult([&] { feeder.Start(); });
        while (!handlerCode)
        {
            const osmium::memory::Buffer buffer = reader.read();
            if (!buffer)
                break;
            handlerCode = CatchResult([&] { feeder.Feed(buffer); });
        }
        reader.close();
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

TOsmPbfOutcome ReadOsmPbf(const std::string& fileName, COsmFileHandler& handler, int threads)
{
    // libosmium would fetch a name beginning with a URL scheme with a download program.
    if (fileName.rfind("http://", 0) == 0 || fileName.rfind("https://", 0) == 0 || fileName.rfind("ftp://", 0) == 0)
        return Failure(KErrorNotFound, fileName, "the file does not exist");
    const bool standardInput = fileName.size() >= 2 && fileName[0] == '-' && fileName[1] == '.';
    return Read(osmium::io::File(standardInput ? "-" : fileName, "pbf"), fileName, handler, threads);
}

TOsmPbfOutcome ReadOsmPbf(const void* data, size_t size, const std::string& name, COsmFileHandler& handler,
                          int threads)
{
    return Read(osmium::io::File(static_cast<const char*>(data), size, "pbf"), name, handler, threads);
}

} // namespace Galdrimon
