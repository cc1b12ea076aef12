#include "import/OsmTagPreparer.h"

#include "base/Result.h"
#include "import/ObjectInput.h"
#include "import/OsmVocabulary.h"

#include <algorithm>
#include <cstdint>

namespace Galdrimon
{

TOsmElement OsmElementOf(std::u16string_view name)
{
    // Told apart by length and first unit before any comparison: this runs for every tag.
    const auto is = [name](TOsmElement element, std::u16string_view expected) {
        return name == expected ? element : TOsmElement::Other;
    };
    switch (name.size())
    {
    case 2:
        return is(TOsmElement::Nd, u"nd");
    case 3:
        if (name[0] == u't')
            return is(TOsmElement::Tag, u"tag");
        if (name[0] == u'w')
            return is(TOsmElement::Way, u"way");
        return is(TOsmElement::Osm, u"osm");
    case 4:
        return is(TOsmElement::Node, u"node");
    case 6:
        return is(TOsmElement::Member, u"member");
    case 8:
        return is(TOsmElement::Relation, u"relation");
    default:
        return TOsmElement::Other;
    }
}

std::u16string_view OsmAttributeName(const Sax::MAttributes& attributes, int i)
{
    const TText local = attributes.LocalName(i);
    return local.IsEmpty() ? attributes.QualifiedName(i).View() : local.View();
}

void ReadOsmTagAttributes(const Sax::MAttributes& attributes, TText& key, TText& value)
{
    const int n = attributes.Count();
    for (int i = 0; i < n; i++)
    {
        const std::u16string_view name = OsmAttributeName(attributes, i);
        if (name == u"k")
            key = attributes.Value(i);
        else if (name == u"v")
            value = attributes.Value(i);
    }
}

namespace
{

// A record the handler takes whole: it reads none of the tag's attributes then, so the reader
// need not keep them.
constexpr uint32_t KOsmPreparedFully = KOsmPrepared | Sax::KPreparedAttributesUnread;

// An identifier that the handler takes without a message: above 0.
bool QuietId(const MString& text, int64_t& id) { return ParseOsmIdText(text, id) && id > 0; }

// The value of the first attribute with the name, read as a quiet identifier; 0 without
// the attribute. False when the handler must read it itself.
bool PrepareId(const Sax::MAttributes& attributes, std::u16string_view name, int64_t& id)
{
    id = 0;
    const int n = attributes.Count();
    for (int i = 0; i < n; i++)
        if (OsmAttributeName(attributes, i) == name)
            return QuietId(attributes.Value(i), id);
    return true;
}

} // namespace

void COsmTagPreparer::Prepare(const TText& qualifiedName, const Sax::MAttributes& attributes,
                              Sax::TPreparedTag& prepared) const
{
    const int n = attributes.Count();
    const TOsmElement element = OsmElementOf(qualifiedName.View());
    prepared.flags = KOsmPreparedKind | uint32_t(element) << 8;
    switch (element)
    {
    case TOsmElement::Node:
    {
        bool id = false, lon = false, lat = false;
        for (int i = 0; i < n; i++)
        {
            const std::u16string_view name = OsmAttributeName(attributes, i);
            if (name == u"id")
                id = QuietId(attributes.Value(i), prepared.integer);
            else if (name == u"lon")
                lon = ParseOsmCoordinate(attributes.Value(i), prepared.reals[0]);
            else if (name == u"lat")
                lat = ParseOsmCoordinate(attributes.Value(i), prepared.reals[1]);
        }
        if (id && lon && lat)
            prepared.flags |= KOsmPreparedFully;
        return;
    }
    case TOsmElement::Way:
    case TOsmElement::Relation:
        if (PrepareId(attributes, u"id", prepared.integer))
            prepared.flags |= KOsmPreparedFully;
        return;
    case TOsmElement::Nd:
        if (PrepareId(attributes, u"ref", prepared.integer))
            prepared.flags |= KOsmPreparedFully;
        return;
    case TOsmElement::Member:
    {
        bool isWay = false;
        bool refRead = true;
        prepared.small = KOsmRoleNone;
        for (int i = 0; i < n; i++)
        {
            const std::u16string_view name = OsmAttributeName(attributes, i);
            if (name == u"type")
                isWay = attributes.Value(i).View() == u"way";
            else if (name == u"ref")
            {
                const TText text = attributes.Value(i);
                refRead = text.IsEmpty() || ParseOsmIdText(text, prepared.integer);
            }
            else if (name == u"role")
                prepared.small = OsmMemberRole(attributes.Value(i));
        }
        if (refRead || !isWay)
            prepared.flags |= KOsmPreparedFully | (isWay ? uint32_t(KOsmPreparedWayMember) : 0u);
        return;
    }
    default:
        return;
    }
}

namespace
{

// The elements of one piece, in the order of their start tags; those of earlier uses are kept
// for their storage.
class COsmPreparerState : public Sax::MTagPreparerState
{
public:
    std::vector<std::unique_ptr<TOsmPreparedElement>> elements;
    size_t count = 0;
    // The tags of the piece's elements: entries, and the keys' and values' units.
    std::vector<TOsmPreparedElement::TTag> tags;
    std::u16string tagText;
    // The references and members of the piece's elements.
    std::vector<int64_t> refs;
    std::vector<TOsmMember> members;
    // The element being read (null outside a node or way, or in one that is not usable) and
    // the depth of the open elements within the piece.
    TOsmPreparedElement* open = nullptr;
    int64_t depth = 0;
    // The root is the osm element: the handler reads the children of its children as the
    // preparer does, so the reader may leave them out of the events.
    bool osmRoot = false;

