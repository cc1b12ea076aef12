/*
 * Turns the route flags and limit attributes of a road into a record, gives each distinct record
 * one index in an ordered set, and reads and writes records in binary. GetExtendedRoadTypeIndex
 * chains the two halves: MakeExtendedRoadType builds the record without touching the set, then
 * AddExtendedRoadType looks it up or inserts it together with its reverse. Records are compared by
 * Key, which leaves reverse_index out, so a freshly made record finds the stored one. New indexes
 * are taken from the size of the set, which works only while the stored indexes run from 0 without
 * gaps.
 */
#include "routing/ExtendedRoadType.h"

#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/StringMatch.h"
#include "mapdata/MapObject.h"
#include "routing/RouteFlags.h"

#include <tuple>

namespace Galdrimon
{
namespace Router
{

namespace
{

// Ties references, so comparing copies no fields. A field missing here does not tell two types
// apart: they would share one entry and one index.
auto Key(const TExtendedRoadType& t)
{
    return std::tie(t.flags, t.weight, t.axleload, t.doubleaxleload, t.tripleaxleload, t.height, t.width, t.length,
                    t.hazmat);
}

} // namespace

void TExtendedRoadType::Write(TDataOutputStream& stream, bool withReverseIndex) const
{
    stream.WriteUint64Varint(flags);
    // The record itself does not say whether this field is present, so reader and writer must pass
    // the same withReverseIndex.
    if (withReverseIndex)
        stream.WriteUint64Varint(reverse_index);
    for (const float limit : {weight, axleload, doubleaxleload, tripleaxleload, height, width, length})
        stream.WriteFloat(limit);
    stream.WriteUint8(hazmat ? 1 : 0);
}

void TExtendedRoadType::Read(TDataInputStream& stream, bool withReverseIndex)
{
    flags = stream.ReadUint32Varint();
    reverse_index = withReverseIndex ? stream.ReadUint32Varint() : 0;
    for (float* limit : {&weight, &axleload, &doubleaxleload, &tripleaxleload, &height, &width, &length})
        *limit = stream.ReadFloat();
    // A byte read at the end of the data gives 0 instead of throwing; the end must count as
    // a short record like every other field.
    if (stream.EndOfData())
        throw TResult(KErrorEndOfData);
    hazmat = stream.ReadByte() == 1;
}

bool TExtendedRoadTypeOrder::operator()(const TExtendedRoadType& a, const TExtendedRoadType& b) const
{
    return Key(a) < Key(b);
}

TExtendedRoadTypeSet::TExtendedRoadTypeSet()
{
    TExtendedRoadType unclassified;
    unclassified.flags = 9;
    // Its reverse_index stays 0, which is its own index: the entry is its own reverse.
    m_types.emplace(unclassified, 0);
}

const TExtendedRoadType* TExtendedRoadTypeSet::Find(const TExtendedRoadType& type, uint32_t* index) const
{
    const auto found = m_types.find(type);
    if (found == m_types.end())
        return nullptr;
    if (index)
        *index = found->second;
    // The address of a map key stays valid while other entries are added.
    return &found->first;
}

void TExtendedRoadTypeSet::Add(const TExtendedRoadType& type, uint32_t index)
{
    m_types.emplace(type, index);
}

std::vector<TExtendedRoadType> TExtendedRoadTypeSet::ByIndex() const
{
    std::vector<TExtendedRoadType> types;
    for (const auto& [type, index] : m_types)
    {
        // The map runs in key order, so indexes arrive in no particular order and the vector grows
        // to the largest one met so far.
        if (index >= types.size())
            types.resize(size_t(index) + 1);
        types[index] = type;
    }
    return types;
}

} // namespace Router

namespace
{

// The smallest positive value of the attributes read with `read`; 0 when none is.
template <class Read>
float SmallestPositive(const MString& attributes, std::initializer_list<const char*> keys, Read read)
{
    double smallest = 0;
    for (const char* key : keys)
    {
        const double value = read(attributes.Attribute(key));
        // A smallest of 0 means that nothing was found yet: values 0, 4 and 3.8 give 3.8.
        if (value > 0 && (smallest == 0 || value < smallest))
            smallest = value;
    }
    return float(smallest);
}

} // namespace

uint32_t GetExtendedRoadTypeIndex(Router::TExtendedRoadTypeSet& set, uint32_t flags, const CMapObject& object,
                                  bool hasHeights)
{
    return AddExtendedRoadType(set, MakeExtendedRoadType(flags, object), hasHeights);
}

Router::TExtendedRoadType ExtendedRoadTypeLimits(const CMapObject& object)
{
    Router::TExtendedRoadType type;
    const TText attributes = object.StringAttributes();
    const auto number = [](const TText& value) { return value.ToDouble(); };
    const auto metres = [](const TText& value) { return value.ToMetres(); };
    type.weight = SmallestPositive(attributes, {"_maxweight"}, number);
    type.axleload = SmallestPositive(attributes, {"_maxaxleload"}, number);
    type.doubleaxleload = SmallestPositive(attributes, {"_maxdoubleaxleload"}, number);
    type.tripleaxleload = SmallestPositive(attributes, {"_maxtripleaxleload"}, number);
    type.height = SmallestPositive(attributes, {"_maxheight", "_maxheight:physical"}, metres);
    type.width = SmallestPositive(attributes, {"_w", "_maxwidth"}, metres);
    type.length = SmallestPositive(attributes, {"_maxlength"}, metres);
    type.hazmat = attributes.Attribute("_hazmat") == "no";
    return type;
}

Router::TExtendedRoadType MakeExtendedRoadType(uint32_t flags, const Router::TExtendedRoadType& limits)
{
    Router::TExtendedRoadType type;
    // Limits are dropped without the bit, so roads that differ only in limits that do not count
    // share one type.
    if (flags & KRouteFlagLimits)
        type = limits;
    // Set after the copy above, which overwrites all fields, flags included.
    type.flags = flags;
    type.reverse_index = 0;
    if ((flags & KRouteFlagOneWayBackward) && !(flags & KRouteFlagOneWayForward))
        type.flags |= KRouteFlagWrongWay;
    return type;
}

Router::TExtendedRoadType MakeExtendedRoadType(uint32_t flags, const CMapObject& object)
{
    return MakeExtendedRoadType(flags, flags & KRouteFlagLimits ? ExtendedRoadTypeLimits(object)
                                                                : Router::TExtendedRoadType());
}

uint32_t AddExtendedRoadType(Router::TExtendedRoadTypeSet& set, const Router::TExtendedRoadType& made, bool hasHeights)
{
    Router::TExtendedRoadType type = made;
    if (uint32_t found = 0; set.Find(type, &found))
        return found;

    Router::TExtendedRoadType reverse = type;
    if (hasHeights)
        reverse.flags ^= KRouteFlagDownhill;
    // With exactly one direction bit set, flipping all three turns forward only into backward only
    // with the wrong-way bit, and the other way round, just as MakeExtendedRoadType would flag
    // them.
    if (bool(type.flags & KRouteFlagOneWayForward) != bool(type.flags & KRouteFlagOneWayBackward))
        reverse.flags ^= KRouteFlagOneWayForward | KRouteFlagOneWayBackward | KRouteFlagWrongWay;

    const uint32_t index = uint32_t(set.Size());
    // The reverse is a copy in which only flags were changed, so equal flags mean equal records.
    if (reverse.flags == type.flags)
    {
        type.reverse_index = index;
        set.Add(type, index);
        return index;
    }
    // The reverse can be stored without the type, as with the single entry the constructor makes:
    // with heights, flags 137 without limits reverse to 9, and the result is 0.
    if (const Router::TExtendedRoadType* stored = set.Find(reverse))
        return stored->reverse_index;
    // The two records point at each other: in a set of 5, the type gets index 5 and reverse_index
    // 6, its reverse index 6 and reverse_index 5.
    type.reverse_index = index + 1;
    reverse.reverse_index = index;
    set.Add(type, index);
    set.Add(reverse, index + 1);
    return index;
}

} // namespace Galdrimon
