// The elements of OpenStreetMap XML, and the numbers of their start tags read ahead.
//
// In a split parse (base/XmlReader.h) the pieces of a document are tokenised on the pool's
// workers while the OSM handler takes their events in order on one thread. The preparer
// runs on the workers and reads what the handler would otherwise read itself: the kind of
// every element, the identifier, longitude and latitude of a node, the identifier of a way or relation,
// the reference of a nd, the type, reference and role of a member. It marks a record usable
// only when the handler's own reading would succeed without a message (identifiers above 0,
// coordinates that are numbers); for anything else the handler reads the attributes itself,
// warns or stops where it always did. With a state of its own per piece it also reads the
// tags and node references of the piece's plain nodes and ways (TOsmPreparedElement), which
// the handler then takes over whole instead of reading their tag and nd elements, and the
// tags and way members of its plain relations.
#pragma once

#include "base/SaxHandler.h"
#include "base/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Galdrimon
{

namespace ImportRules
{
class CObjectInput;
}

// The elements of OpenStreetMap XML, in the order in which they are dispatched.
enum class TOsmElement
{
    Osm,
    Node,
    Way,
    Nd,
    Tag,
    Relation,
    Member,
    Other
};

TOsmElement OsmElementOf(std::u16string_view name);

// The name of an attribute: the local name with namespace processing, else the name as
// written.
std::u16string_view OsmAttributeName(const Sax::MAttributes& attributes, int i);

// The k and v attributes of a tag, the last of each when repeated, empty when missing.
void ReadOsmTagAttributes(const Sax::MAttributes& attributes, TText& key, TText& value);

// Flags of a prepared record.
enum : uint32_t
{
    // The record holds the tag's numbers: for a node `integer` is its identifier and
    // `reals` its longitude and latitude; for a way or relation `integer` is its identifier
    // (0 without one); for a nd `integer` is the reference (0 without one); for a member
    // `integer` is the reference (0 without one) and `small` the role. The handler then reads
    // none of the tag's attributes, and the record says so (Sax::KPreparedAttributesUnread).
    KOsmPrepared = 1,
    // A member of type "way".
    KOsmPreparedWayMember = 2,
    // The element's kind (TOsmElement) is in bits 8 to 15.
    KOsmPreparedKind = 4
};

// A way member of a relation: the way's identifier and the member's role in 8 bytes (the
// relations' members are held from their parse to the end of the resolution, a large input's
// highest memory: the 93 MB input's 312,000 members took 3.7 MB in 12 bytes). The identifier
// takes the top 56 bits and the role the low 8. An identifier beyond 56 bits is kept whole
// by the reader in a table of its own: the member then holds its place in that table and is
// marked wide (see COsmFileHandler::MemberId); the preparer leaves such a relation to the
// reader.
struct TOsmMember
{
    static constexpr int64_t KNarrowMin = -(int64_t(1) << 55);
    static constexpr int64_t KNarrowMax = (int64_t(1) << 55) - 1;
    static constexpr uint64_t KWide = 0x80;
    static constexpr uint64_t KRoleMask = 0x7F;
    static bool Narrow(int64_t id) { return id >= KNarrowMin && id <= KNarrowMax; }
    // A member whose identifier is narrow; the role is one of the small role numbers.
    static TOsmMember Make(int64_t id, int32_t role) { return {uint64_t(id) << 8 | (uint64_t(role) & KRoleMask)}; }
    // A member whose identifier is at place `index` of the reader's table of wide ones.
    static TOsmMember MakeWide(size_t index, int32_t role)
    {
        return {uint64_t(index) << 8 | KWide | (uint64_t(role) & KRoleMask)};
    }
    int32_t Role() const { return int32_t(bits & KRoleMask); }
    bool Wide() const { return (bits & KWide) != 0; }
    // The identifier of a member that is not wide.
    int64_t NarrowId() const { return int64_t(bits) >> 8; }
    // The place in the table of wide identifiers of a member that is wide.
    size_t WideIndex() const { return size_t(bits >> 8); }
    uint64_t bits;
};
static_assert(sizeof(TOsmMember) == 8 && std::is_trivially_copyable_v<TOsmMember>);

// A node, way or relation read whole by the preparer: the record of its start tag points at
// it (TPreparedTag::element). Usable only when the handler, reading the element's children
// itself, would add exactly these tags, references and members without a message or a
// failure: the element is a child of the root, its start tag is prepared (KOsmPrepared), and
// its children are tags (and, in a way, nds with prepared references; in a relation,
// prepared members) without children of their own. The handler then takes the content over
// and skips its reading of the children; when the root is the osm element, whose children
// the handler reads so, the reader leaves the children's events out altogether
// (Sax::KPreparedChildrenUnread).
struct TOsmPreparedElement
{
    // The tags as the handler would add them to its input (fix-me notes left out), in order:
    // a run of the piece's tag entries, whose keys and values are runs of the piece's text.
    // The storage belongs to the piece and is used again by its next elements and its next
    // uses, so that reading tags allocates nothing once a piece has been used.
    struct TTag
    {
        uint32_t keyStart;
        uint32_t keyLength;
        uint32_t valueStart;
        uint32_t valueLength;
    };
    size_t TagCount() const { return tagCount; }
    TText TagKey(size_t i) const
    {
        const TTag& tag = (*tagArray)[tagStart + i];
        return TText(tagText->data() + tag.keyStart, tag.keyLength);
    }
    TText TagValue(size_t i) const
    {
        const TTag& tag = (*tagArray)[tagStart + i];
        return TText(tagText->data() + tag.valueStart, tag.valueLength);
    }
    const std::vector<TTag>* tagArray = nullptr;
    const std::u16string* tagText = nullptr;
    size_t tagStart = 0;
    size_t tagCount = 0;
    // A way's node references and a relation's way members with references, in order: runs
    // of arrays that the piece's elements share (so that a piece holds room for the
    // references and members of one piece, not of every element that ever had many).
    std::span<const int64_t> Refs() const { return {refArray->data() + refStart, refCount}; }
    std::span<const TOsmMember> Members() const { return {memberArray->data() + memberStart, memberCount}; }
    const std::vector<int64_t>* refArray = nullptr;
    const std::vector<TOsmMember>* memberArray = nullptr;
    size_t refStart = 0;
    size_t refCount = 0;
    size_t memberStart = 0;
    size_t memberCount = 0;
    // A relation's kind and restriction kind as the handler reads them from its tags.
    int32_t relationKind = 0;
    int32_t restrictionKind = 0;
    bool usable = false;
    bool way = false;
    bool relation = false;
};

// The tags of a prepared element copied out of the piece that holds them, in one text, for
// an input that takes them later (on another thread, after the piece is used again). The
// storage is kept for the next element.
struct TOsmTagCopy
{
    // Copies the element's tags, after those copied already.
    void Append(const TOsmPreparedElement& element);
    // Copies one tag, after those copied already.
    void Append(const TText& key, const TText& value);
    // Copies the tags of another copy, after those copied already.
    void Append(const TOsmTagCopy& other);
    // Copies count tags whose texts lie in [runStart, runEnd) of source, moving their starts
    // with the run.
    void AppendRun(const std::u16string& source, size_t runStart, size_t runEnd,
                   const TOsmPreparedElement::TTag* from, size_t count);
    // Adds the tags to the input, in order, after its attributes.
    void AddTo(ImportRules::CObjectInput& input) const { AddTo(input, 0, tags.size()); }
    // The same for count tags from tag first on.
    void AddTo(ImportRules::CObjectInput& input, size_t first, size_t count) const;
    void Clear()
    {
        text.clear();
        tags.clear();
    }
    bool Empty() const { return tags.empty(); }

    std::u16string text;
    std::vector<TOsmPreparedElement::TTag> tags;
};

class COsmTagPreparer : public Sax::MTagPreparer
{
public:
    void Prepare(const TText& qualifiedName, const Sax::MAttributes& attributes,
                 Sax::TPreparedTag& prepared) const override;

    // Nodes, ways and relations are prepared with their tags, references and members
    // (TOsmPreparedElement).
    std::unique_ptr<Sax::MTagPreparerState> NewState() const override;
    void Begin(Sax::MTagPreparerState& state, std::string_view rootName) const override;
    void Prepare(Sax::MTagPreparerState& state, const TText& qualifiedName, const Sax::MAttributes& attributes,
                 Sax::TPreparedTag& prepared) const override;
    void End(Sax::MTagPreparerState& state) const override;
    bool ChildrenTaken(Sax::MTagPreparerState& state, const Sax::TPreparedTag& prepared) const override;
    // The attributes that the preparer and the OSM handler read: id, lat, lon, ref, type, role,
    // k and v (not version, timestamp, changeset, user, uid and the like).
    bool ReadsAttribute(std::string_view utf8Name) const override;
};

} // namespace Galdrimon
