#include "import/OsmVocabulary.h"

#include "base/StringMatch.h"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace Galdrimon
{

namespace
{

struct TNamedValue
{
    std::u16string_view name;
    int32_t value;
};

int32_t Lookup(const MString& text, const TNamedValue* table, size_t count, int32_t otherwise)
{
    const std::u16string_view view = text.View();
    for (size_t i = 0; i < count; i++)
        if (table[i].name == view)
            return table[i].value;
    return otherwise;
}

constexpr TNamedValue KRelationKinds[] = {
    {u"multipolygon", KOsmRelationMultipolygon}, {u"boundary", KOsmRelationBoundary},
    {u"restriction", KOsmRelationRestriction},   {u"route", KOsmRelationRoute},
    {u"street", KOsmRelationStreet},             {u"associatedStreet", KOsmRelationStreet}};

constexpr TNamedValue KRestrictionKinds[] = {
    {u"no_left_turn", KOsmRestrictionProhibitive},    {u"no_right_turn", KOsmRestrictionProhibitive},
    {u"no_straight_on", KOsmRestrictionProhibitive},  {u"no_entry", KOsmRestrictionProhibitive},
    {u"no_exit", KOsmRestrictionProhibitive},         {u"only_left_turn", KOsmRestrictionMandatory},
    {u"only_right_turn", KOsmRestrictionMandatory},   {u"only_straight_on", KOsmRestrictionMandatory},
    // U-turn restrictions have the same from, via and to members as the others; without
    // them the most common restriction of all would be lost.
    {u"no_u_turn", KOsmRestrictionProhibitive},       {u"only_u_turn", KOsmRestrictionMandatory}};

constexpr TNamedValue KRoles[] = {{u"inner", KOsmRoleInner},       {u"outer", KOsmRoleOuter},
                                  {u"from", KOsmRoleFrom},         {u"via", KOsmRoleVia},
                                  {u"to", KOsmRoleTo},             {u"route", KOsmRoleRoute},
                                  {u"forward", KOsmRoleForward},   {u"backward", KOsmRoleBackward},
                                  {u"street", KOsmRoleStreet},     {u"house", KOsmRoleHouse},
                                  {u"address", KOsmRoleAddress}};

bool Is(char16_t unit, char upper)
{
    return unit == char16_t(upper) || unit == char16_t(upper + ('a' - 'A'));
}

bool IsSeparator(char16_t unit)
{
    return unit == u' ' || unit == u'-' || unit == u'_';
}

// F, I, X, an optional separator (when allowed), M, E from position p. The caller makes sure
// that p + 4 (p + 5 with a separator allowed) lies inside the text.
bool FixmeAt(std::u16string_view v, size_t p, bool separatorAllowed)
{
    if (!Is(v[p], 'F') || !Is(v[p + 1], 'I') || !Is(v[p + 2], 'X'))
        return false;
    if (separatorAllowed && IsSeparator(v[p + 3]))
        return Is(v[p + 4], 'M') && Is(v[p + 5], 'E');
    return Is(v[p + 3], 'M') && Is(v[p + 4], 'E');
}

} // namespace

int32_t OsmRelationKind(const MString& value, int32_t current)
{
    return Lookup(value, KRelationKinds, std::size(KRelationKinds), current);
}

int32_t OsmRestrictionKind(const MString& value, int32_t current)
{
    return Lookup(value, KRestrictionKinds, std::size(KRestrictionKinds), current);
}

int32_t OsmMemberRole(const MString& role)
{
    return Lookup(role, KRoles, std::size(KRoles), KOsmRoleNone);
}

bool IsOsmFixmeNote(const MString& value)
{
    const std::u16string_view v = value.View();
    const size_t n = v.size();
    if (n < 5)
        return false;
    if (FixmeAt(v, 0, n > 5))
        return true;
    if (n < 6)
        return false;
    // "...FIX-ME" ends with the I five units from the end; "...FIXME" does not.
    if (Is(v[n - 5], 'I'))
        return FixmeAt(v, n - 6, true);
    return FixmeAt(v, n - 5, false);
}

std::string OsmIllegalIdMessage(const MString& text)
{
    return "illegal OSM ID '" + text.ToUtf8() + "'";
}

bool ParseOsmIdText(const MString& text, int64_t& id)
{
    const std::u16string_view v = text.View();
    size_t i = 0;
    const bool negative = !v.empty() && v[0] == u'-';
    if (negative)
        i++;
    if (i == v.size())
        return false;
    // Accumulated as a negative number, whose range reaches one further than the positive.
    int64_t value = 0;
    for (; i < v.size(); i++)
    {
        const char16_t c = v[i];
        if (c < u'0' || c > u'9')
            return false;
        const int digit = c - u'0';
        if (value < (INT64_MIN + digit) / 10)
            return false;
        value = value * 10 - digit;
    }
    if (!negative)
    {
        if (value == INT64_MIN)
            return false;
        value = -value;
    }
    id = value;
    return true;
}

bool ParseOsmCoordinate(const MString& text, double& value)
{
    size_t consumed = 0;
    const double parsed = text.ToDouble(&consumed);
    // A text without digits ("", "NaN", "inf", "abc") reads nothing.
    if (consumed == 0)
        return false;
    const std::u16string_view v = text.View();
    for (size_t i = consumed; i < v.size(); i++)
        if (v[i] != u' ' && (v[i] < 9 || v[i] > 13))
            return false;
    if (!std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

} // namespace Galdrimon