    TOsmPreparedElement& Next()
    {
        if (count == elements.size())
            elements.push_back(std::make_unique<TOsmPreparedElement>());
        TOsmPreparedElement& element = *elements[count++];
        element.tagArray = &tags;
        element.tagText = &tagText;
        element.tagStart = tags.size();
        element.tagCount = 0;
        element.refArray = &refs;
        element.refStart = refs.size();
        element.refCount = 0;
        element.memberArray = &members;
        element.memberStart = members.size();
        element.memberCount = 0;
        element.relationKind = 0;
        element.restrictionKind = 0;
        return element;
    }

    // Appends text to the tag text and gives its start; the texts of a piece stay below 2^32
    // units, as its bytes do.
    uint32_t AddText(const TText& text)
    {
        const size_t start = tagText.size();
        tagText.append(text.Text(), text.Length());
        return uint32_t(start);
    }
};

} // namespace

std::unique_ptr<Sax::MTagPreparerState> COsmTagPreparer::NewState() const
{
    return std::make_unique<COsmPreparerState>();
}

void COsmTagPreparer::Begin(Sax::MTagPreparerState& state, std::string_view rootName) const
{
    COsmPreparerState& s = static_cast<COsmPreparerState&>(state);
    s.osmRoot = rootName == "osm";
    s.count = 0;
    // The room of an unusually large piece (a huge element) is given back.
    constexpr size_t KKeptEntries = 16384;
    if (s.refs.capacity() > KKeptEntries)
        std::vector<int64_t>().swap(s.refs);
    if (s.members.capacity() > KKeptEntries)
        std::vector<TOsmMember>().swap(s.members);
    if (s.tags.capacity() > KKeptEntries * 4)
        std::vector<TOsmPreparedElement::TTag>().swap(s.tags);
    if (s.tagText.capacity() > KKeptEntries * 64)
        std::u16string().swap(s.tagText);
    s.refs.clear();
    s.members.clear();
    s.tags.clear();
    s.tagText.clear();
    s.open = nullptr;
    s.depth = 0;
}

void COsmTagPreparer::Prepare(Sax::MTagPreparerState& state, const TText& qualifiedName,
                              const Sax::MAttributes& attributes, Sax::TPreparedTag& prepared) const
{
    Prepare(qualifiedName, attributes, prepared);
    COsmPreparerState& s = static_cast<COsmPreparerState&>(state);
    const int64_t depth = s.depth++;
    const TOsmElement element = TOsmElement((prepared.flags >> 8) & 0xFF);
    if (depth == 0)
    {
        s.open = nullptr;
        if ((element != TOsmElement::Node && element != TOsmElement::Way && element != TOsmElement::Relation) ||
            !(prepared.flags & KOsmPrepared))
            return;
        TOsmPreparedElement& e = s.Next();
        e.way = element == TOsmElement::Way;
        e.relation = element == TOsmElement::Relation;
        e.usable = true;
        s.open = &e;
        prepared.element = &e;
        if (s.osmRoot)
            prepared.flags |= Sax::KPreparedChildrenUnread;
        return;
    }
    TOsmPreparedElement* e = s.open;
    if (!e)
        return;
    if (depth == 1 && element == TOsmElement::Tag)
    {
        // As the handler reads a tag.
        TText key;
        TText value;
        ReadOsmTagAttributes(attributes, key, value);
        if (!IsOsmFixmeNote(value))
        {
            if (e->relation)
            {
                const std::u16string_view k = key.View();
                if (k == u"type")
                    e->relationKind = OsmRelationKind(value, e->relationKind);
                else if (k == u"restriction")
                    e->restrictionKind = OsmRestrictionKind(value, e->restrictionKind);
            }
            TOsmPreparedElement::TTag& tag = s.tags.emplace_back();
            tag.keyLength = uint32_t(key.Length());
            tag.keyStart = s.AddText(key);
            tag.valueLength = uint32_t(value.Length());
            tag.valueStart = s.AddText(value);
            e->tagCount++;
        }
        return;
    }
    if (depth == 1 && element == TOsmElement::Nd && e->way && (prepared.flags & KOsmPrepared))
    {
        s.refs.push_back(prepared.integer);
        e->refCount++;
        return;
    }
    if (depth == 1 && element == TOsmElement::Member && e->relation && (prepared.flags & KOsmPrepared))
    {
        // As the handler reads a prepared member.
        if ((prepared.flags & KOsmPreparedWayMember) && prepared.integer != 0)
        {
            // An identifier too wide for a member goes to the reader's table of wide ones:
            // the reader takes the relation's members itself.
            if (!TOsmMember::Narrow(prepared.integer))
            {
                e->usable = false;
                s.open = nullptr;
                return;
            }
            s.members.push_back(TOsmMember::Make(prepared.integer, prepared.small));
            e->memberCount++;
        }
        return;
    }
    // Anything else in the element (a nested element, a child of a child, a reference the
    // handler must read itself) is left to the handler's own reading.
    e->usable = false;
    s.open = nullptr;
}

void COsmTagPreparer::End(Sax::MTagPreparerState& state) const
{
    COsmPreparerState& s = static_cast<COsmPreparerState&>(state);
    if (--s.depth == 0)
        s.open = nullptr;
}

bool COsmTagPreparer::ReadsAttribute(std::string_view utf8Name) const
{
    return utf8Name == "id" || utf8Name == "lat" || utf8Name == "lon" || utf8Name == "ref" || utf8Name == "type" ||
           utf8Name == "role" || utf8Name == "k" || utf8Name == "v";
}

bool COsmTagPreparer::ChildrenTaken(Sax::MTagPreparerState&, const Sax::TPreparedTag& prepared) const
{
    return prepared.element && static_cast<const TOsmPreparedElement*>(prepared.element)->usable;
}

void TOsmTagCopy::Append(const TOsmPreparedElement& element)
{
    const size_t count = element.TagCount();
    if (count == 0)
        return;
    // The element's texts are one run of the piece's text (a nested element's may lie within
    // it): the run is copied in one go, and the tags' starts moved with it.
    const TOsmPreparedElement::TTag* const from = element.tagArray->data() + element.tagStart;
    size_t runStart = SIZE_MAX;
    size_t runEnd = 0;
    for (size_t i = 0; i < count; i++)
    {
        runStart = std::min<size_t>({runStart, from[i].keyStart, from[i].valueStart});
        runEnd = std::max<size_t>({runEnd, size_t(from[i].keyStart) + from[i].keyLength,
                                   size_t(from[i].valueStart) + from[i].valueLength});
    }
    AppendRun(*element.tagText, runStart, runEnd, from, count);
}

void TOsmTagCopy::AppendRun(const std::u16string& source, size_t runStart, size_t runEnd,
                            const TOsmPreparedElement::TTag* from, size_t count)
{
    // The texts' positions are 32-bit, as in the pieces they are usually copied from.
    if (text.size() + (runEnd - runStart) > UINT32_MAX)
        throw TResult(KErrorNoMemory);
    const uint32_t shift = uint32_t(text.size() - runStart);
    text.append(source, runStart, runEnd - runStart);
    const size_t first = tags.size();
    tags.insert(tags.end(), from, from + count);
    for (size_t i = first; i < tags.size(); i++)
    {
        tags[i].keyStart += shift;
        tags[i].valueStart += shift;
    }
}

void TOsmTagCopy::Append(const TText& key, const TText& value)
{
    // The texts' positions are 32-bit (see AppendRun).
    if (text.size() + key.Length() + value.Length() > UINT32_MAX)
        throw TResult(KErrorNoMemory);
    TOsmPreparedElement::TTag tag;
    tag.keyStart = uint32_t(text.size());
    tag.keyLength = uint32_t(key.Length());
    tag.valueStart = uint32_t(text.size() + key.Length());
    tag.valueLength = uint32_t(value.Length());
    text.append(key.View());
    text.append(value.View());
    tags.push_back(tag);
}

void TOsmTagCopy::Append(const TOsmTagCopy& other)
{
    if (other.tags.empty())
        return;
    AppendRun(other.text, 0, other.text.size(), other.tags.data(), other.tags.size());
}

void TOsmTagCopy::AddTo(ImportRules::CObjectInput& input, size_t first, size_t count) const
{
    for (size_t i = first; i < first + count; i++)
    {
        const TOsmPreparedElement::TTag& tag = tags[i];
        input.AddAttribute(TText(text.data() + tag.keyStart, tag.keyLength),
                           TText(text.data() + tag.valueStart, tag.valueLength));
    }
}

} // namespace Galdrimon
