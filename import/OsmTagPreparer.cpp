#include "import/OsmTagPreparer.h"

#include "import/OsmVocabulary.h"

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

} // namespace Galdrimon
