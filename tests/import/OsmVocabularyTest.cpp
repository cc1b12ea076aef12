#include "import/OsmVocabulary.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

TEST(OsmVocabulary, FixmeNote_StartOrEndInAnyCase)
{
    struct TCase
    {
        const char* value;
        bool note;
    } cases[] = {
        {"fixme", true},
        {"FIXME", true},
        {"Fix me please", true},
        {"fix-me: wrong name", true},
        {"needs FIX_ME", true},
        {"needs fixme", true},
        {"xFIXME", true},
        {"FIXM", false},
        {"FIX M", false},         // 5 units: no separator at the start
        {"a fixme b", false},     // neither at the start nor at the end
        {"needs FIXM E", false},  // the separator sits elsewhere
        {"Fixmeyer", true},       // a start match is enough
        {"prefix", false},
        {"", false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(IsOsmFixmeNote(CString(c.value)), c.note);
    }
}

// The second argument is what an unknown name gives back: the misspelt "permisive" with 1 yields
// 1. Roles take no such fallback, and an unknown or empty one gives KOsmRoleNone.
TEST(OsmVocabulary, KindsAndRoles_ExactNamesOnly)
{
    EXPECT_EQ(OsmRelationKind(CString("multipolygon"), 0), KOsmRelationMultipolygon);
    EXPECT_EQ(OsmRelationKind(CString("associatedStreet"), 0), KOsmRelationStreet);
    EXPECT_EQ(OsmRelationKind(CString("Multipolygon"), 3), 3);
    EXPECT_EQ(OsmRelationKind(CString("site"), KOsmRelationRoute), KOsmRelationRoute);
    EXPECT_EQ(OsmRestrictionKind(CString("no_exit"), 0), KOsmRestrictionProhibitive);
    EXPECT_EQ(OsmRestrictionKind(CString("only_straight_on"), 0), KOsmRestrictionMandatory);
    EXPECT_EQ(OsmRestrictionKind(CString("no_u_turn"), 0), KOsmRestrictionProhibitive);
    EXPECT_EQ(OsmRestrictionKind(CString("only_u_turn"), 0), KOsmRestrictionMandatory);
    EXPECT_EQ(OsmRestrictionKind(CString("permisive"), 1), 1);
    EXPECT_EQ(OsmMemberRole(CString("outer")), KOsmRoleOuter);
    EXPECT_EQ(OsmMemberRole(CString("address")), KOsmRoleAddress);
    EXPECT_EQ(OsmMemberRole(CString("")), KOsmRoleNone);
    EXPECT_EQ(OsmMemberRole(CString("Outer")), KOsmRoleNone);
}

TEST(OsmVocabulary, IllegalIdMessage)
{
    EXPECT_EQ(OsmIllegalIdMessage(CString("0")), "illegal OSM ID '0'");
}

TEST(OsmVocabulary, IdText_WholeTextWithin64Bits)
{
    struct TCase
    {
        const char* text;
        bool valid;
        int64_t id;
    } cases[] = {
        {"42", true, 42},
        {"-5", true, -5},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"12abc", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+3", false, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The refused rows expect the 0 set here, so a failed parse must not leave a partial
        // number behind: "12abc" may not turn id into 12.
        int64_t id = 0;
        EXPECT_EQ(ParseOsmIdText(CString(c.text), id), c.valid);
        EXPECT_EQ(id, c.id);
    }
}
